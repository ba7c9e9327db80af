// A stream written ahead.
#include "platform/write_ahead.h"
#include "platform/failure.h"
#include "platform/faults.h"
#include "platform/host_io.h"
#include "platform/streams.h"
#include "work/work.h"

#include <cerrno>
#include <cstdlib>
#include <stdio_ext.h>
#include <unistd.h>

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
    int64_t produced;  // bytes given by `produce`
    int64_t written;   // of those, bytes on the file
    bool ended;
    int writeErr;  // the write that failed, or 0
    int syncErr;   // the fsync that failed, or 0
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
    if (s == nullptr || s->kind != STREAM_BINARY_WRITE || s->written != 0 || s->rewriting || s->ahead != nullptr ||
        Ahead.stream != nullptr || __fpending(f) != 0 || FaultNamed(FAULT_WRITE, s->dosName))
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
size_t WriteStandIn(DosStream *s, size_t size, size_t count)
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
bool EndAhead(DosStream *s, bool *synced, int *err)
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
