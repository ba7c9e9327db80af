// Batched lookups of stat and user.DOSATTRIB, through io_uring or plainly.
// Divisions, in order:
//   1. Which path serves the process
//   2. The plain path
//   3. The io_uring path
//   4. Fetching a batch
//   5. A stream of lookups
//   6. The directories of a stream
#include "platform/lookahead.h"
#include "platform/layer.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>

#ifdef KORVANT_HAVE_URING
#include <liburing.h>
#endif

static const char DOSATTRIB_NAME[] = "user.DOSATTRIB";

// ---- 1. Which path serves the process ---------------------------------------

enum RingState { RING_UNTRIED, RING_READY, RING_UNUSABLE };

static RingState RingStatus = RING_UNTRIED;
static bool PlainForced;
static char PathNote[160] = "io_uring not yet tried";

static void NoteWhy(const char *text)
{
    snprintf(PathNote, sizeof PathNote, "%s", text);
}

// ---- 2. The plain path --------------------------------------------------------

// getxattrat came with Linux 6.13 under the number that every architecture
// shares for new calls; the C library may not know it yet.
#if !defined(SYS_getxattrat) && (defined(__x86_64__) && !defined(__ILP32__) || defined(__aarch64__))
#define SYS_getxattrat 464
#endif

#ifdef SYS_getxattrat
struct XattrArgs {
    uint64_t value;     // the kernel's __aligned_u64 pointer to the buffer
    uint32_t size;
    uint32_t flags;
};
// Set by whichever thread meets ENOSYS first; the others may try once more.
static std::atomic<bool> GetxattratGone;
#else
static const bool GetxattratGone = true;
#endif
static bool GetxattratForgone;

// The attribute of the entry that the stat just found: relative to its
// directory where the kernel can, else by the full path.
static void ReadAttributePlainly(const LookaheadRequest *r, LookaheadResult *o)
{
    ssize_t got = -1;
    bool done = false;
#ifdef SYS_getxattrat
    if (!GetxattratGone && !GetxattratForgone) {
        XattrArgs args;
        args.value = (uint64_t)(uintptr_t)o->attr;
        args.size = LOOKAHEAD_ATTR_MAX;
        args.flags = 0;
        unsigned flags = r->noFollow ? (unsigned)AT_SYMLINK_NOFOLLOW : 0u;
        got = syscall(SYS_getxattrat, r->dirfd, r->name, flags, DOSATTRIB_NAME, &args, sizeof args);
        if (got >= 0 || errno != ENOSYS)
            done = true;
        else
            GetxattratGone.store(true, std::memory_order_relaxed);
    }
#endif
    if (!done)
        got = r->noFollow ? lgetxattr(r->fullPath, DOSATTRIB_NAME, o->attr, LOOKAHEAD_ATTR_MAX)
                          : getxattr(r->fullPath, DOSATTRIB_NAME, o->attr, LOOKAHEAD_ATTR_MAX);
    if (got >= 0) {
        o->attrErrno = 0;
        o->attrLength = (int)got;
    } else {
        o->attrErrno = errno;
        o->attrLength = 0;
    }
}

// Descriptors opened ahead stay below half the process's limit, as it was
// when the stream started: the run's own opens must never find the table
// full because of them.
static std::atomic<int> OpenAheadBelow;

static void NoteDescriptorLimit()
{
    struct rlimit limit;
    int below = 1024;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        below = limit.rlim_cur / 2 < 1024 ? (int)(limit.rlim_cur / 2) : 1024;
    OpenAheadBelow.store(below, std::memory_order_relaxed);
}

// The process's descriptor table grown at once to the descriptors opened
// ahead, while no worker runs. Grown later, while the table is shared by
// threads, each growth waits for the kernel's readers to be done (a grace
// period, milliseconds), and lookups opening directories wait behind it: a
// check of 16,383 labels on 15 cores took 38 ms instead of 15.
static void ReserveDescriptorTable()
{
    int top = OpenAheadBelow.load(std::memory_order_relaxed) - 1;
    int base = open("/", O_PATH | O_CLOEXEC);
    if (base < 0)
        return;
    if (top > base) {
        int high = fcntl(base, F_DUPFD_CLOEXEC, top);
        if (high >= 0)
            close(high);
    }
    close(base);
}

