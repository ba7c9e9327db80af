// What the sysop is told and what the program leaves alone: the line on
// standard error (and in the debug log) for every stop and every FILES.BBS
// failure, the help and version words and a command line of several words,
// and lists kept hidden on a file system without extended attributes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "platform/faults.h"

namespace {

// Every occurrence of "<home>" in `text` replaced by the board home.
std::string AtHome(const Board &board, std::string text)
{
    for (size_t at = text.find("<home>"); at != std::string::npos; at = text.find("<home>", at))
        text.replace(at, 6, board.home);
    return text;
}

std::string StatusRow(const std::string &text46)
{
    return Utf8FromCp437("\xB3 Status: " + text46 + std::string(22, ' ') + "\xB3");
}
const std::string NOTICE = "Continuing without FILES.BBS creation!        ";

// C:\FILES\A.ZIP, then C:\FILES\SUB\B.ZIP after the description of SUB: the
// lists switch into C:\FILES and then into C:\FILES\SUB.
void LayOutSmallBoard(Board &board)
{
    board.WriteDefaultConfig();
    board.MakeFile("FILES/A.ZIP", 10);
    board.MakeFile("FILES/SUB/B.ZIP", 20);
    board.WriteLabels({
        {"C:\\FILES\\SUB\\B.ZIP", "Second", UtcStamp(1997, 3, 5), 20},
        {"C:\\FILES\\A.ZIP", "First", UtcStamp(1997, 3, 5), 10},
        {"C:\\FILES\\SUB", "Sub", UtcStamp(1997, 3, 5), 0},
    });
}

// ---- Every stop says on standard error what failed where ------------------------

struct Stop {
    const char *what;
    std::function<void(Board &)> layOut;
    std::function<void()> prepare;  // in the run's process
    int status;
    std::string message;  // as on the screen
    std::string detail;   // what follows it on stderr, "<home>" for the board home
    bool onStatusRow;     // the message stands at column 11 of row 23
    bool logOpen;         // the debug log is open when the run stops
};

TEST(StopDiagnostics, EveryStopPrintsItsLineOnStandardErrorAndUnderLInTheLog)
{
    const Stop stops[] = {
        {"missing KORVANT.CFG", [](Board &) {}, nullptr, 1, "KORVANT.CFG",
         ": <home>/KORVANT.CFG: No such file or directory", true, true},
        {"KORVANT.CFG ending before its fourth entry",
         [](Board &board) { board.WriteText(board.InHome("KORVANT.CFG"), Dos("PI4KVT\nC:\\BBS\\\n")); }, nullptr, 1,
         "KORVANT.CFG", ": KORVANT.CFG has 2 of its 4 entries", true, true},
        {"KORVANT.CFG of comments alone",
         [](Board &board) { board.WriteText(board.InHome("KORVANT.CFG"), Dos("# PI4KVT\n# C:\\BBS\\\n")); }, nullptr, 1,
         "KORVANT.CFG", ": KORVANT.CFG has 0 of its 4 entries", true, true},
        {"missing YAPPLBL.SYS", [](Board &board) { board.WriteDefaultConfig(); }, nullptr, 1,
         "Open error on file: YAPPLBL.SYS", ": <home>/dosdevices/c:/BBS/YAPPLBL.SYS: No such file or directory", true,
         true},
        {"BasePath without its final backslash",
         [](Board &board) {
             LayOutSmallBoard(board);
             board.WriteConfig("PI4KVT", "C:\\BBS", "C: \\FILES", "C: \\UPLOADS");
         },
         nullptr, 1, "Open error on file: YAPPLBL.SYS",
         ": <home>/dosdevices/c:/BBSYAPPLBL.SYS: No such file or directory; "
         "BasePath C:\\BBS does not end in a backslash",
         true, true},
        {"an empty label file",
         [](Board &board) {
             LayOutSmallBoard(board);
             board.WriteRecords({});
         },
         nullptr, 1, "Error malloc, insufficient memory to allocate new block !",
         ": YAPPLBL.SYS holds no label: make them with korvant-labels import", true, true},
        {"drive C: without an entry",
         [](Board &board) {
             LayOutSmallBoard(board);
             unlink(board.InHome("dosdevices/c:").c_str());
         },
         nullptr, 1, "Open error on file: YAPPLBL.SYS", ": drive C: has no entry in <home>/dosdevices", true, true},
        {"WINEPREFIX pointing elsewhere",
         [](Board &board) {
             LayOutSmallBoard(board);
             mkdir(board.InHome("wine").c_str(), 0755);
         },
         [] {
             char cwd[4096];
             if (getcwd(cwd, sizeof cwd) != nullptr)
                 setenv("WINEPREFIX", (std::string(cwd) + "/wine").c_str(), 1);
         },
         1, "Open error on file: YAPPLBL.SYS",
         ": drive C: has no entry in <home>/wine/dosdevices; the drives are those of WINEPREFIX=<home>/wine", true,
         true},
        {"a label on a drive without an entry",
         [](Board &board) {
             LayOutSmallBoard(board);
             board.WriteLabels({{"D:\\FILES\\A.ZIP", "Elsewhere", UtcStamp(1997, 3, 5), 10}});
         },
         nullptr, 1, "Drive D: cannot be reached", ": drive D: has no entry in <home>/dosdevices", true, true},
        {"a record that cannot be read", LayOutSmallBoard,
         [] { FaultInjectErrno(FAULT_READ, "YAPPLBL.SYS", ESTALE, false); }, 1, "Read error on file: YAPPLBL.SYS",
         ": <home>/dosdevices/c:/BBS/YAPPLBL.SYS: Stale file handle", true, true},
        {"a new label file that cannot be created", LayOutSmallBoard,
         [] { FaultInjectErrno(FAULT_CREATE, "YAPPLBL.NEW", ENOSPC, true); }, 1, "Open error on file: YAPPLBL.NEW",
         ": <home>/dosdevices/c:/BBS/YAPPLBL.NEW: No space left on device", true, true},
        {"a DESCRIPT.ION that cannot be deleted",
         [](Board &board) {
             LayOutSmallBoard(board);
             board.WriteText(board.OnC("FILES/SUB/DESCRIPT.ION"), "old\r\n");
         },
         [] { FaultInjectErrno(FAULT_DELETE, "C:\\FILES\\SUB\\DESCRIPT.ION", EIO, false); }, 1,
         "Error deleting file: DESCRIPT.ION", ": <home>/dosdevices/c:/FILES/SUB/DESCRIPT.ION: Input/output error", true,
         true},
        {"KORVANT.TOP that cannot be closed",
         [](Board &board) {
             LayOutSmallBoard(board);
             board.WriteText(board.InHome("KORVANT.TOP"), Dos("Welcome\n"));
         },
         [] { FaultInjectErrno(FAULT_CLOSE, "KORVANT.TOP", EIO, false); }, 2, "Close error on file: INDEX.TXT",
         ": <home>/KORVANT.TOP: Input/output error", false, false},
    };
    for (const Stop &stop : stops) {
        for (const char *options : {"FDI", "FDIL"}) {
            SCOPED_TRACE(std::string(stop.what) + ", " + options);
            Board board;
            stop.layOut(board);
            const std::function<void()> prepare = stop.prepare;
            RunResult run = board.Run({options}, [prepare] {
                InUtc();
                alarm(20);
                if (prepare)
                    prepare();
            });
            EXPECT_EQ(run.status, stop.status);
            const std::string line = "korvant: " + stop.message + AtHome(board, stop.detail) + "\n";
            EXPECT_EQ(run.errors, line);
            ASSERT_EQ(run.rows.size(), 25u);
            if (stop.onStatusRow) {
                EXPECT_EQ(ScreenRow(run, 23).substr(10, stop.message.size()), stop.message);
            }
            std::string log = ReadFile(board.InHome("KORVANT.LOG"));
            if (strchr(options, 'L') == nullptr || !stop.logOpen) {
                EXPECT_EQ(log.find("korvant: "), std::string::npos) << log;
                continue;
            }
            // The message as the Parts give it, then the same line as on stderr.
            const std::string tail = Dos(stop.message + "\n" + (stop.detail.empty() ? "" : line));
            ASSERT_GE(log.size(), tail.size()) << log;
            EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
        }
    }
}

// Roots mistyped in KORVANT.CFG: the run completes and writes no list, and
// says so once; a run that asks for no list says nothing.
TEST(StopDiagnostics, ARunWithNoLabelUnderItsRootsSaysSo)
{
    for (const char *options : {"FDI", "I", ""}) {
        SCOPED_TRACE(options);
        Board board;
        LayOutSmallBoard(board);
        board.WriteConfig("PI4KVT", "C:\\BBS\\", "C: \\NOWHERE", "C: \\NEITHER");
        RunResult run = board.Run({options}, InUtc);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.errors, options[0] == '\0' ? ""
                                                 : "korvant: no label lies under C:\\NOWHERE or C:\\NEITHER: "
                                                   "no lists were written\n");
        EXPECT_FALSE(FileExists(board.OnC("FILES/DESCRIPT.ION")));
    }
}

