// Threads, lanes, two halves, deferred closes and the lock.
// Divisions, in order:
//   1. Cores, and starting a helper
//   2. Sleeping and waking
//   3. Two halves
//   4. Deferred closes
//   5. The lock
#include "work/threads.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

// ---- 1. Cores, and starting a helper ------------------------------------------

// The cores the process may run on, and how many: 0 where they cannot be told.
static int UsableSet(cpu_set_t *usable)
{
    CPU_ZERO(usable);
    return sched_getaffinity(0, sizeof *usable, usable) == 0 ? CPU_COUNT(usable) : 0;
}

int WorkCores()
{
    cpu_set_t usable;
    int cores = UsableSet(&usable);
    return cores > 0 ? cores : 1;
}

static bool ThreadsRefused;
static int HelpersSet = -1;

void WorkRefuseThreads(bool on)
{
    ThreadsRefused = on;
}

void WorkSetHelpers(int helpers)
{
    HelpersSet = helpers;
}

int WorkHelpersFor(int most)
{
    if (ThreadsRefused || most <= 0)
        return 0;
    if (most > WORK_HELPERS_MOST)
        most = WORK_HELPERS_MOST;
    if (HelpersSet >= 0)
        return HelpersSet < most ? HelpersSet : most;
    int cores = WorkCores();
    // On few cores the caller is one of the workers.
    int helpers = cores <= 1 ? 0 : cores <= WORK_FEW_CORES ? cores - 1 : cores;
    return helpers < most ? helpers : most;
}

// Lane 0 is every thread this module did not start.
static thread_local int Lane;
static int LaneTaken[WORK_LANES];

int WorkLane()
{
    return Lane;
}

static int TakeLane()
{
    for (int lane = 1; lane < WORK_LANES; lane++)
        if (WorkClaimValue(&LaneTaken[lane], 0, 1))
            return lane;
    return -1;
}

// On two or three cores a new thread starts on another core than the one
// that starts it: left to itself the kernel may put it beside its starter
// while a core idles. Once it runs, it may go anywhere again.
struct ThreadStart {
    void *(*work)(void *);
    void *arg;
    int lane;
    bool aside;
    cpu_set_t usable;
};

static void *StartHelper(void *p)
{
    ThreadStart start = *(ThreadStart *)p;
    free(p);
    if (start.aside)
        sched_setaffinity(0, sizeof start.usable, &start.usable);
    Lane = start.lane;
    void *result = start.work(start.arg);
    WorkPublishValue(&LaneTaken[start.lane], 0);
    return result;
}

// The attribute that keeps a new thread off the calling thread's core;
// false where there is no other core to keep it on.
static bool AsideOfThisCore(pthread_attr_t *attr, ThreadStart *s)
{
    int cores = UsableSet(&s->usable);
    int here = sched_getcpu();
    if (cores < 2 || cores > WORK_FEW_CORES || here < 0 || here >= CPU_SETSIZE || !CPU_ISSET(here, &s->usable))
        return false;
    cpu_set_t aside = s->usable;
    CPU_CLR(here, &aside);
    if (pthread_attr_init(attr) != 0)
        return false;
    if (pthread_attr_setaffinity_np(attr, sizeof aside, &aside) != 0) {
        pthread_attr_destroy(attr);
        return false;
    }
    return true;
}

bool WorkStartThread(WorkThread *thread, void *(*work)(void *), void *arg)
{
    if (ThreadsRefused)
        return false;
    ThreadStart *start = (ThreadStart *)malloc(sizeof *start);
    if (start == nullptr)
        return false;
    start->lane = TakeLane();
    if (start->lane < 0) {
        free(start);
        return false;
    }
    start->work = work;
    start->arg = arg;
    pthread_attr_t attr;
    // The start record is the new thread's once it runs.
    int lane = start->lane;
    bool aside = AsideOfThisCore(&attr, start);
    start->aside = aside;
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t id;
    bool started = aside && pthread_create(&id, &attr, StartHelper, start) == 0;
    if (aside)
        pthread_attr_destroy(&attr);
    // Where the kernel refuses the placement, the thread starts anywhere.
    if (!started) {
        start->aside = false;
        started = pthread_create(&id, nullptr, StartHelper, start) == 0;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!started) {
        WorkPublishValue(&LaneTaken[lane], 0);
        free(start);
        return false;
    }
    thread->id = (unsigned long)id;
    return true;
}

