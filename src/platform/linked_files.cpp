// A name of a file of more than one hard link, made a file of its own before
// anything of it changes: the other names are another program's, and keep
// the inode exactly as it was.
#include "platform/linked_files.h"
#include "platform/faults.h"
#include "platform/host_io.h"
#include "platform/name_index.h"
#include "platform/names.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

enum { COPY_CHUNK = 1 << 20, XATTR_LIST_MAX_BYTES = 4096, XATTR_VALUE_MAX_BYTES = 4096 };

static bool WriteAllAt(int fd, const char *p, size_t n, off_t at)
{
    while (n > 0) {
        ssize_t done = pwrite(fd, p, n, at);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            if (done == 0)
                errno = ENOSPC;
            return false;
        }
        p += done;
        at += done;
        n -= (size_t)done;
    }
    return true;
}

// Every byte of `in` into `out`: in the kernel where it can (a reflink on
// file systems that share blocks), else through a buffer.
static bool CopyBytes(int in, int out, off_t length)
{
    off_t inAt = 0, outAt = 0;
    while (inAt < length) {
        ssize_t n = copy_file_range(in, &inAt, out, &outAt, COPY_CHUNK, 0);
        if (n > 0)
            continue;
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return false;
        static char buf[65536];
        for (;;) {
            ssize_t got = pread(in, buf, sizeof buf, inAt);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return false;
            if (got == 0)
                return true;
            if (!WriteAllAt(out, buf, (size_t)got, outAt))
                return false;
            inAt += got;
            outAt += got;
        }
    }
    return true;
}

// The extended attributes of `in` on `out`. Those of the user namespace
// (user.DOSATTRIB among them) must come over; others only where the
// process may set them.
static bool CopyAttributes(int in, int out)
{
    char names[XATTR_LIST_MAX_BYTES];
    ssize_t n = flistxattr(in, names, sizeof names);
    if (n < 0)
        return errno == ENOTSUP || errno == EOPNOTSUPP;
    for (ssize_t at = 0; at < n; at += (ssize_t)strlen(names + at) + 1) {
        const char *name = names + at;
        bool needed = strncmp(name, "user.", 5) == 0;
        char value[XATTR_VALUE_MAX_BYTES];
        ssize_t length = fgetxattr(in, name, value, sizeof value);
        if (length < 0 || fsetxattr(out, name, value, (size_t)length, 0) != 0)
            if (needed)
                return false;
    }
    return true;
}

// A free name beside `host` for the copy; false when none fits.
static bool CopyName(const char *host, unsigned attempt, char *name, size_t cap)
{
    char dir[PATH_MAX];
    ParentDirectory(host, dir, sizeof dir);
    int n = snprintf(name, cap, "%s/.korvant-%ld-%u", dir, (long)getpid(), attempt);
    return n > 0 && (size_t)n < cap;
}

int SeparateLinkedName(const char *host, int fd, struct stat *st)
{
    char copy[PATH_MAX];
    int out = -1;
    for (unsigned attempt = 0; out < 0 && attempt < 16; attempt++) {
        if (!CopyName(host, attempt, copy, sizeof copy)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        CountDiskChange(NO_FILE);
        out = HostOpen(copy, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0 && errno != EEXIST)
            return -1;
    }
    if (out < 0)
        return -1;
    CountDiskChange(NO_FILE);
    bool made = CopyBytes(fd, out, st->st_size) && CopyAttributes(fd, out);
    if (made) {
        // A user who may not give the file away gives it his group at least;
        // the mode goes on after the owner, whose change clears set-id bits.
        if (fchown(out, st->st_uid, st->st_gid) != 0)
            (void)!fchown(out, (uid_t)-1, st->st_gid);
        const struct timespec times[2] = {st->st_atim, st->st_mtim};
        made = fchmod(out, st->st_mode & 07777) == 0 && futimens(out, times) == 0;
    }
    // Never over another file that has taken the name since.
    struct stat now;
    if (made && (lstat(host, &now) != 0 || now.st_dev != st->st_dev || now.st_ino != st->st_ino)) {
        made = false;
        errno = EAGAIN;
    }
    if (made) {
        CountDiskChange(st);
        made = rename(copy, host) == 0;
    }
    if (!made || fstat(out, st) != 0) {
        int err = errno;
        if (!made)
            unlink(copy);
        close(out);
        errno = err;
        return -1;
    }
    DirCacheNoteEntry(host, true);
    return out;
}
