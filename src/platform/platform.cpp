// The start of the layer.
// Divisions, in order:
//   1. Start-up
//   2. Cores and threads
#include "platform/platform.h"
#include "platform/clock.h"

#include <climits>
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

int PlatformUsableCores()
{
    cpu_set_t usable;
    CPU_ZERO(&usable);
    int cores = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 1;
    return cores > 0 ? cores : 1;
}

static bool ThreadsRefused;

void PlatformRefuseThreads(bool on)
{
    ThreadsRefused = on;
}

bool PlatformStartThread(PlatformThread *thread, void *(*work)(void *), void *arg)
{
    if (ThreadsRefused)
        return false;
    // Signals are the main thread's to take.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t id;
    bool started = pthread_create(&id, nullptr, work, arg) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (started)
        thread->id = (unsigned long)id;
    return started;
}

void PlatformJoin(PlatformThread *thread)
{
    pthread_join((pthread_t)thread->id, nullptr);
}

void PlatformWaitWhile(std::atomic<int> *word, int value)
{
    syscall(SYS_futex, (int *)word, FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void PlatformWake(std::atomic<int> *word)
{
    syscall(SYS_futex, (int *)word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}
