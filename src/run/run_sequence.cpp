// Run sequence and the rotation of the label files.
#include "run/run_sequence.h"

#include "console/status_screen.h"
#include "index/index_entries.h"
#include "index/index_frame.h"
#include "labels/existence_check.h"
#include "labels/label_file.h"
#include "lists/file_lists.h"
#include "lists/writing_pass.h"
#include "order/label_order.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "runstate/configuration.h"
#include "runstate/errors.h"

static const char OLD_IS_ORIGINAL[] = "YAPPLBL.OLD is your original YAPPLBL.SYS-file.";
static const char SYS_IS_NEW[] = "YAPPLBL.SYS is the newly generated and sorted file !";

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
    if (DosDelete(Yapptempname) != 0)
        ReportError(MSG_DELETE_TMP);
    if (DosExists(Oldyfilename) && DosDelete(Oldyfilename) != 0)
        ReportError(MSG_DELETE_OLD);
    if (DosRename(Yappfilename, Oldyfilename) != 0)
        ReportError(MSG_RENAME_SYS);
    ShowMessage(1, OLD_IS_ORIGINAL);
    if (DosRename(Newyfilename, Yappfilename) != 0)
        ReportError(MSG_RENAME_NEW);
    ShowMessage(2, SYS_IS_NEW);
    ShowStatus(STATUS_NORMAL_END);
}

int RunMaintenance(int argc, char **argv)
{
    PlatformStart();
    if (!StartRun(argc, argv))
        return EXIT_COMPLETED;
    DrawPanel();
    OpenLabelFiles();
    CheckExistence();
    SortLabels();
    ShowStatus(STATUS_WRITING);
    OpenLists();
    if (MakeIndex)
        PrepareIndex();
    WritingPass();
    if (MakeIndex)
        WriteTotalsBox();
    ReleaseOffsetTable();
    if (DebugLog)
        LogDirDescCount();
    if (ShowSort)
        RedrawPanel(deleted, count, SortActions);
    RotateLabelFiles();
    if (MakeFilesBbs)
        FinishFilesBbs();
    ShowStatus(STATUS_FILES_BBS_DONE);
    if (MakeIndex)
        FinishIndex();
    ShowStatus(STATUS_INDEX_DONE);
    return EXIT_COMPLETED;
}
