// The body of INDEX.TXT: entry lines and new-file marks, the section texts
// and the description lookup, the section totals, byte scaling and the
// totals block.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "board_fixture.h"
#include "index/dir_template.h"
#include "index/index_entries.h"
#include "index/index_frame.h"
#include "lists/writing_pass.h"
#include "order/label_order.h"
#include "platform/clock.h"
#include "runstate/configuration.h"

namespace {

// Builds a stamp in the DOS bit layout: the year from 1980 sits above bit 9, the month above bit
// 5, the day below. 15-3-97 gives (17 << 9) | (3 << 5) | 15 = 8815. Years count from 1900, so 2000
// is passed as 100, and seconds are halved, so an odd second is rounded down. Month 0 is accepted
// as it stands, which the date cases rely on.
DosStamp Packed(int day, int month, int year1900, int hour = 0, int minute = 0, int second = 0)
{
    DosStamp stamp;
    stamp.date = (uint16_t)(((year1900 - 80) << 9) | (month << 5) | day);
    stamp.time = (uint16_t)((hour << 11) | (minute << 5) | (second / 2));
    return stamp;
}

// IndexStream on a plain file of this process, read back with "\n" ends.
class IndexInProcess : public ::testing::Test {
protected:
    char path[64];

    // Sets the globals that the index functions read, so that a case starts from known state: an
    // open stream, a template without lines, a previous run at 15-03-97, fresh counters and index
    // writing switched on. A case that needs another value overrides it afterwards.
    void SetUp() override
    {
        snprintf(path, sizeof path, "/tmp/korvant-index-XXXXXX");
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        // mkstemp serves only to reserve a unique name. Its descriptor is closed because the file
        // is opened again by name as a stdio stream.
        close(fd);
        IndexStream = fopen(path, "w");
        ASSERT_NE(IndexStream, nullptr);
        // Without template lines a section header shrinks to its blank lines, so the section cases
        // can state the whole output without header text.
        DirTemplate.lineCount = 0;
        PreviousRun = Packed(15, 3, 97, 21, 30, 14);
        ResetIndexCounters();
        MakeIndex = 1;
    }
    // Puts the shared globals back for the next test, since they outlive the fixture object.
    void TearDown() override
    {
        // Written() has already closed the stream and cleared the pointer in the cases that call
        // it. The check keeps those from closing it twice and still closes it for the cases that
        // never read the file.
        if (IndexStream != nullptr)
            fclose(IndexStream);
        IndexStream = nullptr;
        PreviousRun = DosStamp{0, 0};
        MakeIndex = 0;
        unlink(path);
    }

