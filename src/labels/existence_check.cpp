// Existence check pass.
#include "labels/existence_check.h"

#include "console/status_screen.h"
#include "labels/label_file.h"
#include "platform/attributes.h"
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

void CheckExistence()
{
    count = CountLabels(LabelSource, MSG_BAD_SYS);
    ShowField(FIELD_SYS_LABELS, count);
    BuildOffsetTable(count);
    ShowStatus(STATUS_CHECKING);
    deleted = 0;

    for (int32_t i = 0; i < count; i++) {
        ReadLabelAt(&CurrentLabel, OffsetTable[i]);
        if (OnFloppyDrive(&CurrentLabel)) {
            DropLabel();
            continue;
        }
        char path[LABEL_PATH_SIZE];
        LabelPathText(&CurrentLabel, path);
        uint8_t attr = 0;
        int32_t size = 0;
        if (DosLookupEntry(path, &attr, &size)) {
            CurrentLabel.size = attr == DOS_ATTR_DIRECTORY ? 0 : size;
            WriteLabel(TempLabels, &CurrentLabel, MSG_WRITE_TMP);
        } else if (KeepAll) {
            WriteLabel(TempLabels, &CurrentLabel, MSG_WRITE_TMP);
        } else {
            DropLabel();
        }
    }
    ShowField(FIELD_DELETED, deleted);
    ShowField(FIELD_EXISTING, count - deleted);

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
