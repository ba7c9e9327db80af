// The writing pass: the change test and its table of examples, the table of
// directory descriptions, the root tests, and whole runs on small boards for
// the duplicates, the first and the last step.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "board_fixture.h"
#include "labels/existence_check.h"
#include "labels/label_file.h"
#include "lists/writing_pass.h"
#include "order/label_order.h"
#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/files.h"
#include "runstate/configuration.h"
#include "writing_pass_fixture.h"

namespace {

// A screen row as the dump shows it: cp437 to UTF-8, trailing blanks gone.
std::string DumpRow(std::string cp437)
{
    while (!cp437.empty() && cp437.back() == ' ')
        cp437.pop_back();
    return Utf8FromCp437(cp437);
}

// The configuration values as a fresh process has them. The run's child is
// forked from this process, so values that in-process tests set would
// otherwise stand in for entries that a short KORVANT.CFG line leaves unread.
void ForgetConfiguration()
{
    BBSCALL[0] = BasePath[0] = Drive1[0] = Dir1[0] = Drive2[0] = Dir2[0] = '\0';
}

// ---- DirectoryChanged and DirectoriesDiffer --------------------------------

struct ChangeCase {
    const char *current;
    int32_t currentSize;
    const char *next;
    int32_t nextSize;
    int result;
    int rightCount;  // -1: RightCount keeps its value
    int cursor;      // DirDescCursor afterwards (it is 5 before)
};

TEST(DirectoryChanged, GivesTheExampleTable)
{
    const ChangeCase cases[] = {
        {"C:\\FILES\\A.ZIP", 10, "C:\\FILES\\B.ZIP", 10, 0, 3, 5},
        {"C:\\FILES\\A.ZIP", 10, "C:\\FILES\\GAMES\\B.ZIP", 10, 1, 4, 5},
        {"C:\\FILES\\GAMES\\Z.ZIP", 10, "C:\\FILES\\TOOLS\\A.ZIP", 10, 1, 4, 5},
        {"C:\\FILES\\A.ZIP", 10, "D:\\FILES\\B.ZIP", 10, 1, 3, 5},
        {"C:\\FILES\\GAMES", 0, "C:\\FILES\\GAMES\\A.ZIP", 10, 1, 4, 1},
        {"C:\\FILES\\GAMES\\A.ZIP", 10, "C:\\FILES\\TOOLS", 0, 0, -1, 5},
        // A directory's file followed by a file of its subdirectory, and back.
        {"C:\\FILES\\GAMES\\A.ZIP", 10, "C:\\FILES\\B.ZIP", 10, 1, 3, 5},
        // Doubled separators name the same directory.
        {"C:\\FILES\\\\A.ZIP", 10, "C:\\FILES\\B.ZIP\\", 10, 0, 3, 5},
        // A negative size is no directory description here.
        {"C:\\FILES\\A.ZIP", -1, "C:\\FILES\\SUB\\B.ZIP", -7, 1, 4, 5},
    };
    for (const ChangeCase &c : cases) {
        SCOPED_TRACE(std::string(c.current) + " -> " + c.next);
        CurrentLabel = MakeRecord({c.current, "current", 111, c.currentSize}, 'c');
        NextLabel = MakeRecord({c.next, "next", 222, c.nextSize}, 'n');
        LabelRecord currentBefore = CurrentLabel, nextBefore = NextLabel;
        memset(&LeftComponents, 'x', sizeof LeftComponents);
        memset(&RightComponents, 'x', sizeof RightComponents);
        RightCount = 9;
        DirDescCursor = 5;
        EXPECT_EQ(DirectoryChanged(), c.result);
        EXPECT_EQ(RightCount, c.rightCount < 0 ? 9 : c.rightCount);
        EXPECT_EQ(DirDescCursor, c.cursor);
        // The carried records are left intact by the split.
        EXPECT_EQ(RecordBytes(CurrentLabel), RecordBytes(currentBefore));
        EXPECT_EQ(RecordBytes(NextLabel), RecordBytes(nextBefore));
        if (c.rightCount < 0) {
            // Emptied, and nothing split into them.
            for (int i = 0; i < MAX_COMPONENTS; i++) {
                EXPECT_EQ(LeftComponents.slot[i][0], '\0');
                EXPECT_EQ(RightComponents.slot[i][0], '\0');
            }
        } else {
            EXPECT_STREQ(LeftComponents.slot[0], std::string(c.current, 2).c_str());
            EXPECT_EQ(RightComponents.slot[c.rightCount][0], '\0');
        }
    }
}

// A path of the drive and `levels` one-letter directories from `first` on,
// then `name`.
std::string DeepPath(int levels, char first, const std::string &name)
{
    std::string path = "C:";
    for (int i = 0; i < levels; i++)
        path += std::string("\\") + (char)(first + i);
    return path + "\\" + name;
}

TEST(DirectoriesDiffer, SeesOnlyTheFirstEighteenComponents)
{
    const struct {
        std::string current, next;
        int result;
    } cases[] = {
        // 18 components each, differing in the 18th (the file names).
        {DeepPath(16, 'A', "X.ZIP"), DeepPath(16, 'A', "Y.ZIP"), 0},
        // Differing in the 17th, the 18th present on both sides.
        {DeepPath(15, 'A', "P\\X.ZIP"), DeepPath(15, 'A', "Q\\X.ZIP"), 1},
        // Differing only after the 18th.
        {DeepPath(17, 'A', "X.ZIP"), DeepPath(17, 'A', "Y.ZIP"), 0},
        {DeepPath(16, 'A', "X\\ONE.ZIP"), DeepPath(16, 'A', "Y\\TWO\\THREE.ZIP"), 0},
        // Agreeing in all 18.
        {DeepPath(18, 'A', "X.ZIP"), DeepPath(18, 'A', "X.ZIP"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.current + " -> " + c.next);
        CurrentLabel = MakeRecord({c.current, "a", 1, 10});
        NextLabel = MakeRecord({c.next, "b", 1, 10});
        EXPECT_EQ(DirectoryChanged(), c.result);
        EXPECT_EQ(RightCount, 18);
        // Calling the walk again from the start gives the same.
        EXPECT_EQ(DirectoriesDiffer(0), c.result);
    }
}

TEST(DirectoriesDiffer, FollowsTheComponentsFromTheGivenIndex)
{
    ClearComponents(&LeftComponents);
    ClearComponents(&RightComponents);
    char left[] = "C:\\FILES\\GAMES\\A.ZIP";
    char right[] = "D:\\FILES\\GAMES\\B.ZIP";
    SplitPath(left, &LeftComponents);
    SplitPath(right, &RightComponents);
    EXPECT_EQ(DirectoriesDiffer(0), 1);  // the drives differ, both go on
    EXPECT_EQ(DirectoriesDiffer(1), 0);  // from FILES on: two files of GAMES
    EXPECT_EQ(DirectoriesDiffer(3), 0);
    EXPECT_EQ(DirectoriesDiffer(17), 0);
}

// ---- StoreDirDesc ------------------------------------------------------------

TEST(StoreDirDesc, StoresFourHundredAndCountsTheRest)
{
    memset(DirDescTable, 0, sizeof DirDescTable);
    DirDescCursor = 0;
    Totdirdesctel = 0;
    std::vector<LabelRecord> records;
    for (int i = 1; i <= 401; i++) {
        char path[32], label[32];
        snprintf(path, sizeof path, "C:\\FILES\\D%03d", i);
        snprintf(label, sizeof label, "Directory number %d", i);
        records.push_back(MakeRecord({path, label, i, 0}, 'z'));
    }
    for (const LabelRecord &r : records)
        StoreDirDesc(&r);
    EXPECT_EQ(Totdirdesctel, 401);
    EXPECT_EQ(DirDescCursor, 400);
    for (int i = 1; i <= 400; i++) {
        EXPECT_EQ(Text(DirDescTable[i].path, 80), Text(records[i - 1].path, 80)) << i;
        EXPECT_EQ(Text(DirDescTable[i].label, 40), Text(records[i - 1].label, 40)) << i;
    }
    // There is no entry 0.
    EXPECT_EQ(DirDescTable[0].path[0], '\0');
    EXPECT_EQ(DirDescTable[0].label[0], '\0');
}

// ---- The pass in process -------------------------------------------------------

// The pass over records written to a label file of a temporary folder, with
// every option off.
class PassInProcess : public InBoardHome {
protected:
    void SetUp() override
    {
        InBoardHome::SetUp();
        ConsoleReset();
        ShowSort = MakeFilesBbs = KeepAll = MakeIndex = MakeDescriptIon = DebugLog = 0;
        snprintf(Drive1, sizeof Drive1, "E:");
        snprintf(Drive2, sizeof Drive2, "F:");
    }
    void TearDown() override
    {
        ForgetConfiguration();
        ConsoleReset();
        InBoardHome::TearDown();
    }

    void Roots(const char *dir1, const char *dir2)
    {
        snprintf(Dir1, sizeof Dir1, "%s", dir1);
        snprintf(Dir2, sizeof Dir2, "%s", dir2);
        CountRootParts();
    }

    // Runs the pass over `records` in the given order; returns YAPPLBL.NEW.
    std::string Pass(const std::vector<LabelRecord> &records)
    {
        board.WriteText(board.InHome("PASS.TMP"), Bytes(records));
        LabelSource = DosOpen("PASS.TMP", "rb");
        NewLabels = DosOpen("PASS.NEW", "wb");
        EXPECT_NE(LabelSource, nullptr);
        EXPECT_NE(NewLabels, nullptr);
        count = (int32_t)records.size();
        BuildOffsetTable(count);
        WritingPass();
        ReleaseOffsetTable();
        EXPECT_EQ(DosClose(LabelSource), 0);
        EXPECT_EQ(DosClose(NewLabels), 0);
        LabelSource = NewLabels = nullptr;
        return ReadFile(board.InHome("PASS.NEW"));
    }
};

struct RootCase {
    const char *dir1, *dir2, *path;
    bool inRoot;
    int depth;
    const char *drive;
};

TEST_F(PassInProcess, RootTestsOfTheLastRecord)
{
    const RootCase cases[] = {
        {"\\FILES\\", "\\UPLOADS", "C:\\FILES\\A.ZIP", true, 1, "E:"},
        {"\\FILES\\", "\\UPLOADS", "D:\\OLD\\FILES\\A.ZIP", true, 1, "E:"},
        {"\\FILES\\", "\\UPLOADS", "c:\\files\\A.ZIP", false, 1, "?:"},
        {"\\FILES\\", "\\UPLOADS\\NEW", "C:\\UPLOADS\\NEW\\A.ZIP", true, 2, "F:"},
        // Under both roots: Dir1 counts.
        {"\\FILES", "\\UPLOADS\\NEW", "C:\\FILES\\UPLOADS\\NEW\\A.ZIP", true, 1, "E:"},
        {"\\UPLOADS\\NEW", "\\FILES", "C:\\FILES\\UPLOADS\\NEW\\A.ZIP", true, 2, "E:"},
        // An empty root matches every path.
        {"\\ZADA\\FILES", "", "C:\\OTHER\\A.ZIP", true, 1, "F:"},
        {"", "\\UPLOADS\\NEW", "X:\\A.ZIP", true, 1, "E:"},
        {"\\ZADA\\FILES", "\\UPLOADS", "C:\\ZADA\\A.ZIP", false, 1, "?:"},
    };
    for (const RootCase &c : cases) {
        SCOPED_TRACE(std::string(c.dir1) + " | " + c.dir2 + " | " + c.path);
        Roots(c.dir1, c.dir2);
        LabelRecord only = MakeRecord({c.path, "x", 1, 10});
        EXPECT_EQ(Pass({only}), RecordBytes(only));
        EXPECT_EQ(CurrentInRoot, c.inRoot);
        EXPECT_FALSE(NextInRoot);  // the last step never switches
        EXPECT_EQ(RootDepth, c.depth);
        EXPECT_STREQ(RootDrive, c.drive);
    }
}

TEST_F(PassInProcess, DescriptionsFillTheTableAndTheFirstFileSetsTheCursor)
{
    Roots("\\FILES", "\\UPLOADS");
    memset(DirDescTable, 0, sizeof DirDescTable);
    std::vector<LabelRecord> records = {
        MakeRecord({"C:\\FILES", "All files", 1, 0}, 'p'),
        MakeRecord({"C:\\FILES\\GAMES", "Games", 2, 0}, 'q'),
        MakeRecord({"C:\\FILES\\GAMES", "Games again", 3, 0}, 'r'),  // dropped
        MakeRecord({"C:\\FILES\\GAMES\\A.ZIP", "A game", 4, 10}, 's'),
    };
    EXPECT_EQ(Pass(records), RecordBytes(records[0]) + RecordBytes(records[1]) + RecordBytes(records[3]));
    EXPECT_EQ(Totdirdesctel, 2);
    EXPECT_EQ(DirDescCursor, 1);
    EXPECT_EQ(Text(DirDescTable[1].path, 80), "C:\\FILES");
    EXPECT_EQ(Text(DirDescTable[1].label, 40), "All files");
    EXPECT_EQ(Text(DirDescTable[2].path, 80), "C:\\FILES\\GAMES");
    EXPECT_EQ(Text(DirDescTable[2].label, 40), "Games");
    EXPECT_EQ(DirDescTable[3].path[0], '\0');
    EXPECT_STREQ(EntryName, "A.ZIP");
}

TEST_F(PassInProcess, WithoutDescriptionsTheCursorStaysAtZero)
{
    Roots("\\FILES", "\\UPLOADS");
    std::vector<LabelRecord> records = {
        MakeRecord({"C:\\FILES\\A.ZIP", "a", 1, 10}),
        MakeRecord({"C:\\FILES\\SUB\\B.ZIP", "b", 1, 20}),
    };
    EXPECT_EQ(Pass(records), Bytes(records));
    EXPECT_EQ(Totdirdesctel, 0);
    EXPECT_EQ(DirDescCursor, 0);
    EXPECT_STREQ(EntryName, "B.ZIP");
}

// ---- Whole runs -----------------------------------------------------------------

// Trace lines of a record pair that fit one row each.
std::string Soms(const std::string &path, const std::string &label)
{
    return DumpRow("Soms : " + path + " \xDB " + label);
}
std::string Soms2(const std::string &path, const std::string &label)
{
    return DumpRow("Soms2: " + path + " \xDB " + label);
}

TEST_F(WritingRun, OneRecordIsWrittenTracedWithItselfAndSwitchesNothing)
{
    board.MakeFile("FILES/A.ZIP", 10);
    LabelRecord only = MakeRecord({"C:\\FILES\\A.ZIP", "Only one", 5, 10}, '#');
    board.WriteRecords({only});
    RunResult run = board.Run({"SD"});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(board.OnC("BBS/YAPPLBL.SYS")), RecordBytes(only));
    // The list in the base directory took the line; no list was switched to.
    EXPECT_EQ(ReadFile(board.OnC("BBS/DESCRIPT.ION")), "A.ZIP  Only one\r\n");
    EXPECT_FALSE(FileExists(board.OnC("FILES/DESCRIPT.ION")));
    ASSERT_EQ(run.rows.size(), 25u);
    // The two trace rows end right above the redrawn panel.
    EXPECT_EQ(run.rows[8], Soms("C:\\FILES\\A.ZIP", "Only one"));
    EXPECT_EQ(run.rows[9], Soms2("C:\\FILES\\A.ZIP", "Only one"));
}

TEST_F(WritingRun, ThreeEqualPathsLeaveTheFirstWrittenAndTraced)
{
    board.MakeFile("FILES/A.ZIP", 10);
    board.MakeFile("FILES/B.ZIP", 20);
    board.MakeFile("FILES/C.ZIP", 30);
    std::vector<LabelRecord> equal = {
        MakeRecord({"C:\\FILES\\B.ZIP", "copy one", 1, 20}, '1'),
        MakeRecord({"C:\\FILES\\B.ZIP", "copy two", 2, 20}, '2'),
        MakeRecord({"C:\\FILES\\B.ZIP", "copy three", 3, 20}, '3'),
    };
    LabelRecord a = MakeRecord({"C:\\FILES\\A.ZIP", "before", 4, 10}, 'a');
    LabelRecord c = MakeRecord({"C:\\FILES\\C.ZIP", "after", 5, 30}, 'c');
    board.WriteRecords({c, equal[0], a, equal[1], equal[2]});
    RunResult run = board.Run({"SD"});
    ASSERT_EQ(run.status, 0);
    std::vector<LabelRecord> written = NewSys();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(RecordBytes(written[0]), RecordBytes(a));
    EXPECT_EQ(RecordBytes(written[2]), RecordBytes(c));
    // Which copy sorts first is not defined; that one, whole, survives.
    std::string survivor = Text(written[1].label, 40);
    bool isACopy = false;
    for (const LabelRecord &r : equal)
        isACopy = isACopy || RecordBytes(r) == RecordBytes(written[1]);
    EXPECT_TRUE(isACopy) << survivor;
    EXPECT_EQ(ReadFile(board.OnC("BBS/DESCRIPT.ION")), "A.ZIP  before\r\nB.ZIP  " + survivor + "\r\nC.ZIP  after\r\n");
    // Six trace rows: the dropped copies show nowhere.
    ASSERT_EQ(run.rows.size(), 25u);
    EXPECT_EQ(run.rows[4], Soms("C:\\FILES\\A.ZIP", "before"));
    EXPECT_EQ(run.rows[5], Soms2("C:\\FILES\\B.ZIP", survivor));
    EXPECT_EQ(run.rows[6], Soms("C:\\FILES\\B.ZIP", survivor));
    EXPECT_EQ(run.rows[7], Soms2("C:\\FILES\\C.ZIP", "after"));
    EXPECT_EQ(run.rows[8], Soms("C:\\FILES\\C.ZIP", "after"));
    EXPECT_EQ(run.rows[9], Soms2("C:\\FILES\\C.ZIP", "after"));
    // Above the trace: the bottom rows of the first panel.
    EXPECT_EQ(run.rows[3], Utf8FromCp437("\xD4" + std::string(77, '\xCD') + "\xBE"));
}

TEST_F(WritingRun, LastTwoEqualWriteTheFirstWithTheSecondAsNext)
{
    board.MakeFile("FILES/A.ZIP", 10);
    board.MakeFile("FILES/B.ZIP", 20);
    LabelRecord a = MakeRecord({"C:\\FILES\\A.ZIP", "first", 1, 10}, 'a');
    LabelRecord b1 = MakeRecord({"C:\\FILES\\B.ZIP", "copy one", 2, 20}, '1');
    LabelRecord b2 = MakeRecord({"C:\\FILES\\B.ZIP", "copy two", 3, 20}, '2');
    board.WriteRecords({b1, a, b2});
    RunResult run = board.Run({"SD"});
    ASSERT_EQ(run.status, 0);
    std::vector<LabelRecord> written = NewSys();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(RecordBytes(written[0]), RecordBytes(a));
    std::string kept = Text(written[1].label, 40);
    ASSERT_TRUE(kept == "copy one" || kept == "copy two") << kept;
    EXPECT_EQ(RecordBytes(written[1]), RecordBytes(kept == "copy one" ? b1 : b2));
    std::string other = kept == "copy one" ? "copy two" : "copy one";
    EXPECT_EQ(ReadFile(board.OnC("BBS/DESCRIPT.ION")), "A.ZIP  first\r\nB.ZIP  " + kept + "\r\n");
    ASSERT_EQ(run.rows.size(), 25u);
    EXPECT_EQ(run.rows[6], Soms("C:\\FILES\\A.ZIP", "first"));
    EXPECT_EQ(run.rows[7], Soms2("C:\\FILES\\B.ZIP", kept));
    // The last step: the second copy is the next record, not tested as a
    // duplicate, and not written.
    EXPECT_EQ(run.rows[8], Soms("C:\\FILES\\B.ZIP", kept));
    EXPECT_EQ(run.rows[9], Soms2("C:\\FILES\\B.ZIP", other));
}

TEST_F(WritingRun, WithoutDescriptionsTheFirstFilesGoToTheBaseLists)
{
    board.MakeFile("FILES/A.ZIP", 10);
    board.MakeFile("FILES/B.ZIP", 20);
    board.MakeFile("FILES/SUB/C.ZIP", 30);
    board.WriteLabels({
        {"C:\\FILES\\SUB\\C.ZIP", "three", 1, 30},
        {"C:\\FILES\\B.ZIP", "two", 1, 20},
        {"C:\\FILES\\A.ZIP", "one", 1, 10},
    });
    RunResult run = board.Run({"DL"});
    ASSERT_EQ(run.status, 0);
    // The first record is named from its own path.
    EXPECT_EQ(ReadFile(board.OnC("BBS/DESCRIPT.ION")), "A.ZIP  one\r\nB.ZIP  two\r\n");
    EXPECT_EQ(DosAttrib(board.OnC("BBS/DESCRIPT.ION")), "0x2");
    EXPECT_FALSE(FileExists(board.OnC("FILES/DESCRIPT.ION")));
    EXPECT_EQ(ReadFile(board.OnC("FILES/SUB/DESCRIPT.ION")), "C.ZIP  three\r\n");
    std::string log = ReadFile(board.InHome("KORVANT.LOG"));
    EXPECT_EQ(log.substr(log.size() - 19), "Totdirdesctel : 0\r\n");
}

// Root tests seen through the lists: a file line only for a current record
// under a root, a switch only for a next record under one.
TEST_F(WritingRun, RootTestIsACaseSensitiveSubstringAndAnEmptyRootMatchesAll)
{
    board.MakeFile("FILES/A.ZIP", 10);
    board.MakeFile("OLD/FILES/B.ZIP", 20);
    board.MakeFile("FILES/C.ZIP", 30);
    board.WriteLabels({
        {"c:\\files\\C.ZIP", "desc C", 1, 30},
        {"C:\\OLD\\FILES\\B.ZIP", "desc B", 1, 20},
        {"C:\\FILES\\A.ZIP", "desc A", 1, 10},
    });
    const struct {
        const char *root2;
        const char *filesList;  // what C:\FILES\DESCRIPT.ION holds, nullptr: none
    } cases[] = {
        {"C: \\UPLOADS", nullptr},    // c:\files\C.ZIP lies under no root
        {"C:", "C.ZIP  desc C\r\n"},  // an empty Dir2 takes it
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.root2);
        unlink(board.OnC("FILES/DESCRIPT.ION").c_str());
        board.WriteConfig("PI4KVT", "C:\\BBS\\", "C: \\FILES\\", c.root2);
        RunResult run = board.Run({"D"}, ForgetConfiguration);
        ASSERT_EQ(run.status, 0);
        EXPECT_EQ(ReadFile(board.OnC("BBS/DESCRIPT.ION")), "A.ZIP  desc A\r\n");
        EXPECT_EQ(ReadFile(board.OnC("OLD/FILES/DESCRIPT.ION")), "B.ZIP  desc B\r\n");
        if (c.filesList == nullptr)
            EXPECT_FALSE(FileExists(board.OnC("FILES/DESCRIPT.ION")));
        else
            EXPECT_EQ(ReadFile(board.OnC("FILES/DESCRIPT.ION")), c.filesList);
        EXPECT_EQ(RecordPaths(NewSys()),
                  (std::vector<std::string>{"C:\\FILES\\A.ZIP", "C:\\OLD\\FILES\\B.ZIP", "c:\\files\\C.ZIP"}));
    }
}

