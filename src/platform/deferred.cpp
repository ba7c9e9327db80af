// What the layer defers: a file kept for its own re-creation, and the
// stale attributes of a file rewritten in place.
#include "platform/deferred.h"
#include "platform/attribute_codec.h"
#include "platform/failure.h"
#include "platform/faults.h"
#include "platform/held_lookups.h"
#include "platform/host_io.h"
#include "platform/name_index.h"
#include "platform/owner_mode.h"
#include "platform/streams.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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

static KeptFile Kept = {-1, nullptr, {}, {}};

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

// The stale attributes of the last rewritten file closed, and its name.
static StaleAttributes ClosedStale;
static char *ClosedStaleHost;
static char ClosedStaleDosName[DOS_NAME_MAX];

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

bool BeginCall(const char *dosPath, HostEntry *e, unsigned steps)
{
    SettleDeferredChanges();
    if (steps & CALL_CLEARS_FAILURE)
        FailureClear();
    if (!ResolveDosPath(dosPath, e))
        return false;
    if (steps & CALL_SETTLES_NAME)
        SettleStaleAttributes(e->host);
    return true;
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
void HandOnStale(DosStream *s)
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
    PassOnStale(s);
}

bool KeptFor(const char *host)
{
    return Kept.fd >= 0 && strcmp(Kept.host, host) == 0;
}

// True when a new file in this place would be this one again: its name as
// the create spells it, one link only, owner, group and mode the create
// would give it, no set-id bit that a write would clear, and no other
// spelling of the name beside it, which the create after a delete takes.
bool RewritableInPlace(const HostEntry *e, const struct stat *lst)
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
    EndOpenRewrites();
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
bool KeepForRewrite(const HostEntry *e, const struct stat *lst)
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
    if (host == nullptr || st.st_dev != lst->st_dev || st.st_ino != lst->st_ino || !S_ISREG(st.st_mode) ||
        st.st_nlink != 1 || !TakeOldAttributes(fd, e->host, &st, &stale)) {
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
int RewriteKept(struct stat *st, StaleAttributes *stale)
{
    CountDiskChange(&Kept.st);
    *st = Kept.st;
    *stale = Kept.stale;
    return ForgetKept();
}
