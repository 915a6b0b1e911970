// gdiraster: the GDI driver as a spooler filter.
#include "render.h"

int main(int argc, char** argv)
{
    return ovk::Driver_Main("gdiraster", argc, argv);
}