    // Closes the stream before reading so that buffered output reaches the file. It ends the
    // writing part of a test: call it once, after the last write, because the stream is null from
    // then on.
    std::string Written()
    {
        fclose(IndexStream);
        IndexStream = nullptr;
        return ReadFile(path);
    }
};

TEST(IsNewFile, ComparesTheCalendarDateWithThePreviousRun)
{
    // The dates are chosen so that a comparison of the wrong parts fails: 1-1-98 has a lower day
    // and month than 15-3-97 but a later year, and 1-4-97 has a lower day but a later month. The
    // hour 21:30:14 must play no part, as the file side carries a date only.
    const struct {
        DosStamp previous;
        LocalDate file;
        bool isNew;
    } cases[] = {
        {Packed(15, 3, 97, 21, 30, 14), {15, 3, 97}, true},  // same day, any hour
        {Packed(15, 3, 97, 21, 30, 14), {14, 3, 97}, false},
        {Packed(15, 3, 97), {16, 3, 97}, true},
        {Packed(15, 3, 97), {31, 3, 96}, false},
        {Packed(15, 3, 97), {28, 2, 97}, false},
        {Packed(15, 3, 97), {1, 4, 97}, true},
        {Packed(15, 3, 97), {1, 1, 98}, true},  // later year, earlier month
        {Packed(20, 0, 98), {1, 1, 98}, true},  // month 0: the whole year
        {Packed(20, 0, 98), {31, 12, 97}, false},
        {Packed(20, 0, 98), {1, 1, 99}, true},
        {DosStamp{0, 0}, {1, 1, 80}, true},  // 00-00-80: everything
        {Packed(1, 1, 100), {1, 1, 100}, true},
        {Packed(2, 1, 100), {31, 12, 99}, false},
        // Full years, although the lines show 99, 00, 01, 69 against 02.
        {Packed(4, 3, 102), {31, 12, 99}, false},
        {Packed(4, 3, 102), {29, 2, 100}, false},
        {Packed(4, 3, 102), {30, 6, 101}, false},
        {Packed(4, 3, 102), {30, 12, 69}, false},
        {Packed(4, 3, 102), {4, 3, 102}, true},
        {Packed(4, 3, 102), {22, 11, 126}, true},
        {Packed(4, 3, 102), {2, 11, 137}, true},
    };
    for (const auto &c : cases) {
        // The previous run is a global and not an argument, so each case installs its own before
        // the call. The message reads it back through the accessor functions, which shows how the
        // packed date was understood.
        PreviousRun = c.previous;
        EXPECT_EQ(IsNewFile(&c.file), c.isNew)
            << c.file.day << "-" << c.file.month << "-" << c.file.year << " against " << PreviousRunDay() << "-"
            << PreviousRunMonth() << "-" << PreviousRunYear();
    }
    // This test has no fixture to restore the global. The loop uses EXPECT and not ASSERT, so a
    // failing case still gets here.
    PreviousRun = DosStamp{0, 0};
}

TEST_F(IndexInProcess, EntryLinesMarksAndCounters)
{
    // Moves the previous run to 1 March, so that 5-3-97 is new while 28-2-97 and 1-2-97 are not.
    // The 1999 and 2000 dates are new as well, which makes three in all.
    PreviousRun = Packed(1, 3, 97);
    const struct {
        Label label;
        const char *name;
        LocalDate date;
    } entries[] = {
        {{"C:\\FILES\\README.TXT", "Some text", 0, 12345}, "README.TXT", {5, 3, 97}},
        {{"C:\\FILES\\OLD.ZIP", "Old", 0, 7}, "OLD.ZIP", {28, 2, 97}},
        {{"C:\\FILES\\ABCDEFGH.ZIP", "Y2K", 0, 2000}, "ABCDEFGH.ZIP", {1, 1, 100}},
        {{"C:\\FILES\\BIG.ARJ", "", 0, 2147483647}, "BIG.ARJ", {9, 9, 99}},
        {{"C:\\FILES\\x", "cr\rlf\nz\x1A!", 0, 1}, "A\rB\n\x1A.Z", {1, 2, 97}},
    };
    for (const auto &e : entries) {
        LabelRecord record = MakeRecord(e.label);
        // The printed name is the argument and not the end of the record's path: the last entry
        // has the path C:\FILES\x but prints its own name. Size and description come from the
        // record.
        WriteIndexEntry(&record, e.name, &e.date);
    }
    // Name and size together fill 22 columns after the leading blank: README.TXT is 10 + 7 + 5 and
    // OLD.ZIP is 7 + 14 + 1. CR, LF and Ctrl-Z each become one blank, so a name keeps its length
    // and the columns stay aligned. An empty description still leaves the blank that follows the
    // mark.
    EXPECT_EQ(Written(), " README.TXT" + std::string(7, ' ') + "12345  05-03-97  * Some text\n" + " OLD.ZIP" +
                             std::string(14, ' ') + "7  28-02-97    Old\n" +
                             " ABCDEFGH.ZIP      2000  01-01-00  * Y2K\n" + " BIG.ARJ      2147483647  09-09-99  * \n" +
                             " A B  .Z" + std::string(14, ' ') + "1  01-02-97    cr lf z !\n");
    EXPECT_EQ(TotalFiles, 5);
    // The L suffixes make the sum a long. It goes past 2147483647, so 32-bit arithmetic could not
    // hold it.
    EXPECT_EQ(TotalBytes, 12345L + 7 + 2000 + 2147483647L + 1);
    EXPECT_EQ(DirBytes, TotalBytes);
    EXPECT_EQ(NewFiles, 3);
    // The sum of the three new entries is 2147497992, also beyond 32 bits. The 7 and the 1 of the
    // two older files are left out.
    EXPECT_EQ(NewBytes, 12345L + 2000 + 2147483647L);
}

// With the index switched off an entry must still be counted, while nothing reaches the stream.
// The fixture's previous run of 15-03-97 makes the first call new and the second, dated one day
// earlier, not new. Passing the same record twice counts it twice: 2 files, 600 bytes, 300 of them
// new.
TEST_F(IndexInProcess, WithoutIOnlyTheCountersMove)
{
    MakeIndex = 0;
    LabelRecord record = MakeRecord({"C:\\FILES\\A.ZIP", "A", 0, 300});
    LocalDate newer = {15, 3, 97};
    LocalDate older = {14, 3, 97};
    WriteIndexEntry(&record, "A.ZIP", &newer);
    WriteIndexEntry(&record, "A.ZIP", &older);
    EXPECT_EQ(Written(), "");
    EXPECT_EQ(TotalFiles, 2);
    EXPECT_EQ(TotalBytes, 600);
    EXPECT_EQ(DirBytes, 600);
    EXPECT_EQ(NewFiles, 1);
    EXPECT_EQ(NewBytes, 300);
}

TEST_F(IndexInProcess, SectionTextsFromTheComponentsAndTheRootDepth)
{
    // The shown text drops the first rootDepth - 1 components and the file name: depth 2 turns
    // \ZADA\FILES\HAM\DOS\X into \FILES\HAM\DOS\. The key keeps the components from the first one
    // on and drops only the file name. A path of a single component is the exception: its shown
    // text is a bare backslash, but its key is that component itself.
    const struct {
        const char *path;
        int rootDepth;
        const char *shown;
        const char *key;
    } cases[] = {
        {"C:\\ZADA\\FILES\\HAM\\DOS\\X", 2, "\\FILES\\HAM\\DOS\\", "\\ZADA\\FILES\\HAM\\DOS"},
        {"C:\\ZADA\\FILES\\README.TXT", 2, "\\FILES\\", "\\ZADA\\FILES"},
        {"C:\\FILES\\HAM\\X.ZIP", 1, "\\FILES\\HAM\\", "\\FILES\\HAM"},
        // The root text further in: cut by the same numbers.
        {"D:\\OLD\\FILES\\X\\A.ZIP", 1, "\\OLD\\FILES\\X\\", "\\OLD\\FILES\\X"},
        {"C:\\ZADA\\FILES", 2, "\\", "\\ZADA"},
        {"C:\\A.ZIP", 1, "\\", "\\A.ZIP"},
    };
    snprintf(DefaultDirDescription, sizeof DefaultDirDescription, "%s", "Geen directory omschrijving");
    // No descriptions are in range, so each header must fall back to the default text.
    Totdirdesctel = 0;
    for (const auto &c : cases) {
        char path[LABEL_PATH_SIZE];
        snprintf(path, sizeof path, "%s", c.path);
        // The components are cleared before each split, so that parts of a longer previous path
        // cannot remain behind a shorter one.
        ClearComponents(&RightComponents);
        RightCount = (int16_t)SplitPath(path, &RightComponents);
        RootDepth = (int16_t)c.rootDepth;
        snprintf(RootDrive, sizeof RootDrive, "%s", "C:");
        DirDescCursor = 0;
        // The place is computed from the globals set just above, so the components, their count
        // and the root depth must be in position before this call. BeginIndexSection then fills
        // the shown text, the key and the label.
        SectionPlace place = NextSectionPlace();
        BeginIndexSection(&place);
        EXPECT_STREQ(ShownDir, c.shown) << c.path;
        EXPECT_STREQ(DirKey, c.key) << c.path;
        EXPECT_STREQ(HeaderLabel, "Geen directory omschrijving") << c.path;
        // Opening a section leaves the cursor at 1, the first table entry, even when it came in as
        // 0 and the table is empty.
        EXPECT_EQ(DirDescCursor, 1);
    }
    // Only the first header goes without a total before it.
    std::string expected = "\n\n\n";
    // Six sections are opened, so five of them close a predecessor. No entries were written in
    // between, and each total is therefore 0.
    for (int i = 1; i < 6; i++)
        expected += IndexTotalLine(0) + "\n\n\n";
    EXPECT_EQ(Written(), expected);
}

// The lookup takes the first entry, from the cursor up to Totdirdesctel, whose path contains the
// key as plain text anywhere. It does not prefer an equal path, stop at component borders or go
// back to entries before the cursor.
TEST_F(IndexInProcess, DescriptionIsTheFirstEntryFromTheCursorHoldingTheKey)
{
    const struct {
        const char *path;
        const char *label;
    } table[] = {
        {"C:\\ZADA\\FILES\\HAM\\DOS", "Dos ham programs"}, {"C:\\ZADA\\FILES\\HAM", "Ham"},
        {"C:\\ZADA\\FILES\\HAMSTER", "Rodents"},           {"E:\\MIRROR\\ZADA\\FILES\\TOOLS", "Mirrored tools"},
        {"C:\\ZADA\\FILES\\LONGDIRECTORYNAME", "Long"},
    };
    for (int i = 0; i < 5; i++) {
        // Entries are numbered from 1, so table[0] goes to DirDescTable[1]. That is also why a
        // total of 3 includes the third entry and a total of 2 leaves Rodents out.
        snprintf(DirDescTable[i + 1].path, sizeof DirDescTable[i + 1].path, "%s", table[i].path);
        snprintf(DirDescTable[i + 1].label, sizeof DirDescTable[i + 1].label, "%s", table[i].label);
    }
    snprintf(DefaultDirDescription, sizeof DefaultDirDescription, "%s", "Geen directory omschrijving");
    // Cursor and total bound the search at both ends. For \ZADA\FILES\HAM, cursor 1 finds the DOS
    // entry and cursor 2 the equal one, while cursor 4 with total 5 meets neither and gives the
    // default. The key \ZADA\FILES\HA searched from 3 lands on HAMSTER, because its text begins
    // that name.
    const struct {
        const char *path;
        int totdirdesctel;
        int cursor;
        const char *label;
    } cases[] = {
        {"C:\\ZADA\\FILES\\HAM\\X.ZIP", 3, 1, "Dos ham programs"},  // a substring, not the equal one
        {"C:\\ZADA\\FILES\\HAM\\X.ZIP", 3, 2, "Ham"},
        {"D:\\ZADA\\FILES\\HAMSTER\\X.ZIP", 3, 1, "Rodents"},  // no drive in the key
        {"C:\\ZADA\\FILES\\HAMSTER\\X.ZIP", 2, 1, "Geen directory omschrijving"},
        {"C:\\ZADA\\FILES\\TOOLS\\X.ZIP", 3, 1, "Geen directory omschrijving"},
        {"C:\\ZADA\\FILES\\TOOLS\\X.ZIP", 4, 1, "Mirrored tools"},  // held mid-path
        {"C:\\ZADA\\FILES\\HAM\\X.ZIP", 0, 0, "Geen directory omschrijving"},
        {"C:\\ZADA\\FILES\\HAM\\X.ZIP", 5, 4, "Geen directory omschrijving"},
        {"C:\\ZADA\\FILES\\HAMSTER\\X.ZIP", 5, 2, "Rodents"},
        // The key holds the name cut to 14: it begins the longer one.
        {"C:\\ZADA\\FILES\\LONGDIRECTORYNAME\\X.ZIP", 5, 1, "Long"},
        {"C:\\ZADA\\FILES\\LONGDIRECTORYNAX\\X.ZIP", 5, 1, "Long"},
        {"C:\\ZADA\\FILE\\X.ZIP", 5, 1, "Dos ham programs"},
        {"C:\\ZADA\\FILES\\HA\\X.ZIP", 5, 3, "Rodents"},
    };
    // Entry by entry, and as the writing pass finds them in the table sorted once.
    for (bool sorted : {false, true})
        for (const auto &c : cases) {
            // Selects which of the two lookups this round uses. Both have to agree on every case,
            // including the ones where several entries hold the key and the order in the table
            // decides.
            IndexDescriptionsInPass(sorted);
            char path[LABEL_PATH_SIZE];
            snprintf(path, sizeof path, "%s", c.path);
            ClearComponents(&RightComponents);
            RightCount = (int16_t)SplitPath(path, &RightComponents);
            RootDepth = 2;
            Totdirdesctel = (int16_t)c.totdirdesctel;
            DirDescCursor = (int16_t)c.cursor;
            SectionPlace place = NextSectionPlace();
            BeginIndexSection(&place);
            EXPECT_STREQ(HeaderLabel, c.label) << c.path << " from " << c.cursor << (sorted ? ", sorted" : "");
            EXPECT_EQ(DirDescCursor, 1);
        }
    // Goes back to the entry by entry lookup and empties the range, so that the table rows left
    // behind are out of reach for later tests.
    IndexDescriptionsInPass(false);
    Totdirdesctel = 0;
    DirDescCursor = 0;
}

// The value is divided and cut, not rounded: 999999 gives 999 Kb and 1000000 gives 1 Mb. Kb is the
// smallest unit, so anything under 1000 bytes shows as 0 Kb.
TEST(ScaleBytes, PowersOfThousand)
{
    const struct {
        long bytes;
        long value;
        const char *unit;
    } cases[] = {
        {0, 0, "Kb"},         {999, 0, "Kb"},         {1500, 1, "Kb"},       {999999, 999, "Kb"},   {1000000, 1, "Mb"},
        {25600000, 25, "Mb"}, {999999999, 999, "Mb"}, {1000000000, 1, "Gb"}, {2147483647, 2, "Gb"},
    };
    for (const auto &c : cases) {
        // Starts from values that no case expects, so an output that is left unset shows up as a
        // failure.
        long value = -1;
        const char *unit = nullptr;
        ScaleBytes(c.bytes, &value, &unit);
        EXPECT_EQ(value, c.value) << c.bytes;
        EXPECT_STREQ(unit, c.unit) << c.bytes;
    }
}

TEST_F(IndexInProcess, TotalsBlockLinesAreSeventyNineWide)
{
    Totdirdesctel = 401;
    TotalFiles = 16383;
    NewFiles = 12;
    TotalBytes = 2147483647;
    NewBytes = 25600000;
    DirBytes = 999999;
    WriteTotalsBox(Totdirdesctel);
    std::string written = Written();
    // The same output is compared twice. This check uses the helpers that the whole-run tests
    // build their expectations with, and the next one spells the bytes out, so a helper that is
    // wrong in the same way as the program is caught here.
    EXPECT_EQ(written, "\n" + IndexTotalLine(999999) + IndexTotalsBox(401, 16383, "15-03-97", 12, 2, "Gb", 25, "Mb"));
    // The counters map to the block as follows: DirBytes closes the last section above the box,
    // 2147483647 becomes 2 Gb and 25600000 becomes 25 Mb. The date is the fixture's previous run.
    EXPECT_EQ(written, "\n Total bytes:    999999\n"
                       "\n\xD5" +
                           std::string(77, '\xCD') +
                           "\xB8\n"
                           "\xB3 Total nr of directories :    401" +
                           std::string(44, ' ') +
                           "\xB3\n"
                           "\xB3 Total nr of files       :  16383      Tot. NEW * files 15-03-97:     12     \xB3\n"
                           "\xB3 Total filesize          :      2 Gb   Total filesize NEW files :     25 Mb  \xB3\n"
                           "\xD4" +
                           std::string(77, '\xCD') + "\xBE\n\n");
    // Skips the section total and starts at the upper left corner. The five lines are the top
    // border, three rows and the bottom border. Frame characters are one byte each, so a distance
    // in bytes is a width in columns: 1 + 77 + 1 = 79.
    size_t start = written.find("\xD5");
    for (int line = 0; line < 5; line++) {
        size_t end = written.find('\n', start);
        EXPECT_EQ(end - start, 79u) << "line " << line;
        start = end + 1;
    }
    Totdirdesctel = 0;
}

// A number wider than its field must push the line out and not be cut: the section total has 11
// digits in a field of 10. Gb is the largest unit, so 5000000000000 bytes show as 5000 Gb and not
// in a higher one.
TEST_F(IndexInProcess, SumsBeyondThirtyTwoBitsWidenTheirFields)
{
    Totdirdesctel = 0;
    DirBytes = 12345678901L;
    TotalBytes = 5000000000000L;
    NewBytes = 3000000000L;
    WriteTotalsBox(Totdirdesctel);
    EXPECT_EQ(Written(), "\n Total bytes:12345678901\n" + IndexTotalsBox(0, 0, "15-03-97", 0, 5000, "Gb", 3, "Gb"));
}

// Whole runs with a previous run at 15-03-97, 21:30:14 and a template of a
// directory line and a description line.
class IndexBodyRun : public ::testing::Test {
protected:
    Board board;

