// The 128-byte label record, the label files of a run, the offset table and
// the two record transfers that every pass uses.
#pragma once
#include "platform/files.h"
#include <cstddef>
#include <cstdint>
#include <cstdio>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "label files are little-endian");

enum { LABEL_PATH_SIZE = 80, LABEL_TEXT_SIZE = 40, LABEL_RECORD_SIZE = 128 };
enum { MAX_LABELS = 16383 };

struct LabelRecord {
    char path[LABEL_PATH_SIZE];   // NUL-terminated within the field
    char label[LABEL_TEXT_SIZE];  // NUL-terminated within the field
    int32_t stamp;                // seconds since 1970, UTC
    int32_t size;                 // 0 marks a directory description
};
static_assert(sizeof(LabelRecord) == LABEL_RECORD_SIZE, "a label record is 128 bytes");

extern LabelRecord CurrentLabel;
extern LabelRecord NextLabel;

// YAPPLBL.SYS and, after the check pass, YAPPLBL.TMP: the file being read.
extern FILE *LabelSource;
extern FILE *TempLabels;
extern FILE *NewLabels;

// Byte offsets of the records of LabelSource, `count` of them.
extern int32_t *OffsetTable;

// Opens YAPPLBL.SYS for reading, then creates YAPPLBL.TMP and YAPPLBL.NEW.
void OpenLabelFiles();

// YAPPLBL.SYS as OpenLabelFiles found it; the rotation replaces only that.
extern DosIdentity LabelFileAsRead;

// Stops the run with MSG_SYS_CHANGED when YAPPLBL.SYS is no longer the file
// that was read (the board wrote it during the run).
void CheckLabelFileUnchanged();

// Records in the open label file; a length that is no multiple of 128 (or
// cannot be had) is reported with `badLength`.
int32_t CountLabels(FILE *stream, const char *badLength);

// One block of `labels` offsets 0, 128, 256, ...; none for 0 or more than
// 16,383 labels, which is reported as the allocation failure.
void BuildOffsetTable(int32_t labels);
void ReleaseOffsetTable();

// Reads the record at `offset` of LabelSource into `record`; returns it.
LabelRecord *ReadLabelAt(LabelRecord *record, int32_t offset);

// Appends all 128 bytes of `record` to `stream`; `writeError` on failure.
void WriteLabel(FILE *stream, const LabelRecord *record, const char *writeError);

// Has YAPPLBL.NEW written ahead (DosWriteAhead), with the records
// that the writing pass will write: those of `table` (`labels` offsets into
// LabelSource) in order, each but the first of a run with the same path left
// out. The pass's writes to NewLabels then check their records against it.
// Nothing changes where it cannot be done (see DosWriteAhead).
void WriteNewLabelsAhead(const int32_t *table, int32_t labels);
// The writer's end, before the table or LabelSource goes; `writeError` when
// the pass wrote other records than the writer did.
void SettleNewLabelsAhead(const char *writeError);

// The path and description of a record as strings: at most 79 and 39
// characters, the field's last byte counting as its end when it holds no NUL.
void LabelPathText(const LabelRecord *record, char out[LABEL_PATH_SIZE]);
void LabelDescriptionText(const LabelRecord *record, char out[LABEL_TEXT_SIZE]);

// Turns CR, LF and Ctrl-Z into blanks, so that a board's texts can neither add
// a line to a list or the index nor end a DOS text file early.
void BlankLineBreaks(char *text);

// `text` cut to `cap` - 1 bytes and terminated, its line breaks blanked.
void CopyLineSafe(char *out, size_t cap, const char *text);

// A file record's name (`entryName` cut to `cap`) and description as its
// list and index lines show them: no line breaks.
void LineTexts(const LabelRecord *record, const char *entryName, char *name, size_t cap,
               char description[LABEL_TEXT_SIZE]);
