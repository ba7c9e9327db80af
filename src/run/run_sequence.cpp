#include "run/run_sequence.h"

int RunMaintenance(int, char **)
{
    return 0;
}
