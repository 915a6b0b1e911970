// orvex-mkconfig: offers the system-wide configuration of an installation,
// "<root>/orvexprint.cfg", unless one is there already.
#include <cstdio>

#include "ovk.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "Usage: %s root system\n", argv[0]);
        return 2;
    }
    int r = ovk::OVK_CreateConfig(argv[1], argv[2]);
    if (r < 0) {
        fprintf(stderr, "ERROR: Unable to write %s/orvexprint.cfg\n", argv[1]);
        return 1;
    }
    printf(r ? "Created %s/orvexprint.cfg\n" : "Kept the existing %s/orvexprint.cfg\n", argv[1]);
    return 0;
}
