// Failure reporting: the message catalogue, ReportError, ReportClose.
#include "runstate/errors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/failure.h"
#include "runstate/run_options.h"
#include "runstate/screen_places.h"

// Holds the message texts and turns a failure into output on the screen, standard error and the
// debug log. ReportError and ReportClose build their line through DiagnosticLine, which joins the
// message, the platform's detail and the stored hint; ReportUnopenedIndexText goes through
// ReportNotice instead. Both ways end in ErrorLine, which adds the prefix and escapes control
// characters. A hint must be set through ReportHint before the failure it explains, as it is read
// only while the line is built. The wording of a message also steers the run, because ReportError
// searches it for FILES.BBS.
const char MSG_OPEN_LOG[] = "Open error on file: KORVANT.LOG";
const char MSG_CONFIG[] = "KORVANT.CFG";
const char MSG_OPEN_SYS[] = "Open error on file: YAPPLBL.SYS";
const char MSG_OPEN_TMP[] = "Open error on file: YAPPLBL.TMP";
const char MSG_OPEN_NEW[] = "Open error on file: YAPPLBL.NEW";
const char MSG_BAD_SYS[] = "Error in file: YAPPLBL.SYS";
const char MSG_BAD_TMP[] = "Error in file: YAPPLBL.TMP";
const char MSG_MALLOC[] = "Error malloc, insufficient memory to allocate new block !";
const char MSG_WRITE_TMP[] = "Write error on file: YAPPLBL.TMP";
const char MSG_CLOSE_SYS[] = "Close error on file: YAPPLBL.SYS";
const char MSG_CLOSE_TMP[] = "Close error on file: YAPPLBL.TMP";
const char MSG_SEEK_SYS[] = "Seek error on file: YAPPLBL.SYS";
const char MSG_READ_SYS[] = "Read error on file: YAPPLBL.SYS";
const char MSG_WRITE_NEW[] = "Write error on file: YAPPLBL.NEW";
const char MSG_DELETE_FILES_BBS[] = "Error deleting file: FILES.BBS";
const char MSG_OPEN_FILES_BBS[] = "Open error on file: FILES.BBS";
const char MSG_CLOSE_FILES_BBS[] = "Close error on file: FILES.BBS";
const char MSG_HIDE_FILES_BBS[] = "Error hiding file: FILES.BBS";
const char MSG_DELETE_DESCRIPT_ION[] = "Error deleting file: DESCRIPT.ION";
const char MSG_OPEN_DESCRIPT_ION[] = "Open error on file: DESCRIPT.ION";
const char MSG_CLOSE_DESCRIPT_ION[] = "Close error on file: DESCRIPT.ION";
const char MSG_HIDE_DESCRIPT_ION[] = "Error hiding file: DESCRIPT.ION";
const char MSG_DELETE_DAT[] = "Error deleting file: KORVANT.DAT";
const char MSG_OPEN_DAT[] = "Open error on file: KORVANT.DAT";
const char MSG_CLOSE_DAT[] = "Close error on file: KORVANT.DAT";
const char MSG_DELETE_INDEX_OLD[] = "Error deleting file: INDEX.OLD";
const char MSG_RENAME_INDEX_TXT[] = "Error renaming file: INDEX.TXT";
const char MSG_OPEN_INDEX_TXT[] = "Open error on file: INDEX.TXT";
const char MSG_CLOSE_INDEX_TXT[] = "Close error on file: INDEX.TXT";
const char MSG_CLOSE_NEW[] = "Close error on file: YAPPLBL.NEW";
const char MSG_DELETE_TMP[] = "Error deleting file: YAPPLBL.TMP";
const char MSG_DELETE_OLD[] = "Error deleting file: YAPPLBL.OLD";
const char MSG_RENAME_SYS[] = "Error renaming file: YAPPLBL.SYS";
const char MSG_RENAME_NEW[] = "Error renaming file: YAPPLBL.NEW";

const char MSG_BOARD_BUSY[] = "another run of korvant holds this board";
const char MSG_SYS_CHANGED[] = "YAPPLBL.SYS changed during this run, kept as it is";
const char MSG_DRIVE_UNREACHABLE[] = "Drive %c: cannot be reached";
const char MSG_DRIVE_EMPTY[] = "Drive %c: is empty";
const char MSG_DRIVE_UNCHECKED[] = "Drive %c: cannot be checked";
const char MSG_ROOT_UNREACHABLE[] = "Root %s cannot be reached";
const char MSG_ROOT_EMPTY[] = "Root %s is empty";
const char MSG_ROOT_UNCHECKED[] = "Root %s cannot be checked";
const char MSG_NEW_NOT_WHOLE[] = "YAPPLBL.SYS missing; restore it from YAPPLBL.OLD";

// The trailing blanks overwrite what a longer text may have left in the row, as positioned writes
// erase nothing.
const char MSG_NO_FILES_BBS[] = "Continuing without FILES.BBS creation!        ";

// ReportError looks for this text to tell a failure the run survives from one that ends it.
// Rewording a message so that it gains or loses this name changes whether the process exits.
static const char FILES_BBS_MARK[] = "FILES.BBS";
static const char CLOSE_ERROR_PREFIX[] = "Close error on file: ";
static const char INDEX_TXT_NAME[] = "INDEX.TXT";

