// DOS attributes kept as Samba and Wine keep them: read-only is a missing
// owner-write bit or 0x01 in the stored attributes; hidden, system and
// archive live in the extended attribute user.DOSATTRIB ("0x.." text form,
// or Samba's binary form where it decodes); directory comes from the type.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/lookahead.h"

enum {
    DOS_ATTR_READONLY = 0x01,
    DOS_ATTR_HIDDEN = 0x02,
    DOS_ATTR_SYSTEM = 0x04,
    DOS_ATTR_DIRECTORY = 0x10,
    DOS_ATTR_ARCHIVE = 0x20
};

// What a directory-entry lookup finds (DosFindEntry).
enum LookupOutcome { LOOKUP_FOUND, LOOKUP_MISSING, LOOKUP_FAILED };

// The layer's own:

extern const char DOSATTRIB_NAME[];
// The longest value read; the look-ahead reads as much.
enum { ATTRIBUTE_VALUE_MAX = LOOKAHEAD_ATTR_MAX };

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

// What one read of user.DOSATTRIB gave: `n` bytes of `v`, or with n < 0 the
// error `err`; as ReadStoredAttributes answers.
int StoredFromRead(ssize_t n, int err, const unsigned char *v, const struct stat *st, unsigned *stored);

// The text form of stored attributes ("0x2"); its length.
int StoredText(char *text, size_t cap, unsigned stored);

// Stores `stored` through the descriptor only, so that no link is ever
// followed; where the file system keeps no extended attributes the execute
// bits take them. 0 or -1.
int WriteStoredAttributes(int fd, const struct stat *st, unsigned stored);

// ENOTSUP and EOPNOTSUPP: a file system without extended attributes.
bool NoExtendedAttributes(int err);

// True for a read-only entry (lstat `lst`), and where its attributes
// cannot be read.
bool IsReadOnlyEntry(const struct stat *lst, const char *host);

// The entry as a directory-entry lookup judges it, from its stat and
// stored attributes (`storedRead` as ReadStoredAttributes answered).
LookupOutcome JudgeEntry(const struct stat *st, int storedRead, unsigned stored, uint8_t *attr, int32_t *size);
