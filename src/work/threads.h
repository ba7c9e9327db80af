// The module's own threads and sleeps, shared by its two halves; nothing
// outside src/work/ includes this.
#pragma once
#include "work/work.h"

struct WorkThread {
    unsigned long id;
};

// Runs `work(arg)` on a helper of its own lane, every signal blocked; false
// when no thread can be started (the caller then does the work itself).
bool WorkStartThread(WorkThread *thread, void *(*work)(void *), void *arg);
void WorkJoin(WorkThread *thread);

// Helpers a window that asks for `most` gets now (0 where none may start).
int WorkHelpersFor(int most);

// Sleeps while `*word` still holds `value` (or until woken); WorkWake wakes
// every thread asleep on the word. A change between a look and the sleep
// is never missed.
void WorkSleepWhile(int *word, int value);
void WorkWake(int *word);
// A short pause of a thread that spins.
void WorkPause();

// A word one side stores before it looks at the other side's word (the
// maker: the item made, then whether the caller sleeps; the caller: that it
// sleeps, then whether the item is made): each store is seen before the
// look that follows it, so that no sleep misses its wake.
static inline void WorkStoreBeforeLook(int *word, int value)
{
    __atomic_store_n(word, value, __ATOMIC_SEQ_CST);
}
static inline int WorkLookAfterStore(const int *word)
{
    return __atomic_load_n(word, __ATOMIC_SEQ_CST);
}
