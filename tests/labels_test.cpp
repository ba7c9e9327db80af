// The label file and the existence check pass, through whole runs: file
// lengths, the floppy rule, refreshed sizes, missing and hidden files, the
// panel counts and every label-file failure.
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "platform/faults.h"

namespace {

// Rows are kept in code page 437, one byte per character, so that a screen column is also a byte
// position.
const std::string BAR = "\xB3";

// Rows of the panel as drawn, 80 code page 437 characters each.
std::string PanelRow(int row)
{
    // Only the rows that these tests check are known; other numbers give an empty string, which
    // matches no drawn row. The colon of rows 14 to 16 is in column 44 and their value starts in
    // column 46. In row 18 the value starts in column 25, directly behind the colon.
    switch (row) {
    case 14:
        return BAR + " Number of labels in Yapplbl.Sys" + std::string(10, ' ') + ":" + std::string(34, ' ') + BAR + " ";
    case 15: return BAR + " Number of files deleted from Yapplbl.Sys" + " " + ":" + std::string(34, ' ') + BAR + " ";
    case 16: return BAR + " Total existing files with a description" + "  " + ":" + std::string(34, ' ') + BAR + " ";
    case 18:
        return BAR + " Number of Yapplabels" + " " + ":" + std::string(19, ' ') + BAR + " Total sort actions" + " " +
               ":" + std::string(13, ' ') + BAR + " ";
    case 23: return BAR + " Status:" + std::string(69, ' ') + BAR + " ";
    }
    return "";
}

// Columns count from 1 as on the screen. The text replaces as many characters as it has, so the
// row keeps its 80 characters as long as the text fits; an empty text changes nothing.
std::string Overlay(std::string row, int column, const std::string &text)
{
    row.replace((size_t)column - 1, text.size(), text);
    return row;
}

// The blanks at the end bring both texts to the same length, so that the sorting text covers all
// of the checking text.
const char CHECKING[] = "Checking existence of files, please wait !    ";
const char SORTING[] = "Sorting yapplabels, please wait !             ";

// Row 23 after `message` went over `before` (empty: nothing was there).
std::string StatusRowWith(const std::string &before, const std::string &message)
{
    // The row is not cleared between messages, so a shorter one leaves the tail of the former.
    // "Read error on file: YAPPLBL.SYS" has 31 characters, and over the checking text it is
    // followed directly by "ease wait !".
    return Overlay(Overlay(PanelRow(23), 11, before), 11, message);
}

// The four counts of the check pass, each as its field shows it.
void ExpectCounts(const RunResult &run, const std::string &labels, const std::string &dropped,
                  const std::string &existing, const std::string &yapplabels)
{
    // Whole rows are compared, so a count written in the wrong column or over the border fails
    // too. The counts are right-aligned in six characters.
    EXPECT_EQ(ScreenRow(run, 14), Overlay(PanelRow(14), 46, labels));
    EXPECT_EQ(ScreenRow(run, 15), Overlay(PanelRow(15), 46, dropped));
    EXPECT_EQ(ScreenRow(run, 16), Overlay(PanelRow(16), 46, existing));
    // The sort counter on the right of row 18 depends on the sort.
    EXPECT_EQ(ScreenRow(run, 18).substr(0, 43), Overlay(PanelRow(18), 25, yapplabels).substr(0, 43));
}

// The paths are compared first, which gives a readable message and makes sure that both lists have
// the same length before the loop indexes them. Then every byte of a record counts, including
// those behind the end of its strings.
void ExpectRecords(const std::vector<LabelRecord> &actual, const std::vector<LabelRecord> &expected)
{
    ASSERT_EQ(RecordPaths(actual), RecordPaths(expected));
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(memcmp(&actual[i], &expected[i], sizeof(LabelRecord)), 0)
            << "record " << i << " " << RecordPaths(expected)[i] << ": size " << actual[i].size << ", stamp "
            << actual[i].stamp;
}

// The DOS attributes of a file are kept in an extended attribute as hexadecimal text, stored
// without a closing NUL. The file system under the board has to support user attributes.
void SetDosAttrib(const std::string &hostPath, const char *value)
{
    ASSERT_EQ(setxattr(hostPath.c_str(), "user.DOSATTRIB", value, strlen(value), 0), 0) << hostPath;
}

// A board with the default configuration and C:\FILES.
class LabelRun : public ::testing::Test {
protected:
    Board board;

