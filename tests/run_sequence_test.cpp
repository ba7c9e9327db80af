// Whole runs: the sorted label file in place of the old one, the final
// screen with and without the trace lines, and every failure of the rotation
// with the files it leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "board_fixture.h"
#include "console/status_screen.h"
#include "labels/existence_check.h"
#include "labels/label_file.h"
#include "lists/file_lists.h"
#include "lists/writing_pass.h"
#include "order/label_order.h"
#include "platform/console.h"
#include "platform/faults.h"
#include "platform/platform.h"
#include "run/run_sequence.h"
#include "runstate/configuration.h"

namespace {

// Runs the whole program on a scratch board and compares its exit status, its 25 screen rows and
// the files it leaves with expectations worked out by hand. Screen paints the expected panel one
// code page 437 byte to a column and converts a row to UTF-8 only for the comparison. RunSequence
// supplies the board; OrderingExample and Rotation add known label records to it. Faults and the
// cursor recorder are set up in the callback handed to board.Run, so they are in place before the
// run does its work.
const std::string WRITING = "Writing files in yapplabel.sys, please wait ! ";
const std::string OLD_IS_ORIGINAL = "YAPPLBL.OLD is your original YAPPLBL.SYS-file.";
const std::string SYS_IS_NEW = "YAPPLBL.SYS is the newly generated and sorted file !";
// The blanks at the end belong to the text: they pad it to the length of WRITING, so nothing of
// that message shows behind it.
const std::string INDEX_DONE = "Writing and closing INDEX.TXT ok.             ";

// The 80 x 25 screen expected, in code page 437, built by hand.
struct Screen {
    std::vector<std::string> rows = std::vector<std::string>(25, std::string(80, ' '));

    // Columns and rows count from 1, as on the screen. The text must end by column 80, since
    // replace() would otherwise lengthen the row.
    void Put(int column, int row, const std::string &text) { rows[row - 1].replace(column - 1, text.size(), text); }
    // One border, 77 fill characters, the other border and a blank make 80: the panel leaves
    // column 80 empty.
    void Fill(int row, char left, char fill, char right) { rows[row - 1] = left + std::string(77, fill) + right + " "; }
    void Split(int row, char tee)
    {
        // The tee lands in column 44 (1 + 42 + 1), in line with the colons of the counts and the
        // upright bar that Panel puts there.
        rows[row - 1] = "\xC3" + std::string(42, '\xC4') + tee + std::string(34, '\xC4') + "\xB4 ";
    }

    // The panel as tabled, its first row at `top`.
    void Panel(int top)
    {
        // The offsets below are the row numbers of a panel that starts on row 11, so r is 0 for
        // Panel(11). The panel is 14 rows high, which makes 12 the largest top that fits on 25
        // rows.
        int r = top - 11;
        Fill(r + 11, '\xD5', '\xCD', '\xB8');
        Fill(r + 12, '\xB3', ' ', '\xB3');
        std::string title;
        // Each entry of PanelTitle is twice the character wanted, so it is halved. The length
        // comes from the constant, not from a closing NUL.
        for (int i = 0; i < PANEL_TITLE_LENGTH; i++)
            title += (char)(PanelTitle[i] / 2);
        Put(10, r + 12, title);
        Fill(r + 13, '\xC6', '\xCD', '\xB5');
        const char *counts[3] = {"Number of labels in Yapplbl.Sys", "Number of files deleted from Yapplbl.Sys",
                                 "Total existing files with a description"};
        for (int i = 0; i < 3; i++) {
            Fill(r + 14 + i, '\xB3', ' ', '\xB3');
            Put(3, r + 14 + i, counts[i]);
            Put(44, r + 14 + i, ":");
        }
        Split(r + 17, '\xC2');
        Fill(r + 18, '\xB3', ' ', '\xB3');
        Put(3, r + 18, "Number of Yapplabels");
        Put(24, r + 18, ":");
        Put(44, r + 18, "\xB3");
        Put(46, r + 18, "Total sort actions");
        Put(65, r + 18, ":");
        Split(r + 19, '\xC1');
        Fill(r + 20, '\xB3', ' ', '\xB3');
        Put(3, r + 20, "Messages");
        Put(12, r + 20, ":");
        Fill(r + 21, '\xB3', ' ', '\xB3');
        Fill(r + 22, '\xC3', '\xC4', '\xB4');
        Fill(r + 23, '\xB3', ' ', '\xB3');
        Put(3, r + 23, "Status");
        Put(9, r + 23, ":");
        Fill(r + 24, '\xD4', '\xCD', '\xBE');
    }