// A text of the index that is there but cannot be opened (a full table of
// descriptors, a refused read) is left out as before, with a line on
// standard error; one that is not there is left out silently.
TEST(IndexTextDiagnostics, AnUnopenedTextIsLeftOutWithALine)
{
    const struct {
        const char *name;
        int err;
        const char *line;  // after "korvant: ", "" for none
    } cases[] = {
        {"KORVANT.DTP", EMFILE,
         "KORVANT.DTP cannot be opened: <home>/KORVANT.DTP: Too many open files; INDEX.TXT is written without it"},
        {"KORVANT.TOP", EACCES,
         "KORVANT.TOP cannot be opened: <home>/KORVANT.TOP: Permission denied; INDEX.TXT is written without it"},
        {"KORVANT.BOT", EIO,
         "KORVANT.BOT cannot be opened: <home>/KORVANT.BOT: Input/output error; INDEX.TXT is written without it"},
        {"KORVANT.TOP", ENOENT, ""},
    };
    Board plain;
    LayOutSmallBoard(plain);
    RunResult bare = plain.Run({"FDI"}, InUtc);
    ASSERT_EQ(bare.status, 0) << bare.errors;
    const std::string without = ReadFile(plain.OnC("BBS/INDEX.TXT"));
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + strerror(c.err));
        Board board;
        LayOutSmallBoard(board);
        board.WriteText(board.InHome(c.name), Dos("====\nDirectory: $dir70$\n"));
        const char *name = c.name;
        int err = c.err;
        RunResult run = board.Run({"FDI"}, [name, err] {
            InUtc();
            FaultInjectErrno(FAULT_OPEN, name, err, true);
        });
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.errors, c.line[0] == '\0' ? "" : "korvant: " + AtHome(board, c.line) + "\n");
        // The index as a board without that text gives it (but for its time).
        EXPECT_EQ(IndexBody(ReadFile(board.OnC("BBS/INDEX.TXT"))), IndexBody(without));
    }
}

