// Files and streams with DOS semantics.
// Divisions, in order:
//   1. Stream cookies and the table of open streams
//   2. Cookie functions: reading (mapped, plain, text)
//   3. Cookie functions: writing (binary, text), seeking, closing
//   4. Opening and creating
//   5. Closing
//   6. Positioned reads, writes, length and stamp
//   7. Delete, rename, existence
//   8. Memory blocks
#include "platform/files.h"
#include "platform/attributes.h"
#include "platform/clock.h"
#include "platform/faults.h"
#include "platform/layer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/mman.h>
#include <unistd.h>

// ---- 1. Stream cookies and the table of open streams ---------------------------

enum StreamKind {
    STREAM_MAPPED_READ,   // "rb" on a regular file: served from a mapping
    STREAM_PLAIN_READ,    // "rb" on anything that cannot be mapped
    STREAM_TEXT_READ,     // "r", "rt": translated once at open
    STREAM_BINARY_WRITE,  // "wb"
    STREAM_TEXT_WRITE     // "w", "wt", "w+", "wt+"
};

enum { DOS_NAME_MAX = 260, OPEN_STREAMS_MAX = 256, TEXT_CHUNK = 4096 };

static const unsigned char CTRL_Z = 0x1A;

struct DosStream {
    FILE *file;
    int fd;
    StreamKind kind;
    bool writeFailed;                // a buffered write of the stream failed
    bool textEnded;                  // "w+" read side: Ctrl-Z was reached
    const unsigned char *bytes;      // the mapping, or the translated text
    size_t length;
    size_t pos;                      // position in `bytes`
    char dosName[DOS_NAME_MAX];      // what the fault seam matches
};

static DosStream *OpenStreams[OPEN_STREAMS_MAX];
static int LastFound;

static DosStream *FindStream(FILE *f)
{
    DosStream *s = OpenStreams[LastFound];
    if (s != nullptr && s->file == f)
        return s;
    for (int i = 0; i < OPEN_STREAMS_MAX; i++)
        if (OpenStreams[i] != nullptr && OpenStreams[i]->file == f) {
            LastFound = i;
            return OpenStreams[i];
        }
    return nullptr;
}

static bool RegisterStream(DosStream *s)
{
    for (int i = 0; i < OPEN_STREAMS_MAX; i++)
        if (OpenStreams[i] == nullptr) {
            OpenStreams[i] = s;
            LastFound = i;
            return true;
        }
    return false;
}

static void UnregisterStream(DosStream *s)
{
    for (int i = 0; i < OPEN_STREAMS_MAX; i++)
        if (OpenStreams[i] == s)
            OpenStreams[i] = nullptr;
}

static bool IsWriteStream(const DosStream *s)
{
    return s->kind == STREAM_BINARY_WRITE || s->kind == STREAM_TEXT_WRITE;
}

