// The window: items made ahead by helpers, or by the caller when it needs
// one that no helper has taken.
// Divisions, in order:
//   1. Windows
//   2. Items made in any order
//   3. Items made in order
//   4. Start, publish, wait, stop
#include "work/threads.h"

#include <cstdlib>
#include <cstring>

// ---- 1. Windows ---------------------------------------------------------------

// The published end and the stop share the word the helpers sleep on, so
// that neither can be missed between a look and the sleep.
enum { WINDOW_STOP = 1 << 30 };
// A taker takes a few items at a time: the word that hands them out passes
// between the cores at every take.
enum { WINDOW_CLAIM = 16 };
// Waiting costs more than a lookup: the caller spins a while before it
// sleeps.
enum { WINDOW_SPINS = 2000 };

// Each word that passes between the cores on a cache line of its own.
struct WorkWindow {
    bool used;
    bool inOrder;
    WorkMake make;
    WorkMakeNext makeNext;
    void *context;
    int places;
    int helpers;
    WorkThread thread[WORK_HELPERS_MOST];
    WorkLock making;  // in order: held while an item is made
    alignas(64) int end;
    alignas(64) int next;        // the first item not taken
    alignas(64) int waiting;     // any order: the caller is asleep
    alignas(64) int made;        // in order: the items made
    int last;                    // in order: the items there are
    int done[WORK_PLACES_MOST];  // item + 1 once made, -(item + 1) while being made
};

static WorkWindow Windows[WORK_WINDOWS_MOST];

static WorkWindow *FreeWindow()
{
    for (WorkWindow &w : Windows)
        if (!w.used)
            return &w;
    // More windows at once than the run ever opens.
    abort();
}

// ---- 2. Items made in any order -------------------------------------------------

// An item's place holds item + 1 once it is made and -(item + 1) while it is
// being made. A taker starts an item only by changing its place from an
// earlier item's made state to the latter, so that each item is made once:
// by the helper that claimed it, or by the caller, who needs it before that
// helper got to it. A helper late to an item that was made and whose place
// now serves a later one leaves it.
static bool StartItem(WorkWindow *w, int item)
{
    int *state = &w->done[item % w->places];
    int now = WorkReadValue(state);
    return now >= 0 && now <= item && WorkClaimValue(state, now, -(item + 1));
}

static void MakeItem(WorkWindow *w, int item)
{
    int place = item % w->places;
    w->make(w->context, item);
    WorkStoreBeforeLook(&w->done[place], item + 1);
    if (WorkLookAfterStore(&w->waiting))
        WorkWake(&w->done[place]);
}

static void MakeIfNotStarted(WorkWindow *w, int item)
{
    if (StartItem(w, item))
        MakeItem(w, item);
}

// Up to WINDOW_CLAIM items from `item`, the first not yet taken, to `end`;
// none when another taker took `item` first.
static int TakeItems(WorkWindow *w, int item, int end)
{
    int claim = end - item < WINDOW_CLAIM ? end - item : WINDOW_CLAIM;
    return WorkClaimValue(&w->next, item, item + claim) ? claim : 0;
}

static void *HelpAnyOrder(void *arg)
{
    WorkWindow *w = (WorkWindow *)arg;
    for (;;) {
        int end = WorkReadValue(&w->end);
        if (end & WINDOW_STOP)
            return nullptr;
        int item = WorkReadValue(&w->next);
        if (item < end) {
            int taken = TakeItems(w, item, end);
            for (int k = 0; k < taken; k++)
                MakeIfNotStarted(w, item + k);
            continue;
        }
        WorkSleepWhile(&w->end, end);
    }
}

// The caller waits only while a helper is inside the `make` of its item;
// meanwhile it makes untaken items itself.
static void WaitAnyOrder(WorkWindow *w, int item)
{
    int place = item % w->places;
    int spins = 0;
    for (;;) {
        int now = WorkReadValue(&w->done[place]);
        if (now == item + 1)
            return;
        int next = WorkReadValue(&w->next);
        if (now != -(item + 1) && item < next) {
            // Claimed by a helper that has not begun it.
            if (StartItem(w, item))
                MakeItem(w, item);
            continue;
        }
        int end = WorkReadValue(&w->end) & ~WINDOW_STOP;
        if (next < end) {
            int taken = TakeItems(w, next, end);
            for (int k = 0; k < taken; k++)
                MakeIfNotStarted(w, next + k);
            continue;
        }
        if (++spins < WINDOW_SPINS) {
            WorkPause();
            continue;
        }
        WorkStoreBeforeLook(&w->waiting, 1);
        if (WorkLookAfterStore(&w->done[place]) == -(item + 1))
            WorkSleepWhile(&w->done[place], -(item + 1));
        WorkPublishValue(&w->waiting, 0);
    }
}

