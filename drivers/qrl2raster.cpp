// qrl2raster: the QRL II driver as a spooler filter.
#include "render.h"

int main(int argc, char** argv)
{
    return ovk::Driver_Main("qrl2raster", argc, argv);
}
