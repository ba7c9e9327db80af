// Drive roots from the drive folder ($WINEPREFIX/dosdevices, else
// ./dosdevices), each letter looked up once until the caches are forgotten.
#pragma once
#include <climits>
#include <cstddef>

// What the drive folder gives for a drive letter.
enum DriveState {
    DRIVE_READY,     // a directory with at least one entry
    DRIVE_NO_ENTRY,  // no "x:" entry in the drive folder
    DRIVE_DANGLING,  // a link that leads nowhere (a disk not mounted)
    DRIVE_NOT_DIRECTORY,
    DRIVE_UNREADABLE,  // its listing cannot be read
    DRIVE_EMPTY,       // a directory with no entries, as an empty mount point
    DRIVE_UNCHECKED    // not looked at for want of descriptors or memory
};

// The state of drive `letter`, looked up once per run; `where` (capacity
// `cap`) receives the host path of its entry, or of the drive folder when
// there is none. A drive that is not ready is noted as the last failure.
DriveState DosDriveState(char letter, char *where, size_t cap);

// True for a path on a drive whose root is the host's "/" (Wine's z:),
// which is no write area: the run makes no lists there. Noted as the last
// failure, to say why.
bool DosOnHostRootDrive(const char *dosPath);

// Looks the drive up now, so that any thread may map paths on it while the
// drive table is only read (see DosDirectHostPath).
void DosKnowDrive(char letter);

// The layer's own:

struct DriveRoot {
    bool looked;
    DriveState state;         // READY here only says "a directory"
    bool contentChecked;      // unreadable / empty looked at
    char root[PATH_MAX];      // "<folder>/x:" as found, or the folder
    char real[PATH_MAX];      // its real path, "" when unknown
    char shortest[PATH_MAX];  // the real path, from the current directory where under it
};

// The drive folder does not change during a run: each letter is looked up
// once ("x:" before "X:"), until ForgetDrives.
DriveRoot *LookUpDrive(char letter);
// A drive already looked up (any thread; the table is only read), and one
// found ready; else NULL.
DriveRoot *KnownDrive(char letter);
DriveRoot *ReadyDrive(char letter);
// How many letters have been looked up.
int DrivesLooked();
void ForgetDrives();

// Wine's z: leads to the host's "/"; the host-root drive that `host` is
// reached through by its entry, if any.
bool IsHostRootDrive(const DriveRoot *d);
const DriveRoot *ThroughHostRootDrive(const char *host);

// Out of descriptors or memory: says nothing of the disk.
bool Exhausted(int err);
// Whether a directory has an entry besides "." and ".."; 0, or the errno
// of the listing that could not be read.
int ListingHasEntry(const char *host, bool *any);
// "; the drives are those of WINEPREFIX=..." where the folder is Wine's.
void PrefixNote(char *out, size_t cap);
// The sentence that a stop's line ends with: what `what` is, and where; as
// the last failure.
void NoteDirectoryState(const char *what, DriveState state, int err, const char *at, bool drive);
