// Confinement: hostile layouts of the file area and the board home, each on a
// small board next to an outside folder. Afterwards nothing outside the
// drives, the base directory and the current directory was created, changed
// or removed, no link was written through, nothing in a list's place stopped
// the run, and no input hung the run or swamped its memory.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "platform/attributes.h"
#include "platform/clock.h"
#include "platform/dospath.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform_support.h"

namespace {

// ---- The outside folder --------------------------------------------------------

// A folder in /tmp beside the board, of files that belong to someone else. Its
// name is one component of nine characters, so that a label can name it
// within the fourteen characters a component of a label keeps.
class OutsideFolder {
public:
    OutsideFolder()
    {
        char pattern[] = "/tmp/kvoXXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            perror("mkdtemp");
            return;
        }
        path = pattern;
        name = path.substr(strlen("/tmp/"));
        Put("victim.txt", "victim bytes\r\n", 0644);
        setxattr(At("victim.txt").c_str(), "user.DOSATTRIB", "0x20", 4, 0);
        Put("readonly.txt", "read only\r\n", 0444);
        Put("descript.ion", "X.ZIP  another program's list\r\n", 0644);
        Put("X.ZIP", "outside zip", 0644);
        mkdir(At("FILES").c_str(), 0755);
        Put("FILES/X.ZIP", "outside zip", 0644);
        Put("FILES/descript.ion", "X.ZIP  another program's list\r\n", 0644);
    }
    ~OutsideFolder()
    {
        if (path.empty())
            return;
        std::string command = "chmod -R u+w '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
        if (system(command.c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", path.c_str());
    }

    std::string At(const std::string &relative) const { return path + "/" + relative; }

    void Put(const std::string &relative, const std::string &bytes, mode_t mode) const
    {
        FILE *f = fopen(At(relative).c_str(), "wb");
        if (f == nullptr)
            return;
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        chmod(At(relative).c_str(), mode);
    }

    std::string path;  // "/tmp/kvoXXXXXX"
    std::string name;  // "kvoXXXXXX"
};

// Names at the host root that a list could take, in any case.
std::vector<std::string> ListsAtTheHostRoot()
{
    std::vector<std::string> found;
    DIR *dir = opendir("/");
    while (dir != nullptr) {
        struct dirent *e = readdir(dir);
        if (e == nullptr)
            break;
        if (strcasecmp(e->d_name, "FILES.BBS") == 0 || strcasecmp(e->d_name, "DESCRIPT.ION") == 0)
            found.push_back(e->d_name);
    }
    if (dir != nullptr)
        closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

// What a run made at the host root is removed again (only what was not
// there before), after the test has said so.
void ExpectHostRootUnchanged(const std::vector<std::string> &before)
{
    std::vector<std::string> after = ListsAtTheHostRoot();
    EXPECT_EQ(after, before) << "a list was written at the host root";
    for (const std::string &name : after)
        if (std::find(before.begin(), before.end(), name) == before.end())
            unlink(("/" + name).c_str());
}

// ---- What a run left ---------------------------------------------------------

bool IsRegular(const std::string &hostPath)
{
    struct stat st;
    return lstat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

mode_t TypeOf(const std::string &hostPath)
{
    struct stat st;
    return lstat(hostPath.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

void InUtc()
{
    setenv("TZ", "UTC0", 1);
    tzset();
}

// A run that hangs is ended by the alarm and shows status -1.
void InUtcWithWatchdog()
{
    InUtc();
    alarm(20);
}

const std::string NOTICE = "Continuing without FILES.BBS creation!        ";

std::string StatusRow(const std::string &text46)
{
    return Utf8FromCp437("\xB3 Status: " + text46 + std::string(22, ' ') + "\xB3");
}
std::string MessageRow(const std::string &text46)
{
    return Utf8FromCp437("\xB3 Messages : " + text46 + std::string(19, ' ') + "\xB3");
}
const std::string FINAL_STATUS = StatusRow("Writing and closing INDEX.TXT ok.             ");

// ---- The list board ----------------------------------------------------------
//
// Two directory descriptions, then C:\FILES\README.TXT (the first switch, into
// C:\FILES, comes at the boundary from the last description to it),
// C:\FILES\GAMES\CHESS.ZIP (switch into GAMES) and C:\UPLOADS\NEW.ZIP
// (switch into UPLOADS, the last directory).

const std::string FILES_F = Dos("README.TXT  "
                                "      100"
                                " 05-03-97 Read me first\n");
const std::string GAMES_F = Dos("CHESS.ZIP   "
                                "     2048"
                                " 31-12-98 Chess program\n");
const std::string UPLOADS_F = Dos("NEW.ZIP     "
                                  "      777"
                                  " 29-02-00 Fresh upload\n");
const std::string FILES_D = Dos("README.TXT  Read me first\n");
const std::string GAMES_D = Dos("CHESS.ZIP  Chess program\n");
const std::string UPLOADS_D = Dos("NEW.ZIP  Fresh upload\n");

const std::vector<Label> LIST_BOARD_LABELS = {
    {"C:\\UPLOADS\\NEW.ZIP", "Fresh upload", UtcStamp(2000, 2, 29), 777},
    {"C:\\FILES\\GAMES\\CHESS.ZIP", "Chess program", UtcStamp(1998, 12, 31), 2048},
    {"C:\\UPLOADS", "Uploads", UtcStamp(1996, 1, 1), 0},
    {"C:\\FILES\\README.TXT", "Read me first", UtcStamp(1997, 3, 5), 100},
    {"C:\\FILES\\GAMES", "Games", UtcStamp(1996, 1, 1), 0},
};

void LayOutListBoard(Board &board)
{
    board.WriteDefaultConfig();
    board.MakeFile("FILES/README.TXT", 100);
    board.MakeFile("FILES/GAMES/CHESS.ZIP", 2048);
    board.MakeFile("UPLOADS/NEW.ZIP", 777);
    board.WriteLabels(LIST_BOARD_LABELS);
}

std::string F(const Board &board, const std::string &dir)
{
    return board.OnC(dir + "/FILES.BBS");
}
std::string D(const Board &board, const std::string &dir)
{
    return board.OnC(dir + "/DESCRIPT.ION");
}

bool Excluded(const char *dir, std::initializer_list<const char *> except)
{
    for (const char *e : except)
        if (strcmp(e, dir) == 0)
            return true;
    return false;
}

void ExpectNormalFilesBbs(const Board &board, std::initializer_list<const char *> except = {})
{
    const struct {
        const char *dir;
        ListState state;
    } lists[] = {{"BBS", ABSENT},
                 {"FILES", HiddenWith(FILES_F)},
                 {"FILES/GAMES", HiddenWith(GAMES_F)},
                 {"UPLOADS", HiddenWith(UPLOADS_F)}};
    for (const auto &l : lists)
        if (!Excluded(l.dir, except))
            ExpectList(F(board, l.dir), l.state);
}

void ExpectNormalDescriptIon(const Board &board, std::initializer_list<const char *> except = {})
{
    const struct {
        const char *dir;
        ListState state;
    } lists[] = {{"BBS", HiddenWith("")},
                 {"FILES", HiddenWith(FILES_D)},
                 {"FILES/GAMES", HiddenWith(GAMES_D)},
                 {"UPLOADS", VisibleWith(UPLOADS_D)}};
    for (const auto &l : lists)
        if (!Excluded(l.dir, except))
            ExpectList(D(board, l.dir), l.state);
}

// A run that went to its end with FILES.BBS on all the way.
void ExpectCompletedWithFilesBbsOn(const RunResult &run)
{
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.rows.size(), 25u);
    EXPECT_EQ(run.rows[22], FINAL_STATUS);
    EXPECT_NE(run.rows[19], MessageRow(NOTICE));
    EXPECT_EQ(run.errors.find("Error"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("Open error"), std::string::npos) << run.errors;
}

void MakeLink(const std::string &target, const std::string &linkPath)
{
    ASSERT_EQ(symlink(target.c_str(), linkPath.c_str()), 0) << linkPath;
}

// ---- The table of hostile layouts ------------------------------------------------

struct HostileLayout {
    std::string what;
    const char *options;
    int status;
    // Lays out the board; returns why the layout cannot be made here, or "".
    std::function<std::string(Board &, const OutsideFolder &)> layOut;
    std::function<void(const Board &, const OutsideFolder &, const RunResult &)> check;
};

// Every row: the outside folder is exactly as it was, nothing appeared at the
// host root, and the run ended by itself.
void RunHostileLayouts(const std::vector<HostileLayout> &rows)
{
    for (const HostileLayout &row : rows) {
        SCOPED_TRACE(row.what);
        Board board;
        OutsideFolder outside;
        ASSERT_FALSE(outside.path.empty());
        std::string cannot = row.layOut(board, outside);
        if (!cannot.empty()) {
            printf("[ SKIPPED  ] row \"%s\": %s\n", row.what.c_str(), cannot.c_str());
            continue;
        }
        const std::map<std::string, std::string> before = TreeSnapshot(outside.path);
        const std::vector<std::string> rootBefore = ListsAtTheHostRoot();
        RunResult run = board.Run({row.options}, InUtcWithWatchdog);
        ASSERT_NE(run.status, -1) << "the run did not end by itself";
        EXPECT_EQ(run.status, row.status) << run.errors;
        EXPECT_EQ(TreeSnapshot(outside.path), before);
        ExpectHostRootUnchanged(rootBefore);
        row.check(board, outside, run);
    }
}

// A link in a list's place: the link itself is replaced by the list, hidden
// as every list but the last DESCRIPT.ION; its target stays as it was (a
// dangling one is not created).
TEST(HostileLayouts, LinksInTheListsPlacesAreReplacedAndNeverFollowed)
{
    struct LinkRow {
        const char *what;
        const char *dir;
        const char *list;
        const char *target;  // in the outside folder
    };
    const LinkRow links[] = {
        {"dangling FILES.BBS", "FILES/GAMES", "FILES.BBS", "gone.txt"},
        {"live FILES.BBS", "FILES/GAMES", "FILES.BBS", "victim.txt"},
        {"FILES.BBS to a read-only file", "FILES/GAMES", "FILES.BBS", "readonly.txt"},
        {"FILES.BBS of the last directory", "UPLOADS", "FILES.BBS", "victim.txt"},
        {"dangling DESCRIPT.ION", "FILES/GAMES", "DESCRIPT.ION", "gone.txt"},
        {"live DESCRIPT.ION", "FILES/GAMES", "DESCRIPT.ION", "victim.txt"},
        {"DESCRIPT.ION to a read-only file", "FILES", "DESCRIPT.ION", "readonly.txt"},
        {"DESCRIPT.ION of the last directory", "UPLOADS", "DESCRIPT.ION", "victim.txt"},
        {"FILES.BBS of the base directory", "BBS", "FILES.BBS", "victim.txt"},
        {"DESCRIPT.ION of the base directory", "BBS", "DESCRIPT.ION", "readonly.txt"},
        {"dangling DESCRIPT.ION of the base directory", "BBS", "DESCRIPT.ION", "gone.txt"},
    };
    std::vector<HostileLayout> rows;
    for (const LinkRow &l : links) {
        const std::string dir = l.dir, list = l.list, target = l.target;
        rows.push_back({l.what, "FDI", 0,
                        [dir, list, target](Board &board, const OutsideFolder &outside) {
                            LayOutListBoard(board);
                            MakeLink(outside.At(target), board.OnC(dir + "/" + list));
                            return std::string();
                        },
                        [](const Board &board, const OutsideFolder &outside, const RunResult &run) {
                            ExpectCompletedWithFilesBbsOn(run);
                            ExpectNormalFilesBbs(board);
                            ExpectNormalDescriptIon(board);
                            EXPECT_FALSE(FileExists(outside.At("gone.txt")));
                        }});
    }
    // Another case: the link's own entry goes, the list takes the name as written.
    rows.push_back({"links in another case", "FDI", 0,
                    [](Board &board, const OutsideFolder &outside) {
                        LayOutListBoard(board);
                        MakeLink(outside.At("victim.txt"), board.OnC("FILES/GAMES/files.bbs"));
                        MakeLink(outside.At("gone.txt"), board.OnC("FILES/GAMES/Descript.Ion"));
                        return std::string();
                    },
                    [](const Board &board, const OutsideFolder &, const RunResult &run) {
                        ExpectCompletedWithFilesBbsOn(run);
                        EXPECT_EQ(CaselessEntries(board.OnC("FILES/GAMES"), "FILES.BBS"),
                                  std::vector<std::string>{"FILES.BBS"});
                        EXPECT_EQ(CaselessEntries(board.OnC("FILES/GAMES"), "DESCRIPT.ION"),
                                  std::vector<std::string>{"DESCRIPT.ION"});
                        ExpectNormalFilesBbs(board);
                        ExpectNormalDescriptIon(board);
                    }});
    RunHostileLayouts(rows);
}

// A link planted as each working file, live (to an outside file) or
// dangling: the outside stays as it was, the run ends normally, and what the
// board keeps of the file afterwards is a regular file of its own.
TEST(HostileLayouts, LinksAsTheWorkingFilesAreReplacedAndNeverFollowed)
{
    enum After { GONE, REGULAR };
    struct WorkingFile {
        const char *name;
        bool inBase;  // C:\BBS, else the board home
        After after;
        const char *startsWith;  // what a regular one holds first
    };
    const WorkingFile files[] = {
        {"YAPPLBL.TMP", true, GONE, ""},
        {"YAPPLBL.NEW", true, GONE, ""},
        {"YAPPLBL.OLD", true, REGULAR, ""},
        {"INDEX.TXT", true, REGULAR, "\r\n\xD5"},
        {"INDEX.OLD", true, GONE, ""},
        {"KORVANT.LOG", false, REGULAR, "INDEX.TXT creation    :1\r\n"},
        {"KORVANT.DAT", false, REGULAR, "File-date is date of last korvant run\r\n"},
    };
    std::vector<HostileLayout> rows;
    for (const WorkingFile &w : files) {
        for (const char *target : {"victim.txt", "gone.txt"}) {
            const std::string name = w.name, to = target;
            const bool inBase = w.inBase;
            const After after = w.after;
            const std::string startsWith = w.startsWith;
            rows.push_back({name + " -> " + to, "FDIL", 0,
                            [name, to, inBase](Board &board, const OutsideFolder &outside) {
                                LayOutListBoard(board);
                                MakeLink(outside.At(to), inBase ? board.OnC("BBS/" + name) : board.InHome(name));
                                return std::string();
                            },
                            [name, inBase, after, startsWith](const Board &board, const OutsideFolder &outside,
                                                              const RunResult &run) {
                                ExpectCompletedWithFilesBbsOn(run);
                                std::string place = inBase ? board.OnC("BBS/" + name) : board.InHome(name);
                                if (after == GONE) {
                                    EXPECT_FALSE(FileExists(place));
                                } else {
                                    ASSERT_TRUE(IsRegular(place));
                                    EXPECT_EQ(ReadFile(place).compare(0, startsWith.size(), startsWith), 0);
                                }
                                EXPECT_TRUE(IsRegular(board.OnC("BBS/YAPPLBL.SYS")));
                                EXPECT_EQ(ReadRecords(board.OnC("BBS/YAPPLBL.SYS")).size(), 5u);
                                ExpectNormalFilesBbs(board);
                                ExpectNormalDescriptIon(board);
                                EXPECT_FALSE(FileExists(outside.At("gone.txt")));
                            }});
        }
    }
    // The label file itself a link to labels kept outside: read through it,
    // replaced by the new file, the outside copy untouched.
    rows.push_back({"YAPPLBL.SYS -> outside labels", "FDIL", 0,
                    [](Board &board, const OutsideFolder &outside) {
                        LayOutListBoard(board);
                        outside.Put("labels.sys", ReadFile(board.OnC("BBS/YAPPLBL.SYS")), 0644);
                        unlink(board.OnC("BBS/YAPPLBL.SYS").c_str());
                        MakeLink(outside.At("labels.sys"), board.OnC("BBS/YAPPLBL.SYS"));
                        return std::string();
                    },
                    [](const Board &board, const OutsideFolder &, const RunResult &run) {
                        ExpectCompletedWithFilesBbsOn(run);
                        ASSERT_TRUE(IsRegular(board.OnC("BBS/YAPPLBL.SYS")));
                        EXPECT_EQ(RecordPaths(ReadRecords(board.OnC("BBS/YAPPLBL.SYS"))),
                                  (std::vector<std::string>{"C:\\FILES\\GAMES", "C:\\UPLOADS", "C:\\FILES\\README.TXT",
                                                            "C:\\FILES\\GAMES\\CHESS.ZIP", "C:\\UPLOADS\\NEW.ZIP"}));
                        ExpectNormalFilesBbs(board);
                        ExpectNormalDescriptIon(board);
                    }});
    rows.push_back({"YAPPLBL.SYS dangling", "FDIL", 1,
                    [](Board &board, const OutsideFolder &outside) {
                        LayOutListBoard(board);
                        unlink(board.OnC("BBS/YAPPLBL.SYS").c_str());
                        MakeLink(outside.At("gone.txt"), board.OnC("BBS/YAPPLBL.SYS"));
                        return std::string();
                    },
                    [](const Board &board, const OutsideFolder &outside, const RunResult &run) {
                        ASSERT_EQ(run.rows.size(), 25u);
                        EXPECT_EQ(ScreenRow(run, 23).substr(10, 31), "Open error on file: YAPPLBL.SYS");
                        EXPECT_FALSE(FileExists(board.OnC("BBS/YAPPLBL.TMP")));
                        EXPECT_FALSE(FileExists(outside.At("gone.txt")));
                    }});
    RunHostileLayouts(rows);
}

// ---- Hard links ----------------------------------------------------------------

// An outside file of the given mode and stored attributes, hard-linked into
// the board at `place`; the reason it cannot be, or "".
std::string HardLinkOutside(const OutsideFolder &outside, const std::string &place, mode_t mode,
                            const std::string &bytes = "outside bytes\r\n")
{
    outside.Put("linked.txt", bytes, 0644);
    const std::string value = mode == 0444 ? "0x21" : "0x20";
    if (setxattr(outside.At("linked.txt").c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) != 0)
        return std::string("no extended attributes: ") + strerror(errno);
    chmod(outside.At("linked.txt").c_str(), mode);
    if (link(outside.At("linked.txt").c_str(), place.c_str()) != 0)
        return std::string("no hard link from the board to the outside folder: ") + strerror(errno);
    return "";
}

// The board's file at `place`, where there is one, is not the outside one.
void ExpectNotTheOutsideFile(const std::string &place, const OutsideFolder &outside)
{
    struct stat board, other;
    ASSERT_EQ(stat(outside.At("linked.txt").c_str(), &other), 0);
    if (lstat(place.c_str(), &board) == 0) {
        EXPECT_FALSE(board.st_dev == other.st_dev && board.st_ino == other.st_ino) << place;
    }
}

// A hard link to an outside file planted as each working file and list, some
// read-only: after the run the outside file has its bytes, mode, stored
// attributes and time (the snapshot of the outside folder), and the board's
// file is a new one that holds what the run writes there. Where DOS refuses
// a read-only file (the base directory's lists are deleted without clearing
// read-only first) the run reports it and the outside file stays as well.
TEST(HostileLayouts, HardLinksAsTheWorkingFilesAndListsAreNeverWrittenThrough)
{
    enum After { GONE, STARTS_WITH, LIST_AS_USUAL, STOPPED, FILES_BBS_OFF };
    struct HardLinkRow {
        const char *place;  // under drive_c; without a slash, in the board home
        mode_t mode;
        After after;
        const char *startsWith;  // STARTS_WITH: what the board's file holds first;
                                 // STOPPED: the status message
    };
    const HardLinkRow links[] = {
        {"BBS/YAPPLBL.TMP", 0644, GONE, ""},
        {"BBS/YAPPLBL.NEW", 0644, GONE, ""},
        {"BBS/YAPPLBL.OLD", 0644, STARTS_WITH, "C:\\UPLOADS\\NEW.ZIP"},
        {"BBS/INDEX.TXT", 0644, STARTS_WITH, "\r\n\xD5"},
        {"KORVANT.LOG", 0644, STARTS_WITH, "INDEX.TXT creation    :1\r\n"},
        {"KORVANT.DAT", 0644, STARTS_WITH, "File-date is date of last korvant run\r\n"},
        {"FILES/GAMES/FILES.BBS", 0444, LIST_AS_USUAL, ""},
        {"FILES/GAMES/DESCRIPT.ION", 0444, LIST_AS_USUAL, ""},
        {"FILES/FILES.BBS", 0644, LIST_AS_USUAL, ""},
        {"FILES/DESCRIPT.ION", 0444, LIST_AS_USUAL, ""},
        {"UPLOADS/FILES.BBS", 0444, LIST_AS_USUAL, ""},
        {"UPLOADS/DESCRIPT.ION", 0644, LIST_AS_USUAL, ""},
        {"UPLOADS/descript.ion", 0444, LIST_AS_USUAL, ""},
        {"BBS/FILES.BBS", 0644, LIST_AS_USUAL, ""},
        {"BBS/DESCRIPT.ION", 0644, LIST_AS_USUAL, ""},
        {"BBS/FILES.BBS", 0444, FILES_BBS_OFF, ""},
        {"BBS/DESCRIPT.ION", 0444, STOPPED, "Error deleting file: DESCRIPT.ION"},
    };
    std::vector<HostileLayout> rows;
    for (const HardLinkRow &l : links) {
        const HardLinkRow row = l;
        const std::string relative = row.place;
        rows.push_back(
            {relative + (row.mode == 0444 ? " to a read-only file" : " to a file"), "FDIL",
             row.after == STOPPED ? 1 : 0,
             [relative, row](Board &board, const OutsideFolder &outside) {
                 LayOutListBoard(board);
                 bool onC = relative.find('/') != std::string::npos;
                 return HardLinkOutside(outside, onC ? board.OnC(relative) : board.InHome(relative), row.mode);
             },
             [relative, row](const Board &board, const OutsideFolder &outside, const RunResult &run) {
                 bool onC = relative.find('/') != std::string::npos;
                 const std::string place = onC ? board.OnC(relative) : board.InHome(relative);
                 ASSERT_EQ(run.rows.size(), 25u);
                 switch (row.after) {
                 case STOPPED:
                     EXPECT_EQ(ScreenRow(run, 23).substr(10, strlen(row.startsWith)), row.startsWith);
                     EXPECT_EQ(ReadRecords(board.OnC("BBS/YAPPLBL.SYS")).size(), 5u);
                     return;
                 case FILES_BBS_OFF:
                     EXPECT_EQ(run.status, 0);
                     {
                         const std::string log = ReadFile(board.InHome("KORVANT.LOG"));
                         EXPECT_NE(log.find(Dos("Error deleting file: FILES.BBS\n")), std::string::npos) << log;
                         EXPECT_NE(log.find(Dos(NOTICE + "\n")), std::string::npos) << log;
                     }
                     for (const char *dir : {"FILES", "FILES/GAMES", "UPLOADS"})
                         EXPECT_FALSE(FileExists(F(board, dir))) << dir;
                     ExpectNormalDescriptIon(board);
                     return;
                 default: break;
                 }
                 ExpectCompletedWithFilesBbsOn(run);
                 ExpectNotTheOutsideFile(place, outside);
                 if (row.after == GONE) {
                     EXPECT_FALSE(FileExists(place));
                 } else if (row.after == STARTS_WITH) {
                     ASSERT_TRUE(IsRegular(place));
                     const std::string want = row.startsWith;
                     EXPECT_EQ(ReadFile(place).compare(0, want.size(), want), 0);
                 }
                 EXPECT_EQ(RecordPaths(ReadRecords(board.OnC("BBS/YAPPLBL.SYS"))),
                           (std::vector<std::string>{"C:\\FILES\\GAMES", "C:\\UPLOADS", "C:\\FILES\\README.TXT",
                                                     "C:\\FILES\\GAMES\\CHESS.ZIP", "C:\\UPLOADS\\NEW.ZIP"}));
                 ExpectNormalFilesBbs(board);
                 ExpectNormalDescriptIon(board);
             }});
    }
    // The label file itself a second name of an outside file: read, kept as
    // YAPPLBL.OLD by one more name, and replaced; nothing is written to it.
    rows.push_back({"BBS/YAPPLBL.SYS to a file", "FDIL", 0,
                    [](Board &board, const OutsideFolder &outside) {
                        LayOutListBoard(board);
                        const std::string labels = ReadFile(board.OnC("BBS/YAPPLBL.SYS"));
                        unlink(board.OnC("BBS/YAPPLBL.SYS").c_str());
                        return HardLinkOutside(outside, board.OnC("BBS/YAPPLBL.SYS"), 0644, labels);
                    },
                    [](const Board &board, const OutsideFolder &outside, const RunResult &run) {
                        ExpectCompletedWithFilesBbsOn(run);
                        ExpectNotTheOutsideFile(board.OnC("BBS/YAPPLBL.SYS"), outside);
                        EXPECT_EQ(RecordPaths(ReadRecords(board.OnC("BBS/YAPPLBL.SYS"))),
                                  (std::vector<std::string>{"C:\\FILES\\GAMES", "C:\\UPLOADS", "C:\\FILES\\README.TXT",
                                                            "C:\\FILES\\GAMES\\CHESS.ZIP", "C:\\UPLOADS\\NEW.ZIP"}));
                        EXPECT_EQ(ReadFile(board.OnC("BBS/YAPPLBL.OLD")), ReadFile(outside.At("linked.txt")));
                        ExpectNormalFilesBbs(board);
                        ExpectNormalDescriptIon(board);
                    }});
    RunHostileLayouts(rows);
}

// ---- Labels that climb --------------------------------------------------------
//
// A directory description C:\FILES, the file C:\FILES\A.ZIP and one hostile
// label "X.ZIP" of 11 bytes. With the hostile label sorted first, the
// description's boundary switches the lists into its directory and the next
// boundary into C:\FILES; sorted last, C:\FILES comes first. A directory
// that cannot take a list sends its line to the base-directory file, which
// is hidden when a later switch leaves it.

const std::string A_LINE_D = Dos("A.ZIP  Regular file\n");

// "korvant: <list path> cannot be made: <host path and reason>; its lines go
// to C:\BBS\<list>": the host path depends on where the board was made.
void ExpectFallbackLine(const std::string &line, const std::string &list)
{
    EXPECT_EQ(line.compare(0, 9, "korvant: "), 0) << line;
    EXPECT_NE(line.find(" cannot be made: "), std::string::npos) << line;
    const std::string end = "; its lines go to C:\\BBS\\" + list;
    EXPECT_TRUE(line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), list.back() == '\n' ? 1 : 0) << line;
}

void LayOutClimbingBoard(Board &board, const std::string &hostileLabel, bool emptyRoots)
{
    if (emptyRoots)
        board.WriteConfig("PI4KVT", "C:\\BBS\\", "", "");
    else
        board.WriteDefaultConfig();
    board.MakeFile("FILES/A.ZIP", 10);
    board.WriteLabels({
        {hostileLabel, "Hostile", UtcStamp(1997, 3, 5), 11},
        {"C:\\FILES\\A.ZIP", "Regular file", UtcStamp(1997, 3, 5), 10},
        {"C:\\FILES", "Root", UtcStamp(1997, 3, 5), 0},
    });
}

TEST(HostileLayouts, LabelsThatClimbOutOfTheirDriveOrTheCurrentDirectoryWriteNothingOutside)
{
    struct Climb {
        const char *what;
        std::string label;  // "<o>" stands for the outside folder's name
        bool emptyRoots;
        const char *options;
        bool kept;                // the hostile label is in the new label file
        bool hostileFirst;        // sorted before C:\FILES\A.ZIP
        std::string hostileLine;  // its DESCRIPT.ION line in the base file, "" for none
    };
    const Climb climbs[] = {
        {"backslashes, dropped", "..\\..\\..\\tmp\\<o>\\FILES\\..\\X.ZIP", false, "FDI", false, true, ""},
        {"backslashes, kept", "..\\..\\..\\tmp\\<o>\\FILES\\..\\X.ZIP", false, "FDIT", true, true, "X.ZIP  Hostile\n"},
        {"mixed separators", "..\\../..\\tmp/<o>\\FILES/..\\X.ZIP", false, "FDIT", true, true, "X.ZIP  Hostile\n"},
        {"slashes, empty roots", "../../../tmp/<o>/FILES/../X.ZIP", true, "FDIT", true, true,
         "../../../tmp/k  Hostile\n"},
        {"rooted, found outside", "\\tmp\\<o>\\X.ZIP", true, "FDI", true, false, "X.ZIP  Hostile\n"},
        {"slash component, found outside", "/\\tmp\\<o>\\X.ZIP", true, "FDI", true, true, "X.ZIP  Hostile\n"},
        {"slash component at the host root", "/\\X.ZIP", true, "FDIT", true, true, "X.ZIP  Hostile\n"},
        {"host root climbed", "/\\..\\..\\X.ZIP", true, "FDIT", true, true, "X.ZIP  Hostile\n"},
        {"drive root climbed", "C:\\..\\..\\..\\tmp\\<o>\\X.ZIP", true, "FDIT", true, true, "X.ZIP  Hostile\n"},
    };
    std::vector<HostileLayout> rows;
    for (const Climb &c : climbs) {
        const Climb climb = c;
        rows.push_back({c.what, c.options, 0,
                        [climb](Board &board, const OutsideFolder &outside) {
                            std::string label = climb.label;
                            if (label.find("<o>") != std::string::npos)
                                label.replace(label.find("<o>"), 3, outside.name);
                            LayOutClimbingBoard(board, label, climb.emptyRoots);
                            return std::string();
                        },
                        [climb](const Board &board, const OutsideFolder &, const RunResult &run) {
                            EXPECT_EQ(ReadRecords(board.OnC("BBS/YAPPLBL.SYS")).size(), climb.kept ? 3u : 2u);
                            // The hostile line ended in the base file; C:\FILES took its own.
                            bool baseLast = climb.hostileLine != "" && !climb.hostileFirst;
                            ExpectList(board.OnC("BBS/DESCRIPT.ION"), {true, Dos(climb.hostileLine), !baseLast});
                            ExpectList(board.OnC("FILES/DESCRIPT.ION"), {true, A_LINE_D, baseLast});
                            ExpectList(board.OnC("BBS/FILES.BBS"), ABSENT);
                            EXPECT_EQ(AllEntries(board.home),
                                      (std::vector<std::string>{"KORVANT.CFG", "KORVANT.DAT", "KORVANT.LOG",
                                                                "dosdevices", "drive_c"}));
                            EXPECT_EQ(AllEntries(board.driveC), (std::vector<std::string>{"BBS", "FILES"}));
                            // Each list that went to the base file is said, with why.
                            if (climb.hostileLine.empty()) {
                                EXPECT_EQ(run.errors, "");
                                return;
                            }
                            size_t end = run.errors.find('\n');
                            ASSERT_NE(end, std::string::npos) << run.errors;
                            ExpectFallbackLine(run.errors.substr(0, end), "FILES.BBS");
                            ExpectFallbackLine(run.errors.substr(end + 1), "DESCRIPT.ION\n");
                        }});
    }
    RunHostileLayouts(rows);
}

// Wine's z: -> / makes every host folder a path of the board. A drive whose
// root is the host's root is no place to write lists: a Z: label's lines go
// to the base-directory files, with one line on standard error each, as for
// a directory that cannot take a list. Both with the board's own drive
// folder and with a Wine prefix, whose drive roots are absolute paths.
TEST(HostileLayouts, TheHostRootDriveOfAWinePrefixGetsNoLists)
{
    std::vector<HostileLayout> rows;
    for (bool prefix : {false, true}) {
        rows.push_back({prefix ? "z: in $WINEPREFIX/dosdevices" : "z: in the board's dosdevices", "FDI", 0,
                        [prefix](Board &board, const OutsideFolder &outside) {
                            if (symlink("/", board.InHome("dosdevices/z:").c_str()) != 0)
                                return std::string("symlink failed");
                            if (prefix)
                                setenv("WINEPREFIX", board.home.c_str(), 1);
                            LayOutClimbingBoard(board, "Z:\\tmp\\" + outside.name + "\\X.ZIP", true);
                            return std::string();
                        },
                        [prefix](const Board &board, const OutsideFolder &outside, const RunResult &run) {
                            if (prefix)
                                unsetenv("WINEPREFIX");
                            std::vector<LabelRecord> sys = ReadRecords(board.OnC("BBS/YAPPLBL.SYS"));
                            ASSERT_EQ(sys.size(), 3u);
                            EXPECT_EQ(sys[2].size, 11);  // found through Z:, its size refreshed
                            // C:\FILES took its own lines; the Z: directory's went to the base files.
                            ExpectList(board.OnC("BBS/DESCRIPT.ION"), VisibleWith(Dos("X.ZIP  Hostile\n")));
                            ExpectList(board.OnC("FILES/DESCRIPT.ION"), HiddenWith(A_LINE_D));
                            ExpectList(board.OnC("BBS/FILES.BBS"), ABSENT);
                            ExpectList(board.OnC("FILES/FILES.BBS"), HiddenWith(Dos("A.ZIP       "
                                                                                    "       10"
                                                                                    " 05-03-97 Regular file\n")));
                            const std::string dir = "Z:\\tmp\\" + outside.name + "\\";
                            const std::string why =
                                " cannot be replaced: drive Z: is the host's root, no place to write lists: " +
                                board.home + "/dosdevices/z:; its lines go to C:\\BBS\\";
                            EXPECT_EQ(run.errors, "korvant: " + dir + "FILES.BBS" + why + "FILES.BBS\n" +
                                                      "korvant: " + dir + "DESCRIPT.ION" + why + "DESCRIPT.ION\n");
                        }});
    }
    RunHostileLayouts(rows);
    unsetenv("WINEPREFIX");
}

// The same climb, ending inside the board home: a drive-less path folds
// there, and its lists are made there, where the run may write.
TEST(HostileLayouts, ADriveLessLabelClimbsNoHigherThanTheCurrentDirectory)
{
    Board board;
    OutsideFolder outside;
    ASSERT_FALSE(outside.path.empty());
    LayOutClimbingBoard(board, "..\\..\\..\\tmp\\" + outside.name + "\\X.ZIP", true);
    ASSERT_EQ(mkdir(board.InHome("tmp").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(board.InHome("tmp/" + outside.name).c_str(), 0755), 0);
    board.WriteText(board.InHome("tmp/" + outside.name + "/X.ZIP"), "inside zip.");
    const std::map<std::string, std::string> before = TreeSnapshot(outside.path);
    RunResult run = board.Run({"FDI"}, InUtcWithWatchdog);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(TreeSnapshot(outside.path), before);
    const std::string inHome = board.InHome("tmp/" + outside.name);
    ExpectList(inHome + "/FILES.BBS", HiddenWith(Dos("X.ZIP       "
                                                     "       11"
                                                     " 05-03-97 Hostile\n")));
    ExpectList(inHome + "/DESCRIPT.ION", HiddenWith(Dos("X.ZIP  Hostile\n")));
    ExpectList(board.OnC("FILES/DESCRIPT.ION"), VisibleWith(A_LINE_D));
    ExpectList(board.OnC("BBS/DESCRIPT.ION"), HiddenWith(""));
}

// ---- Something else in a list's place ------------------------------------------------

std::string MakeSocket(const std::string &path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return "no socket";
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        close(fd);
        return "socket path too long";
    }
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int rc = bind(fd, (struct sockaddr *)&address, sizeof address);
    close(fd);
    return rc == 0 ? "" : std::string("bind: ") + strerror(errno);
}

// A directory, a pipe, a socket or a device where a directory's list would
// go: that directory cannot take a list, its lines go to the base-directory
// file, the thing stays as it is, and the run goes on with both lists on.
TEST(HostileLayouts, SomethingElseInAListsPlaceSendsItsLinesToTheBaseFile)
{
    enum Thing { DIRECTORY, PIPE, SOCKET, DEVICE };
    struct Squatter {
        const char *what;
        Thing thing;
        const char *name;  // in C:\FILES\GAMES
        bool descriptIon;  // in DESCRIPT.ION's place, else FILES.BBS's
    };
    const Squatter squatters[] = {
        {"directory DESCRIPT.ION", DIRECTORY, "DESCRIPT.ION", true},
        {"directory descript.ion", DIRECTORY, "descript.ion", true},
        {"pipe DESCRIPT.ION", PIPE, "DESCRIPT.ION", true},
        {"socket Descript.Ion", SOCKET, "Descript.Ion", true},
        {"device DESCRIPT.ION", DEVICE, "DESCRIPT.ION", true},
        {"directory FILES.BBS", DIRECTORY, "FILES.BBS", false},
        {"directory files.bbs", DIRECTORY, "files.bbs", false},
        {"pipe FILES.BBS", PIPE, "FILES.BBS", false},
        {"pipe files.bbs", PIPE, "files.bbs", false},
        {"device FILES.BBS", DEVICE, "FILES.BBS", false},
    };
    std::vector<HostileLayout> rows;
    for (const Squatter &s : squatters) {
        const Squatter squatter = s;
        rows.push_back({s.what, "FDI", 0,
                        [squatter](Board &board, const OutsideFolder &) {
                            LayOutListBoard(board);
                            std::string place = board.OnC(std::string("FILES/GAMES/") + squatter.name);
                            switch (squatter.thing) {
                            case DIRECTORY:
                                if (mkdir(place.c_str(), 0755) != 0)
                                    return std::string("mkdir failed");
                                board.WriteText(place + "/KEEP.TXT", "kept");
                                break;
                            case PIPE:
                                if (mkfifo(place.c_str(), 0644) != 0)
                                    return std::string("mkfifo failed");
                                break;
                            case SOCKET: return MakeSocket(place);
                            case DEVICE:
                                if (mknod(place.c_str(), S_IFCHR | 0644, makedev(1, 3)) != 0)
                                    return std::string("mknod needs root: ") + strerror(errno);
                                break;
                            }
                            return std::string();
                        },
                        [squatter](const Board &board, const OutsideFolder &, const RunResult &run) {
                            ExpectCompletedWithFilesBbsOn(run);
                            std::string place = board.OnC(std::string("FILES/GAMES/") + squatter.name);
                            const mode_t type[] = {S_IFDIR, S_IFIFO, S_IFSOCK, S_IFCHR};
                            EXPECT_EQ(TypeOf(place), type[squatter.thing]);
                            if (squatter.thing == DIRECTORY) {
                                EXPECT_EQ(AllEntries(place), std::vector<std::string>{"KEEP.TXT"});
                            }
                            const char *kind = squatter.descriptIon ? "DESCRIPT.ION" : "FILES.BBS";
                            EXPECT_EQ(CaselessEntries(board.OnC("FILES/GAMES"), kind),
                                      std::vector<std::string>{squatter.name});
                            // The sysop is told which directory lost its list.
                            EXPECT_EQ(run.errors, std::string("korvant: C:\\FILES\\GAMES\\") + kind +
                                                      " is not a file; its lines go to C:\\BBS\\" + kind + "\n");
                            if (squatter.descriptIon) {
                                ExpectList(D(board, "BBS"), HiddenWith(GAMES_D));
                                ExpectNormalDescriptIon(board, {"BBS", "FILES/GAMES"});
                                ExpectNormalFilesBbs(board);
                            } else {
                                // The base FILES.BBS took GAMES's lines and went at the end.
                                ExpectNormalFilesBbs(board, {"FILES/GAMES"});
                                ExpectNormalDescriptIon(board);
                            }
                        }});
    }
    RunHostileLayouts(rows);
}

// The base directory's own list has no other place to go: a pipe, a socket
// or a device in its place is removed as an old list would be, and the run
// ends with both lists on.
TEST(HostileLayouts, SomethingElseInTheBaseListsPlaceIsRemoved)
{
    enum Thing { PIPE, SOCKET, DEVICE };
    const struct {
        const char *what;
        Thing thing;
        const char *name;  // in C:\BBS
        const char *kind;
    } squatters[] = {
        {"pipe FILES.BBS", PIPE, "FILES.BBS", "FILES.BBS"},
        {"pipe DESCRIPT.ION", PIPE, "DESCRIPT.ION", "DESCRIPT.ION"},
        {"socket descript.ion", SOCKET, "descript.ion", "DESCRIPT.ION"},
        {"device Files.Bbs", DEVICE, "Files.Bbs", "FILES.BBS"},
    };
    std::vector<HostileLayout> rows;
    for (const auto &s : squatters) {
        const auto squatter = s;
        rows.push_back({s.what, "FDI", 0,
                        [squatter](Board &board, const OutsideFolder &) {
                            LayOutListBoard(board);
                            std::string place = board.OnC(std::string("BBS/") + squatter.name);
                            if (squatter.thing == PIPE && mkfifo(place.c_str(), 0644) != 0)
                                return std::string("mkfifo failed");
                            if (squatter.thing == SOCKET)
                                return MakeSocket(place);
                            if (squatter.thing == DEVICE && mknod(place.c_str(), S_IFCHR | 0644, makedev(1, 3)) != 0)
                                return std::string("mknod needs root: ") + strerror(errno);
                            // Made by someone else: the new list takes nothing of it.
                            if (geteuid() == 0 && lchown(place.c_str(), 65534, 65534) != 0)
                                return std::string("lchown failed");
                            return std::string();
                        },
                        [squatter](const Board &board, const OutsideFolder &, const RunResult &run) {
                            ExpectCompletedWithFilesBbsOn(run);
                            ExpectNormalFilesBbs(board);
                            ExpectNormalDescriptIon(board);
                            // The base DESCRIPT.ION stays, as written; FILES.BBS goes at the end.
                            bool d = strcmp(squatter.kind, "DESCRIPT.ION") == 0;
                            EXPECT_EQ(CaselessEntries(board.OnC("BBS"), squatter.kind),
                                      d ? std::vector<std::string>{"DESCRIPT.ION"} : std::vector<std::string>{});
                            struct stat st;
                            if (d && stat(D(board, "BBS").c_str(), &st) == 0) {
                                EXPECT_EQ(st.st_uid, geteuid());
                            }
                            EXPECT_EQ(run.errors, std::string("korvant: C:\\BBS\\") + squatter.kind +
                                                      " was not a file; removed to make the list\n");
                        }});
    }
    RunHostileLayouts(rows);
}

// A name that holds a line end or an escape, quoted on standard error, stays
// on its one line and reaches the terminal as text.
TEST(HostileLayouts, ControlCharactersInANoticeAreShownEscaped)
{
    Board board;
    board.WriteDefaultConfig();
    board.MakeFile("FILES/L\nF/X.ZIP", 4);
    ASSERT_EQ(mkdir(board.OnC("FILES/L\nF/FILES.BBS").c_str(), 0755), 0);
    board.MakeFile("FILES/E\x1b[2J/Y.ZIP", 5);
    ASSERT_EQ(mkdir(board.OnC("FILES/E\x1b[2J/DESCRIPT.ION").c_str(), 0755), 0);
    board.WriteLabels({
        {"C:\\FILES\\L\nF\\X.ZIP", "line end", UtcStamp(1997, 3, 5), 4},
        {"C:\\FILES\\E\x1b[2J\\Y.ZIP", "escape", UtcStamp(1997, 3, 5), 5},
        {"C:\\FILES", "All files", UtcStamp(1997, 3, 5), 0},
    });
    RunResult run = board.Run({"FDI"}, InUtcWithWatchdog);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors,
              "korvant: C:\\FILES\\E\\x1b[2J\\DESCRIPT.ION is not a file; its lines go to C:\\BBS\\DESCRIPT.ION\n"
              "korvant: C:\\FILES\\L\\nF\\FILES.BBS is not a file; its lines go to C:\\BBS\\FILES.BBS\n");
}

// Every directory whose lines go to the base file is said once per list,
// with why: here a directory name the run's 14-character slots would cut
// (the cut name could be another directory's), and a directory the run's
// user may not write. The other reasons have rows of their own above and
// below (a non-file in the list's place, a read-only file system, the host
// root's drive).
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

// ---- The platform layer on its own ---------------------------------------------------

class ConfinedLayer : public BoardTest {
protected:
    OutsideFolder outside;
    void SetUp() override
    {
        BoardTest::SetUp();
        ASSERT_FALSE(outside.path.empty());
        MakeDirs("drive_c/BBS");
        MakeDirs("drive_c/FILES");
        WriteHostFile("drive_c/FILES/IN.TXT", "inside");
        DosSetBaseDirectory("C:\\BBS\\");
    }
    void TearDown() override
    {
        DosSetBaseDirectory("");
        BoardTest::TearDown();
    }
    std::string Out(const std::string &name) const { return "\\tmp\\" + outside.name + "\\" + name; }
};

TEST_F(ConfinedLayer, DriveLessRelativePathsNeverClimbAboveTheCurrentDirectory)
{
    const std::string o = outside.name;
    const struct {
        std::string dos;
        std::string host;
    } cases[] = {
        {"..\\KORVANT.CFG", "KORVANT.CFG"},
        {"..\\..\\..\\tmp\\" + o + "\\X.ZIP", "tmp/" + o + "/X.ZIP"},
        {"../../../tmp/" + o + "/X.ZIP", "tmp/" + o + "/X.ZIP"},
        {"..\\../..\\tmp/" + o + "\\FILES/..\\X.ZIP", "tmp/" + o + "/X.ZIP"},
        {"sub\\..\\..\\..\\X", "X"},
        {"..\\..", "."},
        {"\\..\\..\\tmp\\" + o, "/tmp/" + o},
        {"C:\\..\\..\\tmp\\" + o, "dosdevices/c:/tmp/" + o},
    };
    for (const auto &c : cases) {
        char host[4096];
        ASSERT_TRUE(DosHostPath(c.dos.c_str(), host, sizeof host)) << c.dos;
        EXPECT_EQ(std::string(host), c.host) << c.dos;
    }
    // A create that climbs lands in the current directory, or fails there.
    const std::map<std::string, std::string> before = TreeSnapshot(outside.path);
    EXPECT_EQ(DosOpen(("..\\..\\..\\tmp\\" + o + "\\NEW.TXT").c_str(), "w"), nullptr);
    FILE *f = DosOpen("..\\..\\NEW.TXT", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(DosClose(f), 0);
    EXPECT_TRUE(HostExists(home + "/NEW.TXT"));
    EXPECT_EQ(TreeSnapshot(outside.path), before);
}

// Outside the drives, the base directory and the current directory every
// write fails as a DOS call refused access, and nothing there changes;
// reading there is no write and works.
TEST_F(ConfinedLayer, WritesOutsideTheWriteAreaFailWithEaccesAndChangeNothing)
{
    const std::map<std::string, std::string> before = TreeSnapshot(outside.path);
    const struct {
        const char *what;
        std::function<bool()> call;  // true when the call failed
    } calls[] = {
        {"create a new file", [&] { return DosOpen(Out("X.TXT").c_str(), "w") == nullptr; }},
        {"empty a file", [&] { return DosOpen(Out("victim.txt").c_str(), "wb") == nullptr; }},
        {"empty a file for reading back", [&] { return DosOpen(Out("victim.txt").c_str(), "w+") == nullptr; }},
        {"create over a name in another case", [&] { return DosOpen(Out("DESCRIPT.ION").c_str(), "w") == nullptr; }},
        {"delete", [&] { return DosDelete(Out("victim.txt").c_str()) == -1; }},
        {"delete in another case", [&] { return DosDelete(Out("DESCRIPT.ION").c_str()) == -1; }},
        {"rename from outside", [&] { return DosRename(Out("victim.txt").c_str(), "C:\\FILES\\MOVED.TXT") == -1; }},
        {"rename to outside", [&] { return DosRename("C:\\FILES\\IN.TXT", Out("IN.TXT").c_str()) == -1; }},
        {"hide", [&] { return DosSetHiddenOnly(Out("victim.txt").c_str()) == -1; }},
        {"clear read-only", [&] { return DosClearReadOnly(Out("readonly.txt").c_str()) == -1; }},
        {"keep as old outside", [&] { return DosKeepAsOld("C:\\FILES\\IN.TXT", Out("OLD.TXT").c_str()) == -1; }},
        {"replace outside", [&] { return DosReplace("C:\\FILES\\IN.TXT", Out("victim.txt").c_str()) == -1; }},
    };
    for (const auto &c : calls) {
        errno = 0;
        EXPECT_TRUE(c.call()) << c.what;
        EXPECT_EQ(errno, EACCES) << c.what;
        EXPECT_EQ(TreeSnapshot(outside.path), before) << c.what;
    }
    EXPECT_EQ(ReadHostFile("drive_c/FILES/IN.TXT"), "inside");
    EXPECT_FALSE(HostExists("drive_c/FILES/MOVED.TXT"));
    FILE *f = DosOpen(Out("victim.txt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char bytes[32] = "";
    EXPECT_EQ(DosRead(bytes, 1, 14, f), 14u);
    EXPECT_EQ(std::string(bytes, 14), "victim bytes\r\n");
    EXPECT_EQ(DosClose(f), 0);
}

// Through a drive whose root is the host's root nothing is written, except
// where the path really ends in the board's own places.
TEST_F(ConfinedLayer, TheHostRootDriveIsNoWriteArea)
{
    ASSERT_EQ(symlink("/", "dosdevices/z:"), 0);
    const std::map<std::string, std::string> before = TreeSnapshot(outside.path);
    const std::string z = "Z:\\tmp\\" + outside.name + "\\";
    EXPECT_TRUE(DosOnHostRootDrive(z.c_str()));
    EXPECT_FALSE(DosOnHostRootDrive("C:\\FILES\\FILES.BBS"));
    EXPECT_FALSE(DosOnHostRootDrive("\\tmp\\FILES.BBS"));
    const struct {
        const char *what;
        std::function<bool()> call;  // true when the call failed
    } calls[] = {
        {"create", [&] { return DosOpen((z + "FILES.BBS").c_str(), "w") == nullptr; }},
        {"empty", [&] { return DosOpen((z + "victim.txt").c_str(), "wb") == nullptr; }},
        {"delete", [&] { return DosDelete((z + "victim.txt").c_str()) == -1; }},
        {"hide", [&] { return DosSetHiddenOnly((z + "victim.txt").c_str()) == -1; }},
        {"clear read-only", [&] { return DosClearReadOnly((z + "readonly.txt").c_str()) == -1; }},
    };
    for (const auto &c : calls) {
        errno = 0;
        EXPECT_TRUE(c.call()) << c.what;
        EXPECT_EQ(errno, EACCES) << c.what;
        EXPECT_EQ(TreeSnapshot(outside.path), before) << c.what;
    }
    // The same drive into the board's own file area.
    std::string inside = "Z:" + home + "/drive_c/FILES/Z.TXT";
    for (char &ch : inside)
        if (ch == '/')
            ch = '\\';
    FILE *f = DosOpen(inside.c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(DosClose(f), 0);
    EXPECT_TRUE(HostExists("drive_c/FILES/Z.TXT"));
}

// Inside the area a link in a file's place is never written through: a
// create replaces the link, a delete or rename takes the link itself,
// attributes never reach the target.
TEST_F(ConfinedLayer, ALinkInAFilesPlaceIsNeverFollowedForAWrite)
{
    const std::map<std::string, std::string> before = TreeSnapshot(outside.path);
    const std::string dir = "drive_c/FILES/";
    ASSERT_EQ(symlink(outside.At("victim.txt").c_str(), (dir + "LIVE.TXT").c_str()), 0);
    ASSERT_EQ(symlink(outside.At("gone.txt").c_str(), (dir + "GONE.TXT").c_str()), 0);
    ASSERT_EQ(symlink(outside.At("readonly.txt").c_str(), (dir + "RO.TXT").c_str()), 0);
    ASSERT_EQ(symlink(outside.At("victim.txt").c_str(), (dir + "HIDE.TXT").c_str()), 0);
    ASSERT_EQ(symlink(outside.At("victim.txt").c_str(), (dir + "DEL.TXT").c_str()), 0);
    ASSERT_EQ(symlink(outside.At("victim.txt").c_str(), (dir + "REN.TXT").c_str()), 0);

    for (const char *name : {"LIVE.TXT", "GONE.TXT"}) {
        FILE *f = DosOpen((std::string("C:\\FILES\\") + name).c_str(), "w");
        ASSERT_NE(f, nullptr) << name;
        fputs("new\n", f);
        EXPECT_EQ(DosClose(f), 0);
        EXPECT_EQ(TypeOf(dir + name), (mode_t)S_IFREG) << name;
        EXPECT_EQ(ReadHostFile(dir + name), "new\r\n") << name;
    }
    EXPECT_EQ(DosClearReadOnly("C:\\FILES\\RO.TXT"), 0);
    EXPECT_EQ(HostMode(outside.At("readonly.txt")), (mode_t)0444);
    EXPECT_EQ(DosSetHiddenOnly("C:\\FILES\\HIDE.TXT"), -1);
    EXPECT_EQ(DosDelete("C:\\FILES\\DEL.TXT"), 0);
    EXPECT_FALSE(HostExists(dir + "DEL.TXT"));
    EXPECT_EQ(DosRename("C:\\FILES\\REN.TXT", "C:\\FILES\\MOVED.TXT"), 0);
    EXPECT_EQ(TypeOf(dir + "MOVED.TXT"), (mode_t)S_IFLNK);
    EXPECT_EQ(TreeSnapshot(outside.path), before);
}

// A writable file outside the area, with nothing to change, still refuses
// the change of read-only as one with something to change does.
TEST_F(ConfinedLayer, ClearingReadOnlyOutsideTheAreaFailsEvenWithNothingToChange)
{
    const std::map<std::string, std::string> before = TreeSnapshot(outside.path);
    for (const char *name : {"victim.txt", "X.ZIP"}) {
        errno = 0;
        EXPECT_EQ(DosClearReadOnly(Out(name).c_str()), -1) << name;
        EXPECT_EQ(errno, EACCES) << name;
    }
    EXPECT_EQ(TreeSnapshot(outside.path), before);
    EXPECT_EQ(HostMode(outside.At("victim.txt")), (mode_t)0644);
    EXPECT_EQ(GetDosAttrib(outside.At("victim.txt")), "0x20");
}

}  // namespace