// Another run's lock on the board home: the stop names the directory, before
// the debug log is opened.
TEST(StopDiagnostics, ABoardThatAnotherRunHoldsNamesItsDirectory)
{
    Board board;
    LayOutSmallBoard(board);
    int fd = open(board.home.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    RunResult run = board.Run({"FDIL"}, InUtc);
    close(fd);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "korvant: another run of korvant holds this board: " + board.home +
                              ": Resource temporarily unavailable\n");
    EXPECT_EQ(ScreenRow(run, 23).substr(10, 39), "another run of korvant holds this board");
    EXPECT_FALSE(FileExists(board.InHome("KORVANT.LOG")));
}

// A FILES.BBS failure leaves the status at 0 and the rotation covers its
// notice later; its line on stderr is what the cron mail shows.
TEST(StopDiagnostics, AFilesBbsFailureAlsoGetsItsLine)
{
    const struct {
        const char *what;
        std::function<void(Board &)> layOut;
        std::function<void()> prepare;
        std::vector<std::string> messages;  // in order
        std::vector<std::string> details;
    } cases[] = {
        {"a list that cannot be hidden",
         LayOutSmallBoard,
         [] { FaultInjectErrno(FAULT_SETATTR, "C:\\FILES\\FILES.BBS", EIO, false); },
         {"Error hiding file: FILES.BBS"},
         {": <home>/dosdevices/c:/FILES/FILES.BBS: Input/output error"}},
        {"a read-only base FILES.BBS",
         [](Board &board) {
             LayOutSmallBoard(board);
             board.WriteText(board.OnC("BBS/FILES.BBS"), "old\r\n");
             chmod(board.OnC("BBS/FILES.BBS").c_str(), 0444);
         },
         nullptr,
         {"Error deleting file: FILES.BBS", "Open error on file: FILES.BBS"},
         {": <home>/dosdevices/c:/BBS/FILES.BBS: Permission denied",
          ": <home>/dosdevices/c:/BBS/FILES.BBS: Permission denied"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Board board;
        c.layOut(board);
        const std::function<void()> prepare = c.prepare;
        RunResult run = board.Run({"FDL"}, [prepare] {
            InUtc();
            if (prepare)
                prepare();
        });
        EXPECT_EQ(run.status, 0);
        std::string lines, logged;
        for (size_t i = 0; i < c.messages.size(); i++) {
            std::string line = "korvant: " + c.messages[i] + AtHome(board, c.details[i]) + "\n";
            lines += line;
            logged += c.messages[i] + "\n" + line + NOTICE + "\n";
        }
        EXPECT_EQ(run.errors, lines);
        std::string log = ReadFile(board.InHome("KORVANT.LOG"));
        EXPECT_NE(log.find(Dos(logged)), std::string::npos) << log;
        ASSERT_EQ(run.rows.size(), 25u);
        EXPECT_EQ(run.rows[22], StatusRow("Writing and closing INDEX.TXT ok.             "));
    }
}

// ---- Help, version, and more than one word ---------------------------------------

class CommandWords : public ::testing::Test {
protected:
    Board board;
    void SetUp() override
    {
        LayOutSmallBoard(board);
        board.WriteText(board.OnC("BBS/INDEX.TXT"), "last night's index\r\n");
        board.WriteText(board.InHome("KORVANT.DAT"), "marker");
    }
};

// Neither reads nor writes any file of the board: the board is the same
// afterwards to the byte, no KORVANT.LOG included.
TEST_F(CommandWords, HelpWordsPrintTheUsageAndTouchNothing)
{
    for (const char *word : {"--help", "-h", "-?", "/?"}) {
        SCOPED_TRACE(word);
        const std::map<std::string, std::string> before = TreeSnapshot(board.home);
        RunResult run = board.RunProgram({word});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.screen.compare(0, 14, "Usage: korvant"), 0) << run.screen;
        for (const char *letter : {"  S  ", "  F  ", "  D  ", "  I  ", "  T  ", "  L  "})
            EXPECT_NE(run.screen.find(letter), std::string::npos) << letter;
        for (const char *name : {"KORVANT.CFG", "YAPPLBL.SYS", "man korvant"})
            EXPECT_NE(run.screen.find(name), std::string::npos) << name;
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(TreeSnapshot(board.home), before);
    }
}

TEST_F(CommandWords, VersionWordsPrintTheVersionAndTouchNothing)
{
    for (const char *word : {"--version", "-V"}) {
        SCOPED_TRACE(word);
        const std::map<std::string, std::string> before = TreeSnapshot(board.home);
        RunResult run = board.RunProgram({word});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.screen, "korvant 1.0.0\n");
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(TreeSnapshot(board.home), before);
    }
}

