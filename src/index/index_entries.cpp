// Index body: counters, new-file rule, entries, sections, scaling, totals.
#include "index/index_entries.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "index/dir_template.h"
#include "index/index_frame.h"
#include "labels/label_file.h"
#include "platform/text_format.h"
#include "runstate/configuration.h"
#include "runstate/local_date.h"

// Writes the sections, file entries and totals of the index while keeping running counts of files
// and bytes. A pass starts with ResetIndexCounters, calls BeginIndexSection for each new directory
// and an entry writer for each file, and ends with WriteTotalsBox. Each section's byte total is
// printed late, by the next section or by the totals box, from the shared DirBytes. A section
// header takes its description from a table of directories, searched either entry by entry or
// through a sorted list of path tails that is kept until the table changes.
int16_t TotalFiles;
long TotalBytes;
int16_t NewFiles;
long NewBytes;
long DirBytes;
bool FirstSection;
char ShownDir[SECTION_TEXT_SIZE];
char DirKey[SECTION_TEXT_SIZE];
char HeaderLabel[HEADER_LABEL_SIZE];

static const char NEW_MARK = '*';
static const char OLD_MARK = ' ';

void ResetIndexCounters()
{
    TotalFiles = 0;
    TotalBytes = 0;
    NewFiles = 0;
    NewBytes = 0;
    DirBytes = 0;
    FirstSection = true;
}

// The first part that differs decides, year before month before day. A file dated on the very day
// of the previous run counts as new: with a previous run on 14 March, 14 March is new and 13 March
// is not.
bool IsNewFile(const LocalDate *date)
{
    int year = PreviousRunYear();
    int month = PreviousRunMonth();
    int day = PreviousRunDay();
    if (date->year != year)
        return date->year > year;
    if (date->month != month)
        return date->month > month;
    return date->day >= day;
}

// Shared by the direct writer and IndexEntryLineText, so that both ways of making an entry give
// the same line.
#define INDEX_ENTRY_LINE " %-12s %9ld  %02d-%02d-%02d  %c %s\n"

static void CountIndexEntry(const LabelRecord *record, bool isNew)
{
    if (isNew) {
        NewFiles++;
        NewBytes += record->size;
    }
    TotalBytes += record->size;
    DirBytes += record->size;
    TotalFiles++;
}

void WriteIndexEntryOf(const LabelRecord *record, const char *name, const char *description, const LocalDate *date)
{
    bool isNew = IsNewFile(date);
    if (MakeIndex)
        StreamPrintf(IndexStream, INDEX_ENTRY_LINE, name, (long)record->size, date->day, date->month,
                     ShownYear(date->year), isNew ? NEW_MARK : OLD_MARK, description);
    CountIndexEntry(record, isNew);
}

// Touches no counters; they change only when the line is handed to WriteMadeIndexEntry. The result
// can exceed what `out` holds if the line was cut, so compare it with `cap` before using it as
// that function's length.
int IndexEntryLineText(char *out, size_t cap, const LabelRecord *record, const char *name, const char *description,
                       const LocalDate *date, bool isNew)
{
    return TextPrintf(out, cap, INDEX_ENTRY_LINE, name, (long)record->size, date->day, date->month,
                      ShownYear(date->year), isNew ? NEW_MARK : OLD_MARK, description);
}

void WriteMadeIndexEntry(const LabelRecord *record, bool isNew, const char *line, int length)
{
    // The unlocked write takes no stream lock, so only one thread at a time may use IndexStream
    // here.
    if (MakeIndex)
        fwrite_unlocked(line, 1, (size_t)length, IndexStream);
    CountIndexEntry(record, isNew);
}

void WriteIndexEntry(const LabelRecord *record, const char *entryName, const LocalDate *date)
{
    char name[SECTION_TEXT_SIZE];
    char description[LABEL_TEXT_SIZE];
    LineTexts(record, entryName, name, sizeof name, description);
    WriteIndexEntryOf(record, name, description, date);
}

// Appends "\" and a component to `text`.
static void AppendComponent(char *text, const char *component)
{
    // The remaining room is worked out from SECTION_TEXT_SIZE, so `text` must be a buffer of that
    // size that already holds a terminated string.
    size_t length = strlen(text);
    TextPrintf(text + length, SECTION_TEXT_SIZE - length, "\\%s", component);
}

