// DOS paths on the host.
// Divisions, in order:
//   1. Drive roots from the drive folder
//   2. Splitting and folding a DOS path into components
//   3. Lookups held through the steps of one caller
//   4. Directory names indexed by their folded form
//   5. Resolving a path, component by component
//   6. Where the run may write
//   7. The public mapping
#include "platform/dospath.h"
#include "platform/failure.h"
#include "platform/faults.h"
#include "platform/layer.h"
#include "platform/platform.h"
#include "work/work.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>

// ---- 1. Drive roots from the drive folder -----------------------------------

static const char DRIVE_FOLDER[] = "dosdevices";

struct DriveRoot {
    bool looked;
    DriveState state;            // READY here only says "a directory"
    bool contentChecked;         // unreadable / empty looked at
    char root[PATH_MAX];         // "<folder>/x:" as found, or the folder
    char real[PATH_MAX];         // its real path, "" when unknown
    char shortest[PATH_MAX];     // the real path, from the current directory where under it
};

static DriveRoot Drives[26];

static void DriveFolder(char *folder, size_t cap)
{
    const char *prefix = getenv("WINEPREFIX");
    if (prefix != nullptr && prefix[0] != '\0') {
        if (snprintf(folder, cap, "%s/%s", prefix, DRIVE_FOLDER) >= (int)cap)
            folder[0] = '\0';
    } else {
        snprintf(folder, cap, "%s", DRIVE_FOLDER);
    }
}

// Out of descriptors or memory: says nothing of the disk.
static bool Exhausted(int err)
{
    return err == EMFILE || err == ENFILE || err == ENOMEM;
}

// Whether a directory has an entry besides "." and ".."; 0, or the errno
// of the listing that could not be read.
static int ListingHasEntry(const char *host, bool *any)
{
    *any = false;
    DIR *dir = opendir(host);
    if (dir == nullptr)
        return errno != 0 ? errno : EIO;
    errno = 0;
    while (struct dirent *e = readdir(dir))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            *any = true;
            break;
        }
    int err = *any ? 0 : errno;
    closedir(dir);
    return err;
}

// The drive folder does not change during a run: each letter is looked up
// once ("x:" before "X:"), until DosPathForget.
static DriveRoot *LookUpDrive(char letter)
{
    char lower = (char)(letter | 0x20);
    DriveRoot *d = &Drives[lower - 'a'];
    if (d->looked)
        return d;
    d->contentChecked = false;
    d->real[0] = '\0';
    char folder[PATH_MAX];
    DriveFolder(folder, sizeof folder);
    d->state = DRIVE_NO_ENTRY;
    snprintf(d->root, sizeof d->root, "%s", folder);
    const char spellings[2] = { lower, (char)(lower & ~0x20) };
    for (char spelling : spellings) {
        char entry[PATH_MAX];
        if (snprintf(entry, sizeof entry, "%s/%c:", folder, spelling) >= (int)sizeof entry)
            continue;
        struct stat lst, st;
        if (lstat(entry, &lst) != 0)
            continue;
        DriveState state;
        if (stat(entry, &st) != 0)
            state = errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? DRIVE_DANGLING
                    : Exhausted(errno)                                   ? DRIVE_UNCHECKED
                                                                         : DRIVE_UNREADABLE;
        else
            state = S_ISDIR(st.st_mode) ? DRIVE_READY : DRIVE_NOT_DIRECTORY;
        // The first spelling that is a directory wins; else the first entry.
        if (state == DRIVE_READY || d->state == DRIVE_NO_ENTRY) {
            d->state = state;
            snprintf(d->root, sizeof d->root, "%s", entry);
        }
        if (state == DRIVE_READY)
            break;
    }
    if (d->state == DRIVE_READY && realpath(d->root, d->real) == nullptr)
        d->real[0] = '\0';
    // The way to the root that costs the kernel the fewest steps: no link,
    // and from the current directory where the root lies under it.
    const char *way = d->real[0] != '\0' ? d->real : d->root;
    char cwd[PATH_MAX];
    size_t cwdLength;
    if (d->real[0] != '\0' && getcwd(cwd, sizeof cwd) != nullptr && (cwdLength = strlen(cwd)) > 1 &&
        strncmp(d->real, cwd, cwdLength) == 0 && d->real[cwdLength] == '/')
        way = d->real + cwdLength + 1;
    memcpy(d->shortest, way, strlen(way) + 1);      // both hold PATH_MAX
    // Last: the look-ahead's workers read a drive once it is looked up.
    WorkPublishValue(&d->looked, true);
    return d;
}

