// INDEX.TXT around its body: the previous-run marker KORVANT.DAT, the
// rotation to INDEX.OLD, the header, KORVANT.TOP and KORVANT.BOT, the END
// line and the failures of the frame; then the directory header template.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "board_fixture.h"
#include "index/dir_template.h"
#include "index/index_frame.h"
#include "platform/clock.h"
#include "platform/dospath.h"
#include "platform/faults.h"
#include "runstate/configuration.h"

namespace {

// The date of the previous run is held in the modification time of KORVANT.DAT, not in this text.
// The text is only rewritten by each run with I, and is compared after Dos().
const char MARKER_TEXT[] = "File-date is date of last korvant run\nUsed for newfile-indication\n";
// KORVANT.BOT is copied directly behind this line, so its two closing line ends put one empty line
// before the bottom text.
const char END_LINE[] = "\n\n\n //-- END Korvant --//\n\n";

// The child's zone and clock; `more` arms faults.
std::function<void()> At(int64_t now, std::function<void()> more = nullptr)
{
    // Returns a set-up step that Board::Run gets along with the switches. Everything is captured
    // by value, because the step runs after At has returned. TZ has to be set before tzset reads
    // it; with UTC the dates given to UtcStamp are the same ones that the report prints.
    return [now, more] {
        setenv("TZ", "UTC0", 1);
        tzset();
        ClockFix(now);
        if (more)
            more();
    };
}

// Both ends count: Lines("Top ", 1, 3) gives "Top 1", "Top 2" and "Top 3", each with its line end.
// With from above to the result is empty.
std::string Lines(const std::string &prefix, int from, int to)
{
    std::string text;
    for (int i = from; i <= to; i++)
        text += prefix + std::to_string(i) + "\n";
    return text;
}

// One file directly in the root C:\FILES, dated 1 March 1997: the first
// record is a file, so its directory gets a section with a bare header.
class IndexFrame : public ::testing::Test {
protected:
    Board board;

    // The label carries the date of 1 March 1997, and that date decides in every test below
    // whether the file gets the mark for new files.
    void SetUp() override
    {
        board.WriteDefaultConfig();
        board.MakeFile("FILES/A.ZIP", 10);
        board.WriteLabels({{"C:\\FILES\\A.ZIP", "Archive", UtcStamp(1997, 3, 1), 10}});
    }

    // Expected report between header and END line. The mark is '*' when the label's date is later
    // than the previous run and a blank otherwise; the totals box counts the same file, so both
    // come from one argument. Name and size fill 22 columns together: 5 for A.ZIP, 15 blanks and 2
    // for the size.
    static std::string Body(char mark, const std::string &previousDate)
    {
        return "\n\n\n A.ZIP" + std::string(15, ' ') + "10  01-03-97  " + mark + " Archive\n" +
               "\n Total bytes:        10\n" +
               IndexTotalsBox(0, 1, previousDate, mark == '*' ? 1 : 0, 0, "Kb", 0, "Kb");
    }

