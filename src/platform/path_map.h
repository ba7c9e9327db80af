// DOS paths on a POSIX host: drive letters from the drive folder,
// backslash or slash separators, "." and ".." folded without ever leaving
// the drive (or, without a drive, the host root or the current directory),
// and FAT-like matching of names regardless of ASCII case.
#pragma once
#include <climits>
#include <cstddef>
#include <sys/stat.h>

#include "platform/drives.h"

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

// As DosDirectHostPath, but with the drive root as the layer's own lookups
// spell it: the host path that a lookup of `dosPath` holds its answers for.
bool DosEntryHostPath(const char *dosPath, char *host, size_t cap);

// The same states for a directory given by its DOS path (a configured root
// of the file area): DRIVE_DANGLING for one that is not there. Looked at
// anew at every call; a state other than ready is noted as the last failure.
DriveState DosDirectoryState(const char *dosPath);

// The layer's own:

// One DOS path as the host sees it.
struct HostEntry {
    char host[PATH_MAX];
    bool isRoot;     // a drive root or the host root: no directory entry
    bool exists;     // stat succeeded (links followed); st is valid
    bool asWritten;  // found under its own name as written (its directory may be spelt otherwise)
    int err;         // a lookup failure other than "not there", else 0
    struct stat st;
    bool linkLooked;  // the lookup took the lstat of host: lst, or linkErr
    int linkErr;
    struct stat lst;
};

// Maps a DOS path as DosHostPath does and stats the result. False for an
// unmapped drive or a path too long for the host.
bool ResolveDosPath(const char *dosPath, HostEntry *entry);

// For a lookup served ahead, on any thread, of a path on a drive already
// looked up whose exact spelling is not there: the host path of the entry
// that differs from it only in case, with the drive root as a lookup spells
// it (`asLookedUp`) or by its shortest way. False where there is none, or
// where the answer is the run's own thread's to find (a failure, a missing
// directory).
bool ResolveAhead(const char *dosPath, bool asLookedUp, char *host, size_t cap);

// lstat of the entry's host path, from the lookup where it took one; false
// with errno set when it fails.
bool EntryLstat(const HostEntry *entry, struct stat *lst);

// True for any entry at the resolved path, links included, and when it
// cannot be looked up at all.
bool EntryPresent(const HostEntry *e);

// The directories resolved before, forgotten.
void ForgetResolvedDirectories();
