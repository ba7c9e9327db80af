// Status panel: template and title, positioned writes, fields, trace lines,
// the final redraw.
#include "console/status_screen.h"

#include <cstdio>
#include <cstring>

#include "platform/console.h"

// Builds an 80-column frame in memory, sends it to the console, and then lays the title and
// numbers over it with positioned writes. The frame is built on first use and kept in
// PanelTemplate, so later draws send the same bytes again. DrawPanel and RedrawPanel both send the
// frame before the title, because the frame holds blanks where the title and the values go.
// ShowField looks up a number's place and format in a table and likewise needs the frame on the
// screen first.
const char STATUS_CHECKING[] = "Checking existence of files, please wait !    ";
const char STATUS_SORTING[] = "Sorting yapplabels, please wait !             ";
const char STATUS_WRITING[] = "Writing files in yapplabel.sys, please wait ! ";
const char STATUS_NORMAL_END[] = "Sorting of yapplabels, normal termination.    ";
const char STATUS_FILES_BBS_DONE[] = "Writing and closing FILES.BBS ok.             ";
const char STATUS_INDEX_DONE[] = "Writing and closing INDEX.TXT ok.             ";

// Words of twice the character code, made at compile time from the text.
struct TitleTable {
    uint16_t words[PANEL_TITLE_LENGTH];
};

// The parameter takes an array of exactly 64 characters, the 63 of the title and its NUL, so a
// literal of another length does not compile. As an example, K has code 75 and becomes 150.
static constexpr TitleTable DoubleEach(const char (&text)[PANEL_TITLE_LENGTH + 1])
{
    TitleTable table{};
    for (int i = 0; i < PANEL_TITLE_LENGTH; i++)
        table.words[i] = (uint16_t)(2 * (unsigned char)text[i]);
    return table;
}

static constexpr TitleTable TITLE = DoubleEach("Korvant  -  label file and file list maintenance for the board ");

// An array cannot be initialized from another array, so the 63 words are named one by one; a
// change of PANEL_TITLE_LENGTH needs this list changed with it.
const uint16_t PanelTitle[PANEL_TITLE_LENGTH] = {
#define W(i) TITLE.words[i]
    W(0),  W(1),  W(2),  W(3),  W(4),  W(5),  W(6),  W(7),  W(8),  W(9),  W(10), W(11), W(12), W(13), W(14), W(15),
    W(16), W(17), W(18), W(19), W(20), W(21), W(22), W(23), W(24), W(25), W(26), W(27), W(28), W(29), W(30), W(31),
    W(32), W(33), W(34), W(35), W(36), W(37), W(38), W(39), W(40), W(41), W(42), W(43), W(44), W(45), W(46), W(47),
    W(48), W(49), W(50), W(51), W(52), W(53), W(54), W(55), W(56), W(57), W(58), W(59), W(60), W(61), W(62)
#undef W
};

// Frame bytes of code page 437.
enum : unsigned char {
    BOX_TOP_LEFT = 0xD5,
    BOX_DOUBLE = 0xCD,
    BOX_TOP_RIGHT = 0xB8,
    BOX_BAR = 0xB3,
    BOX_DOUBLE_TEE_LEFT = 0xC6,
    BOX_DOUBLE_TEE_RIGHT = 0xB5,
    BOX_TEE_LEFT = 0xC3,
    BOX_SINGLE = 0xC4,
    BOX_TEE_DOWN = 0xC2,
    BOX_TEE_RIGHT = 0xB4,
    BOX_TEE_UP = 0xC1,
    BOX_BOTTOM_LEFT = 0xD4,
    BOX_BOTTOM_RIGHT = 0xBE,
    TRACE_BLOCK = 0xDB
};

char PanelTemplate[PANEL_ROWS * PANEL_WIDTH + 1];

enum { PANEL_FIRST_ROW = 11, TITLE_COLUMN = 10, TITLE_ROW = 12 };

// The row is a screen row from 11 to 24 and is not checked: row 11 gives offset 0, row 24 gives 13
// * 80 = 1040, the start of the last row.
static char *TemplateRow(int row)
{
    return PanelTemplate + (row - PANEL_FIRST_ROW) * PANEL_WIDTH;
}

// Overwrites all 80 characters of the row, so it must come before any PutText or PutChar on that
// row. The right border lands in column 79 and column 80 stays blank.
static void FrameRow(int row, unsigned char left, unsigned char fill, unsigned char right)
{
    char *r = TemplateRow(row);
    r[0] = (char)left;
    memset(r + 1, fill, 77);
    r[78] = (char)right;
    r[79] = ' ';
}

// Columns count from 1, hence the - 1. The NUL is not copied, so the frame characters after the
// text survive; nothing cuts a text too long for its row.
static void PutText(int row, int column, const char *text)
{
    memcpy(TemplateRow(row) + column - 1, text, strlen(text));
}

static void PutChar(int row, int column, unsigned char c)
{
    TemplateRow(row)[column - 1] = (char)c;
}

