// Where the run may write: inside the drive roots (as found and as real
// paths, but the host-root drive), the base directory and the current
// directory.
#pragma once
#include <cstddef>

// The base directory of the board, in which the run may write besides the
// drive roots and the current directory: the directory part of `dosPrefix`
// (the configured base path that file names are appended to).
void DosSetBaseDirectory(const char *dosPrefix);

// The directory part of a DOS prefix into `out`: up to its last separator,
// else its drive ("C:"), else "" (the current directory).
void DosDirectoryPart(const char *dosPrefix, char *out, size_t cap);

// The layer's own:

// True when the run may create, empty, delete, rename or change the
// attributes of `host`: under a drive root, the base directory or the
// current directory.
bool InsideWriteArea(const char *host);

// The places are found anew at the next look.
void ForgetWriteArea();