    void SetUp() override
    {
        board.WriteDefaultConfig();
        board.MakeDir("FILES");
    }
    std::string Sys() const { return board.OnC("BBS/YAPPLBL.SYS"); }

    // Drive `letter` (lower case) as the folder drive_<letter> of the home.
    std::string AddDrive(char letter)
    {
        std::string folder = std::string("drive_") + letter;
        std::string root = board.InHome(folder);
        EXPECT_EQ(system(("mkdir -p '" + root + "'").c_str()), 0);
        // The link is relative to the dosdevices folder, so it leads to the drive's folder
        // wherever the board lies.
        std::string entry = board.InHome(std::string("dosdevices/") + letter + ":");
        EXPECT_EQ(symlink(("../" + folder).c_str(), entry.c_str()), 0);
        return root;
    }

    // A run that stops must leave YAPPLBL.SYS byte for byte as it was and must not have made a
    // YAPPLBL.OLD. `before` is the status text that the message went over.
    void ExpectStopped(const RunResult &run, const std::string &sysBefore, const std::string &before,
                       const std::string &message)
    {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(ScreenRow(run, 23), StatusRowWith(before, message));
        EXPECT_EQ(ReadFile(Sys()), sysBefore);
        EXPECT_FALSE(FileExists(board.OnC("BBS/YAPPLBL.OLD")));
    }
};

// The bytes of a label file with the same record `times` times over; zero gives an empty file.
std::string RepeatedRecords(const Label &label, size_t times)
{
    LabelRecord record = MakeRecord(label);
    std::string bytes;
    for (size_t i = 0; i < times; i++)
        bytes.append((const char *)&record, sizeof record);
    return bytes;
}

// A record has 128 bytes, so 129 is no whole number of them and stops the run before the count is
// shown. Zero and 16,384 records are counted on the panel first and then stop at the allocation of
// the table.
TEST_F(LabelRun, LengthsThatStopTheRunBeforeTheCheck)
{
    const Label floppy = {"A:\\FLOPPY.TXT", "On a floppy", 1000, 10};
    const char *const allocation = "Error malloc, insufficient memory to allocate new block !";
    const struct {
        const char *what;
        std::string bytes;
        std::string labelsField;  // row 14 from column 46, "" when never written
        const char *message;
    } cases[] = {
        {"empty file", "", "     0", allocation},
        {"129 bytes", RepeatedRecords(floppy, 1) + "x", "", "Error in file: YAPPLBL.SYS"},
        {"16,384 records", RepeatedRecords(floppy, 16384), " 16384", allocation},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        board.WriteText(Sys(), c.bytes);
        RunResult run = board.Run({});
        ExpectStopped(run, c.bytes, "", c.message);
        EXPECT_EQ(ScreenRow(run, 14), Overlay(PanelRow(14), 46, c.labelsField));
        // No count of dropped labels yet: the check has not begun. The empty working files below
        // say the same.
        EXPECT_EQ(ScreenRow(run, 15), PanelRow(15));
        EXPECT_EQ(ReadFile(board.OnC("BBS/YAPPLBL.TMP")), "");
        EXPECT_EQ(ReadFile(board.OnC("BBS/YAPPLBL.NEW")), "");
    }
}

// One file, 16,381 floppy labels and one directory make 16,383 records, one below the number that
// stops the run above. Only two labels stay, and the directory moves from the last place to the
// first.
TEST_F(LabelRun, SixteenThousandThreeHundredEightyThreeRecordsComplete)
{
    board.MakeFile("FILES/A.TXT", 33);
    std::vector<LabelRecord> records;
    records.push_back(MakeRecord({"C:\\FILES\\A.TXT", "The one file", 5000, 33}));
    for (int i = 0; i < 16381; i++)
        records.push_back(MakeRecord({"A:\\FLOPPY.TXT", "On a floppy", 1000, 10}));
    records.push_back(MakeRecord({"C:\\FILES", "The files", 4000, 0}));
    board.WriteRecords(records);

    RunResult run = board.Run({});
    EXPECT_EQ(run.status, 0);
    ExpectCounts(run, " 16383", " 16381", "     2", "     2");
    ExpectRecords(ReadRecords(Sys()), {records[16382], records[0]});
}

TEST_F(LabelRun, UpperCaseFloppyDrivesAreDroppedEvenUnderT)
{
    // The file really exists on drive a:, so the label with the capital A is dropped for its
    // letter and not because its file is missing.
    std::string driveA = AddDrive('a');
    board.WriteText(driveA + "/X.TXT", "1234567");
    // The root holds a file without a label: a root with no entries at all
    // would stop the run as a disk not mounted.
    board.MakeFile("FILES/OTHER.TXT", 1);
    // Two labels are dropped and two kept. The order afterwards puts C: before the small a:, as
    // their character codes do.
    std::vector<LabelRecord> records = {
        MakeRecord({"A:\\X.TXT", "Upper-case A", 100, 7}, '\x55'),
        MakeRecord({"a:\\X.TXT", "Lower-case a", 200, 3}, '\x55'),
        MakeRecord({"B:\\X.TXT", "Drive B", 300, 5}, '\x55'),
        MakeRecord({"C:\\FILES\\GONE.TXT", "Missing", 400, 9}, '\x55'),
    };
    board.WriteRecords(records);

    RunResult run = board.Run({"T"});
    EXPECT_EQ(run.status, 0);
    ExpectCounts(run, "     4", "     2", "     2", "     2");
    // a: was looked up (its size refreshed); the missing file is kept as read.
    LabelRecord lowerA = records[1];
    lowerA.size = 7;
    ExpectRecords(ReadRecords(Sys()), {records[3], lowerA});
}

// Labels of every kind of outcome, in file order, with filler bytes behind
// the NULs that must survive.
class CheckedBoard : public LabelRun {
protected:
    std::vector<LabelRecord> records;

