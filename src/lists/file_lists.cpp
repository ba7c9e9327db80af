// FILES.BBS and DESCRIPT.ION: the two kinds, opening, lines, switching,
// finishing.
#include "lists/file_lists.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "labels/gone_directories.h"
#include "labels/label_file.h"
#include "lists/writing_pass.h"
#include "platform/attributes.h"
#include "platform/dospath.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/text_format.h"
#include "runstate/configuration.h"
#include "runstate/errors.h"

FILE *FilesBbsList;
FILE *DescriptIonList;

static const char LIST_MODE[] = "w+";

// What differs between the two kinds of list.
struct ListKindInfo {
    const char *fileName;
    FILE **stream;
    char *current;         // Files_bbs or Descript_ion
    const char *fallback;  // Fls_bbs or Dsc_ion
    const char *closeError;
    const char *hideError;
    const char *deleteError;
    const char *openError;
};

static const ListKindInfo KINDS[] = {
    {"FILES.BBS", &FilesBbsList, Files_bbs, Fls_bbs, MSG_CLOSE_FILES_BBS, MSG_HIDE_FILES_BBS, MSG_DELETE_FILES_BBS,
     MSG_OPEN_FILES_BBS},
    {"DESCRIPT.ION", &DescriptIonList, Descript_ion, Dsc_ion, MSG_CLOSE_DESCRIPT_ION, MSG_HIDE_DESCRIPT_ION,
     MSG_DELETE_DESCRIPT_ION, MSG_OPEN_DESCRIPT_ION},
};

// A directory whose file system refuses the list (read-only, an immutable
// old list) is one that cannot take a new list, as one that is gone: its
// lines go to the base directory's file, and the sysop is told which.
static bool RefusedByFileSystem(int err)
{
    return err == EROFS || err == EPERM;
}

// What the layer knows of its last failure, else the system's error.
static void LastFailure(char *detail, size_t cap)
{
    if (!FailureText(detail, cap))
        snprintf(detail, cap, "%s", strerror(errno));
}

// "<list> <what>; its lines go to <fallback>": said once for each directory
// and kind of list whose lines go to the base directory's file.
static void NoteFallback(const ListKindInfo &kind, const char *list, const char *what)
{
    char notice[FAILURE_LINE_SIZE];
    snprintf(notice, sizeof notice, "%s %s; its lines go to %s", list, what, kind.fallback);
    ReportNotice(notice);
}

static void NoteFallbackFor(const ListKindInfo &kind, const char *list, const char *doing, const char *why)
{
    char what[FAILURE_TEXT_SIZE + 32];
    snprintf(what, sizeof what, "%s: %s", doing, why);
    NoteFallback(kind, list, what);
}

static void NoteRefusedDirectory(const ListKindInfo &kind)
{
    char detail[FAILURE_TEXT_SIZE];
    LastFailure(detail, sizeof detail);
    NoteFallbackFor(kind, kind.current, "cannot be replaced", detail);
}

// Creates the list at `current`, else the fallback; false when neither opens.
static bool CreateList(const ListKindInfo &kind, bool currentFits)
{
    *kind.stream = currentFits ? DosOpen(kind.current, LIST_MODE) : NULL;
    if (*kind.stream != NULL)
        return true;
    // The base directory's own list tried twice is no fallback.
    if (currentFits && RefusedByFileSystem(errno)) {
        NoteRefusedDirectory(kind);
    } else if (currentFits && strcmp(kind.current, kind.fallback) != 0) {
        char detail[FAILURE_TEXT_SIZE];
        LastFailure(detail, sizeof detail);
        NoteFallbackFor(kind, kind.current, "cannot be made", detail);
    }
    *kind.stream = DosOpen(kind.fallback, LIST_MODE);
    if (*kind.stream == NULL)
        return false;
    snprintf(kind.current, FILE_NAME_SIZE, "%s", kind.fallback);
    return true;
}

// The base directory's list has no fallback but itself: a pipe, socket or
// device in its place would switch the list off every night, so it goes as
// an old list would.
static void RemoveSquatterOfBase(const ListKindInfo &kind)
{
    if (DosRemoveSpecialEntry(kind.current) != 0) {
        ReportError(kind.deleteError);
        return;
    }
    char notice[FAILURE_LINE_SIZE];
    snprintf(notice, sizeof notice, "%s was not a file; removed to make the list", kind.current);
    ReportNotice(notice);
}

