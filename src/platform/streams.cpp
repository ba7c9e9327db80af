// DOS streams: the table of open streams and the functions that stdio
// calls for them (binary blocks read ahead of use, translated text, the
// writes, seeks and the close).
#include "platform/streams.h"
#include "platform/attribute_codec.h"
#include "platform/clock.h"
#include "platform/faults.h"
#include "platform/host_io.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

static const unsigned char CTRL_Z = 0x1A;

static DosStream *OpenStreams[OPEN_STREAMS_MAX];
static int LastFound;

DosStream *FindStream(FILE *f)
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

bool RegisterStream(DosStream *s)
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

bool IsWriteStream(const DosStream *s)
{
    return s->kind == STREAM_BINARY_WRITE || s->kind == STREAM_TEXT_WRITE;
}

// A durable file's bytes since the last push go to the disk once they are
// DURABLE_PUSH or more. This only starts the write-back; what fails shows
// at the fsync.
void PushWritten(int fd, off_t written, off_t *pushed)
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
bool EndRewrite(DosStream *s)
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
const unsigned char *BinaryBytes(DosStream *s, size_t from, size_t to, unsigned char *scratch)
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
ssize_t ReadBinary(DosStream *s, void *buf, size_t size)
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
    case STREAM_BINARY_READ: return ReadBinary(s, buf, size);
    case STREAM_TEXT_READ:
    case STREAM_TEXT_WRITE: return ReadText(s, buf, size);
    case STREAM_BINARY_WRITE: break;
    }
    errno = EBADF;
    return -1;
}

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
int StreamClose(void *cookie)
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

cookie_io_functions_t StreamFunctions()
{
    return {StreamRead, StreamWrite, StreamSeek, StreamClose};
}

bool PrepareBinaryRead(DosStream *s)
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

// The open streams that carry stale attributes.
static int OpenStale;

void TakeOnStale(DosStream *s, const StaleAttributes *stale)
{
    s->stale = *stale;
    if (stale->used)
        OpenStale++;
}

void PassOnStale(DosStream *s)
{
    s->stale.used = false;
    OpenStale--;
}

void ShedOpenStale(DosStream *s)
{
    if (!s->stale.used)
        return;
    s->stale.used = false;
    OpenStale--;
    ShedStoredValue(s->fd, nullptr);
}

void ShedOpenStaleOf(const char *host)
{
    if (OpenStale > 0)
        for (int i = 0; i < StreamSlotsUsed; i++) {
            DosStream *s = OpenStreams[i];
            if (s != nullptr && s->stale.used && strcmp(s->host, host) == 0)
                ShedOpenStale(s);
        }
}

void EndOpenRewrites()
{
    for (DosStream *s : OpenStreams)
        if (s != nullptr) {
            ShedOpenStale(s);
            if (s->rewriting) {
                fflush(s->file);
                EndRewrite(s);
            }
        }
}
