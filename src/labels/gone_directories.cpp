// The directories that lost file labels in the check pass: an open-addressed
// table keyed by the directory's path folded to upper case, as the disk
// matches names; it grows with the directories noted, which the label file
// bounds.
#include "labels/gone_directories.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "labels/label_file.h"
#include "platform/dospath.h"

struct GoneDirectory {
    bool used;
    bool labelled;
    bool underRoot;
    uint64_t hash;
    char path[LABEL_PATH_SIZE];
};

static std::vector<GoneDirectory> Table;
static size_t Noted;
// The directory the writing pass looked at last: its records come together.
static char LastLabelled[LABEL_PATH_SIZE];

// The directory part of `path`, up to its last backslash; false for a path
// without one.
static bool DirectoryOf(const char *path, char *dir)
{
    size_t length = strnlen(path, LABEL_PATH_SIZE - 1);
    while (length > 0 && path[length - 1] != '\\')
        length--;
    if (length <= 1)
        return false;
    memcpy(dir, path, length - 1);
    dir[length - 1] = '\0';
    return true;
}

static unsigned char Folded(char c)
{
    return (unsigned char)(c >= 'a' && c <= 'z' ? c - 32 : c);
}

// FNV-1a over the folded bytes.
static uint64_t FoldedHash(const char *dir)
{
    uint64_t hash = 14695981039346656037ull;
    for (const char *p = dir; *p != '\0'; p++)
        hash = (hash ^ Folded(*p)) * 1099511628211ull;
    return hash;
}

static GoneDirectory *Find(const char *dir, uint64_t hash)
{
    size_t mask = Table.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        GoneDirectory &d = Table[at];
        if (!d.used || (d.hash == hash && CompareNamesIgnoringCase(d.path, dir) == 0))
            return &d;
    }
}

static void Grow()
{
    std::vector<GoneDirectory> old;
    old.swap(Table);
    Table.assign(old.empty() ? 64 : old.size() * 2, GoneDirectory());
    for (const GoneDirectory &d : old)
        if (d.used)
            *Find(d.path, d.hash) = d;
}

void NoteGoneDirectory(const char *path, bool underRoot)
{
    char dir[LABEL_PATH_SIZE];
    if (!DirectoryOf(path, dir))
        return;
    if ((Noted + 1) * 4 > Table.size() * 3)
        Grow();
    uint64_t hash = FoldedHash(dir);
    GoneDirectory *d = Find(dir, hash);
    if (!d->used) {
        d->used = true;
        d->labelled = false;
        d->underRoot = false;
        d->hash = hash;
        memcpy(d->path, dir, strlen(dir) + 1);
        Noted++;
    }
    d->underRoot = d->underRoot || underRoot;
}

void NoteLabelledDirectory(const char *path)
{
    if (Noted == 0)
        return;
    char dir[LABEL_PATH_SIZE];
    if (!DirectoryOf(path, dir) || strcmp(dir, LastLabelled) == 0)
        return;
    memcpy(LastLabelled, dir, strlen(dir) + 1);
    GoneDirectory *d = Find(dir, FoldedHash(dir));
    if (d->used)
        d->labelled = true;
}

void VisitEmptiedDirectories(void (*visit)(const char *directory))
{
    for (const GoneDirectory &d : Table)
        if (d.used && !d.labelled && d.underRoot)
            visit(d.path);
}

void ForgetGoneDirectories()
{
    Table.clear();
    Noted = 0;
    LastLabelled[0] = '\0';
}
