// Declarations shared by the files of the platform layer only; nothing
// outside src/platform/ includes this.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/dospath.h"

// One DOS path as the host sees it.
struct HostEntry {
    char host[PATH_MAX];
    bool isRoot;        // a drive root or the host root: no directory entry
    bool exists;        // stat succeeded (links followed); st is valid
    bool asWritten;     // found under its own name as written (its directory may be spelt otherwise)
    int err;            // a lookup failure other than "not there", else 0
    struct stat st;
    bool linkLooked;    // the lookup took the lstat of host: lst, or linkErr
    int linkErr;
    struct stat lst;
};

// Maps a DOS path as DosHostPath does and stats the result. False for an
// unmapped drive or a path too long for the host.
bool ResolveDosPath(const char *dosPath, HostEntry *entry);

// open(2), on any thread: where the descriptor table is full
// (EMFILE, ENFILE), the deferred closes are settled first and the open is
// made once more, so that no work in the background costs the run a file.
int HostOpen(const char *path, int flags, mode_t mode = 0);

// For a lookup served ahead, on any thread, of a path on a drive already
// looked up whose exact spelling is not there: the host path of the entry
// that differs from it only in case, with the drive root as a lookup spells
// it (`asLookedUp`) or by its shortest way. False where there is none, or
// where the answer is the run's own thread's to find (a failure, a missing
// directory).
bool ResolveAhead(const char *dosPath, bool asLookedUp, char *host, size_t cap);

// lstat of the entry's host path, from the lookup where it took one; false
// with errno set when it fails.
bool EntryLstat(const HostEntry *entry, struct stat *lst);

// lstat, stat and lgetxattr, answered from an earlier call while a caller
// holds its lookups (DosHoldLookups) and the disk has not changed since.
int LookupLstat(const char *path, struct stat *st);
int LookupStat(const char *path, struct stat *st);
ssize_t LookupAttribute(const char *path, const char *name, void *value, size_t size);

// While lookups are held: `lst` and the attribute `name` (read with room
// for `size` bytes: `length` bytes of `value`, or -1 with `err`) are held as
// the answers to the next lstat and attribute read of `path`, as if those
// had just been made. False, with nothing held, where they cannot be.
bool LookupOffer(const char *path, const struct stat *lst, const char *name, size_t size, ssize_t length,
                 int err, const void *value);

// While lookups are held: `fd`, open for reading and writing on the file
// that the held lstat of `path` found (`st` its fstat), is held for
// LookupOpened; the layer closes it when it is not taken. False, with `fd`
// still the caller's, where it cannot be held.
bool LookupOfferOpened(const char *path, int fd, const struct stat *st);

// The descriptor held for `path`, now the caller's, with its fstat; -1
// when none is held or the disk has changed since.
int LookupOpened(const char *path, struct stat *st);

// The layer has just removed `path`: while lookups are held, it is known
// to be missing.
void LookupNoteGone(const char *path);

// True when the run may create, empty, delete, rename or change the
// attributes of `host`: under a drive root, the base directory or the
// current directory.
bool InsideWriteArea(const char *host);

// True when the directory of `host` holds an entry whose name differs from
// the last component of `host` only in case (and when its listing cannot
// be read, so that nothing is taken for the only spelling by mistake).
bool OtherSpellingExists(const char *host);
// The same from the directory's listing alone, on any thread: 1, 0, or -1
// when the listing cannot be read; with `alsoName` (another name of that
// directory, or NULL) the same answer for it in `also`, from the one
// reading.
int OtherSpellingInDirectory(const char *host, const char *alsoName, int *also);
// The look-ahead's answer to OtherSpellingExists, held for a caller that
// holds its lookups.
void LookupOfferSpelling(const char *path, bool other);

// The name `host` of a regular file of more than one hard link (`fd` open
// on it for reading, `st` its fstat) becomes a file of its own: a copy of
// its bytes, owner, group, mode, extended attributes and times is renamed
// over the name in one step, so that every other name keeps the inode as it
// was. The copy's descriptor (read and write), `st` its fstat; -1 with
// errno and nothing changed where the copy cannot be made.
int SeparateLinkedName(const char *host, int fd, struct stat *st);

// The directory that holds `hostPath` ("." or "/" where it has no other).
void ParentDirectory(const char *hostPath, char *parent, size_t cap);

