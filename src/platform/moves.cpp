// Moving files: a rename, and the rotation's two steps.
#include "platform/moves.h"
#include "platform/deferred.h"
#include "platform/failure.h"
#include "platform/faults.h"
#include "platform/host_io.h"
#include "platform/name_index.h"
#include "platform/names.h"
#include "platform/owner_mode.h"
#include "platform/path_map.h"
#include "platform/write_area.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// Renames without ever replacing: RENAME_NOREPLACE, or where the file system
// lacks it a link and an unlink, which cannot replace either.
static int RenameNoReplace(const char *from, const char *to)
{
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    if (link(from, to) != 0)
        return -1;
    if (unlink(from) != 0) {
        int err = errno;
        unlink(to);
        errno = err;
        return -1;
    }
    return 0;
}

// What a move of `from` to `to` may be: a rename, which never replaces; the
// keeping of a file under a free second name; or a replace, of a regular
// file over whatever stands at `to`.
enum MoveKind { MOVE_RENAME, MOVE_KEEP, MOVE_REPLACE };

// The guards of a move, in their order, with both entries looked up into
// `source` and `target` (`lst`: the source's lstat, but for a keep): 0 when
// the move may go ahead, else the errno it is refused with; -1 where a path
// does not map.
static int CheckMove(MoveKind kind, const char *from, const char *to, HostEntry *source, HostEntry *target,
                     struct stat *lst)
{
    unsigned steps = CALL_CLEARS_FAILURE | (kind != MOVE_REPLACE ? CALL_SETTLES_NAME : 0);
    if (!BeginCall(from, source, steps))
        return -1;
    bool missing = source->isRoot || source->err != 0;
    if (!missing)
        missing = kind == MOVE_KEEP ? !source->exists
                                    : !EntryLstat(source, lst) || (kind == MOVE_REPLACE && !S_ISREG(lst->st_mode));
    if (missing)
        return source->err != 0                         ? source->err
               : source->isRoot                         ? EISDIR
               : kind == MOVE_REPLACE && source->exists ? EINVAL
                                                        : ENOENT;
    if (FaultCheck(FAULT_RENAME, from))
        return errno;
    // The target lookup matches regardless of case, so an entry that differs
    // only in case is found here and refused.
    if (!ResolveDosPath(to, target))
        return -1;
    if (kind == MOVE_REPLACE) {
        if (target->isRoot || target->err != 0)
            return target->err != 0 ? target->err : EISDIR;
    } else if (target->isRoot) {
        return EISDIR;
    } else if (EntryPresent(target)) {
        return target->err != 0 ? target->err : EEXIST;
    }
    if (!InsideWriteArea(source->host) || !InsideWriteArea(target->host))
        return EACCES;
    return 0;
}

// A move refused or failed: noted for the entry it was to move.
static int MoveFailed(const HostEntry *source, int err)
{
    FailureNote(source->host, err);
    errno = err;
    return -1;
}

int DosRename(const char *from, const char *to)
{
    HostEntry source, target;
    struct stat lst;
    int err = CheckMove(MOVE_RENAME, from, to, &source, &target, &lst);
    if (err < 0)
        return -1;
    if (err == 0) {
        CountDiskChange(&lst);
        if (RenameNoReplace(source.host, target.host) != 0)
            err = errno;
    }
    if (err != 0)
        return MoveFailed(&source, err);
    RememberPredecessor(source.host, &lst);
    DirCacheNoteEntry(source.host, false);
    DirCacheNoteEntry(target.host, true);
    return 0;
}

void SyncDirectoryOf(const char *host)
{
    char dir[PATH_MAX];
    ParentDirectory(host, dir, sizeof dir);
    int fd = HostOpen(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    CountDiskChange(NO_FILE);
    fsync(fd);
    close(fd);
}

// A durable copy for file systems that have no hard links.
static int CopyFile(const char *from, const char *to)
{
    int in = HostOpen(from, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return -1;
    struct stat st;
    CountDiskChange(NO_FILE);
    int out = fstat(in, &st) == 0 && S_ISREG(st.st_mode)
                  ? HostOpen(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)
                  : -1;
    int rc = out < 0 ? -1 : 0;
    unsigned char buf[TEXT_CHUNK];
    while (rc == 0) {
        ssize_t n = ReadPlain(in, buf, sizeof buf);
        if (n < 0)
            rc = -1;
        if (n <= 0)
            break;
        CountDiskChange();
        if (!WriteAll(out, buf, (size_t)n))
            rc = -1;
    }
    int err = errno;
    if (out >= 0) {
        TakeOwnerAndMode(out, st.st_uid, st.st_gid, st.st_mode & 07777);
        CountDiskChange();
        if (fsync(out) != 0 || close(out) != 0)
            rc = -1;
        if (rc != 0)
            unlink(to);
    }
    close(in);
    errno = err;
    return rc;
}

int DosKeepAsOld(const char *current, const char *old)
{
    HostEntry cur, keep;
    int err = CheckMove(MOVE_KEEP, current, old, &cur, &keep, nullptr);
    if (err < 0)
        return -1;
    if (err == 0) {
        CountDiskChange();
        if (link(cur.host, keep.host) != 0) {
            err = errno;
            if (err == EPERM || err == EOPNOTSUPP || err == EXDEV || err == EMLINK || err == ENOSYS)
                err = CopyFile(cur.host, keep.host) == 0 ? 0 : errno;
        }
    }
    if (err != 0)
        return MoveFailed(&cur, err);
    SyncDirectoryOf(keep.host);
    DirCacheNoteEntry(keep.host, true);
    return 0;
}

int DosReplace(const char *replacement, const char *current)
{
    HostEntry repl, cur;
    struct stat lst;
    int err = CheckMove(MOVE_REPLACE, replacement, current, &repl, &cur, &lst);
    if (err < 0)
        return -1;
    // A replacement of several links is never given a mode: its other
    // names are another's.
    if (err == 0 && cur.exists && lst.st_nlink == 1) {
        int fd = HostOpen(repl.host, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            CountDiskChange();
            TakeOwnerAndMode(fd, cur.st.st_uid, cur.st.st_gid, cur.st.st_mode & 07777);
            close(fd);
        }
    }
    if (err == 0) {
        CountDiskChange();
        if (rename(repl.host, cur.host) != 0)
            err = errno;
    }
    if (err != 0)
        return MoveFailed(&repl, err);
    SyncDirectoryOf(cur.host);
    DirCacheNoteEntry(repl.host, false);
    DirCacheNoteEntry(cur.host, true);
    return 0;
}