    // A row as the dump gives it: UTF-8, trailing blanks removed.
    std::string Dump(int row) const
    {
        // Works on a copy, so a Screen can be dumped and painted further. Trimming comes before
        // the conversion, while a blank column is still one plain byte.
        std::string bytes = rows[row - 1];
        while (!bytes.empty() && bytes.back() == ' ')
            bytes.pop_back();
        return Utf8FromCp437(bytes);
    }
};

// What a run has written on the panel by its end, each text as placed; an
// empty one was never written.
struct PanelTexts {
    std::string counts[3];            // rows 14 to 16, at column 46
    std::string yapplabels;           // row 18, at column 25
    int sortColumn = 67;              // 66 where option S redrew the panel
    std::string sortActions;          // row 18
    std::string messages[2];          // rows 20 and 21, at column 14
    std::vector<std::string> status;  // row 23, at column 11, each over the one before
};

// The screen expected at the end: `above` with the panel on rows 11 to 24
// (row 25 blank), filled in with `texts`.
Screen ExpectedScreen(const PanelTexts &texts, const Screen &above = Screen())
{
    Screen screen = above;
    screen.Panel(11);
    for (int i = 0; i < 3; i++)
        screen.Put(46, 14 + i, texts.counts[i]);
    screen.Put(25, 18, texts.yapplabels);
    screen.Put(texts.sortColumn, 18, texts.sortActions);
    for (int i = 0; i < 2; i++)
        screen.Put(14, 20 + i, texts.messages[i]);
    for (const std::string &status : texts.status)
        screen.Put(11, 23, status);
    return screen;
}

// Teletype rows of one line of text: 80 characters to a row.
std::vector<std::string> Rows80(const std::string &line)
{
    std::vector<std::string> rows;
    // A line of 104 characters gives a row of 80 and one of 24; an empty line gives no row.
    for (size_t at = 0; at < line.size(); at += 80)
        rows.push_back(line.substr(at, 80));
    return rows;
}

// Every regular file under the board home but the dot files, with its bytes.
std::map<std::string, std::string> Snapshot(const Board &board)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(board.home)) {
        std::string relative = fs::relative(e.path(), board.home).string();
        // is_regular_file() follows links, so links are ruled out first. The dot test looks at the
        // start of the relative path, which skips dot files in the home itself, such as the
        // .cursor file of WatchCursor, but not those further down.
        if (e.is_symlink() || !e.is_regular_file() || relative[0] == '.')
            continue;
        files[relative] = ReadFile(e.path().string());
    }
    return files;
}

// Takes every name in BBS, whatever its kind, so a work file left behind makes the comparison
// fail.
std::set<std::string> BaseFiles(const Board &board)
{
    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(board.OnC("BBS")))
        names.insert(e.path().filename().string());
    return names;
}

// The cursor at the process end, recorded by an exit handler of the child.
char CursorFile[512];

// atexit takes a function without arguments, so the path has to come from the global CursorFile.
void RecordCursor()
{
    FILE *f = fopen(CursorFile, "w");
    if (f != nullptr) {
        fprintf(f, "%d,%d", ConsoleCursorColumn(), ConsoleCursorRow());
        fclose(f);
    }
}

class RunSequence : public ::testing::Test {
protected:
    Board board;

    void SetUp() override { board.WriteDefaultConfig(); }

    std::string Sys() const { return ReadFile(board.OnC("BBS/YAPPLBL.SYS")); }
    std::string Old() const { return ReadFile(board.OnC("BBS/YAPPLBL.OLD")); }

    bool cursorWatched = false;

