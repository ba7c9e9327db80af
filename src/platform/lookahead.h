// Batched lookups: the stat (links followed, unless asked) and the stored DOS attributes
// (user.DOSATTRIB) of many entries at once, so that a pass over the labels
// can fetch its answers ahead: as a stream served by worker threads (below),
// or, where no worker can be started, a batch at a time. A lookup is a
// fstatat and a getxattrat (getxattr by the full path on a kernel without
// getxattrat).
#pragma once
#include <sys/stat.h>

enum {
    LOOKAHEAD_ATTR_MAX = 256,  // longest user.DOSATTRIB value read
    LOOKAHEAD_NOT_READ = -1    // attrErrno when the stat failed
};

// One entry to look up: `name` relative to the directory `dirfd` (AT_FDCWD
// with a full or relative path is allowed), and the same entry as a host
// path, for the attribute read where the kernel can only take a path.
struct LookaheadRequest {
    int dirfd;
    const char *name;
    const char *fullPath;
    bool noFollow;  // the entry itself where it is a link (lstat)
    // A plain file of one link found so is opened for reading and writing
    // too, without following a link or blocking (for a caller about to
    // rewrite it).
    bool openWritable;
    // openWritable: the last name of the next request, in the same
    // directory, whose other spelling is looked for in the same reading of
    // the directory (NULL for none); and whether this request's own was
    // looked for so by the request before it.
    const char *alsoName = nullptr;
    bool spellingByPrevious = false;
};

// What one lookup found. `st` is valid when `statErrno` is 0 (else the errno
// of the stat, and `st` is zero). The attribute: `attrErrno` 0 and
// `attrLength` bytes in `attr` (not NUL-terminated, the bytes after them
// unspecified); else its errno (ENODATA when the entry has no
// such attribute, ENOTSUP or EOPNOTSUPP on a file system without them,
// ERANGE for a value longer than LOOKAHEAD_ATTR_MAX, ...), or
// LOOKAHEAD_NOT_READ when the stat failed and no read was made.
struct LookaheadResult {
    int statErrno;
    struct stat st;
    int attrErrno;
    int attrLength;
    char attr[LOOKAHEAD_ATTR_MAX];
    // openWritable: the descriptor, the caller's to close, and its fstat,
    // the same file as `st`; else -1 (and `opened` unspecified).
    int fd;
    struct stat opened;
    // With a descriptor: 1 when another spelling of the name (another case)
    // stands beside it, 0 when none does; -1 when not looked at. The same
    // for the request's alsoName.
    int otherSpelling;
    int alsoOtherSpelling;
    // The errno of a fault of the seam that fired for it (statErrno the
    // same), else 0.
    int faultErr;
};

// Looks up the `n` entries of `req` and fills `out[0..n-1]`, in order. Every
// field of a result is set as above; nothing else is reported (a failing
// entry is a result, not a failure of the call).
void LookaheadFetch(const LookaheadRequest *req, LookaheadResult *out, int n);

// A stream of lookups served in order, a window of the work-ahead module
// (work/work.h) ahead of the caller: its helpers (the workers) serve the
// entries while the caller works, and the caller serves an entry itself
// when no worker has begun it. Without workers each publish serves its
// entries at once, on the caller's thread.
// Entry `seq` (counted from 0 since the start) lives at req[seq % capacity]
// and out[seq % capacity]; the caller fills a request before it publishes
// it, and reuses its place only once it has waited for that entry.
// `prepare`, where given, fills the request of a place just before it is
// served, on whichever thread serves it. `retry`, where given, is asked on
// the same thread about a place whose stat found nothing (ENOENT, ENOTDIR):
// when it has aimed the request at another entry (true), that one is
// looked up instead.
enum { LOOKAHEAD_STREAM_MOST = 1024 };  // places at most
enum { LOOKAHEAD_WORKERS_MOST = 16 };   // workers at most
typedef void (*LookaheadPrepare)(int place);
typedef bool (*LookaheadRetry)(int place);
// `seam`, where given, is asked on the serving thread, after `prepare`,
// whether the fault seam fails the lookup of a place: the errno that it
// fails with (the place is then not looked up), else 0.
typedef int (*LookaheadSeam)(int place);
// A stream has a worker a usable core, at most `workersMost`; on few cores
// (WORK_FEW_CORES) one fewer, the caller serving beside them; none on
// one core.
void LookaheadStreamStart(LookaheadRequest *req, LookaheadResult *out, int capacity, LookaheadPrepare prepare,
                          int workersMost = LOOKAHEAD_WORKERS_MOST, LookaheadRetry retry = nullptr,
                          LookaheadSeam seam = nullptr);
void LookaheadStreamPublish(int end);  // entries before `end` may be served
const LookaheadResult *LookaheadStreamWait(int seq);
void LookaheadStreamStop();  // the workers are gone on return

// Makes the request `r` of a stream relative to its directory: opened once
// for the stream and shared by whichever threads serve it, so that the
// kernel walks one name instead of the whole path. False, with the request
// as it was, where the directory is not held: a path without one, one that
// could not be opened, more directories than a stream holds, or one still
// being opened by another thread. Any thread may call it while the stream
// runs; its directories are closed when the stream stops. Where the stream
// must see a directory replaced under the same path, it must not be used.
// Directories are held only where the process has few cores
// (WORK_FEW_CORES): there each lookup saved counts; with many cores the
// workers taking the same descriptors at once cost more than the walks.
bool LookaheadInHeldDirectory(LookaheadRequest *r);

// ---- Tests and benchmarks ----------------------------------------------------

// What the machine would choose, fixed instead, so that every way of the
// module runs on any machine. The defaults leave each choice to the machine.
struct LookaheadSettings {
    int workers = -1;              // of a stream, at most LOOKAHEAD_WORKERS_MOST; -1 by the cores
    int holdDirectories = -1;      // 1 held, 0 never, -1 by the cores
    bool forgoGetxattrat = false;  // attributes by the full path, as without getxattrat
    bool forgoCloseRange = false;  // held directories closed one by one, as without close_range
};
// Copies `s` (NULL: the defaults). Workers and holding count for the streams
// started from now, the rest for the lookups and stops from now; called
// while no stream runs.
void LookaheadSetForTests(const LookaheadSettings *s);

// What the module does now: whether lookups read attributes with getxattrat
// (not once the kernel has answered ENOSYS, nor while forgone), and how
// many directories the stream holds open.
struct LookaheadState {
    bool getxattrat;
    int heldDirectories;
};
LookaheadState LookaheadNow();
