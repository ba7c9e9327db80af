// The one entry point of the layer that a run calls before anything else.
#pragma once
#include <atomic>

// Clock zone default; nothing else needs setting up (the console arranges its
// own dump at the first write).
void PlatformStart();

// The cores the process may run on (at least 1).
int PlatformUsableCores();

// Up to this many cores, threads that work side by side are placed apart
// by the layer and lookups go relative to directories held open; with more,
// the kernel's own placement and whole-path lookups measured faster.
enum { PLATFORM_FEW_CORES = 3 };

// Runs `work(arg)` on a thread of its own with every signal blocked; false
// when no thread can be started (the caller then does the work itself). On
// few cores it starts on another core than the caller's.
// PlatformJoin waits for it.
struct PlatformThread {
    unsigned long id;
};
bool PlatformStartThread(PlatformThread *thread, void *(*work)(void *), void *arg);
void PlatformJoin(PlatformThread *thread);

// For a thread whose work is done by another when it is not there in time:
// from here on this thread alone runs only where a core has nothing else
// to run, so that no thread the run waits for queues behind it. False where
// the kernel refuses; the thread then runs as before.
bool PlatformYieldToOthers();

// Sleeps while `*word` still holds `value` (or until woken); PlatformWake
// wakes every thread asleep on the word. A change of the word between a
// look and the sleep is never missed.
void PlatformWaitWhile(std::atomic<int> *word, int value);
void PlatformWake(std::atomic<int> *word);

// Tests: with `on`, no thread can be started, as under a limit of processes.
void PlatformRefuseThreads(bool on);