    std::string Report() const { return ReadFile(board.OnC("BBS/INDEX.TXT")); }
    std::string Marker() const { return board.InHome("KORVANT.DAT"); }
};

// Each word is a character code times two, so 0x40 stands for 0x20, the lowest code accepted, and
// 0x1FE for 0xFF, the highest. Evenness is checked first, because the division by two would hide
// an odd value.
TEST(IndexTitle, SeventyNineWordsOfTwiceAPrintableCode)
{
    for (int i = 0; i < INDEX_TITLE_LENGTH; i++) {
        EXPECT_EQ(TitleWords[i] % 2, 0) << i;
        EXPECT_GE(TitleWords[i] / 2, 0x20) << i;
        EXPECT_LE(TitleWords[i] / 2, 0xFF) << i;
    }
}

// Without a marker the previous run is taken as one month before the clock, so 15 March gives 15
// February. The file of 1 March is later than that and gets its '*'.
TEST_F(IndexFrame, FirstRunOn15March1997ShowsTheMonthBefore)
{
    const int64_t now = UtcStamp(1997, 3, 15, 9, 5, 7);
    RunResult run = board.Run({"I"}, At(now));
    ASSERT_EQ(run.status, 0);
    // The marker's stamp has two-second steps: 9:05:07 comes back as 09:05:06.
    EXPECT_EQ(Report(),
              Dos(IndexHeader("15-03-1997, 9:05:07", "15-02-97, 09:05:06") + Body('*', "15-02-97") + END_LINE));
    EXPECT_EQ(ReadFile(Marker()), Dos(MARKER_TEXT));
    // The marker keeps the odd second of the clock. The rounding down to an even second shows up
    // only where the stamp is printed as the previous run.
    EXPECT_EQ(ModifiedTime(Marker()), now);
}

// Going back from month 1 has to lower the year too: 20-01-1998 becomes 20-12-97, and second 59 is
// shown as 58. The file of March 1997 is older than that date, so it has no mark and the totals
// count no new file.
TEST_F(IndexFrame, FirstRunInJanuaryShowsDecemberOfTheYearBefore)
{
    const int64_t now = UtcStamp(1998, 1, 20, 23, 59, 59);
    RunResult run = board.Run({"I"}, At(now));
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(Report(),
              Dos(IndexHeader("20-01-1998, 23:59:59", "20-12-97, 23:59:58") + Body(' ', "20-12-97") + END_LINE));
    // Only the value in memory went back; the marker carries this run.
    EXPECT_EQ(ReadFile(Marker()), Dos(MARKER_TEXT));
    EXPECT_EQ(ModifiedTime(Marker()), now);
}

// An existing marker gives its modification time as the previous run, without the step of one
// month. Its old content plays no part and is replaced. Second 14 is even and so comes back
// unchanged.
TEST_F(IndexFrame, LaterRunShowsTheMarkersStampAndLeavesItsOwn)
{
    board.WriteText(Marker(), "left by an earlier run");
    SetModifiedTime(Marker(), UtcStamp(2002, 11, 3, 21, 30, 14));
    const int64_t first = UtcStamp(2003, 2, 10, 8, 0, 0);
    RunResult run = board.Run({"I"}, At(first));
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(Report(),
              Dos(IndexHeader("10-02-2003, 8:00:00", "03-11-02, 21:30:14") + Body(' ', "03-11-02") + END_LINE));
    EXPECT_EQ(ReadFile(Marker()), Dos(MARKER_TEXT));
    EXPECT_EQ(ModifiedTime(Marker()), first);

    // The next run takes this one as the previous run.
    std::string firstReport = Report();
    // The first report has to be read before this run, which moves INDEX.TXT to INDEX.OLD and
    // writes a new one.
    run = board.Run({"I"}, At(UtcStamp(2003, 2, 11, 7, 6, 5)));
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(Report(),
              Dos(IndexHeader("11-02-2003, 7:06:05", "10-02-03, 08:00:00") + Body(' ', "10-02-03") + END_LINE));
    EXPECT_EQ(ReadFile(board.OnC("BBS/INDEX.OLD")), firstReport);
}

// Failing to open the marker or to get its stamp does not stop the run. The previous run stays
// zero, which prints as 00-00-80 because DOS dates count years from 1980, and the marker is still
// written anew for the next run.
TEST_F(IndexFrame, MarkerThatCannotBeReadLeavesPreviousRunZero)
{
    for (FaultOp op : {FAULT_OPEN, FAULT_STAMP}) {
        SCOPED_TRACE(op == FAULT_OPEN ? "open" : "stamp");
        // The marker is put back for each pass, since the run before has replaced it. Its date of
        // 1999 would appear in the header if the fault did not take effect.
        board.WriteText(Marker(), "old");
        SetModifiedTime(Marker(), UtcStamp(1999, 6, 1));
        RunResult run =
            board.Run({"I"}, At(UtcStamp(2001, 7, 4, 12, 0, 0), [op] { FaultInject(op, "KORVANT.DAT", false); }));
        ASSERT_EQ(run.status, 0);
        // A file of 1997 counts as new against 00-00-80.
        EXPECT_EQ(Report(),
                  Dos(IndexHeader("04-07-2001, 12:00:00", "00-00-80, 00:00:00") + Body('*', "00-00-80") + END_LINE));
        EXPECT_EQ(ReadFile(Marker()), Dos(MARKER_TEXT));
        EXPECT_EQ(ModifiedTime(Marker()), UtcStamp(2001, 7, 4, 12, 0, 0));
    }
}

// KORVANT.TOP is copied between header and body. The limit of 100 counts pieces of at most 255
// characters and not whole lines, so a long line uses up more than one of them.
TEST_F(IndexFrame, TopTextGivesAtMostHundredLinesOfAtMost255Characters)
{
    const std::string longLine(300, 'L');
    // The long line takes two pieces, 255 and 45 characters, which leaves 98 for the numbered
    // lines. The text is copied as it stands, so "%s %d" must come out unchanged and not act as a
    // print format.
    const struct {
        const char *name;
        std::string top;
        std::string copied;
    } cases[] = {
        {"150 lines", Lines("Top ", 1, 150), Lines("Top ", 1, 100)},
        // 255 and 45 characters: two of the hundred, copied unbroken.
        {"300-character line", longLine + "\n" + Lines("Top ", 1, 149), longLine + "\n" + Lines("Top ", 1, 98)},
        // Without its line end the next output goes on on the same line.
        {"last line open", "one\n%s %d\nlast", "one\n%s %d\nlast"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        board.WriteText(board.InHome("KORVANT.TOP"), Dos(c.top));
        RunResult run = board.Run({"I"}, At(UtcStamp(1997, 3, 15, 9, 5, 7)));
        ASSERT_EQ(run.status, 0);
        EXPECT_EQ(Report(), Dos(IndexHeader("15-03-1997, 9:05:07", "15-02-97, 09:05:06") + c.copied +
                                Body('*', "15-02-97") + END_LINE));
        // Each case must be a first run again. With the marker left in place, the next header
        // would show 15-03-97 as the previous run instead of 15-02-97.
        unlink(Marker().c_str());
    }
}

// The bottom text has the same limit of 100. Of the 120 numbered lines the last 20 are dropped,
// and with them the open end behind them.
TEST_F(IndexFrame, BottomTextFollowsTheEndLine)
{
    board.WriteText(board.InHome("KORVANT.BOT"), Dos(Lines("Bottom ", 1, 120)) + "open end");
    RunResult run = board.Run({"I"}, At(UtcStamp(1997, 3, 15, 9, 5, 7)));
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(Report(), Dos(IndexHeader("15-03-1997, 9:05:07", "15-02-97, 09:05:06") + Body('*', "15-02-97") +
                            END_LINE + Lines("Bottom ", 1, 100)));
}

// Both texts exist but fail to open. The run still ends with status 0 and a report without them,
// and unlike a template that cannot be opened they leave no note in the log.
TEST_F(IndexFrame, TopAndBottomThatCannotBeOpenedAreLeftOut)
{
    board.WriteText(board.InHome("KORVANT.TOP"), "top\r\n");
    board.WriteText(board.InHome("KORVANT.BOT"), "bottom\r\n");
    RunResult run = board.Run({"I"}, At(UtcStamp(1997, 3, 15, 9, 5, 7), [] {
                                  FaultInject(FAULT_OPEN, "KORVANT.TOP", true);
                                  FaultInject(FAULT_OPEN, "KORVANT.BOT", true);
                              }));
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(Report(),
              Dos(IndexHeader("15-03-1997, 9:05:07", "15-02-97, 09:05:06") + Body('*', "15-02-97") + END_LINE));
    EXPECT_EQ(ReadFile(board.InHome("KORVANT.LOG")), "");
}

// The older INDEX.OLD goes and INDEX.TXT takes its name, so "older report" is lost and "former
// report" survives one more run.
TEST_F(IndexFrame, RotationKeepsExactlyOneOlderReport)
{
    board.WriteText(board.OnC("BBS/INDEX.TXT"), "former report");
    board.WriteText(board.OnC("BBS/INDEX.OLD"), "older report");
    RunResult run = board.Run({"I"}, At(UtcStamp(1997, 3, 15, 9, 5, 7)));
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(board.OnC("BBS/INDEX.OLD")), "former report");
    EXPECT_EQ(IndexBody(Report()), Dos(Body('*', "15-02-97")));

    // An INDEX.OLD without an INDEX.TXT is only deleted.
    unlink(board.OnC("BBS/INDEX.TXT").c_str());
    // INDEX.OLD still holds "former report" here, but there is no INDEX.TXT to take its place, so
    // it must be gone afterwards while a new INDEX.TXT exists.
    run = board.Run({"I"}, At(UtcStamp(1997, 3, 16)));
    ASSERT_EQ(run.status, 0);
    EXPECT_FALSE(FileExists(board.OnC("BBS/INDEX.OLD")));
    EXPECT_TRUE(FileExists(board.OnC("BBS/INDEX.TXT")));
}

TEST_F(IndexFrame, RunWithoutITouchesNoneOfTheIndexFiles)
{
    const std::string files[] = {Marker(), board.OnC("BBS/INDEX.TXT"), board.OnC("BBS/INDEX.OLD")};
    for (const std::string &file : files) {
        // Each file holds its own path, so a mix-up by rename would show as well. The old stamp
        // reveals a rewrite even if the content were the same.
        board.WriteText(file, "kept " + file);
        SetModifiedTime(file, UtcStamp(1995, 5, 5));
    }
    // The texts have to exist, because the faults below can only show that a file was used if
    // there is one to open.
    for (const char *name : {"KORVANT.TOP", "KORVANT.BOT", "KORVANT.DTP"})
        board.WriteText(board.InHome(name), "text\r\n");
    // Reading any of the operator's texts would show: in the log or the status.
    RunResult run = board.Run({"FDL"}, At(UtcStamp(1997, 3, 15), [] {
                                  // A template that fails to open would leave its note in the log,
                                  // and a top or bottom text that fails to close would end the run
                                  // with status 2.
                                  FaultInject(FAULT_OPEN, "KORVANT.DTP", true);
                                  FaultInject(FAULT_CLOSE, "KORVANT.TOP", true);
                                  FaultInject(FAULT_CLOSE, "KORVANT.BOT", true);
                              }));
    EXPECT_EQ(run.status, 0);
    for (const std::string &file : files) {
        EXPECT_EQ(ReadFile(file), "kept " + file);
        EXPECT_EQ(ModifiedTime(file), UtcStamp(1995, 5, 5)) << file;
    }
    // Only the template's note is looked for, so the check does not depend on what else the other
    // switches write to the log.
    EXPECT_EQ(ReadFile(board.InHome("KORVANT.LOG")).find("Geen KORVANT.DTP"), std::string::npos);
}

// Each step of writing the frame is made to fail in turn: the marker, the rotation, and the
// creating and closing of the report. All of them end with status 1 and a message in the status
// row of the panel.
TEST_F(IndexFrame, EachFailureOfTheFrameStopsWithItsMessage)
{
    // The file that is put in place before the run. Deleting and renaming are only reached when
    // there is such a file.
    enum Present { NOTHING, MARKER, INDEX_TXT, INDEX_OLD };
    const struct {
        FaultOp op;
        const char *name;
        bool always;
        Present present;
        const char *message;
    } cases[] = {
        {FAULT_DELETE, "KORVANT.DAT", false, MARKER, "Error deleting file: KORVANT.DAT"},
        {FAULT_CREATE, "KORVANT.DAT", false, MARKER, "Open error on file: KORVANT.DAT"},
        {FAULT_CREATE, "KORVANT.DAT", false, NOTHING, "Open error on file: KORVANT.DAT"},
        // With a marker present the first close is that of the reading.
        {FAULT_CLOSE, "KORVANT.DAT", true, MARKER, "Close error on file: KORVANT.DAT"},
        {FAULT_CLOSE, "KORVANT.DAT", false, NOTHING, "Close error on file: KORVANT.DAT"},
        {FAULT_DELETE, "INDEX.OLD", false, INDEX_OLD, "Error deleting file: INDEX.OLD"},
        {FAULT_RENAME, "INDEX.TXT", false, INDEX_TXT, "Error renaming file: INDEX.TXT"},
        {FAULT_CREATE, "INDEX.TXT", false, NOTHING, "Open error on file: INDEX.TXT"},
        {FAULT_CLOSE, "INDEX.TXT", false, NOTHING, "Close error on file: INDEX.TXT"},
    };
    for (const auto &c : cases) {
        // A new board for each case, because a marker or report left by one case would send the
        // next one down another path.
        Board fresh;
        // Two pairs of cases share their message and differ in whether the marker was there, so
        // the trace tells them apart.
        SCOPED_TRACE(std::string(c.message) + (c.present == NOTHING ? "" : " (file present)"));
        fresh.WriteDefaultConfig();
        fresh.MakeFile("FILES/A.ZIP", 10);
        fresh.WriteLabels({{"C:\\FILES\\A.ZIP", "Archive", UtcStamp(1997, 3, 1), 10}});
        if (c.present == MARKER)
            fresh.WriteText(fresh.InHome("KORVANT.DAT"), "old");
        if (c.present == INDEX_TXT)
            fresh.WriteText(fresh.OnC("BBS/INDEX.TXT"), "former report");
        if (c.present == INDEX_OLD)
            fresh.WriteText(fresh.OnC("BBS/INDEX.OLD"), "older report");
        FaultOp op = c.op;
        const char *name = c.name;
        bool always = c.always;
        RunResult run =
            fresh.Run({"I"}, At(UtcStamp(1997, 3, 15), [op, name, always] { FaultInject(op, name, always); }));
        EXPECT_EQ(run.status, 1);
        // Row 23 of the screen is rows[22]; the size has to be certain before indexing.
        ASSERT_EQ(run.rows.size(), 25u);
        // The panel is drawn in code page 437, where 0xB3 is the vertical border. Only the start
        // of the row is compared, up to the end of the message, which leaves out the padding and
        // the right border.
        std::string status = Utf8FromCp437("\xB3 Status: " + std::string(c.message));
        EXPECT_EQ(run.rows[22].substr(0, status.size()), status);
        // A rename that fails must leave the former report untouched. The other failures come
        // before INDEX.TXT is created, except its own close, by which time the file exists and
        // nothing is expected of it.
        if (c.present == INDEX_TXT) {
            EXPECT_EQ(ReadFile(fresh.OnC("BBS/INDEX.TXT")), "former report");
        } else if (c.op != FAULT_CLOSE || std::string(c.name) != "INDEX.TXT") {
            EXPECT_FALSE(FileExists(fresh.OnC("BBS/INDEX.TXT")));
        }
    }
}

// Failing to close one of the operator's texts ends differently from the failures above: status 2
// instead of 1, and a plain line below the panel instead of the status row. The message names
// INDEX.TXT, whichever text failed.
TEST_F(IndexFrame, TextThatCannotBeClosedEndsWithStatusTwo)
{
    for (const char *name : {"KORVANT.TOP", "KORVANT.BOT", "KORVANT.DTP"}) {
        SCOPED_TRACE(name);
        Board fresh;
        fresh.WriteDefaultConfig();
        fresh.MakeFile("FILES/A.ZIP", 10);
        fresh.WriteLabels({{"C:\\FILES\\A.ZIP", "Archive", UtcStamp(1997, 3, 1), 10}});
        fresh.WriteText(fresh.InHome(name), "text\r\n");
        RunResult run = fresh.Run({"IL"}, At(UtcStamp(1997, 3, 15), [name] { FaultInject(FAULT_CLOSE, name, false); }));
        EXPECT_EQ(run.status, 2);
        ASSERT_EQ(run.rows.size(), 25u);
        // Printed at column 1 of row 25; its line end scrolls the screen up.
        EXPECT_EQ(run.rows[23], "Close error on file: INDEX.TXT !");
        EXPECT_EQ(run.rows[24], "");
        // The top and bottom borders of the panel, both one row higher than they were drawn,
        // because the message scrolled the screen. Each is 79 characters wide: two corners and 77
        // double lines.
        EXPECT_EQ(run.rows[9], Utf8FromCp437("\xD5" + std::string(77, '\xCD') + "\xB8"));
        EXPECT_EQ(run.rows[22], Utf8FromCp437("\xD4" + std::string(77, '\xCD') + "\xBE"));
        // This message goes to the screen only.
        EXPECT_EQ(ReadFile(fresh.InHome("KORVANT.LOG")).find("Close error"), std::string::npos);
    }
}

// ---- The directory header template -----------------------------------------

const char WORKED_EXAMPLE[] = "============================================================\n"
                              "Directory: $dir70$............................................................... |\n"
                              "Contents : $label40$............................... |\n"
                              "------------------------------------------------------------\n";

// Two line ends come before the template's lines and one after them. A field counts from its "$":
// "$dir70$" and 63 dots make 70 characters, "$label40$" and 31 dots make 40. Values are filled up
// with blanks to that width, so the closing bars stay in their columns.
const char WORKED_HEADER[] = "\n\n"
                             "============================================================\n"
                             "Directory: C:\\FILES\\HAM\\                                                          |\n"
                             "Contents : Amateur radio software                   |\n"
                             "------------------------------------------------------------\n"
                             "\n";

// LoadDirTemplate and WriteDirHeader in this process, the header written to
// a plain file so that it reads back with "\n" line ends.
class DirTemplateFile : public InBoardHome {
protected:
    // DirTemplate is global and outlives the test. A line count of zero means no template, so
    // nothing loaded here reaches a later test in the same process.
    void TearDown() override
    {
        DirTemplate.lineCount = 0;
        InBoardHome::TearDown();
    }

