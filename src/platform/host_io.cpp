// The host's calls as the layer makes them: through signals, short reads
// and writes, and a full descriptor table.
#include "platform/host_io.h"
#include "work/work.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

int HostOpen(const char *path, int flags, mode_t mode)
{
    int fd = open(path, flags, mode);
    // The second open happens at most once, and only when WorkSettleDeferred() returns true, so a
    // table that stays full still ends in -1.
    if (fd < 0 && (errno == EMFILE || errno == ENFILE) && WorkSettleDeferred())
        fd = open(path, flags, mode);
    return fd;
}

bool WriteAll(int fd, const unsigned char *p, size_t n)
{
    while (n > 0) {
        ssize_t done = write(fd, p, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            // A write that returns 0 sets no errno, and DosReplaceWhole saves errno right after a
            // failure.
            if (done == 0)
                errno = ENOSPC;
            return false;
        }
        // If 4 of 10 bytes were taken, the next write starts at p + 4 with 6 left.
        p += done;
        n -= (size_t)done;
    }
    return true;
}

// Only EINTR is retried; a short count or 0 at end of file goes back as it is.
ssize_t ReadPlain(int fd, void *buf, size_t size)
{
    for (;;) {
        ssize_t n = read(fd, buf, size);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

// All `n` bytes at `offset`, or false (a file that shrank gives false).
bool ReadAllAt(int fd, unsigned char *p, size_t n, off_t offset)
{
    while (n > 0) {
        ssize_t got = pread(fd, p, n, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO;
            return false;
        }
        p += got;
        n -= (size_t)got;
        // pread leaves the descriptor's own position alone, so the offset must advance here.
        offset += got;
    }
    return true;
}

void *DosObtainPages(size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    void *map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return map == MAP_FAILED ? nullptr : map;
}

// `bytes` must be the size that was obtained.
void DosReleasePages(void *block, size_t bytes)
{
    if (block != nullptr)
        munmap(block, bytes);
}