// Every byte written, through short writes and signals; false with errno
// (ENOSPC for a write that took nothing).
bool WriteAll(int fd, const unsigned char *p, size_t n);

// The directory of `host` to the disk, so that a rename in it lasts.
void SyncDirectoryOf(const char *host);

// The layer itself added (or removed) the entry `hostPath`: its directory's
// cached listing is brought up to date.
void DirCacheNoteEntry(const char *hostPath, bool added);

// Stored DOS attributes of an entry (through `fd` when it is not -1, else by
// `hostPath`, links followed unless `noFollow`): 1 with `stored` set, 0 when
// there are none (or they cannot be decoded), -1 when they cannot be read
// (errno). On a file system without extended attributes a regular file's
// are read from its execute bits, as Samba's classic mapping keeps them.
int ReadStoredAttributes(const char *hostPath, int fd, bool noFollow, const struct stat *st, unsigned *stored);

// Decodes the bytes of user.DOSATTRIB: the "0x.." text form, or Samba's
// binary form; false when neither decodes.
bool DecodeStoredAttributes(const unsigned char *v, size_t len, unsigned *stored);

// The attribute byte of an entry from its type, mode and stored attributes;
// -1 when the stored attributes cannot be read.
int DosAttributeByte(const struct stat *st, const char *hostPath, int fd, bool noFollow);

// The file that DosDeleteBeforeCreate kept for its re-creation is deleted
// now, unless that create has taken it up already.
void SettleKeptFile();

// A file rewritten in place reads as a new one, without stored attributes,
// while the old value stays on disk until it is looked at: the hide that
// follows its close most often stores the same value again. The old value
// of `host` goes now (with NULL only that of a closed file), as a closed
// file's does at the next call of the layer but the hide, and an open one's
// when the process ends.
void SettleStaleAttributes(const char *host);

// The kept file and a closed file's stale attributes, settled; the first
// step of every call of the layer that takes a path, but the hide.
void SettleDeferredChanges();

// The hide of `host` (lstat `lst`) would store `text`: true when the file
// is a closed rewritten one that still carries exactly that, which then
// stays; false otherwise (its stale value is gone then).
bool TakeStaleAttributes(const char *host, const struct stat *lst, const char *text, size_t length);

// As TakeStaleAttributes, before any lookup: the file this process closed
// last under `dosPath` still carries exactly `text`. Never with a fault armed,
// so that the seam sees every hide.
bool TakeStaleByDosName(const char *dosPath, const char *text, size_t length);

// user.DOSATTRIB of `host` without following a link, as lgetxattr (from a
// held lookup where one serves); and its removal (by the descriptor, or by
// `host` without following a link when fd is -1).
ssize_t ReadStoredValueOf(const char *host, unsigned char *value, size_t size);
void ShedStoredValue(int fd, const char *host);

// A file rewritten in place of its deleted self takes the attributes of a
// new one (none stored, hidden and system off); false when they stay.
bool ForgetStoredAttributes(int fd, struct stat *st);

// Creating or emptying a file leaves it without hidden or system attributes.
// `st` is the file as opened (`made`: by this create), brought up to date
// when the attributes had to change.
void DropHiddenAndSystem(int fd, struct stat *st, bool made);

// snprintf(out, cap, "%s", text) without the formatting, for the paths that
// every lookup copies: what fits and a NUL; the length of the whole text.
static inline size_t CopyText(char *out, size_t cap, const char *text)
{
    size_t length = strlen(text);
    if (cap > 0) {
        size_t n = length < cap - 1 ? length : cap - 1;
        memcpy(out, text, n);
        out[n] = '\0';
    }
    return length;
}

// The key of a host path in the layer's caches and tables, eight bytes a
// step: every lookup of the check hashes its directory.
static inline uint64_t HashBytes(const char *text, size_t length)
{
    const uint64_t MIX = 0x9E3779B97F4A7C15ULL;
    uint64_t h = length * MIX;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        memcpy(&word, text + i, sizeof word);
        h = (h ^ word) * MIX;
        h ^= h >> 29;
    }
    if (i < length) {
        uint64_t word = 0;
        memcpy(&word, text + i, length - i);
        h = (h ^ word) * MIX;
        h ^= h >> 29;
    }
    return h ^ (h >> 32);
}
