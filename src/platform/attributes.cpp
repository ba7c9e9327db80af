// DOS attributes kept as Samba and Wine keep them.
// Divisions, in order:
//   1. Reading user.DOSATTRIB (text and binary forms)
//   2. Writing user.DOSATTRIB
//   3. The attribute byte of an entry
//   4. The public operations
#include "platform/attributes.h"
#include "platform/dospath.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/faults.h"
#include "platform/layer.h"
#include "platform/lookahead.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

static const char DOSATTRIB_NAME[] = "user.DOSATTRIB";

// The longest value read; the look-ahead reads as much.
enum { ATTRIBUTE_VALUE_MAX = LOOKAHEAD_ATTR_MAX };

enum { STORED_MASK = DOS_ATTR_READONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE };

// ---- 1. Reading user.DOSATTRIB (text and binary forms) ----------------------

// "0x" and hexadecimal digits, up to `len` bytes or the first NUL.
static bool DecodeHexForm(const unsigned char *v, size_t len, unsigned *value)
{
    if (len < 3 || v[0] != '0' || (v[1] != 'x' && v[1] != 'X'))
        return false;
    unsigned result = 0;
    size_t i = 2;
    for (; i < len && v[i] != '\0'; i++) {
        unsigned char c = v[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
            digit = (c | 0x20) - 'a' + 10;
        else
            return false;
        if (i >= 10)
            return false;                // more than eight digits
        result = (result << 4) | digit;
    }
    if (i == 2)
        return false;
    *value = result;
    return true;
}

static unsigned ReadLittle16(const unsigned char *p)
{
    return (unsigned)p[0] | ((unsigned)p[1] << 8);
}

static unsigned ReadLittle32(const unsigned char *p)
{
    return (unsigned)p[0] | ((unsigned)p[1] << 8) | ((unsigned)p[2] << 16) | ((unsigned)p[3] << 24);
}

// Newer Samba writes an NDR blob: a NUL-terminated hex text (possibly empty),
// then at 2-byte alignment the version twice (as the union's switch), then at
// 4-byte alignment the info of that level. Levels 1 and 0xFFFF start with the
// attributes; level 2 has flags before them; levels 3 to 5 have valid_flags,
// where bit 0 says the attributes are present.
static bool DecodeBinaryForm(const unsigned char *v, size_t len, unsigned *value)
{
    const unsigned char *nul = (const unsigned char *)memchr(v, 0, len);
    if (nul == nullptr)
        return false;
    size_t at = (size_t)(nul - v) + 1;
    at = (at + 1) & ~(size_t)1;
    if (at + 4 > len)
        return false;
    unsigned version = ReadLittle16(v + at);
    if (ReadLittle16(v + at + 2) != version)
        return false;
    at = (at + 4 + 3) & ~(size_t)3;
    size_t attribAt;
    switch (version) {
    case 1:
    case 0xFFFF:
        attribAt = at;
        break;
    case 2:
        attribAt = at + 4;
        break;
    case 3:
    case 4:
    case 5:
        if (at + 4 > len || (ReadLittle32(v + at) & 1) == 0)
            return false;
        attribAt = at + 4;
        break;
    default:
        return false;
    }
    if (attribAt + 4 > len)
        return false;
    *value = ReadLittle32(v + attribAt);
    return true;
}

// The stored value of user.DOSATTRIB as its raw bytes: the text form alone
// (digits, then only NULs) first, then Samba's binary form.
bool DecodeStoredAttributes(const unsigned char *v, size_t len, unsigned *stored)
{
    unsigned value;
    size_t textEnd = 0;
    while (textEnd < len && v[textEnd] != '\0')
        textEnd++;
    bool onlyNulsAfter = true;
    for (size_t i = textEnd; i < len; i++)
        if (v[i] != '\0')
            onlyNulsAfter = false;
    if ((onlyNulsAfter && DecodeHexForm(v, textEnd, &value)) || DecodeBinaryForm(v, len, &value) ||
        DecodeHexForm(v, textEnd, &value)) {
        *stored = value & STORED_MASK;
        return true;
    }
    return false;
}

static bool NoExtendedAttributes(int err)
{
    return err == ENOTSUP || err == EOPNOTSUPP;
}

// Samba's classic mapping: archive in owner-execute, system in
// group-execute, hidden in others-execute; only for regular files, whose
// execute bits mean nothing to a DOS program.
static unsigned ClassicAttributes(const struct stat *st)
{
    if (st == nullptr || !S_ISREG(st->st_mode))
        return 0;
    unsigned stored = 0;
    if (st->st_mode & S_IXUSR)
        stored |= DOS_ATTR_ARCHIVE;
    if (st->st_mode & S_IXGRP)
        stored |= DOS_ATTR_SYSTEM;
    if (st->st_mode & S_IXOTH)
        stored |= DOS_ATTR_HIDDEN;
    return stored;
}

// What one read of user.DOSATTRIB gave: `n` bytes of `v`, or with n < 0 the
// error `err`; as ReadStoredAttributes answers.
static int StoredFromRead(ssize_t n, int err, const unsigned char *v, const struct stat *st, unsigned *stored)
{
    if (n < 0) {
        if (err == ENODATA || err == ERANGE)
            return 0;
        if (NoExtendedAttributes(err)) {
            *stored = ClassicAttributes(st);
            return *stored != 0 ? 1 : 0;
        }
        errno = err;
        return -1;
    }
    return DecodeStoredAttributes(v, (size_t)n, stored) ? 1 : 0;
}

int ReadStoredAttributes(const char *hostPath, int fd, bool noFollow, const struct stat *st, unsigned *stored)
{
    unsigned char v[ATTRIBUTE_VALUE_MAX];
    ssize_t n = fd >= 0 ? fgetxattr(fd, DOSATTRIB_NAME, v, sizeof v)
              : noFollow ? LookupAttribute(hostPath, DOSATTRIB_NAME, v, sizeof v)
                         : getxattr(hostPath, DOSATTRIB_NAME, v, sizeof v);
    return StoredFromRead(n, errno, v, st, stored);
}

// ---- 2. Writing user.DOSATTRIB -------------------------------------------

// The text form of stored attributes ("0x2"); its length.
static int StoredText(char *text, size_t cap, unsigned stored)
{
    return snprintf(text, cap, "0x%x", stored);
}

// Through the descriptor only, so that no link is ever followed. Where the
// file system keeps no extended attributes the execute bits take them.
static int WriteStoredAttributes(int fd, const struct stat *st, unsigned stored)
{
    char text[16];
    int n = StoredText(text, sizeof text, stored);
    CountDiskChange(st);
    if (fsetxattr(fd, DOSATTRIB_NAME, text, (size_t)n, 0) == 0)
        return 0;
    if (!NoExtendedAttributes(errno) || !S_ISREG(st->st_mode))
        return -1;
    mode_t mode = st->st_mode & 07777 & ~(mode_t)(S_IXUSR | S_IXGRP | S_IXOTH);
    if (stored & DOS_ATTR_ARCHIVE)
        mode |= S_IXUSR;
    if (stored & DOS_ATTR_SYSTEM)
        mode |= S_IXGRP;
    if (stored & DOS_ATTR_HIDDEN)
        mode |= S_IXOTH;
    if (stored & DOS_ATTR_READONLY)
        mode &= ~(mode_t)S_IWUSR;
    return fchmod(fd, mode) == 0 ? 0 : -1;
}

void DropHiddenAndSystem(int fd, struct stat *st, bool made)
{
    // A file just made has no stored attributes; only where the execute
    // bits keep them may the mode it took over say hidden or system.
    if (made && (st->st_mode & (S_IXGRP | S_IXOTH)) == 0)
        return;
    unsigned stored;
    if (ReadStoredAttributes(nullptr, fd, false, st, &stored) != 1)
        return;
    if ((stored & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM)) == 0)
        return;
    WriteStoredAttributes(fd, st, stored & ~(unsigned)(DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM));
    fstat(fd, st);
}

