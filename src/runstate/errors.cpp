// Failure reporting: the message catalogue, ReportError, ReportClose.
#include "runstate/errors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/failure.h"
#include "runstate/run_options.h"
#include "runstate/screen_places.h"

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

const char MSG_NO_FILES_BBS[] = "Continuing without FILES.BBS creation!        ";

// ReportError looks for this text anywhere in a message and compares case exactly. A message that
// contains it lets the run go on, so rewording a message can change whether the process ends.
static const char FILES_BBS_MARK[] = "FILES.BBS";
static const char CLOSE_ERROR_PREFIX[] = "Close error on file: ";
static const char INDEX_TXT_NAME[] = "INDEX.TXT";

static const char PROGRAM_PREFIX[] = "korvant: ";

// "korvant: <message>[: <what the platform knows>]"; true when the platform
// knew something.
static bool DiagnosticLine(const char *message, char *line, size_t cap)
{
    // The platform's detail is copied here, before the caller writes to the screen, standard error
    // or the log, so those writes cannot disturb it. If the text is longer than `cap`, snprintf
    // cuts the end off, and the line end goes with it.
    char detail[FAILURE_TEXT_SIZE];
    bool known = FailureText(detail, sizeof detail);
    if (known)
        snprintf(line, cap, "%s%s: %s\n", PROGRAM_PREFIX, message, detail);
    else
        snprintf(line, cap, "%s%s\n", PROGRAM_PREFIX, message);
    return known;
}

// The diagnostic line is built first, then the bare message goes to the status row, the full line
// to standard error and both to the log. Callers that pass a FILES.BBS message must be ready for
// the return and go on without that file.
void ReportError(const char *message)
{
    char line[FAILURE_LINE_SIZE];
    bool detailed = DiagnosticLine(message, line, sizeof line);
    ShowStatus(message);
    HostStderr(line);
    // ParseOptions sets the flag alone, so DebugLog can be on while the stream is still NULL, as
    // when KORVANT.LOG itself fails to open.
    if (DebugLog && DebugLogStream != NULL) {
        // The log takes the bare message first. The longer line follows only when it adds a
        // detail, since otherwise it would repeat the same text.
        fprintf(DebugLogStream, "%s\n", message);
        if (detailed)
            fputs(line, DebugLogStream);
    }
    if (strstr(message, FILES_BBS_MARK) != NULL) {
        // The notice ends in eight blanks, which cover the end of a longer text already on the
        // row, because PanelWrite erases nothing.
        ShowMessage(1, MSG_NO_FILES_BBS);
        DebugLine("%s\n", MSG_NO_FILES_BBS);
        MakeFilesBbs = 0;
        return;
    }
    // exit, unlike _exit, flushes the open stdio streams, so the lines just written to the log are
    // not lost.
    exit(EXIT_STOPPED);
}

// Leaves the panel alone and asks the platform for no detail; control returns to the caller.
void ReportNotice(const char *text)
{
    char line[FAILURE_LINE_SIZE];
    snprintf(line, sizeof line, "%s%s\n", PROGRAM_PREFIX, text);
    HostStderr(line);
    DebugLine("%s\n", text);
}

void ReportClose()
{
    // The message takes 21 + 9 = 30 characters, well inside the 64 bytes.
    char message[64], line[FAILURE_LINE_SIZE];
    snprintf(message, sizeof message, "%s%s", CLOSE_ERROR_PREFIX, INDEX_TXT_NAME);
    DiagnosticLine(message, line, sizeof line);
    // Prints where the cursor stands instead of on the status row, and adds " !", which the
    // standard error line does not carry. Nothing goes to the debug log on this path.
    ConsolePrintf("%s !\n", message);
    HostStderr(line);
    exit(EXIT_INDEX_CLOSE);
}
