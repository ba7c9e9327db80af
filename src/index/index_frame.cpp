// Index frame: previous-run marker, rotation, header, user texts, finish.
#include "index/index_frame.h"

#include <cerrno>

#include "index/dir_template.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "runstate/configuration.h"
#include "runstate/errors.h"
#include "runstate/local_date.h"

// Dates the last run by the DOS file stamp of a marker file and writes the frame of the report
// around its body. PrepareIndex must come first: it settles PreviousRun, moves the old index aside
// and opens IndexStream, in that order, because the header it then writes already prints
// PreviousRun. The header, the edges and the copied texts all go to the shared IndexStream until
// FinishIndex closes it and sets it to NULL.
DosStamp PreviousRun;
FILE *IndexStream;

// The struct is needed because a function cannot return a bare array.
struct TitleTable {
    uint16_t words[INDEX_TITLE_LENGTH];
};

// The parameter is a reference to an array of exactly 80 chars, so a title that is not 79
// characters long does not compile. A blank, code 32, becomes 64.
static constexpr TitleTable DoubleEach(const char (&text)[INDEX_TITLE_LENGTH + 1])
{
    TitleTable table{};
    for (int i = 0; i < INDEX_TITLE_LENGTH; i++)
        table.words[i] = (uint16_t)(2 * (unsigned char)text[i]);
    return table;
}

static constexpr TitleTable TITLE =
    DoubleEach("                     Korvant  -  index of the board's file area                ");

// An array cannot be initialised from another array, so the macros spell out each element: seven
// tens cover 0 to 69, nine single ones 70 to 78.
#define W(i) TITLE.words[i]
#define W10(i) W(i), W(i + 1), W(i + 2), W(i + 3), W(i + 4), W(i + 5), W(i + 6), W(i + 7), W(i + 8), W(i + 9)
const uint16_t TitleWords[INDEX_TITLE_LENGTH] = {W10(0), W10(10), W10(20), W10(30), W10(40), W10(50), W10(60), W(70),
                                                 W(71),  W(72),   W(73),   W(74),   W(75),   W(76),   W(77),   W(78)};
#undef W10
#undef W

static const char MARKER_TEXT[] = "File-date is date of last korvant run\nUsed for newfile-indication\n";
static const int COPY_LINE_SIZE = 256;
static const int COPY_MAX_LINES = 100;

enum { EDGE_LENGTH = 77, DOS_FIRST_YEAR = 1980 };

int PreviousRunYear()
{
    // The top seven bits count from 1980: date 0x5A21 holds 45, giving 125 for 2025, with month 1
    // and day 1 in the lower bits.
    return (PreviousRun.date >> 9) + 80;
}
int PreviousRunMonth()
{
    return (PreviousRun.date >> 5) & 0x0F;
}
int PreviousRunDay()
{
    return PreviousRun.date & 0x1F;
}
int PreviousRunHour()
{
    return PreviousRun.time >> 11;
}
int PreviousRunMinute()
{
    return (PreviousRun.time >> 5) & 0x3F;
}
int PreviousRunSecond()
{
    // DOS keeps seconds in steps of two, so a stored 29 is 58.
    return (PreviousRun.time & 0x1F) * 2;
}

// PreviousRun from the marker's stamp; a marker that cannot be read leaves
// it as it is, without a message.
static void TakeMarkerStamp()
{
    FILE *marker = DosOpen(MARKER_NAME, "rb");
    if (marker == NULL)
        return;
    DosStamp stamp;
    if (DosFileStamp(marker, &stamp.time, &stamp.date) == 0)
        PreviousRun = stamp;
    DosClose(marker);
}

static void WriteMarker()
{
    FILE *marker = DosOpen(MARKER_NAME, "wt");
    if (marker == NULL)
        ReportError(MSG_OPEN_DAT);
    fputs(MARKER_TEXT, marker);
    if (DosClose(marker) != 0)
        ReportError(MSG_CLOSE_DAT);
}