ssize_t ReadStoredValueOf(const char *host, unsigned char *value, size_t size)
{
    // Read as the lookups before read it, so that a held answer serves.
    unsigned char v[ATTRIBUTE_VALUE_MAX];
    ssize_t n = LookupAttribute(host, DOSATTRIB_NAME, v, sizeof v);
    if (n < 0)
        return -1;
    if ((size_t)n > size) {
        errno = ERANGE;
        return -1;
    }
    memcpy(value, v, (size_t)n);
    return n;
}

void ShedStoredValue(int fd, const char *host)
{
    CountDiskChange();
    if (fd >= 0)
        fremovexattr(fd, DOSATTRIB_NAME);
    else
        lremovexattr(host, DOSATTRIB_NAME);
}

bool ForgetStoredAttributes(int fd, struct stat *st)
{
    if (fremovexattr(fd, DOSATTRIB_NAME) != 0 && errno != ENODATA && !NoExtendedAttributes(errno))
        return false;
    DropHiddenAndSystem(fd, st, true);
    return true;
}

// ---- 3. The attribute byte of an entry ----------------------------------

int DosAttributeByte(const struct stat *st, const char *hostPath, int fd, bool noFollow)
{
    unsigned stored = 0;
    if (ReadStoredAttributes(hostPath, fd, noFollow, st, &stored) < 0)
        return -1;
    unsigned attr = stored;
    if ((st->st_mode & S_IWUSR) == 0)
        attr |= DOS_ATTR_READONLY;
    if (S_ISDIR(st->st_mode))
        attr |= DOS_ATTR_DIRECTORY;
    return (int)(uint8_t)attr;
}

