// The catalogue survives: a run killed at any change of the disk, two runs
// on one board, lookups that fail, drives that are not there tonight, a
// label file the board writes during the run, a rotation an older run left
// half done, and the owners and modes of the files a run replaces.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "board_fixture.h"
#include "console/status_screen.h"
#include "labels/existence_check.h"
#include "labels/label_file.h"
#include "lists/file_lists.h"
#include "lists/writing_pass.h"
#include "order/label_order.h"
#include "platform/board_lock.h"
#include "platform/clock.h"
#include "platform/dospath.h"
#include "platform/faults.h"
#include "platform/platform.h"
#include "run/run_sequence.h"
#include "runstate/configuration.h"
#include "runstate/screen_places.h"

namespace {

// Both names are relative to drive_c and go through Board::OnC to become host paths.
const std::string SYS = "BBS/YAPPLBL.SYS";
const std::string OLD = "BBS/YAPPLBL.OLD";

// ---- Copies of a board -------------------------------------------------------

// Copies the tree at `from` into `to` (which exists): directories, links as
// links, files with their bytes, DOS attributes and modification times.
void CopyTree(const std::string &from, const std::string &to)
{
    // A fatal assertion returns from this call alone. In the recursion the outer call then goes on
    // with a partial copy, while the test is already marked as failed.
    DIR *dir = opendir(from.c_str());
    ASSERT_NE(dir, nullptr) << from;
    while (struct dirent *e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string source = from + "/" + name, target = to + "/" + name;
        struct stat st;
        // lstat, not stat: a drive link such as c: has to be seen as a link. Followed, it would be
        // copied as a second directory tree.
        ASSERT_EQ(lstat(source.c_str(), &st), 0) << source;
        if (S_ISDIR(st.st_mode)) {
            // The target is a fresh Board that may already have some of these directories, so
            // EEXIST counts as success and the copy goes on inside the existing one.
            if (mkdir(target.c_str(), st.st_mode & 07777) != 0) {
                ASSERT_EQ(errno, EEXIST) << target;
            }
            CopyTree(source, target);
        } else if (S_ISLNK(st.st_mode)) {
            char link[4096];
            // readlink writes no terminating NUL, so one byte of the buffer is held back for it.
            ssize_t n = readlink(source.c_str(), link, sizeof link - 1);
            ASSERT_GT(n, 0) << source;
            link[n] = '\0';
            // symlink fails on a name that exists, so a link that the target board already has is
            // removed first; when there is none, the failed unlink does not matter. The link text
            // is copied unchanged, which lets a relative link lead into the copy's own tree.
            unlink(target.c_str());
            ASSERT_EQ(symlink(link, target.c_str()), 0) << target;
        } else {
            std::string bytes = ReadFile(source);
            int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, st.st_mode & 07777);
            ASSERT_GE(fd, 0) << target;
            ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
            close(fd);
            char value[64];
            // A file without the attribute gives -1, and the copy then gets none either.
            ssize_t length = getxattr(source.c_str(), "user.DOSATTRIB", value, sizeof value);
            if (length > 0) {
                ASSERT_EQ(setxattr(target.c_str(), "user.DOSATTRIB", value, (size_t)length, 0), 0);
            }
            // The time is set last because the write above gives the file a new one. Whole seconds
            // are kept, and directories keep the times that the copying gave them.
            SetModifiedTime(target, st.st_mtim.tv_sec);
        }
    }
    closedir(dir);
}

// Every entry under the board home but the fixture's dot files: the bytes of
// a file (a link's target text), its modification time, mode and owner, so
// that any change of any file shows.
std::map<std::string, std::string> Snapshot(const std::string &root, const std::string &relative = "")
{
    std::map<std::string, std::string> entries;
    std::string here = relative.empty() ? root : root + "/" + relative;
    DIR *dir = opendir(here.c_str());
    if (dir == nullptr)
        return entries;
    while (struct dirent *e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || (relative.empty() && name[0] == '.'))
            continue;
        std::string path = relative.empty() ? name : relative + "/" + name;
        std::string host = root + "/" + path;
        struct stat st;
        if (lstat(host.c_str(), &st) != 0)
            continue;
        char meta[128];
        snprintf(meta, sizeof meta, "mode %o owner %u:%u mtime %lld.%09ld ", (unsigned)st.st_mode, (unsigned)st.st_uid,
                 (unsigned)st.st_gid, (long long)st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        if (S_ISDIR(st.st_mode)) {
            entries[path] = std::string("dir ") + meta;
            std::map<std::string, std::string> below = Snapshot(root, path);
            entries.insert(below.begin(), below.end());
        } else if (S_ISLNK(st.st_mode)) {
            char link[4096];
            ssize_t n = readlink(host.c_str(), link, sizeof link);
            entries[path] = "link " + std::string(link, n > 0 ? (size_t)n : 0);
        } else {
            entries[path] = std::string("file ") + meta + DosAttrib(host) + " " + ReadFile(host);
        }
    }
    closedir(dir);
    return entries;
}

// ---- The board of the crash test ------------------------------------------------

// About three hundred labels in ten directories under both roots: file
// labels, directory descriptions, files that are gone, a floppy label, a
// label outside the roots; lists and an index from the night before; the
// template and the top text of the index.
struct CrashBoard {
    Board board;
    std::string labels;  // YAPPLBL.SYS as written
    int labelCount = 0;