static int DaysInMonth(int month, int year)
{
    static const int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // `month` must be 1 to 12, as it indexes DAYS. 2000 is a leap year, 2100 is not.
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

// A first run counts as one calendar month ago, so that the files of the
// last month show as new: January goes back to December of the year before,
// and a day that the shorter month lacks becomes its last day. January 1980
// has no month before it in a DOS date and stays; so does a stamp that was
// never read. The time word is kept.
static void TakeOneMonthBack()
{
    int years = PreviousRun.date >> 9;
    int month = (PreviousRun.date >> 5) & 0x0F;
    int day = PreviousRun.date & 0x1F;
    // Keeps the month within DAYS and the year from falling below zero, which the seven-bit field
    // cannot hold.
    if (month < 1 || month > 12 || (month == 1 && years == 0))
        return;
    if (month == 1) {
        month = 12;
        years--;
    } else {
        month--;
    }
    // Uses the month and year already moved back: 31 March 2024 becomes 29 February 2024.
    int last = DaysInMonth(month, DOS_FIRST_YEAR + years);
    if (day > last)
        day = last;
    PreviousRun.date = (uint16_t)((years << 9) | (month << 5) | day);
}

static void RenewMarker()
{
    if (DosExists(MARKER_NAME)) {
        // The old stamp must be read before the delete, since the new marker carries the time of
        // this run.
        TakeMarkerStamp();
        if (DosDelete(MARKER_NAME) != 0)
            ReportError(MSG_DELETE_DAT);
        WriteMarker();
    } else {
        // With no marker to read, the one just written supplies the present time, which is then
        // moved back.
        WriteMarker();
        TakeMarkerStamp();
        TakeOneMonthBack();
    }
}

void PrepareIndex()
{
    RenewMarker();
    // Index_old goes first so that the rename finds its name free.
    if (DosExists(Index_old) && DosDelete(Index_old) != 0)
        ReportError(MSG_DELETE_INDEX_OLD);
    if (DosExists(Index_file) && DosRename(Index_file, Index_old) != 0)
        ReportError(MSG_RENAME_INDEX_TXT);
    IndexStream = DosOpen(Index_file, "wt");
    if (IndexStream == NULL)
        ReportError(MSG_OPEN_INDEX_TXT);
    WriteIndexHeader();
    if (DosExists(TOP_TEXT_NAME))
        CopyIntoIndex(TOP_TEXT_NAME);
    if (DosExists(TEMPLATE_NAME))
        LoadDirTemplate(TEMPLATE_NAME);
}

void WriteIndexEdge(unsigned char left, unsigned char fill, unsigned char right)
{
    fputc(left, IndexStream);
    for (int i = 0; i < EDGE_LENGTH; i++)
        fputc(fill, IndexStream);
    fputc(right, IndexStream);
}

void WriteIndexHeader()
{
    DosClock now;
    ClockNow(&now);
    fputs("\n", IndexStream);
    WriteIndexEdge(BOX_TOP_LEFT, BOX_DOUBLE, BOX_TOP_RIGHT);
    fputs("\n", IndexStream);
    // Halving undoes the doubling in TitleWords.
    for (int i = 0; i < INDEX_TITLE_LENGTH; i++)
        fprintf(IndexStream, "%c", TitleWords[i] / 2);
    fputs("\n", IndexStream);
    WriteIndexEdge(BOX_BOTTOM_LEFT, BOX_SINGLE, BOX_BOTTOM_RIGHT);
    fputs("\n\n", IndexStream);
    fprintf(IndexStream, "  Korvant created at %02d-%02d-%02d, %d:%02d:%02d.\n", now.day, now.month, now.year, now.hour,
            now.minute, now.second);
    fprintf(IndexStream, "  Previous Korvant %02d-%02d-%02d, %02d:%02d:%02d.\n\n", PreviousRunDay(), PreviousRunMonth(),
            ShownYear(PreviousRunYear()), PreviousRunHour(), PreviousRunMinute(), PreviousRunSecond());
}

void CopyIntoIndex(const char *fileName)
{
    FILE *text = DosOpen(fileName, "r");
    if (text == NULL) {
        ReportUnopenedIndexText(fileName, errno);
        return;
    }
    char line[COPY_LINE_SIZE];
    // A longer line arrives in pieces that each count towards the limit: 600 characters use up
    // three of the 100.
    for (int copied = 0; copied < COPY_MAX_LINES && fgets(line, sizeof line, text) != NULL; copied++)
        fputs(line, IndexStream);
    if (DosClose(text) != 0)
        ReportClose();
}

void FinishIndex()
{
    fputs("\n\n\n //-- END Korvant --//\n\n", IndexStream);
    // The operator's bottom text follows the END line and needs the stream still open.
    if (DosExists(BOTTOM_TEXT_NAME))
        CopyIntoIndex(BOTTOM_TEXT_NAME);
    int closed = DosClose(IndexStream);
    // Cleared before the result is tested, as a stream cannot be used after a close, even a failed
    // one.
    IndexStream = NULL;
    if (closed != 0)
        ReportError(MSG_CLOSE_INDEX_TXT);
}
