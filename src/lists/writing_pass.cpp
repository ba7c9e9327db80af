// Writing pass: set-up, the steps, the change test, the description table.
#include "lists/writing_pass.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "console/status_screen.h"
#include "index/index_entries.h"
#include "labels/existence_check.h"
#include "labels/gone_directories.h"
#include "labels/label_file.h"
#include "lists/file_lists.h"
#include "platform/attributes.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/text_format.h"
#include "runstate/configuration.h"
#include "runstate/errors.h"
#include "work/work.h"

DirDescEntry DirDescTable[DIR_DESC_CAPACITY + 1];
int16_t DirDescCursor;
int16_t Totdirdesctel;
int16_t RightCount;
char EntryName[COMPONENT_SIZE];
int32_t FilesListed;
bool CurrentInRoot;
bool NextInRoot;
int16_t RootDepth;
char RootDrive[3];

static const char UNKNOWN_DRIVE[] = "?:";

// The last record of the pass that was not of negative size. Such a record
// (a label kept without its file) is written back but otherwise ignored: it
// starts no directory, and the change test after it looks past it.
static LabelRecord DirectoryLabel;
static const int LAST_LEVEL = MAX_COMPONENTS - 1;

void StoreDirDesc(const LabelRecord *record)
{
    Totdirdesctel++;
    DescriptionsChanged();
    if (DirDescCursor < DIR_DESC_CAPACITY) {
        DirDescCursor++;
        DirDescEntry *entry = &DirDescTable[DirDescCursor];
        LabelPathText(record, entry->path);
        LabelDescriptionText(record, entry->label);
    }
}

int DirectoriesDiffer(int d)
{
    for (;; d++) {
        if (strcmp(LeftComponents.slot[d], RightComponents.slot[d]) == 0) {
            if (d >= LAST_LEVEL)
                return 0;
            continue;
        }
        if (d >= LAST_LEVEL)
            return 0;
        return (LeftComponents.slot[d + 1][0] != '\0' || RightComponents.slot[d + 1][0] != '\0') ? 1 : 0;
    }
}

// The next record of one step is most often the directory record of the
// step after: its split in RightComponents is taken over, not made again.
static char SplitNextPath[LABEL_PATH_SIZE];
static bool SplitNextHeld;

// Most next records lie in the directory of the current one, whose split
// RightComponents holds: where both paths are the same bytes up to a last
// backslash, each has a name after it, and the split kept every component,
// the next split differs only in its last slot, and no directory changes.
static bool SameDirectoryName(const char *currentPath, const char *nextPath)
{
    if (RightCount <= 0 || RightCount >= MAX_COMPONENTS)
        return false;
    const char *last = strrchr(currentPath, '\\');
    if (last == NULL || last[1] == '\0')
        return false;
    size_t directory = (size_t)(last - currentPath) + 1;
    const char *name = nextPath + directory;
    if (strncmp(currentPath, nextPath, directory) != 0 || name[0] == '\0' || strchr(name, '\\') != NULL)
        return false;
    char *slot = RightComponents.slot[RightCount - 1];
    memset(slot, 0, COMPONENT_SIZE);
    memcpy(slot, name, strnlen(name, COMPONENT_SIZE - 1));
    memcpy(SplitNextPath, nextPath, sizeof SplitNextPath);
    return true;
}

// The change test between `current` and `next`, as DirectoryChanged.
static int ChangedBetween(const LabelRecord *current, const LabelRecord *next)
{
    if (next->size == 0) {
        ClearComponents(&LeftComponents);
        ClearComponents(&RightComponents);
        SplitNextHeld = false;
        return 0;
    }
    // Split copies: both records are read again after the test.
    char currentPath[LABEL_PATH_SIZE];
    char nextPath[LABEL_PATH_SIZE];
    LabelPathText(current, currentPath);
    LabelPathText(next, nextPath);
    // The same path split into empty slots: the same bytes.
    if (SplitNextHeld && strcmp(currentPath, SplitNextPath) == 0) {
        LeftComponents = RightComponents;
        if (current->size != 0 && SameDirectoryName(currentPath, nextPath))
            return 0;
    } else {
        ClearComponents(&LeftComponents);
        SplitPath(currentPath, &LeftComponents);
    }
    ClearComponents(&RightComponents);
    memcpy(SplitNextPath, nextPath, sizeof SplitNextPath);
    RightCount = (int16_t)SplitPath(nextPath, &RightComponents);
    SplitNextHeld = true;
    if (current->size == 0) {
        DirDescCursor = 1;
        return 1;
    }
    return DirectoriesDiffer(0);
}

