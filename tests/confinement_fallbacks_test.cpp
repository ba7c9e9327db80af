// Where a list cannot be made, on a small board: a directory name too long
// for the run, a directory the run's user may not write, and a read-only
// drive under a root send their lines to the base-directory files and the
// run goes on; and no input hung the run or swamped its memory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "confinement_fixture.h"
#include "platform/clock.h"
#include "platform/faults.h"

namespace {

// ---- A directory that cannot take a list ---------------------------------------

// Every directory whose lines go to the base file is said once per list,
// with why: here a directory name the run's 14-character slots would cut
// (the cut name could be another directory's), and a directory the run's
// user may not write. The other reasons have rows of their own: a non-file
// in the list's place and the host root's drive in the hostile layouts, a
// read-only file system below.
TEST(Fallbacks, ADirectoryNameOverFourteenCharactersIsSaidAndGetsNoList)
{
    Board board;
    board.WriteDefaultConfig();
    board.MakeFile("FILES/ADWAITA-ICON-THEME/A.ZIP", 5);
    board.MakeDir("FILES/ADWAITA-ICON-T");
    board.WriteLabels({
        {"C:\\FILES", "All files", UtcStamp(1997, 3, 5), 0},
        {"C:\\FILES\\ADWAITA-ICON-THEME\\A.ZIP", "Icons", UtcStamp(1997, 3, 5), 5},
    });
    RunResult run = board.Run({"FDI"}, InUtcWithWatchdog);
    EXPECT_EQ(run.status, 0) << run.errors;
    const std::string why = " cannot be made: a directory name over 14 characters; its lines go to C:\\BBS\\";
    EXPECT_EQ(run.errors, "korvant: C:\\FILES\\ADWAITA-ICON-THEME\\FILES.BBS" + why + "FILES.BBS\n" +
                              "korvant: C:\\FILES\\ADWAITA-ICON-THEME\\DESCRIPT.ION" + why + "DESCRIPT.ION\n");
    ExpectList(board.OnC("BBS/DESCRIPT.ION"), VisibleWith(Dos("A.ZIP  Icons\n")));
    EXPECT_EQ(AllEntries(board.OnC("FILES/ADWAITA-ICON-THEME")), std::vector<std::string>{"A.ZIP"});
    EXPECT_EQ(AllEntries(board.OnC("FILES/ADWAITA-ICON-T")), std::vector<std::string>{});
}

TEST(Fallbacks, ADirectoryTheRunsUserMayNotWriteIsSaid)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the board as another user";
    Board board;
    LayOutListBoard(board);
    const std::string command = "chmod 0755 '" + board.home + "' && chown -R 65534:65534 '" + board.home +
                                "' && chown 0:0 '" + board.OnC("FILES/GAMES") + "'";
    ASSERT_EQ(system(command.c_str()), 0);
    RunResult run = board.Run({"FDI"}, [] {
        InUtcWithWatchdog();
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(126);
    });
    ASSERT_NE(run.status, 126) << "could not become user 65534";
    EXPECT_EQ(run.status, 0) << run.errors;
    const std::string host = board.home + "/dosdevices/c:/FILES/GAMES/";
    EXPECT_EQ(run.errors, "korvant: C:\\FILES\\GAMES\\FILES.BBS cannot be made: " + host +
                              "FILES.BBS: Permission denied; its lines go to C:\\BBS\\FILES.BBS\n"
                              "korvant: C:\\FILES\\GAMES\\DESCRIPT.ION cannot be made: " +
                              host + "DESCRIPT.ION: Permission denied; its lines go to C:\\BBS\\DESCRIPT.ION\n");
    ExpectList(D(board, "BBS"), HiddenWith(GAMES_D));
    ExpectNormalDescriptIon(board, {"BBS", "FILES/GAMES"});
    ExpectNormalFilesBbs(board, {"FILES/GAMES"});
    EXPECT_EQ(AllEntries(board.OnC("FILES/GAMES")), std::vector<std::string>{"CHESS.ZIP"});
    EXPECT_EQ(system(("chown -R 0:0 '" + board.home + "'").c_str()), 0);
}

