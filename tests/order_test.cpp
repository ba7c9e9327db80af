// The order of the labels: path components, the two path comparisons, the
// record comparison with its counter on the panel, and the sort.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "console/status_screen.h"
#include "labels/existence_check.h"
#include "labels/label_file.h"
#include "order/label_order.h"
#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace {

int Sign(int value)
{
    return (value > 0) - (value < 0);
}

// "C:" followed by the directories D1 .. Dn, then `tail`.
std::string Deep(int directories, const std::string &tail)
{
    std::string path = "C:";
    for (int k = 1; k <= directories; k++)
        path += "\\D" + std::to_string(k);
    return path + tail;
}

int Split(const std::string &path, PathComponents *components)
{
    std::vector<char> text(path.begin(), path.end());
    text.push_back('\0');
    return SplitPath(text.data(), components);
}

TEST(SplitPath, FillsOneSlotPerComponent)
{
    const struct {
        std::string path;
        int stored;
        std::vector<std::string> slots;
    } cases[] = {
        {"C:\\FILES\\TEXT\\README.TXT", 4, {"C:", "FILES", "TEXT", "README.TXT"}},
        {"\\\\C:\\\\FILES\\\\\\TEXT\\", 3, {"C:", "FILES", "TEXT"}},
        {"", 0, {}},
        {"\\\\\\", 0, {}},
        {"C:\\ABCDEFGHIJKLMN", 2, {"C:", "ABCDEFGHIJKLMN"}},
        {"C:\\ABCDEFGHIJKLMNO\\X", 3, {"C:", "ABCDEFGHIJKLMN", "X"}},
        {"C:\\ABCDEFGHIJKLMNOPQRST\\X", 3, {"C:", "ABCDEFGHIJKLMN", "X"}},
        {Deep(19, ""),
         18,
         {"C:", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "D8", "D9", "D10", "D11", "D12", "D13", "D14", "D15", "D16",
          "D17"}},
        // A long 18th component stays inside the last slot.
        {Deep(16, "\\LASTCOMPONENTISLONG\\MORE"),
         18,
         {"C:", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "D8", "D9", "D10", "D11", "D12", "D13", "D14", "D15", "D16",
          "LASTCOMPONENTI"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        ClearComponents(&LeftComponents);
        EXPECT_EQ(Split(c.path, &LeftComponents), c.stored);
        for (size_t level = 0; level < MAX_COMPONENTS; level++) {
            std::string expected = level < c.slots.size() ? c.slots[level] : "";
            EXPECT_EQ(std::string(LeftComponents.slot[level]), expected) << "level " << level;
        }
    }
}

TEST(SplitPath, CutsThePathTextWhereTheSeparatorsWere)
{
    char path[] = "C:\\FILES\\A.TXT";
    ClearComponents(&RightComponents);
    EXPECT_EQ(SplitPath(path, &RightComponents), 3);
    EXPECT_STREQ(path, "C:");
}

// Signs of both comparisons from level 0 for two paths split into the two
// instances, left first.
int CompareAs(int (*compare)(int), const std::string &left, const std::string &right, int level = 0)
{
    ClearComponents(&LeftComponents);
    ClearComponents(&RightComponents);
    Split(left, &LeftComponents);
    Split(right, &RightComponents);
    return Sign(compare(level));
}

TEST(ComparePaths, DirectoriesAndFilesByComponent)
{
    const struct {
        std::string left, right;
        int directories, files;
    } cases[] = {
        {"C:\\FILES\\TEXT", "C:\\FILES\\TEXT", 0, 0},
        {"C:\\FILES\\\\TEXT", "\\C:\\FILES\\TEXT\\", 0, 0},
        {Deep(17, "\\Y"), Deep(17, "\\Z"), 0, 0},                // only the 19th differs
        {Deep(16, "\\X"), Deep(16, "\\Y"), -1, -1},              // the 18th differs
        {Deep(17, "\\Y"), Deep(17, ""), 0, 0},                   // only one has a 19th
        {Deep(16, "\\Y"), Deep(16, ""), 1, 1},                   // only one has an 18th
        {Deep(16, "\\A\\X"), Deep(16, "\\B\\X"), -1, -1},        // level 17: the names decide
        {"C:\\ABCDEFGHIJKLMNxx", "C:\\ABCDEFGHIJKLMNyy", 0, 0},  // alike in 14 characters
        {"C:\\FILES\\Apple", "C:\\FILES\\apple", -1, -1},
        {"C:\\FILES\\zzz",
         "C:\\FILES\\\x81"
         "BER",
         -1, -1},  // byte 0x81 after ASCII
        {"C:\\FILES\\\x81"
         "BER",
         "C:\\FILES\\ZZZ", 1, 1},
        {"C:\\Z", "D:\\A", -1, -1},
        {"C:\\FILES", "C:\\FILES\\SUB", -1, -1},
        {"C:\\FILES\\Z.TXT", "C:\\FILES\\SUB\\A.TXT", 1, -1},  // a file name meets a directory
        {"C:\\FILES\\SUB\\A.TXT", "C:\\FILES\\Z.TXT", -1, 1},
        {"C:\\FILES\\A.TXT", "C:\\FILES\\B.TXT", -1, -1},
        {"C:\\FILES\\TEXT\\OLD", "C:\\FILES\\TEXT-2", -1, 1},
        {"C:\\FILES\\TEXT\\B.TXT", "C:\\FILES\\TEXT-2\\A.TXT", -1, -1},
        {"C:\\FILES\\PROG\\X.ZIP", "C:\\FILES\\TEXT\\B.TXT", -1, -1},
        {Deep(15, "\\ZZZ"), Deep(15, "\\AAA\\F"), 1, -1},  // the same at level 16
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.left + " : " + c.right);
        EXPECT_EQ(CompareAs(CompareDirectoryPaths, c.left, c.right), c.directories);
        EXPECT_EQ(CompareAs(CompareFilePaths, c.left, c.right), c.files);
        char left[LABEL_PATH_SIZE] = {}, right[LABEL_PATH_SIZE] = {};
        memcpy(left, c.left.data(), std::min(c.left.size(), sizeof left - 1));
        memcpy(right, c.right.data(), std::min(c.right.size(), sizeof right - 1));
        EXPECT_EQ(Sign(CompareRecordPaths(left, right, true)), c.directories);
        EXPECT_EQ(Sign(CompareRecordPaths(left, right, false)), c.files);
    }
}

// The sort compares path fields without splitting them; the sign must be
// the one the split and the level-0 comparisons give, for the table above
// and for random fields: runs of backslashes, long names, deep paths, bytes
// above 127, fields filled to their last byte.
TEST(ComparePaths, UnsplitFieldsCompareAsSplitOnes)
{
    auto splitSign = [](const char *left, const char *right, bool directories) {
        char l[LABEL_PATH_SIZE], r[LABEL_PATH_SIZE];
        memcpy(l, left, sizeof l);
        memcpy(r, right, sizeof r);
        l[LABEL_PATH_SIZE - 1] = r[LABEL_PATH_SIZE - 1] = '\0';
        ClearComponents(&LeftComponents);
        ClearComponents(&RightComponents);
        SplitPath(l, &LeftComponents);
        SplitPath(r, &RightComponents);
        return Sign(directories ? CompareDirectoryPaths(0) : CompareFilePaths(0));
    };
    std::mt19937 random(20261222u);
    const char alphabet[] = {'\\', '\\', '\\', 'A', 'B', 'C', 'a', '-', '.', '\x81', '\xE9', 'Z'};
    // Plain paths: one backslash between names of 1 to 16 characters, up to
    // 22 deep, so that names meet at the 14-character cut and past level 17.
    const char *names[] = {
        "A", "AB", "ABC", "B", "ABCDEFGHIJKLMN", "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNP", "ABCDEFGHIJKLMZ", "\x81", "a"};
    auto plain = [&](char *out) {
        memset(out, 0, LABEL_PATH_SIZE);
        std::string path = "C:";
        int depth = random() % 2 ? (int)(random() % 23) : 14 + (int)(random() % 6);
        for (int k = 0; k < depth; k++) {
            // Now and then a backslash doubled, or one in front.
            path += random() % 16 == 0 ? "\\\\" : "\\";
            path += names[random() % (sizeof names / sizeof names[0])];
        }
        if (random() % 16 == 0)
            path = "\\" + path;
        memcpy(out, path.data(), std::min(path.size(), (size_t)LABEL_PATH_SIZE));
    };
    auto field = [&](char *out) {
        if (random() % 2 == 0) {
            plain(out);
            return;
        }
        memset(out, 0, LABEL_PATH_SIZE);
        int kind = (int)(random() % 4);
        int length = kind == 0 ? (int)(random() % 12) : kind == 1 ? LABEL_PATH_SIZE : (int)(random() % 60);
        // Deep paths of short names, or long names, over a shared stem.
        const char *stem = random() % 2 ? "C:\\FILES\\" : "";
        int at = 0;
        for (; stem[at] != '\0' && at < length; at++)
            out[at] = stem[at];
        for (; at < length; at++)
            out[at] = kind == 3 && random() % 3 ? (at % 2 ? '\\' : 'A') : alphabet[random() % sizeof alphabet];
    };
    char left[LABEL_PATH_SIZE], right[LABEL_PATH_SIZE];
    for (int round = 0; round < 200000; round++) {
        field(left);
        if (random() % 4 == 0) {
            memcpy(right, left, sizeof right);
            right[random() % LABEL_PATH_SIZE] = alphabet[random() % sizeof alphabet];
        } else {
            field(right);
        }
        for (bool directories : {true, false}) {
            int expected = splitSign(left, right, directories);
            ASSERT_EQ(Sign(CompareRecordPaths(left, right, directories)), expected)
                << std::string(left, LABEL_PATH_SIZE) << " : " << std::string(right, LABEL_PATH_SIZE);
        }
    }
}

TEST(ComparePaths, StartAtTheLevelGiven)
{
    EXPECT_EQ(CompareAs(CompareDirectoryPaths, "C:\\X\\SAME", "D:\\Y\\SAME", 2), 0);
    EXPECT_EQ(CompareAs(CompareFilePaths, "C:\\X\\SAME", "D:\\Y\\SAME", 2), 0);
    EXPECT_EQ(CompareAs(CompareDirectoryPaths, "C:\\X\\B", "D:\\Y\\A", 2), 1);
    EXPECT_EQ(CompareAs(CompareFilePaths, "C:\\X\\B", "D:\\Y\\A", 2), 1);
}

// The labels of the 12-row example, in the order of YAPPLBL.TMP.
const std::vector<Label> EXAMPLE = {
    {"C:\\FILES\\TEXT\\README.TXT", "Read me", 1000, 950},
    {"C:\\FILES\\TEXT", "Texts", 1001, 0},
    {"C:\\FILES\\ZOO.TXT", "Animals", 1002, 800},
    {"C:\\FILES", "All files", 1003, 0},
    {"C:\\FILES\\TEXT\\OLD\\A.TXT", "Old text", 1004, 10},
    {"C:\\FILES\\PROG\\X.ZIP", "A program", 1005, 2000},
    {"C:\\FILES\\TEXT-2\\B.TXT", "Second texts", 1006, 30},
    {"C:\\FILES\\TEXT-2", "More texts", 1007, 0},
    {"D:\\BBS\\Z.TXT", "On drive D", 1008, 5},
    {"C:\\FILES\\TEXT\\B.TXT", "B text", 1009, 40},
    {"C:\\FILES\\TEXT\\OLD", "Old texts", 1010, 0},
    {"C:\\FILES\\INDEX.LST", "The index", 1011, 500},
};

const std::vector<std::string> EXAMPLE_ORDER = {
    "C:\\FILES",
    "C:\\FILES\\TEXT",
    "C:\\FILES\\TEXT\\OLD",
    "C:\\FILES\\TEXT-2",
    "C:\\FILES\\INDEX.LST",
    "C:\\FILES\\ZOO.TXT",
    "C:\\FILES\\PROG\\X.ZIP",
    "C:\\FILES\\TEXT\\B.TXT",
    "C:\\FILES\\TEXT\\README.TXT",
    "C:\\FILES\\TEXT\\OLD\\A.TXT",
    "C:\\FILES\\TEXT-2\\B.TXT",
    "D:\\BBS\\Z.TXT",
};

// YAPPLBL.TMP of a board opened as the label source, with its offset table,
// on a freshly drawn panel.
class LabelSourceTest : public InBoardHome {
protected:
    void SetUp() override
    {
        InBoardHome::SetUp();
        ConsoleReset();
        DrawPanel();
    }
    void TearDown() override
    {
        if (OffsetTable != nullptr)
            ReleaseOffsetTable();
        if (LabelSource != nullptr)
            DosClose(LabelSource);
        LabelSource = nullptr;
        ConsoleReset();
        InBoardHome::TearDown();
    }

    void Open(const std::vector<LabelRecord> &records)
    {
        board.WriteRecords(records, "BBS/YAPPLBL.TMP");
        LabelSource = DosOpen("C:\\BBS\\YAPPLBL.TMP", "rb");
        ASSERT_NE(LabelSource, nullptr);
        count = (int32_t)records.size();
        BuildOffsetTable(count);
    }

    std::string Row(int row)
    {
        char bytes[CONSOLE_COLUMNS + 1];
        ConsoleRowBytes(row, bytes);
        return std::string(bytes, CONSOLE_COLUMNS);
    }
    std::string SortField() { return Row(18).substr(66, 10); }

    std::vector<std::string> TablePaths()
    {
        std::vector<LabelRecord> records;
        for (int32_t i = 0; i < count; i++) {
            LabelRecord record;
            records.push_back(*ReadLabelAt(&record, OffsetTable[i]));
        }
        return RecordPaths(records);
    }
};

bool AllEmpty(const PathComponents &components)
{
    for (const auto &slot : components.slot)
        for (char c : slot)
            if (c != '\0')
                return false;
    return true;
}

TEST_F(LabelSourceTest, DirectoryDescriptionsComeBeforeFilesUnsplit)
{
    Open({
        MakeRecord({"C:\\FILES\\SUB", "A directory", 1, 0}),
        MakeRecord({"C:\\FILES\\A.TXT", "A file", 2, 10}),
        MakeRecord({"C:\\FILES\\NEG.TXT", "Negative size", 3, -5}),
        MakeRecord({"C:\\FILES\\SUB", "The same path as a file", 4, 7}),
    });
    SortActions = 0;
    memset(&LeftComponents, 'Q', sizeof LeftComponents);
    memset(&RightComponents, 'Q', sizeof RightComponents);
    EXPECT_EQ(CompareLabels(0, 128), -1);
    EXPECT_TRUE(AllEmpty(LeftComponents));
    EXPECT_TRUE(AllEmpty(RightComponents));
    EXPECT_EQ(CompareLabels(128, 0), 1);
    EXPECT_EQ(CompareLabels(384, 0), 1);   // same path, but a file
    EXPECT_EQ(CompareLabels(0, 256), -1);  // a negative size is a file
    EXPECT_LT(CompareLabels(128, 256), 0);
    EXPECT_STREQ(LeftComponents.slot[2], "A.TXT");
    EXPECT_STREQ(RightComponents.slot[2], "NEG.TXT");
    EXPECT_EQ(CompareLabels(256, 256), 0);
    EXPECT_EQ(SortActions, 6);
}

TEST_F(LabelSourceTest, FieldsWithoutNulEndAtTheirLastByte)
{
    // Eight components of nine letters; the path field's last byte is the
    // G of the last one, and the description field holds no NUL either.
    std::string path = "C:";
    for (int i = 0; i < 8; i++)
        path += "\\ABCDEFGHI";
    LabelRecord left, right;
    memset(&left, 0, sizeof left);
    memcpy(left.path, path.data(), LABEL_PATH_SIZE);
    memset(left.label, 'L', LABEL_TEXT_SIZE);
    left.stamp = 0x41414141;
    left.size = 0x42424242;
    right = left;
    right.path[LABEL_PATH_SIZE - 1] = 'Z';
    memset(right.label, 'R', LABEL_TEXT_SIZE);
    Open({left, right});
    EXPECT_EQ(CompareLabels(0, 128), 0);
    EXPECT_STREQ(LeftComponents.slot[8], "ABCDEF");
    EXPECT_STREQ(RightComponents.slot[8], "ABCDEF");
}

TEST_F(LabelSourceTest, CounterShowsEveryTenthComparison)
{
    Open({MakeRecord({"C:\\FILES\\A.TXT", "A", 1, 10}), MakeRecord({"C:\\FILES\\B.TXT", "B", 2, 20})});
    EXPECT_EQ(SortField(), std::string(10, ' '));
    SortActions = 0;
    for (int call = 1; call <= 25; call++) {
        CompareLabels(0, 128);
        const char *shown = call <= 10 ? "         0" : call <= 20 ? "        10" : "        20";
        EXPECT_EQ(SortField(), shown) << "after call " << call;
        EXPECT_EQ(ConsoleCursorColumn(), 1);
        EXPECT_EQ(ConsoleCursorRow(), 25);
    }
    EXPECT_EQ(SortActions, 25);
    // The display after the sort.
    ShowField(FIELD_SORT_ACTIONS, SortActions);
    EXPECT_EQ(SortField(), "        25");
}

TEST_F(LabelSourceTest, SortPutsTheExampleInItsOrder)
{
    std::vector<LabelRecord> records;
    for (const Label &label : EXAMPLE)
        records.push_back(MakeRecord(label));
    Open(records);
    SortActions = -7;
    SortLabels();
    EXPECT_EQ(TablePaths(), EXAMPLE_ORDER);
    EXPECT_EQ(Row(23).substr(10, 46), "Sorting yapplabels, please wait !             ");
    // 12 labels take at least 29 comparisons; the last one is shown exactly.
    EXPECT_GE(SortActions, 29);
    char shown[16];
    snprintf(shown, sizeof shown, "%10ld", (long)SortActions);
    EXPECT_EQ(SortField(), shown);
}

TEST_F(LabelSourceTest, OneEntryMakesNoComparison)
{
    Open({MakeRecord({"C:\\FILES\\A.TXT", "A", 1, 10})});
    SortActions = 99;
    SortLabels();
    EXPECT_EQ(SortActions, 0);
    EXPECT_EQ(SortField(), "         0");
}

// Paths C:\Dxxx\Fyyy.TXT, generated in their sorted order.
std::vector<LabelRecord> GridLabels(int labels)
{
    std::vector<LabelRecord> records;
    for (int i = 0; i < labels; i++) {
        char path[32];
        snprintf(path, sizeof path, "C:\\D%03d\\F%03d.TXT", i / 128, i % 128);
        records.push_back(MakeRecord({path, "Grid", i, i + 1}));
    }
    return records;
}

TEST_F(LabelSourceTest, ShuffledLabelsTakeFewComparisons)
{
    for (int labels : {2000, 16383}) {
        SCOPED_TRACE(labels);
        std::vector<LabelRecord> sorted = GridLabels(labels);
        std::vector<LabelRecord> shuffled = sorted;
        std::mt19937 random(20240601u);
        for (size_t i = shuffled.size() - 1; i > 0; i--)
            std::swap(shuffled[i], shuffled[random() % (i + 1)]);
        Open(shuffled);
        SortLabels();
        EXPECT_EQ(TablePaths(), RecordPaths(sorted));
        double log2Factorial = std::lgamma(labels + 1.0) / std::log(2.0);
        EXPECT_LE(SortActions, 1.03 * log2Factorial);
        ReleaseOffsetTable();
        DosClose(LabelSource);
        LabelSource = nullptr;
    }
}

// A large sort shares its halves out to helper threads where cores allow;
// with a fault armed (one that never fires) it runs on one thread. Either
// way the table, the count and the instances left behind are the same.
TEST_F(LabelSourceTest, SharedAndSingleSortsAgree)
{
    std::vector<LabelRecord> sorted = GridLabels(9000);
    for (int i = 0; i < 9000; i += 7)
        sorted[(size_t)i].size = 0;  // directory descriptions among them
    std::vector<LabelRecord> shuffled = sorted;
    std::mt19937 random(20261222u);
    for (size_t i = shuffled.size() - 1; i > 0; i--)
        std::swap(shuffled[i], shuffled[random() % (i + 1)]);
    // Shared; on one thread with a fault armed; shared out but with no
    // helper thread to be had, so that the sort's own thread does it all;
    // shared, with each shared merge's second half begun in the wrong place
    // (before and after it), so that the sort's own thread makes it again.
    enum { WAYS = 5 };
    std::vector<int32_t> table[WAYS];
    int32_t actions[WAYS];
    PathComponents left[WAYS], right[WAYS];
    for (int single = 0; single < WAYS; single++) {
        if (single == 1)
            FaultInject(FAULT_STAMP, "NO-SUCH-FILE", true);
        WorkRefuseThreads(single == 2);
        SortMoveMergeSplits(single == 3 ? -3 : single == 4 ? 5 : 0);
        Open(shuffled);
        SortLabels();
        table[single].assign(OffsetTable, OffsetTable + count);
        actions[single] = SortActions;
        left[single] = LeftComponents;
        right[single] = RightComponents;
        FaultClearAll();
        WorkRefuseThreads(false);
        SortMoveMergeSplits(0);
        ReleaseOffsetTable();
        DosClose(LabelSource);
        LabelSource = nullptr;
    }
    for (int other = 1; other < WAYS; other++) {
        SCOPED_TRACE(other);
        EXPECT_EQ(table[0], table[other]);
        EXPECT_EQ(actions[0], actions[other]);
        EXPECT_EQ(memcmp(&left[0], &left[other], sizeof left[0]), 0);
        EXPECT_EQ(memcmp(&right[0], &right[other], sizeof right[0]), 0);
    }
}

// Whole runs.
const std::string BAR = "\xB3";
const std::string ROW_18 = BAR + " Number of Yapplabels" + " " + ":" + std::string(19, ' ') + BAR +
                           " Total sort actions" + " " + ":" + std::string(13, ' ') + BAR + " ";

TEST(OrderRun, TheExampleIsWrittenInItsOrder)
{
    Board board;
    board.WriteDefaultConfig();
    std::string driveD = board.InHome("drive_d");
    ASSERT_EQ(system(("mkdir -p '" + driveD + "/BBS'").c_str()), 0);
    ASSERT_EQ(symlink("../drive_d", board.InHome("dosdevices/d:").c_str()), 0);
    board.WriteText(driveD + "/BBS/Z.TXT", "12345");
    board.MakeDir("FILES/TEXT/OLD");
    board.MakeDir("FILES/TEXT-2");
    for (const Label &label : EXAMPLE) {
        if (label.size == 0 || label.path[0] != 'C')
            continue;
        std::string relative = label.path.substr(3);
        for (char &c : relative)
            if (c == '\\')
                c = '/';
        board.MakeFile(relative, (size_t)label.size);
    }
    board.WriteLabels(EXAMPLE);

    RunResult run = board.Run({});
    EXPECT_EQ(run.status, 0);
    std::vector<LabelRecord> written = ReadRecords(board.OnC("BBS/YAPPLBL.SYS"));
    ASSERT_EQ(RecordPaths(written), EXAMPLE_ORDER);
    for (const LabelRecord &record : written) {
        for (const Label &label : EXAMPLE) {
            LabelRecord expected = MakeRecord(label);
            if (label.path == record.path) {
                EXPECT_EQ(memcmp(&record, &expected, sizeof record), 0) << label.path;
            }
        }
    }
}

TEST(OrderRun, OneLabelShowsNoSortAction)
{
    Board board;
    board.WriteDefaultConfig();
    board.MakeDir("FILES");
    board.WriteLabels({{"C:\\FILES", "The files", 1000, 0}});
    RunResult run = board.Run({});
    EXPECT_EQ(run.status, 0);
    std::string expected = ROW_18;
    expected.replace(24, 6, "     1");
    expected.replace(66, 10, "         0");
    EXPECT_EQ(ScreenRow(run, 18), expected);
}

}  // namespace
