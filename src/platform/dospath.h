// DOS paths on a POSIX host: drive letters from the drive folder
// ($WINEPREFIX/dosdevices, else ./dosdevices), backslash or slash separators,
// "." and ".." folded without ever leaving the drive, and FAT-like matching of
// names regardless of ASCII case.
#pragma once
#include <cstddef>

// Maps `dosPath` to a host path in `host` (capacity `cap`). Every component
// that exists is resolved to its real spelling (exact name first, else the one
// entry that differs only in case); components that do not exist are kept as
// written, so the result also names a file that is about to be created.
// Returns false for a drive letter without a drive entry, or when the result
// does not fit.
bool DosHostPath(const char *dosPath, char *host, size_t cap);

// Forgets the cached directory listings (tests that change the tree behind
// the layer's back call it).
void DosPathForget();
