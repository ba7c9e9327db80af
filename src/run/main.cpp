/*
 * Hands the command line to RunMaintenance, whose result becomes the exit status.
 */
#include "run/run_sequence.h"

int main(int argc, char **argv)
{
    return RunMaintenance(argc, argv);
}
