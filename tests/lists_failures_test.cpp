// FILES.BBS and DESCRIPT.ION when something fails: a create retried, a list
// that cannot be made writable or deleted, and every failure of each list at
// the start, a switch and the finish, all from whole runs on small boards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "lists_fixture.h"
#include "platform/faults.h"

namespace {

// Padded with 8 spaces to 46 characters, the full width of the message field, so that it
// overwrites whatever text stood there. The log comparisons use the same string, so the trailing
// spaces must turn up in KORVANT.LOG too.
const std::string NOTICE = "Continuing without FILES.BBS creation!        ";

// Row 20 and row 23 of the panel, with the 46-character text that stands at
// column 14 and column 11.
std::string MessageRow(const std::string &text46)
{
    // The row is put together in CP437, where one byte is one cell, and converted last, because
    // the border \xB3 takes three bytes in UTF-8. The widths are 13 + 46 + 19 + 1 = 79 cells. A
    // text that is not exactly 46 characters long would move the right border and fail the
    // comparison.
    return Utf8FromCp437("\xB3 Messages : " + text46 + std::string(19, ' ') + "\xB3");
}
std::string StatusRow(const std::string &text46)
{
    // The label is three cells shorter than the one in MessageRow, so the padding is three longer:
    // 10 + 46 + 22 + 1 = 79 cells.
    return Utf8FromCp437("\xB3 Status: " + text46 + std::string(22, ' ') + "\xB3");
}

TEST_F(BoardA, FirstCreateFailingIsRetriedOnTheSameFile)
{
    RunResult run = board.Run({"FDL"}, [] {
        InUtc();
        // With false as the last argument a fault hits a single create, so the second attempt on
        // the same name goes through. With true the retry would fail as well, which is how the
        // "both creates" cases further down are made.
        FaultInject(FAULT_CREATE, "C:\\BBS\\FILES.BBS", false);
        FaultInject(FAULT_CREATE, "C:\\BBS\\DESCRIPT.ION", false);
    });
    EXPECT_EQ(run.status, 0);
    ExpectNormalFilesBbs();
    ExpectNormalDescriptIon();
    // A retry that succeeds leaves no trace: the log holds just the closing count, with no open
    // error and no notice.
    EXPECT_EQ(LogAfterStart(ReadFile(board.InHome("KORVANT.LOG"))), Dos("Totdirdesctel : 3\n"));
}

TEST_F(BoardA, ReadOnlyListThatCannotBeMadeWritableIsLeftAndTheFallbackTakesItsLines)
{
    board.WriteText(D("FILES/GAMES"), Dos("STALE.ZIP  stale\n"));
    MakeHiddenReadOnly(D("FILES/GAMES"));
    RunResult run = board.Run({"FDL"}, [] {
        InUtc();
        // The fault stays on for the whole run, so no later attempt can clear the attribute and
        // quietly turn this into the ordinary case where the old list is replaced.
        FaultInject(FAULT_CLEARRO, "C:\\FILES\\GAMES\\DESCRIPT.ION", true);
    });
    // Not deleted, nothing reported; creating it fails, the base file takes
    // the lines and is hidden again at the switch to UPLOADS.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(D("FILES/GAMES")), Dos("STALE.ZIP  stale\n"));
    // 0x3 is the DOS read-only bit (1) plus the hidden bit (2), so both attributes are as they
    // were before the run.
    EXPECT_EQ(DosAttrib(D("FILES/GAMES")), "0x3");
    // The lines meant for GAMES end up in the list in C:\BBS, which is therefore kept, while the
    // lists for FILES and UPLOADS still go to their own directories. One unusable directory list
    // does not divert the others.
    ExpectList(D("BBS"), HiddenWith(GAMES_D));
    ExpectList(D("FILES"), HiddenWith(FILES_D));
    ExpectList(D("UPLOADS"), VisibleWith(UPLOADS_D));
    ExpectNormalFilesBbs();
    EXPECT_EQ(LogAfterStart(ReadFile(board.InHome("KORVANT.LOG"))), Dos("Totdirdesctel : 3\n"));
}

TEST_F(BoardA, ListUnderAnotherCaseThatCannotBeDeletedIsEmptiedInItsOwnEntry)
{
    // The old list has a lower-case name on the host, while the fault and the run use the
    // upper-case DOS name. Both have to lead to this one entry for the case to mean anything.
    board.WriteText(board.OnC("FILES/GAMES/files.bbs"), Dos("old\n"));
    RunResult run = board.Run({"FDL"}, [] {
        InUtc();
        FaultInject(FAULT_DELETE, "C:\\FILES\\GAMES\\FILES.BBS", false);
    });
    EXPECT_EQ(run.status, 0);
    // Exactly one entry may match without regard to case. A create that ignored the existing
    // spelling would leave a second file, FILES.BBS, beside files.bbs.
    EXPECT_EQ(CaselessEntries(board.OnC("FILES/GAMES"), "FILES.BBS"), std::vector<std::string>{"files.bbs"});
    // The list is empty because the create after the failed delete truncates it, and visible
    // because FILES.BBS is switched off by then, so no later switch writes to it or hides it.
    ExpectList(board.OnC("FILES/GAMES/files.bbs"), VisibleWith(""));
    EXPECT_EQ(LogAfterStart(ReadFile(board.InHome("KORVANT.LOG"))),
              Dos("Error deleting file: FILES.BBS\n" + NOTICE + "\nTotdirdesctel : 3\n"));
}

TEST_F(BoardA, ReadOnlyBaseFilesBbsSwitchesFilesBbsOffAndDescriptIonGoesOn)
{
    board.WriteText(F("BBS"), Dos("old\n"));
    // On POSIX a file's own mode does not stop it from being unlinked; the directory's mode
    // decides that. The delete error expected below therefore depends on the DOS rule that a
    // read-only file cannot be deleted.
    ASSERT_EQ(chmod(F("BBS").c_str(), 0444), 0);
    RunResult run = board.Run({"FDL"}, InUtc);
    EXPECT_EQ(run.status, 0);
    // Two failures are logged, each with its own notice: first the delete, then the create on the
    // file that is still there. The count line after them shows that the pass over the directories
    // went on to its end.
    EXPECT_EQ(LogAfterStart(ReadFile(board.InHome("KORVANT.LOG"))), Dos("Error deleting file: FILES.BBS\n" + NOTICE +
                                                                        "\n"
                                                                        "Open error on file: FILES.BBS\n" +
                                                                        NOTICE +
                                                                        "\n"
                                                                        "Totdirdesctel : 3\n"));
    EXPECT_EQ(ReadFile(F("BBS")), Dos("old\n"));
    EXPECT_TRUE(ReadOnly(F("BBS")));
    // Once the base list fails at the start, FILES.BBS is off before the first switch, so no
    // directory may receive one.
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
        // True makes each matching operation fail, which a create needs because it is tried twice;
        // false spends the fault on the first one.
        bool always;
    };
    // This line marks the end of the pass in the log. Failures at the start or in a switch are
    // expected before it, failures in the finish after it.
    const std::string AFTER_PASS = "Totdirdesctel : 3\n";
    const std::string ROTATED = "YAPPLBL.OLD is your original YAPPLBL.SYS-file.";
    // clang-format off
    const struct {
        const char *what;
        std::vector<Fault> faults;
        const char *existingGamesList;   // bytes of C:\FILES\GAMES\FILES.BBS before, or null
        std::string logAfterStart;
        // What each directory's FILES.BBS looks like after the run. The finish normally deletes
        // the unused base list, hence ABSENT there; when a switch fails, the base stays behind,
        // hidden and empty, since FILES.BBS is off before the finish. The list opened by the
        // failing switch stays visible and empty: with a close fault on C:\FILES\FILES.BBS, files
        // is HiddenWith(FILES_F), games is VisibleWith("") and uploads is ABSENT.
        ListState base, files, games, uploads;
        // The last text to reach the message row. The rotation message covers the notice of an
        // earlier failure, whereas a failure in the finish comes after the rotation and leaves its
        // notice standing.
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
        // Each case needs a new board, because a run rotates the label files and leaves lists
        // behind that would change the next case.
        Board board;
        LayOutBoardA(board);
        if (c.existingGamesList != nullptr)
            board.WriteText(F(board, "FILES/GAMES"), c.existingGamesList);
        // The hook captures its own copy of the faults and so does not refer back to the table
        // row.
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
        // The message is written over the 46-character status text without padding, so its length
        // decides what remains. "Open error on file: DESCRIPT.ION" has 32 characters and leaves
        // "please wait ! "; the delete and close messages have 33 and also cover the "p"; the hide
        // message has 31 and leaves the space before it.
        std::string statusField;  // the message and what it leaves of the status text
        const char *leftPath;     // a list whose state tells how far the run came
        // A null here shows that the run stopped before it opened the next list. The stale bytes
        // show that a failed delete is not followed by a create, which would have emptied the
        // file; FILES.BBS does go on to that create.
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
        // The expected log line is the status field cut off right after the file name: 12 is the
        // length of "DESCRIPT.ION", so "lease wait ! " and the like are dropped.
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
        // Both faults give the same close message, so the bytes tell them apart: with failing
        // writes nothing reaches the file, with a failing close all the lines are already in it.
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
        // 44 is the length of the expected prefix: 9 for "korvant: ", 33 for the message and 2 for
        // the colon and space. The text that follows is not compared, but is printed if the check
        // fails.
        EXPECT_EQ(run.errors.compare(0, 44, "korvant: Close error on file: DESCRIPT.ION: "), 0) << run.errors;
        // The old label bytes are now in YAPPLBL.OLD, so the rotation was complete before this
        // close failed. A status of 1 therefore does not mean that the label files are untouched.
        EXPECT_EQ(ReadFile(board.OnC("BBS/YAPPLBL.OLD")), before);
        ExpectNormalFilesBbs(board);
        ExpectList(D(board, "UPLOADS"), VisibleWith(c.bytes));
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
            // The 1 lets the create in OpenLists succeed; from then on each create of the base
            // list fails, its retry included. With FaultInject in its place the run would fail at
            // the start and never reach the switch under test.
            FaultInjectAfter(FAULT_CREATE, "C:\\BBS\\FILES.BBS", 1, true);
        });
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(LogAfterStart(ReadFile(board.InHome("KORVANT.LOG"))),
                  Dos("Open error on file: FILES.BBS\n" + NOTICE + "\nTotdirdesctel : 3\n"));
        ExpectList(F(board, "BBS"), HiddenWith(""));
        // The list being left is closed and hidden before the next one is opened, so FILES keeps
        // its complete list although the switch fails.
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
        // The same double failure that only turns FILES.BBS off ends the run here, and the
        // unchanged label file checked below shows that it ended before the rotation.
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

}  // namespace