// A long option of some other program is no option word: "--dry-run" holds
// a D and would write every DESCRIPT.ION and replace the label file. It is
// refused, touching nothing (no KORVANT.LOG), with status 1; the words of
// one letter-word still run as they always did.
TEST(CommandWordsContrast, LongOptionsTouchNothingAndOptionLettersStillRun)
{
    const struct {
        const char *word;
        int status;
        bool runs;         // the whole maintenance ran
        bool descriptIon;  // with a DESCRIPT.ION written
    } cases[] = {
        {"--dry-run", 1, false, false}, {"--frobnicate", 1, false, false},
        {"--HELP", 1, false, false},    {"--", 1, false, false},
        {"--help", 0, false, false},    {"-fdi", 0, true, true},
        {"/FDI", 0, true, true},        {"fdi", 0, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        Board board;
        LayOutSmallBoard(board);
        const std::map<std::string, std::string> before = TreeSnapshot(board.home);
        RunResult run = board.RunProgram({c.word});
        EXPECT_EQ(run.status, c.status) << run.errors;
        if (c.status == 1) {
            EXPECT_EQ(run.errors, std::string("korvant: unknown option ") + c.word +
                                      "; the options are letters in one word, such as: korvant FDI\n");
            EXPECT_EQ(run.screen, "");
        } else {
            EXPECT_EQ(run.errors, "");
        }
        if (!c.runs) {
            EXPECT_EQ(TreeSnapshot(board.home), before);
            continue;
        }
        EXPECT_TRUE(FileExists(board.OnC("BBS/YAPPLBL.OLD")));
        EXPECT_EQ(FileExists(board.OnC("BBS/DESCRIPT.ION")), c.descriptIon);
    }
}

// A long option that holds an escape reaches standard error as text.
TEST(CommandWordsContrast, AnUnknownOptionIsQuotedEscaped)
{
    Board board;
    LayOutSmallBoard(board);
    RunResult run = board.RunProgram({"--\x1b[2J"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "korvant: unknown option --\\x1b[2J; the options are letters in one word, such as: "
                          "korvant FDI\n");
}

// The help and the version that cannot be written are a failure, said on
// standard error, as the tools of the system do.
TEST(CommandWordsContrast, HelpThatCannotBeWrittenFails)
{
    for (const char *word : {"--help", "--version"}) {
        SCOPED_TRACE(word);
        Board board;
        LayOutSmallBoard(board);
        const std::map<std::string, std::string> before = TreeSnapshot(board.home);
        RunResult run = board.RunProgram({word}, [] { SendToFile(1, "/dev/full"); });
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, "korvant: write error: No space left on device\n");
        EXPECT_EQ(TreeSnapshot(board.home), before);
    }
}

// Two or more words still do nothing, but say so.
TEST_F(CommandWords, SeveralWordsDoNothingAndSaySo)
{
    const std::vector<std::vector<std::string>> lines = {{"F", "D", "I"}, {"FDI", "L"}, {"--help", "-V"}};
    for (const std::vector<std::string> &args : lines) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const std::map<std::string, std::string> before = TreeSnapshot(board.home);
        RunResult run = board.RunProgram(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.screen, "");
        EXPECT_EQ(run.errors, "korvant: nothing done: the options are one word, such as: korvant FDI\n");
        EXPECT_EQ(TreeSnapshot(board.home), before);
    }
}