// ---- 4. The public operations ---------------------------------------

static const int32_t LARGEST_DOS_SIZE = 2147483647;

// Host paths of the look-ahead longer than this are looked up one by one.
enum { LOOKAHEAD_HOST_MAX = 256 };

// The answers fetched ahead: the paths asked for, in order, and what the
// stream found for each. Entry `seq` (counted through the pass) has the
// place seq % capacity; those from `cursor` to `end` are not yet asked for.
struct LookAheadWindow {
    int end;
    int cursor;
    char (*dosPath)[96];
    char *hostText;                  // the host paths, LOOKAHEAD_HOST_MAX apart
    LookaheadRequest *requests;
    LookaheadResult *results;
    int capacity;
};

static LookAheadWindow Ahead;

// One piece of pages for the whole window, given back when the pass ends.
static size_t WindowBytes(int n)
{
    return (size_t)n * (sizeof *Ahead.dosPath + LOOKAHEAD_HOST_MAX + sizeof(LookaheadRequest) +
                        sizeof(LookaheadResult));
}

static void ReleaseWindow(LookAheadWindow *w)
{
    DosReleasePages(w->results, WindowBytes(w->capacity));
    memset(w, 0, sizeof *w);
}

static bool ObtainWindow(LookAheadWindow *w, int n)
{
    unsigned char *pages = (unsigned char *)DosObtainPages(WindowBytes(n));
    if (pages == nullptr)
        return false;
    // Results first: their stat structures want the pages' alignment.
    w->results = (LookaheadResult *)pages;
    pages += (size_t)n * sizeof(LookaheadResult);
    w->requests = (LookaheadRequest *)pages;
    pages += (size_t)n * sizeof(LookaheadRequest);
    w->dosPath = (char (*)[96])pages;
    pages += (size_t)n * sizeof *w->dosPath;
    w->hostText = (char *)pages;
    w->capacity = n;
    w->end = w->cursor = 0;
    for (int i = 0; i < n; i++) {
        w->results[i].fd = -1;
        w->results[i].otherSpelling = -1;
    }
    return true;
}

// A place's descriptor, where it has one and nobody took it.
static void CloseOpened(LookaheadResult *r)
{
    if (r->fd >= 0)
        close(r->fd);
    r->fd = -1;
}

void DosLookAheadDone()
{
    LookaheadStreamStop();
    ReleaseWindow(&Ahead);
}

static bool ReserveWindow(int n)
{
    if (n <= Ahead.capacity)
        return true;
    DosLookAheadDone();
    return ObtainWindow(&Ahead, n);
}

