// The work-ahead module: where a new thread starts and that it may go
// anywhere the process may once it runs; a window made by the caller alone
// and by helpers, in any order and in order, gives the same items; two
// halves; deferred closes; helpers keep the caller's scheduling class.
#include "work/threads.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <string>
#include <vector>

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

TEST(WorkThreads, ANewThreadStartsOnAnotherCoreAndMayThenGoAnywhere)
{
    cpu_set_t saved;
    CPU_ZERO(&saved);
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    int cpus[2] = {-1, -1};
    for (int cpu = 0, found = 0; cpu < CPU_SETSIZE && found < 2; cpu++)
        if (CPU_ISSET(cpu, &saved))
            cpus[found++] = cpu;
    if (cpus[1] < 0)
        GTEST_SKIP() << "one usable core: a new thread has no other to start on";
    cpu_set_t two;
    CPU_ZERO(&two);
    CPU_SET(cpus[0], &two);
    CPU_SET(cpus[1], &two);
    for (int from : {cpus[0], cpus[1]}) {
        int other = from == cpus[0] ? cpus[1] : cpus[0];
        ASSERT_TRUE(StandOn(from, two)) << from;
        Seen seen = {-1, {}};
        WorkThread thread;
        ASSERT_TRUE(WorkStartThread(&thread, LookAround, &seen));
        WorkJoin(&thread);
        EXPECT_EQ(seen.cpu, other) << "started from " << from;
        EXPECT_TRUE(CPU_EQUAL(&seen.allowed, &two)) << "started from " << from;
    }
    // With one core there is nowhere else: the thread starts all the same.
    ASSERT_TRUE(StandOn(cpus[0], two));
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpus[0], &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    Seen seen = {-1, {}};
    WorkThread thread;
    ASSERT_TRUE(WorkStartThread(&thread, LookAround, &seen));
    WorkJoin(&thread);
    EXPECT_EQ(seen.cpu, cpus[0]);
    EXPECT_TRUE(CPU_EQUAL(&seen.allowed, &one));
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

// ---- The window ------------------------------------------------------------

// Items whose value depends on the item alone, each noted with the lane
// that made it; in order, each also notes how many came before it.
enum { ITEMS = 5000, PLACES = 64 };

struct Made {
    int value[PLACES];
    int lanes[WORK_LANES];
    int order;  // in order: the items made so far
    int orderSeen[ITEMS];
    pid_t caller;
    int callerSchedule;
    int otherSchedule;
};

static int ValueOf(int item)
{
    return item * 7919 % 10007;
}

static void MakeValue(void *context, int item)
{
    Made *m = (Made *)context;
    m->value[item % PLACES] = ValueOf(item);
    WorkCount(&m->lanes[WorkLane()], 1);
    if (WorkLane() != 0)
        WorkPublishValue(&m->otherSchedule, sched_getscheduler(0));
}

static bool MakeInOrder(void *context, int item)
{
    Made *m = (Made *)context;
    m->orderSeen[item] = m->order++;
    WorkCount(&m->lanes[WorkLane()], 1);
    return item + 1 < ITEMS;
}

// Publish what the free places allow, in pieces of 1, 2, 3, ..., and wait
// for every item in order: the values the caller reads are each item's own.
static std::vector<int> RunWindow(Made *m, int helpers)
{
    WorkSetHelpers(helpers);
    WorkWindow *w = WorkStart(MakeValue, m, PLACES, WORK_HELPERS_MOST);
    WorkSetHelpers(-1);
    std::vector<int> seen;
    int published = 0, piece = 1;
    for (int item = 0; item < ITEMS; item++) {
        while (published < ITEMS && published - item < PLACES) {
            int end = published + piece;
            if (end > ITEMS)
                end = ITEMS;
            if (end - item > PLACES)
                end = item + PLACES;
            WorkPublish(w, end);
            published = end;
            piece = piece % 7 + 1;
        }
        WorkWaitFor(w, item);
        seen.push_back(m->value[item % PLACES]);
    }
    EXPECT_EQ(WorkHelpers(w), helpers);
    WorkStop(w);
    return seen;
}

TEST(WorkWindow, WithoutHelpersAndWithSeveralTheItemsAreTheSame)
{
    std::vector<int> expected;
    for (int item = 0; item < ITEMS; item++)
        expected.push_back(ValueOf(item));
    for (int helpers : {0, 1, 3, (int)WORK_HELPERS_MOST}) {
        SCOPED_TRACE(std::to_string(helpers) + " helpers");
        static Made m;
        memset(&m, 0, sizeof m);
        EXPECT_EQ(RunWindow(&m, helpers), expected);
        int total = 0;
        for (int lane = 0; lane < WORK_LANES; lane++)
            total += m.lanes[lane];
        EXPECT_EQ(total, ITEMS);  // each item made once
        if (helpers == 0) {
            EXPECT_EQ(m.lanes[0], ITEMS);  // all on the caller, in order
        }
    }
}

// Where no thread can be started the window is the caller's alone.
TEST(WorkWindow, WhereNoThreadStartsTheCallerMakesEveryItem)
{
    static Made m;
    memset(&m, 0, sizeof m);
    WorkRefuseThreads(true);
    std::vector<int> seen = RunWindow(&m, 0);
    WorkRefuseThreads(false);
    ASSERT_EQ(seen.size(), (size_t)ITEMS);
    EXPECT_EQ(seen[4999], ValueOf(4999));
    EXPECT_EQ(m.lanes[0], ITEMS);
}

// In order, whoever makes an item: item i is the i-th made, and every item
// before the one waited for is made on return.
TEST(WorkWindow, InOrderEveryItemComesAfterTheOneBefore)
{
    for (int helpers : {0, 1}) {
        SCOPED_TRACE(std::to_string(helpers) + " helpers");
        static Made m;
        memset(&m, 0, sizeof m);
        WorkSetHelpers(helpers);
        WorkWindow *w = WorkStartInOrder(MakeInOrder, &m);
        WorkSetHelpers(-1);
        WorkPublish(w, 2 * ITEMS);  // the last item ends it
        for (int item = 0; item < ITEMS; item += 97)
            WorkWaitFor(w, item);
        WorkWaitFor(w, ITEMS - 1);
        WorkWaitFor(w, ITEMS + 10);  // past the last: nothing to make
        WorkStop(w);
        for (int item = 0; item < ITEMS; item++)
            ASSERT_EQ(m.orderSeen[item], item) << item;
        EXPECT_EQ(m.lanes[0] + m.lanes[1] + m.lanes[2], ITEMS);
    }
}

// A helper is of the caller's scheduling class: the caller never waits for
// a thread that runs only where a core idles.
TEST(WorkWindow, HelpersKeepTheCallersClass)
{
    ASSERT_EQ(sched_getscheduler(0), SCHED_OTHER);
    static Made m;
    memset(&m, 0, sizeof m);
    m.otherSchedule = -1;
    RunWindow(&m, 2);
    if (m.lanes[0] == ITEMS)
        GTEST_SKIP() << "the caller made every item";
    EXPECT_EQ(m.otherSchedule, SCHED_OTHER);
}

struct HalfRun {
    int lane;
    long sum;
};

static void SumHalf(void *part)
{
    HalfRun *h = (HalfRun *)part;
    h->lane = WorkLane();
    for (int i = 1; i <= 1000; i++)
        h->sum += i;
}

// On one usable core a helper gains nothing: no window, half or deferred
// close starts one there, and the work is all the caller's.
TEST(WorkWindow, OnOneCoreNoHelperStarts)
{
    cpu_set_t saved;
    CPU_ZERO(&saved);
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &saved))
        cpu++;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(WorkCores(), 1);
    static Made m;
    memset(&m, 0, sizeof m);
    WorkWindow *w = WorkStart(MakeValue, &m, PLACES, WORK_HELPERS_MOST);
    EXPECT_EQ(WorkHelpers(w), 0);
    WorkPublish(w, PLACES);
    WorkWaitFor(w, PLACES - 1);
    WorkStop(w);
    EXPECT_EQ(m.lanes[0], PLACES);
    EXPECT_FALSE(WorkMayHalve());
    HalfRun first = {-1, 0}, second = {-1, 0};
    WorkHalves(SumHalf, &first, &second);
    EXPECT_EQ(first.lane, 0);
    int fd = open("/", O_PATH | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    WorkDeferClose(fd);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed at once, by the caller
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

// ---- Two halves, deferred closes ------------------------------------------------

TEST(WorkHalves, BothHalvesRunSideBySideOrOnTheCaller)
{
    for (bool refused : {false, true}) {
        WorkRefuseThreads(refused);
        HalfRun first = {-1, 0}, second = {-1, 0};
        WorkHalves(SumHalf, &first, &second);
        WorkRefuseThreads(false);
        EXPECT_EQ(first.sum, 500500);
        EXPECT_EQ(second.sum, 500500);
        EXPECT_EQ(second.lane, 0);  // the caller's
        if (refused || !WorkMayHalve()) {
            EXPECT_EQ(first.lane, 0);
        }
    }
}

// A deferred close is done once settled; never more than the budget wait.
TEST(WorkDeferred, ClosesAreDoneOnceSettled)
{
    std::vector<int> fds;
    for (int i = 0; i < 3 * WORK_DEFERRED_MOST; i++) {
        int fd = open("/", O_PATH | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
    }
    for (int fd : fds)
        WorkDeferClose(fd);
    WorkSettleDeferred();
    for (int fd : fds)
        EXPECT_EQ(fcntl(fd, F_GETFD), -1) << fd;
}

}  // namespace
