/*
 * Builds the two settings the confinement tests work in and checks what a run leaves there. An
 * OutsideFolder lives as long as its object: the constructor fills a fresh directory in /tmp, and
 * the destructor deletes it. The list board is laid out from constants, and the same constants
 * give the expected bytes of its lists, so a layout change has to be made in both. Screen checks
 * compare whole rows, padding and frame included.
 */
#include "confinement_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// ---- The outside folder --------------------------------------------------------

OutsideFolder::OutsideFolder()
{
    char pattern[] = "/tmp/kvoXXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        perror("mkdtemp");
        return;
    }
    path = pattern;
    // Drops the five characters of the prefix: "/tmp/kvoAb12Cd" gives "kvoAb12Cd".
    name = path.substr(strlen("/tmp/"));
    Put("victim.txt", "victim bytes\r\n", 0644);
    // The length 4 stores the text without its terminating null. The result is not checked, so the
    // folder is still made where extended attributes are unsupported.
    setxattr(At("victim.txt").c_str(), "user.DOSATTRIB", "0x20", 4, 0);
    Put("readonly.txt", "read only\r\n", 0444);
    Put("descript.ion", "X.ZIP  another program's list\r\n", 0644);
    Put("X.ZIP", "outside zip", 0644);
    // Has to come before the two files below: Put returns silently when fopen fails, as it would
    // without this directory.
    mkdir(At("FILES").c_str(), 0755);
    Put("FILES/X.ZIP", "outside zip", 0644);
    Put("FILES/descript.ion", "X.ZIP  another program's list\r\n", 0644);
}

