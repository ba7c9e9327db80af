// Files and streams with DOS semantics.
// Divisions, in order:
//   1. Stream state and the table of open streams
//   2. Cookie functions: reading (binary blocks, translated text)
//   3. Cookie functions: writing (binary, text), seeking, closing
//   4. Owners and modes of replaced files
//   5. Opening and creating
//   5b. A stream written ahead
//   6. Closing
//   7. Positioned reads, writes, length, stamp and identity
//   8. Delete, rename, existence
//   9. The rotation's steps
//  10. Memory blocks
#include "platform/files.h"
#include "platform/attributes.h"
#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/faults.h"
#include "platform/layer.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdio_ext.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// ---- 1. Stream state and the table of open streams -----------------------------

enum StreamKind {
    STREAM_BINARY_READ,   // "rb": blocks read with pread into a buffer of its own
    STREAM_TEXT_READ,     // "r", "rt": translated as it is read
    STREAM_BINARY_WRITE,  // "wb"
    STREAM_TEXT_WRITE     // "w", "wt", "w+", "wt+"
};

enum {
    DOS_NAME_MAX = 260,
    OPEN_STREAMS_MAX = 256,
    TEXT_CHUNK = 4096,
    // What a written stream gathers before a write: the index and the label
    // files would otherwise take hundreds of small writes.
    TEXT_WRITE_BUFFER = 16384,
    BINARY_WRITE_BUFFER = 65536,
    DURABLE_PUSH = 256 * 1024,
    BLOCK_SIZE = 65536,
    // Larger files are read record by record: nothing the run reads whole
    // is ever that large (a label file holds at most 16,383 records).
    CACHE_LIMIT = 64 * 1024 * 1024
};

static const unsigned char CTRL_Z = 0x1A;

// A rewritten file's stored attributes, still on disk, that read as none.
enum { STALE_VALUE_MAX = 32 };
struct StaleAttributes {
    bool used;
    dev_t dev;
    ino_t ino;
    int length;
    unsigned char value[STALE_VALUE_MAX];
};

