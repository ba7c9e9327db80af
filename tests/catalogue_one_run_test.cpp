// One run at a time on a board: a second run, or another process holding
// the board home or the base directory, is refused before it changes
// anything, and the first run ends as if it had been alone.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "catalogue_fixture.h"
#include "platform/board_lock.h"
#include "platform/clock.h"
#include "platform/dospath.h"
#include "run/run_sequence.h"

namespace {

// ---- One run at a time ---------------------------------------------------------------

const char BUSY[] = "another run of korvant holds this board";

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

// A first run caught in the middle: a child that takes the board's locks as
// a run does, waits until it is let go, and then makes the whole run.
class HeldRun {
public:
    HeldRun(const Board &board, const std::vector<std::string> &args, const std::vector<std::string> &lockDirs,
            int64_t now)
    {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(go), 0);
        fflush(stdout);
        fflush(stderr);
        screenPath = board.home + "/.first-screen";
        errorsPath = board.home + "/.first-errors";
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(go[1]);
            if (chdir(board.home.c_str()) != 0)
                _exit(127);
            SendToFile(1, screenPath);
            SendToFile(2, errorsPath);
            unsetenv("WINEPREFIX");
            DosPathForget();
            InUtc();
            ClockFix(now);
            char held = 1;
            for (const std::string &dir : lockDirs)
                if (DosLockDirectory(dir.c_str()) != 0)
                    held = 0;
            if (write(ready[1], &held, 1) != 1)
                _exit(126);
            char wait;
            if (read(go[0], &wait, 1) < 0)
                _exit(125);
            std::vector<char *> argv;
            argv.push_back(const_cast<char *>("korvant"));
            for (const std::string &arg : args)
                argv.push_back(const_cast<char *>(arg.c_str()));
            argv.push_back(nullptr);
            exit(RunMaintenance((int)args.size() + 1, argv.data()));
        }
        close(ready[1]);
        close(go[0]);
        char held = 0;
        EXPECT_EQ(read(ready[0], &held, 1), 1);
        EXPECT_EQ(held, 1) << "the first run could not take its locks";
        close(ready[0]);
    }

    // Lets the first run go on and waits for its end.
    RunResult Finish()
    {
        char go_ = 1;
        EXPECT_EQ(write(go[1], &go_, 1), 1);
        close(go[1]);
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        RunResult result;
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
        fd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << hostDir;
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << hostDir;
    }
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
    for (const auto &entry : Snapshot(board.home))
        if (StartsWith(entry.second, "file "))
            files[entry.first] = ReadFile(board.InHome(entry.first)) + " " + DosAttrib(board.InHome(entry.first));
    return files;
}

void ExpectRefusedAsBusy(const RunResult &run)
{
    EXPECT_EQ(run.status, 1);
    // Before the panel: column 11 of row 23 of an empty screen.
    ASSERT_EQ(run.rows.size(), 25u);
    for (int row = 1; row <= 25; row++)
        EXPECT_EQ(run.rows[row - 1], row == 23 ? std::string(10, ' ') + BUSY : "") << "row " << row;
    std::vector<std::string> lines = Lines(run.errors);
    ASSERT_EQ(lines.size(), 1u) << run.errors;
    EXPECT_TRUE(StartsWith(lines[0], std::string("korvant: ") + BUSY)) << lines[0];
}

TEST(OneRunAtATime, ASecondRunOnTheBoardChangesNothingAndTheFirstEndsAsIfAlone)
{
    // The same board twice: one for the overlap, one for a run alone.
    Board alone;
    FillSmallBoard(alone);
    RunResult single = alone.Run({"FDIL"}, [] {
        InUtc();
        ClockFix(NIGHT);
    });
    ASSERT_EQ(single.status, 0) << single.errors;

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
        std::map<std::string, std::string> before = Snapshot(board.home);
        RunResult second = board.Run({"FDIL"});
        ExpectRefusedAsBusy(second);
        EXPECT_EQ(Snapshot(board.home), before);

        RunResult done = first.Finish();
        EXPECT_EQ(done.status, 0) << done.errors;
        EXPECT_EQ(done.screen, single.screen);
        EXPECT_EQ(done.errors, single.errors);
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

}  // namespace