int DirectoryChanged()
{
    SplitNextHeld = false;
    return ChangedBetween(&CurrentLabel, &NextLabel);
}

// An empty root is a substring of every path.
static bool InRoot(const char *path, const char *root)
{
    return strstr(path, root) != NULL;
}

// The next path of one step is most often the current path of the step
// after: whether it lies under a root is remembered, not searched again.
static char RootTestedPath[LABEL_PATH_SIZE];
static bool RootTestedIn;
static bool RootTestedHeld;

// What fits of `text` and a NUL, as "%s" gives it, without a format at
// every step.
static void CopyCut(char *out, size_t cap, const char *text)
{
    size_t length = strnlen(text, cap - 1);
    memcpy(out, text, length);
    out[length] = '\0';
}

static void TestRoots(const char *currentPath, const char *nextPath)
{
    if (RootTestedHeld && strcmp(currentPath, RootTestedPath) == 0)
        CurrentInRoot = RootTestedIn;
    else
        CurrentInRoot = InRoot(currentPath, Dir1) || InRoot(currentPath, Dir2);
    const char *drive = UNKNOWN_DRIVE;
    if (InRoot(nextPath, Dir1)) {
        NextInRoot = true;
        RootDepth = Dir1parts;
        drive = Drive1;
    } else if (InRoot(nextPath, Dir2)) {
        NextInRoot = true;
        RootDepth = Dir2parts;
        drive = Drive2;
    } else {
        NextInRoot = false;
        RootDepth = 1;
    }
    CopyCut(RootTestedPath, sizeof RootTestedPath, nextPath);
    RootTestedIn = NextInRoot;
    RootTestedHeld = true;
    CopyCut(RootDrive, sizeof RootDrive, drive);
}

// The lists of the directories ahead are looked up while this one is
// written, a few directories at a time: the label file is held whole, so the
// records ahead cost no read that could fail.
enum { LIST_DIRECTORIES_AHEAD = 24, LISTS_AHEAD_LEFT = 12 };
static const unsigned char *AheadRecords;
static int32_t AheadScan;  // the next table entry to look at
static char AheadDirectory[LABEL_PATH_SIZE];
static size_t AheadDirectoryLength;

// The sorted records lie all over the held file: the one a few steps ahead
// is fetched into the cache while this one is handled.
enum { RECORDS_PREFETCHED = 6 };

static inline void PrefetchRecord(const unsigned char *record)
{
    __builtin_prefetch(record);
    __builtin_prefetch(record + LABEL_RECORD_SIZE - 1);
}

static void StartListLookAhead()
{
    size_t length = 0;
    AheadRecords = DosHoldWhole(LabelSource, &length);
    if (length < (size_t)count * LABEL_RECORD_SIZE)
        AheadRecords = NULL;
    AheadScan = 0;
    AheadDirectory[0] = '\0';
    AheadDirectoryLength = 0;
}

static void LookAheadLists()
{
    if (AheadRecords == NULL || DosEntriesAhead() > LISTS_AHEAD_LEFT)
        return;
    char text[2 * LIST_DIRECTORIES_AHEAD][FILE_NAME_SIZE];
    const char *paths[2 * LIST_DIRECTORIES_AHEAD];
    int n = 0;
    for (int found = 0; AheadScan < count && found < LIST_DIRECTORIES_AHEAD;) {
        if (AheadScan + RECORDS_PREFETCHED < count)
            PrefetchRecord(AheadRecords + OffsetTable[AheadScan + RECORDS_PREFETCHED]);
        const LabelRecord *record = (const LabelRecord *)(AheadRecords + OffsetTable[AheadScan++]);
        if (record->size <= 0)
            continue;
        // Most records are in the directory of the one before.
        const char *end = (const char *)memchr(record->path, '\0', LABEL_PATH_SIZE - 1);
        size_t length = end != NULL ? (size_t)(end - record->path) : LABEL_PATH_SIZE - 1;
        const char *last = (const char *)memrchr(record->path, '\\', length);
        if (last == NULL)
            continue;
        size_t directory = (size_t)(last - record->path);
        if (directory == AheadDirectoryLength && memcmp(record->path, AheadDirectory, directory) == 0)
            continue;
        memcpy(AheadDirectory, record->path, directory);
        AheadDirectory[directory] = '\0';
        AheadDirectoryLength = directory;
        char path[LABEL_PATH_SIZE];
        LabelPathText(record, path);
        if (!InRoot(path, Dir1) && !InRoot(path, Dir2))
            continue;
        found++;
        // As the switch will name them; a name too long for one is no list.
        const char *names[2] = {MakeFilesBbs ? "FILES.BBS" : NULL, MakeDescriptIon ? "DESCRIPT.ION" : NULL};
        for (const char *name : names)
            if (name != NULL &&
                TextPrintf(text[n], sizeof text[n], "%s\\%s", AheadDirectory, name) < (int)sizeof text[n]) {
                paths[n] = text[n];
                n++;
            }
    }
    if (n > 0)
        DosLookAheadEntries(paths, n);
}

