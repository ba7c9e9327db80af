// dump, build and diff: label files as text, and two label files compared.
#include "labeltool/label_commands.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "labeltool/board_home.h"
#include "labeltool/label_store.h"
#include "labeltool/label_text.h"
#include "labeltool/tool_report.h"

// Prints a label file as text lines, builds a label file from such text, and compares two label
// files by path. Dump and diff both print through PrintRecord and end with OutputFailed, so that
// lost output changes the exit status. Build gathers all records in memory and saves them only
// when no line was refused. Diff sorts both lists by path and walks them side by side; that half
// also works on lists already loaded.
const char MARK_ADDED[] = "added";
const char MARK_DROPPED[] = "dropped";
const char MARK_CHANGED[] = "changed";
const char MARK_CHANGED_TO[] = "to";

static const char UTF8_BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";
static const long REFUSALS_SHOWN = 20;

static bool OutputFailed()
{
    // Call after the last print: the flush brings out errors of text still buffered, and ferror
    // those of earlier writes, whose flag stays set even when this flush succeeds.
    if (fflush(stdout) == 0 && !ferror(stdout))
        return false;
    ToolSay("cannot write standard output");
    return true;
}

static void PrintRecord(const char *mark, const LabelRecord *record, bool raw)
{
    char line[LABEL_LINE_SIZE];
    FormatLabelLine(record, raw, line);
    if (mark != nullptr)
        printf("%s\t", mark);
    printf("%s\n", line);
}

int DumpLabels(const char *name, bool raw)
{
    LabelList labels;
    if (!LoadLabelFile(name, LABELS_MUST_EXIST, &labels))
        return TOOL_FAILED;
    for (const LabelRecord &record : labels)
        PrintRecord(nullptr, &record, raw);
    return OutputFailed() ? TOOL_FAILED : TOOL_DONE;
}

// ---- build -------------------------------------------------------------------

static void ReportLine(const char *text, long lineNumber, const LineFaults *faults)
{
    // One message for each bad column, so a single refused line may give several.
    for (int i = 0; i < faults->count; i++)
        ToolSay("%s:%ld: %s: %s", TextFileName(text), lineNumber, ColumnName(faults->fault[i].column),
                faults->fault[i].reason);
}

int BuildLabels(const char *text, const char *output)
{
    std::vector<char> bytes;
    if (!LoadTextFile(text, &bytes))
        return TOOL_FAILED;
    LabelList labels;
    long lineNumber = 0, refused = 0;
    size_t at = 0;
    if (bytes.size() >= 3 && memcmp(bytes.data(), UTF8_BYTE_ORDER_MARK, 3) == 0)
        at = 3;
    while (at < bytes.size()) {
        const char *line = bytes.data() + at;
        const char *end = (const char *)memchr(line, '\n', bytes.size() - at);
        size_t length = end != nullptr ? (size_t)(end - line) : bytes.size() - at;
        // Steps over the newline with the length before the '\r' is cut. After a last line without
        // newline, `at` ends one past the size, which also ends the loop.
        at += length + 1;
        lineNumber++;
        if (length > 0 && line[length - 1] == '\r')
            length--;
        if (IsCommentLine(line, length))
            continue;
        LineFaults faults;
        LabelRecord record;
        // Tested after the comment check, so a comment may be longer than this.
        if (length > LABEL_TEXT_LINE_MAX) {
            faults.count = 1;
            faults.fault[0].column = COLUMN_LINE;
            snprintf(faults.fault[0].reason, sizeof faults.fault[0].reason, "longer than %d bytes",
                     LABEL_TEXT_LINE_MAX);
        } else if (ParseLabelLine(line, length, &record, &faults)) {
            labels.push_back(record);
            continue;
        }
        // A file that is no label text at all would bury the terminal.
        if (refused < REFUSALS_SHOWN)
            ReportLine(text, lineNumber, &faults);
        refused++;
    }
    // One refused line is enough to leave the output unwritten. With 25 refused, the faults of 20
    // are shown, then the note on the limit and the total.
    if (refused > 0) {
        if (refused > REFUSALS_SHOWN)
            ToolSay("%s: the first %ld refused lines are shown", TextFileName(text), REFUSALS_SHOWN);
        ToolSay("%s: %ld line%s refused; %s not written", TextFileName(text), refused, refused == 1 ? "" : "s", output);
        return TOOL_FAILED;
    }
    if (!LockBoardIfItsLabelFile(output) || !SaveLabelFile(output, labels))
        return TOOL_FAILED;
    // Only a warning: the file is already saved and the build still counts as done.
    if (labels.size() > MAX_LABELS)
        ToolSay("%s: %zu labels, more than the %d that a run of korvant takes", output, labels.size(), MAX_LABELS);
    return TOOL_DONE;
}

