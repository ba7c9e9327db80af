// The live terminal end to end: the real program in a tmux pane at 80 x 25
// and 120 x 40, with and without S, and resized during an S run. What the
// pane shows at the end must be the screen that a piped run of the same
// board dumps: in the bottom-left corner, with the cursor on the line
// below, or after a shrink below 80 x 25, the dump itself.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "board_fixture.h"

namespace {

const int WAIT_LIMIT_MS = 30000;
const char RUN_ENDED_TITLE[] = "korvant-run-ended";

std::string Quoted(const std::string &text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string CommandOutput(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

void SleepMs(int ms)
{
    usleep((useconds_t)ms * 1000);
}

bool TmuxInstalled()
{
    return system("command -v tmux >/dev/null 2>&1") == 0;
}

// A tmux server of the test's own (its own socket in the test's folder, no
// configuration) with one pane. Every tmux call is bounded by `timeout`.
class TmuxPane {
public:
    explicit TmuxPane(const std::string &folder)
    {
        static int serial;
        socket_ = folder + "/tmux-" + std::to_string(serial++);
    }
    ~TmuxPane() { Tmux("kill-server 2>/dev/null"); }

    bool Start(const std::string &command, int columns, int rows)
    {
        return Tmux("new-session -d -s run -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
                    Quoted(command)) == 0;
    }
    int Tmux(const std::string &args) const { return system(Prefix(args).c_str()); }
    std::string Output(const std::string &args) const { return CommandOutput(Prefix(args)); }
    std::string Title() const { return Output("display-message -p -t run '#{pane_title}'"); }

    // Waits until the pane's terminal has been resized (tmux may do it a
    // little after the command).
    bool WaitForSize(int columns, int rows) const
    {
        std::string tty = Output("display-message -p -t run '#{pane_tty}'");
        if (!tty.empty() && tty.back() == '\n')
            tty.pop_back();
        int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return false;
        bool resized = false;
        for (int waited = 0; waited < WAIT_LIMIT_MS && !resized; waited += 5) {
            struct winsize ws;
            resized = ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col == columns && ws.ws_row == rows;
            if (!resized)
                SleepMs(5);
        }
        close(fd);
        return resized;
    }

    // Waits until the pane has taken in everything the run wrote: the
    // runner sets the pane's title after the run, and tmux reads the pane's
    // output in order.
    bool WaitForRunEnd() const
    {
        for (int waited = 0; waited < WAIT_LIMIT_MS; waited += 20) {
            if (Title() == std::string(RUN_ENDED_TITLE) + "\n")
                return true;
            SleepMs(20);
        }
        return false;
    }

private:
    std::string Prefix(const std::string &args) const
    {
        return "timeout 10 tmux -S " + Quoted(socket_) + " -f /dev/null " + args;
    }
    std::string socket_;
};

// A board copied twice: one copy runs piped, the other in the pane.
class TmuxConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TmuxInstalled())
            GTEST_SKIP() << "tmux is not installed (.ci/run installs it); the live terminal is not tested";
        char pattern[] = "/tmp/korvant-tmux-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work = pattern;
    }
    void TearDown() override
    {
        if (!work.empty()) {
            EXPECT_EQ(system(("rm -rf " + Quoted(work)).c_str()), 0);
        }
    }

    std::string CopyBoard(const std::string &from, const std::string &name)
    {
        std::string to = work + "/" + name;
        std::string command = "rm -rf " + Quoted(to) + " && mkdir " + Quoted(to) + " && cp -a " + Quoted(from + "/.") +
                              " " + Quoted(to + "/");
        EXPECT_EQ(system(command.c_str()), 0);
        return to;
    }

    // The screen a piped run of `board` dumps.
    std::string PipedScreen(const std::string &board, const std::string &options)
    {
        std::string dir = CopyBoard(board, "piped");
        std::string command = "cd " + Quoted(dir) + " && env -u WINEPREFIX " + Quoted(KORVANT_BINARY) + " " + options +
                              " >screen.txt 2>/dev/null";
        EXPECT_EQ(system(command.c_str()), 0) << command;
        return ReadFile(dir + "/screen.txt");
    }

