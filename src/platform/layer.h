// Declarations shared by the files of the platform layer only; nothing
// outside src/platform/ includes this but the layer's tests and fuzz targets.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <sys/stat.h>

// One DOS path as the host sees it.
struct HostEntry {
    char host[PATH_MAX];
    bool isRoot;        // a drive root or the host root: no directory entry
    bool exists;        // stat succeeded (links followed); st is valid
    struct stat st;
};

// Maps a DOS path as DosHostPath does and stats the result. False for an
// unmapped drive or a path too long for the host.
bool ResolveDosPath(const char *dosPath, HostEntry *entry);

// Names compared as FAT does: ASCII letters without regard to case, other
// bytes as they are; the sign of the first difference, 0 for equal names.
int CompareNamesIgnoringCase(const char *a, const char *b);

// The layer itself added, removed or renamed an entry of the directory that
// holds `hostPath`: its cached listing is no longer true.
void DirCacheForgetParentOf(const char *hostPath);

// Stored DOS attributes of user.DOSATTRIB (through `fd` when it is not -1,
// else by `hostPath`); false when there are none or they cannot be decoded.
bool ReadStoredAttributes(const char *hostPath, int fd, unsigned *stored);

// The stored DOS attributes (read-only, hidden, system, archive) of one
// user.DOSATTRIB value of `len` bytes, text or binary form; false when it
// decodes as neither.
bool DecodeStoredAttributes(const unsigned char *v, size_t len, unsigned *stored);

// The attribute byte of an entry from its type, mode and stored attributes.
uint8_t DosAttributeByte(const struct stat *st, const char *hostPath, int fd);

// Creating or emptying a file leaves it without hidden or system attributes.
void DropHiddenAndSystem(int fd);