    // The sizes on disk differ from those in the labels where a refresh must show: 250 against 100
    // for A.TXT, 0 against 12 for EMPTY.TXT. SUB is a directory with a size in its label, which
    // has to become 0.
    void SetUp() override
    {
        LabelRun::SetUp();
        board.MakeFile("FILES/A.TXT", 250);
        board.MakeFile("FILES/HIDDEN.TXT", 40);
        SetDosAttrib(board.OnC("FILES/HIDDEN.TXT"), "0x2");
        board.MakeDir("FILES/SUB");
        board.MakeFile("FILES/EMPTY.TXT", 0);
        board.MakeFile("FILES/SYSTEM.TXT", 50);
        SetDosAttrib(board.OnC("FILES/SYSTEM.TXT"), "0x4");
        board.MakeFile("FILES/RO.TXT", 70);
        SetDosAttrib(board.OnC("FILES/RO.TXT"), "0x21");
        const char filler = '\x7E';
        // The tests refer to these records by their index, so a new one belongs at the end.
        records = {
            MakeRecord({"C:\\FILES\\A.TXT", "Length changed", UtcStamp(1995, 3, 4), 100}, filler),
            MakeRecord({"C:\\FILES\\HIDDEN.TXT", "Hidden", UtcStamp(1995, 3, 5), 40}, filler),
            MakeRecord({"C:\\FILES\\SUB", "Stale size on a directory", UtcStamp(1995, 3, 6), 4096}, filler),
            MakeRecord({"C:\\FILES\\EMPTY.TXT", "Now empty", UtcStamp(1995, 3, 7), 12}, filler),
            MakeRecord({"C:\\FILES\\SYSTEM.TXT", "System", UtcStamp(1995, 3, 8), 50}, filler),
            MakeRecord({"C:\\FILES", "The files", UtcStamp(1995, 3, 9), 0}, filler),
            MakeRecord({"C:\\FILES\\GONE.TXT", "Missing", UtcStamp(1995, 3, 10), 60}, filler),
            MakeRecord({"C:\\FILES\\RO.TXT", "Read-only and archive", UtcStamp(1995, 3, 11), 70}, filler),
        };
        board.WriteRecords(records);
    }

