// DOS paths mapped to host paths, component by component.
#include "platform/path_map.h"
#include "platform/change_clock.h"
#include "platform/drives.h"
#include "platform/failure.h"
#include "platform/faults.h"
#include "platform/held_lookups.h"
#include "platform/name_index.h"
#include "platform/names.h"
#include "work/work.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <vector>

enum { MAX_COMPONENTS = 256 };

struct FoldedPath {
    char text[PATH_MAX];  // the path with separators turned to NULs
    const char *part[MAX_COMPONENTS];
    int count;
    bool hasDrive;
    char drive;
    bool rooted;  // no drive, starts with a separator
};

// Splits at either separator, drops empty and "." components and lets ".."
// remove the one before it. ".." never climbs past the start: the drive
// root, the host root, or for a relative path the current directory.
static bool FoldDosPath(const char *dosPath, FoldedPath *fp)
{
    size_t len = strlen(dosPath);
    if (len >= sizeof fp->text)
        return false;
    memcpy(fp->text, dosPath, len + 1);
    fp->count = 0;
    fp->hasDrive = false;
    fp->rooted = false;
    char *p = fp->text;
    unsigned char first = (unsigned char)p[0];
    if (((first | 0x20) >= 'a' && (first | 0x20) <= 'z') && p[1] == ':') {
        fp->hasDrive = true;
        fp->drive = (char)first;
        p += 2;
    } else if (IsDosSeparator(p[0])) {
        fp->rooted = true;
    }
    while (*p) {
        while (IsDosSeparator(*p))
            *p++ = '\0';
        if (*p == '\0')
            break;
        char *start = p;
        while (*p && !IsDosSeparator(*p))
            p++;
        if (*p)
            *p++ = '\0';
        if (strcmp(start, ".") == 0)
            continue;
        if (strcmp(start, "..") == 0) {
            if (fp->count > 0)
                fp->count--;
            continue;
        }
        if (fp->count == MAX_COMPONENTS)
            return false;
        fp->part[fp->count++] = start;
    }
    return true;
}

// Every lookup builds its host path of these: plain copies, no formatting.
static bool AppendComponent(char *host, size_t cap, const char *name)
{
    size_t len = strlen(host);
    size_t nameLength = strlen(name);
    bool needSlash = len > 0 && host[len - 1] != '/';
    size_t need = len + (needSlash ? 1 : 0) + nameLength;
    if (need >= cap) {
        // Cut as the formatted copy would have been: what fits, terminated.
        snprintf(host + len, cap - len, "%s%s", needSlash ? "/" : "", name);
        return false;
    }
    if (needSlash)
        host[len++] = '/';
    memcpy(host + len, name, nameLength + 1);
    return true;
}

static bool NotThere(int err)
{
    return err == ENOENT || err == ENOTDIR;
}

// The path as written, whose stat has been seen to fail with `err` ("not
// there"): the walk does not ask again.
struct KnownMissing {
    const char *host;
    int err;
};

// A directory resolved before, by the folded components of its DOS path:
// its spelling on disk under the root, as long as every index that gave a
// spelling on the way is unchanged and a stat finds the same directory. It
// serves the look-ahead's workers as well as the run's thread, so entries
// are only ever added (the newest first), and freed when the layer forgets.
struct SpellingSeen {
    IndexNode *node;
    const NameIndex *index;
};

struct ResolvedDirectory {
    uint64_t hash;
    dev_t dev;
    ino_t ino;
    size_t keyLength;
    std::vector<char> text;  // the key, then the spelling on disk; each NUL-terminated
    std::vector<SpellingSeen> seen;
    ResolvedDirectory *next;
};

// The steps of one caller that holds its lookups (a list switch) ask for
// one path several times: the entry found first is handed on to the next
// asks, until the layer changes the disk. Never with a fault armed, so that
// the seam sees every lookup.
struct ResolvedLast {
    long bracket;  // 0: none
    long clock;
    char dosPath[PATH_MAX];
    HostEntry entry;
};

static ResolvedLast Last;

enum { RESOLVED_BUCKETS = 4096 };

static ResolvedDirectory *ResolvedBuckets[RESOLVED_BUCKETS];

void ForgetResolvedDirectories()
{
    Last.bracket = 0;
    for (ResolvedDirectory *&bucket : ResolvedBuckets) {
        ResolvedDirectory *r = bucket;
        bucket = nullptr;
        while (r != nullptr) {
            ResolvedDirectory *next = r->next;
            delete r;
            r = next;
        }
    }
}