// A word that is not exactly a help or version word, and does not start
// with "--", is an option word: "-hl" and "/HELP" hold an L and run with the
// debug log, "-v" holds no option letter; each runs the whole maintenance.
TEST(CommandWordsContrast, OtherWordsStayOptionWords)
{
    const struct {
        const char *word;
        bool debugLog;
    } cases[] = {{"-hl", true}, {"/HELP", true}, {"-v", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        Board board;
        LayOutSmallBoard(board);
        RunResult run = board.RunProgram({c.word});
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.screen.find("Usage: korvant"), std::string::npos);
        std::string log = ReadFile(board.InHome("KORVANT.LOG"));
        EXPECT_EQ(log.find("Logging for debug     :1\r\n") != std::string::npos, c.debugLog) << log;
        EXPECT_TRUE(FileExists(board.OnC("BBS/YAPPLBL.OLD")));
    }
}

// ---- A file system without extended attributes -----------------------------------
//
// The drive on a ramfs, which stores no user.* attributes: the layer keeps
// hidden in the others-execute bit (archive in owner-execute, system in
// group-execute), as Samba's classic mapping does, and reads it back so.

class WithoutExtendedAttributes : public ::testing::Test {
protected:
    Board board;
    bool mounted = false;

    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "mounting a ramfs needs root";
        if (mount("none", board.driveC.c_str(), "ramfs", 0, "mode=0755") != 0)
            GTEST_SKIP() << "ramfs cannot be mounted here: " << strerror(errno);
        mounted = true;
        const std::string probe = board.driveC + "/probe";
        board.WriteText(probe, "p");
        int rc = setxattr(probe.c_str(), "user.DOSATTRIB", "0x2", 3, 0);
        int err = errno;
        unlink(probe.c_str());
        if (rc == 0)
            GTEST_SKIP() << "ramfs here stores user xattrs";
        if (err != ENOTSUP && err != EOPNOTSUPP)
            GTEST_SKIP() << "ramfs refuses user xattrs otherwise: " << strerror(err);
    }
    void TearDown() override
    {
        if (mounted && umount2(board.driveC.c_str(), 0) != 0)
            umount2(board.driveC.c_str(), MNT_DETACH);
    }

    // C:\FILES holds an archived file (owner-execute) that is found and a
    // hidden one (others-execute) in GAMES that is not.
    void LayOut(bool lateDirectory)
    {
        board.WriteDefaultConfig();
        board.MakeFile("FILES/README.TXT", 100);
        board.MakeFile("FILES/ARCHIVE.ZIP", 300);
        ASSERT_EQ(chmod(board.OnC("FILES/ARCHIVE.ZIP").c_str(), 0744), 0);
        board.MakeFile("FILES/GAMES/CHESS.ZIP", 2048);
        board.MakeFile("FILES/GAMES/SECRET.ZIP", 50);
        ASSERT_EQ(chmod(board.OnC("FILES/GAMES/SECRET.ZIP").c_str(), 0641), 0);
        board.MakeFile("UPLOADS/NEW.ZIP", 777);
        std::vector<Label> labels = {
            {"C:\\UPLOADS\\NEW.ZIP", "Fresh upload", UtcStamp(2000, 2, 29), 777},
            {"C:\\FILES\\GAMES\\SECRET.ZIP", "Hidden file", UtcStamp(1998, 12, 31), 50},
            {"C:\\FILES\\GAMES\\CHESS.ZIP", "Chess program", UtcStamp(1998, 12, 31), 2048},
            {"C:\\UPLOADS", "Uploads", UtcStamp(1996, 1, 1), 0},
            {"C:\\FILES\\README.TXT", "Read me first", UtcStamp(1997, 3, 5), 100},
            {"C:\\FILES\\ARCHIVE.ZIP", "Archived", UtcStamp(1997, 3, 5), 300},
            {"C:\\FILES\\GAMES", "Games", UtcStamp(1996, 1, 1), 0},
        };
        if (lateDirectory) {
            board.MakeFile("UPLOADS/LATE/Z.ZIP", 5);
            labels.push_back({"C:\\UPLOADS\\LATE\\Z.ZIP", "Late", UtcStamp(2000, 3, 1), 5});
        }
        board.WriteLabels(labels);
    }

    // The DOS attributes that the execute bits of a file hold.
    static int ExecuteBits(const std::string &hostPath)
    {
        struct stat st;
        return stat(hostPath.c_str(), &st) == 0 ? (int)(st.st_mode & 0111) : -1;
    }
};

