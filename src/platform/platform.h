// The one entry point of the layer that a run calls before anything else.
#pragma once
#include "work/work.h"

// Clock zone default; nothing else needs setting up (the console arranges its
// own dump at the first write).
void PlatformStart();

// The cores the process may run on (at least 1).
int PlatformUsableCores();

// Up to this many cores lookups go relative to directories held open; with
// more, whole-path lookups do better.
enum { PLATFORM_FEW_CORES = WORK_FEW_CORES };

// Tests: with `on`, no thread can be started, as under a limit of processes.
void PlatformRefuseThreads(bool on);