// The plain file just found, opened as the request asks: the same file,
// else no descriptor.
static void OpenWritable(const LookaheadRequest *r, LookaheadResult *o)
{
    if (!S_ISREG(o->st.st_mode) || o->st.st_nlink != 1)
        return;
    int fd = open(r->fullPath, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    if (fd >= OpenAheadBelow.load(std::memory_order_relaxed) || fstat(fd, &o->opened) != 0 ||
        o->opened.st_dev != o->st.st_dev || o->opened.st_ino != o->st.st_ino) {
        close(fd);
        return;
    }
    o->fd = fd;
}

// The attribute's buffer and the second stat are left as they were: zeroing
// the whole result, nine cache lines most often last held by the caller's
// core, was half of this function's own time in a profile.
static void FetchPlainly(const LookaheadRequest *r, LookaheadResult *o)
{
    o->statErrno = 0;
    o->attrErrno = 0;
    o->attrLength = 0;
    o->fd = -1;
    o->otherSpelling = -1;
    o->alsoOtherSpelling = -1;
    if (fstatat(r->dirfd, r->name, &o->st, r->noFollow ? AT_SYMLINK_NOFOLLOW : 0) != 0) {
        o->statErrno = errno;
        memset(&o->st, 0, sizeof o->st);
        o->attrErrno = LOOKAHEAD_NOT_READ;
        return;
    }
    ReadAttributePlainly(r, o);
    if (r->openWritable)
        OpenWritable(r, o);
    // A file about to be rewritten in place may not have a twin of another
    // case beside it; its directory is read here rather than in the pass.
    if ((o->fd >= 0 && !r->spellingByPrevious) || r->alsoName != nullptr) {
        int also = -1;
        int own = OtherSpellingInDirectory(r->fullPath, r->alsoName, &also);
        if (o->fd >= 0 && !r->spellingByPrevious)
            o->otherSpelling = own;
        o->alsoOtherSpelling = also;
    }
}

// ---- 3. The io_uring path -------------------------------------------------------

#ifdef KORVANT_HAVE_URING

// Each request in flight takes two entries: the statx, and the attribute
// read linked to it so that the kernel skips the read when the stat fails.
// The ring is kept full: a finished request's place is taken by the next.
enum { RING_ENTRIES = 256, RING_SLOTS = RING_ENTRIES / 2 };

// The kernel serves the requests on worker threads. On many cores its
// default spreads a batch over dozens of them, which only get in each
// other's way: on 15 cores four workers served the benchmark's 16,383
// lookups in about half the time. With fewer cores the default does best.
enum { RING_WORKERS = 4 };

static struct io_uring Ring;
static pid_t RingOwner;
static int RingCores;                    // usable by the process when the ring was set up
static struct statx RingStats[RING_SLOTS];

static void LimitRingWorkers()
{
    RingCores = PlatformUsableCores();
    if (RingCores < RING_WORKERS)
        return;
    unsigned workers[2] = { RING_WORKERS, RING_WORKERS };   // bounded, unbounded
    io_uring_register_iowq_max_workers(&Ring, workers);     // a kernel without it keeps its default
}

static void SetUpRing()
{
    int rc = io_uring_queue_init(RING_ENTRIES, &Ring, 0);
    if (rc < 0) {
        if (rc == -EPERM)
            NoteWhy("io_uring_setup refused (EPERM): kernel.io_uring_disabled or a seccomp filter");
        else if (rc == -ENOSYS)
            NoteWhy("io_uring_setup missing (ENOSYS): an older kernel or a seccomp filter");
        else
            snprintf(PathNote, sizeof PathNote, "io_uring_setup failed: %s", strerror(-rc));
        RingStatus = RING_UNUSABLE;
        return;
    }
    struct io_uring_probe *probe = io_uring_get_probe_ring(&Ring);
    bool statx = probe != nullptr && io_uring_opcode_supported(probe, IORING_OP_STATX);
    bool getxattr = probe != nullptr && io_uring_opcode_supported(probe, IORING_OP_GETXATTR);
    if (probe != nullptr)
        io_uring_free_probe(probe);
    if (!statx || !getxattr) {
        if (probe == nullptr)
            NoteWhy("the io_uring probe failed: an older kernel");
        else
            NoteWhy(statx ? "the kernel's io_uring lacks IORING_OP_GETXATTR"
                          : "the kernel's io_uring lacks IORING_OP_STATX");
        io_uring_queue_exit(&Ring);
        RingStatus = RING_UNUSABLE;
        return;
    }
    LimitRingWorkers();
    // A child of fork gets no view of our ring; it sets up its own.
    io_uring_ring_dontfork(&Ring);
    RingOwner = getpid();
    RingStatus = RING_READY;
    NoteWhy("io_uring");
}

static bool RingUsable()
{
    if (RingStatus == RING_READY && RingOwner != getpid()) {
        close(Ring.ring_fd);
        memset(&Ring, 0, sizeof Ring);
        RingStatus = RING_UNTRIED;
    }
    if (RingStatus == RING_UNTRIED)
        SetUpRing();
    return RingStatus == RING_READY;
}

static void StatFromStatx(const struct statx *x, struct stat *st)
{
    memset(st, 0, sizeof *st);
    st->st_dev = makedev(x->stx_dev_major, x->stx_dev_minor);
    st->st_ino = x->stx_ino;
    st->st_mode = x->stx_mode;
    st->st_nlink = x->stx_nlink;
    st->st_uid = x->stx_uid;
    st->st_gid = x->stx_gid;
    st->st_rdev = makedev(x->stx_rdev_major, x->stx_rdev_minor);
    st->st_size = (off_t)x->stx_size;
    st->st_blksize = (blksize_t)x->stx_blksize;
    st->st_blocks = (blkcnt_t)x->stx_blocks;
    st->st_atim.tv_sec = x->stx_atime.tv_sec;
    st->st_atim.tv_nsec = x->stx_atime.tv_nsec;
    st->st_mtim.tv_sec = x->stx_mtime.tv_sec;
    st->st_mtim.tv_nsec = x->stx_mtime.tv_nsec;
    st->st_ctim.tv_sec = x->stx_ctime.tv_sec;
    st->st_ctim.tv_nsec = x->stx_ctime.tv_nsec;
}

// A completion's tag: the request, its slot, and which of its two entries.
static uint64_t RingTag(int request, int slot, int second)
{
    return ((uint64_t)request << 9) | ((uint64_t)slot << 1) | (uint64_t)second;
}

static void QueueRequest(const LookaheadRequest *r, LookaheadResult *o, int request, int slot)
{
    memset(o, 0, sizeof *o);
    // The ring only looks: nothing is opened through it.
    o->fd = -1;
    o->otherSpelling = -1;
    o->alsoOtherSpelling = -1;
    struct io_uring_sqe *sqe = io_uring_get_sqe(&Ring);
    // The ring's attribute read follows a link: an entry that the stat finds
    // to be one is judged by the stat alone.
    int flags = AT_STATX_SYNC_AS_STAT | (r->noFollow ? AT_SYMLINK_NOFOLLOW : 0);
    io_uring_prep_statx(sqe, r->dirfd, r->name, flags, STATX_BASIC_STATS, &RingStats[slot]);
    sqe->flags |= IOSQE_IO_LINK;
    io_uring_sqe_set_data64(sqe, RingTag(request, slot, 0));
    sqe = io_uring_get_sqe(&Ring);
    io_uring_prep_getxattr(sqe, DOSATTRIB_NAME, o->attr, r->fullPath, LOOKAHEAD_ATTR_MAX);
    io_uring_sqe_set_data64(sqe, RingTag(request, slot, 1));
}

// Takes one completion into its result; true when it was the second entry
// of its request, which frees the request's slot.
static bool TakeCompletion(const struct io_uring_cqe *cqe, LookaheadResult *out)
{
    uint64_t tag = io_uring_cqe_get_data64(cqe);
    LookaheadResult *o = &out[tag >> 9];
    int slot = (int)((tag >> 1) & (RING_SLOTS * 2 - 1));
    if ((tag & 1) == 0) {
        if (cqe->res == 0)
            StatFromStatx(&RingStats[slot], &o->st);
        else
            o->statErrno = -cqe->res;
        return false;
    }
    if (cqe->res >= 0)
        o->attrLength = cqe->res;
    else
        o->attrErrno = -cqe->res;
    return true;
}

// The requests of a batch not yet taken: the ring takes them from the
// front, this thread and its helpers from the back, until the two meet.
// Front and back share one word, so that a request is taken exactly once.
static std::atomic<uint64_t> Untaken;

static bool Take(bool fromFront, int *request)
{
    uint64_t now = Untaken.load(std::memory_order_relaxed);
    for (;;) {
        uint32_t front = (uint32_t)(now >> 32), back = (uint32_t)now;
        if (front >= back)
            return false;
        uint32_t taken = fromFront ? front++ : --back;
        if (Untaken.compare_exchange_weak(now, ((uint64_t)front << 32) | back, std::memory_order_relaxed)) {
            *request = (int)taken;
            return true;
        }
    }
}

static bool TakeFront(int *request)
{
    return Take(true, request);
}

static bool TakeBack(int *request)
{
    return Take(false, request);
}

static bool AnyUntaken()
{
    uint64_t now = Untaken.load(std::memory_order_relaxed);
    return (uint32_t)(now >> 32) < (uint32_t)now;
}

// Where cores are left over beside the ring's workers and this thread, a
// few helper threads serve the back of a large batch with plain calls.
enum { BACK_HELPERS_MOST = 3, BACK_HELPED_BATCH = 256 };

struct BackShare {
    const LookaheadRequest *req;
    LookaheadResult *out;
};

static void *ServeBack(void *arg)
{
    const BackShare *share = (const BackShare *)arg;
    int i;
    while (TakeBack(&i))
        FetchPlainly(&share->req[i], &share->out[i]);
    return nullptr;
}

static int BackHelpersSet = -1;

static int BackHelpers(int n)
{
    if (BackHelpersSet >= 0)
        return BackHelpersSet < BACK_HELPERS_MOST ? BackHelpersSet : BACK_HELPERS_MOST;
    if (n < BACK_HELPED_BATCH)
        return 0;
    int spare = RingCores - RING_WORKERS - 1;
    return spare < 0 ? 0 : spare < BACK_HELPERS_MOST ? spare : BACK_HELPERS_MOST;
}

// Serves all `n` requests through the ring, the front of the batch by the
// kernel's workers and the back by this thread's own calls (and those of
// its helpers) while they work. False when the ring failed under us; the
// caller then serves them all plainly.
static bool FetchThroughRing(const LookaheadRequest *req, LookaheadResult *out, int n)
{
    Untaken.store((uint64_t)(uint32_t)n, std::memory_order_relaxed);
    BackShare share = { req, out };
    PlatformThread helpers[BACK_HELPERS_MOST];
    int started = 0;
    int wanted = BackHelpers(n);
    for (; started < wanted; started++)
        if (!PlatformStartThread(&helpers[started], ServeBack, &share))
            break;
    int freeSlots[RING_SLOTS];
    int freeCount = 0;
    for (int slot = RING_SLOTS - 1; slot >= 0; slot--)
        freeSlots[freeCount++] = slot;
    int unsubmitted = 0;    // entries queued that the kernel has not taken
    int outstanding = 0;    // entries taken whose completion is still to come
    int stalls = 0;         // waits in a row that neither took nor completed anything
    bool failed = false;
    while (AnyUntaken() || unsubmitted > 0 || outstanding > 0) {
        int next;
        while (freeCount > 0 && TakeFront(&next)) {
            QueueRequest(&req[next], &out[next], next, freeSlots[--freeCount]);
            unsubmitted += 2;
        }
        // Work left for this thread: the kernel takes what is queued and
        // this thread serves a request from the back itself; else it waits.
        int back = -1;
        bool serving = TakeBack(&back);
        // A helper may have taken the last request since the loop looked:
        // with nothing in the ring either, there is nothing to wait for.
        if (!serving && unsubmitted == 0 && outstanding == 0)
            continue;
        // An entry that fails already at submission (a name too long) ends
        // the kernel's intake early; the next call passes the rest.
        int rc = serving ? io_uring_submit(&Ring) : io_uring_submit_and_wait(&Ring, 1);
        if (serving)
            FetchPlainly(&req[back], &out[back]);
        if (rc == -EINTR)
            continue;
        if (rc < 0) {
            failed = true;
            break;
        }
        unsubmitted -= rc;
        outstanding += rc;
        unsigned head;
        unsigned seen = 0;
        struct io_uring_cqe *cqe;
        io_uring_for_each_cqe(&Ring, head, cqe) {
            if (TakeCompletion(cqe, out))
                freeSlots[freeCount++] = (int)((io_uring_cqe_get_data64(cqe) >> 1) & (RING_SLOTS * 2 - 1));
            seen++;
        }
        io_uring_cq_advance(&Ring, seen);
        outstanding -= (int)seen;
        if (!serving) {
            stalls = rc == 0 && seen == 0 ? stalls + 1 : 0;
            if (stalls > 3) {
                failed = true;
                break;
            }
        }
    }
    // The helpers stop when nothing is left to take; nothing else may
    // write into the results once they are served plainly.
    if (failed)
        Untaken.store(0, std::memory_order_relaxed);
    for (int i = 0; i < started; i++)
        PlatformJoin(&helpers[i]);
    if (failed) {
        while (outstanding > 0) {
            struct io_uring_cqe *cqe = nullptr;
            int rc = io_uring_wait_cqe(&Ring, &cqe);
            if (rc == -EINTR)
                continue;
            if (rc < 0)
                break;
            io_uring_cqe_seen(&Ring, cqe);
            outstanding--;
        }
        io_uring_queue_exit(&Ring);
        RingStatus = RING_UNUSABLE;
        NoteWhy("io_uring failed during a batch");
        return false;
    }
    for (int i = 0; i < n; i++) {
        LookaheadResult *o = &out[i];
        // A link cut short by its partner's failure at submission says
        // nothing about this entry: ask again plainly.
        if (o->statErrno == ECANCELED || (o->statErrno == 0 && o->attrErrno == ECANCELED)) {
            FetchPlainly(&req[i], o);
        } else if (o->statErrno != 0) {
            memset(&o->st, 0, sizeof o->st);
            o->attrErrno = LOOKAHEAD_NOT_READ;
            o->attrLength = 0;
            memset(o->attr, 0, sizeof o->attr);
        }
    }
    return true;
}

#else

static bool RingUsable()
{
    if (RingStatus == RING_UNTRIED) {
        NoteWhy("built without liburing");
        RingStatus = RING_UNUSABLE;
    }
    return false;
}

static bool FetchThroughRing(const LookaheadRequest *, LookaheadResult *, int)
{
    return false;
}

#endif

// ---- 4. Fetching a batch ----------------------------------------------------------

void LookaheadFetch(const LookaheadRequest *req, LookaheadResult *out, int n)
{
    if (n <= 0)
        return;
    if (!PlainForced && RingUsable() && FetchThroughRing(req, out, n))
        return;
    for (int i = 0; i < n; i++)
        FetchPlainly(&req[i], &out[i]);
}

bool LookaheadUsesUring()
{
    return !PlainForced && RingUsable();
}

const char *LookaheadPathNote()
{
    if (PlainForced)
        return "the plain path is forced";
    RingUsable();
    return PathNote;
}

bool LookaheadUsesGetxattrat()
{
    return !GetxattratGone && !GetxattratForgone;
}

void LookaheadForcePlain(bool on)
{
    PlainForced = on;
}

void LookaheadForgoGetxattrat(bool on)
{
    GetxattratForgone = on;
}

void LookaheadSetBackHelpers(int helpers)
{
#ifdef KORVANT_HAVE_URING
    BackHelpersSet = helpers;
#else
    (void)helpers;
#endif
}

// ---- 5. A stream of lookups -------------------------------------------------------

// The caller's pass walks the entries in order and needs each answer in
// order; workers take entries from the front as they are published, so the
// answer is most often there when it is asked for.
struct LookaheadStream {
    LookaheadRequest *req;
    LookaheadPrepare prepare;
    LookaheadRetry retry;
    LookaheadResult *out;
    int capacity;
    int workers;
    PlatformThread thread[LOOKAHEAD_WORKERS_MOST];
};

static LookaheadStream Stream;
static void ReleaseHeldDirectories();
static void DecideHolding();
// The published end and the stop share the word the workers sleep on, so
// that neither can be missed between a look and the sleep.
enum { STREAM_STOP = 1 << 30 };
// Each on a line of its own: the first entry not yet taken passes between
// the servers at every take, while the other two are read at every entry
// and seldom written; on one line with it they missed the cache each time.
alignas(64) static std::atomic<int> StreamEnd;
alignas(64) static std::atomic<int> StreamNext;          // the first entry not yet taken
alignas(64) static std::atomic<bool> CallerWaiting;
static std::atomic<int> StreamDone[LOOKAHEAD_STREAM_MOST];   // seq + 1 once served
static int StreamWorkersSet = -1;

static bool Missed(const LookaheadResult *o)
{
    return o->statErrno == ENOENT || o->statErrno == ENOTDIR;
}

static void ServePlace(int place)
{
    if (Stream.prepare != nullptr)
        Stream.prepare(place);
    FetchPlainly(&Stream.req[place], &Stream.out[place]);
    if (Stream.retry != nullptr && Missed(&Stream.out[place]) && Stream.retry(place))
        FetchPlainly(&Stream.req[place], &Stream.out[place]);
}

static void ServeEntry(int seq)
{
    int place = seq % Stream.capacity;
    ServePlace(place);
    StreamDone[place].store(seq + 1);
    if (CallerWaiting.load())
        PlatformWake(&StreamDone[place]);
}

// A server takes a few entries at a time: the word that hands them out
// passes between the cores at every take (2 cores, 16,383 lookups: taken
// one by one, 1.5 ms more for the workers and 2 ms more for the caller;
// eight at a time, 0.8 ms more than sixteen). More than sixteen made the
// stream of fifteen workers slower.
enum { STREAM_CLAIM = 16 };

// Up to STREAM_CLAIM entries from `seq`, the first not yet taken, to `end`;
// none when another server took `seq` first.
static int TakeEntries(int seq, int end)
{
    int claim = end - seq < STREAM_CLAIM ? end - seq : STREAM_CLAIM;
    return StreamNext.compare_exchange_strong(seq, seq + claim) ? claim : 0;
}

static void *StreamWorker(void *)
{
    for (;;) {
        int end = StreamEnd.load();
        if (end & STREAM_STOP)
            return nullptr;
        int seq = StreamNext.load();
        if (seq < end) {
            int taken = TakeEntries(seq, end);
            for (int k = 0; k < taken; k++)
                ServeEntry(seq + k);
            continue;
        }
        PlatformWaitWhile(&StreamEnd, end);
    }
}

static int StreamWorkers(int most)
{
    if (StreamWorkersSet >= 0)
        return StreamWorkersSet < LOOKAHEAD_WORKERS_MOST ? StreamWorkersSet : LOOKAHEAD_WORKERS_MOST;
    int cores = PlatformUsableCores();
    if (most > LOOKAHEAD_WORKERS_MOST)
        most = LOOKAHEAD_WORKERS_MOST;
    // On two cores a third thread that serves lookups slowed them all (the
    // check: 3 ms more): there the caller is the other server.
    if (cores >= 2 && cores <= PLATFORM_FEW_CORES)
        cores--;
    return cores < most ? cores : most;
}

void LookaheadStreamStart(LookaheadRequest *req, LookaheadResult *out, int capacity, LookaheadPrepare prepare,
                          int workersMost, LookaheadRetry retry)
{
    LookaheadStreamStop();
    NoteDescriptorLimit();
    ReserveDescriptorTable();
    DecideHolding();
    Stream.req = req;
    Stream.prepare = prepare;
    Stream.retry = retry;
    Stream.out = out;
    Stream.capacity = capacity < LOOKAHEAD_STREAM_MOST ? capacity : LOOKAHEAD_STREAM_MOST;
    StreamEnd.store(0);
    StreamNext.store(0);
    for (int i = 0; i < Stream.capacity; i++)
        StreamDone[i].store(0);
    int wanted = StreamWorkers(workersMost);
    for (Stream.workers = 0; Stream.workers < wanted; Stream.workers++)
        if (!PlatformStartThread(&Stream.thread[Stream.workers], StreamWorker, nullptr))
            break;
}

// Entries from `from` to `end` served at once, through io_uring where the
// kernel allows it: for a stream that got no worker thread.
static void ServeRange(int from, int end)
{
    while (from < end) {
        int place = from % Stream.capacity;
        int n = end - from < Stream.capacity - place ? end - from : Stream.capacity - place;
        if (Stream.prepare != nullptr)
            for (int k = 0; k < n; k++)
                Stream.prepare(place + k);
        LookaheadFetch(&Stream.req[place], &Stream.out[place], n);
        for (int k = 0; k < n; k++) {
            if (Stream.retry != nullptr && Missed(&Stream.out[place + k]) && Stream.retry(place + k))
                FetchPlainly(&Stream.req[place + k], &Stream.out[place + k]);
            StreamDone[place + k].store(from + k + 1);
        }
        from += n;
    }
}

void LookaheadStreamPublish(int end)
{
    int before = StreamEnd.exchange(end);
    if (Stream.workers == 0) {
        StreamNext.store(end);
        ServeRange(before, end);
        return;
    }
    PlatformWake(&StreamEnd);
}

// Waiting costs more than a lookup: while its entry is being served, the
// caller serves the next untaken ones itself, and sleeps only when none is
// left and a short spin has not seen the answer come.
enum { STREAM_SPINS = 2000 };

const LookaheadResult *LookaheadStreamWait(int seq)
{
    int place = seq % Stream.capacity;
    int spins = 0;
    while (StreamDone[place].load() != seq + 1) {
        int next = StreamNext.load();
        int end = StreamEnd.load() & ~STREAM_STOP;
        if (next < end) {
            // As a worker serves them; nobody waits while the caller serves.
            int taken = TakeEntries(next, end);
            for (int k = 0; k < taken; k++)
                ServeEntry(next + k);
            continue;
        }
        if (++spins < STREAM_SPINS) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#elif defined(__aarch64__)
            __asm__ __volatile__("yield");
#endif
            continue;
        }
        CallerWaiting.store(true);
        int now = StreamDone[place].load();
        if (now != seq + 1)
            PlatformWaitWhile(&StreamDone[place], now);
        CallerWaiting.store(false);
    }
    return &Stream.out[place];
}

