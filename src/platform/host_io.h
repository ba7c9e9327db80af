// The host's calls as the layer makes them: through signals, short reads
// and writes, and a full descriptor table.
#pragma once
#include <cstddef>
#include <sys/stat.h>
#include <sys/types.h>

// A large block for one pass that goes back to the system when released
// (the C library's heap may keep what it is given back); zeroed. NULL when
// it cannot be had or for 0 bytes.
void *DosObtainPages(size_t bytes);
void DosReleasePages(void *block, size_t bytes);

// The layer's own:

// open(2), on any thread: where the descriptor table is full
// (EMFILE, ENFILE), the deferred closes are settled first and the open is
// made once more, so that no work in the background costs the run a file.
int HostOpen(const char *path, int flags, mode_t mode = 0);

// Every byte written, through short writes and signals; false with errno
// (ENOSPC for a write that took nothing).
bool WriteAll(int fd, const unsigned char *p, size_t n);

// read(2) through signals.
ssize_t ReadPlain(int fd, void *buf, size_t size);

// All `n` bytes at `offset`, or false (a file that shrank gives false).
bool ReadAllAt(int fd, unsigned char *p, size_t n, off_t offset);
