// Lookups fetched ahead for the passes: the check's labels, and the entries
// that the lists are about to change.
#include "platform/entry_lookahead.h"
#include "platform/attribute_codec.h"
#include "platform/change_clock.h"
#include "platform/drives.h"
#include "platform/failure.h"
#include "platform/faults.h"
#include "platform/held_lookups.h"
#include "platform/host_io.h"
#include "platform/lookahead.h"
#include "platform/names.h"
#include "platform/path_map.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Host paths of the look-ahead longer than this are looked up one by one.
enum { LOOKAHEAD_HOST_MAX = 256 };

// The answers fetched ahead: the paths asked for, in order, and what the
// stream found for each. Entry `seq` (counted through the pass) has the
// place seq % capacity; those from `cursor` to `end` are not yet asked for.
struct LookAheadWindow {
    int end;
    int cursor;
    char (*dosPath)[96];
    char *hostText;  // the host paths, LOOKAHEAD_HOST_MAX apart
    LookaheadRequest *requests;
    LookaheadResult *results;
    int capacity;
};

static LookAheadWindow Ahead;

// One piece of pages for the whole window, given back when the pass ends.
static size_t WindowBytes(int n)
{
    return (size_t)n *
           (sizeof *Ahead.dosPath + LOOKAHEAD_HOST_MAX + sizeof(LookaheadRequest) + sizeof(LookaheadResult));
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
    w->dosPath = (char(*)[96])pages;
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
    EntryFetchedAt[i] = ChangeClockNow();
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
                  LookupOffer(host, &r->st, DOSATTRIB_NAME, ATTRIBUTE_VALUE_MAX, r->attrErrno == 0 ? r->attrLength : -1,
                              r->attrErrno, r->attr);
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

AheadAnswer AnswerFromAhead(const char *dosPath, uint8_t *attr, int32_t *size, LookupOutcome *outcome)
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
