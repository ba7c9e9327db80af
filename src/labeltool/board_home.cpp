// Finding and locking the board of the current directory.
#include "labeltool/board_home.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "labeltool/dos_names.h"
#include "labeltool/tool_report.h"
#include "platform/board_lock.h"
#include "platform/dospath.h"
#include "platform/files.h"
#include "platform/labeltool_support.h"

// Reads the board's settings from the current directory, works out where its label file lies, and
// locks the directories a writer must hold. ReadBoardConfig fills the shared Board buffers, and
// both finders and LockBoardIfItsLabelFile go through it, so a new read replaces what the last one
// left. LockBoard reads nothing itself: it takes BoardLabelDirectory as the last successful read
// set it, so a find has to come first.
char BoardBasePath[BASE_PATH_CAPACITY + 1];
char BoardLabelFile[BOARD_PATH_SIZE];
char BoardLabelDirectory[BOARD_PATH_SIZE];

static const char LABEL_FILE_NAME[] = "YAPPLBL.SYS";
static const char BOARD_HOME[] = ".";
// The sizeof counts the closing NUL, so the two copies that build BoardLabelFile need no length
// check at run time.
static_assert(BASE_PATH_CAPACITY + sizeof LABEL_FILE_NAME <= BOARD_PATH_SIZE, "BasePath and YAPPLBL.SYS fit");
static const char MSG_BOARD_HELD[] = "another run of korvant holds this board";

// As a run reads KORVANT.CFG: lines of at most 79 bytes (the rest of a longer
// line is read as a line of its own), "#" lines skipped, every other line an
// entry, BasePath the first word of entry 2, the roots entries 3 and 4, no
// more of the file read than a run reads.
static const int CONFIG_LINE_SIZE = 80;
static const int BASE_PATH_ENTRY = 2;
static const int CONFIG_ENTRIES = 4;
static const long CONFIG_READ_LIMIT = 64 * 1024;

char BoardDrive1[DRIVE_CAPACITY + 1];
char BoardDir1[ROOT_CAPACITY + 1];
char BoardDrive2[DRIVE_CAPACITY + 1];
char BoardDir2[ROOT_CAPACITY + 1];
// Entries reached by the last read, at most CONFIG_ENTRIES; FindBoardRoots tells a short file by
// it.
static int BoardEntries;

// BasePath is a plain prefix and need not end at a directory, so the directory is cut from the
// finished file name. "C:\KV\X" gives the file "C:\KV\XYAPPLBL.SYS" and the directory "C:\KV\";
// "C:" gives "C:"; an empty BasePath gives ".".
static void FindLabelDirectory()
{
    const char *slash = strrchr(BoardLabelFile, '\\');
    const char *other = strrchr(BoardLabelFile, '/');
    // With both kinds of slash in the name, the later one ends the directory.
    if (other != nullptr && (slash == nullptr || other > slash))
        slash = other;
    size_t keep;
    if (slash != nullptr)
        keep = (size_t)(slash - BoardLabelFile) + 1;  // "C:\" keeps its root
    else if (BoardLabelFile[0] != '\0' && BoardLabelFile[1] == ':')
        keep = 2;
    else
        keep = 0;
    if (keep == 0)
        snprintf(BoardLabelDirectory, sizeof BoardLabelDirectory, "%s", BOARD_HOME);
    else
        snprintf(BoardLabelDirectory, sizeof BoardLabelDirectory, "%.*s", (int)keep, BoardLabelFile);
}

// How reading KORVANT.CFG ended.
enum BoardFinding { BOARD_FOUND, BOARD_NO_CONFIG, BOARD_NO_BASE_PATH, BOARD_BASE_PATH_TOO_LONG };

