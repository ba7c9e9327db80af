// What the label tool needs from the host beyond the services of a run: the
// entries of a directory, and the current
// directory and the drive folder for its messages.
#pragma once
#include <cstddef>
#include <cstdint>

enum DirEntryKind { DOS_ENTRY_FILE, DOS_ENTRY_DIRECTORY, DOS_ENTRY_OTHER };

// A name of a directory entry and its terminator.
enum { DOS_ENTRY_NAME_SIZE = 256 };

// One entry of a directory as the host keeps it, links followed.
struct DosDirEntry {
    const char *name;        // the name on disk, bytes as they are (under 256)
    DirEntryKind kind;       // a regular file, a directory, or anything else
    uint8_t attr;            // DOS attribute byte (hidden and system included)
    int64_t size;            // bytes; 0 for a directory
    int64_t modified;        // modification time, seconds since 1970
    uint64_t device;         // with `inode`, which directory a link leads to
    uint64_t inode;
};

// Calls `visit` for every entry of the DOS directory `dosDir` except "." and
// "..", in the host's order, until `visit` returns false. 0, or -1 with errno
// when the directory cannot be opened or read (ENOENT for a drive without an
// entry in the drive folder).
int DosListDirectory(const char *dosDir, bool (*visit)(const DosDirEntry *entry, void *context),
                     void *context);

// Device and inode of the directory `dosDir`; 0, or -1 with errno.
int DosDirectoryIdentity(const char *dosDir, uint64_t *device, uint64_t *inode);


// The current directory as a host path; "." when it cannot be had.
void DosCurrentDirectory(char *out, size_t cap);

// The drive folder as drive letters are looked up: "$WINEPREFIX/dosdevices"
// when WINEPREFIX is set, else "dosdevices".
void DosDriveFolder(char *out, size_t cap);
