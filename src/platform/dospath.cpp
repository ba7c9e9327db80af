// DOS paths on the host.
// Divisions, in order:
//   1. Drive roots from the drive folder
//   2. Splitting and folding a DOS path into components
//   3. Cached directory listings for matching regardless of case
//   4. Resolving a path, component by component
//   5. The public mapping
#include "platform/dospath.h"
#include "platform/layer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <vector>

// ---- 1. Drive roots from the drive folder -----------------------------------

static const char DRIVE_FOLDER[] = "dosdevices";

// Finds the root of drive `letter`: "<folder>/x:" or "<folder>/X:", a
// directory or a link to one. Looked up at every call: tests move between
// boards (and their drive folders) by changing directory.
static bool FindDriveRoot(char letter, char *root, size_t cap, struct stat *rootSt)
{
    const char *prefix = getenv("WINEPREFIX");
    char folder[PATH_MAX];
    if (prefix != nullptr && prefix[0] != '\0') {
        if (snprintf(folder, sizeof folder, "%s/%s", prefix, DRIVE_FOLDER) >= (int)sizeof folder)
            return false;
    } else {
        snprintf(folder, sizeof folder, "%s", DRIVE_FOLDER);
    }
    char lower = (char)(letter | 0x20), upper = (char)(lower & ~0x20);
    const char spellings[2] = { lower, upper };
    for (char spelling : spellings) {
        if (snprintf(root, cap, "%s/%c:", folder, spelling) >= (int)cap)
            return false;
        if (stat(root, rootSt) == 0 && S_ISDIR(rootSt->st_mode))
            return true;
    }
    return false;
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
// remove the one before it, never past the root. A relative path keeps its
// leading ".." components: it may climb above the current directory, as DOS
// allows, but never above the host root.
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
    bool relative = !fp->hasDrive && !fp->rooted;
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
            if (fp->count > 0 && strcmp(fp->part[fp->count - 1], "..") != 0) {
                fp->count--;
                continue;
            }
            if (!relative)
                continue;
        }
        if (fp->count == MAX_COMPONENTS)
            return false;
        fp->part[fp->count++] = start;
    }
    return true;
}

// ---- 3. Cached directory listings for matching regardless of case ------------

// A listing is read only when an exact name is missing, and kept as long as
// the directory's modification time is unchanged and the layer has not
// changed the directory itself.
struct DirListing {
    bool used;
    dev_t dev;
    ino_t ino;
    struct timespec mtime;
    std::vector<char> names;             // NUL-terminated names, back to back
};

enum { DIR_CACHE_SLOTS = 64 };

static DirListing DirCache[DIR_CACHE_SLOTS];
static int DirCacheNext;