static BoardFinding ReadBoardConfig(int *error)
{
    // Cleared before the open, so that a failed read leaves no base path or root of an earlier
    // one. BoardLabelFile and BoardLabelDirectory are set only on success and keep their old text
    // otherwise.
    BoardBasePath[0] = BoardDrive1[0] = BoardDir1[0] = BoardDrive2[0] = BoardDir2[0] = '\0';
    BoardEntries = 0;
    errno = 0;
    FILE *config = DosOpen(CONFIG_NAME, "r");
    if (config == nullptr) {
        *error = errno != 0 ? errno : EIO;
        return BOARD_NO_CONFIG;
    }
    char line[CONFIG_LINE_SIZE];
    int entries = 0;
    bool fits = true;
    long consumed = 0;
    while (entries < CONFIG_ENTRIES && consumed < CONFIG_READ_LIMIT && fgets(line, sizeof line, config) != nullptr) {
        // The extra one makes the count grow even for a piece that begins with a NUL byte, whose
        // strlen is 0, so the limit still ends the loop.
        consumed += (long)strlen(line) + 1;
        // Tested on each piece fgets returns: the tail of a comment longer than 79 bytes counts as
        // an entry unless it starts with "#" too. An empty line counts as well.
        if (line[0] == '#')
            continue;
        entries++;
        char word[CONFIG_LINE_SIZE] = "";
        // A blank second entry yields no word: BasePath stays empty, which is no error, and the
        // label file is then YAPPLBL.SYS in the current directory.
        if (entries == BASE_PATH_ENTRY && sscanf(line, "%79s", word) == 1) {
            size_t length = strlen(word);
            fits = length <= BASE_PATH_CAPACITY;
            if (fits)
                memcpy(BoardBasePath, word, length + 1);
        } else if (entries == 3) {
            TakeRootEntry(line, BoardDrive1, BoardDir1);
        } else if (entries == 4) {
            TakeRootEntry(line, BoardDrive2, BoardDir2);
        }
    }
    DosClose(config);
    BoardEntries = entries;
    if (entries < BASE_PATH_ENTRY)
        return BOARD_NO_BASE_PATH;
    if (!fits)
        return BOARD_BASE_PATH_TOO_LONG;
    size_t base = strlen(BoardBasePath);
    memcpy(BoardLabelFile, BoardBasePath, base);
    memcpy(BoardLabelFile + base, LABEL_FILE_NAME, sizeof LABEL_FILE_NAME);
    FindLabelDirectory();
    return BOARD_FOUND;
}

bool FindBoard()
{
    int error = 0;
    switch (ReadBoardConfig(&error)) {
    case BOARD_FOUND: return true;
    case BOARD_NO_CONFIG: {
        char here[PATH_MAX];
        DosCurrentDirectory(here, sizeof here);
        ToolSay("cannot read %s in %s: %s", CONFIG_NAME, here, strerror(error));
        return false;
    }
    case BOARD_NO_BASE_PATH: ToolSay("%s: no BasePath; it is the second entry", CONFIG_NAME); return false;
    case BOARD_BASE_PATH_TOO_LONG:
        ToolSay("%s: BasePath is longer than %d characters", CONFIG_NAME, BASE_PATH_CAPACITY);
        return false;
    }
    return false;
}

// FindBoard is content with two entries, since BasePath is all it needs; the roots need the count
// checked as well.
bool FindBoardRoots()
{
    if (!FindBoard())
        return false;
    if (BoardEntries < CONFIG_ENTRIES) {
        ToolSay("%s has %d of its %d entries", CONFIG_NAME, BoardEntries, CONFIG_ENTRIES);
        return false;
    }
    return true;
}

static bool LockOne(const char *dir)
{
    // Cleared so that an error left by an earlier call is not taken for this one; a failure that
    // sets none is reported as EIO.
    errno = 0;
    if (DosLockDirectory(dir) == 0)
        return true;
    int error = errno != 0 ? errno : EIO;
    if (error == EWOULDBLOCK)
        ToolSay("%s", MSG_BOARD_HELD);
    else
        ToolFileFailure("cannot lock", dir, error);
    return false;
}

// The home comes first, and the label directory is not tried when that fails. Without a directory
// in BasePath both calls name ".", so a second request by the same process has to succeed.
bool LockBoard()
{
    return LockOne(BOARD_HOME) && LockOne(BoardLabelDirectory);
}

static bool IsLabelFileName(const char *name)
{
    size_t length = strlen(name), own = sizeof LABEL_FILE_NAME - 1;
    if (length < own || !SameIgnoringCase(name + length - own, LABEL_FILE_NAME))
        return false;
    // The name must be a whole last component: "C:\KV\YAPPLBL.SYS" passes, while "OLDYAPPLBL.SYS"
    // has a "D" before the match and fails. A bare name is treated as if a slash came before it.
    char before = length > own ? name[length - own - 1] : '/';
    return before == '/' || before == '\\' || before == ':';
}

bool LockBoardIfItsLabelFile(const char *name)
{
    int error = 0;
    // Calls ReadBoardConfig and not FindBoard, because a missing or unusable KORVANT.CFG is no
    // error here and must give no message.
    if (ReadBoardConfig(&error) == BOARD_FOUND && DosSameFile(name, BoardLabelFile))
        return LockBoard();
    // The label file of a board seen from elsewhere: its directory is the
    // base directory that a run of that board locks.
    if (!IsLabelFileName(name))
        return true;
    // A directory that cannot be opened holds no run; the write says why.
    char dir[PATH_MAX];
    DosDirectoryPart(name, dir, sizeof dir);
    errno = 0;
    if (DosLockDirectory(dir[0] != '\0' ? dir : BOARD_HOME) == 0 || errno != EWOULDBLOCK)
        return true;
    ToolSay("%s", MSG_BOARD_HELD);
    return false;
}