// Maps a place's path to the host, on the thread that serves it: the
// caller only hands on the paths. An entry is mapped as the layer's own
// lookups spell it, and looked at itself, never a link's target.
static void FillRequest(LookAheadWindow *w, int i, bool entry)
{
    char *host = w->hostText + (size_t)i * LOOKAHEAD_HOST_MAX;
    bool mapped = entry ? DosEntryHostPath(w->dosPath[i], host, LOOKAHEAD_HOST_MAX)
                        : DosDirectHostPath(w->dosPath[i], host, LOOKAHEAD_HOST_MAX);
    // A path that does not map plainly is looked up anew when asked for.
    if (!mapped)
        host[0] = '\0';
    // By the whole path; the check's own are then made relative to their
    // directories held open (PrepareAhead).
    w->requests[i].dirfd = AT_FDCWD;
    w->requests[i].name = host;
    w->requests[i].fullPath = host;
    w->requests[i].noFollow = entry;
    w->requests[i].openWritable = entry;
    w->requests[i].alsoName = nullptr;
    w->requests[i].spellingByPrevious = false;
}

// The check's lookups, from its directories held open: it reads only, and
// a label's answer is as old as its directory's descriptor at most.
static void PrepareAhead(int i)
{
    FillRequest(&Ahead, i, false);
    LookaheadInHeldDirectory(&Ahead.requests[i]);
}

// A place whose name as written is not there: where its directory holds it
// in another case, it is looked up under that spelling, by the thread that
// serves it, instead of by the pass.
static bool RetryOtherCase(LookAheadWindow *w, int i, bool entry)
{
    char *host = w->hostText + (size_t)i * LOOKAHEAD_HOST_MAX;
    if (host[0] == '\0' || !ResolveAhead(w->dosPath[i], entry, host, LOOKAHEAD_HOST_MAX))
        return false;
    w->requests[i].dirfd = AT_FDCWD;
    w->requests[i].name = host;
    w->requests[i].fullPath = host;
    return true;
}

// The check's lookups are the seam's lookups, on whichever thread makes
// them.
static int SeamAhead(int i)
{
    return FaultCheck(FAULT_LOOKUP, Ahead.dosPath[i]) ? (errno != 0 ? errno : EIO) : 0;
}

static bool RetryAhead(int i)
{
    if (!RetryOtherCase(&Ahead, i, false))
        return false;
    LookaheadInHeldDirectory(&Ahead.requests[i]);
    return true;
}

// Whether two DOS paths name entries of one directory, as written.
static bool OneDirectory(const char *a, const char *b)
{
    const char *endA = strrchr(a, '\\'), *endB = strrchr(b, '\\');
    return endA != nullptr && endB != nullptr && endA - a == endB - b && strncmp(a, b, (size_t)(endA - a)) == 0;
}

// A pass that changes files (the lists) asks for them a few at a time.
enum { ENTRIES_AHEAD_MOST_SLOTS = 64 };

// The entries of one hand-on that lie in one directory as the one before
// them: the directory is read once for both, by whoever serves the first.
static bool EntryPairedNext[ENTRIES_AHEAD_MOST_SLOTS];
static bool EntryPairedPrevious[ENTRIES_AHEAD_MOST_SLOTS];

// Hands on as many of the paths as the window has room for, to be served.
static int HandOn(LookAheadWindow *w, const char *const *dosPaths, int n, bool pairs)
{
    int room = w->capacity - (w->end - w->cursor);
    int given = n < room ? n : room;
    for (int k = 0; k < given; k++) {
        int i = (w->end + k) % w->capacity;
        CopyText(w->dosPath[i], sizeof w->dosPath[i], dosPaths[k]);
        // The drive table is the caller's to fill; the workers only read it.
        if (dosPaths[k][0] != '\0' && dosPaths[k][1] == ':')
            DosKnowDrive(dosPaths[k][0]);
        if (pairs) {
            bool withPrevious = k > 0 && !EntryPairedPrevious[(w->end + k - 1) % w->capacity] &&
                                OneDirectory(dosPaths[k - 1], dosPaths[k]);
            EntryPairedPrevious[i] = withPrevious;
            EntryPairedNext[i] = false;
            if (withPrevious)
                EntryPairedNext[(w->end + k - 1) % w->capacity] = true;
        }
    }
    w->end += given;
    LookaheadStreamPublish(w->end);
    return given;
}

static bool LookAheadRefused;

void DosRefuseLookAhead(bool on)
{
    LookAheadRefused = on;
}

void DosLookAhead(const char *const *dosPaths, int n)
{
    if (LookAheadRefused || n <= 0)
        return;
    if (Ahead.capacity == 0) {
        if (!ReserveWindow(LOOK_AHEAD_MOST))
            return;
        Ahead.end = Ahead.cursor = 0;
        LookaheadStreamStart(Ahead.requests, Ahead.results, Ahead.capacity, PrepareAhead, LOOKAHEAD_WORKERS_MOST,
                             RetryAhead, SeamAhead);
    }
    HandOn(&Ahead, dosPaths, n, false);
}

