// The 80 x 25 console: teletype wrapping and scrolling, positioning, code
// page 437 glyphs in the dump, the dump at the process end, and the frames
// that show the screen on a terminal (through the test terminal, and on a
// pseudo-terminal).
#include "platform/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { ConsoleReset(); }
    // Nothing written is left for the dump of the test process itself.
    void TearDown() override { ConsoleReset(); }
};

static std::string Row(int row)
{
    char bytes[CONSOLE_COLUMNS + 1];
    ConsoleRowBytes(row, bytes);
    return std::string(bytes, CONSOLE_COLUMNS);
}

static std::string Padded(const std::string &text)
{
    return text + std::string(CONSOLE_COLUMNS - text.size(), ' ');
}

static std::string ScreenText()
{
    static char text[8192];
    size_t n = ConsoleScreenText(text, sizeof text);
    return std::string(text, n);
}

TEST_F(ConsoleTest, StartsBlankWithTheCursorAtTheTopLeft)
{
    EXPECT_EQ(ConsoleCursorColumn(), 1);
    EXPECT_EQ(ConsoleCursorRow(), 1);
    EXPECT_EQ(ConsoleCell(1, 1), ' ');
    EXPECT_EQ(Row(25), Padded(""));
    EXPECT_EQ(ScreenText(), std::string(25, '\n'));
}

TEST_F(ConsoleTest, WritesAtTheCursorAndWrapsAfterColumnEighty)
{
    ConsoleGoto(79, 3);
    ConsoleWrite("ABC");
    EXPECT_EQ(ConsoleCell(79, 3), 'A');
    EXPECT_EQ(ConsoleCell(80, 3), 'B');
    EXPECT_EQ(ConsoleCell(1, 4), 'C');
    EXPECT_EQ(ConsoleCursorColumn(), 2);
    EXPECT_EQ(ConsoleCursorRow(), 4);

    // Exactly 80 characters leave the cursor at column 1 of the next row.
    ConsoleGoto(1, 6);
    ConsoleWrite(std::string(80, 'x').c_str());
    EXPECT_EQ(Row(6), std::string(80, 'x'));
    EXPECT_EQ(Row(7), Padded(""));
    EXPECT_EQ(ConsoleCursorColumn(), 1);
    EXPECT_EQ(ConsoleCursorRow(), 7);
}

TEST_F(ConsoleTest, LineEndGoesToColumnOneOfTheNextRow)
{
    ConsoleGoto(10, 2);
    ConsoleWrite("ab\ncd");
    EXPECT_EQ(Row(2), Padded("         ab"));
    EXPECT_EQ(Row(3), Padded("cd"));
    EXPECT_EQ(ConsoleCursorColumn(), 3);
    EXPECT_EQ(ConsoleCursorRow(), 3);
}

TEST_F(ConsoleTest, MovingDownFromRowTwentyFiveScrollsTheWholeScreen)
{
    ConsoleGoto(1, 1);
    ConsoleWrite("top");
    ConsoleGoto(1, 2);
    ConsoleWrite("second");
    ConsoleGoto(1, 25);
    ConsoleWrite("bottom\n");
    EXPECT_EQ(Row(1), Padded("second"));
    EXPECT_EQ(Row(24), Padded("bottom"));
    EXPECT_EQ(Row(25), Padded(""));
    EXPECT_EQ(ConsoleCursorColumn(), 1);
    EXPECT_EQ(ConsoleCursorRow(), 25);

    // A wrap at column 80 of row 25 scrolls as well.
    ConsoleGoto(80, 25);
    ConsoleWrite("!?");
    EXPECT_EQ(Row(23), Padded("bottom"));
    EXPECT_EQ(ConsoleCell(80, 24), '!');
    EXPECT_EQ(Row(25), Padded("?"));
}

TEST_F(ConsoleTest, FourteenRowsWrittenAtTheBottomEndOnRowsElevenToTwentyFour)
{
    std::string panel;
    for (int r = 0; r < 14; r++)
        panel += std::string(79, (char)('a' + r)) + " ";
    ConsoleGoto(1, 25);
    ConsoleWrite(panel.c_str());
    EXPECT_EQ(Row(10), Padded(""));
    EXPECT_EQ(Row(11), std::string(79, 'a') + " ");
    EXPECT_EQ(Row(24), std::string(79, 'n') + " ");
    EXPECT_EQ(Row(25), Padded(""));
    EXPECT_EQ(ConsoleCursorColumn(), 1);
    EXPECT_EQ(ConsoleCursorRow(), 25);
}