    // A copy of record i in which only the size differs, for labels whose size the check
    // refreshes.
    LabelRecord WithSize(size_t i, int32_t size) const
    {
        LabelRecord record = records[i];
        record.size = size;
        return record;
    }
};

// The hidden, the system and the missing file are dropped, 3 of 8. Read-only and archive do not
// keep a file from being found. Records of size 0 come first, then the others, each group in order
// of path.
TEST_F(CheckedBoard, FoundLabelsTakeTheEntrySizeAndTheRestAreDropped)
{
    std::string before = ReadFile(Sys());
    RunResult run = board.Run({});
    EXPECT_EQ(run.status, 0);
    ExpectCounts(run, "     8", "     3", "     5", "     5");
    // Directory descriptions first, the emptied file among them.
    ExpectRecords(ReadRecords(Sys()), {records[5], WithSize(3, 0), WithSize(2, 0), WithSize(0, 250), records[7]});
    EXPECT_EQ(ReadFile(board.OnC("BBS/YAPPLBL.OLD")), before);
}

// The switch works in lower case too. The three labels that were not found keep the size they were
// read with, and count as existing, so nothing is shown as dropped.
TEST_F(CheckedBoard, UnderTLabelsNotFoundAreKeptByteForByte)
{
    RunResult run = board.Run({"t"});
    EXPECT_EQ(run.status, 0);
    ExpectCounts(run, "     8", "     0", "     8", "     8");
    ExpectRecords(ReadRecords(Sys()), {records[5], WithSize(3, 0), WithSize(2, 0), WithSize(0, 250), records[6],
                                       records[1], records[7], records[4]});
}

// With no label left there is nothing to allocate the second table for, and the run stops with the
// message that an empty label file gives. The counts of the check are already on the panel by
// then.
TEST_F(LabelRun, EveryLabelDroppedStopsAtTheSecondTable)
{
    board.WriteLabels({
        {"B:\\X.TXT", "Drive B", 100, 5},
        {"C:\\FILES\\GONE.TXT", "Missing", 200, 9},
        {"C:\\NOWHERE", "No such directory", 300, 0},
    });
    // Keeps the root from being empty, which would stop the run for another reason.
    board.MakeFile("FILES/OTHER.TXT", 1);
    std::string before = ReadFile(Sys());
    RunResult run = board.Run({});
    ExpectStopped(run, before, CHECKING, "Error malloc, insufficient memory to allocate new block !");
    EXPECT_EQ(ScreenRow(run, 14), Overlay(PanelRow(14), 46, "     3"));
    EXPECT_EQ(ScreenRow(run, 15), Overlay(PanelRow(15), 46, "     3"));
    EXPECT_EQ(ScreenRow(run, 16), Overlay(PanelRow(16), 46, "     0"));
    EXPECT_EQ(ScreenRow(run, 18).substr(0, 43), Overlay(PanelRow(18), 25, "     0").substr(0, 43));
    EXPECT_EQ(ReadFile(board.OnC("BBS/YAPPLBL.TMP")), "");
}

// The first two labels are dropped without a write. The third is the first to be written, and that
// write fails, so row 15 already shows 2 while the count of existing files in row 16 was never
// filled in.
TEST_F(LabelRun, DropsAreShownAsTheyHappenAndKeptLabelsAreNot)
{
    board.MakeFile("FILES/A.TXT", 10);
    board.WriteLabels({
        {"B:\\X.TXT", "Drive B", 100, 5},
        {"C:\\FILES\\GONE.TXT", "Missing", 200, 9},
        {"C:\\FILES\\A.TXT", "Found", 300, 10},
        {"C:\\FILES\\LATER.TXT", "Never reached", 400, 11},
    });
    std::string before = ReadFile(Sys());
    RunResult run = board.Run({}, [] { FaultInject(FAULT_WRITE, "YAPPLBL.TMP", true); });
    ExpectStopped(run, before, CHECKING, "Write error on file: YAPPLBL.TMP");
    EXPECT_EQ(ScreenRow(run, 14), Overlay(PanelRow(14), 46, "     4"));
    EXPECT_EQ(ScreenRow(run, 15), Overlay(PanelRow(15), 46, "     2"));
    EXPECT_EQ(ScreenRow(run, 16), PanelRow(16));
}

// The cases follow the course of a run, and `before` tells how far it came: nothing for the
// opening, the checking text during the check, the sorting text once the labels are read back.
// YAPPLBL.TMP is created, written and closed, then opened again for reading, so its create and
// open faults strike at different stages.
TEST_F(LabelRun, EachLabelFileFailureStopsWithItsMessage)
{
    board.MakeFile("FILES/A.TXT", 10);
    board.MakeFile("FILES/B.TXT", 20);
    board.WriteLabels({
        {"C:\\FILES\\B.TXT", "Second", 100, 20},
        {"C:\\FILES", "The files", 200, 0},
        {"C:\\FILES\\A.TXT", "First", 300, 10},
    });
    std::string before = ReadFile(Sys());
    const struct {
        FaultOp op;
        const char *file;
        bool always;
        const char *before;  // status text that the message covers
        const char *message;
    } cases[] = {
        {FAULT_CREATE, "YAPPLBL.TMP", true, "", "Open error on file: YAPPLBL.TMP"},
        {FAULT_CREATE, "YAPPLBL.NEW", true, "", "Open error on file: YAPPLBL.NEW"},
        {FAULT_LENGTH, "YAPPLBL.SYS", true, "", "Error in file: YAPPLBL.SYS"},
        {FAULT_SEEK, "YAPPLBL.SYS", true, CHECKING, "Seek error on file: YAPPLBL.SYS"},
        {FAULT_READ, "YAPPLBL.SYS", true, CHECKING, "Read error on file: YAPPLBL.SYS"},
        {FAULT_WRITE, "YAPPLBL.TMP", true, CHECKING, "Write error on file: YAPPLBL.TMP"},
        {FAULT_CLOSE, "YAPPLBL.SYS", false, CHECKING, "Close error on file: YAPPLBL.SYS"},
        {FAULT_CLOSE, "YAPPLBL.TMP", false, CHECKING, "Close error on file: YAPPLBL.TMP"},
        {FAULT_OPEN, "YAPPLBL.TMP", true, CHECKING, "Open error on file: YAPPLBL.TMP"},
        {FAULT_LENGTH, "YAPPLBL.TMP", false, CHECKING, "Error in file: YAPPLBL.TMP"},
        // The working file is the label source by now; the messages still
        // name the label file.
        {FAULT_SEEK, "YAPPLBL.TMP", true, SORTING, "Seek error on file: YAPPLBL.SYS"},
        {FAULT_READ, "YAPPLBL.TMP", true, SORTING, "Read error on file: YAPPLBL.SYS"},
    };
    // One board serves all cases, because each stop leaves the label file unchanged; ExpectStopped
    // checks that every time.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.message) + " from a fault on " + c.file);
        RunResult run = board.Run({}, [&c] { FaultInject(c.op, c.file, c.always); });
        ExpectStopped(run, before, c.before, c.message);
    }
}

}  // namespace