    // A script that runs korvant in a fresh copy of `board` (its pid in
    // run.pid, its exit status in run.status), then marks the end.
    std::string Runner(const std::string &board, const std::string &options)
    {
        std::string dir = CopyBoard(board, "live");
        std::string script = dir + "/run.sh";
        std::string text = "cd " + Quoted(dir) + " || exit 1\n" +
                           "unset WINEPREFIX\n"
                           "sh -c 'echo $$ >run.pid; exec \"$0\" \"$@\"' " +
                           Quoted(KORVANT_BINARY) + " " + options +
                           "\n"
                           "echo $? >run.status\n"
                           "printf '\\033]2;" +
                           RUN_ENDED_TITLE +
                           "\\007'\n"
                           "exec sleep 60\n";
        FILE *f = fopen(script.c_str(), "w");
        EXPECT_NE(f, nullptr);
        if (f != nullptr) {
            fputs(text.c_str(), f);
            fclose(f);
        }
        liveDir = dir;
        return "sh " + Quoted(script);
    }

    std::string work;
    std::string liveDir;
};

// The pane at the end: the 25 rows above the cursor's row are the screen,
// as the dump writes it; the cursor's row is blank.
void ExpectCornerIsTheScreen(const TmuxPane &pane, int rows, const std::string &screen)
{
    std::vector<std::string> lines = Lines(pane.Output("capture-pane -p -t run -S -1"));
    ASSERT_EQ(lines.size(), (size_t)rows + 1);
    std::string corner;
    for (size_t i = lines.size() - 26; i < lines.size() - 1; i++)
        corner += lines[i] + "\n";
    EXPECT_EQ(corner, screen);
    EXPECT_EQ(lines.back(), "");
    EXPECT_EQ(pane.Output("display-message -p -t run '#{cursor_x},#{cursor_y}'"),
              "0," + std::to_string(rows - 1) + "\n");
}

std::string SampleBoard()
{
    return KORVANT_SOURCE_DIR "/examples/board";
}

TEST_F(TmuxConsoleTest, PaneEndsShowingThePipedScreenOfTheSampleBoard)
{
    const struct {
        int columns, rows;
        const char *options;
    } cases[] = {
        {80, 25, "FDI"},
        {80, 25, "FDIS"},
        {120, 40, "FDI"},
        {120, 40, "FDIS"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + " " + c.options);
        std::string screen = PipedScreen(SampleBoard(), c.options);
        ASSERT_EQ(Lines(screen).size(), 25u);
        TmuxPane pane(work);
        ASSERT_TRUE(pane.Start(Runner(SampleBoard(), c.options), c.columns, c.rows));
        ASSERT_TRUE(pane.WaitForRunEnd()) << "the run did not end within 30 s";
        EXPECT_EQ(ReadFile(liveDir + "/run.status"), "0\n");
        ExpectCornerIsTheScreen(pane, c.rows, screen);
    }
}

// A board whose S run takes a while: 16,383 labels over 300 directories,
// as the benchmark makes it, in a fixed shuffled order.
void MakeLargeBoard(Board &board)
{
    board.WriteDefaultConfig();
    const int labels = 16383;
    const int directories = 300;
    std::vector<Label> list;
    for (int i = 0; i < labels; i++) {
        char path[64];
        char label[64];
        int d = i % directories;
        if (i < directories) {
            snprintf(path, sizeof path, "C:\\FILES\\AREA%03d", d);
            snprintf(label, sizeof label, "Area number %d", d);
            char host[64];
            snprintf(host, sizeof host, "FILES/AREA%03d", d);
            board.MakeDir(host);
            list.push_back({path, label, 852076800 + i * 1000, 0});
        } else {
            snprintf(path, sizeof path, "C:\\FILES\\AREA%03d\\F%07d.ZIP", d, i);
            snprintf(label, sizeof label, "File %d of the board", i);
            char host[64];
            snprintf(host, sizeof host, "FILES/AREA%03d/F%07d.ZIP", d, i);
            board.MakeFile(host, 1);
            list.push_back({path, label, 852076800 + i * 1000, 1});
        }
    }
    unsigned state = 17;
    for (size_t i = list.size() - 1; i > 0; i--) {
        state = state * 1103515245u + 12345u;
        std::swap(list[i], list[(state >> 8) % (i + 1)]);
    }
    board.WriteLabels(list);
}