// ---- diff --------------------------------------------------------------------

// A label of one file, with its path as the system reads it.
struct PathedLabel {
    char path[LABEL_PATH_SIZE];
    // Points into the LabelList given to ByPath, which must outlive this entry and not grow
    // meanwhile.
    const LabelRecord *record;
};

static bool PathBefore(const PathedLabel &a, const PathedLabel &b)
{
    return strcmp(a.path, b.path) < 0;
}

static std::vector<PathedLabel> ByPath(const LabelList &labels)
{
    std::vector<PathedLabel> sorted(labels.size());
    for (size_t i = 0; i < labels.size(); i++) {
        LabelPathText(&labels[i], sorted[i].path);
        sorted[i].record = &labels[i];
    }
    // Stable: the n-th label of a path stays the n-th.
    std::stable_sort(sorted.begin(), sorted.end(), PathBefore);
    return sorted;
}

// Compares what the texts show, not the record bytes. The path is left out because the caller has
// already matched it.
static bool SameVisibleFields(const LabelRecord *a, const LabelRecord *b)
{
    char textA[LABEL_TEXT_SIZE], textB[LABEL_TEXT_SIZE];
    LabelDescriptionText(a, textA);
    LabelDescriptionText(b, textB);
    return a->stamp == b->stamp && a->size == b->size && strcmp(textA, textB) == 0;
}

// Merges the two sorted lists, always taking the smaller path; equal paths are paired one to one.
// Old A, A, B against new A, B, C pairs the first A, drops the second, pairs B and adds C.
bool PrintLabelDifferences(const LabelList &oldLabels, const LabelList &newLabels)
{
    std::vector<PathedLabel> oldSorted = ByPath(oldLabels), newSorted = ByPath(newLabels);
    std::vector<const LabelRecord *> dropped, added, changedFrom, changedTo;
    size_t i = 0, j = 0;
    while (i < oldSorted.size() || j < newSorted.size()) {
        // A list that has run out counts as the larger side, so the rest of the other is all
        // dropped or all added. The loop condition rules out both being at their end.
        int order = i == oldSorted.size()   ? 1
                    : j == newSorted.size() ? -1
                                            : strcmp(oldSorted[i].path, newSorted[j].path);
        if (order < 0) {
            dropped.push_back(oldSorted[i++].record);
        } else if (order > 0) {
            added.push_back(newSorted[j++].record);
        } else {
            if (!SameVisibleFields(oldSorted[i].record, newSorted[j].record)) {
                changedFrom.push_back(oldSorted[i].record);
                changedTo.push_back(newSorted[j].record);
            }
            i++;
            j++;
        }
    }
    for (const LabelRecord *record : dropped)
        PrintRecord(MARK_DROPPED, record, false);
    // Entry k of both vectors belongs to the same pair, as they are filled together.
    for (size_t k = 0; k < changedFrom.size(); k++) {
        PrintRecord(MARK_CHANGED, changedFrom[k], false);
        PrintRecord(MARK_CHANGED_TO, changedTo[k], false);
    }
    for (const LabelRecord *record : added)
        PrintRecord(MARK_ADDED, record, false);
    return !dropped.empty() || !changedFrom.empty() || !added.empty();
}

int DiffLabels(const char *older, const char *newer)
{
    LabelList oldLabels, newLabels;
    // Not TOOL_FAILED: its value 1 is that of TOOL_DIFFERENT, and a caller would take a failed
    // load for a difference.
    if (!LoadLabelFile(older, LABELS_MUST_EXIST, &oldLabels) || !LoadLabelFile(newer, LABELS_MUST_EXIST, &newLabels))
        return TOOL_TROUBLE;
    bool differ = PrintLabelDifferences(oldLabels, newLabels);
    if (OutputFailed())
        return TOOL_TROUBLE;
    return differ ? TOOL_DIFFERENT : TOOL_SAME;
}
