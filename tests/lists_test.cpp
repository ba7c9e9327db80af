// FILES.BBS and DESCRIPT.ION: which directory's list holds which lines, the
// exact bytes and the attributes left behind, all from whole runs on small
// boards.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "board_fixture.h"
#include "lists_fixture.h"
#include "platform/faults.h"

namespace {

const char *const BOARD_A_DIRS[] = {"BBS", "FILES", "FILES/GAMES", "UPLOADS", "MISC"};

void ExpectNoList(const Board &board, const char *name)
{
    for (const char *dir : BOARD_A_DIRS)
        EXPECT_TRUE(CaselessEntries(board.OnC(dir), name).empty()) << dir;
}

TEST(BoardAList, EachDirectoryListHoldsItsOwnLinesUnderEveryOption)
{
    const struct {
        const char *options;
        bool filesBbs, descriptIon;
    } cases[] = {{"F", true, false}, {"D", false, true}, {"FD", true, true}, {"dlf", true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        Board board;
        LayOutBoardA(board);
        RunResult run = board.Run({c.options}, InUtc);
        EXPECT_EQ(run.status, 0);
        if (c.filesBbs)
            ExpectNormalFilesBbs(board);
        else
            ExpectNoList(board, "FILES.BBS");
        if (c.descriptIon)
            ExpectNormalDescriptIon(board);
        else
            ExpectNoList(board, "DESCRIPT.ION");
        if (strchr(c.options, 'l') != nullptr) {  // no list trouble in the log
            EXPECT_EQ(LogAfterStart(ReadFile(board.InHome("KORVANT.LOG"))), Dos("Totdirdesctel : 3\n"));
        }
    }
}

TEST_F(BoardA, HiddenReadOnlyListsAreMadeWritableDeletedAndCreatedAnew)
{
    for (const char *dir : {"FILES/GAMES", "UPLOADS"}) {
        board.WriteText(F(dir), Dos("STALE.ZIP 1 01-01-90 stale\n"));
        board.WriteText(D(dir), Dos("STALE.ZIP  stale\n"));
        MakeHiddenReadOnly(F(dir));
        MakeHiddenReadOnly(D(dir));
    }
    RunResult run = board.Run({"FD"}, InUtc);
    EXPECT_EQ(run.status, 0);
    ExpectNormalFilesBbs();
    ExpectNormalDescriptIon();
    for (const char *dir : {"FILES/GAMES", "UPLOADS"}) {
        EXPECT_FALSE(ReadOnly(F(dir))) << dir;
        EXPECT_FALSE(ReadOnly(D(dir))) << dir;
    }
}

TEST_F(BoardA, ListsLongerThanTheNewOnesAreReplacedWhole)
{
    // Old lists are rewritten in place where they can be: no stale line, no
    // old attribute may outlive the run, the last DESCRIPT.ION included.
    std::string stale;
    for (int i = 0; i < 200; i++)
        stale += Dos("STALE.ZIP 1 01-01-90 a stale line that the new list must not keep\n");
    for (const char *dir : {"BBS", "FILES", "FILES/GAMES", "UPLOADS"}) {
        board.WriteText(F(dir), stale);
        board.WriteText(D(dir), stale);
        ASSERT_EQ(setxattr(D(dir).c_str(), "user.DOSATTRIB", "0x26", 4, 0), 0);
    }
    RunResult run = board.Run({"FD"}, InUtc);
    EXPECT_EQ(run.status, 0);
    ExpectNormalFilesBbs();
    ExpectNormalDescriptIon();
}

TEST_F(BoardA, ListUnderAnotherCaseIsReplacedWithoutASecondFile)
{
    board.WriteText(board.OnC("FILES/GAMES/files.bbs"), Dos("old\n"));
    board.WriteText(board.OnC("FILES/GAMES/descript.ion"), Dos("old\n"));
    board.WriteText(board.OnC("BBS/files.bbs"), Dos("old\n"));
    board.WriteText(board.OnC("BBS/Descript.Ion"), Dos("old\n"));
    RunResult run = board.Run({"FD"}, InUtc);
    EXPECT_EQ(run.status, 0);

    std::vector<std::string> f = CaselessEntries(board.OnC("FILES/GAMES"), "FILES.BBS");
    ASSERT_EQ(f.size(), 1u);
    ExpectList(board.OnC("FILES/GAMES/" + f[0]), HiddenWith(GAMES_F));
    std::vector<std::string> d = CaselessEntries(board.OnC("FILES/GAMES"), "DESCRIPT.ION");
    ASSERT_EQ(d.size(), 1u);
    ExpectList(board.OnC("FILES/GAMES/" + d[0]), HiddenWith(GAMES_D));
    EXPECT_TRUE(CaselessEntries(board.OnC("BBS"), "FILES.BBS").empty());
    d = CaselessEntries(board.OnC("BBS"), "DESCRIPT.ION");
    ASSERT_EQ(d.size(), 1u);
    ExpectList(board.OnC("BBS/" + d[0]), HiddenWith(""));
}

// A list in the usual run, by kind and directory.
ListState NormalList(const std::string &kind, const std::string &dir)
{
    const struct {
        const char *dir;
        ListState filesBbs, descriptIon;
    } lists[] = {
        {"BBS", ABSENT, HiddenWith("")},
        {"FILES", HiddenWith(FILES_F), HiddenWith(FILES_D)},
        {"FILES/GAMES", HiddenWith(GAMES_F), HiddenWith(GAMES_D)},
        {"UPLOADS", HiddenWith(UPLOADS_F), VisibleWith(UPLOADS_D)},
    };
    for (const auto &l : lists)
        if (dir == l.dir)
            return kind == "FILES.BBS" ? l.filesBbs : l.descriptIon;
    return ABSENT;
}

// A directory that holds a list in two spellings, as Linux allows and FAT
// does not: the delete removes the exact name, the create that follows
// finds the other spelling and writes the new list into it, and the switch
// or finish after hides it as every list. One spelling stays (none of the
// base FILES.BBS, which the finish deletes).
TEST(BoardAList, AListInTwoSpellingsEndsAsOneSpellingWithTheNewList)
{
    const struct {
        const char *dir;
        const char *list;
        const char *twin;
        std::vector<std::string> left;  // the spellings there afterwards
        ListState state;                // of the one left
    } rows[] = {
        {"FILES/GAMES", "FILES.BBS", "files.bbs", {"files.bbs"}, HiddenWith(GAMES_F)},
        {"FILES/GAMES", "DESCRIPT.ION", "descript.ion", {"descript.ion"}, HiddenWith(GAMES_D)},
        {"UPLOADS", "FILES.BBS", "Files.Bbs", {"Files.Bbs"}, HiddenWith(UPLOADS_F)},
        {"UPLOADS", "DESCRIPT.ION", "Descript.Ion", {"Descript.Ion"}, VisibleWith(UPLOADS_D)},
        {"BBS", "FILES.BBS", "files.bbs", {}, ABSENT},
        {"BBS", "DESCRIPT.ION", "descript.ion", {"descript.ion"}, HiddenWith("")},
    };
    // On one core the pass looks for the other spelling itself; on more,
    // the look-ahead does, ahead of the switch.
    for (bool oneCore : {false, true})
        for (const auto &row : rows) {
            const std::string dir = row.dir, list = row.list;
            SCOPED_TRACE(dir + "/" + list + " and " + row.twin + (oneCore ? ", one core" : ""));
            Board board;
            LayOutBoardA(board);
            board.WriteText(board.OnC(dir + "/" + list), Dos("UPPER.ZIP 1 01-01-90 the exact spelling\n"));
            board.WriteText(board.OnC(dir + "/" + row.twin), Dos("lower.zip 1 01-01-90 the other spelling\n"));
            ASSERT_EQ(setxattr(board.OnC(dir + "/" + row.twin).c_str(), "user.DOSATTRIB", "0x20", 4, 0), 0);
            RunResult run = board.Run({"FDL"}, [oneCore] {
                InUtc();
                if (oneCore) {
                    cpu_set_t one;
                    CPU_ZERO(&one);
                    CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &one);
                    sched_setaffinity(0, sizeof one, &one);
                }
            });
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(LogAfterStart(ReadFile(board.InHome("KORVANT.LOG"))), Dos("Totdirdesctel : 3\n"));
            EXPECT_EQ(CaselessEntries(board.OnC(dir), list), row.left);
            if (!row.left.empty())
                ExpectList(board.OnC(dir + "/" + row.left[0]), row.state);
            for (const char *other : {"BBS", "FILES", "FILES/GAMES", "UPLOADS"})
                for (const std::string kind : {"FILES.BBS", "DESCRIPT.ION"})
                    if (other != dir || kind != list)
                        ExpectList(board.OnC(std::string(other) + "/" + kind), NormalList(kind, other));
        }
}

// A directory whose last labelled files are gone by the next night keeps no
// list that offers them: its FILES.BBS (with F) and DESCRIPT.ION (with D)
// are removed, with or without a description of the directory. A directory
// under a root that never had labels, and one outside the roots, keep what
// the sysop put there.
TEST(BoardAList, ListsOfADirectoryWhoseFilesAreAllGoneAreRemoved)
{
    const struct {
        const char *what;
        const char *options;
        bool directoryLabel;  // C:\FILES\GAMES keeps its description
        bool filesBbsGone, descriptIonGone;
    } cases[] = {
        {"FD, with the directory's description", "FD", true, true, true},
        {"FD, without", "FD", false, true, true},
        {"F only", "F", true, true, false},
        {"D only", "D", true, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Board board;
        LayOutBoardA(board);
        board.MakeDir("FILES/OWN");
        board.WriteText(board.OnC("FILES/OWN/FILES.BBS"), "the sysop's own\r\n");
        board.WriteText(board.OnC("MISC/FILES.BBS"), "outside the roots\r\n");
        RunResult first = board.Run({"FD"}, InUtc);
        ASSERT_EQ(first.status, 0) << first.errors;
        ExpectList(F(board, "FILES/GAMES"), HiddenWith(GAMES_F));
        ASSERT_EQ(unlink(board.OnC("FILES/GAMES/CHESS.ZIP").c_str()), 0);
        ASSERT_EQ(unlink(board.OnC("FILES/GAMES/DOOM.ZIP").c_str()), 0);
        ASSERT_EQ(unlink(board.OnC("MISC/NOTE.TXT").c_str()), 0);
        if (!c.directoryLabel) {
            std::vector<LabelRecord> kept;
            for (const LabelRecord &r : ReadRecords(board.OnC("BBS/YAPPLBL.SYS")))
                if (strcmp(r.path, "C:\\FILES\\GAMES") != 0)
                    kept.push_back(r);
            board.WriteRecords(kept);
        }
        RunResult second = board.Run({c.options}, InUtc);
        EXPECT_EQ(second.status, 0) << second.errors;
        EXPECT_EQ(second.errors, "");
        EXPECT_EQ(FileExists(F(board, "FILES/GAMES")), !c.filesBbsGone);
        EXPECT_EQ(FileExists(D(board, "FILES/GAMES")), !c.descriptIonGone);
        if (strchr(c.options, 'F') != nullptr) {
            ExpectList(F(board, "FILES"), HiddenWith(FILES_F));
            ExpectList(F(board, "UPLOADS"), HiddenWith(UPLOADS_F));
        }
        if (strchr(c.options, 'D') != nullptr) {
            ExpectList(D(board, "FILES"), HiddenWith(FILES_D));
            ExpectList(D(board, "UPLOADS"), VisibleWith(UPLOADS_D));
        }
        EXPECT_EQ(ReadFile(board.OnC("FILES/OWN/FILES.BBS")), "the sysop's own\r\n");
        EXPECT_EQ(ReadFile(board.OnC("MISC/FILES.BBS")), "outside the roots\r\n");
        EXPECT_EQ(AllEntries(board.OnC("FILES/GAMES")), c.filesBbsGone && c.descriptIonGone ? std::vector<std::string>{}
                                                        : c.filesBbsGone ? std::vector<std::string>{"DESCRIPT.ION"}
                                                                         : std::vector<std::string>{"FILES.BBS"});
    }
}

// ---- Other boards --------------------------------------------------------------

class ListBoard : public ::testing::Test {
protected:
    Board board;
};

// No directory descriptions and all files in one directory: no change into a
// root, so the base-directory lists take every line. Dates in the default
// zone, five hours west with daylight saving: both stamps fall on the day
// before their UTC date.
TEST_F(ListBoard, WithoutAChangeIntoARootTheBaseListsTakeEveryLine)
{
    board.WriteDefaultConfig();
    board.MakeFile("FILES/A.ZIP", 50);
    board.MakeFile("FILES/B.ZIP", 60);
    std::vector<Label> labels = {
        {"C:\\FILES\\B.ZIP", "Second", UtcStamp(1997, 7, 1, 3, 30), 60},
        {"C:\\FILES\\A.ZIP", "First", UtcStamp(1997, 3, 5, 2, 0), 50},
    };
    board.WriteLabels(labels);
    RunResult run = board.Run({"FD"}, [] {
        unsetenv("TZ");
        tzset();
    });
    EXPECT_EQ(run.status, 0);
    ExpectList(board.OnC("BBS/FILES.BBS"), ABSENT);
    ExpectList(board.OnC("BBS/DESCRIPT.ION"), VisibleWith(Dos("A.ZIP  First\nB.ZIP  Second\n")));
    EXPECT_TRUE(CaselessEntries(board.OnC("FILES"), "FILES.BBS").empty());
    EXPECT_TRUE(CaselessEntries(board.OnC("FILES"), "DESCRIPT.ION").empty());

    // The base FILES.BBS held the lines: seen when its final delete fails.
    Board second;
    second.WriteDefaultConfig();
    second.MakeFile("FILES/A.ZIP", 50);
    second.MakeFile("FILES/B.ZIP", 60);
    second.WriteLabels(labels);
    run = second.Run({"FL"}, [] {
        unsetenv("TZ");
        tzset();
        FaultInject(FAULT_DELETE, "C:\\BBS\\FILES.BBS", false);
    });
    EXPECT_EQ(run.status, 0);
    ExpectList(second.OnC("BBS/FILES.BBS"), HiddenWith(Dos("A.ZIP       "
                                                           "       50"
                                                           " 04-03-97 First\n"
                                                           "B.ZIP       "
                                                           "       60"
                                                           " 30-06-97 Second\n")));
    EXPECT_FALSE(FileExists(second.OnC("BBS/DESCRIPT.ION")));
}

// The base directory C:\FILES\ is itself the root: its FILES.BBS is the
// fallback too and goes at the end; its DESCRIPT.ION stays.
TEST_F(ListBoard, BaseDirectoryUnderARoot)
{
    board.WriteConfig("PI4KVT", "C:\\FILES\\", "C: \\FILES", "C: \\UPLOADS");
    board.MakeFile("FILES/A.ZIP", 30);
    board.MakeFile("FILES/SUB/B.ZIP", 40);
    board.WriteLabels(
        {
            {"C:\\FILES\\SUB\\B.ZIP", "Beta", UtcStamp(1997, 3, 5), 40},
            {"C:\\FILES\\A.ZIP", "Alpha", UtcStamp(1997, 3, 5), 30},
            {"C:\\FILES\\SUB", "Sub", UtcStamp(1997, 3, 5), 0},
        },
        "FILES/YAPPLBL.SYS");
    RunResult run = board.Run({"FD"}, InUtc);
    EXPECT_EQ(run.status, 0);
    ExpectList(board.OnC("FILES/FILES.BBS"), ABSENT);
    ExpectList(board.OnC("FILES/DESCRIPT.ION"), HiddenWith(Dos("A.ZIP  Alpha\n")));
    ExpectList(board.OnC("FILES/SUB/FILES.BBS"), HiddenWith(Dos("B.ZIP       "
                                                                "       40"
                                                                " 05-03-97 Beta\n")));
    ExpectList(board.OnC("FILES/SUB/DESCRIPT.ION"), VisibleWith(Dos("B.ZIP  Beta\n")));
}

// C:\FILES\GONE no longer exists; T keeps its label with the old size. Its
// lines go to the base files, which the fallback empties first.
TEST_F(ListBoard, DirectoryThatCannotTakeAListSendsItsLinesToTheBaseFile)
{
    board.WriteDefaultConfig();
    board.MakeFile("FILES/A.ZIP", 10);
    board.MakeFile("FILES/HERE/Y.ZIP", 20);
    board.WriteLabels({
        {"C:\\FILES\\HERE\\Y.ZIP", "Here", UtcStamp(1997, 3, 5), 20},
        {"C:\\FILES\\GONE\\X.ZIP", "Gone", UtcStamp(1997, 3, 5), 300},
        {"C:\\FILES\\A.ZIP", "Root file", UtcStamp(1997, 3, 5), 10},
    });
    RunResult run = board.Run({"FDT"}, InUtc);
    EXPECT_EQ(run.status, 0);
    ExpectList(board.OnC("BBS/FILES.BBS"), ABSENT);
    ExpectList(board.OnC("BBS/DESCRIPT.ION"), HiddenWith(Dos("X.ZIP  Gone\n")));
    EXPECT_FALSE(FileExists(board.OnC("FILES/GONE")));
    ExpectList(board.OnC("FILES/HERE/FILES.BBS"), HiddenWith(Dos("Y.ZIP       "
                                                                 "       20"
                                                                 " 05-03-97 Here\n")));
    ExpectList(board.OnC("FILES/HERE/DESCRIPT.ION"), VisibleWith(Dos("Y.ZIP  Here\n")));
    ExpectList(board.OnC("FILES/FILES.BBS"), ABSENT);
    ExpectList(board.OnC("FILES/DESCRIPT.ION"), ABSENT);

    // With the gone directory last, the fallback DESCRIPT.ION is the last
    // list and stays visible; the FILES.BBS lines are lost with the fallback.
    Board second;
    second.WriteDefaultConfig();
    second.MakeFile("FILES/A.ZIP", 10);
    second.WriteLabels({
        {"C:\\FILES\\GONE\\X.ZIP", "Gone", UtcStamp(1997, 3, 5), 300},
        {"C:\\FILES\\A.ZIP", "Root file", UtcStamp(1997, 3, 5), 10},
    });
    run = second.Run({"FDT"}, InUtc);
    EXPECT_EQ(run.status, 0);
    ExpectList(second.OnC("BBS/FILES.BBS"), ABSENT);
    ExpectList(second.OnC("BBS/DESCRIPT.ION"), VisibleWith(Dos("X.ZIP  Gone\n")));
}

// The fields of a line: an empty description ends the line after the date;
// a size of ten digits (kept under T from the label, as no file on disk has
// one) and a name longer than twelve characters take all their characters and
// push the rest of their line to the right; a year after 1999 shows two
// digits and moves nothing.
TEST_F(ListBoard, LineFieldsTakeAllTheirCharacters)
{
    board.WriteDefaultConfig();
    board.MakeFile("FILES/EDGE/EMPTY.TXT", 12);
    board.MakeFile("FILES/EDGE/LONGERNAME.ZIP", 5);
    board.MakeFile("FILES/EDGE/NEW2001.ZIP", 3000);
    board.WriteLabels({
        {"C:\\FILES\\EDGE\\NEW2001.ZIP", "Year 2001", UtcStamp(2001, 7, 4), 3000},
        {"C:\\FILES\\EDGE\\LONGERNAME.ZIP", "Long name", UtcStamp(1997, 3, 5), 5},
        {"C:\\FILES\\EDGE\\EMPTY.TXT", "", UtcStamp(1997, 3, 5), 12},
        {"C:\\FILES\\EDGE\\BIG.ZIP", "Ten digits", UtcStamp(1997, 3, 5), 1234567890},
        {"C:\\FILES\\EDGE", "Edge cases", UtcStamp(1997, 3, 5), 0},
    });
    RunResult run = board.Run({"FDT"}, InUtc);
    EXPECT_EQ(run.status, 0);
    ExpectList(board.OnC("FILES/EDGE/FILES.BBS"), HiddenWith(Dos("BIG.ZIP     "
                                                                 "1234567890"
                                                                 " 05-03-97 Ten digits\n"
                                                                 "EMPTY.TXT   "
                                                                 "       12"
                                                                 " 05-03-97 \n"
                                                                 "LONGERNAME.ZIP"
                                                                 "        5"
                                                                 " 05-03-97 Long name\n"
                                                                 "NEW2001.ZIP "
                                                                 "     3000"
                                                                 " 04-07-01 Year 2001\n")));
    ExpectList(board.OnC("FILES/EDGE/DESCRIPT.ION"), VisibleWith(Dos("BIG.ZIP  Ten digits\n"
                                                                     "EMPTY.TXT  \n"
                                                                     "LONGERNAME.ZIP  Long name\n"
                                                                     "NEW2001.ZIP  Year 2001\n")));
    ExpectList(board.OnC("BBS/DESCRIPT.ION"), HiddenWith(""));
}

// A one-component file path sorts before every longer path, so it meets a
// switch as the first file after the directory descriptions: its list,
// UPL.TXT\FILES.BBS, cannot be made under a file and the base files take its
// line. A path without a drive that starts with a backslash has its list
// relative to the current directory, the board home. The second root "UPL"
// has no backslash, so that the one-component path lies under it.
TEST_F(ListBoard, OneComponentAndRootedNextPaths)
{
    board.WriteConfig("PI4KVT", "C:\\BBS\\", "C: \\FILES", "C: UPL");
    board.MakeFile("FILES/C.ZIP", 8);
    board.WriteText(board.InHome("UPL.TXT"), "1234567");
    mkdir(board.InHome("FILES").c_str(), 0755);
    board.WriteLabels({
        {"\\FILES\\A.ZIP", "Rooted path", UtcStamp(1997, 3, 5), 99},  // kept by T
        {"C:\\FILES\\C.ZIP", "On drive C", UtcStamp(1997, 3, 5), 8},
        {"UPL.TXT", "One component", UtcStamp(1997, 3, 5), 7},
        {"C:\\FILES", "Root", UtcStamp(1997, 3, 5), 0},
    });
    RunResult run = board.Run({"FDT"}, InUtc);
    EXPECT_EQ(run.status, 0);
    ExpectList(board.OnC("BBS/FILES.BBS"), ABSENT);
    ExpectList(board.OnC("BBS/DESCRIPT.ION"), HiddenWith(Dos("UPL.TXT  One component\n")));
    EXPECT_EQ(AllEntries(board.home),
              (std::vector<std::string>{"FILES", "KORVANT.CFG", "KORVANT.LOG", "UPL.TXT", "dosdevices", "drive_c"}));
    EXPECT_EQ(ReadFile(board.InHome("UPL.TXT")), "1234567");
    ExpectList(board.OnC("FILES/FILES.BBS"), HiddenWith(Dos("C.ZIP       "
                                                            "        8"
                                                            " 05-03-97 On drive C\n")));
    ExpectList(board.OnC("FILES/DESCRIPT.ION"), HiddenWith(Dos("C.ZIP  On drive C\n")));
    ExpectList(board.InHome("FILES/FILES.BBS"), HiddenWith(Dos("A.ZIP       "
                                                               "       99"
                                                               " 05-03-97 Rooted path\n")));
    ExpectList(board.InHome("FILES/DESCRIPT.ION"), VisibleWith(Dos("A.ZIP  Rooted path\n")));
}

// CR, LF and Ctrl-Z in a name or a description are written as blanks; the
// label record keeps them.
TEST_F(ListBoard, LineBreakBytesAreWrittenAsBlanks)
{
    board.WriteDefaultConfig();
    const std::string evilName = std::string("EVIL\r\n\x1A.ZIP");
    board.MakeFile("FILES/EVIL/" + evilName, 10);
    board.MakeFile("FILES/EVIL/PLAIN.ZIP", 20);
    board.WriteLabels({
        {"C:\\FILES\\EVIL\\PLAIN.ZIP",
         std::string("Ctrl-Z\x1A"
                     "after"),
         UtcStamp(1997, 3, 5), 20},
        {"C:\\FILES\\EVIL\\" + evilName,
         std::string("Two\r\nlines\x1A"
                     "end"),
         UtcStamp(1997, 3, 5), 10},
        {"C:\\FILES\\EVIL", "Evil\rdir", UtcStamp(1997, 3, 5), 0},
    });
    std::vector<LabelRecord> before = ReadRecords(board.OnC("BBS/YAPPLBL.SYS"));
    RunResult run = board.Run({"FD"}, InUtc);
    EXPECT_EQ(run.status, 0);
    ExpectList(board.OnC("FILES/EVIL/FILES.BBS"), HiddenWith(Dos("EVIL   .ZIP "
                                                                 "       10"
                                                                 " 05-03-97 Two  lines end\n"
                                                                 "PLAIN.ZIP   "
                                                                 "       20"
                                                                 " 05-03-97 Ctrl-Z after\n")));
    ExpectList(board.OnC("FILES/EVIL/DESCRIPT.ION"),
               VisibleWith(Dos("EVIL   .ZIP  Two  lines end\nPLAIN.ZIP  Ctrl-Z after\n")));
    std::vector<LabelRecord> after = ReadRecords(board.OnC("BBS/YAPPLBL.SYS"));
    ASSERT_EQ(after.size(), 3u);
    // Sorted: the directory, EVIL..., PLAIN.ZIP; the sizes were right already.
    EXPECT_EQ(memcmp(&after[0], &before[2], sizeof(LabelRecord)), 0);
    EXPECT_EQ(memcmp(&after[1], &before[1], sizeof(LabelRecord)), 0);
    EXPECT_EQ(memcmp(&after[2], &before[0], sizeof(LabelRecord)), 0);
}

// A list path must fit 79 characters. The directory part here is 70
// characters: FILES.BBS (79) fits, DESCRIPT.ION (82) does not; one level
// with a name one longer leaves room for neither. What does not fit goes to
// the base file, never to a name cut short.
TEST_F(ListBoard, ListPathLongerThan79GoesToTheBaseFile)
{
    board.WriteDefaultConfig();
    const std::string deep = "FILES/DEEPDIR1/DEEPDIR2/DEEPDIR3/DEEPDIR4/DEEPDIR5/DEEPDIR6/";
    const std::string dos = "C:\\FILES\\DEEPDIR1\\DEEPDIR2\\DEEPDIR3\\DEEPDIR4\\DEEPDIR5\\DEEPDIR6\\";
    ASSERT_EQ((dos + "LEVEL7\\").size(), 70u);
    board.MakeFile(deep + "LEVEL7/A.ZIP", 1);
    board.MakeFile(deep + "LEVEL77/B.ZIP", 2);
    board.WriteLabels({
        {dos + "LEVEL77\\B.ZIP", "Too deep", UtcStamp(1997, 3, 5), 2},
        {dos + "LEVEL7\\A.ZIP", "Fits", UtcStamp(1997, 3, 5), 1},
        {"C:\\FILES", "Root", UtcStamp(1997, 3, 5), 0},
    });
    RunResult run = board.Run({"FD"}, InUtc);
    EXPECT_EQ(run.status, 0);
    ExpectList(board.OnC(deep + "LEVEL7/FILES.BBS"), HiddenWith(Dos("A.ZIP       "
                                                                    "        1"
                                                                    " 05-03-97 Fits\n")));
    EXPECT_EQ(AllEntries(board.OnC(deep + "LEVEL7")), (std::vector<std::string>{"A.ZIP", "FILES.BBS"}));
    EXPECT_EQ(AllEntries(board.OnC(deep + "LEVEL77")), std::vector<std::string>{"B.ZIP"});
    // A's DESCRIPT.ION line went to the base file, which the fallback for
    // LEVEL77 then emptied.
    ExpectList(board.OnC("BBS/DESCRIPT.ION"), VisibleWith(Dos("B.ZIP  Too deep\n")));
    ExpectList(board.OnC("BBS/FILES.BBS"), ABSENT);
}

}  // namespace
