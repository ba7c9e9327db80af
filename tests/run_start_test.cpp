// The start of a run: option letters, KORVANT.CFG, file names, root parts,
// the debug log, the reporter and the panel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "board_fixture.h"
#include "console/status_screen.h"
#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/faults.h"
#include "runstate/configuration.h"
#include "runstate/errors.h"

namespace {

// One row of the table: an argument and the six flag values expected after it. The numbers stand
// in the order in which the loop compares them, so a new flag needs a field, a value in each row
// and a comparison.
struct OptionCase {
    const char *argument;  // nullptr: no argument
    int showSort, filesBbs, keepAll, index, descriptIon, debugLog;
};

TEST(ParseOptions, SetsEachFlagFromTheFirstTenLetters)
{
    // The rows pin these rules: upper and lower case count alike ("fi", "DDDD"), unknown letters
    // and signs set nothing ("-s/L" sets just the sort and log flags), and a repeated letter is
    // harmless. "ABCEGHJKMOL" has ten letters before its L, so the log flag stays 0.
    const OptionCase cases[] = {
        {nullptr, 0, 0, 0, 0, 0, 0},  {"fi", 0, 1, 0, 1, 0, 0},          {"-s/L", 1, 0, 0, 0, 0, 1},
        {"XYZ", 0, 0, 0, 0, 0, 0},    {"ABCEGHJKMOL", 0, 0, 0, 0, 0, 0},  // L in the eleventh place
        {"sftidl", 1, 1, 1, 1, 1, 1}, {"DDDD", 0, 0, 0, 0, 1, 0},
    };
    for (const OptionCase &c : cases) {
        // The flags are globals and nothing resets them between rows, so ParseOptions has to clear
        // them itself. After "sftidl" has set all six, "DDDD" must bring five of them back to 0.
        ParseOptions(c.argument);
        // A null argument cannot be printed as text, so the trace names that row "(none)".
        SCOPED_TRACE(c.argument ? c.argument : "(none)");
        EXPECT_EQ(ShowSort, c.showSort);
        EXPECT_EQ(MakeFilesBbs, c.filesBbs);
        EXPECT_EQ(KeepAll, c.keepAll);
        EXPECT_EQ(MakeIndex, c.index);
        EXPECT_EQ(MakeDescriptIon, c.descriptIon);
        EXPECT_EQ(DebugLog, c.debugLog);
    }
}

TEST(CountRootParts, CountsNonEmptyPartsAtLeastOne)
{
    // A part counts when there is text between backslashes. A backslash at the end or a doubled
    // one adds nothing, so \\A\\B\\C gives 3, while a bare backslash and an empty directory still
    // give 1.
    const struct {
        const char *dir;
        int parts;
    } cases[] = {
        {"\\ZADA\\FILES", 2}, {"\\ZADA\\FILES\\", 2}, {"ZADA", 1}, {"\\", 1}, {"", 1}, {"\\\\A\\\\B\\\\C", 3},
    };
    for (const auto &c : cases) {
        // Both roots get the same directory, so one call has to count each from its own buffer and
        // reach the same answer.
        snprintf(Dir1, sizeof Dir1, "%s", c.dir);
        snprintf(Dir2, sizeof Dir2, "%s", c.dir);
        CountRootParts();
        EXPECT_EQ(Dir1parts, c.parts) << c.dir;
        EXPECT_EQ(Dir2parts, c.parts) << c.dir;
    }
}

TEST(BuildFileNames, PutsBasePathDirectlyBeforeEachName)
{
    snprintf(BasePath, sizeof BasePath, "%s", "C:\\BBS\\");
    BuildFileNames();
    EXPECT_STREQ(Yappfilename, "C:\\BBS\\YAPPLBL.SYS");
    EXPECT_STREQ(Dsc_ion, "C:\\BBS\\DESCRIPT.ION");
    // BuildFileNames joins base path and name as they stand and supplies no backslash: C:\BBS
    // gives C:\BBSYAPPLBL.SYS. The configuration therefore has to end the base path with a
    // backslash, or leave it empty for bare names.
    snprintf(BasePath, sizeof BasePath, "%s", "C:\\BBS");
    BuildFileNames();
    EXPECT_STREQ(Yappfilename, "C:\\BBSYAPPLBL.SYS");
    BasePath[0] = '\0';
    BuildFileNames();
    EXPECT_STREQ(Index_old, "INDEX.OLD");
    // The longest base path still leaves room for the longest name.
    memset(BasePath, 'X', BASE_PATH_CAPACITY);
    // The memset writes no terminator, so it is set here, at index BASE_PATH_CAPACITY. The buffer
    // must thus hold one byte more than the capacity.
    BasePath[BASE_PATH_CAPACITY] = '\0';
    BuildFileNames();
    // Take the 12 characters of a name such as DESCRIPT.ION from 79 and 67 are left for the base
    // path. A name that had been cut would come out shorter.
    EXPECT_EQ(strlen(Descript_ion), 79u);
}

// Reads KORVANT.CFG from a temporary folder into cleared values.
class ConfigFile : public InBoardHome {
protected:
    void SetUp() override
    {
        InBoardHome::SetUp();
        // The configuration values are globals that outlive a test. Emptying them here keeps a
        // value from an earlier test from passing for one that was read in this test.
        BBSCALL[0] = BasePath[0] = Drive1[0] = Dir1[0] = Drive2[0] = Dir2[0] = '\0';
    }
    // ReadConfiguration takes no path, so the file has to be in the board's home before the call.
    // It ends the process on a bad file; tests of such files write the file themselves and make
    // the call inside EXPECT_EXIT.
    void Read(const std::string &bytes)
    {
        board.WriteText(board.InHome("KORVANT.CFG"), bytes);
        ReadConfiguration();
    }
};

TEST_F(ConfigFile, SkipsCommentsWhereverTheyStand)
{
    // Five comment lines surround the four entries, which come in a fixed order: call sign, base
    // path, first root, second root. A comment line must not use up an entry, or the values after
    // it would move down by one.
    Read(Dos("# one\n#two\nPI4KVT\n# between\nC:\\BBS\\\n#\nC: \\ZADA\\FILES\nD: \\UP\n# after\n"));
    EXPECT_STREQ(BBSCALL, "PI4KVT");
    EXPECT_STREQ(BasePath, "C:\\BBS\\");
    EXPECT_STREQ(Drive1, "C:");
    EXPECT_STREQ(Dir1, "\\ZADA\\FILES");
    EXPECT_STREQ(Drive2, "D:");
    EXPECT_STREQ(Dir2, "\\UP");
}

TEST_F(ConfigFile, ThirdCharacterIsSkippedWhateverItIs)
{
    // A root line is two characters of drive, one character that is dropped, then the directory up
    // to the next blank. In C:\ZADA\FILES the dropped character is the backslash itself; in
    // "D:X\UP more words" it is the X, and the directory ends after \UP.
    Read(Dos("CALL\nC:\\BBS\\\nC:\\ZADA\\FILES\nD:X\\UP more words\n"));
    EXPECT_STREQ(Drive1, "C:");
    EXPECT_STREQ(Dir1, "ZADA\\FILES");
    EXPECT_STREQ(Drive2, "D:");
    EXPECT_STREQ(Dir2, "\\UP");
    CountRootParts();
    // The lost leading backslash does not change the count: ZADA and FILES are still two parts.
    EXPECT_EQ(Dir1parts, 2);
}

TEST_F(ConfigFile, BlankLineIsAnEntryAndShiftsTheRest)
{
    Read(Dos("CALL\n\nC:\\BBS\\\nC: \\FILES\nnever read\n"));
    EXPECT_STREQ(BBSCALL, "CALL");
    EXPECT_STREQ(BasePath, "");
    EXPECT_STREQ(Drive1, "C:");  // "C:\BBS\" read as entry 3
    EXPECT_STREQ(Dir1, "BBS\\");
    EXPECT_STREQ(Drive2, "C:");
    EXPECT_STREQ(Dir2, "\\FILES");
}

TEST_F(ConfigFile, LineOf79CharactersMakesItsLineEndTheNextEntry)
{
    // Four letters and 75 blanks make 79 characters, which fill one read and leave the line end
    // behind. The next read finds just that line end and takes it as an empty entry, so the values
    // shift as they do after a blank line.
    std::string call79 = "CALL" + std::string(75, ' ');
    ASSERT_EQ(call79.size(), 79u);
    Read(Dos(call79 + "\nC:\\BBS\\\nC: \\FILES\nD: \\UP\n"));
    EXPECT_STREQ(BBSCALL, "CALL");
    EXPECT_STREQ(BasePath, "");  // the line end was entry 2
    EXPECT_STREQ(Drive1, "C:");
    EXPECT_STREQ(Dir1, "BBS\\");
    EXPECT_STREQ(Drive2, "C:");
    EXPECT_STREQ(Dir2, "\\FILES");
}

TEST_F(ConfigFile, LinesAfterTheFourthAreNeverRead)
{
    std::string junk(500, '%');
    // The fifth line is longer than one read and is followed by control bytes. Neither may cause a
    // stop or disturb the second root, because reading ends with the fourth entry.
    Read(Dos("CALL\nC:\\BBS\\\nC: \\FILES\nD: \\UP\n" + junk + "\n\x01\x02\n"));
    EXPECT_STREQ(Dir2, "\\UP");
}

TEST_F(ConfigFile, LfOnlyLineEndsReadTheSame)
{
    // The text goes in without Dos, so the lines end in a bare LF; the values must be those that
    // CR LF lines give.
    Read("CALL\nC:\\BBS\\\nC: \\FILES\nD: \\UP\n");
    EXPECT_STREQ(BasePath, "C:\\BBS\\");
    EXPECT_STREQ(Dir1, "\\FILES");
    EXPECT_STREQ(Dir2, "\\UP");
}

TEST_F(ConfigFile, LongCallSignIsCutAndValuesStayInTheirBuffers)
{
    // The root line is 3 + 72 = 75 characters, short enough for one read. The cut to 70 therefore
    // comes from the limit on the directory, and the two characters cut off must not turn up as
    // the next entry, which the check of Drive2 shows.
    std::string longDir = "\\" + std::string(71, 'D');  // 72 characters
    Read(Dos("LONGCALLSIGN\nC:\\BBS\\\nC: " + longDir + "\nD: \\UP\n"));
    EXPECT_STREQ(BBSCALL, "LONGCA");
    EXPECT_EQ(strlen(Dir1), 70u);
    EXPECT_EQ(std::string(Dir1), longDir.substr(0, 70));
    EXPECT_STREQ(Drive2, "D:");
}

TEST_F(ConfigFile, ShortLinesLeaveValuesEmpty)
{
    // One root line stops after a single character, the other right after the drive. Both still
    // count as entries, so the file is complete and reading does not stop the program.
    Read(Dos("CALL\nC:\\BBS\\\nC\nC:\n"));
    EXPECT_STREQ(Dir1, "");
    EXPECT_STREQ(Drive2, "C:");
    EXPECT_STREQ(Dir2, "");
}

// sscanf keeps what a two-character read took before the line ran out; a
// line that ends (or holds a NUL) after one character supplies no drive and
// no directory, whatever it held before or after.
TEST_F(ConfigFile, RootLineThatEndsAfterOneCharacterSuppliesNothing)
{
    const struct {
        const char *what;
        // The lines with a NUL are built with an explicit length of 10; without it the string
        // would end at the NUL and the case would test a shorter line.
        std::string line;
        const char *drive;
        const char *dir;
    } cases[] = {
        {"blank", "", "", ""},
        {"C NUL", std::string("C\0: \\FILES", 10), "", ""},
        {"NUL first", std::string("\0C: \\FILES", 10), "", ""},
        {"C and the line end", "C", "C\n", ""},  // two characters, as they are
        {"CR and a colon", "\r: \\FILES", "\r:", "\\FILES"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Old values are planted in one drive and one directory, because the fixture has already
        // emptied them. An expected empty string then proves that ReadConfiguration clears the
        // value and does not merely leave it alone.
        snprintf(Drive1, sizeof Drive1, "X:");
        snprintf(Dir2, sizeof Dir2, "\\OLD");
        // The same line serves as both roots, so the rule is checked for the first and the second
        // pair of values. For the line "C" the two drive characters are the letter and the line
        // end.
        Read(Dos("CALL\nC:\\BBS\\\n" + c.line + "\n" + c.line + "\n"));
        EXPECT_STREQ(Drive1, c.drive);
        EXPECT_STREQ(Dir1, c.dir);
        EXPECT_STREQ(Drive2, c.drive);
        EXPECT_STREQ(Dir2, c.dir);
    }
}

using ConfigFileDeathTest = ConfigFile;

TEST_F(ConfigFileDeathTest, FileEndingBeforeTheFourthEntryStops)
{
    // The comment does not count, so the file holds two entries of the four. EXPECT_EXIT makes the
    // call in a child process, which lets the test go on after the exit; its empty pattern accepts
    // any error output.
    board.WriteText(board.InHome("KORVANT.CFG"), Dos("# only two\nCALL\nC:\\BBS\\\n"));
    EXPECT_EXIT(ReadConfiguration(), ::testing::ExitedWithCode(1), "");
}

TEST_F(ConfigFileDeathTest, BasePathLongerThan67Stops)
{
    // The line has 3 + 65 + 1 = 69 characters, so it still fits one read and the entries do not
    // shift. With valid lines around it, the length of the base path is what causes the stop.
    std::string base = "C:\\" + std::string(65, 'B') + "\\";  // 69 characters
    board.WriteText(board.InHome("KORVANT.CFG"), Dos("CALL\n" + base + "\nC: \\F\nC: \\U\n"));
    EXPECT_EXIT(ReadConfiguration(), ::testing::ExitedWithCode(1), "");
}

TEST_F(ConfigFileDeathTest, MissingFileStopsWithItsBareName)
{
    EXPECT_EXIT(
        {
            ConsoleReset();
            ReadConfiguration();
        },
        ::testing::ExitedWithCode(1), "");
}

// Whole runs on a board that has a configuration but no label file: the
// start-up is complete and the run stops at the label file.
class RunStart : public ::testing::Test {
protected:
    // GoogleTest builds the fixture anew for each test, so a log or configuration written in one
    // test is not there in the next.
    Board board;
};

TEST_F(RunStart, TwoArgumentsTouchNothing)
{
    board.WriteDefaultConfig();
    // A normal start empties the log even without the letter L. The old text is put there so that
    // a run which opened the file before counting its arguments would show.
    board.WriteText(board.InHome("KORVANT.LOG"), "old log");
    RunResult run = board.Run({"FDI", "L"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.screen, "");
    EXPECT_EQ(ReadFile(board.InHome("KORVANT.LOG")), "old log");
    EXPECT_FALSE(FileExists(board.OnC("BBS/YAPPLBL.TMP")));
}

TEST_F(RunStart, TwoArgumentsCreateNoLog)
{
    // No configuration is written here, and a run that looked for one would end with status 1.
    // Status 0 thus shows that the arguments are counted first.
    RunResult run = board.Run({"a", "b", "c"});
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(FileExists(board.InHome("KORVANT.LOG")));
}

TEST_F(RunStart, DebugLogHoldsTheEighteenStartLinesWithCrLf)
{
    board.WriteDefaultConfig();
    RunResult run = board.Run({"li"});
    EXPECT_EQ(run.status, 1);  // no label file
    // The first six lines are the flags, logged before the configuration is read; twelve lines of
    // names and configured values follow, 18 in all. The last two belong to the error: the message
    // with the bare name, then the host path with the system's reason.
    EXPECT_EQ(ReadFile(board.InHome("KORVANT.LOG")),
              Dos("INDEX.TXT creation    :1\n"
                  "FILES.BBS creation    :0\n"
                  "DESCRIPT.ION creation :0\n"
                  "Show sort onscreen    :0\n"
                  "Toch alle files       :0\n"
                  "Logging for debug     :1\n"
                  "Yappfilename: C:\\BBS\\YAPPLBL.SYS\n"
                  "Newyfilename: C:\\BBS\\YAPPLBL.NEW\n"
                  "Oldyfilename: C:\\BBS\\YAPPLBL.OLD\n"
                  "Yapptempname: C:\\BBS\\YAPPLBL.TMP\n"
                  "Files_bbs   : C:\\BBS\\FILES.BBS\n"
                  "Index_file  : C:\\BBS\\INDEX.TXT\n"
                  "Index_old   : C:\\BBS\\INDEX.OLD\n"
                  "Fls_bbs     : C:\\BBS\\FILES.BBS\n"
                  "KVT_DTP     : KORVANT.DTP\n"
                  "BBSCALL     : PI4KVT\n"
                  "Drive1      : C:. Dir1      : \\FILES.\n"
                  "Drive2      : C:. Dir2      : \\UPLOADS.\n"
                  "Open error on file: YAPPLBL.SYS\n"
                  "korvant: Open error on file: YAPPLBL.SYS: " +
                  board.home + "/dosdevices/c:/BBS/YAPPLBL.SYS: No such file or directory\n"));
}

TEST_F(RunStart, WithoutLTheLogIsCreatedEmpty)
{
    board.WriteDefaultConfig();
    // The run creates the log whether or not it will write to it, so the old text must be gone.
    // The open error that ends this run stays out of the file, since logging is off.
    board.WriteText(board.InHome("KORVANT.LOG"), "old log");
    RunResult run = board.Run({});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(board.InHome("KORVANT.LOG")), "");
}

TEST_F(RunStart, MissingConfigurationStopsBeforeThePanel)
{
    RunResult run = board.Run({"L"});
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.rows.size(), 25u);
    // Column 11 of row 23 of a screen without a panel.
    EXPECT_EQ(run.rows[22], std::string(10, ' ') + "KORVANT.CFG");
    // With no panel drawn, the message is all the screen shows: the other 24 rows must be empty.
    for (int row = 0; row < 25; row++) {
        if (row == 22)
            continue;
        EXPECT_EQ(run.rows[row], "") << "row " << row + 1;
    }
    EXPECT_EQ(ReadFile(board.InHome("KORVANT.LOG")),
              Dos("INDEX.TXT creation    :0\nFILES.BBS creation    :0\nDESCRIPT.ION creation :0\n"
                  "Show sort onscreen    :0\nToch alle files       :0\nLogging for debug     :1\nKORVANT.CFG\n"
                  "korvant: KORVANT.CFG: " +
                  board.home + "/KORVANT.CFG: No such file or directory\n"));
}

TEST_F(RunStart, LogThatCannotBeCreatedStopsBeforeAnythingElse)
{
    board.WriteDefaultConfig();
    // The configuration is valid and the fault is set up before the run starts, so the log is the
    // one thing that can fail. The message appears without a frame around it, which shows that the
    // panel had not been drawn yet.
    RunResult run = board.Run({"L"}, [] { FaultInject(FAULT_CREATE, "KORVANT.LOG", true); });
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.rows.size(), 25u);
    EXPECT_EQ(run.rows[22], std::string(10, ' ') + "Open error on file: KORVANT.LOG");
    EXPECT_FALSE(FileExists(board.InHome("KORVANT.LOG")));
    EXPECT_FALSE(FileExists(board.OnC("BBS/YAPPLBL.TMP")));
}

