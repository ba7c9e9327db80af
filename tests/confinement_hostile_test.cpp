// Hostile layouts of the file area and the board home, each on a small board
// next to an outside folder: links and hard links in the places of the lists
// and the working files, labels that climb out of their drive, and something
// else in a list's place. Afterwards nothing outside the drives, the base
// directory and the current directory was created, changed or removed, no
// link was written through, and nothing in a list's place stopped the run.
#include <gtest/gtest.h>
#include <dirent.h>
#include <strings.h>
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
#include "confinement_fixture.h"

namespace {

// ---- The host root -------------------------------------------------------------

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

}  // namespace