TEST_F(ConsoleTest, PositioningIsClamped)
{
    const struct {
        int column, row, wantColumn, wantRow;
    } cases[] = {
        {0, 0, 1, 1}, {-5, 3, 1, 3}, {81, 26, 80, 25}, {40, 100, 40, 25}, {46, 14, 46, 14},
    };
    for (const auto &c : cases) {
        ConsoleGoto(c.column, c.row);
        EXPECT_EQ(ConsoleCursorColumn(), c.wantColumn) << c.column << "," << c.row;
        EXPECT_EQ(ConsoleCursorRow(), c.wantRow) << c.column << "," << c.row;
    }
}

TEST_F(ConsoleTest, ControlBytesAreGlyphs)
{
    ConsoleGoto(1, 1);
    ConsoleWriteBytes("\r\t\x01\x00\x1a\x7f", 6);
    EXPECT_EQ(ConsoleCell(1, 1), 0x0D);
    EXPECT_EQ(ConsoleCell(2, 1), 0x09);
    EXPECT_EQ(ConsoleCell(3, 1), 0x01);
    EXPECT_EQ(ConsoleCell(4, 1), 0x00);
    EXPECT_EQ(ConsoleCell(5, 1), 0x1A);
    EXPECT_EQ(ConsoleCell(6, 1), 0x7F);
    EXPECT_EQ(ConsoleCursorColumn(), 7);
    EXPECT_EQ(ScreenText().substr(0, 17), "\u266a\u25cb\u263a \u2192\u2302\n");
}

TEST_F(ConsoleTest, FormattedOutput)
{
    ConsoleGoto(46, 14);
    ConsolePrintf("%6d", 1234);
    EXPECT_EQ(Row(14).substr(45, 6), "  1234");
    ConsoleGoto(1, 25);
    ConsolePrintf("Soms : %s \xDB %s\n", "C:\\FILES\\A.ZIP", "Logbook");
    EXPECT_EQ(Row(24), Padded("Soms : C:\\FILES\\A.ZIP \xDB Logbook"));
}

TEST_F(ConsoleTest, DumpTextIsTwentyFiveLinesOfUtf8WithoutTrailingBlanks)
{
    ConsoleGoto(1, 1);
    ConsoleWrite("\xC9\xCD\xBB   ");
    ConsoleGoto(3, 12);
    ConsoleWrite("\xB3 x \xDB\xB0");
    ConsoleGoto(1, 25);
    ConsoleWrite("\x84\xE1\x9C\xFF");
    std::string expected = "\u2554\u2550\u2557\n";
    expected += std::string(10, '\n');
    expected += "  \u2502 x \u2588\u2591\n";
    expected += std::string(12, '\n');
    expected += "\u00e4\u00df\u00a3\u00a0\n";
    std::string text = ScreenText();
    EXPECT_EQ(text, expected);
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    EXPECT_EQ(lines, 25u);
}

TEST_F(ConsoleTest, DumpTextStopsAtTheCapacity)
{
    ConsoleGoto(1, 1);
    ConsoleWrite("\xC9\xC9");
    char small[5];
    size_t n = ConsoleScreenText(small, sizeof small);
    EXPECT_EQ(n, 3u);  // one whole glyph fits
    EXPECT_STREQ(small, "\u2554");
}

TEST_F(ConsoleTest, ResetForgetsEverything)
{
    ConsoleGoto(5, 5);
    ConsoleWrite("x");
    ConsoleReset();
    EXPECT_EQ(ConsoleCell(5, 5), ' ');
    EXPECT_EQ(ConsoleCursorColumn(), 1);
    EXPECT_EQ(ConsoleCursorRow(), 1);
}

// Runs `body` in a child whose standard output is a file, and returns what
// the child wrote there at its end and how it ended.
static std::string RunWithStdoutToFile(void (*body)(), int *status)
{
    char path[] = "/tmp/korvant-console-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fd, 1);
        close(fd);
        body();
        _exit(99);
    }
    close(fd);
    waitpid(pid, status, 0);
    std::string text;
    FILE *f = fopen(path, "rb");
    int c;
    while (f && (c = fgetc(f)) != EOF)
        text.push_back((char)c);
    if (f)
        fclose(f);
    unlink(path);
    return text;
}

