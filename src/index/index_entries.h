// The body of INDEX.TXT: one entry per file under a root with its new-file
// mark, a section per directory with its header and byte total, and the
// closing totals block. The counters are kept whether or not I is on.
#pragma once
#include <cstddef>
#include <cstdint>

#include "order/label_order.h"
#include "runstate/local_date.h"

struct LabelRecord;

static_assert(sizeof(long) == 8, "byte sums are kept in 64 bits");

extern int16_t TotalFiles;
extern long TotalBytes;
extern int16_t NewFiles;
extern long NewBytes;
extern long DirBytes;
extern bool FirstSection;

enum { SECTION_TEXT_SIZE = 300, HEADER_LABEL_SIZE = 40 };
extern char ShownDir[SECTION_TEXT_SIZE];
extern char DirKey[SECTION_TEXT_SIZE];
extern char HeaderLabel[HEADER_LABEL_SIZE];

// Zero counters, FirstSection true: the start of the writing pass.
void ResetIndexCounters();

// True when the file's local date is on or after the previous run's date.
bool IsNewFile(const LocalDate *date);

// The mark, the counters and, under I, the entry line of one file record.
void WriteIndexEntry(const LabelRecord *record, const char *entryName, const LocalDate *date);

// As WriteIndexEntry, with the record's name and description as they stand
// on a line (no line breaks), made once for the lists and the index.
void WriteIndexEntryOf(const LabelRecord *record, const char *name, const char *description, const LocalDate *date);

// The entry line as a text, as snprintf makes it (any thread may make it;
// `isNew` as IsNewFile gives it), and a made line written with its mark's
// counters, as WriteIndexEntryOf does.
int IndexEntryLineText(char *out, size_t cap, const LabelRecord *record, const char *name, const char *description,
                       const LocalDate *date, bool isNew);
void WriteMadeIndexEntry(const LabelRecord *record, bool isNew, const char *line, int length);

// The table of directory descriptions that the writing pass gathers and a
// section's header takes its description from: entries 1 to 400.
enum { DIR_DESC_CAPACITY = 400 };
struct DirDescEntry {
    char path[80];
    char label[40];
};

// Where a new section begins, as the writing pass knows it: the next
// record's split path and how many components it holds, its root's depth
// and drive as shown, the table (entries 1 to `described`, slot 0 unused)
// and the entry its lookup starts from, which the lookup sets back to 1.
struct SectionPlace {
    const PathComponents *components;
    int16_t count;
    int16_t rootDepth;
    const char *rootDrive;
    const DirDescEntry *table;
    int16_t described;
    int16_t *cursor;
};

// A new section for the next record's directory: ShownDir, DirKey, the
// description lookup, the previous section's total and the header.
void BeginIndexSection(const SectionPlace *place);

// The writing pass looks the sections' descriptions up in the table sorted
// once (on), not entry by entry; whatever stores an entry says so.
void IndexDescriptionsInPass(bool on);
void DescriptionsChanged();

// A byte count in whole Kb, Mb or Gb (powers of 1000).
void ScaleBytes(long bytes, long *value, const char **unit);

// The last section's total and the totals block, with the count of
// directory descriptions of the pass.
void WriteTotalsBox(int16_t directories);