// Entries a pass is about to change, looked up ahead.

// A pass that changes files (the lists) asks for them a few at a time: the
// answers wait in a small window, each with the count of changes when its
// lookup began.
enum { ENTRIES_AHEAD_MOST = ENTRIES_AHEAD_MOST_SLOTS };
static LookAheadWindow Entries;
static long EntryFetchedAt[ENTRIES_AHEAD_MOST];

// The last component of a DOS path.
static const char *LastComponent(const char *dosPath)
{
    const char *cut = strrchr(dosPath, '\\');
    return cut != nullptr ? cut + 1 : dosPath;
}

static void PrepareEntry(int i)
{
    FillRequest(&Entries, i, true);
    if (EntryPairedNext[i])
        Entries.requests[i].alsoName = LastComponent(Entries.dosPath[(i + 1) % Entries.capacity]);
    Entries.requests[i].spellingByPrevious = EntryPairedPrevious[i];
    // Before the lookup: a change counted from here on may be one it missed.
    EntryFetchedAt[i] = DiskChangesNow();
}

static bool RetryEntry(int i)
{
    return RetryOtherCase(&Entries, i, true);
}

int DosLookAheadEntries(const char *const *dosPaths, int n)
{
    if (LookAheadRefused || n <= 0 || Ahead.capacity != 0)
        return 0;
    if (Entries.capacity == 0) {
        if (!ObtainWindow(&Entries, ENTRIES_AHEAD_MOST))
            return 0;
        // Two lookups a directory: one worker keeps well ahead.
        LookaheadStreamStart(Entries.requests, Entries.results, Entries.capacity, PrepareEntry, 1, RetryEntry);
    }
    return HandOn(&Entries, dosPaths, n, true);
}

int DosEntriesAhead()
{
    return Entries.end - Entries.cursor;
}

// The answer for the other name of a directory read once for two entries.
static int PairedAnswerFor = -1;
static int PairedAnswer = -1;

bool DosTakeLookedAhead(const char *dosPath)
{
    int seq = Entries.cursor;
    while (seq < Entries.end && strcmp(Entries.dosPath[seq % Entries.capacity], dosPath) != 0)
        seq++;
    if (seq >= Entries.end || strlen(dosPath) >= sizeof Entries.dosPath[0] - 1)
        return false;
    // The places passed by were asked for in vain; their answers go.
    for (; Entries.cursor < seq; Entries.cursor++) {
        LookaheadStreamWait(Entries.cursor);
        CloseOpened(&Entries.results[Entries.cursor % Entries.capacity]);
    }
    int i = seq % Entries.capacity;
    LookaheadStreamWait(seq);
    LookaheadResult *r = &Entries.results[i];
    Entries.cursor = seq + 1;
    const char *host = Entries.hostText + (size_t)i * LOOKAHEAD_HOST_MAX;
    // Only a plain file that this run has not changed since: anything else
    // is looked up anew.
    bool stands = host[0] != '\0' && r->statErrno == 0 && S_ISREG(r->st.st_mode) &&
                  (r->attrErrno == 0 || r->attrErrno == ENODATA) &&
                  !ChangedSince(EntryFetchedAt[i], (unsigned long)r->st.st_dev, (unsigned long)r->st.st_ino) &&
                  LookupOffer(host, &r->st, DOSATTRIB_NAME, ATTRIBUTE_VALUE_MAX,
                              r->attrErrno == 0 ? r->attrLength : -1, r->attrErrno, r->attr);
    // The answer for an entry paired with the one before came with that
    // one. A listing that the seam fails is read by the run's own thread.
    int otherSpelling = EntryPairedPrevious[i] ? (PairedAnswerFor == seq ? PairedAnswer : -1) : r->otherSpelling;
    if (stands && otherSpelling >= 0 && !FaultNamed(FAULT_LISTING, dosPath))
        LookupOfferSpelling(host, otherSpelling == 1);
    PairedAnswerFor = EntryPairedNext[i] ? seq + 1 : -1;
    PairedAnswer = r->alsoOtherSpelling;
    if (stands && r->fd >= 0 && LookupOfferOpened(host, r->fd, &r->opened))
        r->fd = -1;
    CloseOpened(r);
    return stands;
}

