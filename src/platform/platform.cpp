// The start of the layer.
// Divisions, in order:
//   1. Start-up
//   2. Cores and threads
#include "platform/platform.h"
#include "platform/clock.h"

#include <climits>
#include <cstdlib>
#include <csignal>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

// ---- 1. Start-up -------------------------------------------------------

void PlatformStart()
{
    ClockInit();
}

// ---- 2. Cores and threads ---------------------------------------------

// The cores the process may run on, and how many: 0 where they cannot be told.
static int UsableSet(cpu_set_t *usable)
{
    CPU_ZERO(usable);
    return sched_getaffinity(0, sizeof *usable, usable) == 0 ? CPU_COUNT(usable) : 0;
}

int PlatformUsableCores()
{
    cpu_set_t usable;
    int cores = UsableSet(&usable);
    return cores > 0 ? cores : 1;
}

static bool ThreadsRefused;

void PlatformRefuseThreads(bool on)
{
    ThreadsRefused = on;
}

// On two or three cores a new thread starts on another core than the one
// that starts it: left to itself the kernel may put it beside its starter
// while a core idles, and on two cores a sort's halves then shared one core
// for their whole length. Once it runs, it may go anywhere again. With more
// cores the kernel finds an idle one itself, and placing the threads of a
// stream this way made its start slower (15 cores: the check took 2 ms
// more).
struct ThreadStart {
    void *(*work)(void *);
    void *arg;
    cpu_set_t usable;
};

static void *StartAside(void *p)
{
    ThreadStart start = *(ThreadStart *)p;
    free(p);
    sched_setaffinity(0, sizeof start.usable, &start.usable);
    return start.work(start.arg);
}

// The attribute that keeps a new thread off the calling thread's core, and
// its start record; false (nothing to free) where there is no other core.
static bool AsideOfThisCore(pthread_attr_t *attr, ThreadStart **start, void *(*work)(void *), void *arg)
{
    cpu_set_t usable;
    int cores = UsableSet(&usable);
    int here = sched_getcpu();
    if (cores < 2 || cores > PLATFORM_FEW_CORES || here < 0 || here >= CPU_SETSIZE || !CPU_ISSET(here, &usable))
        return false;
    ThreadStart *s = (ThreadStart *)malloc(sizeof *s);
    if (s == nullptr)
        return false;
    s->work = work;
    s->arg = arg;
    s->usable = usable;
    cpu_set_t aside = usable;
    CPU_CLR(here, &aside);
    if (pthread_attr_init(attr) != 0) {
        free(s);
        return false;
    }
    if (pthread_attr_setaffinity_np(attr, sizeof aside, &aside) != 0) {
        pthread_attr_destroy(attr);
        free(s);
        return false;
    }
    *start = s;
    return true;
}

bool PlatformStartThread(PlatformThread *thread, void *(*work)(void *), void *arg)
{
    if (ThreadsRefused)
        return false;
    pthread_attr_t attr;
    ThreadStart *start = nullptr;
    bool aside = AsideOfThisCore(&attr, &start, work, arg);
    // Signals are the main thread's to take.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t id;
    bool started = aside && pthread_create(&id, &attr, StartAside, start) == 0;
    if (aside) {
        pthread_attr_destroy(&attr);
        if (!started)
            free(start);
    }
    // Where the kernel refuses the placement, the thread starts anywhere.
    if (!started)
        started = pthread_create(&id, nullptr, work, arg) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (started)
        thread->id = (unsigned long)id;
    return started;
}

void PlatformJoin(PlatformThread *thread)
{
    pthread_join((pthread_t)thread->id, nullptr);
}

bool PlatformYieldToOthers()
{
    // Between threads of one class a thread that wakes may wait out the
    // running one's slice; one of the idle class gives the core up at once.
    struct sched_param param = {};
    return sched_setscheduler(0, SCHED_IDLE, &param) == 0;   // 0: this thread, not the process
}

void PlatformWaitWhile(std::atomic<int> *word, int value)
{
    syscall(SYS_futex, (int *)word, FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void PlatformWake(std::atomic<int> *word)
{
    syscall(SYS_futex, (int *)word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}