void WorkJoin(WorkThread *thread)
{
    pthread_join((pthread_t)thread->id, nullptr);
}

// ---- 2. Sleeping and waking ----------------------------------------------------

void WorkSleepWhile(int *word, int value)
{
    syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void WorkWake(int *word)
{
    syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void WorkPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

// ---- 3. Two halves ---------------------------------------------------------------

bool WorkMayHalve()
{
    return WorkHelpersFor(1) > 0;
}

struct Half {
    void (*half)(void *);
    void *part;
};

static void *RunHalf(void *p)
{
    Half *h = (Half *)p;
    h->half(h->part);
    return nullptr;
}

void WorkHalves(void (*half)(void *part), void *first, void *second)
{
    Half h = {half, first};
    WorkThread helper;
    bool aside = WorkMayHalve() && WorkStartThread(&helper, RunHalf, &h);
    half(second);
    if (aside)
        WorkJoin(&helper);
    else
        half(first);
}

// ---- 4. Deferred closes ------------------------------------------------------------

// Closes queued by the run, taken by one closer thread that lives until the
// process ends. `Pending` counts those queued or being closed; `Signal`
// moves at every queueing and at the stop, the word the closer sleeps on.
static WorkLock DeferredLock;
static int Queued[WORK_DEFERRED_MOST];
static int QueuedCount;
static bool CloserStopping;
static bool CloserRunning;
static WorkThread Closer;
static int Pending;
static int Signal;

static void *CloseDeferred(void *)
{
    for (;;) {
        int seen = WorkReadValue(&Signal);
        WorkLockTake(&DeferredLock);
        int fd = QueuedCount > 0 ? Queued[--QueuedCount] : -1;
        bool stopping = CloserStopping;
        WorkLockGive(&DeferredLock);
        if (fd >= 0) {
            close(fd);
            WorkCount(&Pending, -1);
            WorkWake(&Pending);
            continue;
        }
        if (stopping)
            return nullptr;
        WorkSleepWhile(&Signal, seen);
    }
}

// The process ends: what is queued is closed, and the closer joined.
static void StopCloser()
{
    if (!CloserRunning)
        return;
    WorkLockTake(&DeferredLock);
    CloserStopping = true;
    WorkLockGive(&DeferredLock);
    WorkCount(&Signal, 1);
    WorkWake(&Signal);
    WorkJoin(&Closer);
    CloserRunning = false;
}

static bool CloserStarted()
{
    static bool exitHook = false;
    if (CloserRunning)
        return true;
    if (!exitHook && atexit(StopCloser) != 0)
        return false;
    exitHook = true;
    CloserStopping = false;
    CloserRunning = WorkStartThread(&Closer, CloseDeferred, nullptr);
    return CloserRunning;
}

void WorkDeferClose(int fd)
{
    if (fd < 0)
        return;
    if (WorkHelpersFor(1) == 0 || WorkReadValue(&Pending) >= WORK_DEFERRED_MOST || !CloserStarted()) {
        close(fd);
        return;
    }
    WorkCount(&Pending, 1);
    WorkLockTake(&DeferredLock);
    Queued[QueuedCount++] = fd;
    WorkLockGive(&DeferredLock);
    WorkCount(&Signal, 1);
    WorkWake(&Signal);
}

bool WorkSettleDeferred()
{
    bool waited = false;
    for (;;) {
        int pending = WorkReadValue(&Pending);
        if (pending == 0)
            return waited;
        waited = true;
        WorkSleepWhile(&Pending, pending);
    }
}

// ---- 5. The lock ----------------------------------------------------------------------

void WorkLockTake(WorkLock *lock)
{
    if (WorkClaimValue(&lock->word, 0, 1))
        return;
    // Marked as slept on, so that the giver wakes the sleepers.
    while (WorkSwapValue(&lock->word, 2) != 0)
        WorkSleepWhile(&lock->word, 2);
}

void WorkLockGive(WorkLock *lock)
{
    if (WorkSwapValue(&lock->word, 0) == 2)
        WorkWake(&lock->word);
}