static void OpenFirstList(const ListKindInfo &kind)
{
    if (DosExists(kind.current)) {
        if (DosEntryKind(kind.current) == ENTRY_OTHER)
            RemoveSquatterOfBase(kind);
        else if (DosDeleteBeforeCreate(kind.current) != 0)
            ReportError(kind.deleteError);
    }
    if (!CreateList(kind, true))
        ReportError(kind.openError);
}

void OpenLists()
{
    if (MakeFilesBbs)
        OpenFirstList(KINDS[LIST_FILES_BBS]);
    if (MakeDescriptIon)
        OpenFirstList(KINDS[LIST_DESCRIPT_ION]);
}

#define FILES_BBS_LINE "%-12s%9ld %02d-%02d-%02d %s\n"
#define DESCRIPT_ION_LINE "%s  %s\n"

void WriteListLines(const LabelRecord *record, const char *name, const char *description, const LocalDate *date)
{
    if (MakeFilesBbs)
        StreamPrintf(FilesBbsList, FILES_BBS_LINE, name, (long)record->size, date->day, date->month,
                     ShownYear(date->year), description);
    if (MakeDescriptIon)
        StreamPrintf(DescriptIonList, DESCRIPT_ION_LINE, name, description);
}

int FilesBbsLineText(char *out, size_t cap, const LabelRecord *record, const char *name, const char *description,
                     const LocalDate *date)
{
    return TextPrintf(out, cap, FILES_BBS_LINE, name, (long)record->size, date->day, date->month, ShownYear(date->year),
                      description);
}

int DescriptIonLineText(char *out, size_t cap, const char *name, const char *description)
{
    return TextPrintf(out, cap, DESCRIPT_ION_LINE, name, description);
}

void WriteMadeListLines(const char *filesBbs, int filesBbsLength, const char *descriptIon, int descriptIonLength)
{
    // One piece a line, as a line written through its format goes.
    if (MakeFilesBbs)
        fwrite_unlocked(filesBbs, 1, (size_t)filesBbsLength, FilesBbsList);
    if (MakeDescriptIon)
        fwrite_unlocked(descriptIon, 1, (size_t)descriptIonLength, DescriptIonList);
}

// The list path in the next record's directory, on its own drive. False when
// it does not fit the 80-byte name: such a directory cannot take a list.
static bool BuildListPath(const char *fileName, char *path)
{
    char built[MAX_COMPONENTS * COMPONENT_SIZE + 16];
    int length = TextPrintf(built, sizeof built, "%s\\", RightComponents.slot[0]);
    for (int i = 1; i <= RightCount - 2; i++)
        length += TextPrintf(built + length, sizeof built - (size_t)length, "%s\\", RightComponents.slot[i]);
    length += TextPrintf(built + length, sizeof built - (size_t)length, "%s", fileName);
    if (length > FILE_NAME_SIZE - 1)
        return false;
    memcpy(path, built, (size_t)length + 1);
    return true;
}

static const char NAME_TOO_LONG[] = "a directory name over 14 characters";
static const char PATH_TOO_LONG[] = "its path is over 79 characters";

// True when a component of `path` is longer than the run's path slots hold.
static bool CutBySlots(const char *path)
{
    size_t run = 0;
    for (const char *p = path; *p != '\0'; p++) {
        run = *p == '\\' ? 0 : run + 1;
        if (run > COMPONENT_SIZE - 1)
            return true;
    }
    return false;
}

// The list of the next record's directory as its path spells it, into
// `shown`; the reason the run's path slots cannot hold that directory (a
// name cut to 14 characters would be another directory's), or NULL.
static const char *CutFromTheSlots(const char *fileName, char *shown, size_t cap)
{
    char path[LABEL_PATH_SIZE];
    LabelPathText(&NextLabel, path);
    char *last = strrchr(path, '\\');
    if (last != NULL)
        *last = '\0';
    snprintf(shown, cap, "%s\\%s", last != NULL ? path : "", fileName);
    return last != NULL && CutBySlots(path) ? NAME_TOO_LONG : NULL;
}