static bool WriteAll(int fd, const unsigned char *p, size_t n)
{
    while (n > 0) {
        ssize_t done = write(fd, p, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        p += done;
        n -= (size_t)done;
    }
    return true;
}

// ---- 2. Cookie functions: reading (mapped, plain, text) ------------------------

static ssize_t ReadFromMemory(DosStream *s, char *buf, size_t size)
{
    size_t avail = s->pos < s->length ? s->length - s->pos : 0;
    size_t n = size < avail ? size : avail;
    if (n > 0)
        memcpy(buf, s->bytes + s->pos, n);
    s->pos += n;
    return (ssize_t)n;
}

static ssize_t ReadPlain(int fd, char *buf, size_t size)
{
    for (;;) {
        ssize_t n = read(fd, buf, size);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

// The read side of a "w+" stream: CR LF gives "\n", Ctrl-Z ends the text.
static ssize_t ReadTranslating(DosStream *s, char *buf, size_t size)
{
    unsigned char raw[TEXT_CHUNK];
    if (size > sizeof raw)
        size = sizeof raw;
    size_t out = 0;
    while (out == 0 && !s->textEnded) {
        ssize_t n = ReadPlain(s->fd, (char *)raw, size);
        if (n <= 0)
            return n;
        for (ssize_t i = 0; i < n; i++) {
            unsigned char c = raw[i];
            if (c == CTRL_Z) {
                s->textEnded = true;
                break;
            }
            if (c == '\r') {
                unsigned char next = 0;
                if (i + 1 < n)
                    next = raw[i + 1];
                else if (pread(s->fd, &next, 1, lseek(s->fd, 0, SEEK_CUR)) != 1)
                    next = 0;
                if (next == '\n')
                    continue;
            }
            buf[out++] = (char)c;
        }
    }
    return (ssize_t)out;
}

static ssize_t StreamRead(void *cookie, char *buf, size_t size)
{
    DosStream *s = (DosStream *)cookie;
    switch (s->kind) {
    case STREAM_MAPPED_READ:
    case STREAM_TEXT_READ:
        return ReadFromMemory(s, buf, size);
    case STREAM_PLAIN_READ:
        return ReadPlain(s->fd, buf, size);
    case STREAM_TEXT_WRITE:
        return ReadTranslating(s, buf, size);
    case STREAM_BINARY_WRITE:
        break;
    }
    errno = EBADF;
    return -1;
}

// ---- 3. Cookie functions: writing (binary, text), seeking, closing ---------------

static ssize_t StreamWrite(void *cookie, const char *buf, size_t size)
{
    DosStream *s = (DosStream *)cookie;
    if (!IsWriteStream(s)) {
        errno = EBADF;
        return -1;
    }
    if (FaultCheck(FAULT_WRITE, s->dosName)) {
        s->writeFailed = true;
        errno = EIO;
        return -1;
    }
    if (s->kind == STREAM_BINARY_WRITE) {
        if (!WriteAll(s->fd, (const unsigned char *)buf, size)) {
            s->writeFailed = true;
            return -1;
        }
        return (ssize_t)size;
    }
    unsigned char out[2 * TEXT_CHUNK];
    for (size_t done = 0; done < size;) {
        size_t n = 0;
        for (; done < size && n < TEXT_CHUNK; done++) {
            if (buf[done] == '\n')
                out[n++] = '\r';
            out[n++] = (unsigned char)buf[done];
        }
        if (!WriteAll(s->fd, out, n)) {
            s->writeFailed = true;
            return -1;
        }
    }
    return (ssize_t)size;
}

static int StreamSeek(void *cookie, off64_t *offset, int whence)
{
    DosStream *s = (DosStream *)cookie;
    if (s->kind == STREAM_MAPPED_READ || s->kind == STREAM_TEXT_READ) {
        int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (int64_t)s->pos : (int64_t)s->length;
        int64_t target = base + *offset;
        if (target < 0) {
            errno = EINVAL;
            return -1;
        }
        s->pos = (size_t)target;
        *offset = target;
        return 0;
    }
    off_t at = lseek(s->fd, *offset, whence);
    if (at < 0)
        return -1;
    s->textEnded = false;
    *offset = at;
    return 0;
}

// stdio has flushed by now. A stream written while the clock is fixed takes
// the fixed time, so that file stamps agree with the clock in tests.
static int StreamClose(void *cookie)
{
    DosStream *s = (DosStream *)cookie;
    int rc = 0;
    int64_t fixed;
    if (IsWriteStream(s) && ClockIsFixed(&fixed)) {
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = (time_t)fixed;
        times[1].tv_nsec = 0;
        futimens(s->fd, times);
    }
    if (s->kind == STREAM_MAPPED_READ && s->bytes != nullptr)
        munmap((void *)s->bytes, s->length);
    if (s->kind == STREAM_TEXT_READ)
        free((void *)s->bytes);
    if (close(s->fd) != 0)
        rc = -1;
    UnregisterStream(s);
    free(s);
    return rc;
}

static const cookie_io_functions_t STREAM_FUNCTIONS = { StreamRead, StreamWrite, StreamSeek, StreamClose };

// ---- 4. Opening and creating ---------------------------------------------------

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

// Reads the whole file and turns it into the text a DOS program reads:
// CR LF and lone LF end a line, Ctrl-Z ends the file.
static bool LoadText(DosStream *s)
{
    size_t cap = 4096, len = 0;
    unsigned char *text = (unsigned char *)malloc(cap);
    if (text == nullptr)
        return false;
    for (;;) {
        if (len == cap) {
            unsigned char *bigger = (unsigned char *)realloc(text, cap * 2);
            if (bigger == nullptr) {
                free(text);
                return false;
            }
            text = bigger;
            cap *= 2;
        }
        ssize_t n = ReadPlain(s->fd, (char *)text + len, cap - len);
        if (n < 0) {
            free(text);
            return false;
        }
        if (n == 0)
            break;
        len += (size_t)n;
    }
    size_t out = 0;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = text[i];
        if (c == CTRL_Z)
            break;
        if (c == '\r' && i + 1 < len && text[i + 1] == '\n')
            continue;
        text[out++] = c;
    }
    s->bytes = text;
    s->length = out;
    s->pos = 0;
    return true;
}

static bool PrepareReadStream(DosStream *s, bool binary)
{
    struct stat st;
    if (fstat(s->fd, &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (!binary) {
        s->kind = STREAM_TEXT_READ;
        return LoadText(s);
    }
    s->kind = STREAM_PLAIN_READ;
    if (!S_ISREG(st.st_mode))
        return true;
    s->kind = STREAM_MAPPED_READ;
    s->length = (size_t)st.st_size;
    if (s->length == 0)
        return true;
    void *map = mmap(nullptr, s->length, PROT_READ, MAP_PRIVATE, s->fd, 0);
    if (map == MAP_FAILED) {
        s->kind = STREAM_PLAIN_READ;
        s->length = 0;
        return true;
    }
    s->bytes = (const unsigned char *)map;
    return true;
}

static int OpenForReading(const char *dosPath, const HostEntry *e)
{
    if (FaultCheck(FAULT_OPEN, dosPath)) {
        errno = EIO;
        return -1;
    }
    if (!e->exists || e->isRoot) {
        errno = ENOENT;
        return -1;
    }
    return open(e->host, O_RDONLY | O_CLOEXEC);
}

// Refuses a read-only file as DOS does, whoever the process runs as; an
// emptied file loses hidden and system, a new one takes the name as written.
static int CreateForWriting(const char *dosPath, const HostEntry *e, bool update)
{
    if (FaultCheck(FAULT_CREATE, dosPath)) {
        errno = EIO;
        return -1;
    }
    if (e->isRoot) {
        errno = EISDIR;
        return -1;
    }
    if (e->exists) {
        if (S_ISDIR(e->st.st_mode)) {
            errno = EISDIR;
            return -1;
        }
        if (DosAttributeByte(&e->st, e->host, -1) & DOS_ATTR_READONLY) {
            errno = EACCES;
            return -1;
        }
    }
    int fd = open(e->host, (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    if (e->exists)
        DropHiddenAndSystem(fd);
    else
        DirCacheForgetParentOf(e->host);
    return fd;
}

FILE *DosOpen(const char *dosPath, const char *mode)
{
    static HostEntry e;
    OpenMode m;
    if (!ParseMode(mode, &m)) {
        errno = EINVAL;
        return nullptr;
    }
    if (!ResolveDosPath(dosPath, &e)) {
        errno = ENOENT;
        return nullptr;
    }
    int fd = m.write ? CreateForWriting(dosPath, &e, m.update) : OpenForReading(dosPath, &e);
    if (fd < 0)
        return nullptr;
    DosStream *s = (DosStream *)calloc(1, sizeof *s);
    if (s == nullptr) {
        close(fd);
        return nullptr;
    }
    s->fd = fd;
    snprintf(s->dosName, sizeof s->dosName, "%s", dosPath);
    if (m.write)
        s->kind = m.binary ? STREAM_BINARY_WRITE : STREAM_TEXT_WRITE;
    else if (!PrepareReadStream(s, m.binary)) {
        int saved = errno;
        close(fd);
        free(s);
        errno = saved;
        return nullptr;
    }
    if (!RegisterStream(s)) {
        errno = EMFILE;
        StreamClose(s);
        return nullptr;
    }
    s->file = fopencookie(s, m.write ? (m.update ? "w+" : "w") : "r", STREAM_FUNCTIONS);
    if (s->file == nullptr) {
        StreamClose(s);
        return nullptr;
    }
    // The mapping is the buffer; stdio copying it again would only cost.
    if (s->kind == STREAM_MAPPED_READ)
        setvbuf(s->file, nullptr, _IONBF, 0);
    return s->file;
}

// ---- 5. Closing -------------------------------------------------------------

static int CloseStream(FILE *f, bool durable)
{
    if (f == nullptr)
        return -1;
    DosStream *s = FindStream(f);
    if (s == nullptr)
        return fclose(f) == 0 ? 0 : -1;
    int rc = 0;
    if (IsWriteStream(s)) {
        if (fflush(f) != 0 || ferror(f) || s->writeFailed)
            rc = -1;
        if (durable && fsync(s->fd) != 0)
            rc = -1;
    }
    if (FaultCheck(FAULT_CLOSE, s->dosName))
        rc = -1;
    if (fclose(f) != 0)
        rc = -1;
    return rc;
}

int DosClose(FILE *f)
{
    return CloseStream(f, false);
}

int DosCloseDurable(FILE *f)
{
    return CloseStream(f, true);
}

// ---- 6. Positioned reads, writes, length and stamp ---------------------------------

// stdio caches the file position; after the mapping is read behind its back
// that cache must not be trusted by ftell.
static void ForgetStdioPosition(FILE *f)
{
    f->_offset = -1;
}

int DosSeek(FILE *f, int32_t offset)
{
    DosStream *s = FindStream(f);
    if (s != nullptr && FaultCheck(FAULT_SEEK, s->dosName))
        return -1;
    if (offset < 0)
        return -1;
    if (s != nullptr && s->kind == STREAM_MAPPED_READ) {
        __fpurge(f);
        if (feof(f))
            clearerr(f);
        s->pos = (size_t)offset;
        ForgetStdioPosition(f);
        return 0;
    }
    return fseek(f, offset, SEEK_SET) == 0 ? 0 : -1;
}

size_t DosRead(void *buf, size_t size, size_t count, FILE *f)
{
    DosStream *s = FindStream(f);
    if (s != nullptr && FaultCheck(FAULT_READ, s->dosName))
        return 0;
    if (s != nullptr && s->kind == STREAM_MAPPED_READ && size > 0 && count > 0 &&
        count <= (size_t)-1 / size && f->_IO_read_ptr == f->_IO_read_end) {
        size_t want = size * count;
        size_t avail = s->pos < s->length ? s->length - s->pos : 0;
        if (want <= avail) {
            memcpy(buf, s->bytes + s->pos, want);
            s->pos += want;
            ForgetStdioPosition(f);
            return count;
        }
    }
    // The short read at the end goes through stdio, which sets end-of-file.
    return fread(buf, size, count, f);
}

size_t DosWrite(const void *buf, size_t size, size_t count, FILE *f)
{
    DosStream *s = FindStream(f);
    if (s != nullptr && FaultCheck(FAULT_WRITE, s->dosName)) {
        s->writeFailed = true;
        return 0;
    }
    return fwrite(buf, size, count, f);
}

static int StreamDescriptor(FILE *f, DosStream *s)
{
    return s != nullptr ? s->fd : fileno(f);
}

int32_t DosLength(FILE *f)
{
    DosStream *s = FindStream(f);
    if (s != nullptr && FaultCheck(FAULT_LENGTH, s->dosName))
        return -1;
    if (s == nullptr || IsWriteStream(s))
        fflush(f);
    struct stat st;
    if (fstat(StreamDescriptor(f, s), &st) != 0 || st.st_size > INT32_MAX)
        return -1;
    return (int32_t)st.st_size;
}

int DosFileStamp(FILE *f, uint16_t *dosTime, uint16_t *dosDate)
{
    DosStream *s = FindStream(f);
    if (s != nullptr && FaultCheck(FAULT_STAMP, s->dosName))
        return -1;
    struct stat st;
    if (fstat(StreamDescriptor(f, s), &st) != 0)
        return -1;
    DosPackStamp((int64_t)st.st_mtim.tv_sec, dosTime, dosDate);
    return 0;
}

// ---- 7. Delete, rename, existence ---------------------------------------------

// A name whose link is dangling is still an entry of its directory.
static bool EntryExists(const HostEntry *e)
{
    struct stat st;
    return e->exists || lstat(e->host, &st) == 0;
}

int DosDelete(const char *dosPath)
{
    static HostEntry e;
    if (!ResolveDosPath(dosPath, &e) || e.isRoot)
        return -1;
    if (FaultCheck(FAULT_DELETE, dosPath))
        return -1;
    if (!EntryExists(&e))
        return -1;
    if (e.exists) {
        if (S_ISDIR(e.st.st_mode))
            return -1;
        if (DosAttributeByte(&e.st, e.host, -1) & DOS_ATTR_READONLY) {
            errno = EACCES;
            return -1;
        }
    }
    if (unlink(e.host) != 0)
        return -1;
    DirCacheForgetParentOf(e.host);
    return 0;
}

int DosRename(const char *from, const char *to)
{
    static HostEntry source, target;
    if (!ResolveDosPath(from, &source) || source.isRoot || !EntryExists(&source))
        return -1;
    if (FaultCheck(FAULT_RENAME, from))
        return -1;
    // The target lookup matches regardless of case, so an entry that differs
    // only in case is found here and refused.
    if (!ResolveDosPath(to, &target) || target.isRoot)
        return -1;
    if (EntryExists(&target)) {
        errno = EEXIST;
        return -1;
    }
    if (renameat2(AT_FDCWD, source.host, AT_FDCWD, target.host, RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS)
            return -1;
        // A file system without RENAME_NOREPLACE: a link never replaces either.
        if (link(source.host, target.host) != 0)
            return -1;
        if (unlink(source.host) != 0) {
            unlink(target.host);
            return -1;
        }
    }
    DirCacheForgetParentOf(source.host);
    DirCacheForgetParentOf(target.host);
    return 0;
}

bool DosExists(const char *dosPath)
{
    static HostEntry e;
    return ResolveDosPath(dosPath, &e) && EntryExists(&e);
}

// ---- 8. Memory blocks ---------------------------------------------------------

void *DosObtainBlock(size_t bytes)
{
    return bytes == 0 ? nullptr : malloc(bytes);
}

void DosReleaseBlock(void *block)
{
    free(block);
}
