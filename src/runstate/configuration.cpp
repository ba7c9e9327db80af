// Run start: options, debug log, KORVANT.CFG, file names, root part counts.
#include "runstate/configuration.h"

#include <cerrno>
#include <cstring>

#include "platform/board_lock.h"
#include "platform/dospath.h"
#include "platform/files.h"
#include "runstate/errors.h"

char BBSCALL[BBSCALL_CAPACITY + 1];
char BasePath[BASE_PATH_CAPACITY + 1];
char Drive1[DRIVE_CAPACITY + 1];
char Dir1[ROOT_CAPACITY + 1];
char Drive2[DRIVE_CAPACITY + 1];
char Dir2[ROOT_CAPACITY + 1];

char Yappfilename[FILE_NAME_SIZE];
char Newyfilename[FILE_NAME_SIZE];
char Oldyfilename[FILE_NAME_SIZE];
char Yapptempname[FILE_NAME_SIZE];
char Files_bbs[FILE_NAME_SIZE];
char Index_file[FILE_NAME_SIZE];
char Index_old[FILE_NAME_SIZE];
char Fls_bbs[FILE_NAME_SIZE];
char Descript_ion[FILE_NAME_SIZE];
char Dsc_ion[FILE_NAME_SIZE];

const char CONFIG_NAME[] = "KORVANT.CFG";
const char LOG_NAME[] = "KORVANT.LOG";
const char MARKER_NAME[] = "KORVANT.DAT";
const char TOP_TEXT_NAME[] = "KORVANT.TOP";
const char BOTTOM_TEXT_NAME[] = "KORVANT.BOT";
const char TEMPLATE_NAME[] = "KORVANT.DTP";

int16_t Dir1parts;
int16_t Dir2parts;

char DefaultDirDescription[DESCRIPTION_SIZE];

static const char DEFAULT_DESCRIPTION[] = "Geen directory omschrijving";
static const int CONFIG_LINE_SIZE = 80;
static const int CONFIG_ENTRIES = 4;
// However long the comments, no more of the file than this is read.
static const long CONFIG_READ_LIMIT = 64 * 1024;

// Entries 1 and 2: the first blank-delimited word. False when it does not fit.
static bool TakeWord(const char *line, char *value, size_t capacity, bool cut)
{
    char word[CONFIG_LINE_SIZE] = "";
    if (sscanf(line, "%79s", word) != 1)
        return true;
    size_t length = strlen(word);
    if (length > capacity) {
        if (!cut)
            return false;
        length = capacity;
    }
    memcpy(value, word, length);
    value[length] = '\0';
    return true;
}

void TakeRootEntry(const char *line, char *drive, char *dir)
{
    // sscanf keeps a %2c that ran out after one character (a blank line, a
    // NUL after the first character): such a line supplies neither value.
    if (strlen(line) < DRIVE_CAPACITY)
        return;
    char driveText[DRIVE_CAPACITY + 1] = "";
    char dirText[ROOT_CAPACITY + 1] = "";
    int taken = sscanf(line, "%2c%*1c%70s", driveText, dirText);
    if (taken >= 1)
        memcpy(drive, driveText, sizeof driveText);
    if (taken >= 2)
        memcpy(dir, dirText, sizeof dirText);
}

// File names are BasePath and the name run together: "C:\BBS" gives
// C:\BBSYAPPLBL.SYS. Said with whatever stop follows.
static void HintAtBasePath()
{
    size_t length = strlen(BasePath);
    if (length == 0)
        return;
    char last = BasePath[length - 1];
    if (last == '\\' || last == '/' || last == ':')
        return;
    char hint[HINT_SIZE];
    snprintf(hint, sizeof hint, "BasePath %s does not end in a backslash", BasePath);
    ReportHint(hint);
}

void ReadConfiguration()
{
    // A value that no line supplies is empty, whatever was there before.
    BBSCALL[0] = BasePath[0] = Drive1[0] = Dir1[0] = Drive2[0] = Dir2[0] = '\0';
    FILE *config = DosOpen(CONFIG_NAME, "r");
    if (config == NULL)
        ReportError(MSG_CONFIG);

    char line[CONFIG_LINE_SIZE];
    int entries = 0;
    bool fits = true;
    long consumed = 0;
    while (entries < CONFIG_ENTRIES && consumed < CONFIG_READ_LIMIT && fgets(line, sizeof line, config) != NULL) {
        consumed += (long)strlen(line) + 1;
        if (line[0] == '#')
            continue;
        entries++;
        switch (entries) {
        case 1: TakeWord(line, BBSCALL, BBSCALL_CAPACITY, true); break;
        case 2: fits = TakeWord(line, BasePath, BASE_PATH_CAPACITY, false); break;
        case 3: TakeRootEntry(line, Drive1, Dir1); break;
        case 4: TakeRootEntry(line, Drive2, Dir2); break;
        }
    }
    if (DosClose(config) != 0)
        ReportError(MSG_CONFIG);
    // A short file or a base path that no derived name could hold is refused
    // rather than run with half a configuration.
    char hint[HINT_SIZE];
    if (entries < CONFIG_ENTRIES) {
        snprintf(hint, sizeof hint, "%s has %d of its %d entries", CONFIG_NAME, entries, CONFIG_ENTRIES);
        ReportHint(hint);
        ReportError(MSG_CONFIG);
    }
    if (!fits) {
        snprintf(hint, sizeof hint, "BasePath is longer than %d characters", BASE_PATH_CAPACITY);
        ReportHint(hint);
        ReportError(MSG_CONFIG);
    }
    HintAtBasePath();
}

