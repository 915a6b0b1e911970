// pclconv: the PCL driver in the spooler-filter style.
#include "render.h"

int main(int argc, char** argv)
{
    return ovk::Driver_Main("pclconv", argc, argv);
}
