// Batched lookups of stat and user.DOSATTRIB.
// Divisions, in order:
//   1. The plain path
//   2. Fetching a batch
//   3. A stream of lookups
//   4. The directories of a stream
//   5. Settings for tests and benchmarks
#include "platform/lookahead.h"
#include "platform/host_io.h"
#include "platform/name_index.h"
#include "platform/names.h"
#include "platform/platform.h"
#include "work/work.h"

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

static const char DOSATTRIB_NAME[] = "user.DOSATTRIB";

// Written only while no stream runs, so the workers read it plainly.
static LookaheadSettings Settings;

// ---- 1. The plain path --------------------------------------------------------

// getxattrat came with Linux 6.13 under the number that every architecture
// shares for new calls; the C library may not know it yet.
#if !defined(SYS_getxattrat) && (defined(__x86_64__) && !defined(__ILP32__) || defined(__aarch64__))
#define SYS_getxattrat 464
#endif

#ifdef SYS_getxattrat
struct XattrArgs {
    uint64_t value;  // the kernel's __aligned_u64 pointer to the buffer
    uint32_t size;
    uint32_t flags;
};
// Set by whichever thread meets ENOSYS first; the others may try once more.
static bool GetxattratGone;
#else
static const bool GetxattratGone = true;
#endif