    std::function<void()> WatchCursor()
    {
        snprintf(CursorFile, sizeof CursorFile, "%s/.cursor", board.home.c_str());
        cursorWatched = true;
        return [] { atexit(RecordCursor); };
    }
    std::string Cursor() const { return ReadFile(CursorFile); }

    // The run's final screen against `expected`, row by row as the dump
    // gives it (only `rows` where named), and, where the run's cursor was
    // watched, the cursor parked at column 1 of row 25.
    void ExpectScreen(const RunResult &run, const Screen &expected, std::vector<int> rows = {}) const
    {
        ASSERT_EQ(run.rows.size(), 25u);
        for (int row = 1; rows.empty() && row <= 25; row++)
            rows.push_back(row);
        for (int row : rows)
            EXPECT_EQ(run.rows[row - 1], expected.Dump(row)) << "row " << row;
        if (cursorWatched) {
            EXPECT_EQ(Cursor(), "1,25");
        }
    }
};

// ---- The ordering example --------------------------------------------------

class OrderingExample : public RunSequence {
protected:
    std::vector<LabelRecord> read;  // YAPPLBL.SYS as written, in file order

    void SetUp() override
    {
        RunSequence::SetUp();
        // Drive D: beside C:.
        mkdir((board.home + "/drive_d").c_str(), 0755);
        // The target is relative to dosdevices, where the link stands, not to the current
        // directory.
        ASSERT_EQ(symlink("../drive_d", (board.home + "/dosdevices/d:").c_str()), 0);
        // The last value is the size in bytes, and 0 marks a directory in the loop below. The
        // records are deliberately out of order, and everything they name is created, so the run
        // has no reason to drop one.
        const Label labels[12] = {
            {"C:\\FILES\\TEXT\\README.TXT", "Read this first", 1000, 950},
            {"C:\\FILES\\TEXT", "Texts", 1001, 0},
            {"C:\\FILES\\ZOO.TXT", "Animals", 1002, 800},
            {"C:\\FILES", "All files", 1003, 0},
            {"C:\\FILES\\TEXT\\OLD\\A.TXT", "An old text", 1004, 10},
            {"C:\\FILES\\PROG\\X.ZIP", "A program", 1005, 2000},
            {"C:\\FILES\\TEXT-2\\B.TXT", "More text", 1006, 30},
            {"C:\\FILES\\TEXT-2", "Texts, part two", 1007, 0},
            {"D:\\BBS\\Z.TXT", "On drive D", 1008, 5},
            {"C:\\FILES\\TEXT\\B.TXT", "B text", 1009, 40},
            {"C:\\FILES\\TEXT\\OLD", "Old texts", 1010, 0},
            {"C:\\FILES\\INDEX.LST", "The index", 1011, 500},
        };
        for (int i = 0; i < 12; i++) {
            const Label &l = labels[i];
            // Drops the drive, colon and first backslash: "C:\\FILES\\ZOO.TXT" becomes
            // "FILES/ZOO.TXT" once the separators are turned.
            std::string host = l.path.substr(3);
            for (char &c : host)
                if (c == '\\')
                    c = '/';
            // The file on D: is written below drive_d directly, while the others go through the
            // board's own helpers.
            if (l.path[0] == 'D') {
                mkdir((board.home + "/drive_d/BBS").c_str(), 0755);
                board.WriteText(board.home + "/drive_d/" + host, std::string((size_t)l.size, 'd'));
            } else if (l.size == 0) {
                board.MakeDir(host);
            } else {
                board.MakeFile(host, (size_t)l.size);
            }
            // Distinct bytes behind the NULs of every record.
            read.push_back(MakeRecord(l, (char)('a' + i)));
        }
        board.WriteRecords(read);
    }

    // The sorted order worked out for these twelve, by position in `read`.
    std::string SortedBytes() const
    {
        // Directories come first, then the files grouped by directory and sorted by name within
        // it. TEXT\\OLD stands before TEXT-2 in both parts, although '-' is a lower byte than the
        // backslash, so comparing whole paths byte by byte would give another order.
        const int order[12] = {3, 1, 10, 7, 11, 2, 5, 9, 0, 4, 6, 8};
        std::string out;
        for (int i : order)
            out += RecordBytes(read[i]);
        return out;
    }
};

