// The framed status panel on rows 11 to 24, its fields, and the trace lines.
// Every positioned write of the system goes through PanelWrite, which parks
// the cursor at column 1, row 25 afterwards.
#pragma once
#include <cstdint>

struct LabelRecord;

enum { PANEL_ROWS = 14, PANEL_WIDTH = 80, PANEL_TITLE_LENGTH = 63 };

// 14 rows of exactly 80 code page 437 characters, no line ends.
extern char PanelTemplate[PANEL_ROWS * PANEL_WIDTH + 1];

// The title of row 12, each word twice the code of its character.
extern const uint16_t PanelTitle[PANEL_TITLE_LENGTH];

// Fixed places of the panel.
enum { STATUS_COLUMN = 11, STATUS_ROW = 23, MESSAGE_COLUMN = 14, MESSAGE_ROW = 20 };

// Status texts of the run, 46 characters each so that each covers the last.
extern const char STATUS_CHECKING[];
extern const char STATUS_SORTING[];
extern const char STATUS_WRITING[];
extern const char STATUS_NORMAL_END[];
extern const char STATUS_FILES_BBS_DONE[];
extern const char STATUS_INDEX_DONE[];

// Numeric fields.
enum PanelField {
    FIELD_SYS_LABELS,     // row 14: labels in YAPPLBL.SYS
    FIELD_DELETED,        // row 15: labels dropped
    FIELD_EXISTING,       // row 16: labels kept
    FIELD_YAPPLABELS,     // row 18: labels in YAPPLBL.TMP
    FIELD_SORT_ACTIONS    // row 18, column 67: comparisons during the sort
};

// Writes `text` at column, row and parks the cursor; nothing is erased.
void PanelWrite(int column, int row, const char *text);

// Writes one number with `format` at column, row and parks the cursor.
void PanelWriteValue(int column, int row, const char *format, long value);

// A field at its place and in its format; a wider number widens rightwards.
void ShowField(PanelField field, long value);

// The status row (column 11, row 23), exactly as passed.
void ShowStatus(const char *text);

// Message row 1 (row 20) or 2 (row 21), from column 14.
void ShowMessage(int line, const char *text);

// Draws the template at the parked cursor, scrolling it onto rows 11 to 24,
// and the title; the cursor ends at column 1, row 25.
void DrawPanel();

// The two trace lines of one written label, at the parked cursor.
void ShowSortTrace(const LabelRecord *current, const LabelRecord *next);

// Draws the panel again after the trace lines with the final counts.
void RedrawPanel(int deletedLabels, int32_t tempCount, int32_t sortActions);
