/*
 * Passes the command line to zizaZozaMain and returns its result as exit status.
 */
#include "zizazoza/VampHost.h"

int main(int argc, char** argv)
{
    return zizazoza::zizaZozaMain(argc, argv);
}