void DosLookAheadEntriesDone()
{
    if (Entries.capacity == 0)
        return;
    LookaheadStreamStop();
    // Served or not, no place past the cursor was taken.
    for (int seq = Entries.cursor; seq < Entries.end; seq++)
        CloseOpened(&Entries.results[seq % Entries.capacity]);
    ReleaseWindow(&Entries);
}

// The entry as the lookup judges it, from its stat and stored attributes.
static LookupOutcome JudgeEntry(const struct stat *st, int storedRead, unsigned stored, uint8_t *attr, int32_t *size)
{
    if (!S_ISREG(st->st_mode) && !S_ISDIR(st->st_mode))
        return LOOKUP_MISSING;
    unsigned a = storedRead == 1 ? stored : 0;
    if ((st->st_mode & S_IWUSR) == 0)
        a |= DOS_ATTR_READONLY;
    if (S_ISDIR(st->st_mode))
        a |= DOS_ATTR_DIRECTORY;
    if (a & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM))
        return LOOKUP_MISSING;
    if (attr != nullptr)
        *attr = (uint8_t)a;
    if (size != nullptr) {
        if (S_ISDIR(st->st_mode))
            *size = 0;
        else
            *size = st->st_size > LARGEST_DOS_SIZE ? LARGEST_DOS_SIZE : (int32_t)st->st_size;
    }
    return LOOKUP_FOUND;
}

// What the batch holds for `dosPath`: nothing (the path was not fetched
// ahead), an answer, or a lookup that the seam saw but that is to be made
// anew (it found the entry elsewhere than the plain mapping puts it, or
// found nothing).
enum AheadAnswer { AHEAD_NONE, AHEAD_ANSWERED, AHEAD_ANEW };

static AheadAnswer AnswerFromAhead(const char *dosPath, uint8_t *attr, int32_t *size, LookupOutcome *outcome)
{
    if (Ahead.cursor >= Ahead.end)
        return AHEAD_NONE;
    int i = Ahead.cursor % Ahead.capacity;
    if (strcmp(Ahead.dosPath[i], dosPath) != 0)
        return AHEAD_NONE;
    const LookaheadResult *r = LookaheadStreamWait(Ahead.cursor);
    Ahead.cursor++;
    if (r->faultErr != 0) {
        FailureNote(dosPath, r->faultErr);
        errno = r->faultErr;
        *outcome = LOOKUP_FAILED;
        return AHEAD_ANSWERED;
    }
    const char *host = Ahead.hostText + (size_t)i * LOOKAHEAD_HOST_MAX;
    if (host[0] == '\0' || r->statErrno != 0 || strlen(dosPath) >= sizeof Ahead.dosPath[i] - 1)
        return AHEAD_ANEW;
    unsigned stored = 0;
    int read = StoredFromRead(r->attrErrno == 0 ? (ssize_t)r->attrLength : -1, r->attrErrno,
                              (const unsigned char *)r->attr, &r->st, &stored);
    if (read < 0)
        return AHEAD_ANEW;
    *outcome = JudgeEntry(&r->st, read, stored, attr, size);
    return AHEAD_ANSWERED;
}

LookupOutcome DosFindEntry(const char *dosPath, uint8_t *attr, int32_t *size)
{
    static HostEntry e;
    SettleDeferredChanges();
    FailureClear();
    LookupOutcome outcome;
    AheadAnswer ahead = AnswerFromAhead(dosPath, attr, size, &outcome);
    if (ahead == AHEAD_ANSWERED)
        return outcome;
    // A lookup made ahead has met the seam already, on its server's thread.
    if (ahead == AHEAD_NONE && FaultCheck(FAULT_LOOKUP, dosPath)) {
        FailureNote(dosPath, errno);
        return LOOKUP_FAILED;
    }
    if (!ResolveDosPath(dosPath, &e))
        return LOOKUP_MISSING;
    SettleStaleAttributes(e.host);
    if (e.err != 0) {
        FailureNote(e.host, e.err);
        errno = e.err;
        return LOOKUP_FAILED;
    }
    if (e.isRoot || !e.exists)
        return LOOKUP_MISSING;
    if (!S_ISREG(e.st.st_mode) && !S_ISDIR(e.st.st_mode))
        return LOOKUP_MISSING;
    unsigned stored = 0;
    int read = ReadStoredAttributes(e.host, -1, false, &e.st, &stored);
    if (read < 0) {
        FailureNote(e.host, errno);
        return LOOKUP_FAILED;
    }
    return JudgeEntry(&e.st, read, stored, attr, size);
}