static void WriteAndStop()
{
    ConsoleReset();
    ConsoleGoto(1, 1);
    ConsoleWrite("\xC9\xCD\xBB");
    ConsoleGoto(1, 25);
    ConsoleWrite("Error on file   ");
    exit(2);
}

static void PositionOnlyAndStop()
{
    ConsoleReset();
    ConsoleGoto(5, 5);
    exit(1);
}

static void WriteAndEnd()
{
    ConsoleReset();
    ConsoleGoto(1, 1);
    ConsoleWrite("done");
    exit(0);
}

TEST_F(ConsoleTest, ProcessEndDumpsTheFinalScreen)
{
    int status = 0;
    std::string text = RunWithStdoutToFile(WriteAndStop, &status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(text, "\u2554\u2550\u2557\n" + std::string(23, '\n') + "Error on file\n");

    text = RunWithStdoutToFile(WriteAndEnd, &status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(text, "done\n" + std::string(24, '\n'));
}

TEST_F(ConsoleTest, RunThatWroteNothingDumpsNothing)
{
    int status = 0;
    std::string text = RunWithStdoutToFile(PositionOnlyAndStop, &status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(text, "");
}

// A terminal as the console may use it: cursor moves (CSI row;col H),
// erasing (CSI J, CSI 2 J), CR, LF (scrolling at the bottom row) and UTF-8
// glyphs. Anything else, a control code above all, is recorded as a fault.
struct FakeTerminal {
    int columns, rows;
    std::vector<std::vector<std::string>> cells;
    int row = 1, column = 1;
    bool wrapPending = false;
    std::string faults;

    FakeTerminal(int c, int r, const char *fill = "#") { Resize(c, r, fill); }

    // A resized terminal moves or rewraps what it showed: unknown contents.
    void Resize(int c, int r, const char *fill = "#")
    {
        columns = c;
        rows = r;
        cells.assign((size_t)r, std::vector<std::string>((size_t)c, fill));
        row = std::min(row, r);
        column = std::min(column, c);
        wrapPending = false;
    }

    void LineFeed()
    {
        if (row < rows) {
            row++;
            return;
        }
        cells.erase(cells.begin());
        cells.push_back(std::vector<std::string>((size_t)columns, " "));
    }

    void Erase(int fromRow, int fromColumn)
    {
        for (int r = fromRow; r <= rows; r++)
            for (int c = (r == fromRow ? fromColumn : 1); c <= columns; c++)
                cells[(size_t)r - 1][(size_t)c - 1] = " ";
    }

    void Put(const std::string &glyph)
    {
        if (wrapPending) {
            column = 1;
            LineFeed();
            wrapPending = false;
        }
        cells[(size_t)row - 1][(size_t)column - 1] = glyph;
        if (column < columns)
            column++;
        else
            wrapPending = true;
    }

    void Apply(const std::string &bytes)
    {
        size_t i = 0;
        while (i < bytes.size()) {
            unsigned char b = (unsigned char)bytes[i];
            if (b == 0x1b) {
                size_t j = i + 1;
                if (j >= bytes.size() || bytes[j] != '[') {
                    faults += "lone ESC; ";
                    return;
                }
                std::vector<int> params(1, 0);
                bool given = false;
                for (j++; j < bytes.size() && (isdigit((unsigned char)bytes[j]) || bytes[j] == ';'); j++) {
                    if (bytes[j] == ';') {
                        params.push_back(0);
                    } else {
                        params.back() = params.back() * 10 + (bytes[j] - '0');
                        given = true;
                    }
                }
                char final = j < bytes.size() ? bytes[j] : '?';
                if (final == 'H' && (params.size() == 2 || !given)) {
                    row = std::max(1, std::min(params[0], rows));
                    column = std::max(1, std::min(params.size() == 2 ? params[1] : 1, columns));
                    wrapPending = false;
                } else if (final == 'J' && params.size() == 1 && (params[0] == 0 || params[0] == 2)) {
                    if (params[0] == 2)
                        Erase(1, 1);
                    else
                        Erase(row, column);
                } else {
                    faults += "sequence " + bytes.substr(i + 1, j - i) + "; ";
                }
                i = j + 1;
            } else if (b == '\n') {
                LineFeed();
                wrapPending = false;
                i++;
            } else if (b == '\r') {
                column = 1;
                wrapPending = false;
                i++;
            } else if (b < 0x20 || b == 0x7f || (b >= 0x80 && b < 0xc2) || b > 0xef) {
                faults += "byte " + std::to_string(b) + "; ";
                i++;
            } else {
                size_t n = b < 0x80 ? 1 : b < 0xe0 ? 2 : 3;
                Put(bytes.substr(i, n));
                i += n;
            }
        }
    }

    // The 80 x 25 corner whose bottom row is `bottom` rows above the last,
    // as the dump writes it: trailing blanks removed, each line ending in LF.
    std::string Corner(int bottom = 0) const
    {
        std::string text;
        for (int r = rows - bottom - CONSOLE_ROWS; r < rows - bottom; r++) {
            std::string line;
            size_t kept = 0;
            for (int c = 0; c < CONSOLE_COLUMNS; c++) {
                line += cells[(size_t)r][(size_t)c];
                if (cells[(size_t)r][(size_t)c] != " ")
                    kept = line.size();
            }
            text += line.substr(0, kept) + "\n";
        }
        return text;
    }

    // What lies outside the corner, blanks shown as '.', one row a line.
    std::string Outside(int bottom = 0) const
    {
        std::string text;
        for (int r = 0; r < rows; r++) {
            bool inCorner = r >= rows - bottom - CONSOLE_ROWS && r < rows - bottom;
            for (int c = inCorner ? CONSOLE_COLUMNS : 0; c < columns; c++)
                text += cells[(size_t)r][(size_t)c] == " " ? "." : cells[(size_t)r][(size_t)c];
            text += "\n";
        }
        return text;
    }
};

// Runs `body` on a pseudo-terminal of the given size and returns all it showed.
static std::string RunOnTerminal(void (*body)(), unsigned short columns, unsigned short rows, const char *term)
{
    struct winsize ws = {};
    ws.ws_col = columns;
    ws.ws_row = rows;
    int master = -1;
    fflush(stdout);
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        setenv("TERM", term, 1);
        body();
        _exit(99);
    }
    EXPECT_GT(pid, 0);
    std::string shown;
    char buf[4096];
    for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0)
            shown.append(buf, (size_t)n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;  // EIO once the child is gone
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return shown;
}

static void ScrollAtTheBottom()
{
    ConsoleReset();
    ConsoleGoto(1, 25);
    ConsoleWrite("Hi\x01\n");
    exit(0);
}

static void WrapAtColumnEighty()
{
    ConsoleReset();
    ConsoleGoto(1, 1);
    ConsoleWrite(std::string(81, 'a').c_str());
    ConsoleGoto(1, 25);
    exit(0);
}

TEST_F(ConsoleTest, LargeTerminalShowsTheScreenInTheBottomLeftCorner)
{
    // The first frame pushes the shell's lines up with 25 line feeds (the
    // terminal adds its CR) and clears the corner, rows 6 to 30 of a 30-row
    // terminal; control bytes go out as glyphs; the end leaves the cursor on
    // a line below the screen and dumps nothing.
    std::string shown = RunOnTerminal(ScrollAtTheBottom, 100, 30, "xterm");
    std::string lineFeeds;
    for (int i = 0; i < 25; i++)
        lineFeeds += "\r\n";
    EXPECT_EQ(shown, lineFeeds + "\x1b[6;1H\x1b[J\x1b[29;1HHi\u263a\x1b[30;1H\r\n");
    FakeTerminal terminal(100, 30);
    terminal.Apply(shown);
    EXPECT_EQ(terminal.faults, "");
    EXPECT_EQ(terminal.Corner(1), std::string(23, '\n') + "Hi\u263a\n\n");

    // After column 80 the next cell is positioned.
    shown = RunOnTerminal(WrapAtColumnEighty, 80, 30, "xterm");
    EXPECT_EQ(shown, lineFeeds + "\x1b[6;1H\x1b[J" + std::string(80, 'a') + "\x1b[7;1Ha\x1b[30;1H\r\n");
}

TEST_F(ConsoleTest, SmallOrDumbTerminalGetsTheDumpAtTheEnd)
{
    const struct {
        unsigned short columns, rows;
        const char *term;
    } cases[] = {
        {79, 30, "xterm"},
        {100, 24, "xterm"},
        {100, 30, "dumb"},
    };
    for (const auto &c : cases) {
        std::string shown = RunOnTerminal(ScrollAtTheBottom, c.columns, c.rows, c.term);
        std::string lines;
        for (int i = 0; i < 23; i++)
            lines += "\r\n";
        EXPECT_EQ(shown, lines + "Hi\u263a\r\n\r\n") << c.columns << "x" << c.rows << " " << c.term;
    }
}

// ---- Frames, through the test terminal ----

static std::vector<std::string> Writes;

static void CaptureWrite(const char *bytes, size_t length)
{
    Writes.emplace_back(bytes, length);
}

static const long long MS = 1000000;
static const long long FRAME = 1000000000 / 30;

static std::string LineFeeds(int count)
{
    return std::string((size_t)count, '\n');
}

// A 100 x 30 terminal: the screen's row 1 is terminal row 6, row 25 row 30.
class LiveConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ConsoleReset();
        Writes.clear();
        ConsoleTestTerminal(CaptureWrite, 100, 30);
        ConsoleTestClock(0);
    }
    void TearDown() override
    {
        ConsoleTestTerminal(nullptr, 0, 0);
        ConsoleReset();
    }

    void At(long long nanoseconds, int column, int row, const char *text)
    {
        ConsoleTestClock(nanoseconds);
        ConsoleGoto(column, row);
        ConsoleWrite(text);
    }

    std::string Everything() const
    {
        std::string all;
        for (const std::string &w : Writes)
            all += w;
        return all;
    }
};