// The key of the directory that holds the last component of `fp`: its
// root ('/' the host's, '.' the current directory, else the drive letter)
// and its components as written. False when it does not fit.
static bool DirectoryKey(const FoldedPath *fp, char *key, size_t cap, size_t *length)
{
    size_t n = 0;
    key[n++] = fp->hasDrive ? (char)(fp->drive | 0x20) : fp->rooted ? '/' : '.';
    for (int i = 0; i + 1 < fp->count; i++) {
        size_t part = strlen(fp->part[i]);
        if (n + 1 + part >= cap)
            return false;
        key[n++] = '/';
        memcpy(key + n, fp->part[i], part);
        n += part;
    }
    key[n] = '\0';
    *length = n;
    return true;
}

static const ResolvedDirectory *FindResolved(const char *key, size_t length, uint64_t hash)
{
    ResolvedDirectory *const *bucket = &ResolvedBuckets[(hash >> 20) & (RESOLVED_BUCKETS - 1)];
    for (const ResolvedDirectory *r = WorkReadValue(bucket); r != nullptr; r = r->next) {
        if (r->hash != hash || r->keyLength != length || memcmp(r->text.data(), key, length) != 0)
            continue;
        for (const SpellingSeen &seen : r->seen)
            if (!IndexStillCurrent(seen.node, seen.index))
                return nullptr;
        return r;
    }
    return nullptr;
}

// What one walk needs besides the path: whether it runs on the run's own
// thread (held lookups, the fault seam), and the indexes that gave it a
// spelling, for the directory it resolves.
enum { SEEN_MOST = 16 };

struct Walk {
    bool caller;
    const char *dosPath;
    const KnownMissing *known;  // the caller's only
    size_t rootLength;          // of the root in the host path
    int seenCount;              // SEEN_MOST + 1: too many to keep
    SpellingSeen seen[SEEN_MOST];
};

static void RememberDirectory(const FoldedPath *fp, const char *host, const struct stat *dirSt, const Walk *walk)
{
    char key[PATH_MAX];
    size_t length;
    if (walk->seenCount > SEEN_MOST || !DirectoryKey(fp, key, sizeof key, &length))
        return;
    const char *spelling = host + walk->rootLength;
    if (*spelling == '/')
        spelling++;
    ResolvedDirectory *r = new ResolvedDirectory();
    r->hash = HashBytes(key, length);
    r->dev = dirSt->st_dev;
    r->ino = dirSt->st_ino;
    r->keyLength = length;
    r->text.assign(key, key + length + 1);
    r->text.insert(r->text.end(), spelling, spelling + strlen(spelling) + 1);
    r->seen.assign(walk->seen, walk->seen + walk->seenCount);
    ResolvedDirectory **bucket = &ResolvedBuckets[(r->hash >> 20) & (RESOLVED_BUCKETS - 1)];
    do
        r->next = WorkReadValue(bucket);
    while (!WorkClaimValue(bucket, r->next, r));
}

// The directory of the last component of `fp` in `host`, under `root`, as
// resolved before, with its stat in `dirSt`; false where none stands.
static bool UseResolvedDirectory(const FoldedPath *fp, const char *root, const Walk *walk, char *host, size_t cap,
                                 struct stat *dirSt)
{
    char key[PATH_MAX];
    size_t length;
    if (fp->count < 2 || !DirectoryKey(fp, key, sizeof key, &length))
        return false;
    const ResolvedDirectory *r = FindResolved(key, length, HashBytes(key, length));
    if (r == nullptr)
        return false;
    CopyText(host, cap, root);
    if (!AppendComponent(host, cap, r->text.data() + r->keyLength + 1))
        return false;
    int rc = walk->caller ? LookupStat(host, dirSt) : stat(host, dirSt);
    return rc == 0 && S_ISDIR(dirSt->st_mode) && dirSt->st_dev == r->dev && dirSt->st_ino == r->ino;
}

static int StatComponent(const char *host, struct stat *st, const Walk *walk)
{
    if (!walk->caller)
        return stat(host, st);
    if (strcmp(host, walk->known->host) == 0) {
        errno = walk->known->err;
        return -1;
    }
    return LookupStat(host, st);
}

