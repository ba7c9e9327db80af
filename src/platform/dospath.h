// DOS paths on a POSIX host: drive letters from the drive folder
// ($WINEPREFIX/dosdevices, else ./dosdevices), backslash or slash separators,
// "." and ".." folded without ever leaving the drive (or, without a drive,
// the host root or the current directory), and FAT-like matching of names
// regardless of ASCII case.
#pragma once
#include <cstddef>

// Maps `dosPath` to a host path in `host` (capacity `cap`). Every component
// that exists is resolved to its real spelling (exact name first, else the one
// entry that differs only in case); components that do not exist are kept as
// written, so the result also names a file that is about to be created.
// Returns false for a drive letter without a drive entry, or when the result
// does not fit.
bool DosHostPath(const char *dosPath, char *host, size_t cap);

// The host path of `dosPath` without looking at the disk: the drive root
// (by its real path, from the current directory where it lies under it) and
// the folded components as written, which is what a lookup tries first.
// False for a drive that is not ready, a root (which has no entry) or a
// result that does not fit, and for a drive that DosKnowDrive (or any
// lookup on it) has not yet looked up: so that any thread may call it while
// the drive table is only read.
bool DosDirectHostPath(const char *dosPath, char *host, size_t cap);
void DosKnowDrive(char letter);

// As DosDirectHostPath, but with the drive root as the layer's own lookups
// spell it: the host path that a lookup of `dosPath` holds its answers for.
bool DosEntryHostPath(const char *dosPath, char *host, size_t cap);

// Forgets the cached drive roots and directory listings (tests that change
// the tree or the board behind the layer's back call it).
void DosPathForget();

// Brackets the few layer calls of one step on the same names (the switch
// of a list), during which nothing but the layer changes the disk: a lookup
// asked again is answered from the first until the layer changes the disk.
// Outside a bracket every call looks anew.
void DosHoldLookups();
void DosReleaseLookups();

// Names compared as FAT does: ASCII letters without regard to case, other
// bytes as they are; the sign of the first difference, 0 for equal names.
int CompareNamesIgnoringCase(const char *a, const char *b);

// What the drive folder gives for a drive letter.
enum DriveState {
    DRIVE_READY,        // a directory with at least one entry
    DRIVE_NO_ENTRY,     // no "x:" entry in the drive folder
    DRIVE_DANGLING,     // a link that leads nowhere (a disk not mounted)
    DRIVE_NOT_DIRECTORY,
    DRIVE_UNREADABLE,   // its listing cannot be read
    DRIVE_EMPTY,        // a directory with no entries, as an empty mount point
    DRIVE_UNCHECKED     // not looked at for want of descriptors or memory
};

// The state of drive `letter`, looked up once per run; `where` (capacity
// `cap`) receives the host path of its entry, or of the drive folder when
// there is none. A drive that is not ready is noted as the last failure.
DriveState DosDriveState(char letter, char *where, size_t cap);

// True for a path on a drive whose root is the host's "/" (Wine's z:),
// which is no write area: the run makes no lists there. Noted as the last
// failure, to say why.
bool DosOnHostRootDrive(const char *dosPath);

// The same states for a directory given by its DOS path (a configured root
// of the file area): DRIVE_DANGLING for one that is not there. Looked at
// anew at every call; a state other than ready is noted as the last failure.
DriveState DosDirectoryState(const char *dosPath);

// The base directory of the board, in which the run may write besides the
// drive roots and the current directory: the directory part of `dosPrefix`
// (the configured base path that file names are appended to).
void DosSetBaseDirectory(const char *dosPrefix);

// The directory part of a DOS prefix into `out`: up to its last separator,
// else its drive ("C:"), else "" (the current directory).
void DosDirectoryPart(const char *dosPrefix, char *out, size_t cap);