const std::string FILES_F = Dos("ARCHIVE.ZIP "
                                "      300"
                                " 05-03-97 Archived\n"
                                "README.TXT  "
                                "      100"
                                " 05-03-97 Read me first\n");
const std::string GAMES_F = Dos("CHESS.ZIP   "
                                "     2048"
                                " 31-12-98 Chess program\n");
const std::string UPLOADS_F = Dos("NEW.ZIP     "
                                  "      777"
                                  " 29-02-00 Fresh upload\n");

TEST_F(WithoutExtendedAttributes, ListsAreHiddenInTheOthersExecuteBitAndStayOn)
{
    LayOut(false);
    RunResult run = board.Run({"F"}, InUtc);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    ASSERT_EQ(run.rows.size(), 25u);
    EXPECT_EQ(run.rows[22], StatusRow("Writing and closing INDEX.TXT ok.             "));
    EXPECT_EQ(run.rows[19].find(Utf8FromCp437(NOTICE)), std::string::npos);
    const struct {
        const char *dir;
        std::string bytes;
    } lists[] = {{"FILES", FILES_F}, {"FILES/GAMES", GAMES_F}, {"UPLOADS", UPLOADS_F}};
    for (const auto &l : lists) {
        SCOPED_TRACE(l.dir);
        std::string list = board.OnC(std::string(l.dir) + "/FILES.BBS");
        ASSERT_TRUE(FileExists(list));
        EXPECT_EQ(ReadFile(list), l.bytes);
        EXPECT_EQ(ExecuteBits(list), 01);  // hidden alone: others-execute
    }
    EXPECT_FALSE(FileExists(board.OnC("BBS/FILES.BBS")));
    // The hidden file was not found; the archived one was.
    EXPECT_EQ(
        RecordPaths(ReadRecords(board.OnC("BBS/YAPPLBL.SYS"))),
        (std::vector<std::string>{"C:\\FILES\\GAMES", "C:\\UPLOADS", "C:\\FILES\\ARCHIVE.ZIP", "C:\\FILES\\README.TXT",
                                  "C:\\FILES\\GAMES\\CHESS.ZIP", "C:\\UPLOADS\\NEW.ZIP"}));
    EXPECT_EQ(ExecuteBits(board.OnC("FILES/GAMES/SECRET.ZIP")), 01);
    EXPECT_EQ(ExecuteBits(board.OnC("FILES/ARCHIVE.ZIP")), 0100);
}