TEST_F(WritingRun, FourHundredAndOneDescriptionsOverflowIntoTheLog)
{
    std::vector<Label> labels;
    for (int i = 401; i >= 1; i--) {
        char dir[16], path[32];
        snprintf(dir, sizeof dir, "FILES/D%03d", i);
        snprintf(path, sizeof path, "C:\\FILES\\D%03d", i);
        board.MakeDir(dir);
        labels.push_back({path, "A directory", i, 0});
    }
    board.WriteLabels(labels);
    RunResult run = board.Run({"L"});
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> paths = RecordPaths(NewSys());
    ASSERT_EQ(paths.size(), 401u);
    EXPECT_EQ(paths.front(), "C:\\FILES\\D001");
    EXPECT_EQ(paths.back(), "C:\\FILES\\D401");
    std::string log = ReadFile(board.InHome("KORVANT.LOG"));
    std::string tail = "Drive2      : C:. Dir2      : \\UPLOADS.\r\n"
                       "Totdirdesctel : 401\r\n"
                       "Max. Subdirs (400) exceeded. Not all DTP-headers completed !\r\n"
                       "Evt. contact programmer to increase to 401.\r\n";
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
}

TEST_F(WritingRun, NegativeSizeIsWrittenButNeitherListedNorStored)
{
    board.MakeFile("FILES/A.ZIP", 10);
    LabelRecord kept = MakeRecord({"C:\\FILES\\GONE.ZIP", "kept without file", 7, -5}, 'k');
    LabelRecord a = MakeRecord({"C:\\FILES\\A.ZIP", "here", 8, 10}, 'a');
    board.WriteRecords({kept, a});
    RunResult run = board.Run({"TDL"});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(board.OnC("BBS/YAPPLBL.SYS")), RecordBytes(a) + RecordBytes(kept));
    EXPECT_EQ(ReadFile(board.OnC("BBS/DESCRIPT.ION")), "A.ZIP  here\r\n");
    std::string log = ReadFile(board.InHome("KORVANT.LOG"));
    EXPECT_EQ(log.substr(log.size() - 19), "Totdirdesctel : 0\r\n");
}

