// A name of a file of more than one hard link, made a file of its own
// before anything of it changes.
#pragma once
#include <sys/stat.h>

// The name `host` of a regular file of more than one hard link (`fd` open
// on it for reading, `st` its fstat) becomes a file of its own: a copy of
// its bytes, owner, group, mode, extended attributes and times is renamed
// over the name in one step, so that every other name keeps the inode as it
// was. The copy's descriptor (read and write), `st` its fstat; -1 with
// errno and nothing changed where the copy cannot be made.
int SeparateLinkedName(const char *host, int fd, struct stat *st);