// A drive folder taken from WINEPREFIX is not the board's own: say so, as
// a sysop whose shell sets it for Wine may not think of it.
static void PrefixNote(char *out, size_t cap)
{
    const char *prefix = getenv("WINEPREFIX");
    if (prefix != nullptr && prefix[0] != '\0')
        snprintf(out, cap, "; the drives are those of WINEPREFIX=%s", prefix);
    else if (cap > 0)
        out[0] = '\0';
}

// The sentence that a stop's line ends with: what `what` is, and where.
static void NoteDirectoryState(const char *what, DriveState state, int err, const char *at, bool drive)
{
    static const char *const WHAT[] = { "is ready:", "has no entry in", "is a link that leads nowhere:",
                                        "is not a directory:", "cannot be read:", "is empty:",
                                        "could not be looked at:" };
    char text[4 * PATH_MAX], prefix[PATH_MAX + 48] = "";
    if (drive)
        PrefixNote(prefix, sizeof prefix);
    if ((state == DRIVE_UNREADABLE || state == DRIVE_UNCHECKED) && err != 0)
        snprintf(text, sizeof text, "%s %s (%s): %s%s", what,
                 state == DRIVE_UNCHECKED ? "could not be looked at" : "cannot be read", strerror(err), at, prefix);
    else
        snprintf(text, sizeof text, "%s %s %s%s", what, WHAT[state], at, prefix);
    FailureNoteText(text);
}

DriveState DosDriveState(char letter, char *where, size_t cap)
{
    unsigned char c = (unsigned char)(letter | 0x20);
    if (c < 'a' || c > 'z') {
        if (cap > 0)
            where[0] = '\0';
        return DRIVE_NO_ENTRY;
    }
    DriveRoot *d = LookUpDrive((char)c);
    int unreadable = 0;
    DriveState state = d->state;
    if (state == DRIVE_READY && !d->contentChecked) {
        bool any;
        unreadable = ListingHasEntry(d->root, &any);
        if (Exhausted(unreadable)) {
            // Not remembered: a later look, with a descriptor free, may tell.
            state = DRIVE_UNCHECKED;
        } else {
            d->contentChecked = true;
            // The look-ahead's workers may be reading the state meanwhile.
            if (!any)
                WorkPublishValue(&d->state, unreadable != 0 ? DRIVE_UNREADABLE : DRIVE_EMPTY);
            state = d->state;
        }
    }
    if (cap > 0)
        snprintf(where, cap, "%s", d->root);
    if (state != DRIVE_READY) {
        char at[PATH_MAX];
        AbsoluteHostPath(d->root, at, sizeof at);
        char what[16];
        snprintf(what, sizeof what, "drive %c:", (char)(c & ~0x20));
        NoteDirectoryState(what, state, unreadable, at, true);
    }
    return state;
}