TEST_F(LiveConsoleTest, FirstWriteDrawsTheScreenInOneWrite)
{
    At(0, 3, 2, "Hi");
    ASSERT_EQ(Writes.size(), 1u);
    EXPECT_EQ(Writes[0], LineFeeds(25) + "\x1b[6;1H\x1b[J\x1b[7;3HHi");

    // Over a terminal full of the shell's lines, the corner ends as the screen.
    FakeTerminal terminal(100, 30);
    terminal.Apply(Writes[0]);
    EXPECT_EQ(terminal.faults, "");
    EXPECT_EQ(terminal.Corner(), ScreenText());
    EXPECT_EQ(terminal.row, 7);
    EXPECT_EQ(terminal.column, 5);
}

TEST_F(LiveConsoleTest, ChangesWithinAThirtiethOfASecondWaitAndGoOutAsChangedCellsOnly)
{
    At(0, 3, 2, "Hi");
    At(10 * MS, 1, 1, "A");
    At(FRAME - 1, 10, 3, "B");
    ConsoleGoto(1, 25);  // positioning alone never draws
    ASSERT_EQ(Writes.size(), 1u);

    // "H" is rewritten unchanged and is not sent; cells go out row by row;
    // the cursor ends where the screen's is.
    At(FRAME, 3, 2, "Hx");
    ASSERT_EQ(Writes.size(), 2u);
    EXPECT_EQ(Writes[1], "\x1b[6;1HA\x1b[7;4Hx\x1b[8;10HB\x1b[7;5H");

    // The next interval is counted from that frame.
    At(2 * FRAME - 1, 1, 1, "C");
    EXPECT_EQ(Writes.size(), 2u);
    At(2 * FRAME, 1, 1, "C");
    ASSERT_EQ(Writes.size(), 3u);
    EXPECT_EQ(Writes[2], "\x1b[6;1HC");

    FakeTerminal terminal(100, 30);
    terminal.Apply(Everything());
    EXPECT_EQ(terminal.faults, "");
    EXPECT_EQ(terminal.Corner(), ScreenText());
}

