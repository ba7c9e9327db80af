// Existence check pass.
#include "labels/existence_check.h"

#include <cstdio>

#include "console/status_screen.h"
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
        snprintf(message, sizeof message, state == DRIVE_EMPTY ? MSG_DRIVE_EMPTY : MSG_DRIVE_UNREACHABLE,
                 (char)(lower & ~0x20));
        ReportError(message);
    }
}

// A lookup that failed for another reason than "not there" keeps the label
// as it is, as option T would: an I/O error must not cost a description.
static void KeepUnlooked(const char *path)
{
    char detail[4352];
    if (!FailureText(detail, sizeof detail))
        snprintf(detail, sizeof detail, "lookup failed");
    DebugLine("Label kept, its lookup failed: %s: %s\n", path, detail);
    WriteLabel(TempLabels, &CurrentLabel, MSG_WRITE_TMP);
}

void CheckExistence()
{
    count = CountLabels(LabelSource, MSG_BAD_SYS);
    ShowField(FIELD_SYS_LABELS, count);
    BuildOffsetTable(count);
    ShowStatus(STATUS_CHECKING);
    deleted = 0;
    int32_t unlooked = 0;

    for (int32_t i = 0; i < count; i++) {
        ConsolePoll();
        ReadLabelAt(&CurrentLabel, OffsetTable[i]);
        if (OnFloppyDrive(&CurrentLabel)) {
            DropLabel();
            continue;
        }
        char path[LABEL_PATH_SIZE];
        LabelPathText(&CurrentLabel, path);
        CheckDriveOf(path);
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
            DropLabel();
        }
    }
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