// A label of negative size starts no directory: the lists neither switch to
// its directory nor take the lines of the files after it somewhere else.
TEST_F(WritingRun, NegativeSizeStartsNoDirectoryAndIsLookedPast)
{
    board.MakeFile("FILES/A/ONE.ZIP", 100);
    board.MakeFile("FILES/B/TWO.ZIP", 10);
    board.WriteLabels({
        {"C:\\FILES\\C\\GHOST.ZIP", "directory gone", 1, -7},
        {"C:\\FILES\\B\\TWO.ZIP", "second", 2, 10},
        {"C:\\FILES\\B\\GONE.ZIP", "file gone", 3, -5},
        {"C:\\FILES\\A\\ONE.ZIP", "first", 4, 100},
    });
    RunResult run = board.Run({"TDI"});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(RecordPaths(NewSys()), (std::vector<std::string>{"C:\\FILES\\A\\ONE.ZIP", "C:\\FILES\\B\\GONE.ZIP",
                                                               "C:\\FILES\\B\\TWO.ZIP", "C:\\FILES\\C\\GHOST.ZIP"}));
    // No description labels: the base list takes ONE.ZIP; the switch comes
    // with TWO.ZIP, not with GONE.ZIP before it; GHOST.ZIP switches nothing,
    // so no fallback empties the base list again.
    EXPECT_EQ(ReadFile(board.OnC("BBS/DESCRIPT.ION")), "ONE.ZIP  first\r\n");
    EXPECT_EQ(DosAttrib(board.OnC("BBS/DESCRIPT.ION")), "0x2");
    EXPECT_EQ(ReadFile(board.OnC("FILES/B/DESCRIPT.ION")), "TWO.ZIP  second\r\n");
    EXPECT_FALSE(FileExists(board.OnC("FILES/A/DESCRIPT.ION")));
    // Two sections, A (the first record's) and B, and no empty one for C.
    std::string index = ReadFile(board.OnC("BBS/INDEX.TXT"));
    EXPECT_NE(index.find(" Total bytes:       100\r\n"), std::string::npos);
    EXPECT_NE(index.find("\r\n Total bytes:        10\r\n"), std::string::npos);
    size_t totals = 0;
    for (size_t at = index.find(" Total bytes:"); at != std::string::npos; at = index.find(" Total bytes:", at + 1))
        totals++;
    EXPECT_EQ(totals, 2u);
}

