// Shared by the list tests: Board A and what its lists hold after a usual
// run, and readers for what a run left.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "board_fixture.h"

// ---- What a run left ---------------------------------------------------------

// The stored DOS attributes of a file as a number, -1 when none are stored.
static inline int StoredAttributes(const std::string &hostPath)
{
    std::string text = DosAttrib(hostPath);
    if (text.size() < 3 || text.compare(0, 2, "0x") != 0)
        return -1;
    return (int)strtol(text.c_str() + 2, nullptr, 16);
}

static inline bool ReadOnly(const std::string &hostPath)
{
    struct stat st;
    if (stat(hostPath.c_str(), &st) != 0)
        return false;
    int stored = StoredAttributes(hostPath);
    return (st.st_mode & S_IWUSR) == 0 || (stored >= 0 && (stored & 0x01) != 0);
}

static inline void MakeHiddenReadOnly(const std::string &hostPath)
{
    ASSERT_EQ(setxattr(hostPath.c_str(), "user.DOSATTRIB", "0x3", 3, 0), 0);
    ASSERT_EQ(chmod(hostPath.c_str(), 0444), 0);
}

// The debug log after its start lines (those are pinned elsewhere), without
// the diagnostic lines ("korvant: ...", host paths and system errors) that
// follow a message, and without the notice of a list whose lines went to the
// base file; those are pinned in the diagnostics and confinement tests.
static inline std::string LogAfterStart(const std::string &log)
{
    static const std::string lastStartLine = "Drive2      : C:. Dir2      : \\UPLOADS.\r\n";
    size_t at = log.find(lastStartLine);
    if (at == std::string::npos)
        return "(no start lines) " + log;
    std::string rest = log.substr(at + lastStartLine.size()), kept;
    for (size_t from = 0; from < rest.size();) {
        size_t end = rest.find('\n', from);
        end = end == std::string::npos ? rest.size() : end + 1;
        std::string line = rest.substr(from, end - from);
        if (line.compare(0, 9, "korvant: ") != 0 && line.find("; its lines go to ") == std::string::npos)
            kept += line;
        from = end;
    }
    return kept;
}

// ---- Board A: two directories under \FILES, one outside, one in \UPLOADS ----
//
// Sorted walk: the directory descriptions C:\FILES\GAMES, C:\MISC, C:\UPLOADS;
// then C:\FILES\README.TXT (the first switch, into C:\FILES, comes at the
// boundary from C:\UPLOADS to it), C:\FILES\GAMES\CHESS.ZIP (switch into
// GAMES), DOOM.ZIP, C:\MISC\NOTE.TXT (outside: no line, no switch), and
// C:\UPLOADS\NEW.ZIP (switch into UPLOADS), the last.

const std::string FILES_F = Dos("README.TXT  "
                                "      100"
                                " 05-03-97 Read me first\n");
const std::string GAMES_F = Dos("CHESS.ZIP   "
                                "     2048"
                                " 31-12-98 Chess program\n"
                                "DOOM.ZIP    "
                                "   123456"
                                " 09-01-99 Shoot them up\n");
const std::string UPLOADS_F = Dos("NEW.ZIP     "
                                  "      777"
                                  " 29-02-00 Fresh upload\n");
const std::string FILES_D = Dos("README.TXT  Read me first\n");
const std::string GAMES_D = Dos("CHESS.ZIP  Chess program\nDOOM.ZIP  Shoot them up\n");
const std::string UPLOADS_D = Dos("NEW.ZIP  Fresh upload\n");

static inline void LayOutBoardA(Board &board)
{
    board.WriteDefaultConfig();
    board.MakeFile("FILES/README.TXT", 100);
    board.MakeFile("FILES/GAMES/CHESS.ZIP", 2048);
    board.MakeFile("FILES/GAMES/DOOM.ZIP", 123456);
    board.MakeFile("MISC/NOTE.TXT", 10);
    board.MakeFile("UPLOADS/NEW.ZIP", 777);
    // In no order; CHESS.ZIP with a stale size that the check pass refreshes.
    board.WriteLabels({
        {"C:\\UPLOADS\\NEW.ZIP", "Fresh upload", UtcStamp(2000, 2, 29), 777},
        {"C:\\FILES\\GAMES\\DOOM.ZIP", "Shoot them up", UtcStamp(1999, 1, 9), 123456},
        {"C:\\MISC", "Misc", UtcStamp(1996, 1, 1), 0},
        {"C:\\FILES\\README.TXT", "Read me first", UtcStamp(1997, 3, 5), 100},
        {"C:\\MISC\\NOTE.TXT", "Outside the roots", UtcStamp(1997, 3, 5), 10},
        {"C:\\FILES\\GAMES\\CHESS.ZIP", "Chess program", UtcStamp(1998, 12, 31, 23, 59, 59), 5},
        {"C:\\UPLOADS", "Uploads", UtcStamp(1996, 1, 1), 0},
        {"C:\\FILES\\GAMES", "Games", UtcStamp(1996, 1, 1), 0},
    });
}

static inline std::string F(const Board &board, const std::string &dir)
{
    return board.OnC(dir + "/FILES.BBS");
}
static inline std::string D(const Board &board, const std::string &dir)
{
    return board.OnC(dir + "/DESCRIPT.ION");
}

static inline void ExpectNormalFilesBbs(const Board &board)
{
    ExpectList(F(board, "BBS"), ABSENT);
    ExpectList(F(board, "FILES"), HiddenWith(FILES_F));
    ExpectList(F(board, "FILES/GAMES"), HiddenWith(GAMES_F));
    ExpectList(F(board, "UPLOADS"), HiddenWith(UPLOADS_F));
    ExpectList(F(board, "MISC"), ABSENT);
}

static inline void ExpectNormalDescriptIon(const Board &board)
{
    ExpectList(D(board, "BBS"), HiddenWith(""));
    ExpectList(D(board, "FILES"), HiddenWith(FILES_D));
    ExpectList(D(board, "FILES/GAMES"), HiddenWith(GAMES_D));
    ExpectList(D(board, "UPLOADS"), VisibleWith(UPLOADS_D));
    ExpectList(D(board, "MISC"), ABSENT);
}

class BoardA : public ::testing::Test {
protected:
    Board board;
    void SetUp() override { LayOutBoardA(board); }
    std::string F(const std::string &dir) const { return ::F(board, dir); }
    std::string D(const std::string &dir) const { return ::D(board, dir); }
    void ExpectNormalFilesBbs() const { ::ExpectNormalFilesBbs(board); }
    void ExpectNormalDescriptIon() const { ::ExpectNormalDescriptIon(board); }
};
