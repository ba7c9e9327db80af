// The one reporter of failures, and every message text of the system.
#pragma once

// Messages, each naming the file concerned.
extern const char MSG_OPEN_LOG[];
extern const char MSG_CONFIG[];
extern const char MSG_OPEN_SYS[];
extern const char MSG_OPEN_TMP[];
extern const char MSG_OPEN_NEW[];
extern const char MSG_BAD_SYS[];
extern const char MSG_BAD_TMP[];
extern const char MSG_MALLOC[];
extern const char MSG_WRITE_TMP[];
extern const char MSG_CLOSE_SYS[];
extern const char MSG_CLOSE_TMP[];
extern const char MSG_SEEK_SYS[];
extern const char MSG_READ_SYS[];
extern const char MSG_WRITE_NEW[];
extern const char MSG_DELETE_FILES_BBS[];
extern const char MSG_OPEN_FILES_BBS[];
extern const char MSG_CLOSE_FILES_BBS[];
extern const char MSG_HIDE_FILES_BBS[];
extern const char MSG_DELETE_DESCRIPT_ION[];
extern const char MSG_OPEN_DESCRIPT_ION[];
extern const char MSG_CLOSE_DESCRIPT_ION[];
extern const char MSG_HIDE_DESCRIPT_ION[];
extern const char MSG_DELETE_DAT[];
extern const char MSG_OPEN_DAT[];
extern const char MSG_CLOSE_DAT[];
extern const char MSG_DELETE_INDEX_OLD[];
extern const char MSG_RENAME_INDEX_TXT[];
extern const char MSG_OPEN_INDEX_TXT[];
extern const char MSG_CLOSE_INDEX_TXT[];
extern const char MSG_CLOSE_NEW[];
extern const char MSG_DELETE_TMP[];
extern const char MSG_DELETE_OLD[];
extern const char MSG_RENAME_SYS[];
extern const char MSG_RENAME_NEW[];

// A run that cannot have the board to itself, a label file that changed
// under the run, a drive that cannot be read.
extern const char MSG_BOARD_BUSY[];
extern const char MSG_SYS_CHANGED[];
extern const char MSG_DRIVE_UNREACHABLE[];  // a printf format with the letter
extern const char MSG_DRIVE_EMPTY[];        // likewise
// A drive whose state could not be looked at for want of descriptors or
// memory: no word on whether it is there.
extern const char MSG_DRIVE_UNCHECKED[];  // likewise
// A configured root under which labels lie: gone, not a directory, or an
// empty directory (a disk not mounted on it), or not looked at for want of
// descriptors or memory. Formats with the root as configured ("C:\FILES").
extern const char MSG_ROOT_UNREACHABLE[];
extern const char MSG_ROOT_EMPTY[];
extern const char MSG_ROOT_UNCHECKED[];
// No YAPPLBL.SYS, and the YAPPLBL.NEW an unfinished run left may be cut.
extern const char MSG_NEW_NOT_WHOLE[];

// The notice after every FILES.BBS message (46 characters).
extern const char MSG_NO_FILES_BBS[];

// Exit statuses of the process.
enum { EXIT_COMPLETED = 0, EXIT_STOPPED = 1, EXIT_INDEX_CLOSE = 2 };

// Shows `message` on the status row and copies it to the debug log under L.
// Returns only for a message that contains "FILES.BBS", after the notice and
// with FILES.BBS creation switched off; every other message ends the process
// with status 1, leaving every file as it is.
void ReportError(const char *message);

// A run that stops, and a FILES.BBS message, also say on standard error what
// failed: "korvant: <message>: <host path>: <system error>" where the
// platform knows them; with the debug log on, the same line follows the
// message there.

// A hint for the line on standard error of any stop that follows: what a
// sysop most likely set up wrong ("BasePath C:\BBS does not end in a
// backslash"). "" takes it back.
enum { HINT_SIZE = 160 };
void ReportHint(const char *hint);

// A line for the sysop that is no failure: on standard error as
// "korvant: <text>", and in the debug log under L.
void ReportNotice(const char *text);

// A text of the index (KORVANT.TOP, KORVANT.BOT, KORVANT.DTP) that is there
// but could not be opened, `err` its errno: the run goes on without it, and
// says so with "korvant: <name> cannot be opened: <what failed>; INDEX.TXT
// is written without it". A text that is not there (ENOENT, ENOTDIR) is no
// notice.
void ReportUnopenedIndexText(const char *name, int err);

// A text read into the index could not be closed: prints the close error of
// INDEX.TXT at the parked cursor and ends the process with status 2.
[[noreturn]] void ReportClose();