TEST_F(WritingRun, PathWithoutComponentsIsWrittenButListsNothingAndSwitchesNothing)
{
    board.MakeDir("FILES");
    board.MakeFile("FILES/A.ZIP", 10);
    board.WriteConfig("PI4KVT", "C:\\BBS\\", "C: \\FILES", "C:");  // every path in a root
    LabelRecord dir = MakeRecord({"C:\\FILES", "All files", 1, 0}, 'd');
    LabelRecord bare = MakeRecord({"\\\\", "no components", 2, 77}, 'b');
    LabelRecord a = MakeRecord({"C:\\FILES\\A.ZIP", "here", 3, 10}, 'a');
    board.WriteRecords({a, bare, dir});
    RunResult run = board.Run({"TD"}, ForgetConfiguration);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(board.OnC("BBS/YAPPLBL.SYS")), RecordBytes(dir) + RecordBytes(bare) + RecordBytes(a));
    // No switch for the bare path: the base list stays open, empty, until
    // A.ZIP's directory takes over.
    EXPECT_EQ(ReadFile(board.OnC("BBS/DESCRIPT.ION")), "");
    EXPECT_EQ(DosAttrib(board.OnC("BBS/DESCRIPT.ION")), "0x2");
    EXPECT_EQ(ReadFile(board.OnC("FILES/DESCRIPT.ION")), "A.ZIP  here\r\n");
}