// ---- A read-only drive under a root ---------------------------------------------
//
// C:\FILES\GAMES read-only, holding an old DESCRIPT.ION: neither list can be
// made there, so GAMES's lines go to the base-directory files, each with one
// line on standard error naming the list and its fallback; the run goes on.

const std::string OLD_GAMES_D = Dos("OLD.ZIP  the CD-ROM's own list\n");

std::string RefusedLine(const Board &board, const std::string &list, const char *error)
{
    return "korvant: C:\\FILES\\GAMES\\" + list + " cannot be replaced: " + board.home + "/dosdevices/c:/FILES/GAMES/" +
           list + ": " + error + "; its lines go to C:\\BBS\\" + list + "\n";
}

// Unmounts what the test mounted, whatever the test's outcome.
class MountGuard {
public:
    explicit MountGuard(const std::string &where) : point(where) {}
    ~MountGuard()
    {
        if (!point.empty() && umount2(point.c_str(), 0) != 0)
            umount2(point.c_str(), MNT_DETACH);
    }
    std::string point;
};

// Binds `dir` onto itself read-only; the reason it could not, or "".
std::string MountReadOnly(const std::string &dir, MountGuard *guard)
{
    if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return std::string("bind mount not permitted here: ") + strerror(errno);
    guard->point = dir;
    if (mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return std::string("read-only remount not permitted here: ") + strerror(errno);
    int fd = open((dir + "/.probe").c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) {
        close(fd);
        unlink((dir + "/.probe").c_str());
        return "the bind mount is not read-only";
    }
    return "";
}

TEST(ReadOnlyDrive, ABindMountedReadOnlyDirectorySendsItsListsToTheBaseFiles)
{
    // A CD-ROM's files are read-only as well: 0444 is the usual case.
    for (mode_t oldMode : {(mode_t)0644, (mode_t)0444}) {
        SCOPED_TRACE(oldMode == 0644 ? "old list writable" : "old list read-only");
        Board board;
        LayOutListBoard(board);
        board.WriteText(D(board, "FILES/GAMES"), OLD_GAMES_D);
        ASSERT_EQ(chmod(D(board, "FILES/GAMES").c_str(), oldMode), 0);
        MountGuard guard("");
        std::string cannot = MountReadOnly(board.OnC("FILES/GAMES"), &guard);
        if (!cannot.empty())
            GTEST_SKIP() << cannot;
        const std::map<std::string, std::string> games = TreeSnapshot(board.OnC("FILES/GAMES"));
        RunResult run = board.Run({"FDIL"}, InUtcWithWatchdog);
        ExpectCompletedWithFilesBbsOn(run);
        EXPECT_EQ(TreeSnapshot(board.OnC("FILES/GAMES")), games);
        ExpectList(D(board, "BBS"), HiddenWith(GAMES_D));
        ExpectNormalDescriptIon(board, {"BBS", "FILES/GAMES"});
        ExpectNormalFilesBbs(board, {"FILES/GAMES"});
        EXPECT_FALSE(FileExists(F(board, "FILES/GAMES")));
        if (oldMode == 0644) {
            EXPECT_EQ(run.errors, RefusedLine(board, "FILES.BBS", "Read-only file system") +
                                      RefusedLine(board, "DESCRIPT.ION", "Read-only file system"));
        } else {
            EXPECT_NE(run.errors.find(RefusedLine(board, "FILES.BBS", "Read-only file system")), std::string::npos)
                << run.errors;
            EXPECT_NE(run.errors.find("korvant: C:\\FILES\\GAMES\\DESCRIPT.ION cannot be replaced: "),
                      std::string::npos)
                << run.errors;
        }
        // The debug log has the same lines, without the program's name.
        std::string log = ReadFile(board.InHome("KORVANT.LOG"));
        EXPECT_NE(log.find(Dos(RefusedLine(board, "FILES.BBS", "Read-only file system").substr(9))), std::string::npos)
            << log;
        EXPECT_NE(log.find("C:\\FILES\\GAMES\\DESCRIPT.ION cannot be replaced: "), std::string::npos) << log;
    }
}

// The same refusal where no mount can be made: the delete of the old list
// fails as a read-only file system or an immutable file makes it fail.
TEST(ReadOnlyDrive, AnOldListTheFileSystemWillNotDeleteSendsItsLinesToTheBaseFile)
{
    const struct {
        const char *list;
        int err;
        const char *error;
    } cases[] = {
        {"DESCRIPT.ION", EROFS, "Read-only file system"},
        {"DESCRIPT.ION", EPERM, "Operation not permitted"},
        {"FILES.BBS", EROFS, "Read-only file system"},
        {"FILES.BBS", EPERM, "Operation not permitted"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.list) + " " + c.error);
        Board board;
        LayOutListBoard(board);
        const std::string list = c.list;
        const bool descriptIon = list == "DESCRIPT.ION";
        const std::string old = descriptIon ? OLD_GAMES_D : Dos("OLD.ZIP 1 01-01-90 old\n");
        const std::string place = board.OnC("FILES/GAMES/" + list);
        board.WriteText(place, old);
        const int err = c.err;
        RunResult run = board.Run({"FDIL"}, [list, err] {
            InUtcWithWatchdog();
            FaultInjectErrno(FAULT_DELETE, ("C:\\FILES\\GAMES\\" + list).c_str(), err, true);
        });
        ExpectCompletedWithFilesBbsOn(run);
        EXPECT_EQ(ReadFile(place), old);
        EXPECT_EQ(run.errors, RefusedLine(board, list, c.error));
        std::string log = ReadFile(board.InHome("KORVANT.LOG"));
        EXPECT_NE(log.find(Dos(RefusedLine(board, list, c.error).substr(9))), std::string::npos) << log;
        if (descriptIon) {
            ExpectList(D(board, "BBS"), HiddenWith(GAMES_D));
            ExpectNormalDescriptIon(board, {"BBS", "FILES/GAMES"});
            ExpectNormalFilesBbs(board);
        } else {
            ExpectNormalFilesBbs(board, {"FILES/GAMES"});
            ExpectNormalDescriptIon(board);
        }
    }
}

