// Existence check pass.
#include "labels/existence_check.h"

#include <cstdio>
#include <cstring>

#include "console/status_screen.h"
#include "labels/gone_directories.h"
#include "labels/label_file.h"
#include "platform/attributes.h"
#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "runstate/configuration.h"
#include "runstate/errors.h"

int32_t count;
int16_t deleted;

static const char HINT_NO_LABELS[] = "YAPPLBL.SYS holds no label: make them with korvant-labels import";

static void DropLabel()
{
    deleted++;
    ShowField(FIELD_DELETED, deleted);
}

static bool OnFloppyDrive(const LabelRecord *record)
{
    return record->path[0] == 'A' || record->path[0] == 'B';
}

// A drive that is not there tonight (no entry, a link to a disk not
// mounted, an empty mount point) must not look like a drive whose files
// are all gone: the run stops before anything is replaced. A: and B: in
// either case are floppies, never looked at here.
static void CheckDriveOf(const char *path)
{
    unsigned char letter = (unsigned char)path[0];
    unsigned char lower = (unsigned char)(letter | 0x20);
    if (path[1] != ':' || lower < 'a' || lower > 'z' || lower == 'a' || lower == 'b')
        return;
    char where[1];
    DriveState state = DosDriveState((char)letter, where, 0);
    if (state != DRIVE_READY) {
        static char message[64];
        const char *format = state == DRIVE_EMPTY       ? MSG_DRIVE_EMPTY
                             : state == DRIVE_UNCHECKED ? MSG_DRIVE_UNCHECKED
                                                        : MSG_DRIVE_UNREACHABLE;
        snprintf(message, sizeof message, format, (char)(lower & ~0x20));
        ReportError(message);
    }
}

// The same for a configured root: a disk mounted on C:\FILES that is not
// mounted tonight leaves an empty directory on a drive that is there. Each
// root is looked at once, at its first file label; a root that is the drive
// root was looked at with the drive.
struct RootWatch {
    const char *drive;
    const char *dir;
    bool looked;
};
static RootWatch Roots[2] = {{Drive1, Dir1, false}, {Drive2, Dir2, false}};

bool LiesUnderRoot(const char *path, const char *drive, const char *dir)
{
    size_t length = strlen(dir);
    while (length > 0 && IsDosSeparator(dir[length - 1]))
        length--;
    if (length == 0 || drive[0] == '\0' || drive[1] != ':')
        return false;
    if (!CompareNamesIgnoringCaseN(path, drive, 2) == 0 || !IsDosSeparator(dir[0]))
        return false;
    return strlen(path + 2) > length && CompareNamesIgnoringCaseN(path + 2, dir, length) == 0 &&
           IsDosSeparator(path[2 + length]);
}

DriveState LookAtRoot(const char *drive, const char *dir, char *message, size_t cap)
{
    char where[DRIVE_CAPACITY + ROOT_CAPACITY + 2];
    snprintf(where, sizeof where, "%s%s", drive, dir);
    DriveState state = DosDirectoryState(where);
    const char *format = state == DRIVE_EMPTY       ? MSG_ROOT_EMPTY
                         : state == DRIVE_UNCHECKED ? MSG_ROOT_UNCHECKED
                                                    : MSG_ROOT_UNREACHABLE;
    if (state != DRIVE_READY)
        snprintf(message, cap, format, where);
    return state;
}

static void CheckRootOf(const char *path)
{
    for (RootWatch &root : Roots) {
        if (root.looked || !LiesUnderRoot(path, root.drive, root.dir))
            continue;
        static char message[DRIVE_CAPACITY + ROOT_CAPACITY + 64];
        DriveState state = LookAtRoot(root.drive, root.dir, message, sizeof message);
        if (state != DRIVE_UNCHECKED)
            root.looked = true;
        if (state != DRIVE_READY)
            ReportError(message);
    }
}

// A lookup that failed for another reason than "not there" keeps the label
// as it is, as option T would: an I/O error must not cost a description.
static void KeepUnlooked(const char *path)
{
    char detail[FAILURE_TEXT_SIZE];
    if (!FailureText(detail, sizeof detail))
        snprintf(detail, sizeof detail, "lookup failed");
    DebugLine("Label kept, its lookup failed: %s: %s\n", path, detail);
    WriteLabel(TempLabels, &CurrentLabel, MSG_WRITE_TMP);
}

// Lookups are fetched ahead in the background, side by side, up to two
// windows of labels ahead of the one being judged; each label is still
// judged in file order. A window's paths are given as the one before it is
// reached.
enum { LOOKAHEAD_WINDOW = LOOK_AHEAD_MOST / 2 };

