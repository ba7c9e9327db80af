// The 80 x 25 text console, held in memory as code page 437 cells and a
// cursor (columns and rows from 1). On a terminal of at least 80 x 25 the
// screen is shown in its bottom-left corner (UTF-8 glyphs, ANSI moves), at
// most 30 times a second, each time the cells changed since the last time in
// one write; the final screen is always shown at the process end, with the
// cursor left on a line below it. A resize (SIGWINCH) redraws the whole
// screen at the new corner; a terminal smaller than 80 x 25, or anything
// else (a pipe, a file, TERM=dumb), gets the final screen at the process end
// as 25 lines of UTF-8 instead, unless nothing was ever written.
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

// Draws a frame if one is due: for long passes that write nothing to the
// console, so that the last status shown is on the terminal while they run.
void ConsolePoll();

// While the console draws live on the terminal, a line for standard error
// would land inside the drawn screen: it is kept and written after the
// final frame instead. True when kept; false when the caller writes it.
bool ConsoleDeferErrorLine(const char *text);

// Tests: blank screen, cursor at column 1, row 1, nothing written yet.
void ConsoleReset();

// ---- For tests only; production code never calls these. ----
// Stands in for the terminal: what the console would write to it goes to
// `writer`, one call per write, and the terminal is `columns` x `rows`.
// Takes effect at the first byte written after ConsoleReset. A null writer
// gives back standard output and the real clock.
typedef void (*ConsoleTestWriter)(const char *bytes, size_t length);
void ConsoleTestTerminal(ConsoleTestWriter writer, int columns, int rows);
// The monotonic clock of the frame rate reads `nanoseconds` from now on.
void ConsoleTestClock(long long nanoseconds);
// As a SIGWINCH: the terminal is now `columns` x `rows`.
void ConsoleTestResize(int columns, int rows);
// What the process end does: the final frame, or the dump.
void ConsoleTestEnd();