// Sets the immutable flag (chattr +i) of a file and clears it again.
class ImmutableGuard {
public:
    explicit ImmutableGuard(const std::string &file) : path(file) {}
    ~ImmutableGuard()
    {
        if (set)
            Change(false);
    }
    std::string Set()
    {
        if (!Change(true))
            return std::string("the immutable flag cannot be set here: ") + strerror(errno);
        set = true;
        return "";
    }

private:
    bool Change(bool on)
    {
        int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        int err = errno;
        close(fd);
        errno = err;
        return ok;
    }
    std::string path;
    bool set = false;
};

// An old list that even root may not delete: its lines go to the base file.
TEST(ReadOnlyDrive, AnImmutableOldListSendsItsLinesToTheBaseFile)
{
    Board board;
    LayOutListBoard(board);
    const std::string place = D(board, "FILES/GAMES");
    board.WriteText(place, OLD_GAMES_D);
    ImmutableGuard guard(place);
    std::string cannot = guard.Set();
    if (!cannot.empty())
        GTEST_SKIP() << cannot;
    RunResult run = board.Run({"FDIL"}, InUtcWithWatchdog);
    ExpectCompletedWithFilesBbsOn(run);
    EXPECT_EQ(ReadFile(place), OLD_GAMES_D);
    EXPECT_EQ(run.errors, RefusedLine(board, "DESCRIPT.ION", "Operation not permitted"));
    ExpectList(D(board, "BBS"), HiddenWith(GAMES_D));
    ExpectNormalDescriptIon(board, {"BBS", "FILES/GAMES"});
    ExpectNormalFilesBbs(board);
}

