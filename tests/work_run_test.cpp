// Whole runs of a board large enough for every kind of work ahead (the
// lookups, the sort's halves, the lines made ahead, the label file written
// ahead, the release of the old index): a run that may start no thread, one
// on a single core, one with many helpers and one with few descriptors each
// write the files that a normal run writes, byte for byte.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "platform/platform.h"
#include "work/work.h"

namespace {

enum RunWay { AS_THE_CORES_ALLOW, NO_THREAD, ONE_CORE, MANY_HELPERS, FEW_DESCRIPTORS };

struct RunFiles {
    RunResult run;
    std::string labels, oldLabels, filesBbs, descriptIon, index, oldIndex;
};

// 30 directories of 150 files each (a third of them gone), in an order the
// sort has to work on, and an old index large enough to be released behind.
void MakeLargeBoard(Board &board)
{
    board.WriteDefaultConfig();
    std::vector<Label> labels;
    uint32_t seed = 12345;
    for (int d = 0; d < 30; d++) {
        char dir[32], dos[64];
        snprintf(dir, sizeof dir, "FILES/D%02d", d);
        board.MakeDir(dir);
        snprintf(dos, sizeof dos, "C:\\FILES\\D%02d", d);
        labels.push_back({dos, "Directory " + std::to_string(d), UtcStamp(1997, 1, 1 + d % 28), 0});
        for (int f = 0; f < 150; f++) {
            char file[64];
            snprintf(file, sizeof file, "%s/F%03d.ZIP", dir, f);
            if (f % 3 != 1)
                board.MakeFile(file, (size_t)(1 + (d * 150 + f) % 97));
            snprintf(dos, sizeof dos, "C:\\FILES\\D%02d\\F%03d.ZIP", d, f);
            labels.push_back({dos, "File " + std::to_string(f), UtcStamp(1997, 1 + f % 12, 1 + d % 28, f % 24), 5});
        }
    }
    for (size_t i = labels.size() - 1; i > 0; i--) {
        seed = seed * 1103515245u + 12345u;
        std::swap(labels[i], labels[(seed >> 8) % (i + 1)]);
    }
    board.WriteLabels(labels);
    board.WriteText(board.OnC("BBS/INDEX.TXT"), std::string(400 * 1024, 'x'));
    board.WriteText(board.OnC("BBS/INDEX.OLD"), std::string(300 * 1024, 'y'));
    board.WriteText(board.InHome("KORVANT.DTP"), "====\r\nDirectory: $dir70$\r\nContents : $label40$\r\n----\r\n");
}

// `descriptors`, where not 0, limits the run's descriptors.
RunFiles RunLarge(RunWay way, int descriptors = 0)
{
    Board board;
    MakeLargeBoard(board);
    RunFiles out;
    out.run = board.Run({"FDI"}, [way, descriptors] {
        setenv("TZ", "UTC0", 1);
        tzset();
        WorkRefuseThreads(way == NO_THREAD);
        WorkSetHelpers(way == MANY_HELPERS ? (int)WORK_HELPERS_MOST : -1);
        cpu_set_t usable;
        CPU_ZERO(&usable);
        sched_getaffinity(0, sizeof usable, &usable);
        // One core, or two for the few descriptors: threads that hold
        // descriptors while the run opens its own.
        if (way == ONE_CORE || way == FEW_DESCRIPTORS) {
            cpu_set_t fewer;
            CPU_ZERO(&fewer);
            int kept = 0;
            for (int cpu = 0; cpu < CPU_SETSIZE && kept < (way == ONE_CORE ? 1 : 2); cpu++)
                if (CPU_ISSET(cpu, &usable)) {
                    CPU_SET(cpu, &fewer);
                    kept++;
                }
            sched_setaffinity(0, sizeof fewer, &fewer);
        }
        if (descriptors > 0) {
            struct rlimit limit;
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = (rlim_t)descriptors;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
    });
    out.labels = ReadFile(board.OnC("BBS/YAPPLBL.SYS"));
    out.oldLabels = ReadFile(board.OnC("BBS/YAPPLBL.OLD"));
    out.filesBbs = ReadFile(board.OnC("FILES/D07/FILES.BBS"));
    out.descriptIon = ReadFile(board.OnC("FILES/D29/DESCRIPT.ION"));
    out.index = ReadFile(board.OnC("BBS/INDEX.TXT"));
    out.oldIndex = ReadFile(board.OnC("BBS/INDEX.OLD"));
    return out;
}

TEST(WorkRun, EveryWayOfWorkingAheadWritesTheFilesOfANormalRun)
{
    RunFiles normal = RunLarge(AS_THE_CORES_ALLOW);
    ASSERT_EQ(normal.run.status, 0) << normal.run.errors;
    EXPECT_EQ(normal.run.errors, "");
    // 30 directories and the 3,000 files still there, sorted.
    EXPECT_EQ(normal.labels.size(), (size_t)(30 + 30 * 100) * 128);
    EXPECT_NE(normal.index.find("Directory: C:\\FILES\\D07"), std::string::npos);
    EXPECT_EQ(normal.oldIndex, std::string(400 * 1024, 'x'));
    // The fewest descriptors that a run without threads writes the files
    // with: threads that hold one of them never cost the run its files.
    int fewest = 8;
    while (fewest < 64 && RunLarge(NO_THREAD, fewest).run.errors != "")
        fewest++;
    ASSERT_LT(fewest, 64);
    const struct {
        RunWay way;
        int descriptors;
        const char *what;
    } ways[] = {
        {NO_THREAD, 0, "no thread can be started"},
        {ONE_CORE, 0, "one usable core"},
        {MANY_HELPERS, 0, "as many helpers as a window takes"},
        {FEW_DESCRIPTORS, fewest, "two cores and the fewest descriptors"},
    };
    for (const auto &w : ways) {
        SCOPED_TRACE(w.what);
        RunFiles other = RunLarge(w.way, w.descriptors);
        ASSERT_EQ(other.run.status, 0) << other.run.errors;
        EXPECT_EQ(other.run.errors, "");
        EXPECT_EQ(other.run.rows, normal.run.rows);
        EXPECT_EQ(other.labels, normal.labels);
        EXPECT_EQ(other.oldLabels, normal.oldLabels);
        EXPECT_EQ(other.filesBbs, normal.filesBbs);
        EXPECT_EQ(other.descriptIon, normal.descriptIon);
        EXPECT_EQ(IndexBody(other.index), IndexBody(normal.index));
        EXPECT_EQ(other.oldIndex, normal.oldIndex);
    }
}

}  // namespace
