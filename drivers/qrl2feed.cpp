// qrl2feed: the QRL II driver as an LPD input filter.
#include "render.h"

int main(int argc, char** argv)
{
    return ovk::Driver_Main("qrl2feed", argc, argv);
}