TEST_F(OrderingExample, NewLabelFileHoldsTheExampleOrderAndTheOldOneStays)
{
    RunResult run = board.Run({});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(RecordPaths(ReadRecords(board.OnC("BBS/YAPPLBL.SYS"))),
              (std::vector<std::string>{"C:\\FILES", "C:\\FILES\\TEXT", "C:\\FILES\\TEXT\\OLD", "C:\\FILES\\TEXT-2",
                                        "C:\\FILES\\INDEX.LST", "C:\\FILES\\ZOO.TXT", "C:\\FILES\\PROG\\X.ZIP",
                                        "C:\\FILES\\TEXT\\B.TXT", "C:\\FILES\\TEXT\\README.TXT",
                                        "C:\\FILES\\TEXT\\OLD\\A.TXT", "C:\\FILES\\TEXT-2\\B.TXT", "D:\\BBS\\Z.TXT"}));
    EXPECT_EQ(Sys(), SortedBytes());
    EXPECT_EQ(Old(), Bytes(read));
    EXPECT_EQ(BaseFiles(board), (std::set<std::string>{"YAPPLBL.SYS", "YAPPLBL.OLD"}));
}

// Sorted input has to come out unchanged, so after the second run both label files hold the same
// bytes.
TEST_F(OrderingExample, SecondRunOverItsOwnOutputChangesOnlyTheOldFile)
{
    ASSERT_EQ(board.Run({}).status, 0);
    std::string first = Sys();
    std::map<std::string, std::string> before = Snapshot(board);
    ASSERT_EQ(board.Run({}).status, 0);
    std::map<std::string, std::string> after = Snapshot(board);
    EXPECT_EQ(Sys(), first);
    EXPECT_EQ(Old(), first);
    // This file is left out of the comparison because it goes from the unsorted records to the
    // sorted ones; its contents are checked above.
    before.erase("drive_c/BBS/YAPPLBL.OLD");
    after.erase("drive_c/BBS/YAPPLBL.OLD");
    EXPECT_EQ(after, before);
}

// ---- Final screens ---------------------------------------------------------------

TEST_F(RunSequence, WithoutOptionsOnlyTheLabelFilesChange)
{
    board.MakeFile("FILES/B.ZIP", 20);
    std::vector<LabelRecord> read = {
        MakeRecord({"C:\\FILES\\B.ZIP", "A file", 500, 20}, 'b'),
        MakeRecord({"C:\\FILES", "All files", 501, 0}, 'f'),
        MakeRecord({"C:\\FILES\\GONE.ZIP", "Gone", 502, 30}, 'g'),
    };
    board.WriteRecords(read);
    board.WriteText(board.OnC("BBS/YAPPLBL.OLD"), "the run before");
    board.WriteText(board.InHome("KORVANT.LOG"), "old log");
    std::map<std::string, std::string> before = Snapshot(board);

    RunResult run = board.Run({}, WatchCursor());
    ASSERT_EQ(run.status, 0);

    std::map<std::string, std::string> expected = before;
    expected["drive_c/BBS/YAPPLBL.SYS"] = RecordBytes(read[1]) + RecordBytes(read[0]);
    expected["drive_c/BBS/YAPPLBL.OLD"] = Bytes(read);
    expected["KORVANT.LOG"] = "";
    EXPECT_EQ(Snapshot(board), expected);

    // Two labels make exactly one comparison, whatever the sort.
    PanelTexts end;
    end.counts[0] = "     3";
    end.counts[1] = "     1";
    end.counts[2] = "     2";
    end.yapplabels = "     2";
    end.sortActions = "         1";
    end.messages[0] = OLD_IS_ORIGINAL;
    end.messages[1] = SYS_IS_NEW;
    end.status = {INDEX_DONE};
    ExpectScreen(run, ExpectedScreen(end));
}