    CrashBoard()
    {
        board.WriteDefaultConfig();
        const char *const dirs[10] = {"FILES",      "FILES\\GAMES", "FILES\\TOOLS", "FILES\\TEXT",   "FILES\\TEXT\\OLD",
                                      "FILES\\HAM", "UPLOADS",      "UPLOADS\\NEW", "UPLOADS\\PICS", "UPLOADS\\SOUND"};
        std::vector<LabelRecord> records;
        unsigned seed = 12345;
        for (int d = 0; d < 10; d++) {
            std::string host = dirs[d];
            for (char &c : host)
                if (c == '\\')
                    c = '/';
            board.MakeDir(host);
            if (d % 3 != 2)
                records.push_back(MakeRecord(
                    {std::string("C:\\") + dirs[d], "Directory " + std::to_string(d), UtcStamp(1997, 1, 1 + d), 0},
                    (char)('0' + d)));
            for (int f = 0; f < 29; f++) {
                char name[16];
                snprintf(name, sizeof name, "F%02d%03d.ZIP", d, f);
                seed = seed * 1103515245u + 12345u;
                int size = 1 + (int)((seed >> 8) % 900);
                // Every seventh file is gone from the disk.
                if ((d * 29 + f) % 7 != 3)
                    board.MakeFile(host + "/" + name, (size_t)size);
                records.push_back(MakeRecord({std::string("C:\\") + dirs[d] + "\\" + name,
                                              "File " + std::to_string(f) + " of directory " + std::to_string(d),
                                              UtcStamp(1997, 1 + f % 12, 1 + d, f % 24), size},
                                             (char)('a' + f % 26)));
            }
        }
        board.MakeFile("BBS/BULLETIN.TXT", 77);
        records.push_back(MakeRecord({"C:\\BBS\\BULLETIN.TXT", "Outside the roots", UtcStamp(1997, 2, 3), 77}));
        records.push_back(MakeRecord({"A:\\FLOPPY.ZIP", "On a floppy", UtcStamp(1997, 2, 4), 10}));
        // A file order that the sort has to work on.
        for (size_t i = records.size() - 1; i > 0; i--) {
            seed = seed * 1103515245u + 12345u;
            std::swap(records[i], records[(seed >> 8) % (i + 1)]);
        }
        board.WriteRecords(records);
        labels = Bytes(records);
        labelCount = (int)records.size();

        board.WriteText(board.OnC(OLD), "the night before");
        board.WriteText(board.OnC("BBS/INDEX.TXT"), Dos("the index of the night before\n"));
        board.WriteText(board.OnC("BBS/INDEX.OLD"), Dos("the index of two nights ago\n"));
        board.WriteText(board.InHome("KORVANT.DAT"), "");
        SetModifiedTime(board.InHome("KORVANT.DAT"), UtcStamp(1997, 6, 1));
        board.WriteText(board.OnC("FILES/GAMES/FILES.BBS"), Dos("F01000.ZIP  old line\n"));
        EXPECT_EQ(setxattr(board.OnC("FILES/GAMES/FILES.BBS").c_str(), "user.DOSATTRIB", "0x2", 3, 0), 0);
        board.WriteText(board.OnC("FILES/TOOLS/DESCRIPT.ION"), Dos("F02000.ZIP  old line\n"));
        board.WriteText(board.InHome("KORVANT.DTP"),
                        Dos("====\nDirectory: $dir70$...............................................................\n"
                            "Contents : $label40$...............................\n----\n"));
        board.WriteText(board.InHome("KORVANT.TOP"), Dos("  The files of the board.\n"));
    }
};

void UtcZone()
{
    // Called in the child before the run, so that local times do not depend on the zone of the
    // host. tzset makes the C library take up the changed variable.
    setenv("TZ", "UTC0", 1);
    tzset();
}

// The changes of the disk that a whole run makes, counted by the crash seam
// and handed back by an exit handler of the child.
char ChangesFile[512];

void RecordChanges()
{
    // An exit handler takes no arguments, so the path comes from a global that the child inherits
    // by the fork. Handlers run in reverse order of registration. This one is registered before
    // the run starts, so it runs after any that the run adds, and the final flush of the C streams
    // comes later still and is not in the number.
    FILE *f = fopen(ChangesFile, "w");
    if (f != nullptr) {
        fprintf(f, "%ld", DiskChanges);
        fclose(f);
    }
}

// ---- 1. A run killed at every change of the disk ------------------------------------

// An FDI run on a copy of the board at `source`, killed before the change
// numbered `k`.
RunResult RunKilledAt(const std::string &source, Board &board, long k)
{
    CopyTree(source, board.home);
    return board.Run({"FDI"}, [k] {
        UtcZone();
        CrashAt(k);
    });
}

