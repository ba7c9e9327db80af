// korvant-labels writing label files: where its user says, two at once into
// one file, under the board's lock, and safely when a step fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "labeltool_child.h"
#include "platform/dospath.h"
#include "platform/faults.h"

namespace {

// ---- Where build writes, and two at once ------------------------------------------

// build writes where its user says, outside the board too, and a file
// it cannot write is named as given.
TEST_F(LabelTool, BuildWritesWhereItsUserSaysAndNamesTheTargetWhenItCannot)
{
    char pattern[] = "/tmp/korvant-labels-elsewhere-XXXXXX";
    const std::string elsewhere = mkdtemp(pattern);
    const std::string text = "C:\\A.ZIP\tA\t1970-01-01T00:00:01Z\t5\n";
    const std::string record = Bytes({RawRecord("C:\\A.ZIP", "A", 1, 5)});
    board.WriteText(elsewhere + "/kept.sys", "old bytes");
    ASSERT_EQ(chmod((elsewhere + "/kept.sys").c_str(), 0604), 0);
    struct {
        std::string target;
        int status;
        std::string err;
        std::string file;  // what the target holds afterwards ("" for nothing)
        unsigned mode;     // its mode bits, where the test knows them
    } cases[] = {
        {elsewhere + "/x.sys", 0, "", elsewhere + "/x.sys", 0},
        {elsewhere + "/kept.sys", 0, "", elsewhere + "/kept.sys", 0604},
        {elsewhere + "/none/x.sys", 1,
         "korvant-labels: cannot create " + elsewhere + "/none/x.sys: No such file or directory\n", "", 0},
        {elsewhere, 1, "korvant-labels: cannot replace " + elsewhere + ": Is a directory\n", "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        ToolRun run = Run({"build", "-", c.target}, text);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        if (!c.file.empty()) {
            EXPECT_EQ(ReadFile(c.file), record);
        }
        struct stat st;
        if (c.mode != 0) {
            ASSERT_EQ(stat(c.file.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.mode);
        }
        EXPECT_EQ(TemporaryFilesIn(elsewhere), std::vector<std::string>());
    }
    EXPECT_EQ(NamesIn(elsewhere), (std::vector<std::string>{"kept.sys", "x.sys"}));
    std::string command = "rm -rf '" + elsewhere + "'";
    EXPECT_EQ(system(command.c_str()), 0);
}

// Builds of two texts into one file at the same time: the file is always
// one of the two whole, each build that says it wrote did, and no new file
// is left beside it; into the board's label file a build may also find the
// board held by the other.
TEST_F(LabelTool, BuildsIntoOneFileAtTheSameTimeLeaveOneWholeVersion)
{
    board.WriteDefaultConfig();
    std::string textA, textB;
    std::vector<LabelRecord> recordsA, recordsB;
    for (int i = 0; i < 3; i++) {
        textA += "C:\\FILES\\A" + std::to_string(i) + ".ZIP\tFirst\t1970-01-01T00:00:01Z\t1\n";
        recordsA.push_back(RawRecord("C:\\FILES\\A" + std::to_string(i) + ".ZIP", "First", 1, 1));
    }
    for (int i = 0; i < 3000; i++) {
        textB += "C:\\FILES\\B" + std::to_string(i) + ".ZIP\tSecond\t1970-01-01T00:00:02Z\t2\n";
        recordsB.push_back(RawRecord("C:\\FILES\\B" + std::to_string(i) + ".ZIP", "Second", 2, 2));
    }
    const std::string versionA = Bytes(recordsA), versionB = Bytes(recordsB);
    const std::string held = "korvant-labels: another run of korvant holds this board\n";
    const struct {
        std::string target;
        std::string hostPath;
        bool board;
    } targets[] = {
        {"out.sys", board.InHome("out.sys"), false},
        {"C:\\BBS\\YAPPLBL.SYS", board.OnC("BBS/YAPPLBL.SYS"), true},
    };
    const int PAIRS = 20;
    for (const auto &t : targets) {
        SCOPED_TRACE(t.target);
        board.WriteText(t.hostPath, "");
        for (int pair = 0; pair < PAIRS; pair++) {
            SCOPED_TRACE(pair);
            // The long text goes first, so that the short one is written while it is.
            ToolChild b = StartTool(board.home, {"build", "-", t.target}, textB);
            ToolChild a = StartTool(board.home, {"build", "-", t.target}, textA);
            ToolRun runB = FinishTool(b), runA = FinishTool(a);
            std::string now = ReadFile(t.hostPath);
            ASSERT_TRUE(now == versionA || now == versionB) << now.size() << " bytes";
            for (const ToolRun *run : {&runA, &runB}) {
                if (run->status == 0) {
                    EXPECT_EQ(run->err, "");
                } else {
                    EXPECT_TRUE(t.board);
                    EXPECT_EQ(run->status, 1);
                    EXPECT_EQ(run->err, held);
                }
            }
            // What a build that was refused did not write is not there.
            if (runA.status != 0) {
                EXPECT_TRUE(now == versionB) << now.size() << " bytes";
            }
            if (runB.status != 0) {
                EXPECT_TRUE(now == versionA) << now.size() << " bytes";
            }
            EXPECT_EQ(TemporaryFilesIn(board.home), std::vector<std::string>());
            EXPECT_EQ(TemporaryFilesIn(board.OnC("BBS")), std::vector<std::string>());
        }
    }
}

// ---- The board's lock and the safe write ----------------------------------------

TEST_F(LabelTool, ImportAndDropWaitForNoOneAndChangeNothingWhileTheBoardIsLocked)
{
    board.WriteDefaultConfig();
    board.WriteLabels({{"C:\\FILES\\A.ZIP", "A", 1, 5}});
    board.MakeFile("FILES/NEW.ZIP", 4);
    std::string before = Labels();
    for (const std::string &dir : {board.home, board.OnC("BBS")}) {
        SCOPED_TRACE(dir);
        LockHolder holder(dir);
        ASSERT_TRUE(holder.held);
        for (const std::vector<std::string> &args :
             std::vector<std::vector<std::string>>{{"import", "C:\\FILES"}, {"drop", "C:\\FILES\\A.ZIP"}}) {
            ToolRun run = Run(args);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "korvant-labels: another run of korvant holds this board\n");
            EXPECT_EQ(Labels(), before);
        }
    }
    ToolRun free = Run({"drop", "C:\\FILES\\A.ZIP"});
    EXPECT_EQ(free.status, 0) << free.err;
    EXPECT_EQ(Labels(), "");
}

// build takes the board's lock when its file is the board's label file,
// under any name that leads there, and only then.
TEST_F(LabelTool, BuildIntoTheBoardsLabelFileWaitsForNoOneWhileTheBoardIsLocked)
{
    board.WriteDefaultConfig();
    const std::string text = "C:\\B.ZIP\tB\t1970-01-01T00:00:02Z\t6\n";
    const std::string built = Bytes({RawRecord("C:\\B.ZIP", "B", 2, 6)});
    const std::string held = "korvant-labels: another run of korvant holds this board\n";
    struct {
        std::string target;
        bool labelFileThere;  // the board's label file exists before
        bool isTheBoards;
        std::string hostPath;  // the file the build writes
    } cases[] = {
        {"C:\\BBS\\YAPPLBL.SYS", true, true, board.OnC("BBS/YAPPLBL.SYS")},
        {"c:/bbs/yapplbl.sys", true, true, board.OnC("BBS/YAPPLBL.SYS")},
        {board.OnC("BBS/YAPPLBL.SYS"), true, true, board.OnC("BBS/YAPPLBL.SYS")},
        {"drive_c/BBS/../BBS/YAPPLBL.SYS", true, true, board.OnC("BBS/YAPPLBL.SYS")},
        {"C:\\BBS\\yapplbl.sys", false, true, board.OnC("BBS/yapplbl.sys")},
        {"C:\\BBS\\YAPPLBL.OLD", true, false, board.OnC("BBS/YAPPLBL.OLD")},
        {"YAPPLBL.SYS", true, false, board.InHome("YAPPLBL.SYS")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        unlink(board.OnC("BBS/YAPPLBL.SYS").c_str());
        unlink(board.OnC("BBS/yapplbl.sys").c_str());
        unlink(board.OnC("BBS/YAPPLBL.OLD").c_str());
        unlink(board.InHome("YAPPLBL.SYS").c_str());
        if (c.labelFileThere)
            board.WriteLabels({{"C:\\FILES\\A.ZIP", "A", 1, 5}});
        std::string before = ReadFile(c.hostPath);
        {
            LockHolder holder(board.OnC("BBS"));
            ASSERT_TRUE(holder.held);
            ToolRun run = Run({"build", "-", c.target}, text);
            EXPECT_EQ(run.status, c.isTheBoards ? 1 : 0);
            EXPECT_EQ(run.err, c.isTheBoards ? held : "");
            EXPECT_EQ(ReadFile(c.hostPath), c.isTheBoards ? before : built);
        }
        ToolRun free = Run({"build", "-", c.target}, text);
        EXPECT_EQ(free.status, 0) << free.err;
        EXPECT_EQ(ReadFile(c.hostPath), built);
    }
}

// From outside the board home (cron's "/", another board's home) there is
// no KORVANT.CFG to name the board: a file named YAPPLBL.SYS is taken as a
// board's label file all the same, under the lock a run of that board takes
// of its base directory; any other name is written at once.
TEST_F(LabelTool, BuildIntoALabelFileFromOutsideItsBoardWaitsForNoOne)
{
    board.WriteDefaultConfig();
    char pattern[] = "/tmp/korvant-labels-elsewhere-XXXXXX";
    const std::string elsewhere = mkdtemp(pattern);
    const std::string text = "C:\\B.ZIP\tB\t1970-01-01T00:00:02Z\t6\n";
    const std::string built = Bytes({RawRecord("C:\\B.ZIP", "B", 2, 6)});
    const std::string held = "korvant-labels: another run of korvant holds this board\n";
    struct {
        std::string target;
        bool isALabelFile;
        std::string hostPath;
    } cases[] = {
        {board.OnC("BBS/YAPPLBL.SYS"), true, board.OnC("BBS/YAPPLBL.SYS")},
        {board.OnC("BBS/yapplbl.sys"), true, board.OnC("BBS/YAPPLBL.SYS")},
        {board.home + "/dosdevices/c:/BBS/YAPPLBL.SYS", true, board.OnC("BBS/YAPPLBL.SYS")},
        {board.OnC("BBS/NOTLBL.SYS"), false, board.OnC("BBS/NOTLBL.SYS")},
        {board.OnC("BBS/XYAPPLBL.SYS"), false, board.OnC("BBS/XYAPPLBL.SYS")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        unlink(c.hostPath.c_str());
        board.WriteLabels({{"C:\\FILES\\A.ZIP", "A", 1, 5}});
        std::string before = ReadFile(c.hostPath);
        {
            LockHolder holder(board.OnC("BBS"));
            ASSERT_TRUE(holder.held);
            ToolRun run = RunTool(elsewhere, {"build", "-", c.target}, text);
            EXPECT_EQ(run.status, c.isALabelFile ? 1 : 0);
            EXPECT_EQ(run.err, c.isALabelFile ? held : "");
            EXPECT_EQ(ReadFile(c.hostPath), c.isALabelFile ? before : built);
        }
        ToolRun free = RunTool(elsewhere, {"build", "-", c.target}, text);
        EXPECT_EQ(free.status, 0) << free.err;
        EXPECT_EQ(ReadFile(c.hostPath), built);
    }
    // A label file where no board is: nothing holds it.
    ToolRun plain = RunTool(elsewhere, {"build", "-", "YAPPLBL.SYS"}, text);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(ReadFile(elsewhere + "/YAPPLBL.SYS"), built);
    std::string command = "rm -rf '" + elsewhere + "'";
    EXPECT_EQ(system(command.c_str()), 0);
}

// A create, write, close or rename that fails leaves the old file whole, no
// new file behind, and a message that names the label file, not the new one.
TEST_F(LabelTool, ASaveThatFailsLeavesTheLabelFileAsItWas)
{
    board.WriteLabels({{"C:\\FILES\\A.ZIP", "A", 1, 5}});
    std::string before = Labels();
    const struct {
        FaultOp fault;
        const char *action;
    } cases[] = {
        {FAULT_CREATE, "cannot create"},
        {FAULT_WRITE, "cannot write"},
        {FAULT_CLOSE, "cannot write"},
        {FAULT_RENAME, "cannot replace"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action + std::string(" ") + std::to_string((int)c.fault));
        std::string errPath = board.InHome("save.err");
        fflush(stderr);
        pid_t child = fork();
        if (child == 0) {
            if (chdir(board.home.c_str()) != 0 || !freopen(errPath.c_str(), "w", stderr))
                _exit(127);
            unsetenv("WINEPREFIX");
            DosPathForget();
            FaultInject(c.fault, "YAPPLBL.SYS", true);
            LabelList labels(3, RawRecord("C:\\FILES\\B.ZIP", "B", 2, 6));
            bool saved = SaveLabelFile("C:\\BBS\\YAPPLBL.SYS", labels);
            fflush(stderr);
            _exit(saved ? 0 : 1);
        }
        int wstatus = 0;
        waitpid(child, &wstatus, 0);
        EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 1);
        EXPECT_EQ(Labels(), before);
        EXPECT_EQ(NamesIn(board.OnC("BBS")), std::vector<std::string>{"YAPPLBL.SYS"});
        EXPECT_EQ(ReadFile(errPath), "korvant-labels: " + std::string(c.action) + " C:\\BBS\\YAPPLBL.SYS: " +
                                         board.home + "/dosdevices/c:/BBS/YAPPLBL.SYS: Input/output error\n");
    }
}

TEST_F(LabelTool, TheNewLabelFileKeepsTheModeOfTheOldOne)
{
    board.WriteDefaultConfig();
    board.WriteLabels({{"C:\\FILES\\A.ZIP", "A", 1, 5}, {"C:\\OLD\\B.ZIP", "B", 1, 5}});
    ASSERT_EQ(chmod(board.OnC("BBS/YAPPLBL.SYS").c_str(), 0640), 0);
    ToolRun run = Run({"drop", "C:\\OLD\\"});
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat st;
    ASSERT_EQ(stat(board.OnC("BBS/YAPPLBL.SYS").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Labels(), Bytes({MakeRecord({"C:\\FILES\\A.ZIP", "A", 1, 5})}));
}

}  // namespace
