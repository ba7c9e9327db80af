// Directory names indexed by their folded form.
#include "platform/name_index.h"
#include "platform/held_lookups.h"
#include "platform/host_io.h"
#include "platform/names.h"
#include "work/work.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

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
    uint32_t at;        // where the name starts in `names`
    uint32_t fold;      // hash of the folded name
    uint32_t sameFold;  // the next name of that folded form, byte-wise later
    bool gone;          // deleted by the layer since the listing was read
};

struct NameIndex {
    struct timespec mtime;    // of the directory the names are of
    std::vector<char> names;  // NUL-terminated names, back to back
    std::vector<IndexedName> entries;
    std::vector<uint32_t> slots;      // the byte-wise first entry of each folded form
    uint32_t live;                    // entries not gone
    const NameIndex *replacedBefore;  // once replaced: the one replaced before it
};

struct IndexNode {
    dev_t dev;
    ino_t ino;
    const NameIndex *current;
    WorkLock busy;    // held while a thread reads or changes it
    IndexNode *next;  // in its bucket; set before it is published
};

enum { INDEX_BUCKETS = 4096, LISTING_READ_SIZE = 8192 };

static IndexNode *IndexBuckets[INDEX_BUCKETS];
static int IndexedDirectories;
static WorkLock IndexWriters;  // new nodes, and the indexes replaced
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

const char *FindVariant(const NameIndex *x, const char *name)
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
const NameIndex *IndexOfDirectory(const char *dirPath, const struct stat *dirSt, IndexNode **node)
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

bool IndexStillCurrent(const IndexNode *node, const NameIndex *index)
{
    return WorkReadValue(&node->current) == index;
}

// The directory that holds `host` into `parent`, and the last name of `host`.
static const char *ParentAndName(const char *host, char *parent, size_t cap)
{
    ParentDirectory(host, parent, cap);
    const char *slash = strrchr(host, '/');
    return slash != nullptr ? slash + 1 : host;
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
    const char *name = ParentAndName(host, parent, sizeof parent);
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
    bool held;
    if (HeldSpelling(host, &held))
        return held;
    char parent[PATH_MAX];
    const char *name = ParentAndName(host, parent, sizeof parent);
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
    const char *name = ParentAndName(hostPath, parent, sizeof parent);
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

void ForgetNameIndexes()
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
}
