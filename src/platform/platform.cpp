// The start of the layer.
// Divisions, in order:
//   1. Start-up
#include "platform/platform.h"
#include "platform/clock.h"

// ---- 1. Start-up -------------------------------------------------------

void PlatformStart()
{
    ClockInit();
}