TEST_F(LiveConsoleTest, ScrollsGoOutAsLineFeedsAtTheBottomRow)
{
    At(0, 1, 25, "one\ntwo\nthree");
    ASSERT_EQ(Writes.size(), 1u);
    EXPECT_EQ(Writes[0], LineFeeds(25) + "\x1b[6;1H\x1b[J\x1b[28;1Hone\x1b[29;1Htwo\x1b[30;1Hthree");

    // Two scrolls: two line feeds at row 30, then only row 24 is new.
    ConsoleTestClock(40 * MS);
    ConsoleWrite("\nfour\n");
    ASSERT_EQ(Writes.size(), 2u);
    EXPECT_EQ(Writes[1], "\x1b[30;1H\n\n\x1b[29;1Hfour\x1b[30;1H");

    // More scrolls than rows: 25 line feeds blank the corner; the cursor is
    // at row 30, column 1 already.
    ConsoleTestClock(80 * MS);
    ConsoleWrite("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nlast");
    ASSERT_EQ(Writes.size(), 3u);
    EXPECT_EQ(Writes[2], LineFeeds(25) + "last");

    FakeTerminal terminal(100, 30);
    terminal.Apply(Everything());
    EXPECT_EQ(terminal.faults, "");
    EXPECT_EQ(terminal.Corner(), ScreenText());
}

