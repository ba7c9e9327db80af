// Lookups held through the steps of one caller.
#include "platform/held_lookups.h"
#include "platform/change_clock.h"
#include "platform/names.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <sys/xattr.h>
#include <unistd.h>

// While a caller holds its lookups, a lookup asked again is answered from
// the first, as long as the disk has not changed since: every change the
// layer makes ticks the change clock just before it happens, and no lookup
// runs between that count and the change. Nothing outside the layer changes
// the disk while a caller holds (it promises so).
enum { HELD_ANSWERS = 8, HELD_PATH_MAX = 512, HELD_VALUE_MAX = 256 };

enum HeldKind { HELD_LSTAT, HELD_STAT, HELD_ATTRIBUTE, HELD_OPENED, HELD_SPELLING };

struct HeldAnswer {
    bool used;
    HeldKind kind;
    long changes;  // the change clock when it was taken
    int fd;        // HELD_OPENED: the layer's until taken
    int rc;        // 0, or -1 with err
    int err;
    struct stat st;
    const char *name;  // of the attribute
    size_t size;       // the room the attribute was read into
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

void ForgetHeld()
{
    for (HeldAnswer &a : Held)
        DropHeld(&a);
    HeldNext = 0;
}

static long Brackets;

void DosHoldLookups()
{
    ForgetHeld();
    Holding = true;
    Brackets++;
}

long HoldingBracket()
{
    return Holding ? Brackets : 0;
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
        if (a.used && a.kind == kind && a.changes == ChangeClockNow() && strcmp(a.path, path) == 0)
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
    a->changes = ChangeClockNow();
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

bool LookupOffer(const char *path, const struct stat *lst, const char *name, size_t size, ssize_t length, int err,
                 const void *value)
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

bool HeldSpelling(const char *host, bool *other)
{
    const HeldAnswer *a = FindHeld(HELD_SPELLING, host);
    if (a == nullptr)
        return false;
    *other = a->rc != 0;
    return true;
}
