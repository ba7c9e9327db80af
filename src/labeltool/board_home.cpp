// Finding and locking the board of the current directory.
#include "labeltool/board_home.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "labeltool/tool_report.h"
#include "platform/board_lock.h"
#include "platform/files.h"
#include "platform/labeltool_support.h"

char BoardBasePath[BASE_PATH_CAPACITY + 1];
char BoardLabelFile[BOARD_PATH_SIZE];
char BoardLabelDirectory[BOARD_PATH_SIZE];

static const char LABEL_FILE_NAME[] = "YAPPLBL.SYS";
static const char BOARD_HOME[] = ".";
static_assert(BASE_PATH_CAPACITY + sizeof LABEL_FILE_NAME <= BOARD_PATH_SIZE, "BasePath and YAPPLBL.SYS fit");
static const char MSG_BOARD_HELD[] = "another run of korvant holds this board";

// As a run reads KORVANT.CFG: lines of at most 79 bytes (the rest of a longer
// line is read as a line of its own), "#" lines skipped, every other line an
// entry, BasePath the first word of entry 2.
static const int CONFIG_LINE_SIZE = 80;
static const int BASE_PATH_ENTRY = 2;

static void FindLabelDirectory()
{
    const char *slash = strrchr(BoardLabelFile, '\\');
    const char *other = strrchr(BoardLabelFile, '/');
    if (other != nullptr && (slash == nullptr || other > slash))
        slash = other;
    size_t keep;
    if (slash != nullptr)
        keep = (size_t)(slash - BoardLabelFile) + 1;       // "C:\" keeps its root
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
    BoardBasePath[0] = '\0';
    errno = 0;
    FILE *config = DosOpen(CONFIG_NAME, "r");
    if (config == nullptr) {
        *error = errno != 0 ? errno : EIO;
        return BOARD_NO_CONFIG;
    }
    char line[CONFIG_LINE_SIZE];
    int entries = 0;
    bool fits = true;
    while (entries < BASE_PATH_ENTRY && fgets(line, sizeof line, config) != nullptr) {
        if (line[0] == '#')
            continue;
        entries++;
        char word[CONFIG_LINE_SIZE] = "";
        if (entries == BASE_PATH_ENTRY && sscanf(line, "%79s", word) == 1) {
            size_t length = strlen(word);
            fits = length <= BASE_PATH_CAPACITY;
            if (fits)
                memcpy(BoardBasePath, word, length + 1);
        }
    }
    DosClose(config);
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
    case BOARD_FOUND:
        return true;
    case BOARD_NO_CONFIG: {
        char here[PATH_MAX];
        DosCurrentDirectory(here, sizeof here);
        ToolSay("cannot read %s in %s: %s", CONFIG_NAME, here, strerror(error));
        return false;
    }
    case BOARD_NO_BASE_PATH:
        ToolSay("%s: no BasePath; it is the second entry", CONFIG_NAME);
        return false;
    case BOARD_BASE_PATH_TOO_LONG:
        ToolSay("%s: BasePath is longer than %d characters", CONFIG_NAME, BASE_PATH_CAPACITY);
        return false;
    }
    return false;
}

static bool LockOne(const char *dir)
{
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

bool LockBoard()
{
    return LockOne(BOARD_HOME) && LockOne(BoardLabelDirectory);
}

bool LockBoardIfItsLabelFile(const char *name)
{
    int error = 0;
    if (ReadBoardConfig(&error) != BOARD_FOUND || !DosSameFile(name, BoardLabelFile))
        return true;
    return LockBoard();
}