// Resolves every component from `from` up to `to` that exists to its real
// spelling; the first missing component and all after it are kept as
// written. A failure other than "not there" (of a stat or of a listing) is
// kept in e->err. The directory of the last component, once reached from
// further up, is remembered.
static bool WalkComponents(const FoldedPath *fp, int from, int to, HostEntry *e, struct stat *dirSt, Walk *walk)
{
    for (int i = from; i < to; i++) {
        if (i == fp->count - 1 && i > from && S_ISDIR(dirSt->st_mode))
            RememberDirectory(fp, e->host, dirSt, walk);
        const char *name = fp->part[i];
        size_t before = strlen(e->host);
        if (!AppendComponent(e->host, sizeof e->host, name))
            return false;
        struct stat next;
        if (StatComponent(e->host, &next, walk) == 0) {
            *dirSt = next;
            continue;
        }
        if (!NotThere(errno)) {
            e->err = errno;
            return true;
        }
        e->host[before] = '\0';
        const char *variant = nullptr;
        if (S_ISDIR(dirSt->st_mode)) {
            const NameIndex *x = nullptr;
            IndexNode *node = nullptr;
            if (!(walk->caller && FaultCheck(FAULT_LISTING, walk->dosPath)))
                x = IndexOfDirectory(before ? e->host : ".", dirSt, &node);
            if (x == nullptr) {
                e->err = errno != 0 ? errno : EIO;
                AppendComponent(e->host, sizeof e->host, name);
                return true;
            }
            variant = FindVariant(x, name);
            if (walk->seenCount < SEEN_MOST)
                walk->seen[walk->seenCount] = {node, x};
            if (walk->seenCount <= SEEN_MOST)
                walk->seenCount++;
        }
        if (!AppendComponent(e->host, sizeof e->host, variant ? variant : name))
            return false;
        if (variant != nullptr) {
            if (StatComponent(e->host, &next, walk) == 0) {
                *dirSt = next;
                continue;
            }
            if (!NotThere(errno)) {
                e->err = errno;
                return true;
            }
        }
        for (int j = i + 1; j < fp->count; j++)
            if (!AppendComponent(e->host, sizeof e->host, fp->part[j]))
                return false;
        return true;
    }
    if (to == fp->count - 1 && to > from && S_ISDIR(dirSt->st_mode))
        RememberDirectory(fp, e->host, dirSt, walk);
    e->exists = true;
    e->st = *dirSt;
    return true;
}

static bool ResolveAnew(const char *dosPath, HostEntry *e)
{
    static FoldedPath fp;  // large; only the run's own thread resolves
    e->host[0] = '\0';
    e->isRoot = false;
    e->exists = false;
    e->asWritten = false;
    e->linkLooked = false;
    e->err = 0;
    if (dosPath == nullptr || !FoldDosPath(dosPath, &fp)) {
        FailureNote(dosPath != nullptr ? dosPath : "", ENAMETOOLONG);
        return false;
    }
    const char *root = fp.rooted ? "/" : "";
    if (fp.hasDrive) {
        DriveRoot *d = LookUpDrive(fp.drive);
        if (d->state != DRIVE_READY) {
            char text[3 * PATH_MAX + 128];
            char where[PATH_MAX], prefix[PATH_MAX + 48];
            AbsoluteHostPath(d->root, where, sizeof where);
            PrefixNote(prefix, sizeof prefix);
            if (d->state == DRIVE_NO_ENTRY)
                snprintf(text, sizeof text, "drive %c: has no entry in %s%s", fp.drive & ~0x20, where, prefix);
            else
                snprintf(text, sizeof text, "drive %c: is not a directory: %s%s", fp.drive & ~0x20, where, prefix);
            FailureNoteText(text);
            errno = ENOENT;
            return false;
        }
        root = d->root;
    }
    e->isRoot = fp.count == 0 && (fp.hasDrive || fp.rooted);

    CopyText(e->host, sizeof e->host, root);
    for (int i = 0; i < fp.count; i++)
        if (!AppendComponent(e->host, sizeof e->host, fp.part[i])) {
            FailureNote(e->host, ENAMETOOLONG);
            return false;
        }
    if (e->host[0] == '\0')
        snprintf(e->host, sizeof e->host, ".");
    // An lstat and a stat differ only for a link: one lstat answers both for
    // anything else, and callers that must not follow a link use it too.
    e->linkLooked = true;
    e->linkErr = 0;
    int err;
    if (LookupLstat(e->host, &e->lst) != 0) {
        err = errno;
        e->linkErr = err;
    } else if (!S_ISLNK(e->lst.st_mode) || LookupStat(e->host, &e->st) == 0) {
        if (!S_ISLNK(e->lst.st_mode))
            e->st = e->lst;
        e->exists = true;
        e->asWritten = true;
        return true;
    } else {
        err = errno;
    }
    if (!NotThere(err)) {
        e->err = err;
        return true;
    }
    if (fp.count == 0)
        return true;

    char keep[PATH_MAX];
    snprintf(keep, sizeof keep, "%s", e->host);
    const KnownMissing known = {keep, err};
    Walk walk;
    walk.caller = true;
    walk.dosPath = dosPath;
    walk.known = &known;
    walk.rootLength = strlen(root);
    walk.seenCount = 0;
    // Most often only the last name is missing or spelt otherwise: its
    // directory as written is tried before the one resolved before, and
    // that before a walk from the root.
    struct stat dirSt;
    snprintf(e->host, sizeof e->host, "%s", root);
    for (int i = 0; i < fp.count - 1; i++)
        AppendComponent(e->host, sizeof e->host, fp.part[i]);
    int from = fp.count - 1;
    if ((LookupStat(e->host[0] != '\0' ? e->host : ".", &dirSt) != 0 || !S_ISDIR(dirSt.st_mode)) &&
        !UseResolvedDirectory(&fp, root, &walk, e->host, sizeof e->host, &dirSt)) {
        // Some directory is not spelt as on disk, or is missing: walk from
        // the root.
        const char *start = root[0] != '\0' ? root : ".";
        if (LookupStat(start, &dirSt) != 0) {
            if (!NotThere(errno))
                e->err = errno;
            snprintf(e->host, sizeof e->host, "%s", keep);
            return true;
        }
        snprintf(e->host, sizeof e->host, "%s", root);
        from = 0;
    }
    if (!WalkComponents(&fp, from, fp.count, e, &dirSt, &walk)) {
        FailureNote(keep, ENAMETOOLONG);
        return false;
    }
    // The lstat taken above is of this host path only.
    e->linkLooked = strcmp(e->host, keep) == 0;
    // Found under its own name as written, in a directory spelt otherwise:
    // a new file in this place would have this very name.
    const char *slash = strrchr(e->host, '/');
    e->asWritten = e->exists && strcmp(slash != nullptr ? slash + 1 : e->host, fp.part[fp.count - 1]) == 0;
    return true;
}