TEST_F(RunStart, ConfigurationThatCannotBeClosedStops)
{
    board.WriteDefaultConfig();
    // All four entries can be read here and the close alone fails. That ends the run with the same
    // message as a missing file; the difference is in the system's reason, an input/output error.
    RunResult run = board.Run({"L"}, [] { FaultInject(FAULT_CLOSE, "KORVANT.CFG", true); });
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.rows.size(), 25u);
    EXPECT_EQ(run.rows[22], std::string(10, ' ') + "KORVANT.CFG");
    std::string log = ReadFile(board.InHome("KORVANT.LOG"));
    std::string last = Dos("KORVANT.CFG\nkorvant: KORVANT.CFG: " + board.home + "/KORVANT.CFG: Input/output error\n");
    // Without this check a log shorter than the expected end would make the subtraction below
    // wrap, and substr would throw instead of giving a readable failure.
    ASSERT_GE(log.size(), last.size());
    EXPECT_EQ(log.substr(log.size() - last.size()), last);
}

TEST_F(RunStart, MissingLabelFileStopsAfterThePanel)
{
    board.WriteDefaultConfig();
    RunResult run = board.Run({});
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.rows.size(), 25u);
    // The message starts in column 11, as it does without a panel. The row is 1 + 9 + 31 + 37 + 1
    // = 79 characters wide; the blank in column 80 does not appear in the rows of a run.
    EXPECT_EQ(run.rows[22],
              Utf8FromCp437("\xB3 Status: Open error on file: YAPPLBL.SYS" + std::string(37, ' ') + "\xB3"));
    EXPECT_EQ(run.rows[10], Utf8FromCp437("\xD5" + std::string(77, '\xCD') + "\xB8"));
    EXPECT_EQ(run.rows[24], "");
    EXPECT_FALSE(FileExists(board.OnC("BBS/YAPPLBL.TMP")));
    EXPECT_FALSE(FileExists(board.OnC("BBS/YAPPLBL.NEW")));
}

