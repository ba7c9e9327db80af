// The one entry point of the layer that a run calls before anything else.
#pragma once
#include <atomic>

// Clock zone default; nothing else needs setting up (the console arranges its
// own dump at the first write).
void PlatformStart();

// The cores the process may run on (at least 1).
int PlatformUsableCores();

// Runs `work(arg)` on a thread of its own with every signal blocked; false
// when no thread can be started (the caller then does the work itself).
// PlatformJoin waits for it.
struct PlatformThread {
    unsigned long id;
};
bool PlatformStartThread(PlatformThread *thread, void *(*work)(void *), void *arg);
void PlatformJoin(PlatformThread *thread);

// Sleeps while `*word` still holds `value` (or until woken); PlatformWake
// wakes every thread asleep on the word. A change of the word between a
// look and the sleep is never missed.
void PlatformWaitWhile(std::atomic<int> *word, int value);
void PlatformWake(std::atomic<int> *word);

// Tests: with `on`, no thread can be started, as under a limit of processes.
void PlatformRefuseThreads(bool on);
