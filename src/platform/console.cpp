// The 80 x 25 text console.
// Divisions, in order:
//   1. The screen in memory
//   2. The terminal: what it is, its size, the frame clock
//   3. Frames: the changed cells in one write
//   4. The process end: the final frame or the dump
//   5. Teletype output and positioning
//   6. Reading the screen back
//   7. Test hooks
#include "platform/console.h"
#include "platform/code_page.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/ioctl.h>
#include <unistd.h>

// ---- 1. The screen in memory ------------------------------------------------

static const unsigned char BLANK = ' ';

static unsigned char Screen[CONSOLE_ROWS][CONSOLE_COLUMNS];
static int CursorColumn = 1;
static int CursorRow = 1;
static bool ScreenWritten;  // a byte has been written since the start
static bool DumpRegistered;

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

// ---- 2. The terminal: what it is, its size, the frame clock ------------------

// The in-memory screen is the truth; a terminal is shown it at most this
// often, so that a run costs the same whether it is watched or piped. No
// timer: the clock is read at each write, and the process end draws what is
// left. Frames hold cursor moves, erases, line feeds and glyphs only: no
// attribute, no scroll region, the cursor never hidden, so the terminal is
// left as it was found however the process ends.
static const int64_t FRAME_INTERVAL_NS = 1000000000 / 30;

static bool RenderingDecided;
static bool OnTerminal;       // standard output is a terminal we may draw on
static bool RenderingLive;    // ... and it is at least 80 x 25 now
static bool TerminalTouched;  // a frame has gone out since the start
static bool TerminalLost;     // a write failed: nothing more goes out
static int TerminalRows;
static volatile sig_atomic_t SizeChanged;

static ConsoleTestWriter TestWriter;
static int TestColumns;
static int TestRows;
static int64_t TestClock = -1;

// All a signal handler may safely do; the size is read at the next write.
static void NoteSizeChange(int)
{
    SizeChanged = 1;
}

static bool StdoutIsTerminal()
{
    if (!isatty(1))
        return false;
    const char *term = getenv("TERM");
    return term != nullptr && term[0] != '\0' && strcmp(term, "dumb") != 0;
}

static void WatchSizeChanges()
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = NoteSizeChange;
    sigemptyset(&action.sa_mask);
    // Restarting keeps the signal invisible to the file calls of the run.
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}

static bool ShownValid;  // Shown (division 4) is what the terminal shows

// Reads the size again. Whatever a resize did to the terminal's contents,
// the next frame redraws the whole screen.
static void ReadTerminalSize()
{
    SizeChanged = 0;
    int columns = 0;
    int rows = 0;
    if (TestWriter != nullptr) {
        columns = TestColumns;
        rows = TestRows;
    } else {
        struct winsize ws;
        if (ioctl(1, TIOCGWINSZ, &ws) == 0) {
            columns = ws.ws_col;
            rows = ws.ws_row;
        }
    }
    TerminalRows = rows;
    RenderingLive = !TerminalLost && columns >= CONSOLE_COLUMNS && rows >= CONSOLE_ROWS;
    ShownValid = false;
}

// Decided at the first byte written, so that a run that writes nothing to
// the console leaves standard output untouched.
static void DecideRendering()
{
    RenderingDecided = true;
    OnTerminal = TestWriter != nullptr || StdoutIsTerminal();
    if (!OnTerminal)
        return;
    if (TestWriter == nullptr)
        WatchSizeChanges();
    ReadTerminalSize();
}