TEST_F(WritingRun, BeyondEighteenComponentsTheEighteenthNamesTheFile)
{
    // C:, FILES, B to R, X.ZIP: twenty components, the 18th is Q. Y.ZIP
    // beside it is named Q too, though only its name differs; the two
    // compare equal and keep their order in the label file.
    std::string dirs = "FILES/B/C/D/E/F/G/H/I/J/K/L/M/N/O/P/Q/R";
    board.MakeFile(dirs + "/X.ZIP", 40);
    board.MakeFile(dirs + "/Y.ZIP", 50);
    board.MakeFile("FILES/A.ZIP", 10);
    std::string deep = "C:\\FILES\\B\\C\\D\\E\\F\\G\\H\\I\\J\\K\\L\\M\\N\\O\\P\\Q\\R\\";
    board.WriteLabels({{deep + "Y.ZIP", "next to it", 1, 50},
                       {deep + "X.ZIP", "deep file", 1, 40},
                       {"C:\\FILES\\A.ZIP", "flat file", 1, 10}});
    RunResult run = board.Run({"D"});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(board.OnC("BBS/DESCRIPT.ION")), "A.ZIP  flat file\r\n");
    // The list of the directory of the first 17 components.
    EXPECT_EQ(ReadFile(board.OnC("FILES/B/C/D/E/F/G/H/I/J/K/L/M/N/O/P/DESCRIPT.ION")),
              "Q  next to it\r\nQ  deep file\r\n");
    EXPECT_FALSE(FileExists(board.OnC(dirs + "/DESCRIPT.ION")));
}

