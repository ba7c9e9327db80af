// The start of the layer.
#include "platform/platform.h"
#include "platform/clock.h"

void PlatformStart()
{
    ClockInit();
}
