// The existence check on a disk that lets it down: lookups that fail, few
// file handles, and drives and roots that are not there tonight.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "catalogue_fixture.h"
#include "labels/label_file.h"
#include "platform/faults.h"

namespace {

const char CHECKING[] = "Checking existence of files, please wait !    ";

// The field of row 14, 15, 16 or 18 of the check pass, from column 46 or 25.
std::string Field(const RunResult &run, int row)
{
    return ScreenRow(run, row).substr(row == 18 ? 24 : 45, 6);
}

// ---- Lookups that fail ----------------------------------------------------------------

class Lookups : public ::testing::Test {
protected:
    Board board;
    std::vector<LabelRecord> read;

    void SetUp() override
    {
        board.WriteDefaultConfig();
        board.MakeFile("FILES/A.ZIP", 10);
        board.MakeFile("FILES/B.ZIP", 20);
        board.MakeFile("FILES/MIXED.zip", 30);
        // Every size in the labels differs from the disk's, so that a label
        // that was looked up shows it.
        read = {
            MakeRecord({"C:\\FILES\\B.ZIP", "second", 1, 2}, 'b'),
            MakeRecord({"C:\\FILES", "All files", 2, 0}, 'f'),
            MakeRecord({"C:\\FILES\\GONE.ZIP", "gone", 3, 30}, 'g'),
            MakeRecord({"C:\\FILES\\A.ZIP", "first", 4, 1}, 'a'),
            MakeRecord({"C:\\FILES\\Mixed.ZIP", "mixed case", 5, 3}, 'm'),
        };
        board.WriteRecords(read);
    }

