// The board's lock.
// Divisions, in order:
//   1. Held locks
//   2. Taking and releasing
#include "platform/board_lock.h"
#include "platform/failure.h"
#include "platform/host_io.h"
#include "platform/path_map.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// ---- 1. Held locks ---------------------------------------------------------

enum { LOCKS_MAX = 4 };

struct HeldLock {
    int fd;
    dev_t dev;
    ino_t ino;
};

static HeldLock Held[LOCKS_MAX];
static int HeldCount;

static bool AlreadyHeld(const struct stat *st)
{
    for (int i = 0; i < HeldCount; i++)
        if (Held[i].dev == st->st_dev && Held[i].ino == st->st_ino)
            return true;
    return false;
}

// ---- 2. Taking and releasing ----------------------------------------------

int DosLockDirectory(const char *dosDir)
{
    char host[PATH_MAX];
    if (dosDir == nullptr || dosDir[0] == '\0')
        dosDir = ".";
    if (!DosHostPath(dosDir, host, sizeof host)) {
        errno = ENOENT;
        return -1;
    }
    int fd = HostOpen(host, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    // flock locks belong to the open file, so a second descriptor of the
    // same directory would conflict with our own first one.
    if (AlreadyHeld(&st)) {
        close(fd);
        return 0;
    }
    if (HeldCount == LOCKS_MAX) {
        close(fd);
        errno = ENOLCK;
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int saved = errno;
        close(fd);
        FailureNote(host, saved);
        errno = saved;
        return -1;
    }
    Held[HeldCount].fd = fd;
    Held[HeldCount].dev = st.st_dev;
    Held[HeldCount].ino = st.st_ino;
    HeldCount++;
    return 0;
}
