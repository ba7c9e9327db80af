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

// YAPPLBL.NEW written ahead of the writing pass: what the pass writes to it
// is known once the table is sorted, so the file can be on the disk while
// the lists are still being written. The pass's own writes then check that
// each of its records is the one written ahead. The writer's counters and
// the pass's apart: both move at every record.
static struct {
    bool active;
    const unsigned char *held;  // the records of LabelSource
    const int32_t *table;
    int32_t labels;
    int32_t *offsets;  // of every record written ahead
    size_t offsetsBytes;
    int32_t next;      // the writer's next table entry
    int32_t produced;  // the writer's records
} Ahead;
static int32_t AheadChecked;  // the pass's records

static bool SamePath(const LabelRecord *a, const LabelRecord *b)
{
    return strncmp(a->path, b->path, LABEL_PATH_SIZE - 1) == 0;
}

// The records of the table in order, each but the first of a run with the
// same path left out, as the writing pass does.
static size_t ProduceAhead(void *, unsigned char *buf, size_t room)
{
    size_t n = 0;
    while (n + LABEL_RECORD_SIZE <= room && Ahead.next < Ahead.labels) {
        int32_t i = Ahead.next++;
        const LabelRecord *record = (const LabelRecord *)(Ahead.held + Ahead.table[i]);
        if (i > 0 && SamePath(record, (const LabelRecord *)(Ahead.held + Ahead.table[i - 1])))
            continue;
        memcpy(buf + n, record, LABEL_RECORD_SIZE);
        n += LABEL_RECORD_SIZE;
        Ahead.offsets[Ahead.produced++] = Ahead.table[i];
    }
    return n;
}

void WriteNewLabelsAhead(const int32_t *table, int32_t labels)
{
    size_t length = 0;
    const unsigned char *held = DosHoldWhole(LabelSource, &length);
    if (held == NULL || labels <= 0 || length < (size_t)labels * LABEL_RECORD_SIZE)
        return;
    for (int32_t i = 0; i < labels; i++)
        if (table[i] < 0 || (size_t)table[i] > length - LABEL_RECORD_SIZE)
            return;
    size_t bytes = (size_t)labels * sizeof(int32_t);
    int32_t *offsets = (int32_t *)DosObtainPages(bytes);
    if (offsets == NULL)
        return;
    Ahead.held = held;
    Ahead.table = table;
    Ahead.labels = labels;
    Ahead.next = Ahead.produced = AheadChecked = 0;
    Ahead.offsets = offsets;
    Ahead.offsetsBytes = bytes;
    Ahead.active = DosWriteAhead(NewLabels, ProduceAhead, NULL);
    if (!Ahead.active)
        DosReleasePages(offsets, bytes);
}

// The pass's next record for YAPPLBL.NEW is the writer's next one.
static bool RecordWrittenAhead(const LabelRecord *record)
{
    int32_t i = AheadChecked++;
    return DosAheadProduced(NewLabels, ((int64_t)i + 1) * LABEL_RECORD_SIZE) &&
           memcmp(record, Ahead.held + Ahead.offsets[i], LABEL_RECORD_SIZE) == 0;
}

void SettleNewLabelsAhead(const char *writeError)
{
    if (!Ahead.active)
        return;
    DosAheadSettle(NewLabels);
    Ahead.active = false;
    DosReleasePages(Ahead.offsets, Ahead.offsetsBytes);
    Ahead.offsets = NULL;
    if (AheadChecked != Ahead.produced)
        ReportError(writeError);
}

void WriteLabel(FILE *stream, const LabelRecord *record, const char *writeError)
{
    if (Ahead.active && stream == NewLabels && !RecordWrittenAhead(record))
        ReportError(writeError);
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

void LineTexts(const LabelRecord *record, const char *entryName, char *name, size_t cap,
               char description[LABEL_TEXT_SIZE])
{
    CopyLineSafe(name, cap, entryName);
    LabelDescriptionText(record, description);
    BlankLineBreaks(description);
}