TEST_F(RunSequence, ShowSortTracesThenRedrawsThePanelBelow)
{
    const std::string longPath = "C:\\UPLOADS\\DOCUMENTS\\MANUALS\\ENGLISH\\REFERENCE\\README.TXT";
    const std::string longLabel = "Reference manual for the whole system";
    board.MakeFile("FILES/A.ZIP", 1234);
    board.MakeFile("UPLOADS/DOCUMENTS/MANUALS/ENGLISH/REFERENCE/README.TXT", 4321);
    board.WriteLabels({
        {"C:\\FILES\\GONE.ZIP", "Gone", 1, 99},
        {longPath, longLabel, 2, 4321},
        {"C:\\FILES\\A.ZIP", "First archive", 3, 1234},
    });
    RunResult run = board.Run({"S"}, WatchCursor());
    ASSERT_EQ(run.status, 0);

    // The trace: A.ZIP with the long one after it, then the long one with
    // itself; each long line takes two rows.
    const std::string longLine = longPath + " \xDB " + longLabel;
    ASSERT_EQ(longLine.size() + 7, 104u);
    std::vector<std::string> trace = {"Soms : C:\\FILES\\A.ZIP \xDB First archive"};
    for (const std::string &line : {"Soms2: " + longLine, "Soms : " + longLine, "Soms2: " + longLine})
        for (const std::string &row : Rows80(line))
            trace.push_back(row);
    ASSERT_EQ(trace.size(), 7u);

    // Seven rows of trace lifted the first panel by seven, and the redraw by
    // fourteen more: its last three rows stand on rows 1 to 3.
    PanelTexts writing;
    writing.status = {WRITING};
    Screen first = ExpectedScreen(writing);
    Screen above;
    for (int row = 1; row <= 3; row++)
        above.rows[row - 1] = first.rows[row + 20];
    for (int i = 0; i < 7; i++)
        above.Put(1, 4 + i, trace[(size_t)i]);
    PanelTexts end;
    end.counts[0] = "     3";
    end.counts[1] = "     1";
    end.counts[2] = "     2";
    end.yapplabels = "     2";
    end.sortColumn = 66;
    end.sortActions = "        1";
    end.messages[0] = OLD_IS_ORIGINAL;
    end.messages[1] = SYS_IS_NEW;
    end.status = {INDEX_DONE};
    ASSERT_NO_FATAL_FAILURE(ExpectScreen(run, ExpectedScreen(end, above)));
    EXPECT_EQ(RecordPaths(ReadRecords(board.OnC("BBS/YAPPLBL.SYS"))),
              (std::vector<std::string>{"C:\\FILES\\A.ZIP", longPath}));
}

// ---- Failures of the rotation --------------------------------------------------

enum FileState { ABSENT, READ_SYS, SORTED, PRESENT, EMPTY, EARLIER_OLD };

struct RotationCase {
    const char *what;
    FaultOp op;
    const char *faultName;  // nullptr: no fault
    bool earlierOld;        // a YAPPLBL.OLD from the run before
    bool readOnlyOld;
    const char *message;
    bool oldMessageShown;  // row 20 reached before the failure
    FileState sys, tmp, newFile, old;
};

class Rotation : public RunSequence {
protected:
    std::vector<LabelRecord> read;

    void SetUp() override
    {
        RunSequence::SetUp();
        board.MakeFile("FILES/A.ZIP", 10);
        board.MakeFile("FILES/B.ZIP", 20);
        read = {
            MakeRecord({"C:\\FILES\\B.ZIP", "second", 1, 20}, 'b'),
            MakeRecord({"C:\\FILES", "All files", 2, 0}, 'f'),
            MakeRecord({"C:\\FILES\\A.ZIP", "first", 3, 10}, 'a'),
        };
        board.WriteRecords(read);
    }

    std::string Sorted() const { return RecordBytes(read[1]) + RecordBytes(read[2]) + RecordBytes(read[0]); }

