// Label files: streams, counting, offset table, positioned reads, appends,
// and the bounded views of a record's texts.
#include "labels/label_file.h"

#include <cstring>

#include "platform/dospath.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "runstate/configuration.h"
#include "runstate/errors.h"

LabelRecord CurrentLabel;
LabelRecord NextLabel;
FILE *LabelSource;
FILE *TempLabels;
FILE *NewLabels;
int32_t *OffsetTable;
static size_t OffsetTableBytes;
DosIdentity LabelFileAsRead;

void OpenLabelFiles()
{
    LabelSource = DosOpen(Yappfilename, "rb");
    if (LabelSource == NULL)
        ReportError(MSG_OPEN_SYS);
    DosStreamIdentity(LabelSource, &LabelFileAsRead);
    TempLabels = DosOpen(Yapptempname, "wb");
    if (TempLabels == NULL)
        ReportError(MSG_OPEN_TMP);
    NewLabels = DosOpen(Newyfilename, "wb");
    if (NewLabels == NULL)
        ReportError(MSG_OPEN_NEW);
    DosWriteDurably(NewLabels);
}

void CheckLabelFileUnchanged()
{
    DosIdentity now;
    if (DosFileIdentity(Yappfilename, &now) != 0)
        ReportError(MSG_SYS_CHANGED);
    if (!DosSameIdentity(&now, &LabelFileAsRead)) {
        // Say which file: the board's own copy, which stays as it is.
        char host[4096];
        if (DosHostPath(Yappfilename, host, sizeof host))
            FailureNote(host, 0);
        ReportError(MSG_SYS_CHANGED);
    }
}

int32_t CountLabels(FILE *stream, const char *badLength)
{
    int32_t length = DosLength(stream);
    int32_t labels = length / LABEL_RECORD_SIZE;
    int32_t remainder = length % LABEL_RECORD_SIZE;
    if (remainder != 0)
        ReportError(badLength);
    return labels;
}

void BuildOffsetTable(int32_t labels)
{
    // The table's size is a 16-bit quantity: more labels than it can hold
    // are refused like memory that cannot be had.
    size_t bytes = (labels > 0 && labels <= MAX_LABELS) ? (size_t)labels * sizeof(int32_t) : 0;
    // Pages of its own, given back whole when it is released: beside the
    // records of a large board the heap would keep them.
    OffsetTable = (int32_t *)DosObtainPages(bytes);
    OffsetTableBytes = OffsetTable != NULL ? bytes : 0;
    if (OffsetTable == NULL)
        ReportError(MSG_MALLOC);
    int32_t offset = 0;
    for (int32_t i = 0; i < labels; i++) {
        OffsetTable[i] = offset;
        offset += LABEL_RECORD_SIZE;
    }
}

void ReleaseOffsetTable()
{
    DosReleasePages(OffsetTable, OffsetTableBytes);
    OffsetTable = NULL;
    OffsetTableBytes = 0;
}

LabelRecord *ReadLabelAt(LabelRecord *record, int32_t offset)
{
    ReadAtOutcome outcome = DosReadAt(LabelSource, offset, record, LABEL_RECORD_SIZE);
    if (outcome == READ_AT_SEEK_FAILED)
        ReportError(MSG_SEEK_SYS);
    else if (outcome == READ_AT_READ_FAILED)
        ReportError(MSG_READ_SYS);
    return record;
}

void WriteLabel(FILE *stream, const LabelRecord *record, const char *writeError)
{
    if (DosWrite(record, LABEL_RECORD_SIZE, 1, stream) != 1)
        ReportError(writeError);
}

static void FieldText(const char *field, size_t width, char *out)
{
    memcpy(out, field, width);
    out[width - 1] = '\0';
}

void LabelPathText(const LabelRecord *record, char out[LABEL_PATH_SIZE])
{
    FieldText(record->path, LABEL_PATH_SIZE, out);
}

void LabelDescriptionText(const LabelRecord *record, char out[LABEL_TEXT_SIZE])
{
    FieldText(record->label, LABEL_TEXT_SIZE, out);
}

void BlankLineBreaks(char *text)
{
    // Every list and index line passes here twice: the library's scan finds
    // the rare break faster than a loop over each byte.
    static const char BREAKS[] = "\r\n\x1A";
    for (char *p = text + strcspn(text, BREAKS); *p != '\0'; p += 1 + strcspn(p + 1, BREAKS))
        *p = ' ';
}

void CopyLineSafe(char *out, size_t cap, const char *text)
{
    size_t length = strnlen(text, cap - 1);
    memcpy(out, text, length);
    out[length] = '\0';
    BlankLineBreaks(out);
}