struct DosStream {
    FILE *file;
    int fd;
    StreamKind kind;
    bool writeFailed;                // a buffered write of the stream failed
    bool durable;                    // written back as it goes (DosWriteDurably)
    off_t written;                   // bytes handed to the file so far
    off_t pushed;                    // of those, the ones sent to the disk
    // A file rewritten in place of its deleted self (DosDeleteBeforeCreate):
    // its old bytes past `extent` go when the stream is read, seeks or closes.
    bool rewriting;
    StaleAttributes stale;           // what it still carries on disk
    off_t oldLength;                 // the file's length when it was taken
    off_t at;                        // the descriptor's offset
    off_t extent;                    // the furthest byte written
    struct stat opened;              // the file as it was opened
    // Binary read: the file's bytes as far as their blocks were read.
    unsigned char *cache;            // an anonymous mapping of the file's size
    unsigned char *loaded;           // one flag a block
    bool once;                       // read front to back: blocks behind go
    size_t keptFrom;                 // the first block that may still be in
    bool hasSpare;                   // a block gone behind whose pages wait
    size_t spare;                    // for the next block read
    size_t length;
    size_t pos;
    // Text read (and the read side of "w+"): raw bytes not yet translated,
    // in a buffer taken at the first read (most text streams only write).
    unsigned char *raw;
    size_t rawLength;
    size_t rawPos;
    bool rawEnded;                   // the file gave no more bytes
    bool textEnded;                  // Ctrl-Z was reached
    char *writeBuffer;               // stdio's buffer of a written stream
    struct AheadWriter *ahead;       // written ahead
    char dosName[DOS_NAME_MAX];      // what the fault seam matches
    char *host;                      // what a failure names (a copy of its own)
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

// Slots below this have been used; none above.
static int StreamSlotsUsed;

static bool RegisterStream(DosStream *s)
{
    for (int i = 0; i < OPEN_STREAMS_MAX; i++)
        if (OpenStreams[i] == nullptr) {
            OpenStreams[i] = s;
            LastFound = i;
            if (i >= StreamSlotsUsed)
                StreamSlotsUsed = i + 1;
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

static void ShedOpenStale(DosStream *s);

static bool IsWriteStream(const DosStream *s)
{
    return s->kind == STREAM_BINARY_WRITE || s->kind == STREAM_TEXT_WRITE;
}

bool WriteAll(int fd, const unsigned char *p, size_t n)
{
    while (n > 0) {
        ssize_t done = write(fd, p, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            if (done == 0)
                errno = ENOSPC;
            return false;
        }
        p += done;
        n -= (size_t)done;
    }
    return true;
}

// A durable file's bytes since the last push go to the disk once they are
// DURABLE_PUSH or more. This only starts the write-back; what fails shows
// at the fsync.
static void PushWritten(int fd, off_t written, off_t *pushed)
{
    if (written - *pushed < DURABLE_PUSH)
        return;
    sync_file_range(fd, *pushed, written - *pushed, SYNC_FILE_RANGE_WRITE);
    *pushed = written;
}

static void NoteWritten(DosStream *s, size_t n)
{
    if (!s->rewriting)
        return;
    s->at += (off_t)n;
    if (s->at > s->extent)
        s->extent = s->at;
}

// From here on the rewritten file is what a new one would be: its length
// is what was written, and it carries a fresh modification time.
static bool EndRewrite(DosStream *s)
{
    if (!s->rewriting)
        return true;
    s->rewriting = false;
    if (s->extent != s->oldLength) {
        CountDiskChange(&s->opened);
        return ftruncate(s->fd, s->extent) == 0;
    }
    // Nothing written over an empty file: only the time shows the create.
    if (s->extent == 0)
        futimens(s->fd, nullptr);
    return true;
}

static ssize_t ReadPlain(int fd, void *buf, size_t size)
{
    for (;;) {
        ssize_t n = read(fd, buf, size);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

// All `n` bytes at `offset`, or false (a file that shrank gives false).
static bool ReadAllAt(int fd, unsigned char *p, size_t n, off_t offset)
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
        offset += got;
    }
    return true;
}

// ---- 2. Cookie functions: reading (binary blocks, translated text) ----------------

// A block of a file read once that falls behind gives its pages to the next
// block read: fresh pages cost this machine more than the read that fills
// them. Blocks behind are whole blocks, never the file's last.
static void DropBlock(DosStream *s, size_t block)
{
    if (!s->hasSpare) {
        s->spare = block;
        s->hasSpare = true;
        return;
    }
    madvise(s->cache + block * BLOCK_SIZE, BLOCK_SIZE, MADV_DONTNEED);
}

// The spare block's pages moved to the block at `start`; false when there
// are none to move (the caller then gives the block new pages).
static bool TakeSpare(DosStream *s, size_t start)
{
    if (!s->hasSpare)
        return false;
    s->hasSpare = false;
    unsigned char *spare = s->cache + s->spare * BLOCK_SIZE;
    // Within the mapping only, which ends at the page after the file's end.
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    size_t mapped = (s->length + page - 1) / page * page;
    size_t size = mapped - start < (size_t)BLOCK_SIZE ? mapped - start : (size_t)BLOCK_SIZE;
    if (mremap(spare, BLOCK_SIZE, size, MREMAP_MAYMOVE | MREMAP_FIXED, s->cache + start) == MAP_FAILED) {
        madvise(spare, BLOCK_SIZE, MADV_DONTNEED);
        return false;
    }
    // The place the pages left is mapped again, empty, so that a read of
    // that block later finds the buffer whole.
    mmap(spare, BLOCK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    return true;
}

// Makes bytes [from, to) of a binary read stream available in `bytes`.
static const unsigned char *BinaryBytes(DosStream *s, size_t from, size_t to, unsigned char *scratch)
{
    if (s->cache == nullptr)
        return ReadAllAt(s->fd, scratch, to - from, (off_t)from) ? scratch : nullptr;
    for (size_t block = from / BLOCK_SIZE; block * BLOCK_SIZE < to; block++) {
        if (s->loaded[block])
            continue;
        size_t start = block * BLOCK_SIZE;
        size_t n = s->length - start < (size_t)BLOCK_SIZE ? s->length - start : (size_t)BLOCK_SIZE;
        // The block's pages in one call, not a fault each while the read
        // fills them; where the kernel cannot, the faults do it.
        if (!TakeSpare(s, start)) {
#ifdef MADV_POPULATE_WRITE
            madvise(s->cache + start, n, MADV_POPULATE_WRITE);
#endif
        }
        if (!ReadAllAt(s->fd, s->cache + start, n, (off_t)start))
            return nullptr;
        s->loaded[block] = 1;
        // A file read once, front to back, keeps only the blocks in use.
        for (; s->once && s->keptFrom + 1 < block; s->keptFrom++)
            if (s->loaded[s->keptFrom]) {
                DropBlock(s, s->keptFrom);
                s->loaded[s->keptFrom] = 0;
            }
    }
    return s->cache + from;
}

// Copies up to `size` bytes from the stream position; -1 when the file no
// longer holds what it held when it was opened.
static ssize_t ReadBinary(DosStream *s, void *buf, size_t size)
{
    size_t avail = s->pos < s->length ? s->length - s->pos : 0;
    size_t n = size < avail ? size : avail;
    if (n == 0)
        return 0;
    const unsigned char *bytes = BinaryBytes(s, s->pos, s->pos + n, (unsigned char *)buf);
    if (bytes == nullptr)
        return -1;
    if (bytes != buf)
        memcpy(buf, bytes, n);
    s->pos += n;
    return (ssize_t)n;
}

// CR LF and lone LF give "\n", Ctrl-Z ends the text; a CR at the end of the
// raw bytes waits for the next read to see whether an LF follows.
static ssize_t ReadText(DosStream *s, char *buf, size_t size)
{
    size_t out = 0;
    while (out < size && !s->textEnded) {
        bool crAtEnd = s->rawPos + 1 == s->rawLength && s->raw[s->rawPos] == '\r' && !s->rawEnded;
        if (s->rawPos >= s->rawLength || crAtEnd) {
            if (s->rawEnded)
                break;
            if (s->raw == nullptr && (s->raw = (unsigned char *)malloc(TEXT_CHUNK)) == nullptr) {
                errno = ENOMEM;
                return -1;
            }
            size_t keep = s->rawLength - s->rawPos;
            memmove(s->raw, s->raw + s->rawPos, keep);
            s->rawLength = keep;
            s->rawPos = 0;
            ssize_t n = ReadPlain(s->fd, s->raw + keep, TEXT_CHUNK - keep);
            if (n < 0)
                return out > 0 ? (ssize_t)out : -1;
            if (n == 0)
                s->rawEnded = true;
            s->rawLength += (size_t)n;
            continue;
        }
        unsigned char c = s->raw[s->rawPos++];
        if (c == CTRL_Z) {
            s->textEnded = true;
            break;
        }
        if (c == '\r' && s->rawPos < s->rawLength && s->raw[s->rawPos] == '\n')
            continue;
        buf[out++] = (char)c;
    }
    return (ssize_t)out;
}

static ssize_t StreamRead(void *cookie, char *buf, size_t size)
{
    DosStream *s = (DosStream *)cookie;
    if (!EndRewrite(s))
        return -1;
    switch (s->kind) {
    case STREAM_BINARY_READ:
        return ReadBinary(s, buf, size);
    case STREAM_TEXT_READ:
    case STREAM_TEXT_WRITE:
        return ReadText(s, buf, size);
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
    CountDiskChange(&s->opened);
    if (FaultCheck(FAULT_WRITE, s->dosName)) {
        s->writeFailed = true;
        return -1;
    }
    if (s->kind == STREAM_BINARY_WRITE) {
        if (!WriteAll(s->fd, (const unsigned char *)buf, size)) {
            s->writeFailed = true;
            return -1;
        }
        NoteWritten(s, size);
        s->written += (off_t)size;
        if (s->durable)
            PushWritten(s->fd, s->written, &s->pushed);
        return (ssize_t)size;
    }
    // Every list and index line passes here: the text between line ends
    // is copied in runs.
    unsigned char out[2 * TEXT_WRITE_BUFFER];
    for (const char *p = buf, *end = buf + size; p < end;) {
        const char *stop = (size_t)(end - p) > TEXT_WRITE_BUFFER ? p + TEXT_WRITE_BUFFER : end;
        size_t n = 0;
        while (p < stop) {
            const char *lineEnd = (const char *)memchr(p, '\n', (size_t)(stop - p));
            const char *upTo = lineEnd != nullptr ? lineEnd : stop;
            memcpy(out + n, p, (size_t)(upTo - p));
            n += (size_t)(upTo - p);
            p = upTo;
            if (lineEnd != nullptr) {
                out[n++] = '\r';
                out[n++] = '\n';
                p++;
            }
        }
        if (!WriteAll(s->fd, out, n)) {
            s->writeFailed = true;
            return -1;
        }
        NoteWritten(s, n);
    }
    return (ssize_t)size;
}

static int StreamSeek(void *cookie, off64_t *offset, int whence)
{
    DosStream *s = (DosStream *)cookie;
    if (s->kind == STREAM_BINARY_READ) {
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
    if (!EndRewrite(s))
        return -1;
    off_t at = lseek(s->fd, *offset, whence);
    if (at < 0)
        return -1;
    s->rawLength = s->rawPos = 0;
    s->rawEnded = s->textEnded = false;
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
    if (!EndRewrite(s))
        rc = -1;
    ShedOpenStale(s);
    if (IsWriteStream(s) && ClockIsFixed(&fixed)) {
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = (time_t)fixed;
        times[1].tv_nsec = 0;
        futimens(s->fd, times);
    }
    if (s->cache != nullptr)
        munmap(s->cache, s->length);
    free(s->loaded);
    free(s->raw);
    free(s->host);
    // stdio has written its buffer out and no longer looks at it.
    free(s->writeBuffer);
    if (close(s->fd) != 0)
        rc = -1;
    UnregisterStream(s);
    free(s);
    return rc;
}

static const cookie_io_functions_t STREAM_FUNCTIONS = { StreamRead, StreamWrite, StreamSeek, StreamClose };

// ---- 4. Owners and modes of replaced files -------------------------------------

// A file this run deleted or renamed away, remembered so that the file
// created in its place (the next list, INDEX.TXT after its rotation,
// KORVANT.DAT) keeps its owner, group and mode. Matched by directory and
// by name regardless of case, as the new file may be spelt otherwise.
struct Predecessor {
    bool used;
    char *host;                      // a copy of its own, as long as the path
    uid_t uid;
    gid_t gid;
    mode_t mode;
};

enum { PREDECESSORS = 32 };

static Predecessor Predecessors[PREDECESSORS];
static int PredecessorNext;

static bool SamePlace(const char *a, const char *b)
{
    const char *slashA = strrchr(a, '/'), *slashB = strrchr(b, '/');
    size_t dirA = slashA ? (size_t)(slashA - a) : 0, dirB = slashB ? (size_t)(slashB - b) : 0;
    if (dirA != dirB || strncmp(a, b, dirA) != 0)
        return false;
    return CompareNamesIgnoringCase(slashA ? slashA + 1 : a, slashB ? slashB + 1 : b) == 0;
}

static void RememberPredecessor(const char *host, const struct stat *st)
{
    if (!S_ISREG(st->st_mode))
        return;
    for (Predecessor &p : Predecessors)
        if (p.used && SamePlace(p.host, host))
            p.used = false;
    Predecessor &p = Predecessors[PredecessorNext];
    PredecessorNext = (PredecessorNext + 1) % PREDECESSORS;
    size_t length = strlen(host);
    char *copy = (char *)realloc(p.host, length + 1);
    if (copy == nullptr) {
        p.used = false;
        return;
    }
    memcpy(copy, host, length + 1);
    p.host = copy;
    p.used = true;
    p.uid = st->st_uid;
    p.gid = st->st_gid;
    p.mode = st->st_mode & 07777;
}

// Where the process may: root always; another user only for its own groups.
// `now` is the file as it is, brought up to date when it changed.
static void GiveOwnerAndMode(int fd, struct stat *now, uid_t uid, gid_t gid, mode_t mode)
{
    bool changed = false;
    // A user who may not give the file away may still give it one of his
    // groups; what cannot be given stays the process's own.
    if (now->st_uid != uid || now->st_gid != gid) {
        changed = true;
        if (fchown(fd, uid, gid) != 0 && now->st_gid != gid)
            (void)!fchown(fd, (uid_t)-1, gid);
    }
    // A change of owner clears set-id bits, so the mode goes on after it.
    if ((now->st_mode & 07777) != mode || changed) {
        changed = true;
        fchmod(fd, mode);
    }
    if (changed)
        fstat(fd, now);
}

static void TakeOwnerAndMode(int fd, uid_t uid, gid_t gid, mode_t mode)
{
    struct stat now;
    if (fstat(fd, &now) == 0)
        GiveOwnerAndMode(fd, &now, uid, gid, mode);
}

static void InheritPredecessor(int fd, struct stat *now, const char *host)
{
    for (Predecessor &p : Predecessors)
        if (p.used && SamePlace(p.host, host)) {
            p.used = false;
            GiveOwnerAndMode(fd, now, p.uid, p.gid, p.mode);
            return;
        }
}


// ---- 4b. A file kept for its own re-creation ----------------------------------

// A list is deleted and at once created again under the same name. Where
// that file is a plain one of the process's own, it stays and is rewritten
// in place: to the file system a delete and a create cost many times what
// a rewrite does. Anything but the create that follows deletes it after all.
struct KeptFile {
    int fd;
    char *host;
    struct stat st;
    StaleAttributes stale;
};

static KeptFile Kept = { -1, nullptr, {}, {} };

// Forgets the kept file; its descriptor is the caller's now.
static int ForgetKept()
{
    int fd = Kept.fd;
    Kept.fd = -1;
    free(Kept.host);
    Kept.host = nullptr;
    return fd;
}

void SettleKeptFile()
{
    if (Kept.fd < 0)
        return;
    // The delete was reported when it was asked for; it happens now.
    CountDiskChange(&Kept.st);
    if (unlink(Kept.host) == 0) {
        LookupNoteGone(Kept.host);
        RememberPredecessor(Kept.host, &Kept.st);
        DirCacheNoteEntry(Kept.host, false);
    }
    close(ForgetKept());
}

// The stale attributes of the last rewritten file closed, and its name;
// the open streams that carry some.
static StaleAttributes ClosedStale;
static char *ClosedStaleHost;
static char ClosedStaleDosName[DOS_NAME_MAX];
static int OpenStale;

static void ShedOpenStale(DosStream *s)
{
    if (!s->stale.used)
        return;
    s->stale.used = false;
    OpenStale--;
    ShedStoredValue(s->fd, nullptr);
}

// The closed file's record goes; `shed`: its old value goes from the disk.
static void DropClosedStale(bool shed)
{
    if (!ClosedStale.used)
        return;
    ClosedStale.used = false;
    struct stat st;
    // Never another file that has taken the name since.
    if (shed && lstat(ClosedStaleHost, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == ClosedStale.dev &&
        st.st_ino == ClosedStale.ino)
        ShedStoredValue(-1, ClosedStaleHost);
    free(ClosedStaleHost);
    ClosedStaleHost = nullptr;
}

static void SettleClosedStale()
{
    DropClosedStale(true);
}

static void ShedOpenStaleOf(const char *host)
{
    if (OpenStale > 0)
        for (int i = 0; i < StreamSlotsUsed; i++) {
            DosStream *s = OpenStreams[i];
            if (s != nullptr && s->stale.used && strcmp(s->host, host) == 0)
                ShedOpenStale(s);
        }
}

void SettleStaleAttributes(const char *host)
{
    if (host != nullptr)
        ShedOpenStaleOf(host);
    if (ClosedStale.used && (host == nullptr || strcmp(ClosedStaleHost, host) == 0))
        SettleClosedStale();
}

void SettleDeferredChanges()
{
    SettleKeptFile();
    SettleStaleAttributes(nullptr);
}

bool TakeStaleAttributes(const char *host, const struct stat *lst, const char *text, size_t length)
{
    ShedOpenStaleOf(host);
    if (!ClosedStale.used || strcmp(ClosedStaleHost, host) != 0) {
        SettleClosedStale();
        return false;
    }
    bool same = lst->st_dev == ClosedStale.dev && lst->st_ino == ClosedStale.ino &&
                (size_t)ClosedStale.length == length && memcmp(ClosedStale.value, text, length) == 0;
    DropClosedStale(!same);
    return same;
}

bool TakeStaleByDosName(const char *dosPath, const char *text, size_t length)
{
    if (!ClosedStale.used || FaultNamed(FAULT_SETATTR, dosPath) || strcmp(ClosedStaleDosName, dosPath) != 0 ||
        (size_t)ClosedStale.length != length || memcmp(ClosedStale.value, text, length) != 0)
        return false;
    DropClosedStale(false);
    return true;
}

// A stream's stale attributes outlive it until the hide that follows.
static void HandOnStale(DosStream *s)
{
    if (!s->stale.used)
        return;
    SettleClosedStale();
    size_t length = strlen(s->host);
    ClosedStaleHost = (char *)malloc(length + 1);
    if (ClosedStaleHost == nullptr) {
        ShedOpenStale(s);
        return;
    }
    memcpy(ClosedStaleHost, s->host, length + 1);
    memcpy(ClosedStaleDosName, s->dosName, sizeof ClosedStaleDosName);
    ClosedStale = s->stale;
    s->stale.used = false;
    OpenStale--;
}

static bool KeptFor(const char *host)
{
    return Kept.fd >= 0 && strcmp(Kept.host, host) == 0;
}

// True when a new file in this place would be this one again: its name as
// the create spells it, one link only, owner, group and mode the create
// would give it, no set-id bit that a write would clear, and no other
// spelling of the name beside it, which the create after a delete takes.
static bool RewritableInPlace(const HostEntry *e, const struct stat *lst)
{
    if (!S_ISREG(lst->st_mode) || lst->st_nlink != 1 || !e->asWritten)
        return false;
    if ((lst->st_mode & (S_ISUID | S_ISGID)) != 0)
        return false;
    // The process never changes its user or group.
    static uid_t me = geteuid();
    static gid_t group = getegid();
    if (me != 0 && (lst->st_uid != me || lst->st_gid != group))
        return false;
    return !OtherSpellingExists(e->host);
}

// The process ends with a rewritten list still open (the last DESCRIPT.ION
// is closed by the end of the program): its old tail goes now, before the
// C library's own flush, which could no longer cut it.
static void EndRewritesAtExit()
{
    SettleKeptFile();
    SettleClosedStale();
    for (DosStream *s : OpenStreams)
        if (s != nullptr) {
            ShedOpenStale(s);
            if (s->rewriting) {
                fflush(s->file);
                EndRewrite(s);
            }
        }
}

// The attributes a new file would not have: a short stored value stays on
// disk as stale, anything else (a long value, the execute bits) goes now.
static bool TakeOldAttributes(int fd, const char *host, struct stat *st, StaleAttributes *stale)
{
    // By the name that the descriptor was just found to be.
    ssize_t n = ReadStoredValueOf(host, stale->value, sizeof stale->value);
    if (n >= 0) {
        stale->used = true;
        stale->dev = st->st_dev;
        stale->ino = st->st_ino;
        stale->length = (int)n;
        return true;
    }
    if (errno == ENODATA)
        return true;
    return ForgetStoredAttributes(fd, st);
}

// Takes the file for its re-creation; false (nothing changed) where it
// cannot be opened as the same plain file or cannot shed its attributes.
static bool KeepForRewrite(const HostEntry *e, const struct stat *lst)
{
    static bool exitHook = false;
    if (!exitHook && atexit(EndRewritesAtExit) != 0)
        return false;
    exitHook = true;
    // Opened ahead with the lookup, where it was.
    struct stat st;
    int fd = LookupOpened(e->host, &st);
    if (fd < 0) {
        fd = HostOpen(e->host, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        if (fstat(fd, &st) != 0) {
            close(fd);
            return false;
        }
    }
    size_t length = strlen(e->host);
    char *host = (char *)malloc(length + 1);
    StaleAttributes stale = {};
    if (host == nullptr || st.st_dev != lst->st_dev || st.st_ino != lst->st_ino ||
        !S_ISREG(st.st_mode) || st.st_nlink != 1 || !TakeOldAttributes(fd, e->host, &st, &stale)) {
        free(host);
        close(fd);
        return false;
    }
    memcpy(host, e->host, length + 1);
    Kept.fd = fd;
    Kept.host = host;
    Kept.st = st;
    Kept.stale = stale;
    return true;
}

// A kept file taken up by the create: an empty file to the stream.
static int RewriteKept(struct stat *st, StaleAttributes *stale)
{
    CountDiskChange(&Kept.st);
    *st = Kept.st;
    *stale = Kept.stale;
    return ForgetKept();
}

// ---- 5. Opening and creating ---------------------------------------------------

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

static bool PrepareBinaryRead(DosStream *s)
{
    s->length = (size_t)s->opened.st_size;
    if (s->length == 0 || s->length > CACHE_LIMIT)
        return true;
    // Untouched pages of the buffer cost nothing until their block is read.
    void *map = mmap(nullptr, s->length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    s->loaded = (unsigned char *)calloc(s->length / BLOCK_SIZE + 1, 1);
    if (map == MAP_FAILED || s->loaded == nullptr) {
        if (map != MAP_FAILED)
            munmap(map, s->length);
        free(s->loaded);
        s->loaded = nullptr;
        return true;
    }
    s->cache = (unsigned char *)map;
    return true;
}

int HostOpen(const char *path, int flags, mode_t mode)
{
    int fd = open(path, flags, mode);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE) && WorkSettleDeferred())
        fd = open(path, flags, mode);
    return fd;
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

static bool IsReadOnlyEntry(const struct stat *lst, const char *host)
{
    int attr = DosAttributeByte(lst, host, -1, true);
    return attr < 0 || (attr & DOS_ATTR_READONLY) != 0;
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
static int CreateForWriting(const char *dosPath, const HostEntry *e, bool update, struct stat *st,
                            bool *rewriting, StaleAttributes *stale)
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
    static HostEntry e;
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
    s->stale = stale;
    if (stale.used)
        OpenStale++;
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
    s->file = fopencookie(s, m.write ? (m.update ? "w+" : "w") : "r", STREAM_FUNCTIONS);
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

// ---- 5b. A stream written ahead -------------------------

// The stream's bytes are produced and written in chunks, in order, by a
// window of the work-ahead module: a helper runs ahead, and the stream's
// side makes the next chunk itself where it needs one that no helper has
// taken. The stream's own writes then stand for what was written. They fail
// where those writes failed, at the points where stdio would have handed
// its buffer to the file, and count the changes there, so that a run sees
// what a plain stream gives.
enum { AHEAD_ITEMS = 1 << 29 };

struct AheadWriter {
    DosStream *stream;
    WorkWindow *window;
    bool running;
    size_t (*produce)(void *, unsigned char *, size_t);
    void *context;
    unsigned char *buffer;
    off_t pushed;
    // Published by the chunk that moves them; `ended` last.
    int64_t produced;                    // bytes given by `produce`
    int64_t written;                     // of those, bytes on the file
    bool ended;
    int writeErr;                        // the write that failed, or 0
    int syncErr;                         // the fsync that failed, or 0
    bool synced;
    // The stream's side: the next chunk to wait for, bytes its writes stood
    // for, and what stdio would still hold of them.
    int waited;
    int64_t given;
    int64_t pending;
};

static AheadWriter Ahead;

// One chunk: produced and written; the last, which produces nothing, sends
// the whole file to the disk while the run goes on.
static bool WriteChunk(void *, int)
{
    if (WorkReadValue(&Ahead.ended))
        return false;
    int fd = Ahead.stream->fd;
    bool durable = Ahead.stream->durable;
    size_t n = Ahead.produce(Ahead.context, Ahead.buffer, BINARY_WRITE_BUFFER);
    if (n > 0) {
        int64_t done = Ahead.written;
        WorkPublishValue(&Ahead.produced, done + (int64_t)n);
        if (!WriteAll(fd, Ahead.buffer, n)) {
            Ahead.writeErr = errno != 0 ? errno : EIO;
            WorkPublishValue(&Ahead.ended, true);
            return false;
        }
        done += (int64_t)n;
        if (durable)
            PushWritten(fd, (off_t)done, &Ahead.pushed);
        WorkPublishValue(&Ahead.written, done);
        return true;
    }
    if (durable) {
        if (fsync(fd) == 0)
            Ahead.synced = true;
        else
            Ahead.syncErr = errno != 0 ? errno : EIO;
    }
    WorkPublishValue(&Ahead.ended, true);
    return false;
}

// `count` once it reaches `bytes`, else its last value once the writing ended.
static int64_t AwaitAhead(const int64_t *count, int64_t bytes)
{
    for (;;) {
        int64_t now = WorkReadValue(count);
        if (now >= bytes || WorkReadValue(&Ahead.ended))
            return WorkReadValue(count);
        WorkWaitFor(Ahead.window, Ahead.waited++);
    }
}

// Every chunk made, the last fsync included, and the helper gone.
static void JoinWriter()
{
    if (!Ahead.running)
        return;
    while (!WorkReadValue(&Ahead.ended))
        WorkWaitFor(Ahead.window, Ahead.waited++);
    WorkStop(Ahead.window);
    Ahead.window = nullptr;
    Ahead.running = false;
    free(Ahead.buffer);
    Ahead.buffer = nullptr;
}

// The process ends with the writing under way: it stops before the end
// takes away what it reads.
static void StopWriteAhead()
{
    if (!Ahead.running)
        return;
    WorkStop(Ahead.window);
    Ahead.window = nullptr;
    Ahead.running = false;
}

bool DosWriteAhead(FILE *f, size_t (*produce)(void *context, unsigned char *buf, size_t room), void *context)
{
    DosStream *s = FindStream(f);
    if (s == nullptr || s->kind != STREAM_BINARY_WRITE || s->written != 0 || s->rewriting ||
        s->ahead != nullptr || Ahead.stream != nullptr || __fpending(f) != 0 || FaultNamed(FAULT_WRITE, s->dosName))
        return false;
    static bool exitHook = false;
    if (!exitHook && atexit(StopWriteAhead) != 0)
        return false;
    exitHook = true;
    Ahead.buffer = (unsigned char *)malloc(BINARY_WRITE_BUFFER);
    if (Ahead.buffer == nullptr)
        return false;
    Ahead.stream = s;
    Ahead.produce = produce;
    Ahead.context = context;
    Ahead.pushed = 0;
    Ahead.produced = Ahead.written = 0;
    Ahead.ended = false;
    Ahead.writeErr = Ahead.syncErr = 0;
    Ahead.synced = false;
    Ahead.waited = 0;
    Ahead.given = Ahead.pending = 0;
    Ahead.window = WorkStartInOrder(WriteChunk, nullptr);
    WorkPublish(Ahead.window, AHEAD_ITEMS);
    Ahead.running = true;
    s->ahead = &Ahead;
    return true;
}

bool DosAheadProduced(FILE *f, int64_t bytes)
{
    DosStream *s = FindStream(f);
    return s != nullptr && s->ahead != nullptr && AwaitAhead(&Ahead.produced, bytes) >= bytes;
}

void DosAheadSettle(FILE *f)
{
    DosStream *s = FindStream(f);
    if (s != nullptr && s->ahead != nullptr)
        JoinWriter();
}

// The writer has the first `bytes` bytes on the file; else the stream's
// write fails as the file's did.
static bool WrittenAhead(DosStream *s, int64_t bytes)
{
    CountDiskChange(&s->opened);
    // Where stdio would have handed its buffer to the file, so would the seam.
    if (FaultCheck(FAULT_WRITE, s->dosName)) {
        s->writeFailed = true;
        FailureNote(s->host, errno);
        return false;
    }
    if (AwaitAhead(&Ahead.written, bytes) >= bytes)
        return true;
    s->writeFailed = true;
    errno = Ahead.writeErr != 0 ? Ahead.writeErr : EIO;
    FailureNote(s->host, errno);
    return false;
}

// A write of the stream, standing for the writer's. stdio fills its buffer,
// hands it to the file when the new bytes do not fit, writes whole buffers'
// worth of what is left straight on, and keeps the rest.
static size_t WriteStandIn(DosStream *s, size_t size, size_t count)
{
    size_t bytes;
    if (size == 0 || count == 0 || __builtin_mul_overflow(size, count, &bytes))
        return 0;
    int64_t space = BINARY_WRITE_BUFFER - Ahead.pending;
    if ((int64_t)bytes <= space) {
        Ahead.given += (int64_t)bytes;
        Ahead.pending += (int64_t)bytes;
        return count;
    }
    if (!WrittenAhead(s, Ahead.given + space))
        return 0;
    int64_t rest = (int64_t)bytes - space;
    int64_t straight = rest - rest % BINARY_WRITE_BUFFER;
    if (straight > 0 && !WrittenAhead(s, Ahead.given + space + straight))
        return 0;
    Ahead.given += (int64_t)bytes;
    Ahead.pending = rest - straight;
    return count;
}

// The close of a stream written ahead: stdio's last buffer, and a file that
// holds exactly what the stream stood for. The writer's fsync stands for the
// close's own.
static bool EndAhead(DosStream *s, bool *synced, int *err)
{
    JoinWriter();
    s->ahead = nullptr;
    Ahead.stream = nullptr;
    bool ok = true;
    if (Ahead.pending > 0)
        ok = WrittenAhead(s, Ahead.given);
    if (ok && Ahead.written != Ahead.given) {
        ok = false;
        errno = EIO;
    }
    if (ok && Ahead.syncErr != 0) {
        ok = false;
        errno = Ahead.syncErr;
    }
    if (!ok)
        *err = errno;
    *synced = ok && Ahead.synced;
    return ok;
}

// ---- 6. Closing -------------------------------------------------------------

static int CloseStream(FILE *f, bool durable)
{
    FailureClear();
    if (f == nullptr)
        return -1;
    DosStream *s = FindStream(f);
    if (s == nullptr)
        return fclose(f) == 0 ? 0 : -1;
    char host[PATH_MAX];
    CopyText(host, sizeof host, s->host);
    int rc = 0, err = 0;
    bool synced = false;
    if (s->ahead != nullptr && !EndAhead(s, &synced, &err))
        rc = -1;
    if (IsWriteStream(s)) {
        if (fflush(f) != 0 || ferror(f) || s->writeFailed) {
            rc = -1;
            err = errno != 0 ? errno : EIO;
        }
        if (!EndRewrite(s) && rc == 0) {
            rc = -1;
            err = errno;
        }
        HandOnStale(s);
        CountDiskChange(&s->opened);
        if (durable && !synced && fsync(s->fd) != 0) {
            rc = -1;
            err = errno;
        }
    }
    if (FaultCheck(FAULT_CLOSE, s->dosName)) {
        rc = -1;
        err = errno;
    }
    if (fclose(f) != 0) {
        rc = -1;
        err = errno;
    }
    if (rc != 0)
        FailureNote(host, err != 0 ? err : EIO);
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

// ---- 7. Positioned reads, writes, length, stamp and identity -----------------------

void DosWriteDurably(FILE *f)
{
    DosStream *s = FindStream(f);
    if (s != nullptr && s->kind == STREAM_BINARY_WRITE)
        s->durable = true;
}

int DosSeek(FILE *f, int32_t offset)
{
    FailureClear();
    DosStream *s = FindStream(f);
    if (s != nullptr && FaultCheck(FAULT_SEEK, s->dosName)) {
        FailureNote(s->host, errno);
        return -1;
    }
    if (offset < 0)
        return -1;
    if (s != nullptr && s->kind == STREAM_BINARY_READ) {
        if (feof_unlocked(f))
            clearerr_unlocked(f);
        s->pos = (size_t)offset;
        return 0;
    }
    return fseek(f, offset, SEEK_SET) == 0 ? 0 : -1;
}

size_t DosRead(void *buf, size_t size, size_t count, FILE *f)
{
    FailureClear();
    DosStream *s = FindStream(f);
    if (s != nullptr && FaultCheck(FAULT_READ, s->dosName)) {
        FailureNote(s->host, errno);
        return 0;
    }
    if (s != nullptr && s->kind == STREAM_BINARY_READ) {
        size_t bytes;
        if (size == 0 || count == 0 || __builtin_mul_overflow(size, count, &bytes))
            return 0;
        size_t avail = s->pos < s->length ? s->length - s->pos : 0;
        if (bytes <= avail) {
            if (ReadBinary(s, buf, bytes) != (ssize_t)bytes) {
                FailureNote(s->host, errno);
                return 0;
            }
            return count;
        }
    }
    // A short read goes through stdio, which then says end-of-file; the
    // stream is unbuffered, so stdio reads at the stream's own position.
    size_t done = fread(buf, size, count, f);
    if (done != count && s != nullptr && ferror_unlocked(f))
        FailureNote(s->host, errno != 0 ? errno : EIO);
    return done;
}

// A file whose reads or seeks a fault names is read call by call, so that
// the fault has its calls to fail.
static bool ReadsFaulted(const DosStream *s)
{
    return FaultNamed(FAULT_READ, s->dosName) || FaultNamed(FAULT_SEEK, s->dosName);
}

ReadAtOutcome DosReadAt(FILE *f, int32_t offset, void *buf, size_t size)
{
    // The sort reads two records per comparison: a record whose block is in
    // hand is copied without further ado.
    DosStream *s = FindStream(f);
    if (s != nullptr && s->kind == STREAM_BINARY_READ && s->cache != nullptr && !ReadsFaulted(s) && offset >= 0 &&
        size > 0 &&
        (size_t)offset + size <= s->length) {
        size_t from = (size_t)offset;
        size_t block = from / BLOCK_SIZE;
        if (s->loaded[block] && (from + size - 1) / BLOCK_SIZE == block) {
            FailureClear();
            if (feof_unlocked(f))
                clearerr_unlocked(f);
            memcpy(buf, s->cache + from, size);
            s->pos = from + size;
            return READ_AT_DONE;
        }
    }
    if (DosSeek(f, offset) != 0)
        return READ_AT_SEEK_FAILED;
    return DosRead(buf, size, 1, f) == 1 ? READ_AT_DONE : READ_AT_READ_FAILED;
}

// A large file's first blocks are read on a thread of their own while this
// one reads the rest: most of a block's cost is giving it its pages.
enum { SHARED_HOLD_LEAST = 1024 * 1024 };

struct HoldShare {
    DosStream *stream;
    size_t from;
    size_t upTo;
};

static void HoldPart(void *arg)
{
    HoldShare *share = (HoldShare *)arg;
    BinaryBytes(share->stream, share->from, share->upTo, nullptr);
}

const unsigned char *DosHoldWhole(FILE *f, size_t *length)
{
    DosStream *s = FindStream(f);
    if (s == nullptr || s->kind != STREAM_BINARY_READ || s->cache == nullptr || s->once || ReadsFaulted(s))
        return nullptr;
    if (s->length >= SHARED_HOLD_LEAST && !s->loaded[0]) {
        // Each half fills its own blocks and their flags.
        size_t blocks = (s->length + BLOCK_SIZE - 1) / BLOCK_SIZE;
        HoldShare front = { s, 0, blocks / 2 * (size_t)BLOCK_SIZE };
        HoldShare back = { s, front.upTo, s->length };
        WorkHalves(HoldPart, &front, &back);
    }
    // Whatever a side could not read is read here, and fails here.
    if (BinaryBytes(s, 0, s->length, nullptr) == nullptr)
        return nullptr;
    *length = s->length;
    return s->cache;
}

void DosReadOnce(FILE *f)
{
    DosStream *s = FindStream(f);
    if (s != nullptr && s->kind == STREAM_BINARY_READ)
        s->once = true;
}

size_t DosPeek(FILE *f, int32_t offset, void *buf, size_t length)
{
    DosStream *s = FindStream(f);
    if (s == nullptr || s->kind != STREAM_BINARY_READ || offset < 0 || (size_t)offset >= s->length)
        return 0;
    size_t n = s->length - (size_t)offset < length ? s->length - (size_t)offset : length;
    const unsigned char *bytes = BinaryBytes(s, (size_t)offset, (size_t)offset + n, (unsigned char *)buf);
    if (bytes == nullptr)
        return 0;
    if (bytes != buf)
        memcpy(buf, bytes, n);
    return n;
}

size_t DosWrite(const void *buf, size_t size, size_t count, FILE *f)
{
    FailureClear();
    DosStream *s = FindStream(f);
    if (s != nullptr && FaultCheck(FAULT_WRITE, s->dosName)) {
        s->writeFailed = true;
        FailureNote(s->host, errno);
        return 0;
    }
    if (s != nullptr && s->ahead != nullptr)
        return WriteStandIn(s, size, count);
    size_t done = fwrite(buf, size, count, f);
    if (done != count && s != nullptr)
        FailureNote(s->host, errno != 0 ? errno : EIO);
    return done;
}

static int StreamDescriptor(FILE *f, DosStream *s)
{
    return s != nullptr ? s->fd : fileno(f);
}

int32_t DosLength(FILE *f)
{
    FailureClear();
    DosStream *s = FindStream(f);
    if (s != nullptr && FaultCheck(FAULT_LENGTH, s->dosName)) {
        FailureNote(s->host, errno);
        return -1;
    }
    if (s == nullptr || IsWriteStream(s))
        fflush(f);
    struct stat st;
    if (fstat(StreamDescriptor(f, s), &st) != 0 || st.st_size > INT32_MAX) {
        if (s != nullptr)
            FailureNote(s->host, st.st_size > INT32_MAX ? EFBIG : errno);
        return -1;
    }
    return (int32_t)st.st_size;
}

int DosFileStamp(FILE *f, uint16_t *dosTime, uint16_t *dosDate)
{
    FailureClear();
    DosStream *s = FindStream(f);
    if (s != nullptr && FaultCheck(FAULT_STAMP, s->dosName)) {
        FailureNote(s->host, errno);
        return -1;
    }
    struct stat st;
    if (fstat(StreamDescriptor(f, s), &st) != 0)
        return -1;
    DosPackStamp((int64_t)st.st_mtim.tv_sec, dosTime, dosDate);
    return 0;
}

static void IdentityOf(const struct stat *st, DosIdentity *id)
{
    id->device = (uint64_t)st->st_dev;
    id->inode = (uint64_t)st->st_ino;
    id->size = (int64_t)st->st_size;
    id->mtimeSec = (int64_t)st->st_mtim.tv_sec;
    id->mtimeNsec = st->st_mtim.tv_nsec;
}

int DosStreamIdentity(FILE *f, DosIdentity *id)
{
    DosStream *s = FindStream(f);
    if (s == nullptr)
        return -1;
    IdentityOf(&s->opened, id);
    return 0;
}

int DosFileIdentity(const char *dosPath, DosIdentity *id)
{
    static HostEntry e;
    SettleDeferredChanges();
    FailureClear();
    if (!ResolveDosPath(dosPath, &e))
        return -1;
    if (e.err != 0 || !e.exists) {
        FailureNote(e.host, e.err != 0 ? e.err : ENOENT);
        return -1;
    }
    IdentityOf(&e.st, id);
    return 0;
}

bool DosSameIdentity(const DosIdentity *a, const DosIdentity *b)
{
    return a->device == b->device && a->inode == b->inode && a->size == b->size &&
           a->mtimeSec == b->mtimeSec && a->mtimeNsec == b->mtimeNsec;
}

// ---- 8. Delete, rename, existence ---------------------------------------------

// Freeing the blocks and pages of a large file costs its unlink a
// millisecond or more. Held open, the file loses only its name at the
// unlink, and the last close, which frees it, is deferred to the work-ahead
// module's closer while the run goes on.
enum { RELEASE_BEHIND_LEAST = 256 * 1024 };

void DosSettleReleases()
{
    WorkSettleDeferred();
}

// The file about to be unlinked, held where its freeing would cost the
// unlink; -1 where it is left to the unlink.
static int HoldForRelease(const char *host, const struct stat *lst)
{
    if (!S_ISREG(lst->st_mode) || lst->st_nlink != 1 || lst->st_size < RELEASE_BEHIND_LEAST)
        return -1;
    return HostOpen(host, O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

static void Release(int held)
{
    WorkDeferClose(held);
}

// What a delete may remove: a file (or a link in its place), the same kept
// for the create that follows, or a pipe, socket or device in a file's place.
enum DeleteKind { DELETE_FILE, DELETE_BEFORE_CREATE, DELETE_SPECIAL };

static int RefusedType(DeleteKind kind, const HostEntry *e, const struct stat *lst)
{
    bool file = S_ISREG(lst->st_mode) || S_ISLNK(lst->st_mode);
    if (S_ISDIR(lst->st_mode))
        return EISDIR;
    if (kind == DELETE_SPECIAL)
        return file ? EINVAL : 0;
    if (!file)
        return EPERM;
    return S_ISREG(lst->st_mode) && IsReadOnlyEntry(lst, e->host) ? EACCES : 0;
}

static int DeleteEntry(const char *dosPath, DeleteKind kind)
{
    static HostEntry e;
    SettleDeferredChanges();
    FailureClear();
    if (!ResolveDosPath(dosPath, &e))
        return -1;
    SettleStaleAttributes(e.host);
    int err = 0;
    struct stat lst;
    if (e.isRoot)
        err = EISDIR;
    else if (FaultCheck(FAULT_DELETE, dosPath))
        err = errno;
    else if (e.err != 0)
        err = e.err;
    else if (!InsideWriteArea(e.host))
        err = EACCES;
    else if (!EntryLstat(&e, &lst))
        err = errno;
    else
        err = RefusedType(kind, &e, &lst);
    // A file kept for its re-creation is not changed yet: the create that
    // takes it up, or the delete that settles it, counts the change.
    if (err == 0 && kind == DELETE_BEFORE_CREATE && RewritableInPlace(&e, &lst) && KeepForRewrite(&e, &lst))
        return 0;
    if (err == 0) {
        CountDiskChange(&lst);
        int held = kind == DELETE_SPECIAL ? -1 : HoldForRelease(e.host, &lst);
        if (unlink(e.host) != 0) {
            err = errno;
            if (held >= 0)
                close(held);
        } else {
            Release(held);
        }
    }
    if (err != 0) {
        FailureNote(e.host, err);
        errno = err;
        return -1;
    }
    LookupNoteGone(e.host);
    RememberPredecessor(e.host, &lst);
    DirCacheNoteEntry(e.host, false);
    return 0;
}

int DosDelete(const char *dosPath)
{
    return DeleteEntry(dosPath, DELETE_FILE);
}

int DosDeleteBeforeCreate(const char *dosPath)
{
    return DeleteEntry(dosPath, DELETE_BEFORE_CREATE);
}

int DosRemoveSpecialEntry(const char *dosPath)
{
    return DeleteEntry(dosPath, DELETE_SPECIAL);
}

static bool EntryPresent(const HostEntry *e)
{
    struct stat st;
    return e->exists || e->err != 0 || EntryLstat(e, &st);
}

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

int DosRename(const char *from, const char *to)
{
    static HostEntry source, target;
    SettleDeferredChanges();
    FailureClear();
    if (!ResolveDosPath(from, &source))
        return -1;
    SettleStaleAttributes(source.host);
    int err = 0;
    struct stat lst;
    if (source.isRoot || source.err != 0 || !EntryLstat(&source, &lst))
        err = source.err != 0 ? source.err : source.isRoot ? EISDIR : ENOENT;
    else if (FaultCheck(FAULT_RENAME, from))
        err = errno;
    // The target lookup matches regardless of case, so an entry that differs
    // only in case is found here and refused.
    else if (!ResolveDosPath(to, &target))
        return -1;
    else if (target.isRoot)
        err = EISDIR;
    else if (EntryPresent(&target))
        err = target.err != 0 ? target.err : EEXIST;
    else if (!InsideWriteArea(source.host) || !InsideWriteArea(target.host))
        err = EACCES;
    if (err == 0) {
        CountDiskChange(&lst);
        if (RenameNoReplace(source.host, target.host) != 0)
            err = errno;
    }
    if (err != 0) {
        FailureNote(source.host, err);
        errno = err;
        return -1;
    }
    RememberPredecessor(source.host, &lst);
    DirCacheNoteEntry(source.host, false);
    DirCacheNoteEntry(target.host, true);
    return 0;
}

bool DosExists(const char *dosPath)
{
    static HostEntry e;
    SettleDeferredChanges();
    return ResolveDosPath(dosPath, &e) && EntryPresent(&e);
}

EntryKind DosEntryKind(const char *dosPath)
{
    static HostEntry e;
    SettleDeferredChanges();
    if (!ResolveDosPath(dosPath, &e))
        return ENTRY_NONE;
    struct stat lst;
    if (e.err != 0)
        return ENTRY_OTHER;
    if (!EntryLstat(&e, &lst))
        return ENTRY_NONE;
    return S_ISREG(lst.st_mode) || S_ISLNK(lst.st_mode) ? ENTRY_FILE : ENTRY_OTHER;
}

// ---- 9. The rotation's steps -----------------------------------------------------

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
    static HostEntry cur, keep;
    SettleDeferredChanges();
    FailureClear();
    if (!ResolveDosPath(current, &cur))
        return -1;
    SettleStaleAttributes(cur.host);
    int err = 0;
    if (cur.isRoot || cur.err != 0 || !cur.exists)
        err = cur.err != 0 ? cur.err : cur.isRoot ? EISDIR : ENOENT;
    else if (FaultCheck(FAULT_RENAME, current))
        err = errno;
    else if (!ResolveDosPath(old, &keep))
        return -1;
    else if (keep.isRoot)
        err = EISDIR;
    else if (EntryPresent(&keep))
        err = keep.err != 0 ? keep.err : EEXIST;
    else if (!InsideWriteArea(cur.host) || !InsideWriteArea(keep.host))
        err = EACCES;
    if (err == 0) {
        CountDiskChange();
        if (link(cur.host, keep.host) != 0) {
            err = errno;
            if (err == EPERM || err == EOPNOTSUPP || err == EXDEV || err == EMLINK || err == ENOSYS)
                err = CopyFile(cur.host, keep.host) == 0 ? 0 : errno;
        }
    }
    if (err != 0) {
        FailureNote(cur.host, err);
        errno = err;
        return -1;
    }
    SyncDirectoryOf(keep.host);
    DirCacheNoteEntry(keep.host, true);
    return 0;
}

int DosReplace(const char *replacement, const char *current)
{
    static HostEntry repl, cur;
    SettleDeferredChanges();
    FailureClear();
    if (!ResolveDosPath(replacement, &repl))
        return -1;
    int err = 0;
    struct stat lst;
    if (repl.isRoot || repl.err != 0 || !EntryLstat(&repl, &lst) || !S_ISREG(lst.st_mode))
        err = repl.err != 0 ? repl.err : repl.isRoot ? EISDIR : repl.exists ? EINVAL : ENOENT;
    else if (FaultCheck(FAULT_RENAME, replacement))
        err = errno;
    else if (!ResolveDosPath(current, &cur))
        return -1;
    else if (cur.isRoot || cur.err != 0)
        err = cur.err != 0 ? cur.err : EISDIR;
    else if (!InsideWriteArea(repl.host) || !InsideWriteArea(cur.host))
        err = EACCES;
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
    if (err != 0) {
        FailureNote(repl.host, err);
        errno = err;
        return -1;
    }
    SyncDirectoryOf(cur.host);
    DirCacheNoteEntry(repl.host, false);
    DirCacheNoteEntry(cur.host, true);
    return 0;
}

// ---- 10. Memory blocks ---------------------------------------------------------

void *DosObtainPages(size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    void *map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return map == MAP_FAILED ? nullptr : map;
}

void DosReleasePages(void *block, size_t bytes)
{
    if (block != nullptr)
        munmap(block, bytes);
}