OutsideFolder::~OutsideFolder()
{
    if (path.empty())
        return;
    // The chmod comes first because deleting entries needs write permission on their directory.
    // After the semicolon, only the status of rm reaches the check below.
    std::string command = "chmod -R u+w '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
    if (system(command.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", path.c_str());
}

std::string OutsideFolder::At(const std::string &relative) const
{
    return path + "/" + relative;
}

void OutsideFolder::Put(const std::string &relative, const std::string &bytes, mode_t mode) const
{
    FILE *f = fopen(At(relative).c_str(), "wb");
    if (f == nullptr)
        return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    // Set after the bytes are written, and by chmod rather than at creation, so that the umask
    // cannot alter the mode.
    chmod(At(relative).c_str(), mode);
}

// ---- What a run left ---------------------------------------------------------

namespace {

// Expects exactly 46 columns of text: 10 before it, 22 blanks and the closing frame make a row of
// 79. MessageRow reaches the same 79 with 13 and 19.
std::string StatusRow(const std::string &text46)
{
    return Utf8FromCp437("\xB3 Status: " + text46 + std::string(22, ' ') + "\xB3");
}
std::string MessageRow(const std::string &text46)
{
    return Utf8FromCp437("\xB3 Messages : " + text46 + std::string(19, ' ') + "\xB3");
}

}  // namespace

mode_t TypeOf(const std::string &hostPath)
{
    struct stat st;
    // An existing entry has nonzero type bits, so 0 can only mean that lstat failed.
    return lstat(hostPath.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

void InUtcWithWatchdog()
{
    InUtc();
    // A pending alarm survives an exec, and SIGALRM ends a process by default.
    alarm(20);
}

const std::string NOTICE = "Continuing without FILES.BBS creation!        ";

const std::string FINAL_STATUS = StatusRow("Writing and closing INDEX.TXT ok.             ");

// ---- The list board ----------------------------------------------------------

const std::string GAMES_D = Dos("CHESS.ZIP  Chess program\n");

namespace {

// The name is padded to 12 columns and the size right-aligned in 9, then the date is
// day-month-year: 5 March 1997 is 05-03-97.
const std::string FILES_F = Dos("README.TXT  "
                                "      100"
                                " 05-03-97 Read me first\n");
const std::string GAMES_F = Dos("CHESS.ZIP   "
                                "     2048"
                                " 31-12-98 Chess program\n");
const std::string UPLOADS_F = Dos("NEW.ZIP     "
                                  "      777"
                                  " 29-02-00 Fresh upload\n");
const std::string FILES_D = Dos("README.TXT  Read me first\n");
const std::string UPLOADS_D = Dos("NEW.ZIP  Fresh upload\n");

// The sizes and dates must agree with the FILES.BBS lines above, and the sizes with the files
// LayOutListBoard makes. The entries of size 0 are the directory descriptions.
const std::vector<Label> LIST_BOARD_LABELS = {
    {"C:\\UPLOADS\\NEW.ZIP", "Fresh upload", UtcStamp(2000, 2, 29), 777},
    {"C:\\FILES\\GAMES\\CHESS.ZIP", "Chess program", UtcStamp(1998, 12, 31), 2048},
    {"C:\\UPLOADS", "Uploads", UtcStamp(1996, 1, 1), 0},
    {"C:\\FILES\\README.TXT", "Read me first", UtcStamp(1997, 3, 5), 100},
    {"C:\\FILES\\GAMES", "Games", UtcStamp(1996, 1, 1), 0},
};

// Compares whole names, so excluding "FILES" still leaves "FILES/GAMES" to be checked.
bool Excluded(const char *dir, std::initializer_list<const char *> except)
{
    for (const char *e : except)
        if (strcmp(e, dir) == 0)
            return true;
    return false;
}

}  // namespace

void LayOutListBoard(Board &board)
{
    board.WriteDefaultConfig();
    board.MakeFile("FILES/README.TXT", 100);
    board.MakeFile("FILES/GAMES/CHESS.ZIP", 2048);
    board.MakeFile("UPLOADS/NEW.ZIP", 777);
    board.WriteLabels(LIST_BOARD_LABELS);
}

std::string F(const Board &board, const std::string &dir)
{
    return board.OnC(dir + "/FILES.BBS");
}
std::string D(const Board &board, const std::string &dir)
{
    return board.OnC(dir + "/DESCRIPT.ION");
}

void ExpectNormalFilesBbs(const Board &board, std::initializer_list<const char *> except)
{
    const struct {
        const char *dir;
        ListState state;
    } lists[] = {{"BBS", ABSENT},
                 {"FILES", HiddenWith(FILES_F)},
                 {"FILES/GAMES", HiddenWith(GAMES_F)},
                 {"UPLOADS", HiddenWith(UPLOADS_F)}};
    for (const auto &l : lists)
        if (!Excluded(l.dir, except))
            ExpectList(F(board, l.dir), l.state);
}

void ExpectNormalDescriptIon(const Board &board, std::initializer_list<const char *> except)
{
    // The base directory keeps an empty, hidden DESCRIPT.ION, whereas its FILES.BBS is absent.
    // UPLOADS is visible because it is the last directory and no later switch hides its list.
    const struct {
        const char *dir;
        ListState state;
    } lists[] = {{"BBS", HiddenWith("")},
                 {"FILES", HiddenWith(FILES_D)},
                 {"FILES/GAMES", HiddenWith(GAMES_D)},
                 {"UPLOADS", VisibleWith(UPLOADS_D)}};
    for (const auto &l : lists)
        if (!Excluded(l.dir, except))
            ExpectList(D(board, l.dir), l.state);
}

void ExpectCompletedWithFilesBbsOn(const RunResult &run)
{
    EXPECT_EQ(run.status, 0);
    // Guards the indexing below; a failure leaves only this helper, and the calling test goes on.
    ASSERT_EQ(run.rows.size(), 25u);
    EXPECT_EQ(run.rows[22], FINAL_STATUS);
    // Status 0 is not enough, since a run that gave up FILES.BBS also ends with 0.
    EXPECT_NE(run.rows[19], MessageRow(NOTICE));
    EXPECT_EQ(run.errors.find("Error"), std::string::npos) << run.errors;
    // The search is case-sensitive, so "Open error" is not caught by the line above. Other text on
    // standard error, such as a notice of redirected lines, is allowed.
    EXPECT_EQ(run.errors.find("Open error"), std::string::npos) << run.errors;
}
