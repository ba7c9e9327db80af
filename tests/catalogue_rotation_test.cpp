// The label file a run replaces: one the board writes during the run is
// kept as it is, a rotation an older run left half done is completed or left
// alone, and the files a run replaces keep their owners and modes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "catalogue_fixture.h"
#include "console/status_screen.h"
#include "labels/existence_check.h"
#include "labels/label_file.h"
#include "lists/file_lists.h"
#include "lists/writing_pass.h"
#include "order/label_order.h"
#include "platform/platform.h"
#include "run/run_sequence.h"
#include "runstate/configuration.h"
#include "runstate/screen_places.h"

namespace {

// Runs the maintenance program on temporary boards and compares its exit status, screen rows,
// stderr and the bytes left on disk with what each situation calls for. A test lays out a Board,
// lets Board::Run do the work in a child process, and then inspects the result from outside. Where
// the label file has to change in mid-run, RunWithBoardWriting stands in for the usual entry and
// takes the steps one by one, with a hook just before the rotation. The interrupted-rotation tests
// plant leftover files before an ordinary run, and the last test compares Owner values taken from
// the files afterwards.
const char WRITING[] = "Writing files in yapplabel.sys, please wait ! ";
const char OLD_IS_ORIGINAL[] = "YAPPLBL.OLD is your original YAPPLBL.SYS-file.";
// The trailing blanks make it as wide as WRITING, so nothing of that longer text shows behind it
// on row 23.
const char INDEX_DONE[] = "Writing and closing INDEX.TXT ok.             ";
const char CHANGED[] = "YAPPLBL.SYS changed during this run, kept as it is";

// ---- The board writes the label file during the run ----------------------------------------

// The steps of a run without options up to the rotation, `during` (what
// the board does meanwhile), then the rotation; in the child of Board::Run,
// which collects the screen and the exit status.
std::function<void()> RunWithBoardWriting(const std::function<void()> &during)
{
    // Captured by copy: the closure outlives this call, and with it the temporary that `during`
    // usually refers to.
    return [during] {
        // A writable array, because argv takes char * and a string literal is const.
        static char name[] = "korvant";
        static char *argv[] = {name, nullptr};
        PlatformStart();
        // 99 here and 98 in the writing hook lie apart from the 0 and 1 the tests expect, so a
        // failed preparation cannot pass for a result of the run.
        if (!StartRun(1, argv))
            exit(99);
        DrawPanel();
        // Has to come before OpenLabelFiles: it may be what puts a missing YAPPLBL.SYS in place.
        CompleteInterruptedRotation();
        OpenLabelFiles();
        CheckExistence();
        SortLabels();
        ShowStatus(STATUS_WRITING);
        OpenLists();
        WritingPass();
        ReleaseOffsetTable();
        // By now the labels have been read and the new file written, so the rotation is the one
        // step left that can notice a change made here.
        during();
        RotateLabelFiles();
        // Reached only if RotateLabelFiles returns. A test that expects status 1 therefore also
        // shows that the rotation ended the process itself.
        exit(0);
    };
}

// Each case leaves a different trace: appending changes the size, rewriting in place keeps the
// size but moves the mtime, and the rename keeps both, so that only the file's identity differs. A
// check that compared size and time alone would pass the first two and fail the third.
TEST(LabelFileWrittenDuringTheRun, IsKeptAsTheBoardWroteIt)
{
    const LabelRecord upload = MakeRecord({"C:\\UPLOADS\\NEW.ZIP", "an upload", 9, 40}, 'u');
    const struct {
        const char *what;
        int how;  // 0 appended, 1 rewritten in place, 2 replaced by a rename
    } cases[] = {
        {"a label appended", 0},
        {"a label rewritten in place, same size", 1},
        {"replaced by another file of the same size and time", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Board board;
        board.WriteDefaultConfig();
        board.MakeFile("FILES/A.ZIP", 10);
        board.MakeFile("FILES/B.ZIP", 20);
        board.MakeFile("UPLOADS/NEW.ZIP", 40);
        std::vector<LabelRecord> read = {
            MakeRecord({"C:\\FILES\\B.ZIP", "second", 1, 20}, 'b'),
            MakeRecord({"C:\\FILES", "All files", 2, 0}, 'f'),
            MakeRecord({"C:\\FILES\\A.ZIP", "first", 3, 10}, 'a'),
        };
        board.WriteRecords(read);
        board.WriteText(board.OnC(OLD), "the night before");
        const std::string sysHost = board.OnC(SYS);
        std::string written;
        // `written` is the whole file as it must stand afterwards; when appending, it begins with
        // the bytes the run has read.
        if (c.how == 0) {
            written = Bytes(read) + RecordBytes(upload);
        } else {
            std::vector<LabelRecord> changed = read;
            // Only text inside the fixed-size label field changes, so the file keeps its length.
            snprintf(changed[0].label, sizeof changed[0].label, "second, described anew");
            written = Bytes(changed);
        }
        const int how = c.how;
        // clang-format off
        RunResult run = board.Run({}, RunWithBoardWriting([how, sysHost, written] {
            struct stat st;
            // Taken before the change, for the old size and the old mtime that the branches below
            // build on.
            stat(sysHost.c_str(), &st);
            if (how == 0) {
                int fd = open(sysHost.c_str(), O_WRONLY | O_APPEND);
                // Only the tail is written: three records of 128 bytes are there already, so of
                // the 512 bytes in `written` the last 128 go out, from offset 384.
                if (write(fd, written.data() + st.st_size, written.size() - (size_t)st.st_size) < 0)
                    exit(98);
                close(fd);
            } else if (how == 1) {
                // Without O_TRUNC, so the same file is overwritten from its start and never gets
                // shorter.
                int fd = open(sysHost.c_str(), O_WRONLY);
                if (pwrite(fd, written.data(), written.size(), 0) < 0)
                    exit(98);
                close(fd);
                // An mtime of its own, whatever the clock's granularity.
                struct timespec times[2] = {st.st_mtim, st.st_mtim};
                times[0].tv_sec += 7;
                times[1].tv_sec += 7;
                utimensat(AT_FDCWD, sysHost.c_str(), times, 0);
            } else {
                // Beside the label file, so that the rename stays within one file system.
                std::string upload = sysHost + ".UP";
                int fd = open(upload.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (write(fd, written.data(), written.size()) < 0)
                    exit(98);
                close(fd);
                struct timespec times[2] = {st.st_mtim, st.st_mtim};
                // Gives the new file the old mtime to the nanosecond, before the rename makes it
                // visible under the label file's name.
                utimensat(AT_FDCWD, upload.c_str(), times, 0);
                rename(upload.c_str(), sysHost.c_str());
            }
        }));
        // clang-format on
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_EQ(ScreenRow(run, 23), StatusRow(WRITING, CHANGED));
        // Row 20 stays blank: the message that YAPPLBL.OLD is the original must not appear when
        // nothing was rotated.
        EXPECT_EQ(ScreenRow(run, 20), MessageRow("", ""));
        std::vector<std::string> lines = Lines(run.errors);
        ASSERT_EQ(lines.size(), 1u) << run.errors;
        EXPECT_TRUE(StartsWith(lines[0], std::string("korvant: ") + CHANGED)) << lines[0];
        EXPECT_EQ(ReadFile(sysHost), written);
        EXPECT_EQ(ReadFile(board.OnC(OLD)), "the night before");

        // The next night reads what the board wrote.
        RunResult next = board.Run({});
        EXPECT_EQ(next.status, 0) << next.errors;
        // The rotation of this second run makes the file it read, the board's version, into
        // YAPPLBL.OLD.
        EXPECT_EQ(ReadFile(board.OnC(OLD)), written);
        std::vector<std::string> paths = {"C:\\FILES", "C:\\FILES\\A.ZIP", "C:\\FILES\\B.ZIP"};
        // The other two cases change a description or nothing in the paths, so just the appended
        // label adds one.
        if (c.how == 0)
            paths.push_back("C:\\UPLOADS\\NEW.ZIP");
        EXPECT_EQ(RecordPaths(ReadRecords(sysHost)), paths);
    }
}

// The counterpart of the test above: the same hand-made sequence with an empty hook ends with 0,
// so the refusals there come from the change and not from the way the steps are called.
TEST(LabelFileWrittenDuringTheRun, UntouchedItIsRotatedAsUsual)
{
    Board board;
    board.WriteDefaultConfig();
    board.MakeFile("FILES/A.ZIP", 10);
    board.WriteLabels({{"C:\\FILES\\A.ZIP", "first", 3, 10}, {"C:\\FILES", "All files", 2, 0}});
    const std::string read = ReadFile(board.OnC(SYS));
    RunResult run = board.Run({}, RunWithBoardWriting([] {}));
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(ReadFile(board.OnC(OLD)), read);
    EXPECT_EQ(RecordPaths(ReadRecords(board.OnC(SYS))), (std::vector<std::string>{"C:\\FILES", "C:\\FILES\\A.ZIP"}));
}

// ---- A rotation an older run left half done -------------------------------------------------

TEST(InterruptedRotation, IsCompletedAndTheRunGoesOn)
{
    Board board;
    board.WriteDefaultConfig();
    board.MakeFile("FILES/A.ZIP", 10);
    board.MakeFile("FILES/B.ZIP", 20);
    const std::vector<LabelRecord> pending = {
        MakeRecord({"C:\\FILES\\B.ZIP", "second", 1, 20}, 'b'),
        MakeRecord({"C:\\FILES", "All files", 2, 0}, 'f'),
        MakeRecord({"C:\\FILES\\A.ZIP", "first", 3, 10}, 'a'),
    };
    // Neither YAPPLBL.SYS nor YAPPLBL.TMP is laid out: a finished YAPPLBL.NEW beside YAPPLBL.OLD
    // is the state that counts as half done.
    board.WriteRecords(pending, "BBS/YAPPLBL.NEW");
    board.WriteText(board.OnC(OLD), "the label file that run read");
    RunResult run = board.Run({});
    EXPECT_EQ(run.status, 0) << run.errors;
    // At 53 characters it is 7 longer than OLD_IS_ORIGINAL, so its end, "BL.SYS.", still shows on
    // row 20 after the later message.
    const std::string completed = "YAPPLBL.NEW of an interrupted run is now YAPPLBL.SYS.";
    EXPECT_EQ(run.errors, "korvant: " + completed + "\n");
    // The sizes in the labels match the disk, so the records come back byte for byte, merely
    // sorted: the directory, A.ZIP, B.ZIP.
    EXPECT_EQ(ReadFile(board.OnC(SYS)), RecordBytes(pending[1]) + RecordBytes(pending[2]) + RecordBytes(pending[0]));
    // Not the text planted above: YAPPLBL.NEW first became YAPPLBL.SYS, and this run's own
    // rotation then moved that file to YAPPLBL.OLD.
    EXPECT_EQ(ReadFile(board.OnC(OLD)), Bytes(pending));
    EXPECT_FALSE(FileExists(board.OnC("BBS/YAPPLBL.NEW")));
    EXPECT_FALSE(FileExists(board.OnC("BBS/YAPPLBL.TMP")));
    // The notice stood on row 20 until the rotation's own message covered it.
    EXPECT_EQ(ScreenRow(run, 20), MessageRow(completed, OLD_IS_ORIGINAL));
    EXPECT_EQ(ScreenRow(run, 23), StatusRow("", INDEX_DONE));
}

TEST(InterruptedRotation, WhatIsNoCompleteRotationIsLeftAlone)
{
    const LabelRecord record = MakeRecord({"C:\\FILES\\A.ZIP", "first", 3, 10}, 'a');
    // Each case breaks one condition for completing: a length in whole 128-byte records (129 is
    // one byte over), at least one record, and a YAPPLBL.OLD to fall back on.
    const struct {
        const char *what;
        std::string pending;  // YAPPLBL.NEW
        bool old;             // a YAPPLBL.OLD beside it
    } cases[] = {
        {"129 bytes", RecordBytes(record) + "x", true},
        {"empty", "", true},
        {"no YAPPLBL.OLD", RecordBytes(record), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Board board;
        board.WriteDefaultConfig();
        board.MakeFile("FILES/A.ZIP", 10);
        board.WriteText(board.OnC("BBS/YAPPLBL.NEW"), c.pending);
        if (c.old)
            board.WriteText(board.OnC(OLD), "the label file that run read");
        RunResult run = board.Run({});
        EXPECT_EQ(run.status, 1);
        // With nothing completed there is no YAPPLBL.SYS, and the run stops where it would open
        // it.
        EXPECT_EQ(ScreenRow(run, 23), StatusRow("", "Open error on file: YAPPLBL.SYS"));
        EXPECT_FALSE(FileExists(board.OnC(SYS)));
        EXPECT_EQ(ReadFile(board.OnC("BBS/YAPPLBL.NEW")), c.pending);
        EXPECT_EQ(FileExists(board.OnC(OLD)), c.old);
        if (c.old) {
            EXPECT_EQ(ReadFile(board.OnC(OLD)), "the label file that run read");
        }
    }
}

// YAPPLBL.TMP beside YAPPLBL.NEW: a run cut off before its rotation, whose
// YAPPLBL.NEW may be only the front of the labels. Nothing is replaced; the
// sysop is told that YAPPLBL.OLD holds the last complete label file.
TEST(InterruptedRotation, AnUnfinishedRunsLabelFileIsNeverInstalled)
{
    // Unlike the 129-byte case above, a whole record is no proof of completeness here: the front
    // of a label file can also end on a record boundary.
    const LabelRecord record = MakeRecord({"C:\\FILES\\A.ZIP", "first", 3, 10}, 'a');
    const struct {
        const char *what;
        bool pending;  // a YAPPLBL.NEW beside YAPPLBL.TMP
        std::string pendingBytes;
    } cases[] = {
        {"whole records", true, RecordBytes(record)},
        {"empty", true, ""},
        {"no YAPPLBL.NEW", false, ""},
    };
    const std::string message = "YAPPLBL.SYS missing; restore it from YAPPLBL.OLD";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Board board;
        board.WriteDefaultConfig();
        board.MakeFile("FILES/A.ZIP", 10);
        if (c.pending)
            board.WriteText(board.OnC("BBS/YAPPLBL.NEW"), c.pendingBytes);
        // Two records against at most one in YAPPLBL.NEW, so a mix-up of the two files would show
        // in the comparisons below.
        const std::string tmpBytes = RecordBytes(record) + RecordBytes(record);
        board.WriteText(board.OnC("BBS/YAPPLBL.TMP"), tmpBytes);
        board.WriteText(board.OnC(OLD), "the last complete label file");
        RunResult run = board.Run({"FDI"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(ScreenRow(run, 23), StatusRow("", message));
        std::vector<std::string> lines = Lines(run.errors);
        ASSERT_EQ(lines.size(), 1u) << run.errors;
        EXPECT_TRUE(StartsWith(lines[0], "korvant: " + message + ": ")) << lines[0];
        // The message names the files through the dosdevices link, not through drive_c, so the
        // expected paths are built the same way.
        const std::string old = board.InHome("dosdevices/c:/BBS/YAPPLBL.OLD");
        const std::string sys = board.InHome("dosdevices/c:/BBS/YAPPLBL.SYS");
        // The line ends in a ready command for the sysop, with both paths quoted.
        EXPECT_TRUE(EndsWith(lines[0], "cp -p '" + old + "' '" + sys + "'")) << lines[0];
        EXPECT_FALSE(FileExists(board.OnC(SYS)));
        EXPECT_EQ(ReadFile(board.OnC(OLD)), "the last complete label file");
        EXPECT_EQ(FileExists(board.OnC("BBS/YAPPLBL.NEW")), c.pending);
        // pendingBytes is empty for an empty file and for a missing one alike; the line above
        // tells the two apart.
        EXPECT_EQ(ReadFile(board.OnC("BBS/YAPPLBL.NEW")), c.pendingBytes);
        EXPECT_EQ(ReadFile(board.OnC("BBS/YAPPLBL.TMP")), tmpBytes);
        // The run stopped before it made any list.
        EXPECT_FALSE(FileExists(board.OnC("BBS/INDEX.TXT")));
    }
}

// ---- Owners and modes of the files a run replaces -------------------------------------------

struct Owner {
    unsigned uid, gid, mode;
    bool operator==(const Owner &o) const { return uid == o.uid && gid == o.gid && mode == o.mode; }
};

// Lets a failed EXPECT_EQ print both owners in readable form, such as "1234:1234 0664".
std::ostream &operator<<(std::ostream &out, const Owner &o)
{
    char text[64];
    snprintf(text, sizeof text, "%u:%u %04o", o.uid, o.gid, o.mode);
    return out << text;
}

Owner OwnerOf(const std::string &hostPath)
{
    struct stat st;
    // A file that is missing gets ids and a mode that match none of the expected owners, so the
    // comparison fails instead of passing unnoticed.
    if (stat(hostPath.c_str(), &st) != 0)
        return {~0u, ~0u, 0};
    // The mask drops the file type: 0100664 of a regular file becomes 0664.
    return {(unsigned)st.st_uid, (unsigned)st.st_gid, (unsigned)(st.st_mode & 07777)};
}

TEST(OwnersAndModes, AReplacedFileKeepsThemAndANewOneTakesTheUmask)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: only root may give files to another user";
    Board board;
    board.WriteDefaultConfig();
    board.MakeFile("FILES/A.ZIP", 10);
    board.MakeFile("UPLOADS/B.ZIP", 20);
    board.WriteLabels({
        {"C:\\UPLOADS\\B.ZIP", "second", UtcStamp(1997, 7, 10), 20},
        {"C:\\FILES", "All files", UtcStamp(1997, 1, 1), 0},
        {"C:\\FILES\\A.ZIP", "first", UtcStamp(1997, 1, 3), 10},
    });
    board.WriteText(board.OnC("BBS/INDEX.TXT"), Dos("the index of the night before\n"));
    board.WriteText(board.OnC("FILES/FILES.BBS"), Dos("A.ZIP  old\n"));
    // The length 3 counts the characters of "0x2" without the terminating zero.
    ASSERT_EQ(setxattr(board.OnC("FILES/FILES.BBS").c_str(), "user.DOSATTRIB", "0x2", 3, 0), 0);
    board.WriteText(board.OnC("FILES/DESCRIPT.ION"), Dos("A.ZIP  old\n"));
    board.WriteText(board.InHome("KORVANT.DAT"), "");
    SetModifiedTime(board.InHome("KORVANT.DAT"), UtcStamp(1997, 7, 1));
    const char *const replaced[] = {"drive_c/BBS/YAPPLBL.SYS", "drive_c/BBS/INDEX.TXT", "drive_c/FILES/FILES.BBS",
                                    "drive_c/FILES/DESCRIPT.ION", "KORVANT.DAT"};
    for (const char *name : replaced) {
        // An owner and a mode that a file made by root under the umask below could not get by
        // itself.
        ASSERT_EQ(chown(board.InHome(name).c_str(), 1234, 1234), 0) << name;
        ASSERT_EQ(chmod(board.InHome(name).c_str(), 0664), 0) << name;
    }

    // Set in the child alone. A new file asked for with 0666 ends up as 0600, so a 0664 afterwards
    // must have been carried over from the file before.
    RunResult run = board.Run({"FDI"}, [] { umask(077); });
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(RecordPaths(ReadRecords(board.OnC(SYS))),
              (std::vector<std::string>{"C:\\FILES", "C:\\FILES\\A.ZIP", "C:\\UPLOADS\\B.ZIP"}));
    EXPECT_EQ(ReadFile(board.OnC("BBS/INDEX.OLD")), Dos("the index of the night before\n"));
    // Proves that the lists were really written anew; untouched files would pass the owner check
    // without showing anything.
    EXPECT_NE(ReadFile(board.OnC("FILES/FILES.BBS")), Dos("A.ZIP  old\n"));
    EXPECT_NE(ReadFile(board.OnC("FILES/DESCRIPT.ION")), Dos("A.ZIP  old\n"));
    for (const char *name : replaced)
        EXPECT_EQ(OwnerOf(board.InHome(name)), (Owner{1234, 1234, 0664})) << name;
    // YAPPLBL.OLD and INDEX.OLD are the files that were there.
    EXPECT_EQ(OwnerOf(board.OnC(OLD)), (Owner{1234, 1234, 0664}));
    EXPECT_EQ(OwnerOf(board.OnC("BBS/INDEX.OLD")), (Owner{1234, 1234, 0664}));
    // No predecessor: the umask's mode, the run's owner.
    for (const char *name : {"drive_c/UPLOADS/FILES.BBS", "drive_c/UPLOADS/DESCRIPT.ION", "drive_c/BBS/DESCRIPT.ION"})
        EXPECT_EQ(OwnerOf(board.InHome(name)), (Owner{0, 0, 0600})) << name;
}

}  // namespace
