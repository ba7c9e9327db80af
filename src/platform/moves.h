// Moving files: a rename, and the rotation's two steps (see files.h).
#pragma once

// Renames; fails when the target exists under any case. 0 or -1.
int DosRename(const char *from, const char *to);

// The rotation's two steps, so that a complete `current` exists at every
// instant: `current` is kept under the free name `old` as well (a hard link,
// or a durable copy where the file system has none), then `replacement`
// takes the owner, group and mode of `current` and is renamed over it in one
// atomic step, the directory reaching the disk after. 0 or -1.
int DosKeepAsOld(const char *current, const char *old);
int DosReplace(const char *replacement, const char *current);

// The layer's own:

// The directory of `host` to the disk, so that a rename in it lasts.
void SyncDirectoryOf(const char *host);
