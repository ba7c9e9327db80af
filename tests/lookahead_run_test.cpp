// The existence check has its lookups fetched ahead, by worker threads or,
// where it gets none, a window at a time; a whole run must come out the
// same, byte for byte, as with one lookup at a time.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "platform/attributes.h"
#include "platform/lookahead.h"
#include "platform/platform.h"

namespace {

struct RunOutput {
    RunResult run;
    std::string labels, oldLabels, filesBbs, descriptIon, index;
};

// A board with one of everything the lookup tells apart: files found with a
// new size, missing files, a name in another case, a hidden and a system
// file, a directory, an empty file, a named pipe, a file used as a
// directory, a drive root, more labels than one window holds.
void MakeMixedBoard(Board &board, std::vector<Label> &labels)
{
    board.WriteDefaultConfig();
    board.MakeDir("FILES/HAM");
    board.MakeFile("FILES/A.ZIP", 10);
    board.MakeFile("FILES/HAM/mixed.Zip", 33);
    board.MakeFile("FILES/HIDDEN.ZIP", 5);
    board.MakeFile("FILES/SYSTEM.ZIP", 6);
    board.MakeFile("FILES/EMPTY.ZIP", 0);
    ASSERT_EQ(setxattr(board.OnC("FILES/HIDDEN.ZIP").c_str(), "user.DOSATTRIB", "0x2", 3, 0), 0);
    ASSERT_EQ(setxattr(board.OnC("FILES/SYSTEM.ZIP").c_str(), "user.DOSATTRIB", "0x4", 3, 0), 0);
    ASSERT_EQ(mkfifo(board.OnC("FILES/PIPE.ZIP").c_str(), 0644), 0);
    labels = {
        {"C:\\FILES", "Files", 1, 0},
        {"C:\\FILES\\HAM", "Ham radio", 2, 0},
        {"C:\\FILES\\A.ZIP", "A file, new size", 3, 99},
        {"C:\\FILES\\GONE.ZIP", "Missing", 4, 7},
        {"C:\\FILES\\HAM\\MIXED.ZIP", "Another case", 5, 1},
        {"C:\\FILES\\HIDDEN.ZIP", "Hidden", 6, 55},
        {"C:\\FILES\\SYSTEM.ZIP", "System", 7, 66},
        {"C:\\FILES\\EMPTY.ZIP", "Empty", 8, 4},
        {"C:\\FILES\\PIPE.ZIP", "A pipe", 9, 4},
        {"C:\\FILES\\A.ZIP\\X.ZIP", "Under a file", 10, 4},
        {"C:\\", "The drive root", 11, 0},
        {"A:\\OLD.ZIP", "Floppy", 12, 4},
    };
    // Past the first window of the look-ahead.
    for (int i = 0; i < 1100; i++) {
        char name[32];
        snprintf(name, sizeof name, "FILES/F%04d.ZIP", i);
        if (i % 3 != 0)
            board.MakeFile(name, (size_t)(i % 50 + 1));
        char dos[40];
        snprintf(dos, sizeof dos, "C:\\FILES\\F%04d.ZIP", i);
        labels.push_back({dos, "Numbered", 100 + i, 1});
    }
    board.WriteLabels(labels);
}

enum LookupWay { ONE_BY_ONE, ONE_WORKER, MANY_WORKERS, NO_WORKER, NO_THREAD };

RunOutput RunMixed(LookupWay way)
{
    Board board;
    std::vector<Label> labels;
    MakeMixedBoard(board, labels);
    RunOutput out;
    out.run = board.Run({"FDIT"}, [way] {
        // Every lookup made on its own.
        DosRefuseLookAhead(way == ONE_BY_ONE);
        LookaheadSettings settings;
        settings.workers = way == ONE_WORKER     ? 1
                           : way == MANY_WORKERS ? LOOKAHEAD_WORKERS_MOST
                           : way == NO_THREAD    ? -1
                                                 : 0;
        // From the directories held open, as on few cores, but for the many
        // workers, which go by whole paths as on many.
        settings.holdDirectories = way == MANY_WORKERS ? 0 : 1;
        LookaheadSetForTests(&settings);
        // As under a limit of processes: the workers and the sort's
        // helpers are all refused.
        WorkRefuseThreads(way == NO_THREAD);
    });
    out.labels = ReadFile(board.OnC("BBS/YAPPLBL.SYS"));
    out.oldLabels = ReadFile(board.OnC("BBS/YAPPLBL.OLD"));
    out.filesBbs = ReadFile(board.OnC("FILES/FILES.BBS"));
    out.descriptIon = ReadFile(board.OnC("FILES/DESCRIPT.ION"));
    out.index = ReadFile(board.OnC("BBS/INDEX.TXT"));
    return out;
}

void ExpectSameRun(const RunOutput &plain, const RunOutput &batched)
{
    // Under T only the floppy label goes, and the sizes of what was found
    // are refreshed (hidden and system files are not found and keep theirs):
    // which answer each label got shows in the label file.
    EXPECT_EQ(plain.run.rows, batched.run.rows);
    EXPECT_EQ(plain.labels, batched.labels);
    EXPECT_EQ(plain.filesBbs, batched.filesBbs);
    EXPECT_EQ(plain.descriptIon, batched.descriptIon);
    EXPECT_FALSE(plain.index.empty());
    // INDEX.TXT names the time of its making: its body is what must agree.
    EXPECT_EQ(IndexBody(plain.index), IndexBody(batched.index));
    EXPECT_EQ(plain.labels.size(), (size_t)(12 - 1 + 1100) * 128);
}

TEST(LookAheadRun, WorkersOrABatchGiveTheRunOfOneLookupAtATime)
{
    RunOutput alone = RunMixed(ONE_BY_ONE);
    ASSERT_EQ(alone.run.status, 0) << alone.run.errors;
    const struct {
        LookupWay way;
        const char *what;
    } ways[] = {
        {ONE_WORKER, "one worker thread and the pass itself"},
        {MANY_WORKERS, "as many worker threads as may be"},
        {NO_WORKER, "no worker: a window at a time"},
        {NO_THREAD, "no thread can be started at all"},
    };
    for (const auto &w : ways) {
        SCOPED_TRACE(w.what);
        RunOutput other = RunMixed(w.way);
        ASSERT_EQ(other.run.status, 0) << other.run.errors;
        ExpectSameRun(alone, other);
    }
}

// Many directories, looked up ahead from the directories held open, with
// descriptors to spare or with only 40 for the whole process: the run is the
// one that a lookup at a time gives.
enum DirectoryWay { ONE_AT_A_TIME, DESCRIPTORS_TO_SPARE, FEW_DESCRIPTORS };

RunOutput RunManyDirectories(DirectoryWay way)
{
    Board board;
    board.WriteDefaultConfig();
    std::vector<Label> labels;
    for (int d = 0; d < 40; d++) {
        char dir[32], dos[64], file[64];
        snprintf(dir, sizeof dir, "FILES/D%02d", d);
        board.MakeDir(dir);
        snprintf(dos, sizeof dos, "C:\\FILES\\D%02d", d);
        labels.push_back({dos, "A directory", 1, 0});
        for (int f = 0; f < 4; f++) {
            snprintf(file, sizeof file, "%s/F%d.ZIP", dir, f);
            if (f != 3)
                board.MakeFile(file, (size_t)(d + f + 1));
            if (f == 2 && d % 5 == 0) {
                EXPECT_EQ(setxattr(board.OnC(file).c_str(), "user.DOSATTRIB", "0x2", 3, 0), 0);
            }
            snprintf(dos, sizeof dos, "C:\\FILES\\D%02d\\F%d.ZIP", d, f);
            labels.push_back({dos, "A file", 100 + f, 1});
        }
    }
    board.WriteLabels(labels);
    RunOutput out;
    out.run = board.Run({"FDI"}, [way] {
        DosRefuseLookAhead(way == ONE_AT_A_TIME);
        LookaheadSettings held;
        held.holdDirectories = 1;
        LookaheadSetForTests(&held);
        if (way == FEW_DESCRIPTORS) {
            struct rlimit limit;
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = 40;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
    });
    out.labels = ReadFile(board.OnC("BBS/YAPPLBL.SYS"));
    out.filesBbs = ReadFile(board.OnC("FILES/D07/FILES.BBS"));
    out.descriptIon = ReadFile(board.OnC("FILES/D39/DESCRIPT.ION"));
    out.index = ReadFile(board.OnC("BBS/INDEX.TXT"));
    return out;
}

TEST(LookAheadRun, ManyDirectoriesWithFewDescriptorsGiveTheSameRun)
{
    RunOutput alone = RunManyDirectories(ONE_AT_A_TIME);
    ASSERT_EQ(alone.run.status, 0) << alone.run.errors;
    // The 40 directories and 112 files remain: the files never made and the
    // hidden ones of every fifth directory are dropped.
    EXPECT_EQ(alone.labels.size(), (size_t)(40 + 40 * 3 - 8) * 128);
    EXPECT_FALSE(alone.filesBbs.empty());
    for (DirectoryWay way : {DESCRIPTORS_TO_SPARE, FEW_DESCRIPTORS}) {
        SCOPED_TRACE(way == DESCRIPTORS_TO_SPARE ? "descriptors to spare" : "few descriptors");
        RunOutput batched = RunManyDirectories(way);
        ASSERT_EQ(batched.run.status, 0) << batched.run.errors;
        EXPECT_EQ(alone.run.rows, batched.run.rows);
        EXPECT_EQ(alone.labels, batched.labels);
        EXPECT_EQ(alone.filesBbs, batched.filesBbs);
        EXPECT_EQ(alone.descriptIon, batched.descriptIon);
        EXPECT_EQ(IndexBody(alone.index), IndexBody(batched.index));
    }
}

}  // namespace