// The last component, slot n - 1, is the file name and stays out of ShownDir, which runs from the
// root's depth and ends in a backslash. DirKey starts at slot 1 whatever the root is, and has no
// closing backslash. With C:, FILES, GAMES, DOOM.ZIP and a root depth of 2, ShownDir is "\GAMES\"
// and DirKey is "\FILES\GAMES". With a root depth of 3 no component is left to show and ShownDir
// is just "\".
static void BuildSectionTexts(const SectionPlace *place)
{
    const PathComponents &components = *place->components;
    int n = place->count;
    int r = place->rootDepth;
    ShownDir[0] = '\0';
    if (n - 1 > r) {
        for (int i = r; i <= n - 2; i++)
            AppendComponent(ShownDir, components.slot[i]);
    }
    TextPrintf(ShownDir + strlen(ShownDir), SECTION_TEXT_SIZE - strlen(ShownDir), "\\");

    DirKey[0] = '\0';
    AppendComponent(DirKey, components.slot[1]);
    for (int i = 2; i <= n - 2; i++)
        AppendComponent(DirKey, components.slot[i]);
}

// A section's description is the first table entry whose path holds
// DirKey, which begins with a backslash: so a path holds it where one of
// its cuts at a backslash begins with it. In a pass the cuts are sorted
// once, and those that begin with DirKey are found by halving.
struct DescriptionCut {
    int16_t entry;
    uint8_t at;
};
// Room for 400 * 80 = 32000 cuts. A path that is cut has its NUL inside the field, so it gives at
// most 79 and the list cannot overflow.
enum { DESCRIPTION_CUTS_MOST = DIR_DESC_CAPACITY * sizeof DirDescEntry::path };
static DescriptionCut DescriptionCuts[DESCRIPTION_CUTS_MOST];
static int DescriptionCutCount;
static int DescriptionCutsOf = -1;  // entries cut, or -1 for none
static bool DescriptionCutsOn;
// The table of the section being begun.
static const DirDescEntry *Table;

// A cut stores an entry number and an offset, not a pointer, so it means something only for the
// table it was made from.
static const char *CutText(const DescriptionCut &c)
{
    return Table[c.entry].path + c.at;
}

// False where a path has no end in its field: the scan then stands.
static bool CutDescriptions(int last)
{
    DescriptionCutCount = 0;
    for (int i = 1; i <= last; i++) {
        const char *path = Table[i].path;
        size_t length = strnlen(path, sizeof Table[i].path);
        if (length == sizeof Table[i].path)
            return false;
        for (size_t at = 0; at < length; at++)
            if (path[at] == '\\')
                DescriptionCuts[DescriptionCutCount++] = {(int16_t)i, (uint8_t)at};
    }
    std::sort(DescriptionCuts, DescriptionCuts + DescriptionCutCount,
              [](const DescriptionCut &a, const DescriptionCut &b) { return strcmp(CutText(a), CutText(b)) < 0; });
    DescriptionCutsOf = last;
    return true;
}

// The first entry from `first` to `last` whose path holds DirKey; 0 for none.
static int FindByCuts(int first, int last)
{
    const DescriptionCut *begin = DescriptionCuts;
    const DescriptionCut *end = begin + DescriptionCutCount;
    const char *key = DirKey;
    const DescriptionCut *at = std::lower_bound(
        begin, end, key, [](const DescriptionCut &c, const char *text) { return strcmp(CutText(c), text) < 0; });
    size_t keyLength = strlen(DirKey);
    int best = 0;
    for (; at < end && strncmp(CutText(*at), DirKey, keyLength) == 0; at++)
        if (at->entry >= first && at->entry <= last && (best == 0 || at->entry < best))
            best = at->entry;
    return best;
}

void IndexDescriptionsInPass(bool on)
{
    DescriptionCutsOn = on;
    DescriptionCutsOf = -1;
}

// Needed even when the number of entries stays the same: LookUpDescription compares only that
// number, so it would not notice a path replaced in place.
void DescriptionsChanged()
{
    DescriptionCutsOf = -1;
}

