// The framed status panel on rows 11 to 24, its fields, and the trace lines.
// Positioned writes (PanelWrite) live in runstate/screen_places.h, below
// the reporter that writes the status row too.
#pragma once
#include <cstdint>

#include "runstate/screen_places.h"

enum { PANEL_ROWS = 14, PANEL_WIDTH = 80, PANEL_TITLE_LENGTH = 63 };

// 14 rows of exactly 80 code page 437 characters, no line ends.
extern char PanelTemplate[PANEL_ROWS * PANEL_WIDTH + 1];

// The title of row 12, each word twice the code of its character.
extern const uint16_t PanelTitle[PANEL_TITLE_LENGTH];

// Status texts of the run, 46 characters each so that each covers the last.
extern const char STATUS_CHECKING[];
extern const char STATUS_SORTING[];
extern const char STATUS_WRITING[];
extern const char STATUS_NORMAL_END[];
extern const char STATUS_FILES_BBS_DONE[];
extern const char STATUS_INDEX_DONE[];

// Numeric fields.
enum PanelField {
    FIELD_SYS_LABELS,   // row 14: labels in YAPPLBL.SYS
    FIELD_DELETED,      // row 15: labels dropped
    FIELD_EXISTING,     // row 16: labels kept
    FIELD_YAPPLABELS,   // row 18: labels in YAPPLBL.TMP
    FIELD_SORT_ACTIONS  // row 18, column 67: comparisons during the sort
};

// A field at its place and in its format; a wider number widens rightwards.
void ShowField(PanelField field, long value);

// Draws the template at the parked cursor, scrolling it onto rows 11 to 24,
// and the title; the cursor ends at column 1, row 25.
void DrawPanel();

// The two trace lines of one written label, at the parked cursor: the path
// and description of the current record and of the next (each read no
// further than its record's field).
void ShowSortTrace(const char *currentPath, const char *currentLabel, const char *nextPath, const char *nextLabel);

// Draws the panel again after the trace lines with the final counts.
void RedrawPanel(int deletedLabels, int32_t tempCount, int32_t sortActions);
