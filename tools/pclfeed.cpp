// pclfeed: the PCL driver as an LPD input filter.
#include "render.h"

int main(int argc, char** argv)
{
    return ovk::Driver_Main("pclfeed", argc, argv);
}
