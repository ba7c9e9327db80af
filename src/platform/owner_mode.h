// Owners and modes of replaced files: a file this run deleted or renamed
// away is remembered, so that the file created in its place keeps its
// owner, group and mode.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

// `host` (a regular file, `st` its stat) is gone from its place.
void RememberPredecessor(const char *host, const struct stat *st);

// The new file `fd` at `host` (`now` its fstat, brought up to date) takes
// the owner, group and mode of the file it follows, where one is known.
void InheritPredecessor(int fd, struct stat *now, const char *host);

// Where the process may: root always; another user only for its own
// groups. `now` is the file as it is, brought up to date when it changed.
void GiveOwnerAndMode(int fd, struct stat *now, uid_t uid, gid_t gid, mode_t mode);
void TakeOwnerAndMode(int fd, uid_t uid, gid_t gid, mode_t mode);