void LookaheadStreamStop()
{
    if (Stream.workers > 0) {
        StreamEnd.fetch_or(STREAM_STOP);
        PlatformWake(&StreamEnd);
        for (int i = 0; i < Stream.workers; i++)
            PlatformJoin(&Stream.thread[i]);
    }
    memset(&Stream, 0, sizeof Stream);
    ReleaseHeldDirectories();
}

void LookaheadSetStreamWorkers(int workers)
{
    StreamWorkersSet = workers;
}

// ---- 6. The directories of a stream ------------------------------------------------

// A table that the workers share without a lock: a slot is claimed by one
// compare-and-swap, and its path and descriptor are read only once its
// state says they are written. A directory being opened is passed by (its
// lookup takes the whole path), so that nobody waits and no directory is
// held twice.
enum { HELD_SLOTS = 1024, HELD_MOST = 768, HELD_TEXT = 64 * 1024 };
enum { HELD_EMPTY, HELD_OPENING, HELD_OPEN, HELD_UNOPENED, HELD_LOST };

struct HeldDirectory {
    std::atomic<int> state;
    uint32_t hash;
    uint32_t length;
    uint32_t text;      // where its path starts in HeldText
    int fd;
};

static HeldDirectory Held[HELD_SLOTS];
static bool Holding;                     // set as a stream starts
static int HoldingSet = -1;
static char HeldText[HELD_TEXT];
static std::atomic<uint32_t> HeldTextUsed;
static std::atomic<int> HeldCount;       // slots claimed