    // Compares one file in BBS with its expected state; the name is added to the trace, so a
    // failure tells which of the four files is wrong.
    void ExpectFile(const char *name, FileState state)
    {
        SCOPED_TRACE(name);
        std::string host = board.OnC(std::string("BBS/") + name);
        if (state == ABSENT) {
            EXPECT_FALSE(FileExists(host));
            return;
        }
        ASSERT_TRUE(FileExists(host));
        std::string bytes = ReadFile(host);
        // ABSENT and PRESENT have no entry here, and at() would throw for them: the first has
        // returned above and the second is kept out below.
        const std::map<FileState, std::string> contents = {
            {READ_SYS, Bytes(read)}, {SORTED, Sorted()}, {EMPTY, ""}, {EARLIER_OLD, "the run before"}};
        if (state != PRESENT) {
            EXPECT_EQ(bytes, contents.at(state));
        }
    }

    // Prepares the earlier old file, runs with the fault armed and hands the outcome to Expect. It
    // counts on a base directory with no leftovers from another case.
    void Check(const RotationCase &c)
    {
        SCOPED_TRACE(c.what);
        if (c.earlierOld)
            board.WriteText(board.OnC("BBS/YAPPLBL.OLD"), "the run before");
        // On the host, unlink asks for write permission on the directory, not on the file. The
        // refusal this case expects therefore has to come from the program's own check for
        // read-only files.
        if (c.readOnlyOld) {
            ASSERT_EQ(chmod(board.OnC("BBS/YAPPLBL.OLD").c_str(), 0444), 0);
        }
        RunResult run = board.Run({}, [&c] {
            if (c.faultName != nullptr)
                FaultInject(c.op, c.faultName, false);
        });
        Expect(c, run);
    }

    void Expect(const RotationCase &c, const RunResult &run)
    {
        EXPECT_EQ(run.status, 1);
        ASSERT_EQ(run.rows.size(), 25u);
        // The message covers the start of the status text, not its end.
        PanelTexts stop;
        stop.status = {WRITING, c.message};
        if (c.oldMessageShown)
            stop.messages[0] = OLD_IS_ORIGINAL;
        ExpectScreen(run, ExpectedScreen(stop), {20, 21, 23});
        ExpectFile("YAPPLBL.SYS", c.sys);
        ExpectFile("YAPPLBL.TMP", c.tmp);
        ExpectFile("YAPPLBL.NEW", c.newFile);
        ExpectFile("YAPPLBL.OLD", c.old);
        std::set<std::string> expected;
        const std::pair<const char *, FileState> files[] = {
            {"YAPPLBL.SYS", c.sys}, {"YAPPLBL.TMP", c.tmp}, {"YAPPLBL.NEW", c.newFile}, {"YAPPLBL.OLD", c.old}};
        for (const auto &f : files)
            if (f.second != ABSENT)
                expected.insert(f.first);
        EXPECT_EQ(BaseFiles(board), expected);
    }
};

TEST_F(Rotation, EachFailureStopsWithItsMessageAndLeavesTheListedFiles)
{
    const RotationCase cases[] = {
        {"close of YAPPLBL.NEW", FAULT_CLOSE, "YAPPLBL.NEW", false, false, "Close error on file: YAPPLBL.NEW", false,
         READ_SYS, PRESENT, PRESENT, ABSENT},
        {"delete of YAPPLBL.TMP", FAULT_DELETE, "YAPPLBL.TMP", false, false, "Error deleting file: YAPPLBL.TMP", false,
         READ_SYS, READ_SYS, SORTED, ABSENT},
        {"delete of YAPPLBL.OLD", FAULT_DELETE, "YAPPLBL.OLD", true, false, "Error deleting file: YAPPLBL.OLD", false,
         READ_SYS, ABSENT, SORTED, EARLIER_OLD},
        {"read-only YAPPLBL.OLD", FAULT_OPEN, nullptr, true, true, "Error deleting file: YAPPLBL.OLD", false, READ_SYS,
         ABSENT, SORTED, EARLIER_OLD},
        {"rename of YAPPLBL.SYS", FAULT_RENAME, "YAPPLBL.SYS", true, false, "Error renaming file: YAPPLBL.SYS", false,
         READ_SYS, ABSENT, SORTED, ABSENT},
        // YAPPLBL.SYS never goes away: YAPPLBL.OLD is a second name of it.
        {"rename of YAPPLBL.NEW", FAULT_RENAME, "YAPPLBL.NEW", false, false, "Error renaming file: YAPPLBL.NEW", true,
         READ_SYS, ABSENT, SORTED, READ_SYS},
        // Not the rotation's: YAPPLBL.NEW is written first in the writing pass.
        {"write to YAPPLBL.NEW", FAULT_WRITE, "YAPPLBL.NEW", false, false, "Write error on file: YAPPLBL.NEW", false,
         READ_SYS, READ_SYS, EMPTY, ABSENT},
    };
    for (const RotationCase &c : cases) {
        Check(c);
        // A fresh base directory for the next case.
        chmod(board.OnC("BBS/YAPPLBL.OLD").c_str(), 0644);
        for (const char *name : {"YAPPLBL.TMP", "YAPPLBL.NEW", "YAPPLBL.OLD"})
            unlink(board.OnC(std::string("BBS/") + name).c_str());
        board.WriteRecords(read);
    }
}

