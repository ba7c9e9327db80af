// Owners and modes of replaced files.
#include "platform/owner_mode.h"
#include "platform/names.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

// A file this run deleted or renamed away, remembered so that the file
// created in its place (the next list, INDEX.TXT after its rotation,
// KORVANT.DAT) keeps its owner, group and mode. Matched by directory and
// by name regardless of case, as the new file may be spelt otherwise.
struct Predecessor {
    bool used;
    char *host;  // a copy of its own, as long as the path
    uid_t uid;
    gid_t gid;
    mode_t mode;
};

enum { PREDECESSORS = 32 };

static Predecessor Predecessors[PREDECESSORS];
static int PredecessorNext;

static bool SamePlace(const char *a, const char *b)
{
    const char *slashA = strrchr(a, '/'), *slashB = strrchr(b, '/');
    size_t dirA = slashA ? (size_t)(slashA - a) : 0, dirB = slashB ? (size_t)(slashB - b) : 0;
    if (dirA != dirB || strncmp(a, b, dirA) != 0)
        return false;
    return CompareNamesIgnoringCase(slashA ? slashA + 1 : a, slashB ? slashB + 1 : b) == 0;
}

void RememberPredecessor(const char *host, const struct stat *st)
{
    if (!S_ISREG(st->st_mode))
        return;
    for (Predecessor &p : Predecessors)
        if (p.used && SamePlace(p.host, host))
            p.used = false;
    Predecessor &p = Predecessors[PredecessorNext];
    PredecessorNext = (PredecessorNext + 1) % PREDECESSORS;
    size_t length = strlen(host);
    char *copy = (char *)realloc(p.host, length + 1);
    if (copy == nullptr) {
        p.used = false;
        return;
    }
    memcpy(copy, host, length + 1);
    p.host = copy;
    p.used = true;
    p.uid = st->st_uid;
    p.gid = st->st_gid;
    p.mode = st->st_mode & 07777;
}

// Where the process may: root always; another user only for its own groups.
// `now` is the file as it is, brought up to date when it changed.
void GiveOwnerAndMode(int fd, struct stat *now, uid_t uid, gid_t gid, mode_t mode)
{
    bool changed = false;
    // A user who may not give the file away may still give it one of his
    // groups; what cannot be given stays the process's own.
    if (now->st_uid != uid || now->st_gid != gid) {
        changed = true;
        if (fchown(fd, uid, gid) != 0 && now->st_gid != gid)
            (void)!fchown(fd, (uid_t)-1, gid);
    }
    // A change of owner clears set-id bits, so the mode goes on after it.
    if ((now->st_mode & 07777) != mode || changed) {
        changed = true;
        fchmod(fd, mode);
    }
    if (changed)
        fstat(fd, now);
}

void TakeOwnerAndMode(int fd, uid_t uid, gid_t gid, mode_t mode)
{
    struct stat now;
    if (fstat(fd, &now) == 0)
        GiveOwnerAndMode(fd, &now, uid, gid, mode);
}

void InheritPredecessor(int fd, struct stat *now, const char *host)
{
    for (Predecessor &p : Predecessors)
        if (p.used && SamePlace(p.host, host)) {
            p.used = false;
            GiveOwnerAndMode(fd, now, p.uid, p.gid, p.mode);
            return;
        }
}