static void BuildTemplate()
{
    FrameRow(11, BOX_TOP_LEFT, BOX_DOUBLE, BOX_TOP_RIGHT);
    FrameRow(12, BOX_BAR, ' ', BOX_BAR);
    FrameRow(13, BOX_DOUBLE_TEE_LEFT, BOX_DOUBLE, BOX_DOUBLE_TEE_RIGHT);
    for (int row = 14; row <= 16; row++) {
        FrameRow(row, BOX_BAR, ' ', BOX_BAR);
        PutChar(row, 44, ':');
    }
    PutText(14, 3, "Number of labels in Yapplbl.Sys");
    PutText(15, 3, "Number of files deleted from Yapplbl.Sys");
    PutText(16, 3, "Total existing files with a description");
    FrameRow(17, BOX_TEE_LEFT, BOX_SINGLE, BOX_TEE_RIGHT);
    // Column 44 of rows 17, 18 and 19 makes one upright line, from tee down to tee up, that splits
    // row 18 into two fields.
    PutChar(17, 44, BOX_TEE_DOWN);
    FrameRow(18, BOX_BAR, ' ', BOX_BAR);
    PutText(18, 3, "Number of Yapplabels");
    PutChar(18, 24, ':');
    PutChar(18, 44, BOX_BAR);
    PutText(18, 46, "Total sort actions");
    PutChar(18, 65, ':');
    FrameRow(19, BOX_TEE_LEFT, BOX_SINGLE, BOX_TEE_RIGHT);
    PutChar(19, 44, BOX_TEE_UP);
    FrameRow(20, BOX_BAR, ' ', BOX_BAR);
    PutText(20, 3, "Messages");
    PutChar(20, 12, ':');
    FrameRow(21, BOX_BAR, ' ', BOX_BAR);
    FrameRow(22, BOX_TEE_LEFT, BOX_SINGLE, BOX_TEE_RIGHT);
    FrameRow(23, BOX_BAR, ' ', BOX_BAR);
    PutText(23, 3, "Status");
    PutChar(23, 9, ':');
    FrameRow(24, BOX_BOTTOM_LEFT, BOX_DOUBLE, BOX_BOTTOM_RIGHT);
}

static bool TemplateBuilt;

static void EnsureTemplate()
{
    if (!TemplateBuilt) {
        BuildTemplate();
        TemplateBuilt = true;
    }
}

struct FieldPlace {
    int column;
    int row;
    const char *format;
};

// Indexed by PanelField, so the entries must keep the order of that enum.
static const FieldPlace FIELD_PLACES[] = {
    {46, 14, "%6ld"}, {46, 15, "%6ld"}, {46, 16, "%6ld"}, {25, 18, "%6ld"}, {67, 18, "%10ld"},
};

void ShowField(PanelField field, long value)
{
    const FieldPlace &place = FIELD_PLACES[field];
    PanelWriteValue(place.column, place.row, place.format, value);
}

static void WriteTitle()
{
    char title[PANEL_TITLE_LENGTH + 1];
    // Halving undoes DoubleEach: 150 becomes 75 again, the K.
    for (int i = 0; i < PANEL_TITLE_LENGTH; i++)
        title[i] = (char)(PanelTitle[i] / 2);
    title[PANEL_TITLE_LENGTH] = '\0';
    PanelWrite(TITLE_COLUMN, TITLE_ROW, title);
}

// The template goes out as teletype text from the parked cursor; each full
// row scrolls, which is what lifts it onto rows 11 to 24.
static void WriteTemplate()
{
    EnsureTemplate();
    ConsoleWriteBytes(PanelTemplate, PANEL_ROWS * PANEL_WIDTH);
}

void DrawPanel()
{
    ParkCursor();
    WriteTemplate();
    WriteTitle();
}

void ShowSortTrace(const char *currentPath, const char *currentLabel, const char *nextPath, const char *nextLabel)
{
    ConsolePrintf("Soms : %.79s %c %.39s\n", currentPath, (char)TRACE_BLOCK, currentLabel);
    ConsolePrintf("Soms2: %.79s %c %.39s\n", nextPath, (char)TRACE_BLOCK, nextLabel);
}

// Does not park the cursor first, as DrawPanel does, so it must already be parked: the frame goes
// out from wherever the cursor stands. The frame blanks the old values, which is why the numbers
// and the status are all written again after it.
void RedrawPanel(int deletedLabels, int32_t tempCount, int32_t sortActions)
{
    WriteTemplate();
    WriteTitle();
    // Kept and dropped labels together give what the file held: 120 kept and 3 deleted show 123.
    // The cast makes the addition run in long.
    ShowField(FIELD_SYS_LABELS, (long)deletedLabels + tempCount);
    ShowField(FIELD_DELETED, deletedLabels);
    ShowField(FIELD_EXISTING, tempCount);
    ShowField(FIELD_YAPPLABELS, tempCount);
    ShowStatus(STATUS_WRITING);
    // Narrower than during the sort: nine characters ending in column 74.
    PanelWriteValue(66, 18, "%9ld", sortActions);
    ParkCursor();
}