void SwitchList(ListKind which)
{
    const ListKindInfo &kind = KINDS[which];
    // Every step runs even when an earlier one switched FILES.BBS off.
    if (DosClose(*kind.stream) != 0)
        ReportError(kind.closeError);
    *kind.stream = NULL;
    if (DosSetHiddenOnly(kind.current) != 0)
        ReportError(kind.hideError);
    char shown[LABEL_PATH_SIZE + 16];
    const char *cut = CutFromTheSlots(kind.fileName, shown, sizeof shown);
    bool fits = cut == NULL && BuildListPath(kind.fileName, kind.current);
    bool refused = false;
    if (cut != NULL || !fits) {
        NoteFallbackFor(kind, shown, "cannot be made", cut != NULL ? cut : PATH_TOO_LONG);
    } else if (DosOnHostRootDrive(kind.current)) {
        refused = true;
        NoteRefusedDirectory(kind);
    }
    // The steps below look at the same name again and again; nothing else
    // runs between them.
    DosHoldLookups();
    if (fits && !refused)
        DosTakeLookedAhead(kind.current);
    if (fits && !refused && DosExists(kind.current)) {
        if (DosEntryKind(kind.current) == ENTRY_OTHER) {
            // A directory, a pipe or a device in the list's place is never
            // removed: that directory cannot take a list.
            refused = true;
            NoteFallback(kind, kind.current, "is not a file");
        } else if (DosClearReadOnly(kind.current) != 0) {
            // Nothing is reported, as before; but a file system that refuses
            // the change is one that will refuse the new list too.
            if (RefusedByFileSystem(errno)) {
                refused = true;
                NoteRefusedDirectory(kind);
            }
        } else if (DosDeleteBeforeCreate(kind.current) != 0) {
            if (RefusedByFileSystem(errno)) {
                refused = true;
                NoteRefusedDirectory(kind);
            } else {
                ReportError(kind.deleteError);
            }
        }
    }
    bool created = CreateList(kind, fits && !refused);
    DosReleaseLookups();
    if (!created)
        ReportError(kind.openError);
}

void FinishFilesBbs()
{
    const ListKindInfo &kind = KINDS[LIST_FILES_BBS];
    if (DosClose(*kind.stream) != 0)
        ReportError(kind.closeError);
    *kind.stream = NULL;
    if (DosSetHiddenOnly(kind.current) != 0)
        ReportError(kind.hideError);
    if (DosExists(kind.fallback) && DosDelete(kind.fallback) != 0)
        ReportError(kind.deleteError);
}

void FinishDescriptIon()
{
    if (DescriptIonList == NULL)
        return;
    // Closed here, not at the process end, so that a full disk is a failure
    // said as such.
    int closed = DosClose(DescriptIonList);
    DescriptIonList = NULL;
    if (closed != 0)
        ReportError(MSG_CLOSE_DESCRIPT_ION);
}

// A list the run wrote once, in a directory whose last labelled files are
// gone: removed as an old list is, so that it offers no file that is gone.
static void RemoveStaleList(const char *list)
{
    if (!DosExists(list) || DosEntryKind(list) != ENTRY_FILE)
        return;
    if (DosClearReadOnly(list) == 0 && DosDelete(list) == 0) {
        DebugLine("%s removed: no labelled file is left there\n", list);
        return;
    }
    char detail[FAILURE_TEXT_SIZE], notice[FAILURE_LINE_SIZE];
    LastFailure(detail, sizeof detail);
    snprintf(notice, sizeof notice, "%s offers files that are gone and cannot be removed: %s", list, detail);
    ReportNotice(notice);
}

static void RemoveStaleListsOf(const char *directory)
{
    // The run writes no list where the path slots would cut a name, nor on
    // the host's root drive: what stands there is not the run's.
    if (CutBySlots(directory) || DosOnHostRootDrive(directory))
        return;
    const bool on[] = {MakeFilesBbs != 0, MakeDescriptIon != 0};
    for (int which = LIST_FILES_BBS; which <= LIST_DESCRIPT_ION; which++) {
        const ListKindInfo &kind = KINDS[which];
        char list[LABEL_PATH_SIZE + 16];
        if (on[which] && snprintf(list, sizeof list, "%s\\%s", directory, kind.fileName) < (int)sizeof list &&
            strcasecmp(list, kind.fallback) != 0)
            RemoveStaleList(list);
    }
}

void RemoveStaleLists()
{
    VisitEmptiedDirectories(RemoveStaleListsOf);
}