// ---- Inputs that cannot hang or swamp the run -----------------------------------------

const int64_t FIXED_NOW = UtcStamp(2001, 6, 15, 10, 0, 0);

void FixedAndWatched()
{
    InUtcWithWatchdog();
    ClockFix(FIXED_NOW);
}

// A named pipe in the place of each file the run reads: the run ends by
// itself, as for a file that cannot be opened. The pipe has no writer, so an
// open that waited, or a read, would hang.
TEST(InputsThatCannotHang, ANamedPipeAsEachInputFileIsAFileThatCannotBeOpened)
{
    // The index of the same board without the file, for the texts that the
    // index simply leaves out when they cannot be opened.
    Board control;
    LayOutListBoard(control);
    RunResult controlRun = control.Run({"FDIL"}, FixedAndWatched);
    ASSERT_EQ(controlRun.status, 0);
    const std::string controlIndex = ReadFile(control.OnC("BBS/INDEX.TXT"));
    ASSERT_NE(controlIndex, "");

    const struct {
        const char *file;  // in the board home, or under C: with a slash
        int status;
        std::string status23;  // the message at column 11 of row 23, "" when the run completed
    } cases[] = {
        {"KORVANT.CFG", 1, "KORVANT.CFG"},
        {"KORVANT.TOP", 0, ""},
        {"KORVANT.BOT", 0, ""},
        {"KORVANT.DTP", 0, ""},
        {"KORVANT.DAT", 1, "Error deleting file: KORVANT.DAT"},
        {"BBS/YAPPLBL.SYS", 1, "Open error on file: YAPPLBL.SYS"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        Board board;
        LayOutListBoard(board);
        std::string file = c.file;
        std::string place = file.find('/') != std::string::npos ? board.OnC(file) : board.InHome(file);
        unlink(place.c_str());
        ASSERT_EQ(mkfifo(place.c_str(), 0644), 0);
        // A pipe is never read here: that would hang the test itself.
        const std::string labels = board.OnC("BBS/YAPPLBL.SYS");
        const std::string labelsBefore = labels == place ? "" : ReadFile(labels);
        RunResult run = board.Run({"FDIL"}, FixedAndWatched);
        ASSERT_NE(run.status, -1) << "the run hung on the pipe";
        EXPECT_EQ(run.status, c.status) << run.errors;
        EXPECT_EQ(TypeOf(place), (mode_t)S_IFIFO);
        ASSERT_EQ(run.rows.size(), 25u);
        if (c.status != 0) {
            EXPECT_EQ(ScreenRow(run, 23).substr(10, c.status23.size()), c.status23);
            if (!labelsBefore.empty()) {
                EXPECT_EQ(ReadFile(board.OnC("BBS/YAPPLBL.SYS")), labelsBefore);
            }
            continue;
        }
        EXPECT_EQ(run.rows[22], FINAL_STATUS);
        EXPECT_EQ(ReadFile(board.OnC("BBS/INDEX.TXT")), controlIndex);
        ExpectNormalFilesBbs(board);
        ExpectNormalDescriptIon(board);
        std::string log = ReadFile(board.InHome("KORVANT.LOG"));
        bool templateNote = log.find("Geen KORVANT.DTP file.\r\n") != std::string::npos;
        EXPECT_EQ(templateNote, file == "KORVANT.DTP") << log;
    }
}

// KORVANT.TOP, .BOT and .DTP of 100 MB (sparse after their first lines): only
// what the index copies is read, so the run's peak memory stays that of a
// board with short texts. The figures are printed; the bound is generous.
TEST(InputsThatCannotHang, AHundredMegabyteTextCostsNoMemory)
{
    const long HUNDRED_MB = 100L * 1024 * 1024;
    const struct {
        const char *file;
        int lines;  // what the index uses of it
    } cases[] = {{"KORVANT.TOP", 100}, {"KORVANT.BOT", 100}, {"KORVANT.DTP", 10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        std::string used, more;
        for (int i = 1; i <= c.lines; i++)
            used += "Line " + std::to_string(i) + " of " + c.file + "\r\n";
        for (int i = c.lines + 1; i <= c.lines + 50; i++)
            more += "Line " + std::to_string(i) + " that the index never shows\r\n";

        Board small, big;
        LayOutListBoard(small);
        LayOutListBoard(big);
        for (Board *b : {&small, &big}) {
            // The same previous run on both, so that both reports agree.
            b->WriteText(b->InHome("KORVANT.DAT"), "marker");
            SetModifiedTime(b->InHome("KORVANT.DAT"), UtcStamp(2001, 1, 1));
        }
        small.WriteText(small.InHome(c.file), used);
        big.WriteText(big.InHome(c.file), used + more);
        ASSERT_EQ(truncate(big.InHome(c.file).c_str(), HUNDRED_MB), 0);

        RunResult smallRun = small.RunProgram({"FDI"}, [] {
            setenv("TZ", "UTC0", 1);
            alarm(60);
        });
        RunResult bigRun = big.RunProgram({"FDI"}, [] {
            setenv("TZ", "UTC0", 1);
            alarm(60);
        });
        ASSERT_EQ(smallRun.status, 0) << smallRun.errors;
        ASSERT_EQ(bigRun.status, 0) << bigRun.errors;
        printf("[ MEMORY   ] %s: peak %ld KiB with %zu bytes, %ld KiB with %ld bytes\n", c.file, smallRun.peakKb,
               used.size(), bigRun.peakKb, HUNDRED_MB);
        EXPECT_LT(bigRun.peakKb, smallRun.peakKb + 16 * 1024);
#if !defined(__SANITIZE_ADDRESS__)
        // Without the sanitizers' shadow memory the whole run fits in 32 MiB.
        EXPECT_LT(bigRun.peakKb, 32 * 1024);
#endif

        // Both reports alike after their creation line: nothing past the used lines was shown.
        std::string smallIndex = ReadFile(small.OnC("BBS/INDEX.TXT"));
        std::string bigIndex = ReadFile(big.OnC("BBS/INDEX.TXT"));
        size_t from = smallIndex.find("  Previous Korvant ");
        ASSERT_NE(from, std::string::npos);
        EXPECT_EQ(bigIndex.substr(bigIndex.find("  Previous Korvant ")), smallIndex.substr(from));
        EXPECT_EQ(bigIndex.find("that the index never shows"), std::string::npos);
    }
}

// KORVANT.CFG is read no further than 64 KiB, comments included: four entries
// after a megabyte of comments are never reached, and the run stops as for a
// file that ends before its fourth entry. Under the cap they are read.
TEST(InputsThatCannotHang, ConfigurationIsReadNoFurtherThanSixtyFourKilobytes)
{
    const struct {
        const char *what;
        size_t commentBytes;
        int status;
    } cases[] = {{"60 KiB of comments", 60 * 1024, 0}, {"1 MiB of comments", 1024 * 1024, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Board board;
        LayOutListBoard(board);
        std::string comments;
        const std::string comment = "# " + std::string(60, '-') + "\r\n";  // 64 bytes
        while (comments.size() < c.commentBytes)
            comments += comment;
        board.WriteText(board.InHome("KORVANT.CFG"), comments + Dos("PI4KVT\nC:\\BBS\\\nC: \\FILES\nC: \\UPLOADS\n"));
        RunResult run = board.Run({"FD"}, InUtcWithWatchdog);
        EXPECT_EQ(run.status, c.status);
        ASSERT_EQ(run.rows.size(), 25u);
        if (c.status == 0) {
            ExpectNormalFilesBbs(board);
            ExpectNormalDescriptIon(board);
        } else {
            EXPECT_EQ(run.rows[22], std::string(10, ' ') + "KORVANT.CFG");
            EXPECT_FALSE(FileExists(board.OnC("BBS/YAPPLBL.TMP")));
        }
    }
}

}  // namespace
