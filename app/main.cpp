/*
 * Hands the command line to runOrvisk() and returns its exit code.
 */
#include "app/program.h"

int main(int argc, char *argv[])
{
    return runOrvisk(argc, argv);
}
