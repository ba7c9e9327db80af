// describe: one label's description, shown or set under the board's lock.
#include "labeltool/label_commands.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "labeltool/board_home.h"
#include "labeltool/dos_names.h"
#include "labeltool/label_store.h"
#include "labeltool/label_text.h"
#include "labeltool/tool_report.h"

// Room for any argument worth converting; a longer one is refused as too long.
enum { ARGUMENT_SIZE = 1024 };

// The last byte of the label's text field stays NUL.
static const int DESCRIPTION_LIMIT = LABEL_TEXT_SIZE - 1;

static bool OutputWritten()
{
    // The flush brings out errors of text still in the buffer, and ferror those of earlier writes.
    if (fflush(stdout) == 0 && !ferror(stdout))
        return true;
    ToolSay("cannot write standard output");
    return false;
}

// The DOS path as labels compare it: code page 437, backslashes, none at
// the end. False after a message.
static bool LabelPathOf(const char *path, char *out, size_t cap)
{
    char reason[160];
    if (!Cp437FromArgument(path, out, cap, reason, sizeof reason)) {
        ToolSay("%s: %s", path, reason);
        return false;
    }
    // Slashes are turned before the trim, so that "C:/GAMES/" also loses its last one and becomes
    // "C:\GAMES". The root "C:\" becomes "C:".
    for (char *p = out; *p != '\0'; p++)
        if (*p == '/')
            *p = '\\';
    size_t length = strlen(out);
    while (length > 0 && out[length - 1] == '\\')
        out[--length] = '\0';
    return true;
}

// The description `text` in code page 437, in `out` (LABEL_TEXT_SIZE bytes).
// False after a message that says why it cannot be one.
static bool DescriptionOf(const char *text, char *out)
{
    char converted[ARGUMENT_SIZE], reason[160], shown[ARGUMENT_SIZE * 4];
    ToolPrintable(text, shown, sizeof shown);
    if (!Cp437FromArgument(text, converted, sizeof converted, reason, sizeof reason)) {
        ToolSay("%s: %s; no description changed", shown, reason);
        return false;
    }
    size_t length = strlen(converted);
    for (size_t i = 0; i < length; i++) {
        // Unsigned, because where char is signed a byte such as 0xE1 would be -31 and count as a
        // control character.
        unsigned char c = (unsigned char)converted[i];
        if (c < 0x20 || c == 0x7F) {
            ToolSay("%s: a control character, which no list can show; no description changed", shown);
            return false;
        }
    }
    // Measured after the conversion, so a character of two or three UTF-8 bytes counts as one.
    if (length > (size_t)DESCRIPTION_LIMIT) {
        ToolSay("%s: %zu characters, more than the %d of a description; no description changed", shown, length,
                DESCRIPTION_LIMIT);
        return false;
    }
    // The caller copies the whole field into the record, so the bytes behind the text must be zero
    // and not leftovers of the stack.
    memset(out, 0, LABEL_TEXT_SIZE);
    memcpy(out, converted, length);
    return true;
}

static void PrintRecord(const char *mark, const LabelRecord *record)
{
    char line[LABEL_LINE_SIZE];
    FormatLabelLine(record, false, line);
    printf("%s\t%s\n", mark, line);
}

// Both arguments are checked before the board is touched, so a bad one takes no lock. Every label
// whose path matches is then changed in the loaded list, the list is saved as a whole, and only
// after that are the changes printed. A failure to print therefore gives TOOL_FAILED although the
// new descriptions are already in the file.
int DescribeLabel(const char *path, const char *text)
{
    char wanted[LABEL_PATH_SIZE + 1];
    if (!LabelPathOf(path, wanted, sizeof wanted))
        return TOOL_FAILED;
    char description[LABEL_TEXT_SIZE];
    if (text != nullptr && !DescriptionOf(text, description))
        return TOOL_FAILED;

    // Shown only, nothing changes: the label file is whole at every instant.
    LabelList labels;
    // The lock comes before the load: a list read earlier could miss another writer's change, and
    // saving it would undo that change.
    if (!FindBoard() || (text != nullptr && !LockBoard()) || !LoadLabelFile(BoardLabelFile, LABELS_MUST_EXIST, &labels))
        return TOOL_FAILED;
    // Several labels can share one path. Setting a text changes all of them, while showing prints
    // the first only.
    std::vector<size_t> matches;
    for (size_t i = 0; i < labels.size(); i++) {
        char labelPath[LABEL_PATH_SIZE];
        LabelPathText(&labels[i], labelPath);
        if (SameIgnoringCase(labelPath, wanted))
            matches.push_back(i);
    }
    if (matches.empty()) {
        char shown[LABEL_PATH_SIZE * 4];
        ToolPrintable(path, shown, sizeof shown);
        ToolSay("%s: no label has this path", shown);
        return TOOL_FAILED;
    }
    if (text == nullptr) {
        char shown[LABEL_LINE_SIZE];
        FormatLabelDescription(&labels[matches[0]], shown);
        printf("%s\n", shown);
        return OutputWritten() ? TOOL_DONE : TOOL_FAILED;
    }
    LabelList before, after;
    for (size_t i : matches) {
        char old[LABEL_TEXT_SIZE];
        LabelDescriptionText(&labels[i], old);
        // Labels that already have this text are left out, so repeating a command neither rewrites
        // the file nor prints a change.
        if (strcmp(old, description) == 0)
            continue;
        before.push_back(labels[i]);
        memcpy(labels[i].label, description, sizeof labels[i].label);
        after.push_back(labels[i]);
    }
    if (!after.empty() && !SaveLabelFile(BoardLabelFile, labels))
        return TOOL_FAILED;
    // `before` and `after` grow together, so the same index gives the two states of one label.
    for (size_t i = 0; i < after.size(); i++) {
        PrintRecord(MARK_CHANGED, &before[i]);
        PrintRecord(MARK_CHANGED_TO, &after[i]);
    }
    return OutputWritten() ? TOOL_DONE : TOOL_FAILED;
}
