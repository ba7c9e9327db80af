// The local date of a label's stamp as the lists and the index show it.
#include "runstate/local_date.h"

int ShownYear(int years1900)
{
    // Years since 1900 take three digits from 2000 on and would shift every
    // later column of a line.
    return (years1900 % 100 + 100) % 100;
}