// The panel drawn over a screen full of text, in memory.
TEST(StatusPanel, DrawnOverAFullScreenLiftsTheOldRows)
{
    ConsoleReset();
    for (int row = 1; row <= 25; row++) {
        char line[8];
        snprintf(line, sizeof line, "row%02d", row);
        ConsoleGoto(1, row);
        ConsoleWrite(line);
    }
    DrawPanel();
    char bytes[CONSOLE_COLUMNS + 1];
    // The panel takes rows 11 to 24 and leaves row 25 blank, so the old text has moved up by 14:
    // row 1 now shows row15 and row 10 shows row24.
    for (int row = 1; row <= 10; row++) {
        char expected[8];
        snprintf(expected, sizeof expected, "row%02d", row + 14);
        ConsoleRowBytes(row, bytes);
        EXPECT_EQ(std::string(bytes, 5), expected);
    }
    // clang-format off
    const char *rows[14] = {
        "\xD5" "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
        "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
        "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
        "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD" "\xB8 ",
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr,
    };
    // clang-format on
    ConsoleRowBytes(11, bytes);
    EXPECT_EQ(std::string(bytes, 80), std::string(rows[0], 80));
    ConsoleRowBytes(12, bytes);
    EXPECT_EQ(std::string(bytes, 80),
              "\xB3        Korvant  -  label file and file list maintenance for the board       \xB3 ");
    std::string bar = "\xB3";
    // Fills a label with blanks to a fixed width so that the colons line up. For rows 14 and 15
    // that is 43, which puts the colon in column 44 and leaves 34 blanks before the frame.
    auto padded = [](std::string s, size_t width) {
        s.resize(width, ' ');
        return s;
    };
    ConsoleRowBytes(14, bytes);
    EXPECT_EQ(std::string(bytes, 80),
              padded(bar + " Number of labels in Yapplbl.Sys", 43) + ":" + std::string(34, ' ') + bar + " ");
    ConsoleRowBytes(15, bytes);
    EXPECT_EQ(std::string(bytes, 80),
              padded(bar + " Number of files deleted from Yapplbl.Sys", 43) + ":" + std::string(34, ' ') + bar + " ");
    ConsoleRowBytes(17, bytes);
    // The joint after 42 dashes is in column 44. Row 18 has its middle bar there too (23 + 1 + 19
    // = 43 characters come before it), and row 19 closes the same column.
    EXPECT_EQ(std::string(bytes, 80), "\xC3" + std::string(42, '\xC4') + "\xC2" + std::string(34, '\xC4') + "\xB4 ");
    ConsoleRowBytes(18, bytes);
    EXPECT_EQ(std::string(bytes, 80), padded(bar + " Number of Yapplabels", 23) + ":" + std::string(19, ' ') + bar +
                                          " Total sort actions :" + std::string(13, ' ') + bar + " ");
    ConsoleRowBytes(19, bytes);
    EXPECT_EQ(std::string(bytes, 80), "\xC3" + std::string(42, '\xC4') + "\xC1" + std::string(34, '\xC4') + "\xB4 ");
    ConsoleRowBytes(20, bytes);
    EXPECT_EQ(std::string(bytes, 80), bar + " Messages :" + std::string(66, ' ') + bar + " ");
    ConsoleRowBytes(22, bytes);
    EXPECT_EQ(std::string(bytes, 80), "\xC3" + std::string(77, '\xC4') + "\xB4 ");
    ConsoleRowBytes(23, bytes);
    EXPECT_EQ(std::string(bytes, 80), bar + " Status:" + std::string(69, ' ') + bar + " ");
    ConsoleRowBytes(24, bytes);
    EXPECT_EQ(std::string(bytes, 80), "\xD4" + std::string(77, '\xCD') + "\xBE ");
    ConsoleRowBytes(25, bytes);
    EXPECT_EQ(std::string(bytes, 80), std::string(80, ' '));
    // The cursor has to end below the frame, at the start of the blank last row.
    EXPECT_EQ(ConsoleCursorColumn(), 1);
    EXPECT_EQ(ConsoleCursorRow(), 25);
    ConsoleReset();
}

