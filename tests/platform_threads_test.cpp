// The layer's threads: where a new one starts, that it may go anywhere the
// process may once it runs, and that one that yields gives way alone.
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace {

struct Seen {
    int cpu;
    cpu_set_t allowed;
};

static void *LookAround(void *arg)
{
    Seen *seen = (Seen *)arg;
    seen->cpu = sched_getcpu();
    CPU_ZERO(&seen->allowed);
    sched_getaffinity(0, sizeof seen->allowed, &seen->allowed);
    return nullptr;
}

// The calling thread moved to `cpu` alone, then given `wider` again while it
// stays there.
static bool StandOn(int cpu, const cpu_set_t &wider)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0 || sched_getcpu() != cpu)
        return false;
    return sched_setaffinity(0, sizeof wider, &wider) == 0;
}

TEST(PlatformThreads, ANewThreadStartsOnAnotherCoreAndMayThenGoAnywhere)
{
    cpu_set_t saved;
    CPU_ZERO(&saved);
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    int cpus[2] = { -1, -1 };
    for (int cpu = 0, found = 0; cpu < CPU_SETSIZE && found < 2; cpu++)
        if (CPU_ISSET(cpu, &saved))
            cpus[found++] = cpu;
    if (cpus[1] < 0)
        GTEST_SKIP() << "one usable core: a new thread has no other to start on";
    cpu_set_t two;
    CPU_ZERO(&two);
    CPU_SET(cpus[0], &two);
    CPU_SET(cpus[1], &two);
    for (int from : { cpus[0], cpus[1] }) {
        int other = from == cpus[0] ? cpus[1] : cpus[0];
        ASSERT_TRUE(StandOn(from, two)) << from;
        Seen seen = { -1, {} };
        PlatformThread thread;
        ASSERT_TRUE(PlatformStartThread(&thread, LookAround, &seen));
        PlatformJoin(&thread);
        EXPECT_EQ(seen.cpu, other) << "started from " << from;
        EXPECT_TRUE(CPU_EQUAL(&seen.allowed, &two)) << "started from " << from;
    }
    // With one core there is nowhere else: the thread starts all the same.
    ASSERT_TRUE(StandOn(cpus[0], two));
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpus[0], &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    Seen seen = { -1, {} };
    PlatformThread thread;
    ASSERT_TRUE(PlatformStartThread(&thread, LookAround, &seen));
    PlatformJoin(&thread);
    EXPECT_EQ(seen.cpu, cpus[0]);
    EXPECT_TRUE(CPU_EQUAL(&seen.allowed, &one));
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

struct Policies {
    bool yielded;
    int own;            // the yielding thread's, after it yielded
    int mainSeen;       // the starting thread's, as the yielding one sees it
    pid_t mainTid;
};

static void *YieldAndLook(void *arg)
{
    Policies *p = (Policies *)arg;
    p->yielded = PlatformYieldToOthers();
    p->own = sched_getscheduler(0);
    p->mainSeen = sched_getscheduler(p->mainTid);
    return nullptr;
}

static void *LookAtOwn(void *arg)
{
    *(int *)arg = sched_getscheduler(0);
    return nullptr;
}

// The process, its main thread and threads started later keep the normal
// class: were they to yield too, a loaded machine could starve the run.
TEST(PlatformThreads, AThreadThatYieldsGivesWayAlone)
{
    ASSERT_EQ(sched_getscheduler(0), SCHED_OTHER);
    Policies p = { false, -1, -1, gettid() };
    PlatformThread thread;
    ASSERT_TRUE(PlatformStartThread(&thread, YieldAndLook, &p));
    PlatformJoin(&thread);
    if (!p.yielded)
        GTEST_SKIP() << "the kernel refuses the idle class here";
    EXPECT_EQ(p.own, SCHED_IDLE);
    EXPECT_EQ(p.mainSeen, SCHED_OTHER);
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
    EXPECT_EQ(sched_getscheduler(getpid()), SCHED_OTHER);
    int later = -1;
    ASSERT_TRUE(PlatformStartThread(&thread, LookAtOwn, &later));
    PlatformJoin(&thread);
    EXPECT_EQ(later, SCHED_OTHER);
}

}  // namespace
