// Positioned output on the 80 x 25 screen: the fixed places of the status
// panel that every Part and the reporter write to. Every positioned write of
// the system goes through PanelWrite, which parks the cursor at column 1,
// row 25 afterwards.
#pragma once

enum { STATUS_COLUMN = 11, STATUS_ROW = 23, MESSAGE_COLUMN = 14, MESSAGE_ROW = 20 };

// Column 1, row 25, where every positioned write leaves the cursor.
void ParkCursor();

// Writes `text` at column, row and parks the cursor; nothing is erased.
void PanelWrite(int column, int row, const char *text);

// Writes one number with `format` at column, row and parks the cursor.
void PanelWriteValue(int column, int row, const char *format, long value);

// The status row (column 11, row 23), exactly as passed.
void ShowStatus(const char *text);

// Message row 1 (row 20) or 2 (row 21), from column 14.
void ShowMessage(int line, const char *text);
