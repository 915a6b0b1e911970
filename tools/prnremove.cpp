// prnremove: removes printers and their spooler queues: prnremove [printer ...].
#include "tools.h"

int main(int argc, char** argv)
{
    return ovk::Prnremove_Main(argc, argv);
}
