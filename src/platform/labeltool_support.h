// What the label tool needs from the host beyond the services of a run: the
// entries of a directory, a file replaced as a whole where its user says, and
// the current directory and the drive folder for its messages.
#pragma once
#include <cstddef>
#include <cstdint>

enum DirEntryKind { DOS_ENTRY_FILE, DOS_ENTRY_DIRECTORY, DOS_ENTRY_OTHER };

// A name of a directory entry and its terminator.
enum { DOS_ENTRY_NAME_SIZE = 256 };

// One entry of a directory as the host keeps it, links followed.
struct DosDirEntry {
    const char *name;   // the name on disk, bytes as they are (under 256)
    DirEntryKind kind;  // a regular file, a directory, or anything else
    bool link;          // a symbolic link (kind and the rest: its target's)
    bool leavesDrive;   // a link to a directory that is not under the drive's root
    uint8_t attr;       // DOS attribute byte (hidden and system included)
    int64_t size;       // bytes; 0 for a directory
    int64_t modified;   // modification time, seconds since 1970
    uint64_t device;    // with `inode`, which directory a link leads to
    uint64_t inode;
};

// Calls `visit` for every entry of the DOS directory `dosDir` except "." and
// "..", in the host's order, until `visit` returns false. 0, or -1 with errno
// when the directory cannot be opened or read (ENOENT for a drive without an
// entry in the drive folder).
int DosListDirectory(const char *dosDir, bool (*visit)(const DosDirEntry *entry, void *context), void *context);

// Device and inode of the directory `dosDir`, and its modification time
// (seconds since 1970) where `modified` is given; 0, or -1 with errno.
int DosDirectoryIdentity(const char *dosDir, uint64_t *device, uint64_t *inode, int64_t *modified = nullptr);

// True when the names `a` and `b` (DOS paths or host paths) are one file:
// the same device and inode where both exist, else the same directory and
// names that match regardless of case, as a lookup matches them.
bool DosSameFile(const char *a, const char *b);

// The step at which a whole replacement failed.
enum ReplaceStep { REPLACE_DONE, REPLACE_CREATE, REPLACE_WRITE, REPLACE_RENAME };

// Makes `dosPath` (a DOS path of the board or a path of the host) hold the
// `length` bytes at `bytes`: they go to a new file of a name of its own in
// the same directory (the name, a unique part and `suffix`, created
// exclusively and given the owner, group and mode of the file it replaces
// where the process may set them), which reaches the disk and is then
// renamed over `dosPath`, the directory reaching the disk after; a link in
// the file's place is itself replaced. It writes where its caller says, the
// run's write area aside. REPLACE_DONE, or the step that failed with errno
// set, the new file removed and `dosPath` as it was. The fault seam takes
// `dosPath` for the create, write, close (the flush to disk) and rename.
ReplaceStep DosReplaceWhole(const char *dosPath, const char *suffix, const void *bytes, size_t length);

// The current directory as a host path; "." when it cannot be had.
void DosCurrentDirectory(char *out, size_t cap);

// The drive folder as drive letters are looked up: "$WINEPREFIX/dosdevices"
// when WINEPREFIX is set, else "dosdevices".
void DosDriveFolder(char *out, size_t cap);