static void StopListLookAhead()
{
    DosLookAheadEntriesDone();
    AheadRecords = NULL;
}

// What a file record's lines are made of, the same on either thread: the
// stamp's local date, and the name and description as they stand on a line.
static void RecordLineTexts(const LabelRecord *record, const char *entryName, LocalDate *date,
                            char name[COMPONENT_SIZE], char description[LABEL_TEXT_SIZE])
{
    *date = {0, 0, 0};
    LocalDateOf(record->stamp, &date->day, &date->month, &date->year);
    LineTexts(record, entryName, name, COMPONENT_SIZE, description);
}

// A file record's list lines and index entry are the same text whichever
// thread makes them: a window of the work-ahead module makes them a few
// hundred records ahead of the pass from the label file held whole; the
// pass writes what was made for the record it lists, under the name it
// lists it by, and makes anything else itself.
enum { LINES_AHEAD = 256, MADE_LINE_SIZE = 128, LINES_AHEAD_LEAST = 512, PASSED_EVERY = 32 };
enum { MADE_FILES_BBS, MADE_DESCRIPT_ION, MADE_INDEX, MADE_KINDS };

struct MadeLines {
    int32_t position;  // in the sorted table
    bool made;
    bool isNew;
    char name[COMPONENT_SIZE];  // the name the lines stand under
    int16_t length[MADE_KINDS];
    char line[MADE_KINDS][MADE_LINE_SIZE];
};

static MadeLines *Made;  // LINES_AHEAD places while the window is open
static WorkWindow *LineWindow;
static int32_t LinesWaited;     // the records before this are made
static int32_t LinesPublished;  // the pass stood here when it last published
static int32_t LinesEnd;        // published up to here

static void MakeLinesOf(void *, int position)
{
    MadeLines *m = &Made[position % LINES_AHEAD];
    m->position = position;
    m->made = false;
    const LabelRecord *record = (const LabelRecord *)(AheadRecords + OffsetTable[position]);
    if (record->size <= 0)
        return;
    char path[LABEL_PATH_SIZE];
    LabelPathText(record, path);
    PathComponents own;
    int stored = SplitPath(path, &own);
    if (stored <= 0)
        return;
    CopyCut(m->name, sizeof m->name, own.slot[stored - 1]);
    LocalDate date;
    char name[COMPONENT_SIZE];
    char description[LABEL_TEXT_SIZE];
    RecordLineTexts(record, m->name, &date, name, description);
    m->isNew = IsNewFile(&date);
    int n[MADE_KINDS] = {
        FilesBbsLineText(m->line[MADE_FILES_BBS], MADE_LINE_SIZE, record, name, description, &date),
        DescriptIonLineText(m->line[MADE_DESCRIPT_ION], MADE_LINE_SIZE, name, description),
        IndexEntryLineText(m->line[MADE_INDEX], MADE_LINE_SIZE, record, name, description, &date, m->isNew),
    };
    for (int k = 0; k < MADE_KINDS; k++) {
        if (n[k] < 0 || n[k] >= MADE_LINE_SIZE)
            return;
        m->length[k] = (int16_t)n[k];
    }
    m->made = true;
}

static void StopMakingLines()
{
    if (Made == NULL)
        return;
    WorkStop(LineWindow);
    LineWindow = NULL;
    DosReleasePages(Made, LINES_AHEAD * sizeof(MadeLines));
    Made = NULL;
}