DriveState DosDirectoryState(const char *dosPath)
{
    static HostEntry e;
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

// ---- 2. Splitting and folding a DOS path into components --------------------

enum { MAX_COMPONENTS = 256 };

struct FoldedPath {
    char text[PATH_MAX];                 // the path with separators turned to NULs
    const char *part[MAX_COMPONENTS];
    int count;
    bool hasDrive;
    char drive;
    bool rooted;                         // no drive, starts with a separator
};

static bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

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
    } else if (IsSeparator(p[0])) {
        fp->rooted = true;
    }
    while (*p) {
        while (IsSeparator(*p))
            *p++ = '\0';
        if (*p == '\0')
            break;
        char *start = p;
        while (*p && !IsSeparator(*p))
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

// ---- 3. Lookups held through the steps of one caller --------------------------

// While a caller holds its lookups, a lookup asked again is answered from
// the first, as long as the disk has not changed since: every change the
// layer makes counts in DiskChanges just before it happens, and no lookup
// runs between that count and the change. Nothing outside the layer changes
// the disk while a caller holds (it promises so).
enum { HELD_ANSWERS = 8, HELD_PATH_MAX = 512, HELD_VALUE_MAX = 256 };

enum HeldKind { HELD_LSTAT, HELD_STAT, HELD_ATTRIBUTE, HELD_OPENED, HELD_SPELLING };

struct HeldAnswer {
    bool used;
    HeldKind kind;
    long changes;                        // DiskChanges when it was taken
    int fd;                              // HELD_OPENED: the layer's until taken
    int rc;                              // 0, or -1 with err
    int err;
    struct stat st;
    const char *name;                    // of the attribute
    size_t size;                         // the room the attribute was read into
    ssize_t length;
    unsigned char value[HELD_VALUE_MAX];
    char path[HELD_PATH_MAX];
};

static bool Holding;
static HeldAnswer Held[HELD_ANSWERS];
static int HeldNext;

static void DropHeld(HeldAnswer *a)
{
    if (a->used && a->kind == HELD_OPENED && a->fd >= 0)
        close(a->fd);
    a->used = false;
}

static void ForgetHeld()
{
    for (HeldAnswer &a : Held)
        DropHeld(&a);
    HeldNext = 0;
}

void DosHoldLookups()
{
    ForgetHeld();
    Holding = true;
}

void DosReleaseLookups()
{
    Holding = false;
    ForgetHeld();
}

static HeldAnswer *FindHeld(HeldKind kind, const char *path)
{
    if (!Holding)
        return nullptr;
    for (HeldAnswer &a : Held)
        if (a.used && a.kind == kind && a.changes == DiskChanges && strcmp(a.path, path) == 0)
            return &a;
    return nullptr;
}

// A slot for a new answer; NULL when nothing is held or the path is long.
static HeldAnswer *TakeHeld(HeldKind kind, const char *path)
{
    if (!Holding || strlen(path) >= HELD_PATH_MAX)
        return nullptr;
    HeldAnswer *a = FindHeld(kind, path);
    if (a == nullptr) {
        a = &Held[HeldNext];
        HeldNext = (HeldNext + 1) % HELD_ANSWERS;
    }
    DropHeld(a);
    a->used = true;
    a->fd = -1;
    a->kind = kind;
    a->changes = DiskChanges;
    CopyText(a->path, sizeof a->path, path);
    return a;
}

static int AnswerStat(HeldKind kind, const char *path, struct stat *st)
{
    if (const HeldAnswer *a = FindHeld(kind, path)) {
        if (a->rc != 0) {
            errno = a->err;
            return -1;
        }
        *st = a->st;
        return 0;
    }
    int rc = kind == HELD_LSTAT ? lstat(path, st) : stat(path, st);
    int err = errno;
    if (HeldAnswer *a = TakeHeld(kind, path)) {
        a->rc = rc;
        a->err = err;
        if (rc == 0)
            a->st = *st;
    }
    errno = err;
    return rc;
}

int LookupLstat(const char *path, struct stat *st)
{
    return AnswerStat(HELD_LSTAT, path, st);
}

int LookupStat(const char *path, struct stat *st)
{
    return AnswerStat(HELD_STAT, path, st);
}

static void HoldAttribute(HeldAnswer *a, const char *name, size_t size, ssize_t length, int err, const void *value)
{
    a->name = name;
    a->size = size;
    a->length = length;
    a->err = err;
    if (length > 0)
        memcpy(a->value, value, (size_t)length);
}

ssize_t LookupAttribute(const char *path, const char *name, void *value, size_t size)
{
    if (const HeldAnswer *a = FindHeld(HELD_ATTRIBUTE, path))
        if (strcmp(a->name, name) == 0 && a->size == size) {
            if (a->length < 0) {
                errno = a->err;
                return -1;
            }
            memcpy(value, a->value, (size_t)a->length);
            return a->length;
        }
    ssize_t n = lgetxattr(path, name, value, size);
    int err = errno;
    if (size <= HELD_VALUE_MAX)
        if (HeldAnswer *a = TakeHeld(HELD_ATTRIBUTE, path))
            HoldAttribute(a, name, size, n, err, value);
    errno = err;
    return n;
}

bool LookupOffer(const char *path, const struct stat *lst, const char *name, size_t size, ssize_t length,
                 int err, const void *value)
{
    if (!Holding || strlen(path) >= HELD_PATH_MAX || size > HELD_VALUE_MAX || length > (ssize_t)size)
        return false;
    HeldAnswer *a = TakeHeld(HELD_LSTAT, path);
    a->rc = 0;
    a->err = 0;
    a->st = *lst;
    HoldAttribute(TakeHeld(HELD_ATTRIBUTE, path), name, size, length, err, value);
    return true;
}

bool LookupOfferOpened(const char *path, int fd, const struct stat *st)
{
    HeldAnswer *a = TakeHeld(HELD_OPENED, path);
    if (a == nullptr)
        return false;
    a->fd = fd;
    a->st = *st;
    return true;
}

void LookupOfferSpelling(const char *path, bool other)
{
    if (HeldAnswer *a = TakeHeld(HELD_SPELLING, path))
        a->rc = other ? 1 : 0;
}

int LookupOpened(const char *path, struct stat *st)
{
    HeldAnswer *a = FindHeld(HELD_OPENED, path);
    if (a == nullptr || a->fd < 0)
        return -1;
    int fd = a->fd;
    a->fd = -1;
    *st = a->st;
    return fd;
}

void LookupNoteGone(const char *path)
{
    for (HeldKind kind : {HELD_LSTAT, HELD_STAT})
        if (HeldAnswer *a = TakeHeld(kind, path)) {
            a->rc = -1;
            a->err = ENOENT;
        }
}

// ---- 4. Directory names indexed by their folded form ----------------------------

// A directory's names are read once, when an exact name is missing there,
// and indexed by their folded form (ASCII letters in upper case): the other
// spellings of a name are one hash lookup away. An index stands while the
// directory's modification time is unchanged; the layer's own creates,
// deletes and renames bring it up to date. Every directory a run meets keeps
// its index for the run.
//
// The look-ahead's workers read and make indexes while the run's thread
// changes them: an index, once published, never changes; a change publishes
// a changed copy, and the index it replaces is freed only when the layer
// forgets its caches (no worker runs then). One thread at a time reads or
// changes the index of a directory; the others wait for its result.
enum : uint32_t { NO_NAME = 0xFFFFFFFFu };

struct IndexedName {
    uint32_t at;                         // where the name starts in `names`
    uint32_t fold;                       // hash of the folded name
    uint32_t sameFold;                   // the next name of that folded form, byte-wise later
    bool gone;                           // deleted by the layer since the listing was read
};

struct NameIndex {
    struct timespec mtime;               // of the directory the names are of
    std::vector<char> names;             // NUL-terminated names, back to back
    std::vector<IndexedName> entries;
    std::vector<uint32_t> slots;         // the byte-wise first entry of each folded form
    uint32_t live;                       // entries not gone
    const NameIndex *replacedBefore;     // once replaced: the one replaced before it
};

struct IndexNode {
    dev_t dev;
    ino_t ino;
    const NameIndex *current;
    WorkLock busy;                       // held while a thread reads or changes it
    IndexNode *next;                     // in its bucket; set before it is published
};

enum { INDEX_BUCKETS = 4096, LISTING_READ_SIZE = 8192 };

static IndexNode *IndexBuckets[INDEX_BUCKETS];
static int IndexedDirectories;
static WorkLock IndexWriters;            // new nodes, and the indexes replaced
// A plain list, not a container: a container's destructor would leave them
// unreachable before the process's last look at its memory.
static const NameIndex *ReplacedIndexes;

static bool SameTime(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The hash of a name's folded form; names longer than a directory entry's
// fold to nothing that an index holds.
static uint32_t FoldedHash(const char *name, size_t length)
{
    char folded[NAME_MAX + 1];
    for (size_t i = 0; i < length; i++) {
        unsigned char c = (unsigned char)name[i];
        folded[i] = (char)(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return (uint32_t)HashBytes(folded, length);
}

// Puts entry `id` in its folded form's slot, after the names of that form
// that are byte-wise before it.
static void PlaceName(NameIndex *x, uint32_t id)
{
    size_t mask = x->slots.size() - 1;
    IndexedName *n = &x->entries[id];
    const char *name = &x->names[n->at];
    for (size_t s = n->fold & mask;; s = (s + 1) & mask) {
        uint32_t head = x->slots[s];
        if (head != NO_NAME) {
            const IndexedName *h = &x->entries[head];
            if (h->fold != n->fold || CompareNamesIgnoringCase(&x->names[h->at], name) != 0)
                continue;
        }
        uint32_t *link = &x->slots[s];
        while (*link != NO_NAME && strcmp(&x->names[x->entries[*link].at], name) < 0)
            link = &x->entries[*link].sameFold;
        n->sameFold = *link;
        *link = id;
        return;
    }
}

// The slots made anew from the names still there, at most half of them used.
static void PlaceNames(NameIndex *x)
{
    size_t size = 16;
    while (size < (size_t)x->live * 2)
        size *= 2;
    x->slots.assign(size, NO_NAME);
    for (uint32_t id = 0; id < (uint32_t)x->entries.size(); id++)
        if (!x->entries[id].gone)
            PlaceName(x, id);
}

static void AppendName(NameIndex *x, const char *name, size_t length)
{
    IndexedName n;
    n.at = (uint32_t)x->names.size();
    n.fold = FoldedHash(name, length);
    n.sameFold = NO_NAME;
    n.gone = false;
    x->names.insert(x->names.end(), name, name + length + 1);
    x->entries.push_back(n);
    x->live++;
}

// The entry of the directory whose name equals `name` regardless of case;
// the exact spelling wins, else the byte-wise first, so that the choice
// does not depend on the order of the directory. NO_NAME when none.
// The byte-wise first entry of `name`'s folded form, whose chain holds the
// others; NO_NAME when the directory has none.
static uint32_t FirstOfFold(const NameIndex *x, const char *name)
{
    size_t length = strlen(name);
    if (length > NAME_MAX)
        return NO_NAME;
    uint32_t fold = FoldedHash(name, length);
    size_t mask = x->slots.size() - 1;
    for (size_t s = fold & mask;; s = (s + 1) & mask) {
        uint32_t head = x->slots[s];
        if (head == NO_NAME)
            return NO_NAME;
        const IndexedName *h = &x->entries[head];
        if (h->fold == fold && CompareNamesIgnoringCase(&x->names[h->at], name) == 0)
            return head;
    }
}

static uint32_t FindEntry(const NameIndex *x, const char *name)
{
    uint32_t head = FirstOfFold(x, name);
    for (uint32_t id = head; id != NO_NAME; id = x->entries[id].sameFold)
        if (strcmp(&x->names[x->entries[id].at], name) == 0)
            return id;
    return head;
}

static const char *FindVariant(const NameIndex *x, const char *name)
{
    uint32_t id = FindEntry(x, name);
    return id == NO_NAME ? nullptr : &x->names[x->entries[id].at];
}

// The names of `dirPath` now, stamped with the time of `dirSt` taken before
// they are read: a change while they are read shows at the next use. NULL
// with errno set when the listing cannot be read.
static NameIndex *ReadNameIndex(const char *dirPath, const struct stat *dirSt)
{
    // The directory's own descriptor and getdents64: opendir would fstat
    // what the caller has just stat'ed.
    int fd = HostOpen(dirPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_DIRECTORY);
    if (fd < 0)
        return nullptr;
    NameIndex *x = new NameIndex();
    x->mtime = dirSt->st_mtim;
    x->live = 0;
    x->replacedBefore = nullptr;
    alignas(struct dirent64) char buf[LISTING_READ_SIZE];
    ssize_t n;
    while ((n = getdents64(fd, buf, sizeof buf)) > 0)
        for (ssize_t at = 0; at < n;) {
            const struct dirent64 *d = (const struct dirent64 *)(buf + at);
            at += d->d_reclen;
            if (strcmp(d->d_name, ".") != 0 && strcmp(d->d_name, "..") != 0)
                AppendName(x, d->d_name, strlen(d->d_name));
        }
    int readError = n < 0 ? errno : 0;
    close(fd);
    if (readError != 0) {
        delete x;
        errno = readError;
        return nullptr;
    }
    PlaceNames(x);
    return x;
}

static IndexNode **BucketOf(dev_t dev, ino_t ino)
{
    uint64_t key = ((uint64_t)ino * 0x9E3779B97F4A7C15ULL) ^ (uint64_t)dev;
    return &IndexBuckets[(key >> 32) & (INDEX_BUCKETS - 1)];
}

static IndexNode *FindNode(dev_t dev, ino_t ino)
{
    for (IndexNode *n = WorkReadValue(BucketOf(dev, ino)); n != nullptr; n = n->next)
        if (n->dev == dev && n->ino == ino)
            return n;
    return nullptr;
}

static IndexNode *NodeOf(dev_t dev, ino_t ino)
{
    if (IndexNode *n = FindNode(dev, ino))
        return n;
    WorkLockTake(&IndexWriters);
    if (IndexNode *n = FindNode(dev, ino)) {
        WorkLockGive(&IndexWriters);
        return n;
    }
    IndexNode *n = new IndexNode();
    n->dev = dev;
    n->ino = ino;
    n->current = nullptr;
    n->busy.word = 0;
    IndexNode **bucket = BucketOf(dev, ino);
    n->next = *bucket;
    WorkPublishValue(bucket, n);
    WorkCount(&IndexedDirectories, 1);
    WorkLockGive(&IndexWriters);
    return n;
}

static void TakeNode(IndexNode *n)
{
    WorkLockTake(&n->busy);
}

static void GiveNode(IndexNode *n)
{
    WorkLockGive(&n->busy);
}

static void PublishIndex(IndexNode *n, const NameIndex *x)
{
    NameIndex *old = const_cast<NameIndex *>(WorkSwapValue(&n->current, x));
    if (old != nullptr) {
        WorkLockTake(&IndexWriters);
        old->replacedBefore = ReplacedIndexes;
        ReplacedIndexes = old;
        WorkLockGive(&IndexWriters);
    }
}

// The index of the directory `dirPath`, whose stat `dirSt` has just been
// taken, read anew where the directory's time has changed since; `node`
// receives its node. NULL with errno set when the listing cannot be read.
// Any thread may call it.
static const NameIndex *IndexOfDirectory(const char *dirPath, const struct stat *dirSt, IndexNode **node)
{
    IndexNode *n = NodeOf(dirSt->st_dev, dirSt->st_ino);
    *node = n;
    const NameIndex *x = WorkReadValue(&n->current);
    if (x != nullptr && SameTime(x->mtime, dirSt->st_mtim))
        return x;
    TakeNode(n);
    // Read meanwhile by another thread, as new as this one's stat.
    x = WorkReadValue(&n->current);
    if (x != nullptr && SameTime(x->mtime, dirSt->st_mtim)) {
        GiveNode(n);
        return x;
    }
    NameIndex *fresh = ReadNameIndex(dirPath, dirSt);
    int err = errno;
    if (fresh != nullptr)
        PublishIndex(n, fresh);
    GiveNode(n);
    errno = err;
    return fresh;
}

int CompareNamesIgnoringCase(const char *a, const char *b)
{
    for (;; a++, b++) {
        unsigned char ca = (unsigned char)*a, cb = (unsigned char)*b;
        if (ca >= 'a' && ca <= 'z')
            ca = (unsigned char)(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z')
            cb = (unsigned char)(cb - 'a' + 'A');
        if (ca != cb || ca == 0)
            return (int)ca - (int)cb;
    }
}

// Whether a listing's name is another spelling of `name`: the same but for
// the case of letters, and not the same bytes.
static bool OtherSpellingOf(const char *entry, const char *name)
{
    return name != nullptr && CompareNamesIgnoringCase(entry, name) == 0 && strcmp(entry, name) != 0;
}

int OtherSpellingInDirectory(const char *host, const char *alsoName, int *also)
{
    char parent[PATH_MAX];
    ParentDirectory(host, parent, sizeof parent);
    const char *slash = strrchr(host, '/');
    const char *name = slash != nullptr ? slash + 1 : host;
    int fd = HostOpen(parent, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_DIRECTORY);
    if (also != nullptr)
        *also = -1;
    if (fd < 0)
        return -1;
    alignas(struct dirent64) char buf[LISTING_READ_SIZE];
    int found = 0, foundAlso = 0;
    ssize_t n = 0;
    while ((found == 0 || (alsoName != nullptr && foundAlso == 0)) && (n = getdents64(fd, buf, sizeof buf)) > 0)
        for (ssize_t at = 0; at < n;) {
            const struct dirent64 *d = (const struct dirent64 *)(buf + at);
            at += d->d_reclen;
            if (OtherSpellingOf(d->d_name, name))
                found = 1;
            if (OtherSpellingOf(d->d_name, alsoName))
                foundAlso = 1;
        }
    close(fd);
    if (n < 0) {
        // What was seen stands; what was not cannot be told.
        if (found == 0)
            found = -1;
        if (foundAlso == 0)
            foundAlso = -1;
    }
    if (also != nullptr && alsoName != nullptr)
        *also = foundAlso;
    return found;
}

bool OtherSpellingExists(const char *host)
{
    if (const HeldAnswer *a = FindHeld(HELD_SPELLING, host))
        return a->rc != 0;
    char parent[PATH_MAX];
    ParentDirectory(host, parent, sizeof parent);
    const char *slash = strrchr(host, '/');
    const char *name = slash != nullptr ? slash + 1 : host;
    // A directory already indexed answers at once; no index is made for
    // this alone, as every list's directory would then keep one.
    struct stat dirSt;
    if (LookupStat(parent, &dirSt) != 0)
        return true;
    const IndexNode *node = FindNode(dirSt.st_dev, dirSt.st_ino);
    const NameIndex *x = node != nullptr ? WorkReadValue(&node->current) : nullptr;
    if (x == nullptr || !SameTime(x->mtime, dirSt.st_mtim))
        return OtherSpellingInDirectory(host, nullptr, nullptr) != 0;
    for (uint32_t other = FirstOfFold(x, name); other != NO_NAME; other = x->entries[other].sameFold)
        if (!x->entries[other].gone && strcmp(&x->names[x->entries[other].at], name) != 0)
            return true;
    return false;
}

void ParentDirectory(const char *hostPath, char *parent, size_t cap)
{
    const char *slash = strrchr(hostPath, '/');
    if (slash == nullptr)
        snprintf(parent, cap, ".");
    else if (slash == hostPath)
        snprintf(parent, cap, "/");
    else
        snprintf(parent, cap, "%.*s", (int)(slash - hostPath), hostPath);
}

// The layer's own create or delete keeps the index of its directory true by
// adding or removing the name and taking the directory's new time, instead
// of reading the whole directory again at the next name that is not there.
// The directory is found by its stat, so an index read through another path
// (a link, another drive) is kept true too.
void DirCacheNoteEntry(const char *hostPath, bool added)
{
    if (WorkReadValue(&IndexedDirectories) == 0)
        return;
    char parent[PATH_MAX];
    ParentDirectory(hostPath, parent, sizeof parent);
    const char *slash = strrchr(hostPath, '/');
    const char *name = slash != nullptr ? slash + 1 : hostPath;
    struct stat st;
    if (LookupStat(parent, &st) != 0)
        return;
    IndexNode *n = FindNode(st.st_dev, st.st_ino);
    if (n == nullptr)
        return;
    TakeNode(n);
    if (const NameIndex *x = WorkReadValue(&n->current)) {
        NameIndex *changed = new NameIndex(*x);
        changed->replacedBefore = nullptr;
        uint32_t id = FindEntry(changed, name);
        bool present = id != NO_NAME && strcmp(&changed->names[changed->entries[id].at], name) == 0;
        if (added && !present) {
            AppendName(changed, name, strlen(name));
            if (changed->live * 2 > changed->slots.size())
                PlaceNames(changed);
            else
                PlaceName(changed, (uint32_t)changed->entries.size() - 1);
        } else if (!added && present) {
            changed->entries[id].gone = true;
            changed->live--;
            PlaceNames(changed);
        }
        changed->mtime = st.st_mtim;
        PublishIndex(n, changed);
    }
    GiveNode(n);
}

static void ForgetWriteArea();

static void ForgetResolvedDirectories();

void DosPathForget()
{
    // No worker runs now: nothing holds an index.
    for (IndexNode *&bucket : IndexBuckets) {
        IndexNode *n = bucket;
        bucket = nullptr;
        while (n != nullptr) {
            IndexNode *next = n->next;
            delete n->current;
            delete n;
            n = next;
        }
    }
    while (const NameIndex *x = ReplacedIndexes) {
        ReplacedIndexes = x->replacedBefore;
        delete x;
    }
    IndexedDirectories = 0;
    ForgetResolvedDirectories();
    ForgetHeld();
    memset(Drives, 0, sizeof Drives);
    ForgetWriteArea();
}

// ---- 5. Resolving a path, component by component -----------------------------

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
    std::vector<char> text;              // the key, then the spelling on disk; each NUL-terminated
    std::vector<SpellingSeen> seen;
    ResolvedDirectory *next;
};

static ResolvedDirectory *ResolvedBuckets[INDEX_BUCKETS];

static void ForgetResolvedDirectories()
{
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
    ResolvedDirectory *const *bucket = &ResolvedBuckets[(hash >> 20) & (INDEX_BUCKETS - 1)];
    for (const ResolvedDirectory *r = WorkReadValue(bucket); r != nullptr; r = r->next) {
        if (r->hash != hash || r->keyLength != length || memcmp(r->text.data(), key, length) != 0)
            continue;
        for (const SpellingSeen &seen : r->seen)
            if (WorkReadValue(&seen.node->current) != seen.index)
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
    const KnownMissing *known;           // the caller's only
    size_t rootLength;                   // of the root in the host path
    int seenCount;                       // SEEN_MOST + 1: too many to keep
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
    ResolvedDirectory **bucket = &ResolvedBuckets[(r->hash >> 20) & (INDEX_BUCKETS - 1)];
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
                walk->seen[walk->seenCount] = { node, x };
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

bool ResolveDosPath(const char *dosPath, HostEntry *e)
{
    static FoldedPath fp;                // large; only the run's own thread resolves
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
    const KnownMissing known = { keep, err };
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

static DriveRoot *ReadyDrive(char letter);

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

// ---- 6. Where the run may write ---------------------------------------------

// Host path prefixes inside which the run creates, empties, deletes, renames
// and changes attributes: the drive roots (as found and as real paths), the
// base directory and the current directory.
enum { AREA_PLACES = 64 };

static char AreaPlace[AREA_PLACES][PATH_MAX];
static int AreaCount;
static bool AreaBuilt;
static char BaseDirectoryDos[PATH_MAX];

// Wine's z: leads to the host's "/": a drive that would make every folder of
// the machine a place to write lists in, so it is none.
static bool IsHostRootDrive(const DriveRoot *d)
{
    return d->state == DRIVE_READY && strcmp(d->real, "/") == 0;
}

// The host-root drive that `host` is reached through by its entry, if any.
static const DriveRoot *ThroughHostRootDrive(const char *host)
{
    for (const DriveRoot &d : Drives) {
        if (!d.looked || !IsHostRootDrive(&d))
            continue;
        size_t len = strlen(d.root);
        if (strncmp(host, d.root, len) == 0 && (host[len] == '\0' || host[len] == '/'))
            return &d;
    }
    return nullptr;
}

static void ForgetWriteArea()
{
    AreaCount = 0;
    AreaBuilt = false;
}

static void AddAreaPlace(const char *path)
{
    if (path == nullptr || path[0] == '\0' || AreaCount == AREA_PLACES)
        return;
    snprintf(AreaPlace[AreaCount], sizeof AreaPlace[AreaCount], "%s", path);
    size_t len = strlen(AreaPlace[AreaCount]);
    while (len > 1 && AreaPlace[AreaCount][len - 1] == '/')
        AreaPlace[AreaCount][--len] = '\0';
    AreaCount++;
}

void DosDirectoryPart(const char *dosPrefix, char *out, size_t cap)
{
    if (cap == 0)
        return;
    snprintf(out, cap, "%s", dosPrefix != nullptr ? dosPrefix : "");
    char *cut = nullptr;
    for (char *p = out; *p; p++)
        if (IsSeparator(*p))
            cut = p + 1;
    if (cut == nullptr && out[0] != '\0' && out[1] == ':')
        cut = out + 2;
    if (cut == nullptr)
        cut = out;
    *cut = '\0';
}

void DosSetBaseDirectory(const char *dosPrefix)
{
    DosDirectoryPart(dosPrefix, BaseDirectoryDos, sizeof BaseDirectoryDos);
    ForgetWriteArea();
}

static void BuildWriteArea()
{
    AreaBuilt = true;
    AreaCount = 0;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr)
        AddAreaPlace(cwd);
    for (char letter = 'a'; letter <= 'z'; letter++) {
        DriveRoot *d = &Drives[letter - 'a'];
        if (d->looked && d->state != DRIVE_NO_ENTRY && !IsHostRootDrive(d)) {
            AddAreaPlace(d->root);
            AddAreaPlace(d->real);
        }
    }
    if (BaseDirectoryDos[0] != '\0') {
        static HostEntry base;
        if (ResolveDosPath(BaseDirectoryDos, &base)) {
            AddAreaPlace(base.host);
            char real[PATH_MAX];
            if (base.exists && realpath(base.host, real) != nullptr)
                AddAreaPlace(real);
        }
    }
}

static bool UnderPlace(const char *host, const char *place)
{
    size_t len = strlen(place);
    if (strcmp(place, "/") == 0)
        return host[0] == '/';
    return strncmp(host, place, len) == 0 && (host[len] == '\0' || host[len] == '/');
}

static int DrivesLooked()
{
    int looked = 0;
    for (const DriveRoot &d : Drives)
        looked += d.looked ? 1 : 0;
    return looked;
}

static bool UnderAreaPlace(const char *host)
{
    // A drive looked up since the area was built joins it.
    static int lookedAtBuild = -1;
    int looked = DrivesLooked();
    if (!AreaBuilt || looked != lookedAtBuild) {
        BuildWriteArea();
        lookedAtBuild = looked;
    }
    for (int i = 0; i < AreaCount; i++)
        if (UnderPlace(host, AreaPlace[i]))
            return true;
    return false;
}

bool InsideWriteArea(const char *host)
{
    // Through the host-root drive a path may still end in the board's own
    // places; judged by where its directory really is.
    if (ThroughHostRootDrive(host) != nullptr) {
        char parent[PATH_MAX], real[PATH_MAX];
        ParentDirectory(host, parent, sizeof parent);
        return realpath(parent, real) != nullptr && UnderAreaPlace(real);
    }
    // A relative host path cannot climb: folding keeps no "..".
    if (host[0] != '/' && strncmp(host, "..", 2) != 0)
        return true;
    return UnderAreaPlace(host);
}

bool DosOnHostRootDrive(const char *dosPath)
{
    unsigned char c = dosPath != nullptr ? (unsigned char)(dosPath[0] | 0x20) : 0;
    if (c < 'a' || c > 'z' || dosPath[1] != ':')
        return false;
    const DriveRoot *d = LookUpDrive((char)c);
    if (!IsHostRootDrive(d))
        return false;
    char at[PATH_MAX], text[PATH_MAX + 96];
    AbsoluteHostPath(d->root, at, sizeof at);
    snprintf(text, sizeof text, "drive %c: is the host's root, no place to write lists: %s", (char)(c & ~0x20),
             at);
    FailureNoteText(text);
    return true;
}

// ---- 7. The public mapping ---------------------------------------------------

// A drive already looked up; the table is only read.
static DriveRoot *KnownDrive(char letter)
{
    DriveRoot *d = &Drives[(letter | 0x20) - 'a'];
    return WorkReadValue(&d->looked) ? d : nullptr;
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

// A drive already looked up and found ready; else NULL.
static DriveRoot *ReadyDrive(char letter)
{
    DriveRoot *d = KnownDrive(letter);
    return d != nullptr && WorkReadValue(&d->state) == DRIVE_READY ? d : nullptr;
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

void DosKnowDrive(char letter)
{
    unsigned char c = (unsigned char)(letter | 0x20);
    if (c >= 'a' && c <= 'z')
        LookUpDrive((char)c);
}

bool DosHostPath(const char *dosPath, char *host, size_t cap)
{
    static HostEntry e;
    if (!ResolveDosPath(dosPath, &e))
        return false;
    size_t len = strlen(e.host);
    if (cap == 0 || len >= cap)
        return false;
    memcpy(host, e.host, len + 1);
    return true;
}
