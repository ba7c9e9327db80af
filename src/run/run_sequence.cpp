// Run sequence and the rotation of the label files.
#include "run/run_sequence.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "run/command_words.h"

#include "console/status_screen.h"
#include "index/index_entries.h"
#include "index/index_frame.h"
#include "labels/existence_check.h"
#include "labels/label_file.h"
#include "lists/file_lists.h"
#include "lists/writing_pass.h"
#include "order/label_order.h"
#include "platform/dospath.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "runstate/configuration.h"
#include "runstate/errors.h"

static const char OLD_IS_ORIGINAL[] = "YAPPLBL.OLD is your original YAPPLBL.SYS-file.";
static const char SYS_IS_NEW[] = "YAPPLBL.SYS is the newly generated and sorted file !";

static const char ROTATION_COMPLETED[] = "YAPPLBL.NEW of an interrupted run is now YAPPLBL.SYS.";
static const char NEW_NOT_WHOLE_DETAIL[] =
    "YAPPLBL.NEW and YAPPLBL.TMP are what an unfinished run left, and YAPPLBL.NEW may be cut short; "
    "nothing was replaced. The last complete label file is";

// The board keeps a complete YAPPLBL.SYS at every instant: the file that was
// read stays as YAPPLBL.OLD by a second name (a hard link) and the new one
// takes its place in one atomic rename. What the sysop sees is the same two
// steps: YAPPLBL.SYS becomes YAPPLBL.OLD, YAPPLBL.NEW becomes YAPPLBL.SYS.
void RotateLabelFiles()
{
    int closed = DosClose(LabelSource);
    LabelSource = NULL;
    if (closed != 0)
        ReportError(MSG_CLOSE_SYS);
    // The new label file is on the disk before anything old gives way.
    closed = DosCloseDurable(NewLabels);
    NewLabels = NULL;
    if (closed != 0)
        ReportError(MSG_CLOSE_NEW);
    // Labels the board wrote during the run are never overwritten.
    CheckLabelFileUnchanged();
    if (DosDelete(Yapptempname) != 0)
        ReportError(MSG_DELETE_TMP);
    if (DosExists(Oldyfilename) && DosDelete(Oldyfilename) != 0)
        ReportError(MSG_DELETE_OLD);
    if (DosKeepAsOld(Yappfilename, Oldyfilename) != 0)
        ReportError(MSG_RENAME_SYS);
    ShowMessage(1, OLD_IS_ORIGINAL);
    CheckLabelFileUnchanged();
    if (DosReplace(Newyfilename, Yappfilename) != 0)
        ReportError(MSG_RENAME_NEW);
    ShowMessage(2, SYS_IS_NEW);
    ShowStatus(STATUS_NORMAL_END);
}

// YAPPLBL.SYS is gone while an unfinished run's YAPPLBL.NEW may be only the
// front of the labels: nothing is replaced, and the sysop is told where the
// last complete label file is.
static void AbsolutePathOf(const char *dosName, char *out, size_t cap)
{
    char host[PATH_MAX];
    if (!DosHostPath(dosName, host, sizeof host))
        snprintf(host, sizeof host, "%s", dosName);
    AbsoluteHostPath(host, out, cap);
}

[[noreturn]] static void StopBeforeCutLabels()
{
    char old[PATH_MAX], sys[PATH_MAX];
    AbsolutePathOf(Oldyfilename, old, sizeof old);
    AbsolutePathOf(Yappfilename, sys, sizeof sys);
    char detail[3 * PATH_MAX + sizeof NEW_NOT_WHOLE_DETAIL + 16];
    snprintf(detail, sizeof detail, "%s %s: cp -p '%s' '%s'", NEW_NOT_WHOLE_DETAIL, old, old, sys);
    FailureNoteText(detail);
    ReportError(MSG_NEW_NOT_WHOLE);
    exit(EXIT_STOPPED);
}

// A rotation cut off between its two renames (by an older version, or a
// power cut before the atomic rename was used) leaves YAPPLBL.OLD and a
// complete YAPPLBL.NEW but no YAPPLBL.SYS: finish it instead of failing
// every night. YAPPLBL.NEW is known to be complete only once YAPPLBL.TMP is
// gone, as the rotation deletes it only after YAPPLBL.NEW is on the disk; a
// run cut off before then leaves both.
void CompleteInterruptedRotation()
{
    if (DosExists(Yappfilename) || !DosExists(Oldyfilename))
        return;
    if (DosExists(Yapptempname))
        StopBeforeCutLabels();
    if (!DosExists(Newyfilename))
        return;
    FILE *pending = DosOpen(Newyfilename, "rb");
    if (pending == NULL)
        return;
    int32_t length = DosLength(pending);
    DosClose(pending);
    if (length <= 0 || length % LABEL_RECORD_SIZE != 0)
        return;
    if (DosRename(Newyfilename, Yappfilename) != 0)
        ReportError(MSG_RENAME_NEW);
    ShowMessage(1, ROTATION_COMPLETED);
    ReportNotice(ROTATION_COMPLETED);
}

// Roots mistyped in KORVANT.CFG give a run that completes and writes no
// list at all; the sysop hears of it.
static void SayNoLabelUnderTheRoots()
{
    char notice[2 * (DRIVE_CAPACITY + ROOT_CAPACITY) + 64];
    snprintf(notice, sizeof notice, "no label lies under %s%s or %s%s: no lists were written", Drive1, Dir1, Drive2,
             Dir2);
    ReportNotice(notice);
}

int RunMaintenance(int argc, char **argv)
{
    PlatformStart();
    int answered = AnswerCommandWords(argc, argv);
    if (answered >= 0)
        return answered;
    if (!StartRun(argc, argv))
        return EXIT_COMPLETED;
    DrawPanel();
    CompleteInterruptedRotation();
    OpenLabelFiles();
    CheckExistence();
    SortLabels();
    ShowStatus(STATUS_WRITING);
    OpenLists();
    if (MakeIndex)
        PrepareIndex();
    WritingPass();
    if (FilesListed == 0 && (MakeFilesBbs || MakeDescriptIon || MakeIndex))
        SayNoLabelUnderTheRoots();
    if (MakeIndex)
        WriteTotalsBox(Totdirdesctel);
    ReleaseOffsetTable();
    if (DebugLog)
        LogDirDescCount();
    if (ShowSort)
        RedrawPanel(deleted, count, SortActions);
    RotateLabelFiles();
    if (MakeFilesBbs)
        FinishFilesBbs();
    if (MakeDescriptIon)
        FinishDescriptIon();
    if (MakeFilesBbs || MakeDescriptIon)
        RemoveStaleLists();
    ShowStatus(STATUS_FILES_BBS_DONE);
    if (MakeIndex)
        FinishIndex();
    ShowStatus(STATUS_INDEX_DONE);
    return EXIT_COMPLETED;
}