TEST(CrashTest, EveryKillPointLeavesTheLabelsAndANightThatSucceeds)
{
    CrashBoard crash;
    const std::string &source = crash.board.home;

    // A run without a kill: what a night gives, and how many changes it makes.
    long counted = 0;
    std::string nightly;
    {
        Board reference;
        CopyTree(source, reference.home);
        snprintf(ChangesFile, sizeof ChangesFile, "%s/.changes", reference.home.c_str());
        RunResult run = reference.Run({"FDI"}, [] {
            UtcZone();
            CrashAt(0);
            atexit(RecordChanges);
        });
        ASSERT_EQ(run.status, 0) << run.errors;
        counted = atol(ReadFile(ChangesFile).c_str());
        nightly = ReadFile(reference.OnC(SYS));
        ASSERT_EQ(ReadFile(reference.OnC(OLD)), crash.labels);
        ASSERT_GT(nightly.size(), 200u * sizeof(LabelRecord));
    }
    ASSERT_GT(counted, 10);

    // Kill points from the first change on, until a run no longer reaches
    // its kill point: the exit handlers and the flushes of the process end
    // count too, after the count above was taken.
    int killPoints = 0, lost = 0, failedNights = 0, bothNames = 0, replaced = 0;
    for (long k = 1;; k++) {
        Board board;
        RunResult run = RunKilledAt(source, board, k);
        if (run.status != -1) {
            EXPECT_EQ(run.status, 0) << "kill point " << k << ": " << run.errors;
            EXPECT_GE(k, counted + 1);
            break;
        }
        killPoints++;
        SCOPED_TRACE("killed before change " + std::to_string(k));
        bool sysThere = FileExists(board.OnC(SYS));
        std::string sys = ReadFile(board.OnC(SYS)), old = ReadFile(board.OnC(OLD));
        bool intact = sysThere && (sys == crash.labels || old == crash.labels) &&
                      (sys == crash.labels || sys == nightly);
        EXPECT_TRUE(sysThere);
        EXPECT_TRUE(sys == crash.labels || old == crash.labels);
        // Before the replace YAPPLBL.SYS is the file read, after it the new one.
        EXPECT_TRUE(sys == crash.labels || sys == nightly);
        if (sys == crash.labels && old == crash.labels)
            bothNames++;
        if (sys == nightly && old == crash.labels)
            replaced++;

        RunResult next = board.Run({"FDI"}, UtcZone);
        EXPECT_EQ(next.status, 0) << next.errors;
        if (next.status != 0)
            failedNights++;
        // The next night gives what an uninterrupted night gives.
        EXPECT_EQ(ReadFile(board.OnC(SYS)), nightly);
        if (!intact || ReadFile(board.OnC(SYS)) != nightly)
            lost++;
        ASSERT_LT(k, 100000);
    }
    printf("[ crash    ] %d kill points (%ld changes counted before the process end), %d catalogues lost, "
           "%d failed next nights; %d with the labels under both names, %d after the replace\n",
           killPoints, counted, lost, failedNights, bothNames, replaced);
    ::testing::Test::RecordProperty("kill_points", killPoints);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(failedNights, 0);
    EXPECT_GE(killPoints, counted);
    // The kill points reached the rotation's window and the steps after it.
    EXPECT_GT(bothNames, 0);
    EXPECT_GT(replaced, 0);
}

// ---- Rows of the panel -------------------------------------------------------------

const std::string BAR = "\xB3";
// The blanks at the end belong to the message. They bring it to 46 columns, the width of the next
// three texts too, so that each covers another of them completely.
const char CHECKING[] = "Checking existence of files, please wait !    ";
const char WRITING[] = "Writing files in yapplabel.sys, please wait ! ";
const char OLD_IS_ORIGINAL[] = "YAPPLBL.OLD is your original YAPPLBL.SYS-file.";
const char INDEX_DONE[] = "Writing and closing INDEX.TXT ok.             ";
const char BUSY[] = "another run of korvant holds this board";
const char CHANGED[] = "YAPPLBL.SYS changed during this run, kept as it is";

std::string Overlay(std::string row, int column, const std::string &text)
{
    // Columns count from 1, as on the screen: column 11 replaces from index 10. The text has to
    // fit into the row, because a longer one would make the row grow beyond its 80 columns.
    row.replace((size_t)column - 1, text.size(), text);
    return row;
}

// Row 23 of the panel with `message` written over `before`.
std::string StatusRow(const std::string &before, const std::string &message)
{
    // 1 + 8 + 69 + 1 + 1 = 80 columns.
    std::string row = BAR + " Status:" + std::string(69, ' ') + BAR + " ";
    // Both texts are laid over the row in the order in which the screen got them, so a shorter
    // message leaves the tail of the earlier one. "Drive D: is empty" has 17 columns, so over a
    // text of 46 the last 29 of it remain.
    return Overlay(Overlay(row, 11, before), 11, message);
}

// Row 20 of the panel with `message` written over `before`.
std::string MessageRow(const std::string &before, const std::string &message)
{
    // 1 + 11 + 66 + 1 + 1 = 80 columns, with the message from column 14 on.
    std::string row = BAR + " Messages :" + std::string(66, ' ') + BAR + " ";
    return Overlay(Overlay(row, 14, before), 14, message);
}

// The field of row 14, 15, 16 or 18 of the check pass, from column 46 or 25.
std::string Field(const RunResult &run, int row)
{
    // substr counts from 0, hence 24 and 45. The six columns hold a number set to the right, so
    // callers compare with leading blanks, as in "     5".
    return ScreenRow(run, row).substr(row == 18 ? 24 : 45, 6);
}