// A large pass over the label file held whole.
static void StartMakingLines()
{
    static bool exitHook = false;
    if (AheadRecords == NULL || count < LINES_AHEAD_LEAST)
        return;
    // A run that ends inside the pass stops the helper before the end takes
    // away what it reads.
    if (!exitHook && atexit(StopMakingLines) != 0)
        return;
    exitHook = true;
    Made = (MadeLines *)DosObtainPages(LINES_AHEAD * sizeof(MadeLines));
    if (Made == NULL)
        return;
    LinesWaited = 0;
    LinesPublished = 0;
    LinesEnd = LINES_AHEAD;
    LineWindow = WorkStart(MakeLinesOf, NULL, LINES_AHEAD, 1);
    WorkPublish(LineWindow, LinesEnd);
}

// Every record up to `position` made, on whichever thread; what is
// published never reaches a place whose record is not made.
static void LinesMadeThrough(int32_t position)
{
    for (; LinesWaited <= position; LinesWaited++) {
        if (LinesWaited >= LinesEnd) {
            LinesEnd = LinesWaited + LINES_AHEAD < count ? LinesWaited + LINES_AHEAD : count;
            WorkPublish(LineWindow, LinesEnd);
        }
        WorkWaitFor(LineWindow, LinesWaited);
    }
}

// The pass is at `position`: the places of the records before it may be
// reused.
static void PassLinesAt(int32_t position)
{
    if (Made == NULL || position - LinesPublished < PASSED_EVERY)
        return;
    LinesMadeThrough(position - 1);
    LinesPublished = position;
    LinesEnd = position + LINES_AHEAD < count ? position + LINES_AHEAD : count;
    WorkPublish(LineWindow, LinesEnd);
}

// The lines made for the record at `position`, written; false when none
// were made for it under EntryName.
static bool WriteMadeLines(int32_t position)
{
    if (Made == NULL)
        return false;
    LinesMadeThrough(position);
    const MadeLines *m = &Made[position % LINES_AHEAD];
    if (m->position != position || !m->made || strcmp(m->name, EntryName) != 0)
        return false;
    WriteMadeListLines(m->line[MADE_FILES_BBS], m->length[MADE_FILES_BBS], m->line[MADE_DESCRIPT_ION],
                       m->length[MADE_DESCRIPT_ION]);
    WriteMadeIndexEntry(&CurrentLabel, m->isNew, m->line[MADE_INDEX], m->length[MADE_INDEX]);
    return true;
}

// EntryName from the last component stored for a path; false for a path with
// none, which then stands in no list or index.
static bool TakeEntryName(const PathComponents *components, int stored)
{
    if (stored <= 0) {
        EntryName[0] = '\0';
        return false;
    }
    memcpy(EntryName, components->slot[stored - 1], COMPONENT_SIZE);
    return true;
}

// A file record under a root (at `position` in the table): the list lines
// and the index entry, with the stamp's local date, the name and the
// description made once for both.
static void ListFileRecord(int32_t position)
{
    FilesListed++;
    if (WriteMadeLines(position))
        return;
    LocalDate date;
    char name[COMPONENT_SIZE];
    char description[LABEL_TEXT_SIZE];
    RecordLineTexts(&CurrentLabel, EntryName, &date, name, description);
    WriteListLines(&CurrentLabel, name, description, &date);
    WriteIndexEntryOf(&CurrentLabel, name, description, &date);
}

SectionPlace NextSectionPlace()
{
    return SectionPlace{&RightComponents, RightCount,    RootDepth,     RootDrive,
                        DirDescTable,     Totdirdesctel, &DirDescCursor};
}

static void BeginNextIndexSection()
{
    SectionPlace place = NextSectionPlace();
    BeginIndexSection(&place);
}

static void SwitchToNextDirectory()
{
    // Each flag is read as its sub-step begins: a FILES.BBS failure in the
    // first switches it off without stopping the others.
    if (NextInRoot && MakeFilesBbs)
        SwitchList(LIST_FILES_BBS);
    if (NextInRoot && MakeDescriptIon)
        SwitchList(LIST_DESCRIPT_ION);
    if (NextInRoot && MakeIndex)
        BeginNextIndexSection();
}