// The claimed slot `d`, filled: its directory opened where it can be, its
// path kept either way so that the next lookups there need not try again.
static int HoldDirectory(HeldDirectory *d, const char *path, size_t length, uint32_t hash)
{
    int count = HeldCount.fetch_add(1, std::memory_order_relaxed);
    uint32_t at = HeldTextUsed.fetch_add((uint32_t)length + 1, std::memory_order_relaxed);
    if (count >= HELD_MOST || at + length + 1 > HELD_TEXT) {
        // Passed by from now on, like any slot of another directory.
        d->state.store(HELD_LOST, std::memory_order_release);
        return -1;
    }
    memcpy(HeldText + at, path, length);
    HeldText[at + length] = '\0';
    d->hash = hash;
    d->length = (uint32_t)length;
    d->text = at;
    // As the whole path's walk would go: links on the way are followed.
    int fd = open(HeldText + at, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && fd >= OpenAheadBelow.load(std::memory_order_relaxed)) {
        close(fd);
        fd = -1;
    }
    d->fd = fd;
    d->state.store(fd >= 0 ? HELD_OPEN : HELD_UNOPENED, std::memory_order_release);
    return fd;
}

bool LookaheadInHeldDirectory(LookaheadRequest *r)
{
    if (!Holding)
        return false;
    const char *path = r->fullPath;
    const char *slash = path != nullptr ? strrchr(path, '/') : nullptr;
    if (slash == nullptr || slash == path || slash[1] == '\0')
        return false;
    size_t length = (size_t)(slash - path);
    uint32_t hash = (uint32_t)HashBytes(path, length);
    for (uint32_t probe = 0; probe < HELD_SLOTS; probe++) {
        HeldDirectory *d = &Held[(hash + probe) & (HELD_SLOTS - 1)];
        int state = d->state.load(std::memory_order_acquire);
        if (state == HELD_EMPTY) {
            // A full table keeps the probes short: at most a few slots past
            // the limit are claimed, by threads that met it at once.
            if (HeldCount.load(std::memory_order_relaxed) >= HELD_MOST)
                return false;
            if (d->state.compare_exchange_strong(state, HELD_OPENING, std::memory_order_acq_rel)) {
                int fd = HoldDirectory(d, path, length, hash);
                if (fd < 0)
                    return false;
                r->dirfd = fd;
                r->name = slash + 1;
                return true;
            }
            // Taken under us: `state` holds what it became.
        }
        if (state == HELD_OPENING)
            return false;
        // The hash only passes most others by: the path itself decides.
        if (state == HELD_LOST || d->hash != hash || d->length != length ||
            memcmp(HeldText + d->text, path, length) != 0 || HeldText[d->text + length] != '\0')
            continue;
        if (state != HELD_OPEN)
            return false;
        r->dirfd = d->fd;
        r->name = slash + 1;
        return true;
    }
    return false;
}