// CLOCK_MONOTONIC, or CLOCK_MONOTONIC_COARSE: the same clock as the last
// tick saw it, at a third of the cost of a reading, behind the exact one by
// less than its resolution.
static int64_t ClockNanoseconds(clockid_t clock)
{
    if (TestClock >= 0)
        return TestClock;
    struct timespec now;
    clock_gettime(clock, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

static int64_t MonotonicNanoseconds()
{
    return ClockNanoseconds(CLOCK_MONOTONIC);
}

static int64_t CoarseNanoseconds()
{
    return ClockNanoseconds(CLOCK_MONOTONIC_COARSE);
}

static int64_t CoarseResolution()
{
    static int64_t resolution = -1;
    if (resolution < 0) {
        struct timespec r;
        resolution = clock_getres(CLOCK_MONOTONIC_COARSE, &r) == 0 ? (int64_t)r.tv_sec * 1000000000 + r.tv_nsec
                                                                   : FRAME_INTERVAL_NS;
    }
    return TestClock >= 0 ? 0 : resolution;
}

// ---- 3. Frames: the changed cells in one write ------------------------------------

// Shown holds what the terminal's bottom-left corner shows; a frame sends
// the cells where Screen differs from it. Whole-screen scrolls since the
// last frame go out first, as line feeds at the bottom row, so that a
// trace scrolling past costs a few bytes, not a redraw.
static unsigned char Shown[CONSOLE_ROWS][CONSOLE_COLUMNS];
static int PendingScrolls;  // at most CONSOLE_ROWS
static int ShownColumn;     // the terminal cursor on the screen; 0 = unknown
static int ShownRow;
static bool FrameSent;
static int64_t LastFrameAt;
static int64_t LastFrameCoarse;

// A cursor move is at most 12 bytes, a glyph 3; every cell may need both.
enum { FRAME_CAPACITY = 64 + CONSOLE_ROWS + CONSOLE_ROWS * CONSOLE_COLUMNS * (12 + 3) };

static char Frame[FRAME_CAPACITY];
static size_t FrameLength;

static void SendFrame()
{
    if (FrameLength == 0 || TerminalLost)
        return;
    TerminalTouched = true;
    if (TestWriter != nullptr) {
        TestWriter(Frame, FrameLength);
        FrameLength = 0;
        return;
    }
    const char *p = Frame;
    size_t n = FrameLength;
    FrameLength = 0;
    while (n > 0) {
        ssize_t done = write(1, p, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            // A terminal that is gone (hung up, closed) gets nothing more.
            TerminalLost = true;
            RenderingLive = false;
            return;
        }
        p += done;
        n -= (size_t)done;
    }
}

static void Emit(const char *p, size_t n)
{
    if (FrameLength + n > sizeof Frame)
        SendFrame();  // cannot happen within the capacity above
    memcpy(Frame + FrameLength, p, n);
    FrameLength += n;
}

// The screen is the bottom-left corner of the terminal.
static void MoveTo(int column, int row)
{
    if (ShownColumn == column && ShownRow == row)
        return;
    char move[32];
    int n = snprintf(move, sizeof move, "\x1b[%d;%dH", TerminalRows - CONSOLE_ROWS + row, column);
    Emit(move, (size_t)n);
    ShownColumn = column;
    ShownRow = row;
}

// Line feeds at the bottom row scroll the terminal; the blank rows they
// bring in are the rows the screen's scrolls blanked.
static void EmitLineFeeds(int count)
{
    for (int i = 0; i < count; i++)
        Emit("\n", 1);
}

// Makes the corner blank before the first frame, or after a resize, and
// Shown with it. The first time the shell's last lines are pushed up
// rather than overwritten; after a resize the terminal has moved or
// rewrapped the old frame, so all of it is cleared.
static void BlankTheCorner()
{
    if (!TerminalTouched) {
        EmitLineFeeds(CONSOLE_ROWS);
        ShownColumn = 0;
        MoveTo(1, 1);
        Emit("\x1b[J", 3);
    } else {
        Emit("\x1b[H\x1b[2J", 7);
        ShownColumn = 0;
    }
    memset(Shown, BLANK, sizeof Shown);
    ShownValid = true;
    PendingScrolls = 0;
}

static void ScrollShown(int count)
{
    MoveTo(1, CONSOLE_ROWS);
    EmitLineFeeds(count);
    size_t kept = (size_t)(CONSOLE_ROWS - count) * CONSOLE_COLUMNS;
    memmove(Shown[0], Shown[count], kept);
    memset(Shown[CONSOLE_ROWS - count], BLANK, (size_t)count * CONSOLE_COLUMNS);
    PendingScrolls = 0;
}

static void EmitChangedCells()
{
    for (int r = 0; r < CONSOLE_ROWS; r++) {
        if (memcmp(Screen[r], Shown[r], CONSOLE_COLUMNS) == 0)
            continue;
        for (int c = 0; c < CONSOLE_COLUMNS; c++) {
            if (Screen[r][c] == Shown[r][c])
                continue;
            MoveTo(c + 1, r + 1);
            char glyph[3];
            Emit(glyph, Cp437Utf8(Screen[r][c], glyph));
            Shown[r][c] = Screen[r][c];
            // After the last column terminals differ on where the cursor
            // is; the next cell positions itself.
            ShownColumn = c + 1 < CONSOLE_COLUMNS ? c + 2 : 0;
        }
    }
}

// Builds the frame that brings the terminal to the screen and sends it in
// one write. The last frame ends with the cursor on a fresh line below the
// screen, where the shell's prompt goes.
static void DrawFrame(bool last)
{
    FrameLength = 0;
    if (!ShownValid)
        BlankTheCorner();
    else if (PendingScrolls > 0)
        ScrollShown(PendingScrolls);
    EmitChangedCells();
    if (last) {
        MoveTo(1, CONSOLE_ROWS);
        EmitLineFeeds(1);
    } else {
        MoveTo(CursorColumn, CursorRow);
    }
    SendFrame();
}

// Called after every console write: cheap unless a frame is due.
static void ShowIfDue()
{
    if (SizeChanged)
        ReadTerminalSize();
    if (!RenderingLive)
        return;
    // Every write and poll asks: the coarse clock tells most of them that no
    // frame can be due yet without a reading of the exact one.
    if (FrameSent && CoarseNanoseconds() - LastFrameCoarse < FRAME_INTERVAL_NS - CoarseResolution())
        return;
    int64_t now = MonotonicNanoseconds();
    if (FrameSent && now - LastFrameAt < FRAME_INTERVAL_NS)
        return;
    FrameSent = true;
    LastFrameAt = now;
    LastFrameCoarse = CoarseNanoseconds();
    DrawFrame(false);
}

// ---- 4. The process end: the final frame or the dump ------------------------------

static void EndOfScreen();

// However the run ends (exit from the reporter included), the terminal
// gets the final screen, or standard output gets the dump. A terminal that
// shrank below 80 x 25 is cleared first, so the dump does not land among
// the remains of the frames.
enum { DEFERRED_MAX = 16384 };
static char Deferred[DEFERRED_MAX];
static size_t DeferredLength;

static void WriteDeferred()
{
    size_t done = 0;
    while (done < DeferredLength) {
        ssize_t n = write(STDERR_FILENO, Deferred + done, DeferredLength - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    DeferredLength = 0;
}

bool ConsoleDeferErrorLine(const char *text)
{
    if (!ScreenWritten || !RenderingLive || !isatty(STDERR_FILENO))
        return false;
    size_t length = strlen(text);
    if (length > DEFERRED_MAX - DeferredLength)
        return false;
    memcpy(Deferred + DeferredLength, text, length);
    DeferredLength += length;
    return true;
}

void ConsolePoll()
{
    if (ScreenWritten)
        ShowIfDue();
}

static void EndOfProcess()
{
    EndOfScreen();
    WriteDeferred();
}

static void EndOfScreen()
{
    if (!ScreenWritten || TerminalLost)
        return;
    if (OnTerminal && SizeChanged)
        ReadTerminalSize();
    if (RenderingLive) {
        DrawFrame(true);
        return;
    }
    FrameLength = 0;
    if (TerminalTouched)
        Emit("\x1b[H\x1b[2J", 7);
    FrameLength += ConsoleScreenText(Frame + FrameLength, sizeof Frame - FrameLength);
    SendFrame();
}

static void BeginWriting()
{
    EnsureScreen();
    if (!RenderingDecided)
        DecideRendering();
    if (!DumpRegistered) {
        DumpRegistered = true;
        atexit(EndOfProcess);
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
}

static void ScrollUp()
{
    memmove(Screen[0], Screen[1], sizeof Screen - sizeof Screen[0]);
    memset(Screen[CONSOLE_ROWS - 1], BLANK, sizeof Screen[0]);
    if (PendingScrolls < CONSOLE_ROWS)
        PendingScrolls++;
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
        if (CursorColumn < CONSOLE_COLUMNS)
            CursorColumn++;
        else
            NextRow();
    }
    if (OnTerminal)
        ShowIfDue();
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
            size_t n = Cp437Utf8(Screen[r][c], glyph);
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
    OnTerminal = false;
    RenderingLive = false;
    TerminalTouched = false;
    TerminalLost = false;
    SizeChanged = 0;
    ShownValid = false;
    PendingScrolls = 0;
    ShownColumn = 0;
    ShownRow = 0;
    FrameSent = false;
    FrameLength = 0;
}

// ---- 7. Test hooks --------------------------------------------------------------------

void ConsoleTestTerminal(ConsoleTestWriter writer, int columns, int rows)
{
    TestWriter = writer;
    TestColumns = columns;
    TestRows = rows;
    if (writer == nullptr)
        TestClock = -1;
}

void ConsoleTestClock(long long nanoseconds)
{
    TestClock = nanoseconds;
}

void ConsoleTestResize(int columns, int rows)
{
    TestColumns = columns;
    TestRows = rows;
    NoteSizeChange(SIGWINCH);
}

void ConsoleTestEnd()
{
    EndOfProcess();
}
