// Reading and writing whole files for the label tool.
#include "labeltool/label_store.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "labeltool/tool_report.h"
#include "platform/dospath.h"
#include "platform/files.h"
#include "platform/labeltool_support.h"

// Moves whole files between disk and memory for the tool's commands: label files as arrays of
// fixed-size records, text files as plain bytes. Failures are said here, so callers only pass on
// the false. errno is cleared before the operations whose failure LastError reports, since it
// would otherwise return an older error.
const char TEMPORARY_SUFFIX[] = ".LBT";

static const char STANDARD_INPUT[] = "-";
static const size_t TEXT_CHUNK = 65536;

// The error of a failed operation; the fault seam of the layer sets none.
static int LastError()
{
    return errno != 0 ? errno : EIO;
}

bool LoadLabelFile(const char *name, LabelFileAbsence absence, LabelList *labels)
{
    labels->clear();
    char host[PATH_MAX];
    errno = 0;
    FILE *f = DosOpen(name, "rb");
    if (f == nullptr) {
        int error = LastError();
        // Absence is accepted only for a caller that allows it, and only when DosHostPath can also
        // resolve the name; the list is then empty. The error was copied first because this call
        // may change errno.
        if (absence == LABELS_MAY_BE_MISSING && error == ENOENT && DosHostPath(name, host, sizeof host))
            return true;
        ToolFileFailure("cannot read", name, error);
        return false;
    }
    int32_t length = DosLength(f);
    if (length < 0) {
        ToolFileFailure("cannot read", name, LastError());
        DosClose(f);
        return false;
    }
    // An empty file passes as a list of no labels.
    if (length % LABEL_RECORD_SIZE != 0) {
        ToolSay("%s: %ld bytes, not a whole number of %d-byte labels", name, (long)length, LABEL_RECORD_SIZE);
        DosClose(f);
        return false;
    }
    size_t count = (size_t)(length / LABEL_RECORD_SIZE);
    labels->resize(count);
    errno = 0;
    if (count > 0 && DosRead(labels->data(), LABEL_RECORD_SIZE, count, f) != count) {
        // Reported before the close, which could change errno. A short read counts as a failure,
        // and the list is emptied so that no half-read labels reach the caller.
        ToolFileFailure("cannot read", name, LastError());
        DosClose(f);
        labels->clear();
        return false;
    }
    DosClose(f);
    return true;
}

bool SaveLabelFile(const char *name, const LabelList &labels)
{
    // Indexed by ReplaceStep, so the texts must keep the order of that enum; success returns
    // before the table is used.
    static const char *const FAILED_TO[] = {"", "cannot create", "cannot write", "cannot replace"};
    errno = 0;
    ReplaceStep failed = DosReplaceWhole(name, TEMPORARY_SUFFIX, labels.data(), labels.size() * LABEL_RECORD_SIZE);
    if (failed == REPLACE_DONE)
        return true;
    ToolFileFailure(FAILED_TO[failed], name, LastError());
    return false;
}

const char *TextFileName(const char *name)
{
    return strcmp(name, STANDARD_INPUT) == 0 ? "standard input" : name;
}

bool LoadTextFile(const char *name, std::vector<char> *bytes)
{
    bytes->clear();
    bool fromInput = strcmp(name, STANDARD_INPUT) == 0;
    errno = 0;
    FILE *f = fromInput ? stdin : DosOpen(name, "rb");
    if (f == nullptr) {
        ToolFileFailure("cannot read", name, LastError());
        return false;
    }
    for (;;) {
        size_t at = bytes->size();
        bytes->resize(at + TEXT_CHUNK);
        size_t got = DosRead(bytes->data() + at, 1, TEXT_CHUNK, f);
        // Cut back to what arrived: a text of 70000 bytes takes one read of 65536 and one of 4464,
        // and the short one ends the loop.
        bytes->resize(at + got);
        if (got < TEXT_CHUNK)
            break;
    }
    // A short read means the end or an error, and only ferror tells which; it must be asked before
    // the close. On failure the bytes read so far stay in `bytes`.
    bool failed = ferror(f) != 0;
    int error = LastError();
    if (!fromInput)
        DosClose(f);
    if (failed && fromInput)
        ToolSay("cannot read %s: %s", TextFileName(name), strerror(error));
    else if (failed)
        ToolFileFailure("cannot read", name, error);
    return !failed;
}