bool ResolveDosPath(const char *dosPath, HostEntry *e)
{
    long bracket = HoldingBracket();
    bool handOn = bracket != 0 && dosPath != nullptr && WorkReadValue(&FaultsArmed) == 0;
    if (handOn && Last.bracket == bracket && Last.clock == ChangeClockNow() && strcmp(Last.dosPath, dosPath) == 0) {
        *e = Last.entry;
        return true;
    }
    bool mapped = ResolveAnew(dosPath, e);
    if (handOn && mapped && CopyText(Last.dosPath, sizeof Last.dosPath, dosPath) < sizeof Last.dosPath) {
        Last.bracket = bracket;
        Last.clock = ChangeClockNow();
        Last.entry = *e;
    } else {
        Last.bracket = 0;
    }
    return mapped;
}

bool ResolveAhead(const char *dosPath, bool asLookedUp, char *host, size_t cap)
{
    FoldedPath fp;
    if (dosPath == nullptr || !FoldDosPath(dosPath, &fp) || !fp.hasDrive || fp.count == 0)
        return false;
    // A listing that the seam fails is the run's own thread's to read.
    if (FaultNamed(FAULT_LISTING, dosPath))
        return false;
    const DriveRoot *d = ReadyDrive(fp.drive);
    if (d == nullptr)
        return false;
    const char *root = asLookedUp ? d->root : d->shortest;
    HostEntry e;
    e.exists = false;
    e.err = 0;
    Walk walk;
    walk.caller = false;
    walk.dosPath = dosPath;
    walk.known = nullptr;
    walk.rootLength = strlen(root);
    walk.seenCount = 0;
    struct stat dirSt;
    if (!UseResolvedDirectory(&fp, root, &walk, e.host, sizeof e.host, &dirSt)) {
        CopyText(e.host, sizeof e.host, root);
        if (stat(root, &dirSt) != 0 || !WalkComponents(&fp, 0, fp.count - 1, &e, &dirSt, &walk) || !e.exists ||
            e.err != 0 || !S_ISDIR(dirSt.st_mode))
            return false;
    }
    // The index, true by the directory's time just taken, stands for the
    // stat of the exact name in the directory found.
    IndexNode *node;
    const NameIndex *x = IndexOfDirectory(e.host, &dirSt, &node);
    const char *variant = x != nullptr ? FindVariant(x, fp.part[fp.count - 1]) : nullptr;
    if (variant == nullptr || !AppendComponent(e.host, sizeof e.host, variant))
        return false;
    return CopyText(host, cap, e.host) < cap;
}

bool EntryLstat(const HostEntry *e, struct stat *lst)
{
    if (!e->linkLooked)
        return LookupLstat(e->host, lst) == 0;
    if (e->linkErr != 0) {
        errno = e->linkErr;
        return false;
    }
    *lst = e->lst;
    return true;
}

