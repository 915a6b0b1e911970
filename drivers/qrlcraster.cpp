// qrlcraster: the QRL-C colour driver as a spooler filter.
#include "render.h"

int main(int argc, char** argv)
{
    return ovk::Driver_Main("qrlcraster", argc, argv);
}