TEST_F(LiveConsoleTest, TheEndDrawsWhatNoFrameShowedAndLeavesTheCursorBelowTheScreen)
{
    At(0, 3, 2, "Hi");
    At(1 * MS, 1, 25, "End");
    ConsoleGoto(40, 12);
    ASSERT_EQ(Writes.size(), 1u);
    ConsoleTestEnd();
    ASSERT_EQ(Writes.size(), 2u);
    EXPECT_EQ(Writes[1], "\x1b[30;1HEnd\x1b[30;1H\n");

    // The line feed lifted the screen by a row; the cursor is on the blank
    // last row, column 1.
    FakeTerminal terminal(100, 30);
    terminal.Apply(Everything());
    EXPECT_EQ(terminal.faults, "");
    EXPECT_EQ(terminal.Corner(1), ScreenText());
    EXPECT_EQ(terminal.row, 30);
    EXPECT_EQ(terminal.column, 1);
    EXPECT_EQ(terminal.Corner().substr(terminal.Corner().size() - 1), "\n");
}

TEST_F(LiveConsoleTest, EndWithNothingWrittenWritesNothing)
{
    ConsoleGoto(5, 5);
    ConsoleTestEnd();
    EXPECT_TRUE(Writes.empty());
}

TEST_F(LiveConsoleTest, AResizeRedrawsTheWholeScreenAtTheNewCorner)
{
    At(0, 1, 1, "top");
    At(1 * MS, 1, 25, "bottom");
    ConsoleTestResize(120, 40);
    At(2 * MS, 7, 25, "!");
    ASSERT_EQ(Writes.size(), 1u);  // the redraw waits for its frame

    // Cleared, then every cell that is not blank, at rows 16 to 40.
    At(FRAME, 8, 25, "?");
    ASSERT_EQ(Writes.size(), 2u);
    EXPECT_EQ(Writes[1], "\x1b[H\x1b[2J\x1b[16;1Htop\x1b[40;1Hbottom!?");

    FakeTerminal terminal(100, 30);
    terminal.Apply(Writes[0]);
    terminal.Resize(120, 40);
    terminal.Apply(Writes[1]);
    EXPECT_EQ(terminal.faults, "");
    EXPECT_EQ(terminal.Corner(), ScreenText());
    std::string blankRow(120, '.');
    std::string outside;
    for (int r = 1; r <= 15; r++)
        outside += blankRow + "\n";
    for (int r = 16; r <= 40; r++)
        outside += std::string(40, '.') + "\n";
    EXPECT_EQ(terminal.Outside(), outside);
}

