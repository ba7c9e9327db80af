// The one entry point of the layer that a run calls before anything else.
#pragma once
#include "work/work.h"

// Clock zone default; nothing else needs setting up (the console arranges its
// own dump at the first write).
void PlatformStart();