static const size_t AHEAD_PATHS_BYTES = (size_t)LOOKAHEAD_WINDOW * LABEL_PATH_SIZE;
static const size_t AHEAD_LIST_BYTES = (size_t)LOOKAHEAD_WINDOW * sizeof(const char *);

// The window's paths, held through the pass (a stop leaves them to the
// process end).
static char (*AheadPaths)[LABEL_PATH_SIZE];
static const char **AheadList;

static void LookAheadFrom(int32_t first, char (*paths)[LABEL_PATH_SIZE], const char **list)
{
    int n = 0;
    for (int32_t i = first; i < count && i < first + LOOKAHEAD_WINDOW; i++) {
        LabelRecord record;
        if (DosPeek(LabelSource, OffsetTable[i], &record, sizeof record) != sizeof record)
            break;
        if (OnFloppyDrive(&record))
            continue;
        LabelPathText(&record, paths[n]);
        list[n] = paths[n];
        n++;
    }
    DosLookAhead(list, n);
}

void CheckExistence()
{
    count = CountLabels(LabelSource, MSG_BAD_SYS);
    ShowField(FIELD_SYS_LABELS, count);
    if (count == 0)
        ReportHint(HINT_NO_LABELS);
    BuildOffsetTable(count);
    ShowStatus(STATUS_CHECKING);
    deleted = 0;
    int32_t unlooked = 0;
    DosReadOnce(LabelSource);
    if (AheadPaths == NULL)
        AheadPaths = (char(*)[LABEL_PATH_SIZE])DosObtainPages(AHEAD_PATHS_BYTES);
    if (AheadList == NULL)
        AheadList = (const char **)DosObtainPages(AHEAD_LIST_BYTES);

    for (int32_t i = 0; i < count; i++) {
        if (i % LOOKAHEAD_WINDOW == 0 && AheadPaths != NULL && AheadList != NULL) {
            if (i == 0)
                LookAheadFrom(0, AheadPaths, AheadList);
            LookAheadFrom(i + LOOKAHEAD_WINDOW, AheadPaths, AheadList);
        }
        ConsolePoll();
        ReadLabelAt(&CurrentLabel, OffsetTable[i]);
        if (OnFloppyDrive(&CurrentLabel)) {
            DropLabel();
            continue;
        }
        char path[LABEL_PATH_SIZE];
        LabelPathText(&CurrentLabel, path);
        CheckDriveOf(path);
        if (CurrentLabel.size != 0)
            CheckRootOf(path);
        uint8_t attr = 0;
        int32_t size = 0;
        LookupOutcome found = DosFindEntry(path, &attr, &size);
        if (found == LOOKUP_FOUND) {
            CurrentLabel.size = attr == DOS_ATTR_DIRECTORY ? 0 : size;
            WriteLabel(TempLabels, &CurrentLabel, MSG_WRITE_TMP);
        } else if (found == LOOKUP_FAILED) {
            KeepUnlooked(path);
            unlooked++;
        } else if (KeepAll) {
            WriteLabel(TempLabels, &CurrentLabel, MSG_WRITE_TMP);
        } else {
            if (CurrentLabel.size != 0)
                NoteGoneDirectory(path, strstr(path, Dir1) != NULL || strstr(path, Dir2) != NULL);
            DropLabel();
        }
    }
    DosLookAheadDone();
    DosReleasePages(AheadPaths, AHEAD_PATHS_BYTES);
    DosReleasePages((void *)AheadList, AHEAD_LIST_BYTES);
    AheadPaths = NULL;
    AheadList = NULL;
    ShowField(FIELD_DELETED, deleted);
    ShowField(FIELD_EXISTING, count - deleted);
    if (unlooked > 0) {
        char notice[96];
        snprintf(notice, sizeof notice, "%ld labels kept as they were: their files could not be looked up",
                 (long)unlooked);
        ReportNotice(notice);
    }

    if (DosClose(LabelSource) != 0)
        ReportError(MSG_CLOSE_SYS);
    LabelSource = NULL;
    if (DosClose(TempLabels) != 0)
        ReportError(MSG_CLOSE_TMP);
    TempLabels = NULL;

    LabelSource = DosOpen(Yapptempname, "rb");
    if (LabelSource == NULL)
        ReportError(MSG_OPEN_TMP);
    count = CountLabels(LabelSource, MSG_BAD_TMP);
    ShowField(FIELD_YAPPLABELS, count);
    ReleaseOffsetTable();
    BuildOffsetTable(count);
}
