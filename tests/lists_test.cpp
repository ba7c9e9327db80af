// FILES.BBS and DESCRIPT.ION: which directory's list holds which lines, the
// exact bytes, the attributes left behind, and every failure of the lists,
// all from whole runs on small boards.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sched.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "board_fixture.h"
#include "platform/faults.h"

namespace {

// ---- What a run left ---------------------------------------------------------

// The stored DOS attributes of a file as a number, -1 when none are stored.
int StoredAttributes(const std::string &hostPath)
{
    std::string text = DosAttrib(hostPath);
    if (text.size() < 3 || text.compare(0, 2, "0x") != 0)
        return -1;
    return (int)strtol(text.c_str() + 2, nullptr, 16);
}

bool ReadOnly(const std::string &hostPath)
{
    struct stat st;
    if (stat(hostPath.c_str(), &st) != 0)
        return false;
    int stored = StoredAttributes(hostPath);
    return (st.st_mode & S_IWUSR) == 0 || (stored >= 0 && (stored & 0x01) != 0);
}

void MakeHiddenReadOnly(const std::string &hostPath)
{
    ASSERT_EQ(setxattr(hostPath.c_str(), "user.DOSATTRIB", "0x3", 3, 0), 0);
    ASSERT_EQ(chmod(hostPath.c_str(), 0444), 0);
}

// The debug log after its start lines (those are pinned elsewhere), without
// the diagnostic lines ("korvant: ...", host paths and system errors) that
// follow a message, and without the notice of a list whose lines went to the
// base file; those are pinned in the diagnostics and confinement tests.
std::string LogAfterStart(const std::string &log)
{
    static const std::string lastStartLine = "Drive2      : C:. Dir2      : \\UPLOADS.\r\n";
    size_t at = log.find(lastStartLine);
    if (at == std::string::npos)
        return "(no start lines) " + log;
    std::string rest = log.substr(at + lastStartLine.size()), kept;
    for (size_t from = 0; from < rest.size();) {
        size_t end = rest.find('\n', from);
        end = end == std::string::npos ? rest.size() : end + 1;
        std::string line = rest.substr(from, end - from);
        if (line.compare(0, 9, "korvant: ") != 0 && line.find("; its lines go to ") == std::string::npos)
            kept += line;
        from = end;
    }
    return kept;
}

void InUtc()
{
    setenv("TZ", "UTC0", 1);
    tzset();
}

const std::string NOTICE = "Continuing without FILES.BBS creation!        ";

// Row 20 and row 23 of the panel, with the 46-character text that stands at
// column 14 and column 11.
std::string MessageRow(const std::string &text46)
{
    return Utf8FromCp437("\xB3 Messages : " + text46 + std::string(19, ' ') + "\xB3");
}
std::string StatusRow(const std::string &text46)
{
    return Utf8FromCp437("\xB3 Status: " + text46 + std::string(22, ' ') + "\xB3");
}

// ---- Board A: two directories under \FILES, one outside, one in \UPLOADS ----
//
// Sorted walk: the directory descriptions C:\FILES\GAMES, C:\MISC, C:\UPLOADS;
// then C:\FILES\README.TXT (the first switch, into C:\FILES, comes at the
// boundary from C:\UPLOADS to it), C:\FILES\GAMES\CHESS.ZIP (switch into
// GAMES), DOOM.ZIP, C:\MISC\NOTE.TXT (outside: no line, no switch), and
// C:\UPLOADS\NEW.ZIP (switch into UPLOADS), the last.

const std::string FILES_F = Dos("README.TXT  "
                                "      100"
                                " 05-03-97 Read me first\n");
const std::string GAMES_F = Dos("CHESS.ZIP   "
                                "     2048"
                                " 31-12-98 Chess program\n"
                                "DOOM.ZIP    "
                                "   123456"
                                " 09-01-99 Shoot them up\n");
const std::string UPLOADS_F = Dos("NEW.ZIP     "
                                  "      777"
                                  " 29-02-00 Fresh upload\n");
const std::string FILES_D = Dos("README.TXT  Read me first\n");
const std::string GAMES_D = Dos("CHESS.ZIP  Chess program\nDOOM.ZIP  Shoot them up\n");
const std::string UPLOADS_D = Dos("NEW.ZIP  Fresh upload\n");

void LayOutBoardA(Board &board)
{
    board.WriteDefaultConfig();
    board.MakeFile("FILES/README.TXT", 100);
    board.MakeFile("FILES/GAMES/CHESS.ZIP", 2048);
    board.MakeFile("FILES/GAMES/DOOM.ZIP", 123456);
    board.MakeFile("MISC/NOTE.TXT", 10);
    board.MakeFile("UPLOADS/NEW.ZIP", 777);
    // In no order; CHESS.ZIP with a stale size that the check pass refreshes.
    board.WriteLabels({
        {"C:\\UPLOADS\\NEW.ZIP", "Fresh upload", UtcStamp(2000, 2, 29), 777},
        {"C:\\FILES\\GAMES\\DOOM.ZIP", "Shoot them up", UtcStamp(1999, 1, 9), 123456},
        {"C:\\MISC", "Misc", UtcStamp(1996, 1, 1), 0},
        {"C:\\FILES\\README.TXT", "Read me first", UtcStamp(1997, 3, 5), 100},
        {"C:\\MISC\\NOTE.TXT", "Outside the roots", UtcStamp(1997, 3, 5), 10},
        {"C:\\FILES\\GAMES\\CHESS.ZIP", "Chess program", UtcStamp(1998, 12, 31, 23, 59, 59), 5},
        {"C:\\UPLOADS", "Uploads", UtcStamp(1996, 1, 1), 0},
        {"C:\\FILES\\GAMES", "Games", UtcStamp(1996, 1, 1), 0},
    });
}

const char *const BOARD_A_DIRS[] = {"BBS", "FILES", "FILES/GAMES", "UPLOADS", "MISC"};

std::string F(const Board &board, const std::string &dir)
{
    return board.OnC(dir + "/FILES.BBS");
}
std::string D(const Board &board, const std::string &dir)
{
    return board.OnC(dir + "/DESCRIPT.ION");
}

void ExpectNormalFilesBbs(const Board &board)
{
    ExpectList(F(board, "BBS"), ABSENT);
    ExpectList(F(board, "FILES"), HiddenWith(FILES_F));
    ExpectList(F(board, "FILES/GAMES"), HiddenWith(GAMES_F));
    ExpectList(F(board, "UPLOADS"), HiddenWith(UPLOADS_F));
    ExpectList(F(board, "MISC"), ABSENT);
}

void ExpectNormalDescriptIon(const Board &board)
{
    ExpectList(D(board, "BBS"), HiddenWith(""));
    ExpectList(D(board, "FILES"), HiddenWith(FILES_D));
    ExpectList(D(board, "FILES/GAMES"), HiddenWith(GAMES_D));
    ExpectList(D(board, "UPLOADS"), VisibleWith(UPLOADS_D));
    ExpectList(D(board, "MISC"), ABSENT);
}

void ExpectNoList(const Board &board, const char *name)
{
    for (const char *dir : BOARD_A_DIRS)
        EXPECT_TRUE(CaselessEntries(board.OnC(dir), name).empty()) << dir;
}

class BoardA : public ::testing::Test {
protected:
    Board board;
    void SetUp() override { LayOutBoardA(board); }
    std::string F(const std::string &dir) const { return ::F(board, dir); }
    std::string D(const std::string &dir) const { return ::D(board, dir); }
    void ExpectNormalFilesBbs() const { ::ExpectNormalFilesBbs(board); }
    void ExpectNormalDescriptIon() const { ::ExpectNormalDescriptIon(board); }
};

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

TEST_F(BoardA, FirstCreateFailingIsRetriedOnTheSameFile)
{
    RunResult run = board.Run({"FDL"}, [] {
        InUtc();
        FaultInject(FAULT_CREATE, "C:\\BBS\\FILES.BBS", false);
        FaultInject(FAULT_CREATE, "C:\\BBS\\DESCRIPT.ION", false);
    });
    EXPECT_EQ(run.status, 0);
    ExpectNormalFilesBbs();
    ExpectNormalDescriptIon();
    EXPECT_EQ(LogAfterStart(ReadFile(board.InHome("KORVANT.LOG"))), Dos("Totdirdesctel : 3\n"));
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

TEST_F(BoardA, ReadOnlyListThatCannotBeMadeWritableIsLeftAndTheFallbackTakesItsLines)
{
    board.WriteText(D("FILES/GAMES"), Dos("STALE.ZIP  stale\n"));
    MakeHiddenReadOnly(D("FILES/GAMES"));
    RunResult run = board.Run({"FDL"}, [] {
        InUtc();
        FaultInject(FAULT_CLEARRO, "C:\\FILES\\GAMES\\DESCRIPT.ION", true);
    });
    // Not deleted, nothing reported; creating it fails, the base file takes
    // the lines and is hidden again at the switch to UPLOADS.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(D("FILES/GAMES")), Dos("STALE.ZIP  stale\n"));
    EXPECT_EQ(DosAttrib(D("FILES/GAMES")), "0x3");
    ExpectList(D("BBS"), HiddenWith(GAMES_D));
    ExpectList(D("FILES"), HiddenWith(FILES_D));
    ExpectList(D("UPLOADS"), VisibleWith(UPLOADS_D));
    ExpectNormalFilesBbs();
    EXPECT_EQ(LogAfterStart(ReadFile(board.InHome("KORVANT.LOG"))), Dos("Totdirdesctel : 3\n"));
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

TEST_F(BoardA, ListUnderAnotherCaseThatCannotBeDeletedIsEmptiedInItsOwnEntry)
{
    board.WriteText(board.OnC("FILES/GAMES/files.bbs"), Dos("old\n"));
    RunResult run = board.Run({"FDL"}, [] {
        InUtc();
        FaultInject(FAULT_DELETE, "C:\\FILES\\GAMES\\FILES.BBS", false);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(CaselessEntries(board.OnC("FILES/GAMES"), "FILES.BBS"), std::vector<std::string>{"files.bbs"});
    ExpectList(board.OnC("FILES/GAMES/files.bbs"), VisibleWith(""));
    EXPECT_EQ(LogAfterStart(ReadFile(board.InHome("KORVANT.LOG"))),
              Dos("Error deleting file: FILES.BBS\n" + NOTICE + "\nTotdirdesctel : 3\n"));
}

TEST_F(BoardA, ReadOnlyBaseFilesBbsSwitchesFilesBbsOffAndDescriptIonGoesOn)
{
    board.WriteText(F("BBS"), Dos("old\n"));
    ASSERT_EQ(chmod(F("BBS").c_str(), 0444), 0);
    RunResult run = board.Run({"FDL"}, InUtc);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(LogAfterStart(ReadFile(board.InHome("KORVANT.LOG"))), Dos("Error deleting file: FILES.BBS\n" + NOTICE +
                                                                        "\n"
                                                                        "Open error on file: FILES.BBS\n" +
                                                                        NOTICE +
                                                                        "\n"
                                                                        "Totdirdesctel : 3\n"));
    EXPECT_EQ(ReadFile(F("BBS")), Dos("old\n"));
    EXPECT_TRUE(ReadOnly(F("BBS")));
    for (const char *dir : {"FILES", "FILES/GAMES", "UPLOADS", "MISC"})
        EXPECT_FALSE(FileExists(F(dir))) << dir;
    ExpectNormalDescriptIon();
    ASSERT_EQ(run.rows.size(), 25u);
    EXPECT_EQ(run.rows[22], StatusRow("Writing and closing INDEX.TXT ok.             "));
}

// Every FILES.BBS failure: reported with the notice, FILES.BBS off, the
// remaining steps of the switch or finish done, status 0, DESCRIPT.ION as in
// a run without trouble.
TEST(BoardAList, EachFilesBbsFailureSwitchesOnlyFilesBbsOff)
{
    struct Fault {
        FaultOp op;
        const char *name;
        bool always;
    };
    const std::string AFTER_PASS = "Totdirdesctel : 3\n";
    const std::string ROTATED = "YAPPLBL.OLD is your original YAPPLBL.SYS-file.";
    // clang-format off
    const struct {
        const char *what;
        std::vector<Fault> faults;
        const char *existingGamesList;   // bytes of C:\FILES\GAMES\FILES.BBS before, or null
        std::string logAfterStart;
        ListState base, files, games, uploads;
        std::string row20;
    } cases[] = {
        {"OpenLists, both creates", {{FAULT_CREATE, "C:\\BBS\\FILES.BBS", true}}, nullptr,
         "Open error on file: FILES.BBS\n" + NOTICE + "\n" + AFTER_PASS,
         ABSENT, ABSENT, ABSENT, ABSENT, ROTATED},
        {"first switch, close", {{FAULT_CLOSE, "C:\\BBS\\FILES.BBS", false}}, nullptr,
         "Close error on file: FILES.BBS\n" + NOTICE + "\n" + AFTER_PASS,
         HiddenWith(""), VisibleWith(""), ABSENT, ABSENT, ROTATED},
        {"switch, close", {{FAULT_CLOSE, "C:\\FILES\\FILES.BBS", false}}, nullptr,
         "Close error on file: FILES.BBS\n" + NOTICE + "\n" + AFTER_PASS,
         HiddenWith(""), HiddenWith(FILES_F), VisibleWith(""), ABSENT, ROTATED},
        {"switch, hide", {{FAULT_SETATTR, "C:\\FILES\\FILES.BBS", false}}, nullptr,
         "Error hiding file: FILES.BBS\n" + NOTICE + "\n" + AFTER_PASS,
         HiddenWith(""), VisibleWith(FILES_F), VisibleWith(""), ABSENT, ROTATED},
        {"switch, close and hide",
         {{FAULT_CLOSE, "C:\\FILES\\FILES.BBS", false}, {FAULT_SETATTR, "C:\\FILES\\FILES.BBS", false}},
         nullptr,
         "Close error on file: FILES.BBS\n" + NOTICE + "\nError hiding file: FILES.BBS\n" + NOTICE +
             "\n" + AFTER_PASS,
         HiddenWith(""), VisibleWith(FILES_F), VisibleWith(""), ABSENT, ROTATED},
        {"switch, delete", {{FAULT_DELETE, "C:\\FILES\\GAMES\\FILES.BBS", false}}, "stale\r\n",
         "Error deleting file: FILES.BBS\n" + NOTICE + "\n" + AFTER_PASS,
         HiddenWith(""), HiddenWith(FILES_F), VisibleWith(""), ABSENT, ROTATED},
        {"finish, close", {{FAULT_CLOSE, "C:\\UPLOADS\\FILES.BBS", false}}, nullptr,
         AFTER_PASS + "Close error on file: FILES.BBS\n" + NOTICE + "\n",
         ABSENT, HiddenWith(FILES_F), HiddenWith(GAMES_F), HiddenWith(UPLOADS_F), NOTICE},
        {"finish, hide", {{FAULT_SETATTR, "C:\\UPLOADS\\FILES.BBS", false}}, nullptr,
         AFTER_PASS + "Error hiding file: FILES.BBS\n" + NOTICE + "\n",
         ABSENT, HiddenWith(FILES_F), HiddenWith(GAMES_F), VisibleWith(UPLOADS_F), NOTICE},
        {"finish, delete", {{FAULT_DELETE, "C:\\BBS\\FILES.BBS", false}}, nullptr,
         AFTER_PASS + "Error deleting file: FILES.BBS\n" + NOTICE + "\n",
         HiddenWith(""), HiddenWith(FILES_F), HiddenWith(GAMES_F), HiddenWith(UPLOADS_F), NOTICE},
        {"finish, all three",
         {{FAULT_CLOSE, "C:\\UPLOADS\\FILES.BBS", false},
          {FAULT_SETATTR, "C:\\UPLOADS\\FILES.BBS", false},
          {FAULT_DELETE, "C:\\BBS\\FILES.BBS", false}},
         nullptr,
         AFTER_PASS + "Close error on file: FILES.BBS\n" + NOTICE + "\nError hiding file: FILES.BBS\n" +
             NOTICE + "\nError deleting file: FILES.BBS\n" + NOTICE + "\n",
         HiddenWith(""), HiddenWith(FILES_F), HiddenWith(GAMES_F), VisibleWith(UPLOADS_F), NOTICE},
    };
    // clang-format on
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Board board;
        LayOutBoardA(board);
        if (c.existingGamesList != nullptr)
            board.WriteText(F(board, "FILES/GAMES"), c.existingGamesList);
        const std::vector<Fault> faults = c.faults;
        RunResult run = board.Run({"FDL"}, [faults] {
            InUtc();
            for (const Fault &f : faults)
                FaultInject(f.op, f.name, f.always);
        });
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(LogAfterStart(ReadFile(board.InHome("KORVANT.LOG"))), Dos(c.logAfterStart));
        ExpectList(F(board, "BBS"), c.base);
        ExpectList(F(board, "FILES"), c.files);
        ExpectList(F(board, "FILES/GAMES"), c.games);
        ExpectList(F(board, "UPLOADS"), c.uploads);
        ExpectNormalDescriptIon(board);
        ASSERT_EQ(run.rows.size(), 25u);
        EXPECT_EQ(run.rows[19], MessageRow(c.row20));
        EXPECT_EQ(run.rows[22], StatusRow("Writing and closing INDEX.TXT ok.             "));
    }
}

// Every DESCRIPT.ION failure ends the run with status 1 where it happens.
TEST(BoardAList, EachDescriptIonFailureStopsTheRun)
{
    const struct {
        const char *what;
        FaultOp op;
        const char *name;
        bool always;
        const char *existing;     // a DESCRIPT.ION there before the run (relative to C:)
        std::string statusField;  // the message and what it leaves of the status text
        const char *leftPath;     // a list whose state tells how far the run came
        const char *leftBytes;    // its bytes, or null when it must not exist
    } cases[] = {
        {"OpenLists, delete", FAULT_DELETE, "C:\\BBS\\DESCRIPT.ION", false, "BBS/DESCRIPT.ION",
         "Error deleting file: DESCRIPT.ION"
         "lease wait ! ",
         "BBS/DESCRIPT.ION", "stale\r\n"},
        {"OpenLists, both creates", FAULT_CREATE, "C:\\BBS\\DESCRIPT.ION", true, nullptr,
         "Open error on file: DESCRIPT.ION"
         "please wait ! ",
         "BBS/DESCRIPT.ION", nullptr},
        {"first switch, close", FAULT_CLOSE, "C:\\BBS\\DESCRIPT.ION", false, nullptr,
         "Close error on file: DESCRIPT.ION"
         "lease wait ! ",
         "FILES/DESCRIPT.ION", nullptr},
        {"switch, hide", FAULT_SETATTR, "C:\\FILES\\DESCRIPT.ION", false, nullptr,
         "Error hiding file: DESCRIPT.ION"
         " please wait ! ",
         "FILES/GAMES/DESCRIPT.ION", nullptr},
        {"switch, delete", FAULT_DELETE, "C:\\FILES\\GAMES\\DESCRIPT.ION", false, "FILES/GAMES/DESCRIPT.ION",
         "Error deleting file: DESCRIPT.ION"
         "lease wait ! ",
         "FILES/GAMES/DESCRIPT.ION", "stale\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Board board;
        LayOutBoardA(board);
        if (c.existing != nullptr)
            board.WriteText(board.OnC(c.existing), "stale\r\n");
        const std::string before = ReadFile(board.OnC("BBS/YAPPLBL.SYS"));
        const FaultOp op = c.op;
        const std::string name = c.name;
        const bool always = c.always;
        RunResult run = board.Run({"FDL"}, [op, name, always] {
            InUtc();
            FaultInject(op, name.c_str(), always);
        });
        EXPECT_EQ(run.status, 1);
        ASSERT_EQ(run.rows.size(), 25u);
        EXPECT_EQ(run.rows[22], StatusRow(c.statusField));
        // The message alone: no notice, and nothing after it.
        std::string message = c.statusField.substr(0, c.statusField.find("DESCRIPT.ION") + 12);
        EXPECT_EQ(LogAfterStart(ReadFile(board.InHome("KORVANT.LOG"))), Dos(message + "\n"));
        // Stopped before the rotation.
        EXPECT_EQ(ReadFile(board.OnC("BBS/YAPPLBL.SYS")), before);
        EXPECT_FALSE(FileExists(board.OnC("BBS/YAPPLBL.OLD")));
        if (c.leftBytes == nullptr)
            EXPECT_FALSE(FileExists(board.OnC(c.leftPath)));
        else
            EXPECT_EQ(ReadFile(board.OnC(c.leftPath)), c.leftBytes);
    }
}

// The last DESCRIPT.ION is closed by the run itself, after the last
// FILES.BBS and before the final status texts: a full disk there is a failure
// said as such, status 1, though the label files are already rotated. It
// stays visible.
TEST(BoardAList, TheLastDescriptIonFailingAtItsCloseStopsTheRun)
{
    const struct {
        const char *what;
        FaultOp op;
        std::string bytes;  // what C:\UPLOADS\DESCRIPT.ION holds afterwards
    } cases[] = {
        {"its writes fail", FAULT_WRITE, ""},
        {"its close fails", FAULT_CLOSE, UPLOADS_D},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Board board;
        LayOutBoardA(board);
        const std::string before = ReadFile(board.OnC("BBS/YAPPLBL.SYS"));
        const FaultOp op = c.op;
        RunResult run = board.Run({"FDL"}, [op] {
            InUtc();
            FaultInject(op, "C:\\UPLOADS\\DESCRIPT.ION", true);
        });
        EXPECT_EQ(run.status, 1);
        ASSERT_EQ(run.rows.size(), 25u);
        // Over "Sorting of yapplabels, normal termination.    ".
        EXPECT_EQ(run.rows[22], StatusRow("Close error on file: DESCRIPT.ION"
                                          "mination.    "));
        EXPECT_EQ(run.rows[20],
                  Utf8FromCp437("\xB3" + std::string(12, ' ') + "YAPPLBL.SYS is the newly generated and sorted file !" +
                                std::string(13, ' ') + "\xB3"));
        EXPECT_EQ(LogAfterStart(ReadFile(board.InHome("KORVANT.LOG"))),
                  Dos("Totdirdesctel : 3\nClose error on file: DESCRIPT.ION\n"));
        EXPECT_EQ(run.errors.compare(0, 44, "korvant: Close error on file: DESCRIPT.ION: "), 0) << run.errors;
        EXPECT_EQ(ReadFile(board.OnC("BBS/YAPPLBL.OLD")), before);
        ExpectNormalFilesBbs(board);
        ExpectList(D(board, "UPLOADS"), VisibleWith(c.bytes));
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

// A switch whose directory list and fallback both fail to open: the fallback
// was created once already by OpenLists, so its second create is the one
// that fails.
TEST(BoardAList, BothCreatesFailingInASwitch)
{
    {
        SCOPED_TRACE("FILES.BBS");
        Board board;
        LayOutBoardA(board);
        RunResult run = board.Run({"FDL"}, [] {
            InUtc();
            FaultInject(FAULT_CREATE, "C:\\FILES\\GAMES\\FILES.BBS", true);
            FaultInjectAfter(FAULT_CREATE, "C:\\BBS\\FILES.BBS", 1, true);
        });
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(LogAfterStart(ReadFile(board.InHome("KORVANT.LOG"))),
                  Dos("Open error on file: FILES.BBS\n" + NOTICE + "\nTotdirdesctel : 3\n"));
        ExpectList(F(board, "BBS"), HiddenWith(""));
        ExpectList(F(board, "FILES"), HiddenWith(FILES_F));
        ExpectList(F(board, "FILES/GAMES"), ABSENT);
        ExpectList(F(board, "UPLOADS"), ABSENT);
        ExpectNormalDescriptIon(board);
    }
    {
        SCOPED_TRACE("DESCRIPT.ION");
        Board board;
        LayOutBoardA(board);
        const std::string before = ReadFile(board.OnC("BBS/YAPPLBL.SYS"));
        RunResult run = board.Run({"FDL"}, [] {
            InUtc();
            FaultInject(FAULT_CREATE, "C:\\FILES\\GAMES\\DESCRIPT.ION", true);
            FaultInjectAfter(FAULT_CREATE, "C:\\BBS\\DESCRIPT.ION", 1, true);
        });
        EXPECT_EQ(run.status, 1);
        ASSERT_EQ(run.rows.size(), 25u);
        EXPECT_EQ(run.rows[22], StatusRow("Open error on file: DESCRIPT.ION"
                                          "please wait ! "));
        EXPECT_EQ(LogAfterStart(ReadFile(board.InHome("KORVANT.LOG"))), Dos("Open error on file: DESCRIPT.ION\n"));
        ExpectList(D(board, "FILES"), HiddenWith(FILES_D));
        ExpectList(D(board, "FILES/GAMES"), ABSENT);
        EXPECT_EQ(ReadFile(board.OnC("BBS/YAPPLBL.SYS")), before);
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