int DosGetAttributes(const char *dosPath, uint8_t *attr)
{
    static HostEntry e;
    SettleDeferredChanges();
    if (!ResolveDosPath(dosPath, &e) || !e.exists)
        return -1;
    SettleStaleAttributes(e.host);
    int a = DosAttributeByte(&e.st, e.host, -1, false);
    if (a < 0)
        return -1;
    if (attr != nullptr)
        *attr = (uint8_t)a;
    return 0;
}

// The fault seam, then the write area: false with the failure noted when the
// attributes of the resolved entry `e` may not be changed.
static bool MayChangeAttributes(const char *dosPath, FaultOp op, const HostEntry *e)
{
    if (FaultCheck(op, dosPath)) {
        FailureNote(e->host, errno);
        return false;
    }
    if (e->isRoot || !InsideWriteArea(e->host)) {
        FailureNote(e->host, EACCES);
        errno = EACCES;
        return false;
    }
    return true;
}

// Opens the regular file of the resolved entry `e` for an attribute change
// inside the write area, never through a link; -1 with the failure noted.
static int OpenForAttributes(const char *dosPath, FaultOp op, const HostEntry *e, struct stat *st)
{
    if (!MayChangeAttributes(dosPath, op, e))
        return -1;
    int fd = HostOpen(e->host, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        int err = fd < 0 ? errno : EPERM;
        if (fd >= 0)
            close(fd);
        FailureNote(e->host, err);
        errno = err;
        return -1;
    }
    return fd;
}

// The descriptor of `e`'s file (`fd`, `st` its fstat), where it has other
// names too, is exchanged for one of a file of its own under the name, so
// that the change to come reaches no other name; -1 with the failure noted
// (`fd` closed either way).
static int OwnFileForAttributes(const HostEntry *e, int fd, struct stat *st)
{
    if (st->st_nlink <= 1)
        return fd;
    int own = SeparateLinkedName(e->host, fd, st);
    int err = errno;
    close(fd);
    if (own < 0) {
        FailureNote(e->host, err);
        errno = err;
    }
    return own;
}

// A regular file found as written that the process could open for reading
// whatever its group, other bits or ACL say (its owner, with the owner-read
// bit): when nothing has to change, no descriptor is needed to tell. The
// process never changes its user, so that is looked at once.
static bool OpenableByOwner(const HostEntry *e, const struct stat *lst)
{
    static uid_t user = (uid_t)-1;
    static bool looked;
    if (!looked) {
        user = geteuid();
        looked = true;
    }
    return e->asWritten && S_ISREG(lst->st_mode) && lst->st_uid == user && (lst->st_mode & S_IRUSR) != 0;
}

// A writable file that the descriptor below would open takes its attribute
// by its name, never through a link (lsetxattr): a list switch hides one
// file each time. 1 when the descriptor must do it.
static int SetHiddenByName(const char *dosPath, const HostEntry *e)
{
    struct stat lst;
    if (!EntryLstat(e, &lst) || !OpenableByOwner(e, &lst) || (lst.st_mode & S_IWUSR) == 0 || lst.st_nlink > 1)
        return 1;
    if (!MayChangeAttributes(dosPath, FAULT_SETATTR, e))
        return -1;
    char text[16];
    int n = StoredText(text, sizeof text, DOS_ATTR_HIDDEN);
    CountDiskChange(&lst);
    // A list rewritten in place most often still carries this very value.
    if (TakeStaleAttributes(e->host, &lst, text, (size_t)n))
        return 0;
    if (lsetxattr(e->host, DOSATTRIB_NAME, text, (size_t)n, 0) == 0)
        return 0;
    if (NoExtendedAttributes(errno))
        return 1;                        // the execute bits keep it: by descriptor
    FailureNote(e->host, errno);
    return -1;
}