// The first record has not been a next record: it is split for its name, and
// when it is a file under a root the index gives its directory a section of
// its own, so that its entries neither stand without a header nor count
// towards the next directory's total.
static bool PrepareFirstRecord()
{
    char path[LABEL_PATH_SIZE];
    LabelPathText(&CurrentLabel, path);
    char splitCopy[LABEL_PATH_SIZE];
    memcpy(splitCopy, path, sizeof splitCopy);
    PathComponents own;
    ClearComponents(&own);
    int stored = SplitPath(splitCopy, &own);
    bool named = TakeEntryName(&own, stored);

    TestRoots(path, path);
    if (CurrentLabel.size > 0 && CurrentInRoot && named && MakeIndex) {
        RightComponents = own;
        RightCount = (int16_t)stored;
        BeginNextIndexSection();
    }
    RightCount = 0;
    ClearComponents(&RightComponents);
    return named;
}

void WritingPass()
{
    FilesListed = 0;
    DirDescCursor = 0;
    Totdirdesctel = 0;
    RightCount = 0;
    SplitNextHeld = false;
    RootTestedHeld = false;
    ResetIndexCounters();
    IndexDescriptionsInPass(true);
    LocalDatesInPass(true);
    WriteNewLabelsAhead(OffsetTable, count);

    int32_t position = 0;
    ReadLabelAt(&CurrentLabel, OffsetTable[position]);
    int32_t remaining = count - 1;
    bool currentNamed = PrepareFirstRecord();
    DirectoryLabel = CurrentLabel;
    StartListLookAhead();
    LookAheadLists();
    StartMakingLines();
    int32_t currentPosition = 0;

    while (remaining >= 0) {
        ConsolePoll();
        PassLinesAt(currentPosition);
        // In the last step the window stays: NextLabel keeps the last record read.
        if (remaining > 0)
            ReadLabelAt(&NextLabel, OffsetTable[++position]);
        else if (count == 1)
            NextLabel = CurrentLabel;
        if (AheadRecords != NULL && position + RECORDS_PREFETCHED < count)
            PrefetchRecord(AheadRecords + OffsetTable[position + RECORDS_PREFETCHED]);

        char currentPath[LABEL_PATH_SIZE];
        char nextPath[LABEL_PATH_SIZE];
        LabelPathText(&CurrentLabel, currentPath);
        LabelPathText(&NextLabel, nextPath);

        if (remaining > 0 && strcmp(currentPath, nextPath) == 0) {
            remaining--;
            continue;
        }

        TestRoots(currentPath, nextPath);
        if (remaining == 0)
            NextInRoot = false;
        if (CurrentLabel.size != 0)
            NoteLabelledDirectory(currentPath);

        if (CurrentLabel.size > 0) {
            if (CurrentInRoot && currentNamed)
                ListFileRecord(currentPosition);
        } else if (CurrentLabel.size == 0) {
            StoreDirDesc(&CurrentLabel);
        }
        // A negative size can only come from a label kept without its file:
        // it is written back but neither listed, counted nor stored.

        if (ShowSort)
            ShowSortTrace(CurrentLabel.path, CurrentLabel.label, NextLabel.path, NextLabel.label);
        WriteLabel(NewLabels, &CurrentLabel, MSG_WRITE_NEW);

        if (CurrentLabel.size >= 0)
            DirectoryLabel = CurrentLabel;
        bool changed = ChangedBetween(&DirectoryLabel, &NextLabel) == 1;
        // Only a file record with a path starts a directory's lists and section.
        if (changed && RightCount > 0 && NextLabel.size > 0) {
            SwitchToNextDirectory();
            LookAheadLists();
        }

        // The next record's name is what the change test just stored for it.
        if (NextLabel.size != 0)
            currentNamed = TakeEntryName(&RightComponents, RightCount);
        CurrentLabel = NextLabel;
        currentPosition = position;
        remaining--;
    }
    StopMakingLines();
    StopListLookAhead();
    IndexDescriptionsInPass(false);
    LocalDatesInPass(false);
    SettleNewLabelsAhead(MSG_WRITE_NEW);
}

void LogDirDescCount()
{
    DebugLine("Totdirdesctel : %d\n", Totdirdesctel);
    if (Totdirdesctel > DIR_DESC_CAPACITY) {
        DebugLine("Max. Subdirs (%d) exceeded.", DIR_DESC_CAPACITY);
        DebugLine(" Not all DTP-headers completed !\n");
        DebugLine("Evt. contact programmer to increase to %d.\n", Totdirdesctel);
    }
}
