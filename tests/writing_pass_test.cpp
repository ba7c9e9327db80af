// The writing pass: the change test and its table of examples, the table of
// directory descriptions, the root tests, and whole runs on small boards for
// the duplicates, the first and the last step.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "board_fixture.h"
#include "labels/existence_check.h"
#include "labels/label_file.h"
#include "lists/writing_pass.h"
#include "order/label_order.h"
#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "runstate/configuration.h"

namespace {

std::string Text(const char *field, size_t width)
{
    return std::string(field, strnlen(field, width));
}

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

class WritingRun : public ::testing::Test {
protected:
    Board board;

    void SetUp() override { board.WriteDefaultConfig(); }

    std::vector<LabelRecord> NewSys() const { return ReadRecords(board.OnC("BBS/YAPPLBL.SYS")); }
};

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

// YAPPLBL.NEW is written ahead of the pass, from the sorted table, by a
// thread of its own: over more records than three of its buffers, with runs
// of one path at a buffer's edges, at the start and at the end, the new
// label file is the one that a run without any thread writes, and holds
// each path once, in order.
TEST_F(WritingRun, NewLabelsWrittenAheadAreThoseThePassWrites)
{
    const int files = 1600;
    const int copied[] = {0, 510, 511, 512, 1023, 1024, files - 1};
    std::vector<Label> labels;
    for (int i = 0; i < files; i++) {
        char host[32], dos[32];
        snprintf(host, sizeof host, "FILES/F%04d.ZIP", i);
        snprintf(dos, sizeof dos, "C:\\FILES\\F%04d.ZIP", i);
        board.MakeFile(host, (size_t)(i % 40 + 1));
        labels.push_back({dos, "File", 1000 + i, i % 40 + 1});
        for (int c : copied)
            if (c == i) {
                labels.push_back({dos, "Copy one", 1, i % 40 + 1});
                labels.push_back({dos, "Copy two", 2, i % 40 + 1});
            }
    }
    // In no order the sort could keep.
    for (size_t i = 0; i < labels.size(); i++)
        std::swap(labels[i], labels[(i * 7919) % labels.size()]);
    board.WriteLabels(labels);
    Board plain;
    plain.WriteDefaultConfig();
    for (int i = 0; i < files; i++) {
        char host[32];
        snprintf(host, sizeof host, "FILES/F%04d.ZIP", i);
        plain.MakeFile(host, (size_t)(i % 40 + 1));
    }
    plain.WriteLabels(labels);

    RunResult run = board.Run({"FDI"});
    ASSERT_EQ(run.status, 0) << run.errors;
    RunResult alone = plain.Run({"FDI"}, [] { PlatformRefuseThreads(true); });
    ASSERT_EQ(alone.status, 0) << alone.errors;
    std::string written = ReadFile(board.OnC("BBS/YAPPLBL.SYS"));
    EXPECT_EQ(written, ReadFile(plain.OnC("BBS/YAPPLBL.SYS")));
    std::vector<LabelRecord> records = NewSys();
    ASSERT_EQ(records.size(), (size_t)files);
    for (int i = 0; i < files; i++) {
        char dos[32];
        snprintf(dos, sizeof dos, "C:\\FILES\\F%04d.ZIP", i);
        ASSERT_EQ(Text(records[i].path, 80), dos);
    }
    // The root's own files stand in the base directory's DESCRIPT.ION (its
    // FILES.BBS is the fallback, deleted at the end).
    std::string lines = ReadFile(board.OnC("BBS/DESCRIPT.ION"));
    EXPECT_EQ(lines, ReadFile(plain.OnC("BBS/DESCRIPT.ION")));
    size_t at = 0;
    for (int i = 0; i < files; i++) {
        char start[32];
        snprintf(start, sizeof start, "F%04d.ZIP  ", i);
        ASSERT_EQ(lines.compare(at, strlen(start), start), 0) << "line " << i << " at " << at;
        at = lines.find("\r\n", at);
        ASSERT_NE(at, std::string::npos) << "line " << i;
        at += 2;
    }
    EXPECT_EQ(at, lines.size());
}

// Where a core is free the list lines and index entries are made ahead on
// another thread: a large pass over records of every kind (names that fill
// and overflow their field, descriptions with line breaks, new and old
// dates on both sides of 2000, copies, files outside the roots, nested
// directories) gives what a pass without threads gives, line for line.
static void MakeLinesBoard(Board &board, std::vector<Label> &labels)
{
    board.WriteDefaultConfig();
    board.WriteText(board.InHome("KORVANT.DAT"), "");
    SetModifiedTime(board.InHome("KORVANT.DAT"), UtcStamp(1999, 12, 31, 12));
    labels.clear();
    const char *dirs[] = {"FILES/A", "FILES/A/NESTED", "FILES/B", "UPLOADS/NEW", "OTHER"};
    for (int d = 0; d < 5; d++) {
        std::string dos = "C:\\" + std::string(dirs[d]);
        for (char &c : dos)
            c = c == '/' ? '\\' : c;
        labels.push_back({dos, std::string("Area ") + dirs[d], 1, 0});
        for (int i = 0; i < 300; i++) {
            char name[32];
            if (i % 50 == 7)
                snprintf(name, sizeof name, "LONGNAME%04d.ZIP", i);  // past the slot
            else if (i % 50 == 8)
                snprintf(name, sizeof name, "NAME%04d.LZH", i);  // fills %-12s
            else
                snprintf(name, sizeof name, "F%04d.ZIP", i);
            board.MakeFile(std::string(dirs[d]) + "/" + name, (size_t)(i * 37 % 900 + 1));
            std::string description = "File " + std::to_string(i) + " of " + dirs[d];
            if (i % 40 == 3)
                description = "Broken\r\nline\x1A"
                              "end";
            // The days around the previous run (31-12-99 in the board's
            // zone), and years from 1985 to 2030.
            int32_t stamp = i % 4 == 0   ? UtcStamp(1999, 12, 30, 3)
                            : i % 4 == 1 ? UtcStamp(2000, 1, 1, 3)
                            : i % 4 == 2 ? UtcStamp(2000 + i % 31, 1 + i % 12, 1 + i % 28)
                                         : UtcStamp(1985 + i % 14, 1 + i % 12, 1 + i % 28);
            labels.push_back({dos + "\\" + name, description, stamp, 1});
            if (i % 97 == 5)
                labels.push_back({dos + "\\" + name, "A copy", stamp, 1});
        }
    }
    for (size_t i = 0; i < labels.size(); i++)
        std::swap(labels[i], labels[(i * 7919) % labels.size()]);
    board.WriteLabels(labels);
}

TEST(LinesMadeAhead, AreTheLinesOfAPassWithoutThreads)
{
    std::vector<Label> labels;
    Board ahead, plain;
    MakeLinesBoard(ahead, labels);
    MakeLinesBoard(plain, labels);
    RunResult run = ahead.Run({"FDI"}, [] { unsetenv("TZ"); });
    ASSERT_EQ(run.status, 0) << run.errors;
    RunResult alone = plain.Run({"FDI"}, [] {
        unsetenv("TZ");
        PlatformRefuseThreads(true);
    });
    ASSERT_EQ(alone.status, 0) << alone.errors;
    for (const char *dir : {"FILES/A", "FILES/A/NESTED", "FILES/B", "UPLOADS/NEW"})
        for (const char *list : {"FILES.BBS", "DESCRIPT.ION"}) {
            std::string rel = std::string(dir) + "/" + list;
            SCOPED_TRACE(rel);
            std::string made = ReadFile(ahead.OnC(rel));
            EXPECT_EQ(made, ReadFile(plain.OnC(rel)));
            EXPECT_GE(std::count(made.begin(), made.end(), '\n'), 300);
        }
    EXPECT_FALSE(FileExists(ahead.OnC("OTHER/FILES.BBS")));
    std::string index = IndexBody(ReadFile(ahead.OnC("BBS/INDEX.TXT")));
    EXPECT_EQ(index, IndexBody(ReadFile(plain.OnC("BBS/INDEX.TXT"))));
    EXPECT_EQ(ReadFile(ahead.OnC("BBS/YAPPLBL.SYS")), ReadFile(plain.OnC("BBS/YAPPLBL.SYS")));
    EXPECT_EQ(run.rows, alone.rows);

    // A few lines as the formats spell them: a name cut to its 14 bytes and
    // past its field, one that fills it, line breaks blanked, and the new
    // mark from the previous run's day on (in EST5EDT 2000-01-01 03:00 UTC
    // is still 31-12-99, 1999-12-30 03:00 UTC the 29th).
    std::string files = ReadFile(ahead.OnC("FILES/B/FILES.BBS"));
    EXPECT_NE(files.find(Dos("\nLONGNAME0007.Z      260 08-08-92 File 7 of FILES/B\n")), std::string::npos);
    EXPECT_NE(files.find(Dos("\nNAME0008.LZH      297 29-12-99 File 8 of FILES/B\n")), std::string::npos);
    EXPECT_NE(ReadFile(ahead.OnC("FILES/B/DESCRIPT.ION")).find(Dos("\nF0003.ZIP  Broken  line end\n")),
              std::string::npos);
    EXPECT_NE(index.find(Dos(IndexEntryLine("F0001.ZIP", 38, "31-12-99", '*', "File 1 of FILES/B"))),
              std::string::npos);
    EXPECT_NE(index.find(Dos(IndexEntryLine("F0000.ZIP", 1, "29-12-99", ' ', "File 0 of FILES/B"))), std::string::npos);
}

// The lists of the directories ahead are looked up while the pass writes.
// Over old lists hidden, read-only by mode or by attribute, a pipe in a
// list's place, and a directory reached a second time through a link (its
// lists changed by the first visit), the lists and their attributes are
// those of a run that looks each one up when it comes to it.
struct ListSnapshot {
    std::string bytes, attrib;
    mode_t mode;
    bool operator==(const ListSnapshot &o) const { return bytes == o.bytes && attrib == o.attrib && mode == o.mode; }
};

static std::map<std::string, ListSnapshot> MakeListBoard(Board &board, bool lookAhead, int descriptors = 0)
{
    board.WriteDefaultConfig();
    std::vector<Label> labels;
    for (int d = 0; d < 30; d++) {
        char dir[32], dos[64], file[64];
        snprintf(dir, sizeof dir, "FILES/D%02d", d);
        board.MakeDir(dir);
        for (int f = 0; f < 5; f++) {
            snprintf(file, sizeof file, "%s/F%d.ZIP", dir, f);
            board.MakeFile(file, (size_t)(d * 5 + f + 1));
            snprintf(dos, sizeof dos, "C:\\\\FILES\\\\D%02d\\\\F%d.ZIP", d, f);
            labels.push_back({dos, "A file", 100 + f, 1});
        }
        std::string list = board.OnC(std::string(dir) + "/FILES.BBS");
        std::string descript = board.OnC(std::string(dir) + "/DESCRIPT.ION");
        board.WriteText(list, Dos(std::string(d * 7 % 200 + 1, 'x') + "\n"));
        board.WriteText(descript, Dos("old description\n"));
        EXPECT_EQ(setxattr(list.c_str(), "user.DOSATTRIB", "0x2", 3, 0), 0);
        if (d % 7 == 3) {
            EXPECT_EQ(chmod(list.c_str(), 0444), 0);
        }
        if (d % 7 == 5) {
            EXPECT_EQ(setxattr(descript.c_str(), "user.DOSATTRIB", "0x1", 3, 0), 0);
        }
    }
    EXPECT_EQ(unlink(board.OnC("FILES/D11/DESCRIPT.ION").c_str()), 0);
    EXPECT_EQ(mkfifo(board.OnC("FILES/D11/DESCRIPT.ION").c_str(), 0644), 0);
    // D05 again, through a link that sorts after it.
    EXPECT_EQ(symlink("D05", board.OnC("FILES/LINK").c_str()), 0);
    for (int f = 0; f < 3; f++) {
        char dos[64];
        snprintf(dos, sizeof dos, "C:\\\\FILES\\\\LINK\\\\F%d.ZIP", f);
        labels.push_back({dos, "Through the link", 200 + f, 1});
    }
    std::reverse(labels.begin(), labels.end());
    board.WriteLabels(labels);
    RunResult run = board.Run({"FD"}, [lookAhead, descriptors] {
        // An armed fault, even one that never fires, turns every
        // look-ahead off.
        if (!lookAhead)
            FaultInject(FAULT_STAMP, "NO-SUCH-FILE", true);
        if (descriptors > 0) {
            struct rlimit limit;
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = (rlim_t)descriptors;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
    });
    EXPECT_EQ(run.status, 0) << run.errors;
    std::map<std::string, ListSnapshot> lists;
    for (int d = 0; d < 30; d++)
        for (const char *name : {"FILES.BBS", "DESCRIPT.ION"}) {
            char rel[64];
            snprintf(rel, sizeof rel, "FILES/D%02d/%s", d, name);
            std::string host = board.OnC(rel);
            struct stat st = {};
            lstat(host.c_str(), &st);
            lists[rel] = {S_ISREG(st.st_mode) ? ReadFile(host) : "(not a file)", DosAttrib(host),
                          (mode_t)(st.st_mode & 07777)};
        }
    return lists;
}

TEST(ListLookAhead, ListsLookedUpAheadAreThoseOfOneLookupAtATime)
{
    Board plain;
    std::map<std::string, ListSnapshot> one = MakeListBoard(plain, false);
    ASSERT_EQ(one.size(), 60u);
    // With descriptors to spare, and with only 24 for the whole process: the
    // lists opened ahead never take one that the run's own opens need.
    for (int descriptors : {0, 24}) {
        SCOPED_TRACE("descriptor limit " + std::to_string(descriptors));
        Board ahead;
        std::map<std::string, ListSnapshot> batched = MakeListBoard(ahead, true, descriptors);
        for (const auto &entry : one) {
            SCOPED_TRACE(entry.first);
            const ListSnapshot &b = batched[entry.first];
            EXPECT_EQ(b.bytes, entry.second.bytes);
            EXPECT_EQ(b.attrib, entry.second.attrib);
            EXPECT_EQ(b.mode, entry.second.mode);
        }
    }
    // The second visit wrote D05's lists last.
    EXPECT_NE(one["FILES/D05/DESCRIPT.ION"].bytes.find("Through the link"), std::string::npos);
    EXPECT_EQ(one["FILES/D05/FILES.BBS"].attrib, "0x2");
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