char ProcessState(pid_t pid)
{
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// Stops the run and waits until it is stopped; false when it ended first.
bool StopRun(pid_t pid)
{
    if (kill(pid, SIGSTOP) != 0)
        return false;
    for (int waited = 0; waited < WAIT_LIMIT_MS; waited += 1) {
        char state = ProcessState(pid);
        if (state == 'T' || state == 't')
            return true;
        if (state != 'R' && state != 'S' && state != 'D')
            return false;  // ended before the stop
        SleepMs(1);
    }
    return false;
}

// Starts an S run in an 80 x 25 pane, stops it once the panel shows it at
// work, resizes the pane, and lets it go on, so that the resize lands in the
// middle of the run. False when the run ended before it could be stopped.
// (Waiting for the panel alone lost the race: a fast machine is through the
// whole run within a few looks at the pane. The run is let on a millisecond
// at a time instead.)
bool RunResizedMidway(TmuxPane &pane, const std::string &runner, const std::string &dir, int columns, int rows)
{
    if (!pane.Start(runner, 80, 25))
        return false;
    pid_t pid = 0;
    for (int waited = 0; waited < WAIT_LIMIT_MS && pid == 0; waited += 1) {
        pid = (pid_t)atoi(ReadFile(dir + "/run.pid").c_str());
        if (pid == 0)
            SleepMs(1);
    }
    if (pid == 0 || !StopRun(pid))
        return false;
    bool working = false;
    for (int steps = 0; steps < WAIT_LIMIT_MS && !working; steps++) {
        if (pane.Title() == std::string(RUN_ENDED_TITLE) + "\n")
            return false;
        std::string shown = pane.Output("capture-pane -p -t run");
        working = shown.find("please wait") != std::string::npos || shown.find("Soms") != std::string::npos;
        if (working)
            break;
        kill(pid, SIGCONT);
        SleepMs(1);
        if (!StopRun(pid))
            return false;
    }
    bool resized = working &&
                   pane.Tmux("resize-window -t run -x " + std::to_string(columns) + " -y " + std::to_string(rows)) ==
                       0 &&
                   pane.WaitForSize(columns, rows);
    kill(pid, SIGCONT);
    return resized;
}

TEST_F(TmuxConsoleTest, ResizeDuringAnSRunRedrawsAtTheNewCornerOrEndsWithTheDump)
{
    Board source;
    MakeLargeBoard(source);
    std::string screen = PipedScreen(source.home, "S");
    ASSERT_EQ(Lines(screen).size(), 25u);

    const struct {
        int columns, rows;
    } cases[] = {{120, 40}, {60, 20}};
    for (const auto &c : cases) {
        SCOPED_TRACE("80x25 resized to " + std::to_string(c.columns) + "x" + std::to_string(c.rows));
        bool midway = false;
        for (int attempt = 0; attempt < 3 && !midway; attempt++) {
            TmuxPane pane(work);
            std::string runner = Runner(source.home, "S");
            midway = RunResizedMidway(pane, runner, liveDir, c.columns, c.rows);
            if (!midway) {
                fprintf(stderr, "attempt %d: the run ended before it could be resized\n", attempt + 1);
                continue;
            }
            ASSERT_TRUE(pane.WaitForRunEnd()) << "the run did not end within 30 s";
            EXPECT_EQ(ReadFile(liveDir + "/run.status"), "0\n");
            if (c.columns >= 80 && c.rows >= 25) {
                ExpectCornerIsTheScreen(pane, c.rows, screen);
                continue;
            }
            // Too small: cleared, then the dump, its long lines wrapped; joined
            // again, the last lines of the pane are the dump's.
            std::vector<std::string> lines = Lines(pane.Output("capture-pane -p -J -t run -S -"));
            for (std::string &line : lines)
                line.erase(line.find_last_not_of(' ') + 1);
            while (!lines.empty() && lines.back().empty())
                lines.pop_back();
            std::vector<std::string> dump = Lines(screen);
            while (!dump.empty() && dump.back().empty())
                dump.pop_back();
            ASSERT_GE(lines.size(), dump.size());
            std::vector<std::string> tail(lines.end() - (long)dump.size(), lines.end());
            EXPECT_EQ(tail, dump);
        }
        EXPECT_TRUE(midway) << "the run ended before it could be resized, three times";
    }
}

}  // namespace