    // The file is written to the board's home and loaded by its bare name, so the home has to be
    // the current directory.
    void Load(const std::string &bytes)
    {
        board.WriteText(board.InHome("KORVANT.DTP"), bytes);
        LoadDirTemplate("KORVANT.DTP");
    }

    // WriteDirHeader prints to the global IndexStream, which points to a scratch file during the
    // call. Closing it first brings the buffered text to disk before it is read back, and the null
    // pointer keeps the closed stream from being used again.
    std::string Header(const char *description, const char *drive, const char *directory)
    {
        IndexStream = fopen("header.out", "w");
        WriteDirHeader(description, drive, directory);
        fclose(IndexStream);
        IndexStream = nullptr;
        return ReadFile("header.out");
    }
};

TEST_F(DirTemplateFile, WorkedExample)
{
    Load(Dos(WORKED_EXAMPLE));
    EXPECT_EQ(DirTemplate.lineCount, 4);
    // Line numbers count from zero, so 1 and 2 are the second and third lines of the template.
    EXPECT_EQ(DirTemplate.dirLine, 1);
    EXPECT_EQ(DirTemplate.labelLine, 2);
    EXPECT_EQ(Header("Amateur radio software", "C:", "\\FILES\\HAM\\"), WORKED_HEADER);
}

// Each case loads a template and writes a header with the same three values. A placeholder line is
// cut at its first "$" and goes on 40 or 70 characters later, whatever stood in between.
TEST_F(DirTemplateFile, LinesPlaceholdersAndLiteralText)
{
    const std::string dots31(31, '.');
    const std::string dots63(63, '.');
    const std::string desc40 = "Desc" + std::string(36, ' ');
    const std::string dir70 = "D:\\X\\" + std::string(65, ' ');
    // 150, 4 and 146 characters make 300, over the 255 that one slot holds.
    const std::string long300 = std::string(150, 'a') + "%s%d" + std::string(146, 'b');
    // Where a dollar sign comes early, "$5 " with the 9 of the placeholder and 28 dots makes 40,
    // so the price is swallowed. With both placeholders on a line the label is shown and the
    // directory lost: 9, 1, 7 and 23 characters make its 40. Of a repeated placeholder only the
    // last is filled in; the earlier ones turn into blanks.
    const struct {
        const char *name;
        std::string file;
        std::string header;
    } cases[] = {
        {"twelve lines, ten used", Lines("line ", 1, 12), "\n\n" + Lines("line ", 1, 10) + "\n"},
        {"no placeholder", "fixed\n\n", "\n\nfixed\n\n\n"},
        {"at the start of a line", "$label40$" + dots31 + "|\n$dir70$" + dots63 + "|\n",
         "\n\n" + desc40 + "|\n" + dir70 + "|\n\n"},
        // Fewer than 40 or 70 characters left: the field takes the rest,
        // the line end included, and the line still ends.
        {"near the end of a line", "Desc: $label40$ab\nDir: $dir70$..|\n",
         "\n\nDesc: " + desc40 + "\nDir: " + dir70 + "\n\n"},
        {"39 characters and the line end", "L $label40$" + std::string(30, '.') + "\n", "\n\nL " + desc40 + "\n\n"},
        {"last line without a line end", "top\nplain end", "\n\ntop\nplain end\n"},
        {"last placeholder line without a line end", "top\nD $dir70$" + dots63, "\n\ntop\nD " + dir70 + "\n\n"},
        {"percent signs", "100% %s %d %n\n%s $label40$" + dots31 + "%d%%\n",
         "\n\n100% %s %d %n\n%s " + desc40 + "%d%%\n\n"},
        // Split at the first "$", even before the placeholder.
        {"dollar before the placeholder", "Cost $5 $label40$" + std::string(28, '.') + " |\n",
         "\n\nCost " + desc40 + " |\n\n"},
        {"both placeholders on one line", "$label40$ $dir70$" + std::string(23, '.') + "!\n",
         "\n\n" + desc40 + "!\n\n"},
        // Two slots of the ten, shown as one line again.
        {"line over 255 characters", long300 + "\n" + Lines("line ", 2, 10),
         "\n\n" + long300 + "\n" + Lines("line ", 2, 9) + "\n"},
        {"placeholder repeated later",
         "A $label40$" + dots31 + " |\nB $dir70$" + dots63 + " |\nC $label40$" + dots31 + " |\n" + "E $dir70$" +
             dots63 + " |\n",
         "\n\nA " + std::string(40, ' ') + " |\nB " + std::string(70, ' ') + " |\nC " + desc40 + " |\nE " + dir70 +
             " |\n\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Loading has to replace the former template completely, since the cases follow each other
        // without a reset.
        Load(Dos(c.file));
        EXPECT_EQ(Header("Desc", "D:", "\\X\\"), c.header);
    }
}

// A value is not cut to its field. "C:" and 72 characters make 74, so the bar moves four places to
// the right. The description of 39 still fits and gets one blank.
TEST_F(DirTemplateFile, LongerValuesPushTheTextAfterToTheRight)
{
    Load(Dos(WORKED_EXAMPLE));
    const std::string directory = "\\" + std::string(70, 'V') + "\\";
    const std::string description(39, 'W');
    EXPECT_EQ(Header(description.c_str(), "C:", directory.c_str()),
              "\n\n============================================================\n"
              "Directory: C:" +
                  directory +
                  " |\n"
                  "Contents : " +
                  description +
                  "  |\n"
                  "------------------------------------------------------------\n\n");
}

// The template in whole runs: a section of C:\FILES\HAM.
class TemplateRun : public ::testing::Test {
protected:
    Board board;

    // The directory has a label of its own, and its description is what "$label40$" shows in the
    // header.
    void SetUp() override
    {
        board.WriteDefaultConfig();
        board.MakeFile("FILES/HAM/LOG.ZIP", 100);
        board.WriteLabels({{"C:\\FILES\\HAM", "Amateur radio software", UtcStamp(1996, 1, 1), 0},
                           {"C:\\FILES\\HAM\\LOG.ZIP", "Logbook", UtcStamp(1997, 3, 1), 100}});
    }

    // The file line and totals are the same in every test here; only the directory header in front
    // differs. The size of 100 takes one blank less than in IndexFrame for its extra digit.
    static std::string Body(const std::string &header)
    {
        return header + " LOG.ZIP" + std::string(12, ' ') + "100  01-03-97  * Logbook\n" +
               "\n Total bytes:       100\n" + IndexTotalsBox(1, 1, "15-02-97", 1, 0, "Kb", 0, "Kb");
    }
};

TEST_F(TemplateRun, WorkedExampleByteForByte)
{
    board.WriteText(board.InHome("KORVANT.DTP"), Dos(WORKED_EXAMPLE));
    RunResult run = board.Run({"I"}, At(UtcStamp(1997, 3, 15, 9, 5, 7)));
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(board.OnC("BBS/INDEX.TXT")),
              Dos(IndexHeader("15-03-1997, 9:05:07", "15-02-97, 09:05:06") + Body(WORKED_HEADER) + END_LINE));
}

// With no template lines between them, the two line ends before and the one after are all that
// remains.
TEST_F(TemplateRun, WithoutTemplateAHeaderIsThreeLineEnds)
{
    RunResult run = board.Run({"I"}, At(UtcStamp(1997, 3, 15, 9, 5, 7)));
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(IndexBody(ReadFile(board.OnC("BBS/INDEX.TXT"))), Dos(Body("\n\n\n")));
}

// A template that exists but does not open is noted even though L is not given. The run goes on as
// if there were none.
TEST_F(TemplateRun, TemplateThatCannotBeOpenedIsNotedInTheLogWithoutL)
{
    board.WriteText(board.InHome("KORVANT.DTP"), Dos(WORKED_EXAMPLE));
    RunResult run =
        board.Run({"I"}, At(UtcStamp(1997, 3, 15, 9, 5, 7), [] { FaultInject(FAULT_OPEN, "KORVANT.DTP", false); }));
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(board.InHome("KORVANT.LOG")), Dos("Geen KORVANT.DTP file.\n"));
    EXPECT_EQ(IndexBody(ReadFile(board.OnC("BBS/INDEX.TXT"))), Dos(Body("\n\n\n")));
}

}  // namespace
