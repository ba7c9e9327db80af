// The 80 x 25 text console.
// Divisions, in order:
//   1. The screen in memory
//   2. Code page 437 glyphs as UTF-8
//   3. Live rendering on a terminal
//   4. The dump at the process end
//   5. Teletype output and positioning
//   6. Reading the screen back
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

// ---- 1. The screen in memory ------------------------------------------------

static const unsigned char BLANK = ' ';

static unsigned char Screen[CONSOLE_ROWS][CONSOLE_COLUMNS];
static int CursorColumn = 1;
static int CursorRow = 1;
static bool ScreenWritten;          // a byte has been written since the start
static bool RenderingDecided;
static bool RenderingLive;
static bool DumpRegistered;
static int TerminalRows;            // rows of the live terminal

static void BlankScreen()
{
    memset(Screen, BLANK, sizeof Screen);
}

// Static initialisation blanks nothing, so the first use does.
static bool ScreenReady;

static void EnsureScreen()
{
    if (!ScreenReady) {
        BlankScreen();
        ScreenReady = true;
    }
}

// ---- 2. Code page 437 glyphs as UTF-8 -------------------------------------------

// Every byte has a glyph; 0x00 shows as a blank, like 0x20.
static const unsigned short CP437_GLYPHS[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Writes the UTF-8 form of the glyph of `b` at `out` (room for 3 bytes).
static size_t GlyphUtf8(unsigned char b, char *out)
{
    unsigned code = CP437_GLYPHS[b];
    if (code < 0x80) {
        out[0] = (char)code;
        return 1;
    }
    if (code < 0x800) {
        out[0] = (char)(0xC0 | (code >> 6));
        out[1] = (char)(0x80 | (code & 0x3F));
        return 2;
    }
    out[0] = (char)(0xE0 | (code >> 12));
    out[1] = (char)(0x80 | ((code >> 6) & 0x3F));
    out[2] = (char)(0x80 | (code & 0x3F));
    return 3;
}

// ---- 3. Live rendering on a terminal ---------------------------------------------

// Output is gathered per console call and written in one piece.
enum { LIVE_BUFFER = 8192 };

static char LiveOut[LIVE_BUFFER];
static size_t LiveLength;
static int TerminalColumn;          // where the terminal cursor is; 0 = unknown
static int TerminalRow;

static void WriteToStdout(const char *p, size_t n)
{
    while (n > 0) {
        ssize_t done = write(1, p, n);
        if (done <= 0)
            return;
        p += done;
        n -= (size_t)done;
    }
}

static void FlushLive()
{
    WriteToStdout(LiveOut, LiveLength);
    LiveLength = 0;
}

static void EmitLive(const char *p, size_t n)
{
    if (LiveLength + n > sizeof LiveOut)
        FlushLive();
    memcpy(LiveOut + LiveLength, p, n);
    LiveLength += n;
}

// The screen is the bottom-left corner of the terminal.
static void MoveTerminalCursor(int column, int row)
{
    int termRow = TerminalRows - CONSOLE_ROWS + row;
    if (TerminalColumn == column && TerminalRow == termRow)
        return;
    char move[32];
    int n = snprintf(move, sizeof move, "\x1b[%d;%dH", termRow, column);
    EmitLive(move, (size_t)n);
    TerminalColumn = column;
    TerminalRow = termRow;
}

static void ShowCell(int column, int row)
{
    MoveTerminalCursor(column, row);
    char glyph[3];
    EmitLive(glyph, GlyphUtf8(Screen[row - 1][column - 1], glyph));
    // After the last column the terminal's own wrapping rules differ; the
    // next output positions itself explicitly.
    TerminalColumn = column < CONSOLE_COLUMNS ? column + 1 : 0;
}

static void ShowScroll()
{
    MoveTerminalCursor(1, CONSOLE_ROWS);
    EmitLive("\n", 1);
    TerminalColumn = 1;
}

static bool TerminalIsLarge()
{
    if (!isatty(1))
        return false;
    const char *term = getenv("TERM");
    if (term == nullptr || term[0] == '\0' || strcmp(term, "dumb") == 0)
        return false;
    struct winsize ws;
    if (ioctl(1, TIOCGWINSZ, &ws) != 0)
        return false;
    if (ws.ws_col < CONSOLE_COLUMNS || ws.ws_row < CONSOLE_ROWS)
        return false;
    TerminalRows = ws.ws_row;
    return true;
}

// ---- 4. The dump at the process end ------------------------------------------------

static void DumpScreen()
{
    if (!ScreenWritten || RenderingLive)
        return;
    static char text[CONSOLE_ROWS * (CONSOLE_COLUMNS * 3 + 1) + 1];
    size_t n = ConsoleScreenText(text, sizeof text);
    WriteToStdout(text, n);
}

// Decided at the first byte written, so that a run that writes nothing to
// the console leaves standard output untouched.
static void BeginWriting()
{
    EnsureScreen();
    if (!RenderingDecided) {
        RenderingDecided = true;
        RenderingLive = TerminalIsLarge();
        TerminalColumn = 0;
        TerminalRow = 0;
    }
    if (!DumpRegistered) {
        DumpRegistered = true;
        atexit(DumpScreen);
    }
    ScreenWritten = true;
}

// ---- 5. Teletype output and positioning ----------------------------------------------

static int Clamp(int value, int low, int high)
{
    return value < low ? low : value > high ? high : value;
}

void ConsoleGoto(int column, int row)
{
    EnsureScreen();
    CursorColumn = Clamp(column, 1, CONSOLE_COLUMNS);
    CursorRow = Clamp(row, 1, CONSOLE_ROWS);
    if (RenderingLive) {
        MoveTerminalCursor(CursorColumn, CursorRow);
        FlushLive();
    }
}

static void ScrollUp()
{
    memmove(Screen[0], Screen[1], sizeof Screen - sizeof Screen[0]);
    memset(Screen[CONSOLE_ROWS - 1], BLANK, sizeof Screen[0]);
    if (RenderingLive)
        ShowScroll();
}

static void NextRow()
{
    CursorColumn = 1;
    if (CursorRow < CONSOLE_ROWS)
        CursorRow++;
    else
        ScrollUp();
}

void ConsoleWriteBytes(const char *bytes, size_t length)
{
    if (length == 0)
        return;
    BeginWriting();
    for (size_t i = 0; i < length; i++) {
        unsigned char b = (unsigned char)bytes[i];
        if (b == '\n') {
            NextRow();
            continue;
        }
        Screen[CursorRow - 1][CursorColumn - 1] = b;
        if (RenderingLive)
            ShowCell(CursorColumn, CursorRow);
        if (CursorColumn < CONSOLE_COLUMNS)
            CursorColumn++;
        else
            NextRow();
    }
    if (RenderingLive) {
        MoveTerminalCursor(CursorColumn, CursorRow);
        FlushLive();
    }
}

void ConsoleWrite(const char *text)
{
    if (text != nullptr)
        ConsoleWriteBytes(text, strlen(text));
}

void ConsolePrintf(const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return;
    if ((size_t)n < sizeof text) {
        ConsoleWriteBytes(text, (size_t)n);
        return;
    }
    char *longer = (char *)malloc((size_t)n + 1);
    if (longer == nullptr)
        return;
    va_start(args, format);
    vsnprintf(longer, (size_t)n + 1, format, args);
    va_end(args);
    ConsoleWriteBytes(longer, (size_t)n);
    free(longer);
}

// ---- 6. Reading the screen back ----------------------------------------------------

unsigned char ConsoleCell(int column, int row)
{
    EnsureScreen();
    if (column < 1 || column > CONSOLE_COLUMNS || row < 1 || row > CONSOLE_ROWS)
        return 0;
    return Screen[row - 1][column - 1];
}

void ConsoleRowBytes(int row, char out[CONSOLE_COLUMNS + 1])
{
    EnsureScreen();
    if (row < 1 || row > CONSOLE_ROWS) {
        memset(out, BLANK, CONSOLE_COLUMNS);
    } else {
        memcpy(out, Screen[row - 1], CONSOLE_COLUMNS);
    }
    out[CONSOLE_COLUMNS] = '\0';
}

int ConsoleCursorColumn()
{
    return CursorColumn;
}

int ConsoleCursorRow()
{
    return CursorRow;
}

size_t ConsoleScreenText(char *out, size_t cap)
{
    EnsureScreen();
    if (cap == 0)
        return 0;
    size_t len = 0;
    for (int r = 0; r < CONSOLE_ROWS; r++) {
        int end = CONSOLE_COLUMNS;
        while (end > 0 && (Screen[r][end - 1] == BLANK || Screen[r][end - 1] == 0))
            end--;
        for (int c = 0; c < end; c++) {
            char glyph[3];
            size_t n = GlyphUtf8(Screen[r][c], glyph);
            if (len + n >= cap) {
                out[len] = '\0';
                return len;
            }
            memcpy(out + len, glyph, n);
            len += n;
        }
        if (len + 1 >= cap) {
            out[len] = '\0';
            return len;
        }
        out[len++] = '\n';
    }
    out[len] = '\0';
    return len;
}

void ConsoleReset()
{
    BlankScreen();
    ScreenReady = true;
    CursorColumn = 1;
    CursorRow = 1;
    ScreenWritten = false;
    RenderingDecided = false;
    RenderingLive = false;
    LiveLength = 0;
}