int DosSetHiddenOnly(const char *dosPath)
{
    static HostEntry e;
    SettleKeptFile();
    FailureClear();
    // The list just closed, that still carries the hidden attribute alone:
    // nothing to look up, nothing to change.
    char hidden[16];
    int n = StoredText(hidden, sizeof hidden, DOS_ATTR_HIDDEN);
    if (TakeStaleByDosName(dosPath, hidden, (size_t)n))
        return 0;
    if (!ResolveDosPath(dosPath, &e)) {
        SettleStaleAttributes(nullptr);
        return -1;
    }
    int byName = SetHiddenByName(dosPath, &e);
    // Whatever the hide did not take up goes now.
    SettleStaleAttributes(nullptr);
    if (byName <= 0)
        return byName;
    struct stat st;
    int fd = OpenForAttributes(dosPath, FAULT_SETATTR, &e, &st);
    if (fd >= 0)
        fd = OwnFileForAttributes(&e, fd, &st);
    if (fd < 0)
        return -1;
    // The write bit goes on first: without it an owner who is not root may
    // not change the extended attributes.
    bool addedWrite = (st.st_mode & S_IWUSR) == 0;
    int rc = 0;
    if (addedWrite) {
        CountDiskChange(&st);
        if (fchmod(fd, (st.st_mode & 07777) | S_IWUSR) != 0)
            rc = -1;
        else
            st.st_mode |= S_IWUSR;
    }
    if (rc == 0 && WriteStoredAttributes(fd, &st, DOS_ATTR_HIDDEN) != 0) {
        rc = -1;
        if (addedWrite)
            fchmod(fd, st.st_mode & 07777 & ~(mode_t)S_IWUSR);
    }
    if (rc != 0)
        FailureNote(e.host, errno);
    close(fd);
    return rc;
}

// 1 when nothing has to change: the write bit is there and no read-only is
// stored (stored attributes that cannot be read change nothing either way).
static int AlreadyWritable(const HostEntry *e, const struct stat *lst)
{
    if ((lst->st_mode & S_IWUSR) == 0)
        return 0;
    unsigned stored;
    return ReadStoredAttributes(e->host, -1, true, lst, &stored) == 1 && (stored & DOS_ATTR_READONLY) ? 0 : 1;
}

int DosClearReadOnly(const char *dosPath)
{
    static HostEntry e;
    SettleDeferredChanges();
    FailureClear();
    if (!ResolveDosPath(dosPath, &e))
        return -1;
    SettleStaleAttributes(e.host);
    // A link in a file's place has no read-only attribute of its own; the
    // delete that follows removes the link, never its target.
    struct stat lst;
    bool there = EntryLstat(&e, &lst);
    if (there && S_ISLNK(lst.st_mode) && !FaultCheck(FAULT_CLEARRO, dosPath))
        return InsideWriteArea(e.host) ? 0 : -1;
    // What the descriptor would have found, without one: the checks of
    // OpenForAttributes in its order, for the same lookup.
    if (there && OpenableByOwner(&e, &lst) && AlreadyWritable(&e, &lst))
        return MayChangeAttributes(dosPath, FAULT_CLEARRO, &e) ? 0 : -1;
    struct stat st;
    int fd = OpenForAttributes(dosPath, FAULT_CLEARRO, &e, &st);
    if (fd < 0)
        return -1;
    unsigned stored;
    bool storedReadOnly =
        ReadStoredAttributes(nullptr, fd, false, &st, &stored) == 1 && (stored & DOS_ATTR_READONLY) != 0;
    if ((st.st_mode & S_IWUSR) == 0 || storedReadOnly)
        fd = OwnFileForAttributes(&e, fd, &st);
    if (fd < 0)
        return -1;
    int rc = 0;
    if ((st.st_mode & S_IWUSR) == 0) {
        CountDiskChange(&st);
        if (fchmod(fd, (st.st_mode & 07777) | S_IWUSR) != 0)
            rc = -1;
        else
            st.st_mode |= S_IWUSR;
    }
    if (rc == 0 && storedReadOnly)
        rc = WriteStoredAttributes(fd, &st, stored & ~(unsigned)DOS_ATTR_READONLY);
    if (rc != 0)
        FailureNote(e.host, errno);
    close(fd);
    return rc;
}