TEST_F(LiveConsoleTest, ATerminalBelowEightyByTwentyFiveGetsTheDumpAfterAClear)
{
    const struct {
        int columns, rows;
    } cases[] = {{79, 30}, {100, 24}, {20, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        ConsoleReset();
        Writes.clear();
        ConsoleTestTerminal(CaptureWrite, 100, 30);
        At(0, 1, 1, "top");
        ConsoleTestResize(c.columns, c.rows);
        At(FRAME, 1, 25, "more");
        At(3 * FRAME, 1, 24, "\x01");
        ASSERT_EQ(Writes.size(), 1u);  // nothing drawn while small
        ConsoleTestEnd();
        ASSERT_EQ(Writes.size(), 2u);
        EXPECT_EQ(Writes[1], "\x1b[H\x1b[2Jtop\n" + std::string(22, '\n') + "\u263a\nmore\n");
    }
}

TEST_F(LiveConsoleTest, DrawingResumesWhenTheTerminalGrowsBackAndAResizeAtTheEndIsSeen)
{
    At(0, 1, 1, "top");
    ConsoleTestResize(60, 20);
    At(FRAME, 1, 2, "hidden");
    ConsoleTestResize(80, 25);
    At(2 * FRAME, 1, 3, "back");
    ASSERT_EQ(Writes.size(), 2u);
    EXPECT_EQ(Writes[1], "\x1b[H\x1b[2J\x1b[1;1Htop\x1b[2;1Hhidden\x1b[3;1Hback");

    // A resize after the last write is read at the end: the final frame is
    // a whole redraw at the new corner.
    ConsoleTestResize(90, 26);
    ConsoleTestEnd();
    ASSERT_EQ(Writes.size(), 3u);
    EXPECT_EQ(Writes[2], "\x1b[H\x1b[2J\x1b[2;1Htop\x1b[3;1Hhidden\x1b[4;1Hback\x1b[26;1H\n");
}

TEST_F(LiveConsoleTest, NoByteOfALabelReachesTheTerminalAsAControlCode)
{
    std::string every;
    for (int b = 0; b < 256; b++)
        if (b != '\n')
            every.push_back((char)b);
    At(0, 1, 1, every.c_str());
    At(FRAME, 1, 20, "\x1b[2J\r\x07\x08\x7f\x9b");
    ConsoleTestEnd();
    FakeTerminal terminal(100, 30);
    terminal.Apply(Everything());
    EXPECT_EQ(terminal.faults, "");
    EXPECT_EQ(terminal.Corner(1), ScreenText());
    // The only control codes sent are ESC [ moves and erases, and LF.
    for (const std::string &w : Writes)
        for (size_t i = 0; i < w.size(); i++) {
            unsigned char b = (unsigned char)w[i];
            if (b == 0x1b)
                EXPECT_EQ(w[i + 1], '[');
            else
                EXPECT_TRUE(b == '\n' || (b >= 0x20 && b != 0x7f)) << (int)b;
        }
}

// Random runs: teletype text with line ends and any byte, positioning, the
// clock moving on by up to two frames, resizes above and below 80 x 25.
// After every write that drew, the terminal shows the screen; no two frames
// are closer than a thirtieth of a second; a write draws at most once; the
// end leaves the screen or the dump.
TEST_F(LiveConsoleTest, RandomRunsEndWithTheTerminalShowingTheScreen)
{
    const unsigned seeds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (unsigned seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ConsoleReset();
        Writes.clear();
        ConsoleTestTerminal(CaptureWrite, 100, 30);
        FakeTerminal terminal(100, 30);
        unsigned state = seed;
        auto next = [&state](unsigned bound) {
            state = state * 1103515245u + 12345u;
            return (state >> 8) % bound;
        };
        long long now = 0;
        long long lastFrame = -FRAME;
        bool large = true;
        for (int step = 0; step < 400; step++) {
            now += (long long)next(2 * FRAME);
            ConsoleTestClock(now);
            if (next(40) == 0) {
                int columns = 70 + (int)next(60);
                int rows = 20 + (int)next(25);
                ConsoleTestResize(columns, rows);
                terminal.Resize(columns, rows);
                large = columns >= 80 && rows >= 25;
            }
            if (next(3) == 0)
                ConsoleGoto(1 + (int)next(80), 1 + (int)next(25));
            std::string text;
            size_t length = next(120);
            for (size_t i = 0; i < length; i++)
                text.push_back(next(8) == 0 ? '\n' : next(4) == 0 ? (char)next(256) : (char)('a' + next(26)));
            size_t before = Writes.size();
            ConsoleWriteBytes(text.data(), text.size());
            ASSERT_LE(Writes.size(), before + 1);
            if (Writes.size() == before + 1) {
                ASSERT_TRUE(large);
                ASSERT_GE(now - lastFrame, FRAME);
                lastFrame = now;
                terminal.Apply(Writes.back());
                ASSERT_EQ(terminal.faults, "");
                ASSERT_EQ(terminal.Corner(), ScreenText()) << "step " << step;
            }
        }
        ConsoleTestEnd();
        if (large) {
            terminal.Apply(Writes.back());
            EXPECT_EQ(terminal.faults, "");
            EXPECT_EQ(terminal.Corner(1), ScreenText());
        } else {
            EXPECT_EQ(Writes.back(), "\x1b[H\x1b[2J" + ScreenText());
        }
    }
}

}  // namespace