void LookaheadSetDirectoryHolding(int hold)
{
    HoldingSet = hold;
}

// Many workers taking the same directories' descriptors at once cost more
// than the walks they spare.
static void DecideHolding()
{
    Holding = HoldingSet >= 0 ? HoldingSet != 0 : PlatformUsableCores() <= PLATFORM_FEW_CORES;
}

int LookaheadHeldDirectories()
{
    int n = 0;
    for (int i = 0; i < HELD_SLOTS; i++)
        n += Held[i].state.load(std::memory_order_relaxed) == HELD_OPEN ? 1 : 0;
    return n;
}

static int CompareDescriptors(const void *a, const void *b)
{
    int x = *(const int *)a, y = *(const int *)b;
    return x < y ? -1 : x > y ? 1 : 0;
}

static bool CloseRangeForgone;

void LookaheadForgoCloseRange(bool on)
{
    CloseRangeForgone = on;
}

// The held descriptors, closed a run of consecutive numbers at a time: the
// run opens little else while the check runs, so a few calls close them
// all, where one a directory kept the check's other core idle for most of a
// millisecond. Where the kernel has no close_range, one by one.
static void CloseHeldDescriptors(int *fds, int n)
{
    qsort(fds, (size_t)n, sizeof *fds, CompareDescriptors);
    for (int i = 0; i < n;) {
        int j = i + 1;
        while (j < n && fds[j] == fds[j - 1] + 1)
            j++;
        bool closed = false;
#ifdef SYS_close_range
        closed = j - i > 1 && !CloseRangeForgone &&
                 syscall(SYS_close_range, (unsigned)fds[i], (unsigned)fds[j - 1], 0u) == 0;
#endif
        for (int k = i; !closed && k < j; k++)
            close(fds[k]);
        i = j;
    }
}

// Once no worker runs: nothing holds a descriptor of the table any longer.
static void ReleaseHeldDirectories()
{
    if (HeldCount.load(std::memory_order_relaxed) == 0)
        return;
    static int fds[HELD_SLOTS];
    int n = 0;
    for (int i = 0; i < HELD_SLOTS; i++) {
        if (Held[i].state.load(std::memory_order_relaxed) == HELD_OPEN)
            fds[n++] = Held[i].fd;
        Held[i].state.store(HELD_EMPTY, std::memory_order_relaxed);
        Held[i].fd = -1;
    }
    CloseHeldDescriptors(fds, n);
    HeldTextUsed.store(0, std::memory_order_relaxed);
    HeldCount.store(0, std::memory_order_relaxed);
}