TEST_F(Rotation, CloseOfTheSortedSourceNamesTheLabelFile)
{
    // Armed for the whole run, the first close of that name is the check
    // pass's close of the file it wrote.
    RunResult early = board.Run({}, [] { FaultInject(FAULT_CLOSE, "YAPPLBL.TMP", false); });
    EXPECT_EQ(early.status, 1);
    ASSERT_EQ(early.rows.size(), 25u);
    EXPECT_EQ(early.rows[22].find(Utf8FromCp437("\xB3 Status: Close error on file: YAPPLBL.TMP")), 0u);
    EXPECT_EQ(ReadFile(board.OnC("BBS/YAPPLBL.SYS")), Bytes(read));

    unlink(board.OnC("BBS/YAPPLBL.TMP").c_str());
    unlink(board.OnC("BBS/YAPPLBL.NEW").c_str());
    // The second close of that name is the rotation's close of the source.
    RunResult run = board.Run({}, [] { FaultInjectAfter(FAULT_CLOSE, "YAPPLBL.TMP", 1, false); });
    RotationCase c = {"close of the source",
                      FAULT_CLOSE,
                      "YAPPLBL.TMP",
                      false,
                      false,
                      "Close error on file: YAPPLBL.SYS",
                      false,
                      READ_SYS,
                      READ_SYS,
                      PRESENT,
                      ABSENT};
    Expect(c, run);
}

// Both work files start out filled with junk. Had a run appended to them or overwritten only their
// start, the comparisons of whole contents would show it.
TEST_F(Rotation, LeftoversOfAStoppedRunAreEmptiedAndWrittenAnew)
{
    const std::string junkTmp(389, 't'), junkNew(1000, 'n');
    board.WriteText(board.OnC("BBS/YAPPLBL.TMP"), junkTmp);
    board.WriteText(board.OnC("BBS/YAPPLBL.NEW"), junkNew);
    // Stopped where both are complete and still there.
    RunResult stopped = board.Run({}, [] { FaultInject(FAULT_DELETE, "YAPPLBL.TMP", false); });
    EXPECT_EQ(stopped.status, 1);
    EXPECT_EQ(ReadFile(board.OnC("BBS/YAPPLBL.TMP")), Bytes(read));
    EXPECT_EQ(ReadFile(board.OnC("BBS/YAPPLBL.NEW")), Sorted());

    // Junk again, this time for a run that goes through: it must not reach the final label files,
    // and neither work file may remain.
    board.WriteText(board.OnC("BBS/YAPPLBL.TMP"), junkTmp);
    board.WriteText(board.OnC("BBS/YAPPLBL.NEW"), junkNew);
    RunResult run = board.Run({});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(board.OnC("BBS/YAPPLBL.SYS")), Sorted());
    EXPECT_EQ(ReadFile(board.OnC("BBS/YAPPLBL.OLD")), Bytes(read));
    EXPECT_EQ(BaseFiles(board), (std::set<std::string>{"YAPPLBL.SYS", "YAPPLBL.OLD"}));
}

}  // namespace