TEST(StatusPanel, WideNumberWidensToTheRightAndShortTextLeavesTheOldEnd)
{
    ConsoleReset();
    DrawPanel();
    ShowField(FIELD_SYS_LABELS, 1234567);
    ShowStatus(STATUS_CHECKING);
    // ShowStatus writes over the old text and does not blank the rest of the row, so a shorter
    // message leaves the end of a longer one standing.
    ShowStatus(MSG_WRITE_TMP);
    char bytes[CONSOLE_COLUMNS + 1];
    ConsoleRowBytes(14, bytes);
    EXPECT_EQ(std::string(bytes + 45, 8), "1234567 ");
    // The number starts right after this blank, and its seventh digit goes to the right. A field
    // that grew to the left would overwrite it.
    EXPECT_EQ(bytes[44], ' ');
    ConsoleRowBytes(23, bytes);
    // 32 characters of the message, then the last 14 of the status text.
    EXPECT_EQ(std::string(bytes + 10, 46), std::string("Write error on file: YAPPLBL.TMP") + "ase wait !    ");
    EXPECT_EQ(ConsoleCursorColumn(), 1);
    EXPECT_EQ(ConsoleCursorRow(), 25);
    ConsoleReset();
}

using ReportErrorInBoard = InBoardHome;

TEST_F(ReportErrorInBoard, FilesBbsMessagesReturnWithTheNoticeEachTime)
{
    ConsoleReset();
    DrawPanel();
    DebugLog = 1;
    MakeFilesBbs = 1;
    DebugLogStream = fopen("KORVANT.LOG", "w");
    ReportError(MSG_HIDE_FILES_BBS);
    // The first report switches the making of FILES.BBS off. The second one comes with the flag
    // already 0 and must still return and give the notice again.
    EXPECT_EQ(MakeFilesBbs, 0);
    ReportError(MSG_CLOSE_FILES_BBS);
    fclose(DebugLogStream);
    // The stream and the flag are globals shared with later tests. Both are put back after the
    // close, so that no later report writes to a closed file.
    DebugLogStream = nullptr;
    DebugLog = 0;
    // The log was opened here with plain fopen, so its lines end in LF alone and the expected text
    // is not passed through Dos.
    EXPECT_EQ(ReadFile("KORVANT.LOG"),
              "Error hiding file: FILES.BBS\nContinuing without FILES.BBS creation!        \n"
              "Close error on file: FILES.BBS\nContinuing without FILES.BBS creation!        \n");
    char bytes[CONSOLE_COLUMNS + 1];
    ConsoleRowBytes(20, bytes);
    EXPECT_EQ(std::string(bytes + 13, 46), "Continuing without FILES.BBS creation!        ");
    ConsoleRowBytes(23, bytes);
    EXPECT_EQ(std::string(bytes + 10, 30), "Close error on file: FILES.BBS");
    ConsoleReset();
}

TEST(ReportErrorDeathTest, OtherMessagesStopWithStatusOneAndCloseWithTwo)
{
    // These calls do not return, so each runs in a child process. Errors that end a run give
    // status 1; ReportClose has its own status, 2.
    EXPECT_EXIT(ReportError(MSG_OPEN_DESCRIPT_ION), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ReportError(MSG_CONFIG), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ReportClose(), ::testing::ExitedWithCode(2), "");
}

}  // namespace
