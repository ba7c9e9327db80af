// The catalogue survives a run killed at any change of the disk: the labels
// stay under one of their two names, the next night gives what a night
// without the kill gives, and a label file lost after the kill costs no
// label.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "catalogue_fixture.h"
#include "labels/label_file.h"
#include "platform/faults.h"

namespace {

// ---- Copies of a board -------------------------------------------------------

// Copies the tree at `from` into `to` (which exists): directories, links as
// links, files with their bytes, DOS attributes and modification times.
void CopyTree(const std::string &from, const std::string &to)
{
    DIR *dir = opendir(from.c_str());
    ASSERT_NE(dir, nullptr) << from;
    while (struct dirent *e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string source = from + "/" + name, target = to + "/" + name;
        struct stat st;
        ASSERT_EQ(lstat(source.c_str(), &st), 0) << source;
        if (S_ISDIR(st.st_mode)) {
            if (mkdir(target.c_str(), st.st_mode & 07777) != 0) {
                ASSERT_EQ(errno, EEXIST) << target;
            }
            CopyTree(source, target);
        } else if (S_ISLNK(st.st_mode)) {
            char link[4096];
            ssize_t n = readlink(source.c_str(), link, sizeof link - 1);
            ASSERT_GT(n, 0) << source;
            link[n] = '\0';
            unlink(target.c_str());
            ASSERT_EQ(symlink(link, target.c_str()), 0) << target;
        } else {
            std::string bytes = ReadFile(source);
            int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, st.st_mode & 07777);
            ASSERT_GE(fd, 0) << target;
            ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
            close(fd);
            char value[64];
            ssize_t length = getxattr(source.c_str(), "user.DOSATTRIB", value, sizeof value);
            if (length > 0) {
                ASSERT_EQ(setxattr(target.c_str(), "user.DOSATTRIB", value, (size_t)length, 0), 0);
            }
            SetModifiedTime(target, st.st_mtim.tv_sec);
        }
    }
    closedir(dir);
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

// The changes of the disk that a whole run makes, counted by the crash seam
// and handed back by an exit handler of the child.
char ChangesFile[512];

void RecordChanges()
{
    FILE *f = fopen(ChangesFile, "w");
    if (f != nullptr) {
        fprintf(f, "%ld", DiskChanges);
        fclose(f);
    }
}

// ---- A run killed at every change of the disk ------------------------------------

// An FDI run on a copy of the board at `source`, killed before the change
// numbered `k`.
RunResult RunKilledAt(const std::string &source, Board &board, long k)
{
    CopyTree(source, board.home);
    return board.Run({"FDI"}, [k] {
        InUtc();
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
            InUtc();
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

        RunResult next = board.Run({"FDI"}, InUtc);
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

        RunResult next = board.Run({"FDI"}, InUtc);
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

}  // namespace