// Files one after the other in one directory, as most records follow each
// other: named by their own last component, cut to 14 characters (two names
// equal so keep their order in the label file), also at the deepest level a
// split keeps them; and after the last directory description, a file beside
// that description's directory starts its own directory's lists.
TEST_F(WritingRun, FilesOfOneDirectoryFollowingEachOther)
{
    std::string seventeen = "FILES/X/C/D/E/F/G/H/I/J/K/L/M/N/O";  // 16 components with C:
    board.MakeFile("FILES/TEXT/OLD/C.TXT", 3);
    board.MakeFile("FILES/TEXT/A.TXT", 1);
    board.MakeFile("FILES/TEXT/LONGNAME_000001.ARJ", 4);
    board.MakeFile("FILES/TEXT/LONGNAME_000002.ARJ", 5);
    board.MakeFile(seventeen + "/P.ZIP", 6);
    board.MakeFile(seventeen + "/S.ZIP", 7);
    std::string deep = "C:\\FILES\\X\\C\\D\\E\\F\\G\\H\\I\\J\\K\\L\\M\\N\\O\\";
    board.WriteLabels({
        {deep + "S.ZIP", "seventeenth s", 1, 7},
        {"C:\\FILES\\TEXT\\LONGNAME_000002.ARJ", "long two", 1, 5},
        {"C:\\FILES\\TEXT\\OLD\\C.TXT", "under old", 1, 3},
        {"C:\\FILES\\TEXT\\OLD", "Old texts", 1, 0},
        {deep + "P.ZIP", "seventeenth p", 1, 6},
        {"C:\\FILES\\TEXT\\A.TXT", "first text", 1, 1},
        {"C:\\FILES\\TEXT\\LONGNAME_000001.ARJ", "long one", 1, 4},
    });
    RunResult run = board.Run({"D"});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(board.OnC("BBS/DESCRIPT.ION")), "");
    EXPECT_EQ(ReadFile(board.OnC("FILES/TEXT/DESCRIPT.ION")),
              "A.TXT  first text\r\nLONGNAME_00000  long two\r\nLONGNAME_00000  long one\r\n");
    EXPECT_EQ(ReadFile(board.OnC("FILES/TEXT/OLD/DESCRIPT.ION")), "C.TXT  under old\r\n");
    EXPECT_EQ(ReadFile(board.OnC(seventeen + "/DESCRIPT.ION")), "P.ZIP  seventeenth p\r\nS.ZIP  seventeenth s\r\n");
}

}  // namespace
