// The 80 x 25 text console, held in memory as code page 437 cells and a
// cursor (columns and rows from 1). On a terminal of at least 80 x 25 every
// change is shown as it happens (the bottom-left corner, UTF-8 glyphs, ANSI
// moves); otherwise the final screen is written to standard output at the
// process end as 25 lines of UTF-8, unless nothing was ever written.
#pragma once
#include <cstddef>

enum { CONSOLE_COLUMNS = 80, CONSOLE_ROWS = 25 };

// Cursor positioning; out-of-range values are clamped to the screen.
void ConsoleGoto(int column, int row);

// Teletype output at the cursor: wraps after column 80, "\n" goes to column 1
// of the next row, moving down from row 25 scrolls the screen up. Every other
// byte is shown as its code page 437 glyph.
void ConsoleWrite(const char *text);
void ConsoleWriteBytes(const char *bytes, size_t length);
void ConsolePrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// What the in-memory screen holds: the byte of one cell, a row as 80 bytes
// plus NUL, and the cursor.
unsigned char ConsoleCell(int column, int row);
void ConsoleRowBytes(int row, char out[CONSOLE_COLUMNS + 1]);
int ConsoleCursorColumn();
int ConsoleCursorRow();

// The final screen as the dump writes it: 25 lines of UTF-8, trailing blanks
// removed, each ending in "\n". Returns the length written into `out`
// (capacity `cap`, NUL-terminated).
size_t ConsoleScreenText(char *out, size_t cap);

// Tests: blank screen, cursor at column 1, row 1, nothing written yet.
void ConsoleReset();