static bool SameTime(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

static DirListing *ListDirectory(const char *dirPath, const struct stat *dirSt)
{
    for (DirListing &l : DirCache)
        if (l.used && l.dev == dirSt->st_dev && l.ino == dirSt->st_ino) {
            if (SameTime(l.mtime, dirSt->st_mtim))
                return &l;
            l.used = false;
        }
    DIR *dir = opendir(dirPath);
    if (dir == nullptr)
        return nullptr;
    DirListing *l = &DirCache[DirCacheNext];
    DirCacheNext = (DirCacheNext + 1) % DIR_CACHE_SLOTS;
    l->names.clear();
    while (struct dirent *d = readdir(dir)) {
        if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0)
            continue;
        l->names.insert(l->names.end(), d->d_name, d->d_name + strlen(d->d_name) + 1);
    }
    closedir(dir);
    l->used = true;
    l->dev = dirSt->st_dev;
    l->ino = dirSt->st_ino;
    l->mtime = dirSt->st_mtim;
    return l;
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

// The entry of the directory whose name equals `name` regardless of case;
// the exact spelling wins, else the byte-wise first variant, so that the
// choice does not depend on the order of the directory.
static const char *FindVariant(DirListing *l, const char *name)
{
    const char *best = nullptr;
    for (size_t at = 0; at < l->names.size(); at += strlen(&l->names[at]) + 1) {
        const char *candidate = &l->names[at];
        if (CompareNamesIgnoringCase(candidate, name) != 0)
            continue;
        if (strcmp(candidate, name) == 0)
            return candidate;
        if (best == nullptr || strcmp(candidate, best) < 0)
            best = candidate;
    }
    return best;
}

void DirCacheForgetParentOf(const char *hostPath)
{
    char parent[PATH_MAX];
    const char *slash = strrchr(hostPath, '/');
    if (slash == nullptr)
        snprintf(parent, sizeof parent, ".");
    else if (slash == hostPath)
        snprintf(parent, sizeof parent, "/");
    else
        snprintf(parent, sizeof parent, "%.*s", (int)(slash - hostPath), hostPath);
    struct stat st;
    if (stat(parent, &st) != 0)
        return;
    for (DirListing &l : DirCache)
        if (l.used && l.dev == st.st_dev && l.ino == st.st_ino)
            l.used = false;
}

void DosPathForget()
{
    for (DirListing &l : DirCache) {
        l.used = false;
        l.names.clear();
    }
    DirCacheNext = 0;
}

// ---- 4. Resolving a path, component by component -----------------------------

static bool AppendComponent(char *host, size_t cap, const char *name)
{
    size_t len = strlen(host);
    bool needSlash = len > 0 && host[len - 1] != '/';
    int n = snprintf(host + len, cap - len, "%s%s", needSlash ? "/" : "", name);
    return n >= 0 && (size_t)n < cap - len;
}

// Resolves every component that exists to its real spelling; the first
// missing component and all after it are kept as written.
static bool WalkComponents(const FoldedPath *fp, int from, HostEntry *e, struct stat *dirSt)
{
    for (int i = from; i < fp->count; i++) {
        const char *name = fp->part[i];
        size_t before = strlen(e->host);
        if (!AppendComponent(e->host, sizeof e->host, name))
            return false;
        struct stat next;
        if (stat(e->host, &next) == 0) {
            *dirSt = next;
            continue;
        }
        e->host[before] = '\0';
        const char *variant = nullptr;
        if (S_ISDIR(dirSt->st_mode)) {
            DirListing *l = ListDirectory(before ? e->host : ".", dirSt);
            if (l != nullptr)
                variant = FindVariant(l, name);
        }
        if (!AppendComponent(e->host, sizeof e->host, variant ? variant : name))
            return false;
        if (variant != nullptr && stat(e->host, &next) == 0) {
            *dirSt = next;
            continue;
        }
        for (int j = i + 1; j < fp->count; j++)
            if (!AppendComponent(e->host, sizeof e->host, fp->part[j]))
                return false;
        return true;
    }
    e->exists = true;
    e->st = *dirSt;
    return true;
}

bool ResolveDosPath(const char *dosPath, HostEntry *e)
{
    static FoldedPath fp;                // large; the layer runs on one thread
    e->host[0] = '\0';
    e->isRoot = false;
    e->exists = false;
    if (dosPath == nullptr || !FoldDosPath(dosPath, &fp))
        return false;
    char root[PATH_MAX];
    struct stat rootSt;
    if (fp.hasDrive) {
        if (!FindDriveRoot(fp.drive, root, sizeof root, &rootSt))
            return false;
    } else {
        snprintf(root, sizeof root, "%s", fp.rooted ? "/" : "");
    }
    e->isRoot = fp.count == 0 && (fp.hasDrive || fp.rooted);

    snprintf(e->host, sizeof e->host, "%s", root);
    for (int i = 0; i < fp.count; i++)
        if (!AppendComponent(e->host, sizeof e->host, fp.part[i]))
            return false;
    if (e->host[0] == '\0')
        snprintf(e->host, sizeof e->host, ".");
    if (stat(e->host, &e->st) == 0) {
        e->exists = true;
        return true;
    }
    if (errno != ENOENT && errno != ENOTDIR)
        return true;
    if (fp.count == 0)
        return true;

    // Some component is not spelt as on disk, or is missing: walk from the root.
    if (!fp.hasDrive && stat(fp.rooted ? "/" : ".", &rootSt) != 0)
        return true;
    snprintf(e->host, sizeof e->host, "%s", root);
    struct stat dirSt = rootSt;
    return WalkComponents(&fp, 0, e, &dirSt);
}

// ---- 5. The public mapping ---------------------------------------------------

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