bool EntryPresent(const HostEntry *e)
{
    struct stat st;
    return e->exists || e->err != 0 || EntryLstat(e, &st);
}

// A plain path (a drive, a backslash, names with one backslash between
// them, none of them "." or "..") maps by turning its backslashes: what the
// folding below gives it, in one pass. 1 when mapped, 0 when not plain.
static int MapPlainPath(const char *dosPath, const char *root, char *host, size_t cap)
{
    size_t length = strlen(root);
    if (length >= cap)
        return 0;
    memcpy(host, root, length);
    if (length > 0 && host[length - 1] != '/')
        host[length++] = '/';
    int components = 0;
    const char *start = dosPath + 3;
    for (const char *p = start;; p++) {
        char c = *p;
        if (c == '\\' || c == '\0') {
            size_t n = (size_t)(p - start);
            bool dots = (n == 1 && start[0] == '.') || (n == 2 && start[0] == '.' && start[1] == '.');
            if (n == 0 || dots || ++components > MAX_COMPONENTS)
                return 0;
            if (c == '\0')
                break;
            start = p + 1;
            c = '/';
        } else if (c == '/') {
            return 0;
        }
        if (length + 1 >= cap)
            return 0;
        host[length++] = c;
    }
    // Longer than a path the folding takes: its answer, not this one.
    if (strlen(dosPath) >= PATH_MAX)
        return 0;
    host[length] = '\0';
    return 1;
}

static bool DirectHostPath(const char *dosPath, char *host, size_t cap, bool asLookedUp)
{
    if (dosPath != nullptr && cap > 0 && ((dosPath[0] | 0x20) >= 'a' && (dosPath[0] | 0x20) <= 'z') &&
        dosPath[1] == ':' && dosPath[2] == '\\' && dosPath[3] != '\0') {
        DriveRoot *d = ReadyDrive(dosPath[0]);
        if (d == nullptr)
            return false;
        if (MapPlainPath(dosPath, asLookedUp ? d->root : d->shortest, host, cap) == 1)
            return true;
    }
    FoldedPath fp;
    if (dosPath == nullptr || cap == 0 || !FoldDosPath(dosPath, &fp))
        return false;
    // A drive or host root has no directory entry of its own.
    if (fp.count == 0 && (fp.hasDrive || fp.rooted))
        return false;
    const char *root = fp.rooted ? "/" : "";
    if (fp.hasDrive) {
        DriveRoot *d = ReadyDrive(fp.drive);
        if (d == nullptr)
            return false;
        root = asLookedUp ? d->root : d->shortest;
    }
    if (CopyText(host, cap, root) >= cap)
        return false;
    for (int i = 0; i < fp.count; i++)
        if (!AppendComponent(host, cap, fp.part[i]))
            return false;
    if (host[0] == '\0')
        snprintf(host, cap, ".");
    return true;
}

bool DosDirectHostPath(const char *dosPath, char *host, size_t cap)
{
    return DirectHostPath(dosPath, host, cap, false);
}

bool DosEntryHostPath(const char *dosPath, char *host, size_t cap)
{
    return DirectHostPath(dosPath, host, cap, true);
}

bool DosHostPath(const char *dosPath, char *host, size_t cap)
{
    HostEntry e;
    if (!ResolveDosPath(dosPath, &e))
        return false;
    size_t len = strlen(e.host);
    if (cap == 0 || len >= cap)
        return false;
    memcpy(host, e.host, len + 1);
    return true;
}

DriveState DosDirectoryState(const char *dosPath)
{
    HostEntry e;
    if (!ResolveDosPath(dosPath, &e))
        return DRIVE_DANGLING;
    DriveState state = DRIVE_READY;
    int err = e.err;
    if (err != 0)
        state = Exhausted(err) ? DRIVE_UNCHECKED : DRIVE_UNREADABLE;
    else if (e.isRoot)
        state = DRIVE_READY;
    else if (!e.exists)
        state = DRIVE_DANGLING;
    else if (!S_ISDIR(e.st.st_mode))
        state = DRIVE_NOT_DIRECTORY;
    bool any = true;
    if (state == DRIVE_READY && (err = ListingHasEntry(e.host, &any)) != 0)
        state = Exhausted(err) ? DRIVE_UNCHECKED : DRIVE_UNREADABLE;
    else if (state == DRIVE_READY && !any)
        state = DRIVE_EMPTY;
    if (state != DRIVE_READY) {
        char at[PATH_MAX];
        AbsoluteHostPath(e.host, at, sizeof at);
        NoteDirectoryState(dosPath, state, err, at, false);
    }
    return state;
}
