// Work ahead: the one place where the run starts threads and where threads
// hand each other anything. Everything else hands this module callbacks.
//
// A window is a row of items, counted from 0, each made by a `make(i)`
// callback into a place of the caller's. The caller publishes the items it
// may use (WorkPublish) and asks for them in order (WorkWaitFor). Helper
// threads claim published items from the front, a few at a time, and make
// them while the caller works. An item's place says whether it is made or
// being made, and an item is begun once: when the caller asks for one that
// no helper has begun, claimed or not, it makes it itself (and any untaken
// ones while it waits). So the caller waits for a helper only while that
// helper is inside the `make` of the very item it needs, and helpers are of
// the caller's scheduling class. A window without helpers is the same code:
// the caller makes each item as it publishes it. A window in order makes
// its items strictly one after another (a stream's bytes), on whichever
// thread takes the next, until a `make` says it made the last.
//
// Two halves run side by side: one on a helper, the other on the caller,
// and the call returns when both are done; without a helper the caller
// runs both, the second first.
//
// A deferred close hands a descriptor to one closer thread (freeing a large
// unlinked file takes its close a while). At most WORK_DEFERRED_MOST wait at
// once; beyond that, and without a closer, the caller closes it itself.
// WorkSettleDeferred waits until every deferred close is done: the platform
// layer calls it before an open reports that the descriptor table is full.
//
// Helpers exist only where they can gain: none on one usable core, none
// where no thread can be started (the work is then the caller's). On two or
// three cores a helper starts on another core than its starter; helpers
// block every signal, which stays the main thread's. Each window's helpers
// are started with it and joined when it stops; the closer is joined at the
// process end. Other modules share words between threads only through the
// lock and the publish/read pairs at the end of this header.
#pragma once
#include <stdint.h>

// ---- Cores and threads ---------------------------------------------------

// The cores the process may run on (at least 1).
int WorkCores();

// Up to this many cores, threads that work side by side are placed apart
// and lookups go relative to directories held open; with more, the kernel's
// own placement and whole-path lookups do better.
enum { WORK_FEW_CORES = 3 };

// The lane of the thread running now: 0 for the run's own threads, 1 to
// WORK_LANES - 1 for a helper (each running helper has its own).
enum { WORK_LANES = 40 };
int WorkLane();

// Tests: with `on`, no thread can be started, as under a limit of processes.
void WorkRefuseThreads(bool on);
// Tests and benchmarks: each window started from now gets this many
// helpers at most (still no more than it asks for), whatever the cores;
// -1 gives back the choice by the cores.
void WorkSetHelpers(int helpers);

// ---- The window ------------------------------------------------------------

enum { WORK_PLACES_MOST = 1024, WORK_HELPERS_MOST = 16, WORK_WINDOWS_MOST = 4 };
typedef void (*WorkMake)(void *context, int item);
struct WorkWindow;

// A window whose results the caller keeps in `places` places (item i at
// i % places; the caller publishes no item before it has waited for the one
// `places` before it), with at most `helpersMost` helpers: one a usable
// core beside the caller, one fewer on few cores. Never null.
WorkWindow *WorkStart(WorkMake make, void *context, int places, int helpersMost);
// A window whose items are made one after another, in order, by at most one
// helper; an item may be published before the caller knows it is needed,
// and a `make` that gives false has made the last item.
typedef bool (*WorkMakeNext)(void *context, int item);
WorkWindow *WorkStartInOrder(WorkMakeNext make, void *context);
void WorkPublish(WorkWindow *w, int end);   // items before `end` may be made
void WorkWaitFor(WorkWindow *w, int item);  // made on return (in order: and all before it)
int WorkHelpers(const WorkWindow *w);       // helpers it got
void WorkStop(WorkWindow *w);               // helpers gone on return; null is no window

// ---- Two halves --------------------------------------------------------------

void WorkHalves(void (*half)(void *part), void *first, void *second);
bool WorkMayHalve();  // a helper could take a half

// ---- Deferred release ----------------------------------------------------------

enum { WORK_DEFERRED_MOST = 4 };
void WorkDeferClose(int fd);
// True when it waited for any deferred close.
bool WorkSettleDeferred();

// ---- Words shared between threads outside a window ------------------------------

// A lock for short work that may be on any thread.
struct WorkLock {
    int word;  // 0 free, 1 held, 2 held with a thread asleep on it
};
void WorkLockTake(WorkLock *lock);
void WorkLockGive(WorkLock *lock);

// A value written on one thread and read on others: written in full before
// it is published, read in full once its publication is seen.
template <typename T> static inline void WorkPublishValue(T *slot, T value)
{
    __atomic_store_n(slot, value, __ATOMIC_RELEASE);
}
template <typename T> static inline T WorkReadValue(const T *slot)
{
    return __atomic_load_n(slot, __ATOMIC_ACQUIRE);
}
// The value before, replaced by `value`.
template <typename T> static inline T WorkSwapValue(T *slot, T value)
{
    return __atomic_exchange_n(slot, value, __ATOMIC_ACQ_REL);
}
// True, with `*slot` set to `to`, where it held `from`.
template <typename T> static inline bool WorkClaimValue(T *slot, T from, T to)
{
    return __atomic_compare_exchange_n(slot, &from, to, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}
// A counter: the value before `by` is added.
template <typename T> static inline T WorkCount(T *counter, T by)
{
    return __atomic_fetch_add(counter, by, __ATOMIC_SEQ_CST);
}
