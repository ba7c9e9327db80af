// check: the existence check of the board's next run, made without writing
// anything. Every label is judged as the run's check judges it, with the
// same lookup and in the same order: drives A: and B: dropped unlooked, a
// drive or a configured root that is not there tonight a stop, a lookup
// that fails for another reason than "not there" a label kept as it is, a
// directory's entry size 0.
//
// It takes no lock: it changes nothing, the label file it reads is whole at
// every instant (every writer renames a whole new file over it), and a run
// that cron starts while a check held the board would stop as busy.
#include "labeltool/label_commands.h"

#include <cstdio>
#include <cstring>

#include "labels/existence_check.h"
#include "labeltool/board_home.h"
#include "labeltool/label_text.h"
#include "labeltool/tool_report.h"
#include "platform/attributes.h"
#include "platform/dospath.h"
#include "platform/failure.h"
#include "runstate/errors.h"

static const char RUN_STOPS[] = "the next run stops there and changes nothing";
static const char NO_LABELS[] = "holds no label";
static const char TOO_MANY_LABELS[] = "holds more labels than a run takes";

// A stop of the run, said as the run says it, with what the layer knows.
static int SayStop(const char *message)
{
    char detail[FAILURE_TEXT_SIZE];
    if (FailureText(detail, sizeof detail))
        ToolSay("%s: %s; %s", message, detail, RUN_STOPS);
    else
        ToolSay("%s; %s", message, RUN_STOPS);
    return TOOL_TROUBLE;
}

// The run's stop for a drive that is not there tonight; false after it.
static bool DriveIsThere(const char *path)
{
    unsigned char letter = (unsigned char)path[0];
    unsigned char lower = (unsigned char)(letter | 0x20);
    if (path[1] != ':' || lower < 'a' || lower > 'z' || lower == 'a' || lower == 'b')
        return true;
    char where[1];
    DriveState state = DosDriveState((char)letter, where, 0);
    if (state == DRIVE_READY)
        return true;
    const char *format = state == DRIVE_EMPTY       ? MSG_DRIVE_EMPTY
                         : state == DRIVE_UNCHECKED ? MSG_DRIVE_UNCHECKED
                                                    : MSG_DRIVE_UNREACHABLE;
    char message[64];
    snprintf(message, sizeof message, format, (char)(lower & ~0x20));
    SayStop(message);
    return false;
}

// A configured root, looked at (as the run does) at the first file label
// below it.
struct WatchedRoot {
    const char *drive;
    const char *dir;
    bool looked;
};

// The run's stop for a root that is not there tonight; false after it.
static bool RootIsThere(const char *path, WatchedRoot *roots, int count)
{
    for (int i = 0; i < count; i++) {
        WatchedRoot *root = &roots[i];
        if (root->looked || !LiesUnderRoot(path, root->drive, root->dir))
            continue;
        char message[DRIVE_CAPACITY + ROOT_CAPACITY + 64];
        DriveState state = LookAtRoot(root->drive, root->dir, message, sizeof message);
        if (state != DRIVE_UNCHECKED)
            root->looked = true;
        if (state == DRIVE_READY)
            continue;
        SayStop(message);
        return false;
    }
    return true;
}

int CheckLabels()
{
    LabelList labels;
    if (!FindBoardRoots() || !LoadLabelFile(BoardLabelFile, LABELS_MUST_EXIST, &labels))
        return TOOL_TROUBLE;
    if (labels.empty() || labels.size() > MAX_LABELS) {
        ToolSay("%s %s: the next run stops with \"%s\"", BoardLabelFile, labels.empty() ? NO_LABELS : TOO_MANY_LABELS,
                MSG_MALLOC);
        return TOOL_TROUBLE;
    }
    WatchedRoot roots[2] = {{BoardDrive1, BoardDir1, false}, {BoardDrive2, BoardDir2, false}};
    LabelList survivors;
    long dropped = 0, unlooked = 0;
    for (const LabelRecord &record : labels) {
        if (record.path[0] == 'A' || record.path[0] == 'B') {
            dropped++;
            continue;
        }
        char path[LABEL_PATH_SIZE];
        LabelPathText(&record, path);
        if (!DriveIsThere(path))
            return TOOL_TROUBLE;
        if (record.size != 0 && !RootIsThere(path, roots, 2))
            return TOOL_TROUBLE;
        uint8_t attr = 0;
        int32_t size = 0;
        LookupOutcome found = DosFindEntry(path, &attr, &size);
        if (found == LOOKUP_FOUND) {
            LabelRecord refreshed = record;
            refreshed.size = attr == DOS_ATTR_DIRECTORY ? 0 : size;
            survivors.push_back(refreshed);
        } else if (found == LOOKUP_FAILED) {
            survivors.push_back(record);
            unlooked++;
        } else {
            dropped++;
        }
    }
    PrintLabelDifferences(labels, survivors);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        ToolSay("cannot write standard output");
        return TOOL_TROUBLE;
    }
    if (unlooked > 0)
        ToolSay("%ld labels kept as they were: their files could not be looked up", unlooked);
    if (survivors.empty()) {
        ToolSay("every label would be dropped: the next run stops with \"%s\"", MSG_MALLOC);
        return TOOL_TROUBLE;
    }
    return dropped > 0 ? TOOL_DIFFERENT : TOOL_SAME;
}