    LabelRecord Found(size_t i, int32_t size) const
    {
        LabelRecord record = read[i];
        record.size = size;
        return record;
    }
};

TEST_F(Lookups, AFailedLookupKeepsTheLabelAsReadAndCountsItAsExisting)
{
    const struct {
        const char *what;
        FaultOp op;
        const char *name;
        int err;
        size_t failed;  // index in `read` of the label whose lookup fails
    } cases[] = {
        {"EIO", FAULT_LOOKUP, "A.ZIP", EIO, 3},
        {"ESTALE", FAULT_LOOKUP, "A.ZIP", ESTALE, 3},
        {"EACCES", FAULT_LOOKUP, "A.ZIP", EACCES, 3},
        {"ETIMEDOUT", FAULT_LOOKUP, "A.ZIP", ETIMEDOUT, 3},
        {"EMFILE", FAULT_LOOKUP, "A.ZIP", EMFILE, 3},
        {"ENFILE", FAULT_LOOKUP, "A.ZIP", ENFILE, 3},
        {"ENOMEM", FAULT_LOOKUP, "A.ZIP", ENOMEM, 3},
        {"ELOOP", FAULT_LOOKUP, "A.ZIP", ELOOP, 3},
        {"EIO on a directory description", FAULT_LOOKUP, "C:\\FILES", EIO, 1},
        {"EMFILE on the listing for the case", FAULT_LISTING, "Mixed.ZIP", EMFILE, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        board.WriteRecords(read);
        RunResult run = board.Run({"L"}, [&c] { FaultInjectErrno(c.op, c.name, c.err, true); });
        ASSERT_EQ(run.status, 0) << run.errors;
        // The failed one as read, the others looked up, GONE.ZIP dropped.
        std::vector<LabelRecord> expected = {Found(1, 0), Found(3, 10), Found(0, 20), Found(4, 30)};
        for (LabelRecord &record : expected)
            if (strcmp(record.path, read[c.failed].path) == 0)
                record = read[c.failed];
        EXPECT_EQ(ReadFile(board.OnC(SYS)), Bytes(expected));
        EXPECT_EQ(ReadFile(board.OnC(OLD)), Bytes(read));
        EXPECT_EQ(Field(run, 14), "     5");
        EXPECT_EQ(Field(run, 15), "     1");
        EXPECT_EQ(Field(run, 16), "     4");
        EXPECT_EQ(Field(run, 18), "     4");
        std::string log = ReadFile(board.InHome("KORVANT.LOG"));
        std::string line = std::string("Label kept, its lookup failed: ") + read[c.failed].path + ": ";
        size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << log;
        std::string rest = log.substr(at, log.find("\r\n", at) - at);
        EXPECT_NE(rest.find(strerror(c.err)), std::string::npos) << rest;
        unlink(board.OnC(OLD).c_str());
    }
}

TEST_F(Lookups, OnlyNoSuchFileAndNotADirectoryDropALabel)
{
    // A symbolic link that leads to itself cannot be looked up (ELOOP);
    // a file used as a directory is ENOTDIR; a name not there is ENOENT.
    ASSERT_EQ(symlink("LOOP.ZIP", board.OnC("FILES/LOOP.ZIP").c_str()), 0);
    std::vector<LabelRecord> labels = {
        MakeRecord({"C:\\FILES\\A.ZIP\\X.ZIP", "under a file", 6, 5}, 'x'),
        MakeRecord({"C:\\FILES\\GONE.ZIP", "gone", 3, 30}, 'g'),
        MakeRecord({"C:\\FILES\\NODIR\\C.ZIP", "no such directory", 7, 5}, 'n'),
        MakeRecord({"C:\\FILES\\LOOP.ZIP", "a loop", 8, 44}, 'l'),
        MakeRecord({"C:\\FILES\\A.ZIP", "first", 4, 1}, 'a'),
    };
    board.WriteRecords(labels);
    RunResult run = board.Run({"L"});
    ASSERT_EQ(run.status, 0) << run.errors;
    LabelRecord a = labels[4];
    a.size = 10;
    EXPECT_EQ(ReadFile(board.OnC(SYS)), Bytes({a, labels[3]}));
    EXPECT_EQ(Field(run, 15), "     3");
    EXPECT_EQ(Field(run, 16), "     2");
    std::string log = ReadFile(board.InHome("KORVANT.LOG"));
    EXPECT_NE(log.find("Label kept, its lookup failed: C:\\FILES\\LOOP.ZIP: "), std::string::npos) << log;
    EXPECT_EQ(log.find("Label kept, its lookup failed: C:\\FILES\\A.ZIP"), std::string::npos) << log;
    EXPECT_EQ(log.find("Label kept, its lookup failed: C:\\FILES\\GONE.ZIP"), std::string::npos) << log;
    EXPECT_EQ(log.find("Label kept, its lookup failed: C:\\FILES\\NODIR"), std::string::npos) << log;
}

TEST_F(Lookups, WithoutLTheLogStaysEmpty)
{
    RunResult run = board.Run({}, [] { FaultInjectErrno(FAULT_LOOKUP, "A.ZIP", EIO, true); });
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(ReadFile(board.InHome("KORVANT.LOG")), "");
    EXPECT_EQ(ReadRecords(board.OnC(SYS)).size(), 4u);
}

// The case of the report: a board of mixed-case names and few file handles.
TEST(FewFileHandles, NoLabelIsLostWhateverTheLimit)
{
    Board board;
    board.WriteDefaultConfig();
    std::vector<LabelRecord> read;
    std::vector<std::string> dirs = {"FILES", "FILES/Games", "UPLOADS", "UPLOADS/New"};
    for (size_t d = 0; d < dirs.size(); d++)
        for (int f = 0; f < 5; f++) {
            char disk[32], label[32];
            snprintf(disk, sizeof disk, "FILE%d.zip", f);
            snprintf(label, sizeof label, "File%d.ZIP", f);
            board.MakeFile(dirs[d] + "/" + disk, (size_t)(100 + f));
            std::string dos = "C:\\" + dirs[d] + "\\" + label;
            for (char &ch : dos)
                if (ch == '/')
                    ch = '\\';
            read.push_back(MakeRecord({dos, "mixed case", (int32_t)f, 1}));
        }
    board.WriteRecords(read);
    const std::string labels = Bytes(read);

    int completed = 0, keptAsRead = 0;
    for (int limit = 4; limit <= 24; limit++) {
        SCOPED_TRACE("file handles " + std::to_string(limit));
        board.WriteText(board.OnC(SYS), labels);
        unlink(board.OnC(OLD).c_str());
        unlink(board.OnC("BBS/YAPPLBL.NEW").c_str());
        unlink(board.OnC("BBS/YAPPLBL.TMP").c_str());
        RunResult run = board.Run({}, [limit] {
            struct rlimit files = {(rlim_t)limit, (rlim_t)limit};
            setrlimit(RLIMIT_NOFILE, &files);
        });
        if (run.status != 0) {
            // A run that cannot open its files stops with the label file as it was.
            EXPECT_EQ(run.status, 1) << run.errors;
            EXPECT_EQ(ReadFile(board.OnC(SYS)), labels);
            continue;
        }
        completed++;
        std::vector<LabelRecord> sys = ReadRecords(board.OnC(SYS));
        ASSERT_EQ(sys.size(), read.size());
        EXPECT_EQ(ReadFile(board.OnC(OLD)), labels);
        for (const LabelRecord &record : sys) {
            SCOPED_TRACE(record.path);
            EXPECT_TRUE(record.size == 1 || record.size >= 100);
            if (record.size == 1)
                keptAsRead++;
        }
    }
    printf("[ handles  ] %d limits completed, %d labels kept as read\n", completed, keptAsRead);
    EXPECT_GT(completed, 0);
}

// ---- Drives that are not there tonight ---------------------------------------------------

TEST(Drives, ALabelOnADriveThatCannotBeReachedStopsTheRun)
{
    const struct {
        const char *what;
        const char *label;  // the D: label's path
        int kind;           // 0 no entry, 1 dangling, 2 a file, 3 an empty folder, 4 unreadable
        const char *message;
    } cases[] = {
        {"a folder that cannot be read", "D:\\FILES\\X.ZIP", 4, "Drive D: cannot be reached"},
        {"no entry", "D:\\FILES\\X.ZIP", 0, "Drive D: cannot be reached"},
        {"no entry, lower case", "d:\\FILES\\X.ZIP", 0, "Drive D: cannot be reached"},
        {"a link to nowhere", "D:\\FILES\\X.ZIP", 1, "Drive D: cannot be reached"},
        {"a regular file", "D:\\FILES\\X.ZIP", 2, "Drive D: cannot be reached"},
        {"an empty mount point", "D:\\FILES\\X.ZIP", 3, "Drive D: is empty"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Root reads any folder.
        if (c.kind == 4 && geteuid() == 0)
            continue;
        Board board;
        board.WriteDefaultConfig();
        board.MakeFile("FILES/A.ZIP", 10);
        std::string entry = board.InHome("dosdevices/d:");
        if (c.kind == 1) {
            ASSERT_EQ(symlink("../mnt/disk2", entry.c_str()), 0);
        } else if (c.kind == 2) {
            board.WriteText(entry, "not a drive");
        } else if (c.kind == 3) {
            ASSERT_EQ(mkdir(entry.c_str(), 0755), 0);
        } else if (c.kind == 4) {
            ASSERT_EQ(mkdir(entry.c_str(), 0755), 0);
            board.WriteText(entry + "/X.ZIP", "x");
            ASSERT_EQ(chmod(entry.c_str(), 0), 0);
        }
        board.WriteLabels({
            {"C:\\FILES\\A.ZIP", "on C", 1, 10},
            {c.label, "on D", 2, 5},
            {"C:\\FILES\\GONE.ZIP", "gone", 3, 7},
        });
        const std::string labels = ReadFile(board.OnC(SYS));
        RunResult run = board.Run({"FDI"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(ScreenRow(run, 23), StatusRow(CHECKING, c.message));
        std::vector<std::string> lines = Lines(run.errors);
        ASSERT_EQ(lines.size(), 1u) << run.errors;
        EXPECT_TRUE(StartsWith(lines[0], std::string("korvant: ") + c.message + ": ")) << lines[0];
        // The drive folder's entry, as the run names it from the board home.
        std::string where = c.kind == 0 ? "dosdevices" : "dosdevices/d:";
        EXPECT_TRUE(EndsWith(lines[0], " " + where) || EndsWith(lines[0], " " + board.InHome(where))) << lines[0];
        EXPECT_EQ(ReadFile(board.OnC(SYS)), labels);
        EXPECT_FALSE(FileExists(board.OnC(OLD)));
        EXPECT_FALSE(FileExists(board.OnC("BBS/INDEX.TXT")));
        chmod(entry.c_str(), 0755);
    }
}

TEST(Drives, FloppyLabelsAreNoDrivesToReach)
{
    Board board;
    board.WriteDefaultConfig();
    board.MakeFile("FILES/A.ZIP", 10);
    board.WriteLabels({
        {"A:\\GAMES\\X.ZIP", "floppy A", 1, 5},
        {"C:\\FILES\\A.ZIP", "on C", 2, 10},
        {"B:\\Y.ZIP", "floppy B", 3, 5},
        {"a:\\Z.ZIP", "floppy a, looked up", 4, 5},
        {"b:\\W.ZIP", "floppy b, looked up", 5, 5},
    });
    RunResult run = board.Run({});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(RecordPaths(ReadRecords(board.OnC(SYS))), (std::vector<std::string>{"C:\\FILES\\A.ZIP"}));
    EXPECT_EQ(Field(run, 15), "     4");

    // A lower-case a: is looked up like any other drive's label.
    ASSERT_EQ(mkdir(board.InHome("drive_a").c_str(), 0755), 0);
    ASSERT_EQ(symlink("../drive_a", board.InHome("dosdevices/a:").c_str()), 0);
    board.WriteText(board.InHome("drive_a/Z.ZIP"), "zz");
    board.WriteLabels({{"a:\\Z.ZIP", "floppy a, looked up", 4, 5}, {"A:\\Z.ZIP", "floppy A", 1, 5}});
    run = board.Run({});
    EXPECT_EQ(run.status, 0) << run.errors;
    std::vector<LabelRecord> sys = ReadRecords(board.OnC(SYS));
    ASSERT_EQ(RecordPaths(sys), (std::vector<std::string>{"a:\\Z.ZIP"}));
    EXPECT_EQ(sys[0].size, 2);
}

// A configured root that is a mount point of another disk: not mounted
// tonight it is an empty directory on a drive that is there, and every label
// under it would be dropped. A root with labels of files under it must be a
// directory with an entry.
const char ROOT_GONE[] = "Root C:\\FILES cannot be reached";
const char ROOT_EMPTY[] = "Root C:\\FILES is empty";

void LayOutRootBoard(Board &board)
{
    board.WriteDefaultConfig();
    board.MakeFile("UPLOADS/U.ZIP", 10);
    board.WriteLabels({
        {"C:\\UPLOADS\\U.ZIP", "upload", 1, 10},
        {"C:\\FILES", "All files", 2, 0},
        {"C:\\FILES\\A.ZIP", "under the root", 3, 5},
    });
}

void ExpectStoppedForRoot(const Board &board, const RunResult &run, const std::string &labels,
                          const std::string &message)
{
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ScreenRow(run, 23), StatusRow(CHECKING, message));
    std::vector<std::string> lines = Lines(run.errors);
    ASSERT_EQ(lines.size(), 1u) << run.errors;
    EXPECT_TRUE(StartsWith(lines[0], "korvant: " + message + ": ")) << lines[0];
    EXPECT_TRUE(EndsWith(lines[0], " " + board.InHome("dosdevices/c:/FILES"))) << lines[0];
    EXPECT_EQ(ReadFile(board.OnC(SYS)), labels);
    EXPECT_FALSE(FileExists(board.OnC(OLD)));
    EXPECT_FALSE(FileExists(board.OnC("BBS/INDEX.TXT")));
}

TEST(Roots, ARootThatIsNotThereTonightStopsTheRun)
{
    const struct {
        const char *what;
        int kind;  // 0 removed, 1 a file, 2 a link to nowhere, 3 an empty directory
        const char *message;
    } cases[] = {
        {"removed", 0, ROOT_GONE},
        {"a file in its place", 1, ROOT_GONE},
        {"a link to nowhere", 2, ROOT_GONE},
        {"an empty directory", 3, ROOT_EMPTY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Board board;
        LayOutRootBoard(board);
        if (c.kind == 1)
            board.WriteText(board.OnC("FILES"), "not a directory");
        else if (c.kind == 2)
            ASSERT_EQ(symlink("../mnt/disk2", board.OnC("FILES").c_str()), 0);
        else if (c.kind == 3)
            board.MakeDir("FILES");
        const std::string labels = ReadFile(board.OnC(SYS));
        RunResult run = board.Run({"FDI"});
        ExpectStoppedForRoot(board, run, labels, c.message);
    }
}

// A real mount point: the run goes through while the disk is mounted and
// stops once it is not. Mounting needs root and a kernel that lets this
// process mount; elsewhere the empty directory above stands for it.
TEST(Roots, AnUnmountedDiskOnARootStopsTheRun)
{
    Board board;
    LayOutRootBoard(board);
    board.MakeDir("FILES");
    const std::string root = board.OnC("FILES");
    if (mount("tmpfs", root.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << strerror(errno)
                     << "); the empty directory of ARootThatIsNotThereTonightStopsTheRun stands for it";
    board.MakeFile("FILES/A.ZIP", 5);
    RunResult mounted = board.Run({"FDI"});
    EXPECT_EQ(mounted.status, 0) << mounted.errors;
    EXPECT_EQ(RecordPaths(ReadRecords(board.OnC(SYS))),
              (std::vector<std::string>{"C:\\FILES", "C:\\FILES\\A.ZIP", "C:\\UPLOADS\\U.ZIP"}));
    ASSERT_EQ(umount2(root.c_str(), MNT_DETACH), 0);
    unlink(board.OnC(OLD).c_str());
    const std::string labels = ReadFile(board.OnC(SYS));
    unlink(board.OnC("BBS/INDEX.TXT").c_str());
    RunResult unmounted = board.Run({"FDI"});
    ExpectStoppedForRoot(board, unmounted, labels, ROOT_EMPTY);
}

// What does not stop: a root under which only directory descriptions lie
// (they go as any other), an empty root without labels, and the other
// root's trouble when none of its labels is a file's.
TEST(Roots, OnlyFileLabelsUnderARootAskForIt)
{
    {
        SCOPED_TRACE("only a directory description under a removed root");
        Board board;
        board.WriteDefaultConfig();
        board.MakeFile("UPLOADS/U.ZIP", 10);
        board.WriteLabels({{"C:\\UPLOADS\\U.ZIP", "upload", 1, 10}, {"C:\\FILES", "All files", 2, 0}});
        RunResult run = board.Run({"FDI"});
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(RecordPaths(ReadRecords(board.OnC(SYS))), (std::vector<std::string>{"C:\\UPLOADS\\U.ZIP"}));
    }
    {
        SCOPED_TRACE("an empty root, no label under it");
        Board board;
        board.WriteDefaultConfig();
        board.MakeDir("FILES");
        board.MakeFile("UPLOADS/U.ZIP", 10);
        board.WriteLabels({{"C:\\UPLOADS\\U.ZIP", "upload", 1, 10}});
        RunResult run = board.Run({"FDI"});
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
    }
    {
        SCOPED_TRACE("a file gone from a root that holds others");
        Board board;
        LayOutRootBoard(board);
        board.MakeFile("FILES/B.ZIP", 3);
        RunResult run = board.Run({"FDI"});
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(RecordPaths(ReadRecords(board.OnC(SYS))),
                  (std::vector<std::string>{"C:\\FILES", "C:\\UPLOADS\\U.ZIP"}));
    }
}

// Few descriptors or little memory say nothing of a drive: the stop names
// the real cause and never calls a drive or a root unreachable.
TEST(FewFileHandles, ExhaustionIsNeverADriveThatCannotBeReached)
{
    Board board;
    board.WriteDefaultConfig();
    board.MakeFile("FILES/A.ZIP", 10);
    board.MakeFile("UPLOADS/U.ZIP", 20);
    board.WriteLabels({{"C:\\FILES\\A.ZIP", "a", 1, 10}, {"C:\\UPLOADS\\U.ZIP", "u", 2, 20}});
    const std::string labels = ReadFile(board.OnC(SYS));
    int stopped = 0;
    for (int limit = 8; limit <= 16; limit++) {
        SCOPED_TRACE("file handles " + std::to_string(limit));
        board.WriteText(board.OnC(SYS), labels);
        unlink(board.OnC(OLD).c_str());
        RunResult run = board.Run({"FDI"}, [limit] {
            struct rlimit files = {(rlim_t)limit, (rlim_t)limit};
            setrlimit(RLIMIT_NOFILE, &files);
        });
        EXPECT_EQ(run.errors.find("cannot be reached"), std::string::npos) << run.errors;
        EXPECT_EQ(ScreenRow(run, 23).find("cannot be reached"), std::string::npos);
        if (run.status == 0)
            continue;
        stopped++;
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.errors.find("Too many open files"), std::string::npos) << run.errors;
        EXPECT_EQ(ReadFile(board.OnC(SYS)), labels);
    }
    EXPECT_GT(stopped, 0);
}

}  // namespace