static const char PROGRAM_PREFIX[] = "korvant: ";

// "korvant: <text>" and one line end: a name that holds a line end or an
// escape would otherwise split the line or reach the terminal as a command.
static void ErrorLine(const char *text, char *line, size_t cap)
{
    size_t at = (size_t)snprintf(line, cap, "%s", PROGRAM_PREFIX);
    // One step adds at most four characters, as in \x1b, and the line end and the terminating null
    // need two more. Stopping six short of `cap` cuts a long text but keeps its line end.
    for (const char *p = text; *p != '\0' && at + 6 < cap; p++) {
        // As a signed char, a byte from 0x80 up would be negative and fail the test below;
        // unsigned, it passes through unchanged.
        unsigned char c = (unsigned char)*p;
        if (c >= 0x20 && c != 0x7F) {
            line[at++] = (char)c;
            continue;
        }
        const char *named = c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : NULL;
        if (named != NULL)
            at += (size_t)snprintf(line + at, cap - at, "%s", named);
        else
            at += (size_t)snprintf(line + at, cap - at, "\\x%02x", c);
    }
    snprintf(line + at, cap - at, "\n");
}

// What the sysop most likely got wrong, for the line of a stop.
static char StopHint[HINT_SIZE];

void ReportHint(const char *hint)
{
    // The text is copied, so the caller's buffer need not outlive the call; it is cut at HINT_SIZE
    // - 1 characters, and NULL clears it as "" does.
    snprintf(StopHint, sizeof StopHint, "%s", hint != NULL ? hint : "");
}

// "korvant: <message>[: <what the platform knows>][; <hint>]", the hint
// only for a stop; true when it says more than the message.
static bool DiagnosticLine(const char *message, char *line, size_t cap, bool stop)
{
    char detail[FAILURE_TEXT_SIZE], text[FAILURE_LINE_SIZE];
    bool known = FailureText(detail, sizeof detail);
    const char *hint = stop ? StopHint : "";
    if (known)
        snprintf(text, sizeof text, "%s: %s%s%s", message, detail, hint[0] != '\0' ? "; " : "", hint);
    else
        snprintf(text, sizeof text, "%s%s%s", message, hint[0] != '\0' ? ": " : "", hint);
    // Escaping comes after joining, so that a path in the detail or the hint is covered as well as
    // the message.
    ErrorLine(text, line, cap);
    return known || hint[0] != '\0';
}

void ReportError(const char *message)
{
    char line[FAILURE_LINE_SIZE];
    bool stop = strstr(message, FILES_BBS_MARK) == NULL;
    bool detailed = DiagnosticLine(message, line, sizeof line, stop);
    ShowStatus(message);
    HostStderr(line);
    // The flag alone is not enough, since fprintf must not be given a null stream.
    if (DebugLog && DebugLogStream != NULL) {
        fprintf(DebugLogStream, "%s\n", message);
        // Without detail or hint the line would only repeat the message just logged.
        if (detailed)
            fputs(line, DebugLogStream);
    }
    if (strstr(message, FILES_BBS_MARK) != NULL) {
        ShowMessage(1, MSG_NO_FILES_BBS);
        DebugLine("%s\n", MSG_NO_FILES_BBS);
        MakeFilesBbs = 0;
        return;
    }
    // exit, unlike _exit, runs the atexit handlers, among them the one that joins the thread of
    // deferred closes, and flushes the open streams.
    exit(EXIT_STOPPED);
}

void ReportNotice(const char *text)
{
    char line[FAILURE_LINE_SIZE];
    ErrorLine(text, line, sizeof line);
    HostStderr(line);
    // Passed as an argument and not as the format, so a percent sign in a name prints as it
    // stands. The log gets the text unescaped.
    DebugLine("%s\n", text);
}

static const char UNOPENED_TEXT_NOTICE[] = "%s cannot be opened: %s; INDEX.TXT is written without it";

void ReportUnopenedIndexText(const char *name, int err)
{
    // ENOTDIR counts as absent too: a part of the path is not a directory, so the file cannot
    // exist there.
    if (err == ENOENT || err == ENOTDIR)
        return;
    char detail[FAILURE_TEXT_SIZE], notice[FAILURE_LINE_SIZE];
    // Where the platform has no detail, the text for `err` fills its place, so the notice always
    // gives a reason.
    if (!FailureText(detail, sizeof detail))
        snprintf(detail, sizeof detail, "%s", strerror(err));
    snprintf(notice, sizeof notice, UNOPENED_TEXT_NOTICE, name, detail);
    ReportNotice(notice);
}

// Unlike ReportError, this prints at the current cursor position instead of the status row, writes
// nothing to the debug log itself and has its own exit status.
void ReportClose()
{
    char message[64], line[FAILURE_LINE_SIZE];
    snprintf(message, sizeof message, "%s%s", CLOSE_ERROR_PREFIX, INDEX_TXT_NAME);
    DiagnosticLine(message, line, sizeof line, true);
    ConsolePrintf("%s !\n", message);
    HostStderr(line);
    exit(EXIT_INDEX_CLOSE);
}
