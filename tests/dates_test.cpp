// Dates as the lists and the index show them: two-digit years from 1900 to
// 2037 in fixed columns, new-file marks by the full date, and the previous
// run of a first indexing run one calendar month back. The runs use the
// default zone (EST5EDT, TZ unset); every stamp lies hours away from a local
// midnight, so its local date is that of its UTC date.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "board_fixture.h"
#include "lists/file_lists.h"
#include "platform/clock.h"

namespace {

const char MARKER_TEXT[] = "File-date is date of last korvant run\nUsed for newfile-indication\n";
const char END_LINE[] = "\n\n\n //-- END Korvant --//\n\n";

// The child's clock at `now`, in the zone a run gets without TZ.
std::function<void()> DefaultZoneAt(int64_t now)
{
    return [now] {
        unsetenv("TZ");
        tzset();
        ClockFix(now);
    };
}

// The line of `text` (CR LF ends) that holds `part`, without its line end.
std::string LineHolding(const std::string &text, const std::string &part)
{
    size_t at = text.find(part);
    if (at == std::string::npos)
        return "<none>";
    size_t start = text.rfind("\r\n", at);
    start = start == std::string::npos ? 0 : start + 2;
    return text.substr(start, text.find("\r\n", at) - start);
}

TEST(ShownYear, LastTwoDigitsOfTheYear)
{
    const struct {
        int years1900;
        int shown;
    } cases[] = {
        {1, 1},   {69, 69}, {70, 70}, {80, 80},  {97, 97},  {99, 99},
        {100, 0}, {101, 1}, {102, 2}, {126, 26}, {137, 37}, {207, 7},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShownYear(c.years1900), c.shown) << c.years1900;
}

// Six stamps from before 1970 to 2037 in one directory, against a previous
// run on 4 March 2002: each in FILES.BBS, in the index and with its mark.
TEST(DateTable, TwoDigitYearsInListsAndIndexAndMarksByFullDate)
{
    Board board;
    board.WriteDefaultConfig();
    board.WriteText(board.InHome("KORVANT.DAT"), "marker");
    SetModifiedTime(board.InHome("KORVANT.DAT"), UtcStamp(2002, 3, 4, 15, 0, 0));  // 10:00 EST
    const struct {
        const char *name;
        int32_t stamp;
        const char *date;
        char mark;
    } files[] = {
        {"A1999.ZIP", UtcStamp(1999, 12, 31), "31-12-99", ' '},
        {"B2000.ZIP", UtcStamp(2000, 2, 29), "29-02-00", ' '},
        {"C2001.ZIP", UtcStamp(2001, 6, 30), "30-06-01", ' '},
        {"D2026.ZIP", UtcStamp(2026, 11, 22), "22-11-26", '*'},
        {"E2037.ZIP", UtcStamp(2037, 11, 2), "02-11-37", '*'},
        {"F1969.ZIP", UtcStamp(1969, 12, 30), "30-12-69", ' '},  // two days before 1970
    };
    ASSERT_EQ(files[5].stamp, -129600);
    std::vector<Label> labels = {{"C:\\FILES\\Y2K", "Dates", UtcStamp(1990, 1, 1), 0}};
    std::string filesBbs;
    std::string entries;
    int size = 1;
    for (const auto &f : files) {
        std::string description = std::string("Year ") + f.name;
        board.MakeFile(std::string("FILES/Y2K/") + f.name, (size_t)size);
        labels.push_back({std::string("C:\\FILES\\Y2K\\") + f.name, description, f.stamp, size});
        filesBbs += Left(f.name, 12) + Right(std::to_string(size), 9) + " " + f.date + " " + description + "\n";
        entries += IndexEntryLine(f.name, size, f.date, f.mark, description);
        size++;
    }
    board.WriteLabels(labels);

    RunResult run = board.Run({"FI"}, DefaultZoneAt(UtcStamp(2003, 2, 10, 13, 0, 0)));
    ASSERT_EQ(run.status, 0);

    std::string list = ReadFile(board.OnC("FILES/Y2K/FILES.BBS"));
    EXPECT_EQ(list, Dos(filesBbs));
    // Columns: date 23 to 30, description from 32, for every year.
    size_t start = 0;
    for (const auto &f : files) {
        size_t end = list.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        std::string line = list.substr(start, end - start);
        EXPECT_EQ(line.substr(22, 8), f.date) << f.name;
        EXPECT_EQ(line.substr(31), std::string("Year ") + f.name) << f.name;
        start = end + 2;
    }

    std::string report = ReadFile(board.OnC("BBS/INDEX.TXT"));
    std::string header = Dos(IndexHeader("10-02-2003, 8:00:00", "04-03-02, 10:00:00"));
    EXPECT_EQ(report.substr(0, header.size()), header);
    EXPECT_EQ(IndexBody(report), Dos("\n\n\n" + entries + "\n" + IndexTotalLine(21) +
                                     IndexTotalsBox(1, 6, "04-03-02", 2, 0, "Kb", 0, "Kb")));
    std::string totals = LineHolding(report, "Tot. NEW * files ");
    EXPECT_EQ(totals, "\xB3 Total nr of files       :      6      Tot. NEW * files 04-03-02:      2     \xB3");
    EXPECT_EQ(totals.size(), 79u);
}

// A first run: the marker is made as always, and the previous run is the
// same moment one calendar month back, on the last day of a shorter month.
// Two files of December 2026 show the line it draws.
TEST(FirstRun, PreviousRunIsOneCalendarMonthBack)
{
    const struct {
        int64_t now;
        const char *created;
        const char *previous;
        char mark14Dec;
        char mark20Dec;
    } cases[] = {
        {UtcStamp(2027, 1, 15, 17, 0, 0), "15-01-2027, 12:00:00", "15-12-26, 12:00:00", ' ', '*'},
        {UtcStamp(2027, 3, 31, 16, 0, 0), "31-03-2027, 12:00:00", "28-02-27, 12:00:00", ' ', ' '},  // EDT
        {UtcStamp(2028, 3, 31, 16, 0, 0), "31-03-2028, 12:00:00", "29-02-28, 12:00:00", ' ', ' '},  // leap year
        {UtcStamp(2027, 12, 31, 17, 0, 0), "31-12-2027, 12:00:00", "30-11-27, 12:00:00", ' ', ' '},
        {UtcStamp(2000, 1, 31, 17, 0, 0), "31-01-2000, 12:00:00", "31-12-99, 12:00:00", '*', '*'},
        // The first month of a DOS date has none before it.
        {UtcStamp(1980, 1, 20, 17, 0, 0), "20-01-1980, 12:00:00", "20-01-80, 12:00:00", '*', '*'},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.created);
        Board board;
        board.WriteDefaultConfig();
        board.MakeFile("FILES/A.ZIP", 10);
        board.MakeFile("FILES/B.ZIP", 20);
        board.WriteLabels({{"C:\\FILES\\A.ZIP", "Day before", UtcStamp(2026, 12, 14), 10},
                           {"C:\\FILES\\B.ZIP", "Five days after", UtcStamp(2026, 12, 20), 20}});
        RunResult run = board.Run({"I"}, DefaultZoneAt(c.now));
        ASSERT_EQ(run.status, 0);
        std::string previousDate = std::string(c.previous).substr(0, 8);
        int marked = (c.mark14Dec == '*') + (c.mark20Dec == '*');
        EXPECT_EQ(ReadFile(board.OnC("BBS/INDEX.TXT")),
                  Dos(IndexHeader(c.created, c.previous) + "\n\n\n" +
                      IndexEntryLine("A.ZIP", 10, "14-12-26", c.mark14Dec, "Day before") +
                      IndexEntryLine("B.ZIP", 20, "20-12-26", c.mark20Dec, "Five days after") + "\n" +
                      IndexTotalLine(30) + IndexTotalsBox(0, 2, previousDate, marked, 0, "Kb", 0, "Kb") + END_LINE));
        EXPECT_EQ(ReadFile(board.InHome("KORVANT.DAT")), Dos(MARKER_TEXT));
        EXPECT_EQ(ModifiedTime(board.InHome("KORVANT.DAT")), c.now);
    }
}

}  // namespace