// The attribute of the entry that the stat just found: relative to its
// directory where the kernel can, else by the full path.
static void ReadAttributePlainly(const LookaheadRequest *r, LookaheadResult *o)
{
    ssize_t got = -1;
    bool done = false;
#ifdef SYS_getxattrat
    if (!WorkReadValue(&GetxattratGone) && !Settings.forgoGetxattrat) {
        XattrArgs args;
        args.value = (uint64_t)(uintptr_t)o->attr;
        args.size = LOOKAHEAD_ATTR_MAX;
        args.flags = 0;
        unsigned flags = r->noFollow ? (unsigned)AT_SYMLINK_NOFOLLOW : 0u;
        got = syscall(SYS_getxattrat, r->dirfd, r->name, flags, DOSATTRIB_NAME, &args, sizeof args);
        if (got >= 0 || errno != ENOSYS)
            done = true;
        else
            WorkPublishValue(&GetxattratGone, true);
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
static int OpenAheadBelow;

static void NoteDescriptorLimit()
{
    struct rlimit limit;
    int below = 1024;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        below = limit.rlim_cur / 2 < 1024 ? (int)(limit.rlim_cur / 2) : 1024;
    OpenAheadBelow = below;
}

// The process's descriptor table grown at once to the descriptors opened
// ahead, while no worker runs: grown later, while the table is shared by
// threads, each growth waits for the kernel's readers to be done, and
// lookups opening directories wait behind it.
static void ReserveDescriptorTable()
{
    int top = OpenAheadBelow - 1;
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
    if (fd >= OpenAheadBelow || fstat(fd, &o->opened) != 0 || o->opened.st_dev != o->st.st_dev ||
        o->opened.st_ino != o->st.st_ino) {
        close(fd);
        return;
    }
    o->fd = fd;
}

// The attribute's buffer and the second stat are left as they were: the
// whole result is nine cache lines, most often last held by another core.
static void FetchPlainly(const LookaheadRequest *r, LookaheadResult *o)
{
    o->statErrno = 0;
    o->attrErrno = 0;
    o->attrLength = 0;
    o->fd = -1;
    o->otherSpelling = -1;
    o->alsoOtherSpelling = -1;
    o->faultErr = 0;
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

// ---- 2. Fetching a batch ----------------------------------------------------------

void LookaheadFetch(const LookaheadRequest *req, LookaheadResult *out, int n)
{
    for (int i = 0; i < n; i++)
        FetchPlainly(&req[i], &out[i]);
}

// ---- 3. A stream of lookups -------------------------------------------------------

// The caller's pass walks the entries in order and needs each answer in
// order: a window of the work-ahead module whose items are the entries.
struct LookaheadStream {
    LookaheadRequest *req;
    LookaheadPrepare prepare;
    LookaheadRetry retry;
    LookaheadSeam seam;
    LookaheadResult *out;
    int capacity;
    WorkWindow *window;
};

static LookaheadStream Stream;
static void ReleaseHeldDirectories();
static void DecideHolding();

static bool Missed(const LookaheadResult *o)
{
    return o->statErrno == ENOENT || o->statErrno == ENOTDIR;
}

static void ServeEntry(void *, int seq)
{
    int place = seq % Stream.capacity;
    if (Stream.prepare != nullptr)
        Stream.prepare(place);
    LookaheadResult *o = &Stream.out[place];
    int faulted = Stream.seam != nullptr ? Stream.seam(place) : 0;
    if (faulted != 0) {
        o->faultErr = o->statErrno = faulted;
        memset(&o->st, 0, sizeof o->st);
        o->attrErrno = LOOKAHEAD_NOT_READ;
        o->attrLength = 0;
        o->fd = -1;
        o->otherSpelling = -1;
        return;
    }
    FetchPlainly(&Stream.req[place], &Stream.out[place]);
    if (Stream.retry != nullptr && Missed(&Stream.out[place]) && Stream.retry(place))
        FetchPlainly(&Stream.req[place], &Stream.out[place]);
}

void LookaheadStreamStart(LookaheadRequest *req, LookaheadResult *out, int capacity, LookaheadPrepare prepare,
                          int workersMost, LookaheadRetry retry, LookaheadSeam seam)
{
    LookaheadStreamStop();
    NoteDescriptorLimit();
    ReserveDescriptorTable();
    DecideHolding();
    Stream.req = req;
    Stream.prepare = prepare;
    Stream.retry = retry;
    Stream.seam = seam;
    Stream.out = out;
    Stream.capacity = capacity < LOOKAHEAD_STREAM_MOST ? capacity : LOOKAHEAD_STREAM_MOST;
    if (Settings.workers >= 0)
        WorkSetHelpers(Settings.workers);
    Stream.window = WorkStart(ServeEntry, nullptr, Stream.capacity,
                              workersMost < LOOKAHEAD_WORKERS_MOST ? workersMost : LOOKAHEAD_WORKERS_MOST);
    if (Settings.workers >= 0)
        WorkSetHelpers(-1);
}

void LookaheadStreamPublish(int end)
{
    WorkPublish(Stream.window, end);
}

const LookaheadResult *LookaheadStreamWait(int seq)
{
    WorkWaitFor(Stream.window, seq);
    return &Stream.out[seq % Stream.capacity];
}

void LookaheadStreamStop()
{
    WorkStop(Stream.window);
    memset(&Stream, 0, sizeof Stream);
    ReleaseHeldDirectories();
}

// ---- 4. The directories of a stream ------------------------------------------------

// A table that the workers share without a lock: a slot is claimed by one
// compare-and-swap, and its path and descriptor are read only once its
// state says they are written. A directory being opened is passed by (its
// lookup takes the whole path), so that nobody waits and no directory is
// held twice.
enum { HELD_SLOTS = 1024, HELD_MOST = 768, HELD_TEXT = 64 * 1024 };
enum { HELD_EMPTY, HELD_OPENING, HELD_OPEN, HELD_UNOPENED, HELD_LOST };

struct HeldDirectory {
    int state;
    uint32_t hash;
    uint32_t length;
    uint32_t text;  // where its path starts in HeldText
    int fd;
};

static HeldDirectory Held[HELD_SLOTS];
static bool Holding;  // set as a stream starts
static char HeldText[HELD_TEXT];
static uint32_t HeldTextUsed;
static int HeldCount;  // slots claimed

// The claimed slot `d`, filled: its directory opened where it can be, its
// path kept either way so that the next lookups there need not try again.
static int HoldDirectory(HeldDirectory *d, const char *path, size_t length, uint32_t hash)
{
    int count = WorkCount(&HeldCount, 1);
    uint32_t at = WorkCount(&HeldTextUsed, (uint32_t)length + 1);
    if (count >= HELD_MOST || at + length + 1 > HELD_TEXT) {
        // Passed by from now on, like any slot of another directory.
        WorkPublishValue(&d->state, (int)HELD_LOST);
        return -1;
    }
    memcpy(HeldText + at, path, length);
    HeldText[at + length] = '\0';
    d->hash = hash;
    d->length = (uint32_t)length;
    d->text = at;
    // As the whole path's walk would go: links on the way are followed.
    int fd = open(HeldText + at, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && fd >= OpenAheadBelow) {
        close(fd);
        fd = -1;
    }
    d->fd = fd;
    WorkPublishValue(&d->state, fd >= 0 ? (int)HELD_OPEN : (int)HELD_UNOPENED);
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
        int state = WorkReadValue(&d->state);
        if (state == HELD_EMPTY) {
            // A full table keeps the probes short: at most a few slots past
            // the limit are claimed, by threads that met it at once.
            if (WorkReadValue(&HeldCount) >= HELD_MOST)
                return false;
            if (WorkClaimValue(&d->state, state, (int)HELD_OPENING)) {
                int fd = HoldDirectory(d, path, length, hash);
                if (fd < 0)
                    return false;
                r->dirfd = fd;
                r->name = slash + 1;
                return true;
            }
            // Taken under us: look at what it became.
            state = WorkReadValue(&d->state);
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

// Many workers taking the same directories' descriptors at once cost more
// than the walks they spare.
static void DecideHolding()
{
    Holding = Settings.holdDirectories >= 0 ? Settings.holdDirectories != 0 : WorkCores() <= WORK_FEW_CORES;
}

static int CompareDescriptors(const void *a, const void *b)
{
    int x = *(const int *)a, y = *(const int *)b;
    return x < y ? -1 : x > y ? 1 : 0;
}

// The held descriptors, closed a run of consecutive numbers at a time: the
// run opens little else while the check runs, so a few calls close them
// all. Where the kernel has no close_range, one by one.
static void CloseHeldDescriptors(int *fds, int n)
{
    qsort(fds, (size_t)n, sizeof *fds, CompareDescriptors);
    for (int i = 0; i < n;) {
        int j = i + 1;
        while (j < n && fds[j] == fds[j - 1] + 1)
            j++;
        bool closed = false;
#ifdef SYS_close_range
        closed = j - i > 1 && !Settings.forgoCloseRange &&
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
    if (HeldCount == 0)
        return;
    static int fds[HELD_SLOTS];
    int n = 0;
    for (int i = 0; i < HELD_SLOTS; i++) {
        if (Held[i].state == HELD_OPEN)
            fds[n++] = Held[i].fd;
        Held[i].state = HELD_EMPTY;
        Held[i].fd = -1;
    }
    CloseHeldDescriptors(fds, n);
    HeldTextUsed = 0;
    HeldCount = 0;
}

// ---- 5. Settings for tests and benchmarks ------------------------------------------

void LookaheadSetForTests(const LookaheadSettings *s)
{
    Settings = s != nullptr ? *s : LookaheadSettings();
}

LookaheadState LookaheadNow()
{
    LookaheadState now;
    now.getxattrat = !WorkReadValue(&GetxattratGone) && !Settings.forgoGetxattrat;
    now.heldDirectories = 0;
    for (int i = 0; i < HELD_SLOTS; i++)
        now.heldDirectories += WorkReadValue(&Held[i].state) == HELD_OPEN ? 1 : 0;
    return now;
}