    void SetUp() override
    {
        board.WriteText(board.InHome("KORVANT.DAT"), "marker");
        // The modification time of this file, not its text, supplies the previous run. It has to
        // be set after the write, which would otherwise leave the current time on it.
        SetModifiedTime(board.InHome("KORVANT.DAT"), UtcStamp(1997, 3, 15, 21, 30, 14));
        // A template field is as wide as its marker and the dots together: $dir70$ is 7 characters
        // plus 63 dots, making 70, and $label40$ is 9 plus 31, making 40. The closing bar shows
        // whether the replacement kept that width.
        board.WriteText(board.InHome("KORVANT.DTP"),
                        Dos("D $dir70$" + std::string(63, '.') + "|\nL $label40$" + std::string(31, '.') + "|\n"));
    }

    // Expected text of one section header with the template above. Drive and directory share the
    // field of 70 as 2 + 68, so a missing drive still takes two blanks. The line ends are plain
    // here; callers pass the whole expectation through Dos().
    static std::string Header(const std::string &drive, const std::string &directory, const std::string &description)
    {
        return "\n\nD " + Left(drive, 2) + Left(directory, 68) + "|\nL " + Left(description, 40) + "|\n\n";
    }

    std::string Body(const std::vector<std::string> &args = {"I"})
    {
        // UTC makes the dates in the index equal to the ones in the test on any machine, and the
        // fixed clock makes the run repeatable. Both are set in the callback given to the run.
        RunResult run = board.Run(args, [] {
            setenv("TZ", "UTC0", 1);
            tzset();
            ClockFix(UtcStamp(1997, 4, 1, 10, 0, 0));
        });
        // EXPECT is needed here, since an ASSERT cannot be used in a function that returns a
        // value. After a failed run the comparison in the caller is therefore still made.
        EXPECT_EQ(run.status, 0);
        return IndexBody(ReadFile(board.OnC("BBS/INDEX.TXT")));
    }
};

const char DEFAULT_DESCRIPTION[] = "Geen directory omschrijving";

TEST_F(IndexBodyRun, NewFileMarksByCalendarDate)
{
    board.WriteDefaultConfig();
    // A1 is older than the previous run by the clock but falls on the same day, so it is marked.
    // A2 is one second short of that day and is not. A3 and A4 lie after the fixed clock of 1-4-97
    // and still count as new.
    const struct {
        const char *name;
        int32_t stamp;
        const char *date;
        char mark;
    } files[] = {
        {"A1.ZIP", UtcStamp(1997, 3, 15, 3, 0, 0), "15-03-97", '*'},  // hours before the previous run
        {"A2.ZIP", UtcStamp(1997, 3, 14, 23, 59, 59), "14-03-97", ' '},
        {"A3.ZIP", UtcStamp(1998, 1, 10), "10-01-98", '*'},
        {"A4.ZIP", UtcStamp(2000, 2, 29), "29-02-00", '*'},
        {"A5.ZIP", UtcStamp(1996, 12, 31), "31-12-96", ' '},
        {"A6.ZIP", UtcStamp(1997, 4, 1), "01-04-97", '*'},
    };
    std::vector<Label> labels = {{"C:\\FILES\\NEW", "New files", UtcStamp(1990, 1, 1), 0}};
    std::string expected = Header("C:", "\\FILES\\NEW\\", "New files");
    // Each file gets its own size, so lines that were swapped would show. The sizes 1 to 6 add up
    // to the 21 in the section total.
    int size = 1;
    for (const auto &f : files) {
        board.MakeFile(std::string("FILES/NEW/") + f.name, (size_t)size);
        labels.push_back({std::string("C:\\FILES\\NEW\\") + f.name, f.name, f.stamp, size});
        expected += IndexEntryLine(f.name, size, f.date, f.mark, f.name);
        size++;
    }
    board.WriteLabels(labels);
    EXPECT_EQ(Body(),
              Dos(expected + "\n" + IndexTotalLine(21) + IndexTotalsBox(1, 6, "15-03-97", 4, 0, "Kb", 0, "Kb")));
}

// The previous run of a first run in January lies in December of the year
// before: the files of the last month are new, older ones are not.
TEST_F(IndexBodyRun, FirstRunInJanuaryMarksTheLastMonth)
{
    // The fixture has put a marker there. Without it the run counts as the first one and takes its
    // previous date from the clock.
    unlink(board.InHome("KORVANT.DAT").c_str());
    board.WriteDefaultConfig();
    board.MakeFile("FILES/B1.ZIP", 10);
    board.MakeFile("FILES/B2.ZIP", 20);
    board.MakeFile("FILES/B3.ZIP", 40);
    board.WriteLabels({{"C:\\FILES\\B1.ZIP", "This year", UtcStamp(1998, 1, 1), 10},
                       {"C:\\FILES\\B2.ZIP", "Last month", UtcStamp(1997, 12, 31, 23, 0, 0), 20},
                       {"C:\\FILES\\B3.ZIP", "Before", UtcStamp(1997, 12, 19, 23, 0, 0), 40}});
    // Runs by hand because Body() fixes another clock. With 20-01-98 as today the previous run
    // becomes 20-12-97: B2 of 31 December is new, and B3 of 19 December misses it by one day.
    RunResult run = board.Run({"I"}, [] {
        setenv("TZ", "UTC0", 1);
        tzset();
        ClockFix(UtcStamp(1998, 1, 20, 12, 0, 0));
    });
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(IndexBody(ReadFile(board.OnC("BBS/INDEX.TXT"))),
              Dos(Header("C:", "\\FILES\\", DEFAULT_DESCRIPTION) +
                  IndexEntryLine("B1.ZIP", 10, "01-01-98", '*', "This year") +
                  IndexEntryLine("B2.ZIP", 20, "31-12-97", '*', "Last month") +
                  IndexEntryLine("B3.ZIP", 40, "19-12-97", ' ', "Before") + "\n" + IndexTotalLine(70) +
                  IndexTotalsBox(0, 3, "20-12-97", 2, 0, "Kb", 0, "Kb")));
}

// Drive1 C:, Dir1 \ZADA\FILES (two parts): the root's own files, a
// described subdirectory and one without a description.
TEST_F(IndexBodyRun, SectionsWithTheirTotalsAndDescriptions)
{
    board.WriteConfig("PI4KVT", "C:\\BBS\\", "C: \\ZADA\\FILES", "C: \\UPLOADS");
    board.MakeFile("ZADA/FILES/README.TXT", 1);
    board.MakeFile("ZADA/FILES/HAM/DOS/X.ZIP", 999998);
    board.MakeFile("ZADA/FILES/TOOLS/T.ZIP", 1);
    // The labels are given out of order on purpose: the index is expected sorted, with the root's
    // own file before the subdirectories.
    board.WriteLabels({{"C:\\ZADA\\FILES\\TOOLS\\T.ZIP", "Tool", UtcStamp(1997, 3, 20), 1},
                       {"C:\\ZADA\\FILES\\HAM\\DOS\\X.ZIP", "Packet", UtcStamp(1997, 3, 20), 999998},
                       {"C:\\ZADA\\FILES\\README.TXT", "Read me", UtcStamp(1997, 1, 1), 1},
                       {"C:\\ZADA\\FILES\\HAM\\DOS", "Dos ham programs", UtcStamp(1990, 1, 1), 0}});
    // The root has two parts, so the headers leave out \ZADA. The first section's key \ZADA\FILES
    // is contained in the path of the HAM\DOS entry and so takes its description. All bytes add up
    // to 1000000, just enough for 1 Mb, while the new ones stop at 999999 and show as 999 Kb. A
    // total between sections follows its entries directly; the last one has a blank line before
    // it.
    EXPECT_EQ(Body(), Dos(Header("C:", "\\FILES\\", "Dos ham programs") +  // shared with the subdirectory
                          IndexEntryLine("README.TXT", 1, "01-01-97", ' ', "Read me") + IndexTotalLine(1) +
                          Header("C:", "\\FILES\\HAM\\DOS\\", "Dos ham programs") +
                          IndexEntryLine("X.ZIP", 999998, "20-03-97", '*', "Packet") + IndexTotalLine(999998) +
                          Header("C:", "\\FILES\\TOOLS\\", DEFAULT_DESCRIPTION) +
                          IndexEntryLine("T.ZIP", 1, "20-03-97", '*', "Tool") + "\n" + IndexTotalLine(1) +
                          IndexTotalsBox(1, 3, "15-03-97", 2, 1, "Mb", 999, "Kb")));
}

TEST_F(IndexBodyRun, SamePathOnAnotherDriveSharesTheDescription)
{
    board.WriteConfig("PI4KVT", "C:\\BBS\\", "C: \\FILES", "D: \\UPLOADS");
    std::string driveD = board.home + "/drive_d";
    // The link target is relative to the dosdevices directory, so it points to drive_d in the home
    // directory.
    ASSERT_EQ(symlink("../drive_d", (board.home + "/dosdevices/d:").c_str()), 0);
    board.MakeDir("UPLOADS/HAM");
    ASSERT_EQ(system(("mkdir -p '" + driveD + "/UPLOADS/HAM'").c_str()), 0);
    board.WriteText(driveD + "/UPLOADS/HAM/Y.ZIP", "yy");
    // The description belongs to the directory on C: and the file is on D:. They meet because the
    // lookup key has no drive. The two bytes written to the file match the size in its label.
    board.WriteLabels({{"C:\\UPLOADS\\HAM", "Ham uploads", UtcStamp(1990, 1, 1), 0},
                       {"D:\\UPLOADS\\HAM\\Y.ZIP", "On D", UtcStamp(1997, 3, 1), 2}});
    EXPECT_EQ(Body(), Dos(Header("D:", "\\UPLOADS\\HAM\\", "Ham uploads") +
                          IndexEntryLine("Y.ZIP", 2, "01-03-97", ' ', "On D") + "\n" + IndexTotalLine(2) +
                          IndexTotalsBox(1, 1, "15-03-97", 0, 0, "Kb", 0, "Kb")));
}

// A directory description counts in the totals even when it lies outside the roots, hence 1
// directory and 0 files. No section was opened, so no header appears, but the closing total is
// still written, as 0.
TEST_F(IndexBodyRun, NoFileUnderAnyRootStillGivesTheTotals)
{
    board.WriteDefaultConfig();
    board.MakeFile("OTHER/O.ZIP", 5000);
    board.WriteLabels({{"C:\\OTHER", "Elsewhere", UtcStamp(1990, 1, 1), 0},
                       {"C:\\OTHER\\O.ZIP", "Outside", UtcStamp(1997, 3, 20), 5000}});
    EXPECT_EQ(Body(), Dos("\n Total bytes:         0\n" + IndexTotalsBox(1, 0, "15-03-97", 0, 0, "Kb", 0, "Kb")));
}

// No directory description at all: the first directory still gets its own
// header and its own total.
TEST_F(IndexBodyRun, FirstFileWithoutDescriptionsOpensItsOwnSection)
{
    board.WriteDefaultConfig();
    board.MakeFile("FILES/A/1.ZIP", 10);
    board.MakeFile("FILES/B/2.ZIP", 20);
    board.MakeFile("OTHER/3.ZIP", 40);
    board.WriteLabels({{"C:\\FILES\\A\\1.ZIP", "One", UtcStamp(1997, 3, 1), 10},
                       {"C:\\FILES\\B\\2.ZIP", "Two", UtcStamp(1997, 3, 1), 20},
                       {"C:\\OTHER\\3.ZIP", "Outside", UtcStamp(1997, 3, 20), 40}});
    // The file under \OTHER adds neither a section nor anything to the totals: 2 files remain, and
    // its 40 bytes appear nowhere.
    EXPECT_EQ(Body(), Dos(Header("C:", "\\FILES\\A\\", DEFAULT_DESCRIPTION) +
                          IndexEntryLine("1.ZIP", 10, "01-03-97", ' ', "One") + IndexTotalLine(10) +
                          Header("C:", "\\FILES\\B\\", DEFAULT_DESCRIPTION) +
                          IndexEntryLine("2.ZIP", 20, "01-03-97", ' ', "Two") + "\n" + IndexTotalLine(20) +
                          IndexTotalsBox(0, 2, "15-03-97", 0, 0, "Kb", 0, "Kb")));
}

// Root entries of KORVANT.CFG that a line does not supply (a blank line, a
// NUL after the first character) leave their drive and directory empty, in
// the debug log and in the headers; an empty root holds every path. A drive
// that a line does supply is shown as typed in the log and with CR, LF and
// Ctrl-Z as blanks in a header.
TEST_F(IndexBodyRun, RootEntriesInTheLogAndTheHeaders)
{
    // The strings with a NUL are built with an explicit length, 10 and 12 characters, since a
    // plain literal would end at the NUL and lose the rest of the line. In the last case the line
    // end after a lone C becomes the second character of the drive, which the log shows as typed
    // and the header as a blank.
    const struct {
        const char *what;
        std::string root1;
        std::string root2;
        std::string logLines;
        std::string filesDrive;
        std::string uploadsDrive;
    } cases[] = {
        {"blank, then C NUL", "", std::string("C\0: \\FILES", 10),
         "Drive1      : . Dir1      : .\nDrive2      : . Dir2      : .\n", "", ""},
        {"C NUL, then blank", std::string("C\0: \\FILES", 10), "",
         "Drive1      : . Dir1      : .\nDrive2      : . Dir2      : .\n", "", ""},
        {"a root, then blank", "C: \\FILES", "",
         "Drive1      : C:. Dir1      : \\FILES.\nDrive2      : . Dir2      : .\n", "C:", ""},
        {"a root, then C NUL", "C: \\FILES", std::string("C\0: \\UPLOADS", 12),
         "Drive1      : C:. Dir1      : \\FILES.\nDrive2      : . Dir2      : .\n", "C:", ""},
        {"CR and a colon, then C", "\r: \\FILES", "C",
         "Drive1      : \r:. Dir1      : \\FILES.\nDrive2      : C\n. Dir2      : .\n", " :", "C "},
    };
    board.MakeFile("FILES/A.ZIP", 1);
    board.MakeFile("UPLOADS/U.ZIP", 2);
    board.WriteLabels({{"C:\\FILES", "Files", UtcStamp(1990, 1, 1), 0},
                       {"C:\\UPLOADS", "Uploads", UtcStamp(1990, 1, 1), 0},
                       {"C:\\FILES\\A.ZIP", "In files", UtcStamp(1997, 3, 20), 1},
                       {"C:\\UPLOADS\\U.ZIP", "Upload", UtcStamp(1997, 3, 20), 2}});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        board.WriteConfig("PI4KVT", "C:\\BBS\\", c.root1, c.root2);
        // The two directories are found in every case, also under a blank root, and only the drive
        // before them changes. The LI argument asks for the log next to the index, so both views
        // of the same root are checked from one run.
        EXPECT_EQ(Body({"LI"}), Dos(Header(c.filesDrive, "\\FILES\\", "Files") +
                                    IndexEntryLine("A.ZIP", 1, "20-03-97", '*', "In files") + IndexTotalLine(1) +
                                    Header(c.uploadsDrive, "\\UPLOADS\\", "Uploads") +
                                    IndexEntryLine("U.ZIP", 2, "20-03-97", '*', "Upload") + "\n" + IndexTotalLine(2) +
                                    IndexTotalsBox(2, 2, "15-03-97", 2, 0, "Kb", 0, "Kb")));
        std::string log = ReadFile(board.InHome("KORVANT.LOG"));
        EXPECT_NE(log.find(Dos("BBSCALL     : PI4KVT\n" + c.logLines + "Totdirdesctel : 2\n")), std::string::npos)
            << log;
        // The run left its marker: put the previous run back.
        SetModifiedTime(board.InHome("KORVANT.DAT"), UtcStamp(1997, 3, 15, 21, 30, 14));
    }
}

TEST_F(IndexBodyRun, LineBreaksInNamesAndDescriptionsAreBlanks)
{
    board.WriteDefaultConfig();
    // The literal is split after \x1A because a hex escape takes all the hex digits that follow,
    // and the B of the name is one.
    board.MakeFile("FILES/H\rM/A\x1A"
                   "B.ZIP",
                   3);
    board.WriteLabels({{"C:\\FILES\\H\rM", "Two\nlines\x1A", UtcStamp(1990, 1, 1), 0},
                       {"C:\\FILES\\H\rM\\A\x1A"
                        "B.ZIP",
                        "one\rtwo\nthree", UtcStamp(1997, 3, 20), 3}});
    // The blanks appear only in the written index. The file on disk and the label paths keep the
    // control characters, so the directory is still matched with its description. The Ctrl-Z at
    // the end of that description leaves a trailing blank.
    EXPECT_EQ(Body(), Dos(Header("C:", "\\FILES\\H M\\", "Two lines ") +
                          IndexEntryLine("A B.ZIP", 3, "20-03-97", '*', "one two three") + "\n" + IndexTotalLine(3) +
                          IndexTotalsBox(1, 1, "15-03-97", 1, 0, "Kb", 0, "Kb")));
}

}  // namespace
