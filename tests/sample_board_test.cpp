// The sample board of the repository, run as `make demo` runs it: it must
// stay a board on which a whole run completes and puts right what it is
// meant to show.
#include <gtest/gtest.h>

#include <cstdlib>

#include "board_fixture.h"

namespace {

TEST(SampleBoard, RunWithFdiSortsChecksAndListsTheFileArea)
{
    Board board;
    std::string copy = "rm -rf '" + board.home + "/drive_c' '" + board.home + "/dosdevices' && cp -a '" +
                       KORVANT_SOURCE_DIR "/examples/board/.' '" + board.home + "/'";
    ASSERT_EQ(system(copy.c_str()), 0);
    RunResult run = board.Run({"FDI"}, [] {
        setenv("TZ", "UTC0", 1);
        tzset();
    });
    ASSERT_EQ(run.status, 0);

    // A: label and GONE.ZIP dropped by the check, the second NEWUSER.TXT by
    // the writing pass; directory descriptions first, each directory's own
    // files before its subdirectories'.
    EXPECT_EQ(RecordPaths(ReadRecords(board.OnC("BBS/YAPPLBL.SYS"))),
              (std::vector<std::string>{
                  "C:\\FILES", "C:\\FILES\\HAM", "C:\\FILES\\HAM\\DOS", "C:\\FILES\\TEXT", "C:\\UPLOADS",
                  "C:\\FILES\\README.TXT", "C:\\FILES\\RULES.TXT", "C:\\FILES\\HAM\\BANDPLAN.TXT",
                  "C:\\FILES\\HAM\\QSLCARD.TXT", "C:\\FILES\\HAM\\DOS\\BAYCOM.DOC", "C:\\FILES\\HAM\\DOS\\PACKET.TXT",
                  "C:\\FILES\\TEXT\\HISTORY.TXT", "C:\\FILES\\TEXT\\MODEMS.TXT", "C:\\FILES\\TEXT\\NEWUSER.TXT",
                  "C:\\UPLOADS\\BEACONS.TXT", "C:\\UPLOADS\\CONTEST.TXT", "C:\\UPLOADS\\LOGBOOK.TXT"}));
    EXPECT_EQ(ReadFile(board.OnC("BBS/YAPPLBL.OLD")),
              ReadFile(KORVANT_SOURCE_DIR "/examples/board/drive_c/BBS/YAPPLBL.SYS"));

    ASSERT_EQ(run.rows.size(), 25u);
    EXPECT_EQ(ScreenRow(run, 14).substr(45, 6), "    20");
    EXPECT_EQ(ScreenRow(run, 15).substr(45, 6), "     2");
    EXPECT_EQ(ScreenRow(run, 16).substr(45, 6), "    18");
    EXPECT_EQ(ScreenRow(run, 18).substr(24, 6), "    18");

    // Every directory with files has its hidden list; the base one is gone.
    for (const char *dir : {"FILES", "FILES/HAM", "FILES/HAM/DOS", "FILES/TEXT", "UPLOADS"}) {
        SCOPED_TRACE(dir);
        std::string list = board.OnC(std::string(dir) + "/FILES.BBS");
        ASSERT_TRUE(FileExists(list));
        EXPECT_EQ(DosAttrib(list), "0x2");
        EXPECT_TRUE(FileExists(board.OnC(std::string(dir) + "/DESCRIPT.ION")));
    }
    EXPECT_FALSE(FileExists(board.OnC("BBS/FILES.BBS")));
    EXPECT_EQ(ReadFile(board.OnC("FILES/HAM/DOS/DESCRIPT.ION")), "BAYCOM.DOC  Modem notes for the BayCom user\r\n"
                                                                 "PACKET.TXT  Getting started with packet\r\n");
    EXPECT_TRUE(FileExists(board.OnC("BBS/INDEX.TXT")));
}

}  // namespace
