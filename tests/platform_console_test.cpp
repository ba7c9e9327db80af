// The 80 x 25 console: teletype wrapping and scrolling, positioning, code
// page 437 glyphs in the dump, the dump at the process end, and live
// rendering on a terminal.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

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
        { 0, 0, 1, 1 }, { -5, 3, 1, 3 }, { 81, 26, 80, 25 }, { 40, 100, 40, 25 }, { 46, 14, 46, 14 },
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
    EXPECT_EQ(n, 3u);                                // one whole glyph fits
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
            break;                                   // EIO once the child is gone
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

TEST_F(ConsoleTest, LargeTerminalShowsEveryChangeInTheBottomLeftCorner)
{
    // Row 25 of the screen is row 30 of a 30-row terminal; the line feed is
    // the scroll (the terminal adds its CR); control bytes go out as glyphs;
    // nothing is dumped at the end.
    EXPECT_EQ(RunOnTerminal(ScrollAtTheBottom, 100, 30, "xterm"),
              "\x1b[30;1HHi\u263a\x1b[30;1H\r\n");
    // Row 1 is terminal row 6; after column 80 the next cell is positioned.
    EXPECT_EQ(RunOnTerminal(WrapAtColumnEighty, 80, 30, "xterm"),
              "\x1b[6;1H" + std::string(80, 'a') + "\x1b[7;1Ha\x1b[30;1H");
}

TEST_F(ConsoleTest, SmallOrDumbTerminalGetsTheDumpAtTheEnd)
{
    const struct {
        unsigned short columns, rows;
        const char *term;
    } cases[] = {
        { 79, 30, "xterm" },
        { 100, 24, "xterm" },
        { 100, 30, "dumb" },
    };
    for (const auto &c : cases) {
        std::string shown = RunOnTerminal(ScrollAtTheBottom, c.columns, c.rows, c.term);
        std::string lines;
        for (int i = 0; i < 23; i++)
            lines += "\r\n";
        EXPECT_EQ(shown, lines + "Hi\u263a\r\n\r\n") << c.columns << "x" << c.rows << " " << c.term;
    }
}

} // namespace
