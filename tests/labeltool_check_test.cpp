// korvant-labels check: the existence check of the next run, previewed
// without writing, and held against what the run then does.
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "labeltool_child.h"

namespace {

class LabelCheck : public LabelTool {
protected:
    // A board whose labels meet every verdict of the check.
    void MakeBoardWithMissingFiles()
    {
        board.WriteDefaultConfig();
        board.MakeFile("FILES/A.ZIP", 10);
        board.MakeFile("FILES/B.ZIP", 7);
        board.MakeFile("FILES/EMPTY.TXT", 0);
        board.MakeFile("FILES/HIDDEN.TXT", 4);
        board.MakeFile("FILES/SUBDIR.ZIP/X", 1);
        board.MakeFile("UPLOADS/new.zip", 12);
        ASSERT_EQ(setxattr(board.OnC("FILES/HIDDEN.TXT").c_str(), "user.DOSATTRIB", "0x2", 3, 0), 0);
        board.WriteRecords({
            RawRecord("C:\\FILES", "Main area", 1, 0),                    // there
            RawRecord("C:\\FILES\\A.ZIP", "Same size", 2, 10),            // there, unchanged
            RawRecord("C:\\FILES\\B.ZIP", "Grown", 3, 5),                 // size 5 becomes 7
            RawRecord("C:\\FILES\\GONE.ZIP", "Gone", 4, 8),               // missing
            RawRecord("C:\\FILES\\OLDDIR", "Gone too", 5, 0),             // missing directory
            RawRecord("A:\\GAMES\\X.ZIP", "Floppy", 6, 3),                // dropped unlooked
            RawRecord("C:\\FILES\\HIDDEN.TXT", "Hidden", 7, 4),           // not found by the lookup
            RawRecord("C:\\FILES\\SUBDIR.ZIP", "Now a directory", 8, 9),  // size 0
            RawRecord("C:\\FILES\\EMPTY.TXT", "Emptied", 9, 3),           // size 0
            RawRecord("c:\\uploads\\NEW.ZIP", "Any case", 10, 12),        // there
        });
    }
};

const std::string EXPECTED_CHECK = "dropped\tA:\\GAMES\\X.ZIP\tFloppy\t1970-01-01T00:00:06Z\t3\n"
                                   "dropped\tC:\\FILES\\GONE.ZIP\tGone\t1970-01-01T00:00:04Z\t8\n"
                                   "dropped\tC:\\FILES\\HIDDEN.TXT\tHidden\t1970-01-01T00:00:07Z\t4\n"
                                   "dropped\tC:\\FILES\\OLDDIR\tGone too\t1970-01-01T00:00:05Z\t0\n"
                                   "changed\tC:\\FILES\\B.ZIP\tGrown\t1970-01-01T00:00:03Z\t5\n"
                                   "to\tC:\\FILES\\B.ZIP\tGrown\t1970-01-01T00:00:03Z\t7\n"
                                   "changed\tC:\\FILES\\EMPTY.TXT\tEmptied\t1970-01-01T00:00:09Z\t3\n"
                                   "to\tC:\\FILES\\EMPTY.TXT\tEmptied\t1970-01-01T00:00:09Z\t0\n"
                                   "changed\tC:\\FILES\\SUBDIR.ZIP\tNow a directory\t1970-01-01T00:00:08Z\t9\n"
                                   "to\tC:\\FILES\\SUBDIR.ZIP\tNow a directory\t1970-01-01T00:00:08Z\t0\n";

// The preview names what the run then does, and writes nothing: no log, no
// working file, not a byte of the board changed.
TEST_F(LabelCheck, CheckPreviewsTheRunsDropsAndSizesAndWritesNothing)
{
    MakeBoardWithMissingFiles();
    const std::map<std::string, std::string> before = TreeSnapshot(board.home);
    ToolRun check = Run({"check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(check.out, EXPECTED_CHECK);
    EXPECT_EQ(TreeSnapshot(board.home), before);
    EXPECT_FALSE(FileExists(board.InHome("KORVANT.LOG")));

    // It takes no lock, so a run held the board meanwhile finds it free.
    {
        LockHolder holder(board.home);
        ASSERT_TRUE(holder.held);
        ToolRun held = Run({"check"});
        EXPECT_EQ(held.status, 1);
        EXPECT_EQ(held.out, EXPECTED_CHECK);
    }

    // The run does just that.
    RunResult run = board.RunProgram({});
    ASSERT_EQ(run.status, 0) << run.errors;
    ToolRun diff = Run({"diff", "C:\\BBS\\YAPPLBL.OLD", "C:\\BBS\\YAPPLBL.SYS"});
    EXPECT_EQ(diff.status, 1);
    EXPECT_EQ(diff.out, EXPECTED_CHECK);

    // After it there is nothing left to drop or change.
    ToolRun after = Run({"check"});
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.out, "");
    EXPECT_EQ(after.err, "");
}

// Sizes that change and nothing dropped: status 0 all the same.
TEST_F(LabelCheck, CheckOfABoardThatLosesNothingExitsZero)
{
    board.WriteDefaultConfig();
    board.MakeFile("FILES/A.ZIP", 10);
    board.WriteRecords({RawRecord("C:\\FILES\\A.ZIP", "A", 1, 4)});
    ToolRun check = Run({"check"});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, "changed\tC:\\FILES\\A.ZIP\tA\t1970-01-01T00:00:01Z\t4\n"
                         "to\tC:\\FILES\\A.ZIP\tA\t1970-01-01T00:00:01Z\t10\n");
}

// Where the run stops before it replaces anything, check says so, with the
// run's own words, and exits 2.
TEST_F(LabelCheck, CheckStopsWhereTheRunStopsAndSaysItAsTheRunDoes)
{
    const struct {
        const char *what;
        std::function<void(Board &)> prepare;
        std::string message;  // what follows "korvant: " in the run's line
    } cases[] = {
        {"a drive without an entry",
         [](Board &b) {
             b.WriteLabels({{"D:\\GAMES\\G.ZIP", "g", 1, 3}});
         },
         "Drive D: cannot be reached: drive D: has no entry in %HOME%/dosdevices"},
        {"a drive whose link leads nowhere",
         [](Board &b) {
             b.WriteLabels({{"D:\\GAMES\\G.ZIP", "g", 1, 3}});
             ASSERT_EQ(symlink("/nonexistent-drive-d", (b.home + "/dosdevices/d:").c_str()), 0);
         },
         ""},
        {"a root that is not there",
         [](Board &b) {
             b.WriteLabels({{"C:\\FILES", "dir", 1, 0}, {"C:\\UPLOADS\\U.ZIP", "u", 1, 3}});
             EXPECT_EQ(system(("rm -rf '" + b.OnC("UPLOADS") + "'").c_str()), 0);
         },
         ""},
        {"an empty root, a disk not mounted",
         [](Board &b) {
             b.MakeDir("FILES");
             b.WriteLabels({{"C:\\FILES\\F.ZIP", "f", 1, 3}});
         },
         "Root C:\\FILES is empty: C:\\FILES is empty: %HOME%/dosdevices/c:/FILES"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Board fresh;
        fresh.WriteDefaultConfig();
        c.prepare(fresh);
        const std::map<std::string, std::string> before = TreeSnapshot(fresh.home);
        ToolRun check = RunTool(fresh.home, {"check"});
        EXPECT_EQ(check.status, 2);
        EXPECT_EQ(check.out, "");
        EXPECT_EQ(TreeSnapshot(fresh.home), before);
        RunResult run = fresh.RunProgram({});
        EXPECT_EQ(run.status, 1);
        ASSERT_EQ(run.errors.rfind("korvant: ", 0), 0u) << run.errors;
        std::string said = run.errors.substr(9, run.errors.find('\n') - 9);
        EXPECT_EQ(check.err, "korvant-labels: " + said + "; the next run stops there and changes nothing\n");
        if (!c.message.empty()) {
            std::string message = c.message;
            message.replace(message.find("%HOME%"), 6, fresh.home);
            EXPECT_EQ(said, message);
        }
    }
}

TEST_F(LabelCheck, CheckSaysWhatKeepsItFromTheBoard)
{
    // No label at all, and every label gone: the run stops in its table.
    board.WriteDefaultConfig();
    board.WriteRecords({});
    ToolRun empty = Run({"check"});
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.err, "korvant-labels: C:\\BBS\\YAPPLBL.SYS holds no label: the next run stops with \"Error "
                         "malloc, insufficient memory to allocate new block !\"\n");
    board.MakeFile("FILES/OTHER.ZIP", 1);
    board.WriteRecords({RawRecord("C:\\FILES\\GONE.ZIP", "g", 1, 3)});
    ToolRun gone = Run({"check"});
    EXPECT_EQ(gone.status, 2);
    EXPECT_EQ(gone.out, "dropped\tC:\\FILES\\GONE.ZIP\tg\t1970-01-01T00:00:01Z\t3\n");
    EXPECT_EQ(gone.err, "korvant-labels: every label would be dropped: the next run stops with \"Error malloc, "
                        "insufficient memory to allocate new block !\"\n");

    // A configuration of fewer than four entries, and no label file.
    board.WriteText(board.InHome("KORVANT.CFG"), Dos("PI4KVT\nC:\\BBS\\\nC: \\FILES\n"));
    ToolRun shortConfig = Run({"check"});
    EXPECT_EQ(shortConfig.status, 2);
    EXPECT_EQ(shortConfig.err, "korvant-labels: KORVANT.CFG has 3 of its 4 entries\n");
    board.WriteDefaultConfig();
    unlink(board.OnC("BBS/YAPPLBL.SYS").c_str());
    ToolRun none = Run({"check"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "korvant-labels: cannot read C:\\BBS\\YAPPLBL.SYS: " + board.home +
                            "/dosdevices/c:/BBS/YAPPLBL.SYS: No such file or directory\n");
}

}  // namespace