static void JoinBase(char *name, const char *file)
{
    snprintf(name, FILE_NAME_SIZE, "%s%s", BasePath, file);
}

void BuildFileNames()
{
    JoinBase(Yappfilename, "YAPPLBL.SYS");
    JoinBase(Newyfilename, "YAPPLBL.NEW");
    JoinBase(Oldyfilename, "YAPPLBL.OLD");
    JoinBase(Yapptempname, "YAPPLBL.TMP");
    JoinBase(Files_bbs, "FILES.BBS");
    JoinBase(Index_file, "INDEX.TXT");
    JoinBase(Index_old, "INDEX.OLD");
    JoinBase(Fls_bbs, "FILES.BBS");
    JoinBase(Descript_ion, "DESCRIPT.ION");
    JoinBase(Dsc_ion, "DESCRIPT.ION");
}

static int16_t CountParts(const char *dir)
{
    int16_t parts = 0;
    bool inPart = false;
    for (const char *p = dir; *p != '\0'; p++) {
        if (*p == '\\') {
            inPart = false;
        } else if (!inPart) {
            inPart = true;
            parts++;
        }
    }
    return parts > 0 ? parts : 1;
}

void CountRootParts()
{
    Dir1parts = CountParts(Dir1);
    Dir2parts = CountParts(Dir2);
}

// The base path as entry 2 of KORVANT.CFG gives it, read quietly: the lock
// of the base directory comes before the debug log is emptied, and any
// fault of the file is reported later, in its place.
static void PeekBasePath(char *basePath, size_t cap)
{
    basePath[0] = '\0';
    FILE *config = DosOpen(CONFIG_NAME, "r");
    if (config == NULL)
        return;
    char line[CONFIG_LINE_SIZE];
    int entries = 0;
    long consumed = 0;
    while (entries < 2 && consumed < CONFIG_READ_LIMIT && fgets(line, sizeof line, config) != NULL) {
        consumed += (long)strlen(line) + 1;
        if (line[0] != '#' && ++entries == 2)
            TakeWord(line, basePath, cap - 1, true);
    }
    DosClose(config);
}

// One run at a time per board home and per base directory. A directory that
// cannot be opened is no other run: what fails there is reported later.
static void TakeBoardLocks()
{
    if (DosLockDirectory("") != 0 && errno == EWOULDBLOCK)
        ReportError(MSG_BOARD_BUSY);
    char basePath[BASE_PATH_CAPACITY + 1];
    char baseDir[BASE_PATH_CAPACITY + 1];
    PeekBasePath(basePath, sizeof basePath);
    DosSetBaseDirectory(basePath);
    DosDirectoryPart(basePath, baseDir, sizeof baseDir);
    if (DosLockDirectory(baseDir) != 0 && errno == EWOULDBLOCK)
        ReportError(MSG_BOARD_BUSY);
}

bool StartRun(int argc, char **argv)
{
    if (argc > 2)
        return false;
    snprintf(DefaultDirDescription, sizeof DefaultDirDescription, "%s", DEFAULT_DESCRIPTION);
    ParseOptions(argc == 2 ? argv[1] : NULL);
    TakeBoardLocks();

    DebugLogStream = DosOpen(LOG_NAME, "wt");
    if (DebugLogStream == NULL)
        ReportError(MSG_OPEN_LOG);
    DebugLine("INDEX.TXT creation    :%d\nFILES.BBS creation    :%d\n", MakeIndex, MakeFilesBbs);
    DebugLine("DESCRIPT.ION creation :%d\n", MakeDescriptIon);
    DebugLine("Show sort onscreen    :%d\nToch alle files       :%d\n", ShowSort, KeepAll);
    DebugLine("Logging for debug     :%d\n", DebugLog);

    ReadConfiguration();
    BuildFileNames();
    DosSetBaseDirectory(BasePath);
    DebugLine("Yappfilename: %s\n", Yappfilename);
    DebugLine("Newyfilename: %s\n", Newyfilename);
    DebugLine("Oldyfilename: %s\n", Oldyfilename);
    DebugLine("Yapptempname: %s\n", Yapptempname);
    DebugLine("Files_bbs   : %s\n", Files_bbs);
    DebugLine("Index_file  : %s\n", Index_file);
    DebugLine("Index_old   : %s\n", Index_old);
    DebugLine("Fls_bbs     : %s\n", Fls_bbs);
    DebugLine("KVT_DTP     : %s\n", TEMPLATE_NAME);

    CountRootParts();
    DebugLine("BBSCALL     : %s\n", BBSCALL);
    DebugLine("Drive1      : %s. Dir1      : %s.\n", Drive1, Dir1);
    DebugLine("Drive2      : %s. Dir2      : %s.\n", Drive2, Dir2);
    return true;
}