std::vector<std::string> Lines(const std::string &text)
{
    // A line break ends a line and does not start another: "a\n\nb\n" gives "a", "" and "b", and
    // an empty text gives no line at all. A last line without a break is still returned.
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

bool StartsWith(const std::string &text, const std::string &start)
{
    // compare stops at the end of a shorter text, which then counts as unequal, so no length check
    // is needed.
    return text.compare(0, start.size(), start) == 0;
}

bool EndsWith(const std::string &text, const std::string &end)
{
    // The length is checked first because the subtraction is unsigned and would wrap round for a
    // text shorter than the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// ---- 2. One run at a time ---------------------------------------------------------------

// A first run caught in the middle: a child that takes the board's locks as
// a run does, waits until it is let go, and then makes the whole run.
class HeldRun {
public:
    HeldRun(const Board &board, const std::vector<std::string> &args, const std::vector<std::string> &lockDirs,
            int64_t now)
    {
        // Two pipes keep the processes in step: through ready the child reports that it has its
        // locks, through go the parent lets it run on.
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(go), 0);
        // What stands in the stream buffers would be copied by the fork and written a second time
        // when the child exits.
        fflush(stdout);
        fflush(stderr);
        screenPath = board.home + "/.first-screen";
        errorsPath = board.home + "/.first-errors";
        pid = fork();
        if (pid == 0) {
            // The child drops the ends that belong to the parent. If it kept its copy of go[1],
            // its read below would not see the end of the pipe when the parent dies.
            close(ready[0]);
            close(go[1]);
            if (chdir(board.home.c_str()) != 0)
                _exit(127);
            // The two output files have dot names at the top of the board home, which Snapshot
            // leaves out, so they do not disturb the comparisons of the board's files.
            SendToFile(1, screenPath);
            SendToFile(2, errorsPath);
            // What the test process had set up for finding drives must not carry over. This comes
            // before the locks, whose directories are DOS paths and have to be resolved from this
            // board home.
            unsetenv("WINEPREFIX");
            DosPathForget();
            UtcZone();
            // The clock is fixed at the same moment as in the run to compare with, otherwise dates
            // and times in the output would differ.
            ClockFix(now);
            // A lock that fails is reported through the pipe rather than by an exit, so that the
            // parent can say what went wrong.
            char held = 1;
            for (const std::string &dir : lockDirs)
                if (DosLockDirectory(dir.c_str()) != 0)
                    held = 0;
            if (write(ready[1], &held, 1) != 1)
                _exit(126);
            char wait;
            // The child stands here, holding its locks, until Finish writes its byte. During that
            // time nothing on the board changes.
            if (read(go[0], &wait, 1) < 0)
                _exit(125);
            // The C convention for argv: the program name first, a null pointer last. The count
            // passed below includes the name and leaves out the null pointer. The strings are
            // those of args, which live as long as this call.
            std::vector<char *> argv;
            argv.push_back(const_cast<char *>("korvant"));
            for (const std::string &arg : args)
                argv.push_back(const_cast<char *>(arg.c_str()));
            argv.push_back(nullptr);
            // exit, not _exit as in the error paths above: the exit handlers and the flush of the
            // streams are part of a whole run. The locks are already held by this same process,
            // and the run must still go through.
            exit(RunMaintenance((int)args.size() + 1, argv.data()));
        }
        // The parent has to close its copy of the writing end, or the read below would wait for
        // ever if the child died before reporting.
        close(ready[1]);
        close(go[0]);
        char held = 0;
        // The constructor returns only after the report, so a second run started afterwards is
        // certain to meet the locks. A child that died early gives 0 bytes and fails the check.
        EXPECT_EQ(read(ready[0], &held, 1), 1);
        EXPECT_EQ(held, 1) << "the first run could not take its locks";
        close(ready[0]);
    }

    // Lets the first run go on and waits for its end.
    RunResult Finish()
    {
        // A single byte wakes the child; its value does not matter.
        char go_ = 1;
        EXPECT_EQ(write(go[1], &go_, 1), 1);
        close(go[1]);
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        RunResult result;
        // Same convention as Board::Run: -1 for a child ended by a signal.
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        result.screen = ReadFile(screenPath);
        result.errors = ReadFile(errorsPath);
        unlink(screenPath.c_str());
        unlink(errorsPath.c_str());
        result.rows = Lines(result.screen);
        return result;
    }

private:
    pid_t pid;
    int go[2];
    std::string screenPath, errorsPath;
};

// A process that is no run of korvant holding a directory's lock as a run
// does: an exclusive flock on the directory itself.
class ForeignLock {
public:
    explicit ForeignLock(const std::string &hostDir)
    {
        // A flock belongs to the open file, not to the process. A run that opens the directory for
        // itself therefore meets the lock, even though its process was forked from this one.
        // O_CLOEXEC keeps the descriptor out of programs started by exec.
        fd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << hostDir;
        // LOCK_NB makes a lock that is already taken fail the test at once instead of hanging it.
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << hostDir;
    }
    // The lock goes with the last descriptor of this open file. The run's child has ended by then,
    // so closing this one is enough.
    ~ForeignLock() { close(fd); }

private:
    int fd;
};

const int64_t NIGHT = UtcStamp(1997, 7, 14, 3, 0, 0);

// A small board with lists, an index and a debug log from the night before.
void FillSmallBoard(Board &board)
{
    board.WriteDefaultConfig();
    board.MakeFile("FILES/A.ZIP", 10);
    board.MakeFile("UPLOADS/B.ZIP", 20);
    // The labels are out of order and one of them has no file, so a run has to sort and to drop
    // before the label file is right.
    board.WriteLabels({
        {"C:\\UPLOADS\\B.ZIP", "second", UtcStamp(1997, 7, 10), 20},
        {"C:\\FILES", "All files", UtcStamp(1997, 1, 1), 0},
        {"C:\\FILES\\GONE.ZIP", "gone", UtcStamp(1997, 1, 2), 30},
        {"C:\\FILES\\A.ZIP", "first", UtcStamp(1997, 1, 3), 10},
    });
    board.WriteText(board.OnC(OLD), "the night before");
    board.WriteText(board.OnC("BBS/INDEX.TXT"), Dos("the index of the night before\n"));
    board.WriteText(board.InHome("KORVANT.LOG"), Dos("the log of the night before\n"));
    board.WriteText(board.InHome("KORVANT.DAT"), "");
    SetModifiedTime(board.InHome("KORVANT.DAT"), UtcStamp(1997, 7, 1));
}

// The bytes of every file, for "the same files byte for byte".
std::map<std::string, std::string> FileBytes(const Board &board)
{
    std::map<std::string, std::string> files;
    // Snapshot supplies the names of the files here. Its times and owners are left out, because
    // two boards filled one after the other differ in them.
    for (const auto &entry : Snapshot(board.home))
        if (StartsWith(entry.second, "file "))
            files[entry.first] = ReadFile(board.InHome(entry.first)) + " " + DosAttrib(board.InHome(entry.first));
    return files;
}

void ExpectRefusedAsBusy(const RunResult &run)
{
    // Used after a run that met a held lock. Since its assertions are fatal to this function
    // alone, the caller goes on to compare the files either way.
    EXPECT_EQ(run.status, 1);
    // Before the panel: column 11 of row 23 of an empty screen.
    ASSERT_EQ(run.rows.size(), 25u);
    // The dump drops blanks at the end of a row, so an untouched row is an empty string. The rows
    // count from 1 on the screen and from 0 in the vector.
    for (int row = 1; row <= 25; row++)
        EXPECT_EQ(run.rows[row - 1], row == 23 ? std::string(10, ' ') + BUSY : "") << "row " << row;
    // Exactly one line: a refused run must not add further complaints.
    std::vector<std::string> lines = Lines(run.errors);
    ASSERT_EQ(lines.size(), 1u) << run.errors;
    EXPECT_TRUE(StartsWith(lines[0], std::string("korvant: ") + BUSY)) << lines[0];
}

TEST(OneRunAtATime, ASecondRunOnTheBoardChangesNothingAndTheFirstEndsAsIfAlone)
{
    // The same board twice: one for the overlap, one for a run alone.
    Board alone;
    FillSmallBoard(alone);
    // The run alone has the same arguments, zone and clock as the held one, which is what allows
    // its screen and files to be compared byte for byte.
    RunResult single = alone.Run({"FDIL"}, [] {
        UtcZone();
        ClockFix(NIGHT);
    });
    ASSERT_EQ(single.status, 0) << single.errors;

    // The first run may have got as far as the lock on the board home or also hold the one on the
    // base directory. The second has to be refused in both cases.
    const struct {
        const char *what;
        std::vector<std::string> lockDirs;
    } cases[] = {
        {"board home", {""}},
        {"board home and base directory", {"", "C:\\BBS"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Board board;
        FillSmallBoard(board);
        HeldRun first(board, {"FDIL"}, c.lockDirs, NIGHT);
        // Taken while the first run is stopped with its locks held, so any difference afterwards
        // comes from the second run.
        std::map<std::string, std::string> before = Snapshot(board.home);
        RunResult second = board.Run({"FDIL"});
        ExpectRefusedAsBusy(second);
        EXPECT_EQ(Snapshot(board.home), before);

        RunResult done = first.Finish();
        EXPECT_EQ(done.status, 0) << done.errors;
        EXPECT_EQ(done.screen, single.screen);
        EXPECT_EQ(done.errors, single.errors);
        // The second run's attempt must leave no mark on the first one's result, in the log or
        // anywhere else.
        EXPECT_EQ(FileBytes(board), FileBytes(alone));
    }
}

TEST(OneRunAtATime, AnotherProcessHoldingTheBoardHomeOrTheBaseDirectory)
{
    // Two board homes sharing one base directory: the second home's drive C:
    // is the first one's.
    Board first, second;
    FillSmallBoard(first);
    second.WriteDefaultConfig();
    ASSERT_EQ(unlink(second.InHome("dosdevices/c:").c_str()), 0);
    ASSERT_EQ(symlink(first.driveC.c_str(), second.InHome("dosdevices/c:").c_str()), 0);
    second.WriteText(second.InHome("KORVANT.LOG"), "the second home's log");

    const struct {
        const char *what;
        std::string lockedDir;
        const Board *runOn;
        std::string named;  // the directory as the line on stderr names it
    } cases[] = {
        {"board home held", first.home, &first, first.home},
        {"base directory held, the run from its own home", first.OnC("BBS"), &first, first.InHome("dosdevices/c:/BBS")},
        {"base directory held, the run from the other home", first.OnC("BBS"), &second,
         second.InHome("dosdevices/c:/BBS")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> before = Snapshot(first.home), beforeSecond = Snapshot(second.home);
        {
            ForeignLock lock(c.lockedDir);
            RunResult run = c.runOn->Run({"FDIL"});
            ExpectRefusedAsBusy(run);
            EXPECT_EQ(run.errors,
                      std::string("korvant: ") + BUSY + ": " + c.named + ": " + strerror(EWOULDBLOCK) + "\n");
        }
        EXPECT_EQ(Snapshot(first.home), before);
        EXPECT_EQ(Snapshot(second.home), beforeSecond);
    }
    // Released, the run goes through.
    RunResult run = second.Run({"FDIL"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(RecordPaths(ReadRecords(first.OnC(SYS))),
              (std::vector<std::string>{"C:\\FILES", "C:\\FILES\\A.ZIP", "C:\\UPLOADS\\B.ZIP"}));
}

// ---- 3. Lookups that fail ----------------------------------------------------------------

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
        // What a successful lookup makes of a label: the size comes from the disk, all other bytes
        // stay as read, the filler included.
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
    // A.ZIP is the one label here that can be looked up, so it alone takes its size from the disk.
    // LOOP.ZIP keeps its 44, and the three others are dropped.
    LabelRecord a = labels[4];
    a.size = 10;
    EXPECT_EQ(ReadFile(board.OnC(SYS)), Bytes({a, labels[3]}));
    EXPECT_EQ(Field(run, 15), "     3");
    EXPECT_EQ(Field(run, 16), "     2");
    std::string log = ReadFile(board.InHome("KORVANT.LOG"));
    EXPECT_NE(log.find("Label kept, its lookup failed: C:\\FILES\\LOOP.ZIP: "), std::string::npos) << log;
    // The text has no ending after the name, so this also covers the label A.ZIP\X.ZIP below the
    // file.
    EXPECT_EQ(log.find("Label kept, its lookup failed: C:\\FILES\\A.ZIP"), std::string::npos) << log;
    EXPECT_EQ(log.find("Label kept, its lookup failed: C:\\FILES\\GONE.ZIP"), std::string::npos) << log;
    EXPECT_EQ(log.find("Label kept, its lookup failed: C:\\FILES\\NODIR"), std::string::npos) << log;
}

TEST_F(Lookups, WithoutLTheLogStaysEmpty)
{
    RunResult run = board.Run({}, [] { FaultInjectErrno(FAULT_LOOKUP, "A.ZIP", EIO, true); });
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(ReadFile(board.InHome("KORVANT.LOG")), "");
    // Of the five labels only GONE.ZIP is missing: the failed lookup keeps its label whether or
    // not it is logged.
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
            // Each label differs from its file in case, so a plain lookup by name fails on a file
            // system that tells cases apart, and a listing is needed, which takes a file handle.
            snprintf(disk, sizeof disk, "FILE%d.zip", f);
            snprintf(label, sizeof label, "File%d.ZIP", f);
            board.MakeFile(dirs[d] + "/" + disk, (size_t)(100 + f));
            std::string dos = "C:\\" + dirs[d] + "\\" + label;
            for (char &ch : dos)
                if (ch == '/')
                    ch = '\\';
            // The size 1 is a marker. The files have 100 to 104 bytes, so a record with 1 was kept
            // as read and one with 100 or more was looked up.
            read.push_back(MakeRecord({dos, "mixed case", (int32_t)f, 1}));
        }
    board.WriteRecords(read);
    const std::string labels = Bytes(read);

    int completed = 0, keptAsRead = 0;
    // Standard input, output and error normally take three handles, so the lowest limit leaves the
    // run a single one.
    for (int limit = 4; limit <= 24; limit++) {
        SCOPED_TRACE("file handles " + std::to_string(limit));
        board.WriteText(board.OnC(SYS), labels);
        // All limits share one board, so whatever the last run left beside the label file is
        // removed before the next.
        unlink(board.OnC(OLD).c_str());
        unlink(board.OnC("BBS/YAPPLBL.NEW").c_str());
        unlink(board.OnC("BBS/YAPPLBL.TMP").c_str());
        RunResult run = board.Run({}, [limit] {
            // The limit is set in the child, so the test process keeps its own.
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
        // The count is what matters here: when handles run out, a label may keep its old size but
        // must not be taken for one whose file is gone.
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
    // If every limit had stopped the run early, the checks on the labels would never have been
    // reached.
    EXPECT_GT(completed, 0);
}

// A run killed anywhere before its rotation, then YAPPLBL.SYS lost (deleted
// by hand, or an older version's rotation cut off): the next night must not
// take the unfinished run's YAPPLBL.NEW for a complete one. Every label that
// YAPPLBL.SYS and YAPPLBL.OLD held between them is still held afterwards.
std::set<std::string> RecordSet(const std::string &hostPath)
{
    std::set<std::string> records;
    for (const LabelRecord &record : ReadRecords(hostPath))
        records.insert(RecordBytes(record));
    return records;
}

TEST(CrashTest, AKilledRunAndALostLabelFileLoseNoLabelTheNextNight)
{
    CrashBoard crash;
    // Every night before left the label file it read as YAPPLBL.OLD.
    crash.board.WriteText(crash.board.OnC(OLD), crash.labels);
    const std::string &source = crash.board.home;
    const std::string tmp = "BBS/YAPPLBL.TMP";
    int tried = 0, lost = 0;
    for (long k = 1;; k++) {
        Board board;
        RunResult run = RunKilledAt(source, board, k);
        if (run.status != -1)
            break;
        ASSERT_LT(k, 100000);
        // From the rotation on YAPPLBL.TMP is gone: the other crash test's
        // ground, where YAPPLBL.SYS is never missing.
        if (!FileExists(board.OnC(tmp)))
            continue;
        SCOPED_TRACE("killed before change " + std::to_string(k));
        tried++;
        std::set<std::string> held = RecordSet(board.OnC(OLD));
        ASSERT_EQ(unlink(board.OnC(SYS).c_str()), 0);
        const std::string newBytes = ReadFile(board.OnC("BBS/YAPPLBL.NEW"));
        const std::string tmpBytes = ReadFile(board.OnC(tmp));

        RunResult next = board.Run({"FDI"}, UtcZone);
        EXPECT_EQ(next.status, 1) << next.errors;
        EXPECT_EQ(ScreenRow(next, 23), StatusRow("", "YAPPLBL.SYS missing; restore it from YAPPLBL.OLD"));
        std::set<std::string> after = RecordSet(board.OnC(SYS));
        std::set<std::string> old = RecordSet(board.OnC(OLD));
        after.insert(old.begin(), old.end());
        bool whole = true;
        for (const std::string &record : held)
            whole = whole && after.count(record) == 1;
        if (!whole)
            lost++;
        EXPECT_TRUE(whole);
        // Nothing replaced: the three files as the killed run left them.
        EXPECT_FALSE(FileExists(board.OnC(SYS)));
        EXPECT_EQ(ReadFile(board.OnC(OLD)), crash.labels);
        EXPECT_EQ(ReadFile(board.OnC("BBS/YAPPLBL.NEW")), newBytes);
        EXPECT_EQ(ReadFile(board.OnC(tmp)), tmpBytes);
    }
    printf("[ crash    ] %d kill points before the rotation, then YAPPLBL.SYS removed: %d catalogues lost\n", tried,
           lost);
    EXPECT_GT(tried, 10);
    EXPECT_EQ(lost, 0);
}

// ---- 4. Drives that are not there tonight ---------------------------------------------------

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
    // The board has no entry for a: or b:, which would stop the run for any other drive letter.
    // Here the four floppy labels are dropped and the run goes on.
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
    // Two labels for the same file, apart only in the case of the drive letter. The lower-case one
    // is looked up and its size goes from 5 to the 2 bytes on the disk; the upper-case one is
    // dropped although the file is there.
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

// ---- 5. The board writes the label file during the run ----------------------------------------

// The steps of a run without options up to the rotation, `during` (what
// the board does meanwhile), then the rotation; in the child of Board::Run,
// which collects the screen and the exit status.
std::function<void()> RunWithBoardWriting(const std::function<void()> &during)
{
    // The function is captured by value because the caller's temporary is gone when the child runs
    // it. Board::Run gets the result as its prepare step, and since that ends in exit, the run
    // that would normally follow does not start.
    return [during] {
        // argv needs writable characters, which a string literal does not give.
        static char name[] = "korvant";
        static char *argv[] = {name, nullptr};
        PlatformStart();
        // 99 is kept apart from the run's own status 1, so a setup that failed is not mistaken for
        // a refused rotation.
        if (!StartRun(1, argv))
            exit(99);
        DrawPanel();
        CompleteInterruptedRotation();
        OpenLabelFiles();
        CheckExistence();
        SortLabels();
        ShowStatus(STATUS_WRITING);
        OpenLists();
        WritingPass();
        ReleaseOffsetTable();
        // The last moment that counts: the labels have been read and the new file written, and the
        // next step would replace YAPPLBL.SYS.
        during();
        RotateLabelFiles();
        // Reached only when the rotation succeeds. When it finds the label file changed, it ends
        // the process itself with status 1.
        exit(0);
    };
}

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
        if (c.how == 0) {
            written = Bytes(read) + RecordBytes(upload);
        } else {
            std::vector<LabelRecord> changed = read;
            snprintf(changed[0].label, sizeof changed[0].label, "second, described anew");
            written = Bytes(changed);
        }
        const int how = c.how;
        // clang-format off
        RunResult run = board.Run({}, RunWithBoardWriting([how, sysHost, written] {
            struct stat st;
            stat(sysHost.c_str(), &st);
            if (how == 0) {
                int fd = open(sysHost.c_str(), O_WRONLY | O_APPEND);
                if (write(fd, written.data() + st.st_size, written.size() - (size_t)st.st_size) < 0)
                    exit(98);
                close(fd);
            } else if (how == 1) {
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
                std::string upload = sysHost + ".UP";
                int fd = open(upload.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (write(fd, written.data(), written.size()) < 0)
                    exit(98);
                close(fd);
                struct timespec times[2] = {st.st_mtim, st.st_mtim};
                utimensat(AT_FDCWD, upload.c_str(), times, 0);
                rename(upload.c_str(), sysHost.c_str());
            }
        }));
        // clang-format on
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_EQ(ScreenRow(run, 23), StatusRow(WRITING, CHANGED));
        EXPECT_EQ(ScreenRow(run, 20), MessageRow("", ""));
        std::vector<std::string> lines = Lines(run.errors);
        ASSERT_EQ(lines.size(), 1u) << run.errors;
        EXPECT_TRUE(StartsWith(lines[0], std::string("korvant: ") + CHANGED)) << lines[0];
        EXPECT_EQ(ReadFile(sysHost), written);
        EXPECT_EQ(ReadFile(board.OnC(OLD)), "the night before");

        // The next night reads what the board wrote.
        RunResult next = board.Run({});
        EXPECT_EQ(next.status, 0) << next.errors;
        EXPECT_EQ(ReadFile(board.OnC(OLD)), written);
        std::vector<std::string> paths = {"C:\\FILES", "C:\\FILES\\A.ZIP", "C:\\FILES\\B.ZIP"};
        if (c.how == 0)
            paths.push_back("C:\\UPLOADS\\NEW.ZIP");
        EXPECT_EQ(RecordPaths(ReadRecords(sysHost)), paths);
    }
}

TEST(LabelFileWrittenDuringTheRun, UntouchedItIsRotatedAsUsual)
{
    Board board;
    board.WriteDefaultConfig();
    board.MakeFile("FILES/A.ZIP", 10);
    board.WriteLabels({{"C:\\FILES\\A.ZIP", "first", 3, 10}, {"C:\\FILES", "All files", 2, 0}});
    const std::string read = ReadFile(board.OnC(SYS));
    // The counterpart with nothing written in between. It shows that the refusals above come from
    // the change and not from the way the steps are called here.
    RunResult run = board.Run({}, RunWithBoardWriting([] {}));
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(ReadFile(board.OnC(OLD)), read);
    EXPECT_EQ(RecordPaths(ReadRecords(board.OnC(SYS))), (std::vector<std::string>{"C:\\FILES", "C:\\FILES\\A.ZIP"}));
}

// ---- 6. A rotation an older run left half done -------------------------------------------------

TEST(InterruptedRotation, IsCompletedAndTheRunGoesOn)
{
    Board board;
    board.WriteDefaultConfig();
    board.MakeFile("FILES/A.ZIP", 10);
    board.MakeFile("FILES/B.ZIP", 20);
    // YAPPLBL.SYS is deliberately not written. The board holds YAPPLBL.NEW and YAPPLBL.OLD, the
    // state between the two renames.
    const std::vector<LabelRecord> pending = {
        MakeRecord({"C:\\FILES\\B.ZIP", "second", 1, 20}, 'b'),
        MakeRecord({"C:\\FILES", "All files", 2, 0}, 'f'),
        MakeRecord({"C:\\FILES\\A.ZIP", "first", 3, 10}, 'a'),
    };
    board.WriteRecords(pending, "BBS/YAPPLBL.NEW");
    board.WriteText(board.OnC(OLD), "the label file that run read");
    RunResult run = board.Run({});
    EXPECT_EQ(run.status, 0) << run.errors;
    const std::string completed = "YAPPLBL.NEW of an interrupted run is now YAPPLBL.SYS.";
    EXPECT_EQ(run.errors, "korvant: " + completed + "\n");
    // The pending file is first made the label file, and the run then reads and sorts it: the
    // directory, A.ZIP, B.ZIP.
    EXPECT_EQ(ReadFile(board.OnC(SYS)), RecordBytes(pending[1]) + RecordBytes(pending[2]) + RecordBytes(pending[0]));
    // The file just completed counts as tonight's original, so it replaces the older YAPPLBL.OLD.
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
        const std::string tmpBytes = RecordBytes(record) + RecordBytes(record);
        board.WriteText(board.OnC("BBS/YAPPLBL.TMP"), tmpBytes);
        board.WriteText(board.OnC(OLD), "the last complete label file");
        RunResult run = board.Run({"FDI"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(ScreenRow(run, 23), StatusRow("", message));
        std::vector<std::string> lines = Lines(run.errors);
        ASSERT_EQ(lines.size(), 1u) << run.errors;
        EXPECT_TRUE(StartsWith(lines[0], "korvant: " + message + ": ")) << lines[0];
        const std::string old = board.InHome("dosdevices/c:/BBS/YAPPLBL.OLD");
        const std::string sys = board.InHome("dosdevices/c:/BBS/YAPPLBL.SYS");
        EXPECT_TRUE(EndsWith(lines[0], "cp -p '" + old + "' '" + sys + "'")) << lines[0];
        EXPECT_FALSE(FileExists(board.OnC(SYS)));
        EXPECT_EQ(ReadFile(board.OnC(OLD)), "the last complete label file");
        EXPECT_EQ(FileExists(board.OnC("BBS/YAPPLBL.NEW")), c.pending);
        EXPECT_EQ(ReadFile(board.OnC("BBS/YAPPLBL.NEW")), c.pendingBytes);
        EXPECT_EQ(ReadFile(board.OnC("BBS/YAPPLBL.TMP")), tmpBytes);
        EXPECT_FALSE(FileExists(board.OnC("BBS/INDEX.TXT")));
    }
}

// ---- 7. Owners and modes of the files a run replaces -------------------------------------------

struct Owner {
    unsigned uid, gid, mode;
    // Needed by EXPECT_EQ, together with the output operator below, which lets a failure show
    // owner and octal mode instead of raw bytes.
    bool operator==(const Owner &o) const { return uid == o.uid && gid == o.gid && mode == o.mode; }
};

std::ostream &operator<<(std::ostream &out, const Owner &o)
{
    char text[64];
    snprintf(text, sizeof text, "%u:%u %04o", o.uid, o.gid, o.mode);
    return out << text;
}

Owner OwnerOf(const std::string &hostPath)
{
    struct stat st;
    // A missing file gives values that no expected owner has, so the comparison fails and prints
    // them.
    if (stat(hostPath.c_str(), &st) != 0)
        return {~0u, ~0u, 0};
    // The mask removes the file type and leaves the permission bits with set-user-ID, set-group-ID
    // and sticky.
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
    ASSERT_EQ(setxattr(board.OnC("FILES/FILES.BBS").c_str(), "user.DOSATTRIB", "0x2", 3, 0), 0);
    board.WriteText(board.OnC("FILES/DESCRIPT.ION"), Dos("A.ZIP  old\n"));
    board.WriteText(board.InHome("KORVANT.DAT"), "");
    SetModifiedTime(board.InHome("KORVANT.DAT"), UtcStamp(1997, 7, 1));
    // The paths start at the board home, not at drive_c, because KORVANT.DAT lies in the home
    // itself.
    const char *const replaced[] = {"drive_c/BBS/YAPPLBL.SYS", "drive_c/BBS/INDEX.TXT", "drive_c/FILES/FILES.BBS",
                                    "drive_c/FILES/DESCRIPT.ION", "KORVANT.DAT"};
    for (const char *name : replaced) {
        // The owner differs from root, who runs the test, and the mode from what the umask gives,
        // so a file that merely took the defaults shows up.
        ASSERT_EQ(chown(board.InHome(name).c_str(), 1234, 1234), 0) << name;
        ASSERT_EQ(chmod(board.InHome(name).c_str(), 0664), 0) << name;
    }

    // With this umask a file created with 0666 comes out as 0600, which is what the files without
    // a predecessor must have. It is set in the child and does not touch the test process.
    RunResult run = board.Run({"FDI"}, [] { umask(077); });
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(RecordPaths(ReadRecords(board.OnC(SYS))),
              (std::vector<std::string>{"C:\\FILES", "C:\\FILES\\A.ZIP", "C:\\UPLOADS\\B.ZIP"}));
    EXPECT_EQ(ReadFile(board.OnC("BBS/INDEX.OLD")), Dos("the index of the night before\n"));
    // The two lists must really have been rewritten; a file left alone would keep its owner and
    // mode without proving anything.
    EXPECT_NE(ReadFile(board.OnC("FILES/FILES.BBS")), Dos("A.ZIP  old\n"));
    EXPECT_NE(ReadFile(board.OnC("FILES/DESCRIPT.ION")), Dos("A.ZIP  old\n"));
    for (const char *name : replaced)
        EXPECT_EQ(OwnerOf(board.InHome(name)), (Owner{1234, 1234, 0664})) << name;
    // YAPPLBL.OLD and INDEX.OLD are the files that were there.
    EXPECT_EQ(OwnerOf(board.OnC(OLD)), (Owner{1234, 1234, 0664}));
    // The old index was moved aside rather than copied by root, so it has kept its owner and mode.
    EXPECT_EQ(OwnerOf(board.OnC("BBS/INDEX.OLD")), (Owner{1234, 1234, 0664}));
    // No predecessor: the umask's mode, the run's owner.
    for (const char *name : {"drive_c/UPLOADS/FILES.BBS", "drive_c/UPLOADS/DESCRIPT.ION", "drive_c/BBS/DESCRIPT.ION"})
        EXPECT_EQ(OwnerOf(board.InHome(name)), (Owner{0, 0, 0600})) << name;
}

}  // namespace