// A list made anew in the place of a hidden one is not hidden until it is
// finished: the last DESCRIPT.ION, which is never hidden, stays visible
// where last night it was one that a later directory hid.
TEST_F(WithoutExtendedAttributes, ANewListInAHiddenOnesPlaceStartsVisible)
{
    LayOut(true);
    RunResult first = board.Run({"FD"}, InUtc);
    ASSERT_EQ(first.status, 0) << first.errors;
    EXPECT_EQ(ExecuteBits(board.OnC("UPLOADS/DESCRIPT.ION")), 01);
    EXPECT_EQ(ExecuteBits(board.OnC("UPLOADS/LATE/DESCRIPT.ION")), 0);

    // Tonight UPLOADS is the last directory again.
    ASSERT_EQ(unlink(board.OnC("UPLOADS/LATE/Z.ZIP").c_str()), 0);
    RunResult second = board.Run({"FD"}, InUtc);
    ASSERT_EQ(second.status, 0) << second.errors;
    EXPECT_EQ(ReadFile(board.OnC("UPLOADS/DESCRIPT.ION")), Dos("NEW.ZIP  Fresh upload\n"));
    EXPECT_EQ(ExecuteBits(board.OnC("UPLOADS/DESCRIPT.ION")), 0);
    EXPECT_EQ(ExecuteBits(board.OnC("FILES/GAMES/DESCRIPT.ION")), 01);
    EXPECT_EQ(ExecuteBits(board.OnC("UPLOADS/FILES.BBS")), 01);
}

}  // namespace
