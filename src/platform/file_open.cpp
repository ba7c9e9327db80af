// Opening and creating a file as a DOS stream.
#include "platform/file_open.h"
#include "platform/attribute_codec.h"
#include "platform/deferred.h"
#include "platform/failure.h"
#include "platform/faults.h"
#include "platform/host_io.h"
#include "platform/name_index.h"
#include "platform/owner_mode.h"
#include "platform/path_map.h"
#include "platform/streams.h"
#include "platform/write_area.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

struct OpenMode {
    bool write;
    bool update;
    bool binary;
};

static bool ParseMode(const char *mode, OpenMode *m)
{
    if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w'))
        return false;
    m->write = mode[0] == 'w';
    m->update = false;
    m->binary = false;
    bool text = false;
    for (const char *p = mode + 1; *p; p++) {
        if (*p == 'b')
            m->binary = true;
        else if (*p == 't')
            text = true;
        else if (*p == '+')
            m->update = true;
        else
            return false;
    }
    // Reading and writing the same file is only needed for text lists.
    if (m->binary && (text || m->update))
        return false;
    if (!m->write && m->update)
        return false;
    return true;
}

static int NotAFileError(const struct stat *st)
{
    return S_ISDIR(st->st_mode) ? EISDIR : ENXIO;
}

// Only a regular file, opened without blocking: a named pipe or a device in
// a file's place must never hang or disturb the run.
static int OpenForReading(const char *dosPath, const HostEntry *e, struct stat *st)
{
    if (FaultCheck(FAULT_OPEN, dosPath))
        return -1;
    if (e->err != 0) {
        errno = e->err;
        return -1;
    }
    if (!e->exists || e->isRoot) {
        errno = ENOENT;
        return -1;
    }
    if (!S_ISREG(e->st.st_mode)) {
        errno = NotAFileError(&e->st);
        return -1;
    }
    int fd = HostOpen(e->host, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        int err = S_ISREG(st->st_mode) ? errno : NotAFileError(st);
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// Refuses a read-only file as DOS does, whoever the process runs as; an
// emptied file loses hidden and system, a new one takes the name as written.
// The last component is never followed: a link there is replaced.
static int CreateAnew(const char *dosPath, const HostEntry *e, bool update, struct stat *st)
{
    if (FaultCheck(FAULT_CREATE, dosPath))
        return -1;
    if (e->err != 0) {
        errno = e->err;
        return -1;
    }
    if (e->isRoot) {
        errno = EISDIR;
        return -1;
    }
    if (!InsideWriteArea(e->host)) {
        errno = EACCES;
        return -1;
    }
    int access = (update ? O_RDWR : O_WRONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    struct stat lst;
    bool present = EntryLstat(e, &lst);
    if (!present && errno != ENOENT)
        return -1;
    if (present && S_ISLNK(lst.st_mode)) {
        CountDiskChange(&lst);
        if (unlink(e->host) != 0)
            return -1;
        present = false;
    }
    if (present && !S_ISREG(lst.st_mode)) {
        errno = NotAFileError(&lst);
        return -1;
    }
    if (present && IsReadOnlyEntry(&lst, e->host)) {
        errno = EACCES;
        return -1;
    }
    int fd = -1;
    if (present) {
        CountDiskChange(&lst);
        fd = HostOpen(e->host, access);
        if (fd < 0)
            return -1;
        // Something else may have taken the name since the lstat.
        if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
            int err = S_ISREG(st->st_mode) ? errno : EINVAL;
            close(fd);
            errno = err;
            return -1;
        }
        // The other names of a file of several links are another's: this
        // name alone is made anew, and the inode stays as it is.
        if (st->st_nlink > 1) {
            close(fd);
            fd = -1;
            if (unlink(e->host) != 0)
                return -1;
            RememberPredecessor(e->host, st);
            present = false;
        } else if (ftruncate(fd, 0) != 0) {
            int err = errno;
            close(fd);
            errno = err;
            return -1;
        } else {
            DropHiddenAndSystem(fd, st, false);
        }
    }
    if (!present) {
        CountDiskChange(NO_FILE);
        // O_EXCL with O_NOFOLLOW: a regular file of our own, nothing else.
        fd = HostOpen(e->host, access | O_CREAT | O_EXCL, 0666);
        if (fd < 0)
            return -1;
        bool seen = fstat(fd, st) == 0;
        int err = errno;
        if (seen) {
            InheritPredecessor(fd, st, e->host);
            // Where the execute bits keep the attributes, the mode taken
            // over may say hidden: a new file is never hidden or system.
            DropHiddenAndSystem(fd, st, true);
        }
        DirCacheNoteEntry(e->host, true);
        if (!seen) {
            close(fd);
            errno = err;
            return -1;
        }
    }
    // O_NONBLOCK means nothing to a regular file, so it may stay.
    return fd;
}

// The file this create follows the delete of, where it was kept, is taken
// up (`rewriting`); else the create proper.
static int CreateForWriting(const char *dosPath, const HostEntry *e, bool update, struct stat *st, bool *rewriting,
                            StaleAttributes *stale)
{
    *rewriting = false;
    if (KeptFor(e->host) && e->err == 0 && !e->isRoot) {
        if (FaultCheck(FAULT_CREATE, dosPath)) {
            int err = errno;
            SettleKeptFile();
            errno = err;
            return -1;
        }
        *rewriting = true;
        return RewriteKept(st, stale);
    }
    SettleKeptFile();
    return CreateAnew(dosPath, e, update, st);
}

// A rewritten file whose stream could not be set up: as empty and bare as
// the new file that the create made.
static void AbandonRewrite(int fd, bool rewriting, StaleAttributes *stale)
{
    if (!rewriting)
        return;
    (void)!ftruncate(fd, 0);
    if (stale->used)
        ShedStoredValue(fd, nullptr);
    stale->used = false;
}

FILE *DosOpen(const char *dosPath, const char *mode)
{
    HostEntry e;
    FailureClear();
    OpenMode m;
    if (!ParseMode(mode, &m)) {
        errno = EINVAL;
        return nullptr;
    }
    if (!ResolveDosPath(dosPath, &e)) {
        errno = ENOENT;
        return nullptr;
    }
    struct stat st;
    bool rewriting = false;
    StaleAttributes stale = {};
    SettleStaleAttributes(nullptr);
    if (!m.write)
        SettleKeptFile();
    int fd = m.write ? CreateForWriting(dosPath, &e, m.update, &st, &rewriting, &stale)
                     : OpenForReading(dosPath, &e, &st);
    if (fd < 0) {
        FailureNote(e.host, errno);
        return nullptr;
    }
    DosStream *s = (DosStream *)calloc(1, sizeof *s);
    if (s == nullptr) {
        // The create happened: a rewritten file is as empty as a new one.
        AbandonRewrite(fd, rewriting, &stale);
        close(fd);
        FailureNote(e.host, ENOMEM);
        return nullptr;
    }
    s->fd = fd;
    s->opened = st;
    s->rewriting = rewriting;
    TakeOnStale(s, &stale);
    s->oldLength = st.st_size;
    snprintf(s->dosName, sizeof s->dosName, "%s", dosPath);
    size_t hostLength = strlen(e.host);
    s->host = (char *)malloc(hostLength + 1);
    if (s->host == nullptr) {
        AbandonRewrite(fd, rewriting, &stale);
        close(fd);
        free(s);
        FailureNote(e.host, ENOMEM);
        errno = ENOMEM;
        return nullptr;
    }
    memcpy(s->host, e.host, hostLength + 1);
    if (m.write)
        s->kind = m.binary ? STREAM_BINARY_WRITE : STREAM_TEXT_WRITE;
    else if (m.binary)
        s->kind = STREAM_BINARY_READ;
    else
        s->kind = STREAM_TEXT_READ;
    if (s->kind == STREAM_BINARY_READ)
        PrepareBinaryRead(s);
    if (!RegisterStream(s)) {
        StreamClose(s);
        FailureNote(e.host, EMFILE);
        errno = EMFILE;
        return nullptr;
    }
    s->file = fopencookie(s, m.write ? (m.update ? "w+" : "w") : "r", StreamFunctions());
    if (s->file == nullptr) {
        int err = errno;
        StreamClose(s);
        FailureNote(e.host, err);
        return nullptr;
    }
    // The block buffer is the buffer; stdio copying it again would only cost.
    if (s->kind == STREAM_BINARY_READ)
        setvbuf(s->file, nullptr, _IONBF, 0);
    if (IsWriteStream(s)) {
        size_t size = s->kind == STREAM_TEXT_WRITE ? TEXT_WRITE_BUFFER : BINARY_WRITE_BUFFER;
        s->writeBuffer = (char *)malloc(size);
        if (s->writeBuffer != nullptr)
            setvbuf(s->file, s->writeBuffer, _IOFBF, size);
    }
    return s->file;
}