static void LookUpDescription(const SectionPlace *place)
{
    const char *found = DefaultDirDescription;
    int described = place->described;
    int last = described < (int)DIR_DESC_CAPACITY ? described : (int)DIR_DESC_CAPACITY;
    int first = *place->cursor > 0 ? *place->cursor : 1;
    // The sorted list is made again only when the number of entries differs from the one it was
    // made for. If a path has no end, CutDescriptions returns false and the plain scan below does
    // the search.
    bool cut = DescriptionCutsOn && DirKey[0] == '\\' && (DescriptionCutsOf == last || CutDescriptions(last));
    if (cut) {
        int entry = FindByCuts(first, last);
        if (entry > 0)
            found = Table[entry].label;
    } else {
        for (int i = first; i <= last; i++) {
            if (strstr(Table[i].path, DirKey) != NULL) {
                found = Table[i].label;
                break;
            }
        }
    }
    // Cuts the description to the 39 characters that HeaderLabel holds besides its NUL.
    TextPrintf(HeaderLabel, sizeof HeaderLabel, "%s", found);
    *place->cursor = 1;
}

// Writes without looking at MakeIndex, so IndexStream must be open when this is called.
void BeginIndexSection(const SectionPlace *place)
{
    // The cuts are read through Table, so a list made from another table must be dropped before
    // Table moves.
    if (Table != place->table)
        DescriptionCutsOf = -1;
    Table = place->table;
    BuildSectionTexts(place);
    LookUpDescription(place);
    if (FirstSection) {
        FirstSection = false;
    } else {
        StreamPrintf(IndexStream, " Total bytes:%10ld\n", DirBytes);
        DirBytes = 0;
    }
    char description[HEADER_LABEL_SIZE];
    char drive[DRIVE_CAPACITY + 1];
    char directory[SECTION_TEXT_SIZE];
    // Line breaks are blanked in copies, which leaves HeaderLabel and ShownDir as they were built.
    // The drive is copied by length because it may fill its field without a NUL.
    memcpy(description, HeaderLabel, sizeof description);
    size_t driveLength = strnlen(place->rootDrive, DRIVE_CAPACITY);
    memcpy(drive, place->rootDrive, driveLength);
    drive[driveLength] = '\0';
    memcpy(directory, ShownDir, sizeof directory);
    BlankLineBreaks(description);
    BlankLineBreaks(drive);
    BlankLineBreaks(directory);
    WriteDirHeader(description, drive, directory);
}

// Picks the largest unit that gives at least 1, and each division drops the remainder: 999 bytes
// give 0 Kb, 1999999 give 1 Mb and 2500000000 give 2 Gb.
void ScaleBytes(long bytes, long *value, const char **unit)
{
    long kilo = bytes / 1000;
    long mega = kilo / 1000;
    long giga = mega / 1000;
    if (giga >= 1) {
        *value = giga;
        *unit = "Gb";
    } else if (mega >= 1) {
        *value = mega;
        *unit = "Mb";
    } else {
        *value = kilo;
        *unit = "Kb";
    }
}

void WriteTotalsBox(int16_t directories)
{
    // No further section follows to print this total, so the last one is written here.
    fprintf(IndexStream, "\n Total bytes:%10ld\n", DirBytes);
    fputs("\n", IndexStream);
    WriteIndexEdge(BOX_TOP_LEFT, BOX_DOUBLE, BOX_TOP_RIGHT);
    fputs("\n", IndexStream);
    fprintf(IndexStream, "%c Total nr of directories : %6d                                            %c\n", BOX_BAR,
            directories, BOX_BAR);
    fprintf(IndexStream, "%c Total nr of files       : %6d      Tot. NEW * files %02d-%02d-%02d: %6d     %c\n", BOX_BAR,
            TotalFiles, PreviousRunDay(), PreviousRunMonth(), ShownYear(PreviousRunYear()), NewFiles, BOX_BAR);
    long total;
    long fresh;
    const char *totalUnit;
    const char *freshUnit;
    // The two sums are scaled separately and may show different units, such as 3 Mb in total and
    // 400 Kb new.
    ScaleBytes(TotalBytes, &total, &totalUnit);
    ScaleBytes(NewBytes, &fresh, &freshUnit);
    fprintf(IndexStream, "%c Total filesize          : %6ld %s   ", BOX_BAR, total, totalUnit);
    fprintf(IndexStream, "Total filesize NEW files : %6ld %s  %c\n", fresh, freshUnit, BOX_BAR);
    WriteIndexEdge(BOX_DOUBLE_BOTTOM_LEFT, BOX_DOUBLE, BOX_DOUBLE_BOTTOM_RIGHT);
    fputs("\n\n", IndexStream);
}