// ---- 3. Items made in order ----------------------------------------------------------

// The next item, made by the thread that holds `making`; false when there
// is none to make.
static bool MakeNext(WorkWindow *w)
{
    int made = w->made;
    int end = WorkReadValue(&w->end);
    if ((end & WINDOW_STOP) != 0 || made >= end || made >= WorkReadValue(&w->last))
        return false;
    if (!w->makeNext(w->context, made))
        WorkPublishValue(&w->last, made + 1);
    WorkPublishValue(&w->made, made + 1);
    return true;
}

static void *HelpInOrder(void *arg)
{
    WorkWindow *w = (WorkWindow *)arg;
    for (;;) {
        int end = WorkReadValue(&w->end);
        if (end & WINDOW_STOP)
            return nullptr;
        int made = WorkReadValue(&w->made);
        if (made < end && made < WorkReadValue(&w->last)) {
            WorkLockTake(&w->making);
            MakeNext(w);
            WorkLockGive(&w->making);
            continue;
        }
        WorkSleepWhile(&w->end, end);
    }
}

// The caller makes the next items itself, in turn with the helper: it waits
// only while the helper holds the window inside the make of one item.
static void WaitInOrder(WorkWindow *w, int item)
{
    while (WorkReadValue(&w->made) <= item) {
        WorkLockTake(&w->making);
        bool any = MakeNext(w);
        WorkLockGive(&w->making);
        if (!any)
            return;  // not published, or past the last
    }
}

// ---- 4. Start, publish, wait, stop -------------------------------------------------------

static WorkWindow *Open(WorkMake make, WorkMakeNext makeNext, void *context, int places, int helpersMost)
{
    WorkWindow *w = FreeWindow();
    w->used = true;
    w->inOrder = makeNext != nullptr;
    w->make = make;
    w->makeNext = makeNext;
    w->context = context;
    w->places = places < 1 ? 1 : places < WORK_PLACES_MOST ? places : WORK_PLACES_MOST;
    w->making.word = 0;
    w->end = w->next = w->waiting = w->made = 0;
    w->last = WINDOW_STOP;
    memset(w->done, 0, sizeof w->done);
    int wanted = WorkHelpersFor(helpersMost);
    for (w->helpers = 0; w->helpers < wanted; w->helpers++)
        if (!WorkStartThread(&w->thread[w->helpers], w->inOrder ? HelpInOrder : HelpAnyOrder, w))
            break;
    return w;
}

WorkWindow *WorkStart(WorkMake make, void *context, int places, int helpersMost)
{
    return Open(make, nullptr, context, places, helpersMost);
}

WorkWindow *WorkStartInOrder(WorkMakeNext make, void *context)
{
    return Open(nullptr, make, context, 1, 1);
}

// Without a helper, the items of a window in any order are made as they are
// published, as a helper would have made them ahead; those of a window in
// order, which may be published long before they are needed, when they are
// waited for.
void WorkPublish(WorkWindow *w, int end)
{
    int before = WorkSwapValue(&w->end, end);
    if (w->helpers > 0) {
        WorkWake(&w->end);
        return;
    }
    if (!w->inOrder) {
        for (int item = before; item < end; item++)
            MakeIfNotStarted(w, item);
        w->next = end;
    }
}

void WorkWaitFor(WorkWindow *w, int item)
{
    if (w->inOrder)
        WaitInOrder(w, item);
    else
        WaitAnyOrder(w, item);
}

int WorkHelpers(const WorkWindow *w)
{
    return w->helpers;
}

void WorkStop(WorkWindow *w)
{
    if (w == nullptr || !w->used)
        return;
    if (w->helpers > 0) {
        __atomic_fetch_or(&w->end, WINDOW_STOP, __ATOMIC_SEQ_CST);
        WorkWake(&w->end);
        for (int i = 0; i < w->helpers; i++)
            WorkJoin(&w->thread[i]);
    }
    w->used = false;
}
