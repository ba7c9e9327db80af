// Calls on an open DOS stream: close, positioned reads, writes, length,
// stamp and identity.
#include "platform/stream_calls.h"
#include "platform/clock.h"
#include "platform/deferred.h"
#include "platform/failure.h"
#include "platform/faults.h"
#include "platform/names.h"
#include "platform/streams.h"
#include "platform/write_ahead.h"
#include "work/work.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

static int CloseStream(FILE *f, bool durable)
{
    FailureClear();
    if (f == nullptr)
        return -1;
    DosStream *s = FindStream(f);
    if (s == nullptr)
        return fclose(f) == 0 ? 0 : -1;
    char host[PATH_MAX];
    // The failure is noted after fclose, so the path is copied out first and does not depend on
    // the record outliving the stream.
    CopyText(host, sizeof host, s->host);
    int rc = 0, err = 0;
    bool synced = false;
    // A failure here or in a later step only sets rc: the remaining steps still run, so the FILE
    // is released either way.
    if (s->ahead != nullptr && !EndAhead(s, &synced, &err))
        rc = -1;
    if (IsWriteStream(s)) {
        // An earlier DosWrite failed by a fault fails the close too, even when this flush
        // succeeds.
        if (fflush(f) != 0 || ferror(f) || s->writeFailed) {
            rc = -1;
            err = errno != 0 ? errno : EIO;
        }
        // EndRewrite runs whatever happened before; its errno is taken only when nothing has
        // failed yet.
        if (!EndRewrite(s) && rc == 0) {
            rc = -1;
            err = errno;
        }
        HandOnStale(s);
        CountDiskChange(&s->opened);
        // Must follow fflush, since fsync covers only bytes that have already left the stdio
        // buffer. It is skipped when EndAhead reported the sync as done.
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

void DosWriteDurably(FILE *f)
{
    DosStream *s = FindStream(f);
    if (s != nullptr && s->kind == STREAM_BINARY_WRITE)
        s->durable = true;
}

// For a binary read stream this only moves the record's position, so an offset past the end
// succeeds and shows up as a short read later.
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
        // A successful seek drops an end-of-file left by an earlier short read, as fseek does.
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
        // With length 100 and position 80, 20 bytes are available: two items of 10 are read here,
        // three go to fread below.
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

// The slow path reads the record as one item of `size` bytes, so a partly read record counts as
// READ_AT_READ_FAILED.
ReadAtOutcome DosReadAt(FILE *f, int32_t offset, void *buf, size_t size)
{
    // The sort reads two records per comparison: a record whose block is in
    // hand is copied without further ado.
    DosStream *s = FindStream(f);
    if (s != nullptr && s->kind == STREAM_BINARY_READ && s->cache != nullptr && !ReadsFaulted(s) && offset >= 0 &&
        size > 0 && (size_t)offset + size <= s->length) {
        size_t from = (size_t)offset;
        size_t block = from / BLOCK_SIZE;
        // First and last byte must share a loaded block. Were a block 4096 bytes, offset 4000 with
        // size 100 would end at byte 4099, in the next block, and take the slow path.
        if (s->loaded[block] && (from + size - 1) / BLOCK_SIZE == block) {
            FailureClear();
            if (feof_unlocked(f))
                clearerr_unlocked(f);
            memcpy(buf, s->cache + from, size);
            // Leaves the position where a seek and read would, so a following DosRead continues
            // after the record.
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

// A byte range of one stream, `upTo` exclusive.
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

// The result points into the stream's own cache, not to a copy.
const unsigned char *DosHoldWhole(FILE *f, size_t *length)
{
    DosStream *s = FindStream(f);
    if (s == nullptr || s->kind != STREAM_BINARY_READ || s->cache == nullptr || s->once || ReadsFaulted(s))
        return nullptr;
    if (s->length >= SHARED_HOLD_LEAST && !s->loaded[0]) {
        // Each half fills its own blocks and their flags.
        size_t blocks = (s->length + BLOCK_SIZE - 1) / BLOCK_SIZE;
        // The split falls on a block boundary, so no block or flag is shared between the threads.
        // Four full blocks and one byte make 5 blocks: the front takes 2, the back the other 3.
        HoldShare front = {s, 0, blocks / 2 * (size_t)BLOCK_SIZE};
        HoldShare back = {s, front.upTo, s->length};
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

// Clamps to the end of the file: at offset 90 of 100 bytes, a request for 20 gives 10. Neither
// faults nor the last failure are touched here.
size_t DosPeek(FILE *f, int32_t offset, void *buf, size_t length)
{
    DosStream *s = FindStream(f);
    if (s == nullptr || s->kind != STREAM_BINARY_READ || offset < 0 || (size_t)offset >= s->length)
        return 0;
    size_t n = s->length - (size_t)offset < length ? s->length - (size_t)offset : length;
    const unsigned char *bytes = BinaryBytes(s, (size_t)offset, (size_t)offset + n, (unsigned char *)buf);
    if (bytes == nullptr)
        return 0;
    // BinaryBytes may have filled `buf` itself; only bytes that lie elsewhere need copying.
    if (bytes != buf)
        memcpy(buf, bytes, n);
    return n;
}

size_t DosWrite(const void *buf, size_t size, size_t count, FILE *f)
{
    FailureClear();
    DosStream *s = FindStream(f);
    if (s != nullptr && FaultCheck(FAULT_WRITE, s->dosName)) {
        // Remembered so that the close fails as well, even if the caller ignores this result.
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
    // fstat does not see bytes still in the stdio buffer, so they are flushed first.
    if (s == nullptr || IsWriteStream(s))
        fflush(f);
    struct stat st;
    // A length of 2147483647 still fits the result; one byte more fails with EFBIG.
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

void IdentityOf(const struct stat *st, DosIdentity *id)
{
    id->device = (uint64_t)st->st_dev;
    id->inode = (uint64_t)st->st_ino;
    id->size = (int64_t)st->st_size;
    id->mtimeSec = (int64_t)st->st_mtim.tv_sec;
    id->mtimeNsec = st->st_mtim.tv_nsec;
}

// Answers from the stat kept in the record, not from a fresh fstat.
int DosStreamIdentity(FILE *f, DosIdentity *id)
{
    DosStream *s = FindStream(f);
    if (s == nullptr)
        return -1;
    IdentityOf(&s->opened, id);
    return 0;
}

// Size and time count too, so a file rewritten in place under the same inode differs; nanoseconds
// separate changes within one second.
bool DosSameIdentity(const DosIdentity *a, const DosIdentity *b)
{
    return a->device == b->device && a->inode == b->inode && a->size == b->size && a->mtimeSec == b->mtimeSec &&
           a->mtimeNsec == b->mtimeNsec;
}
