// Lookups held through the steps of one caller.
#pragma once
#include <cstddef>
#include <sys/stat.h>
#include <sys/types.h>

// Brackets the few layer calls of one step on the same names (the switch
// of a list), during which nothing but the layer changes the disk: a lookup
// asked again is answered from the first until the layer changes the disk.
// Outside a bracket every call looks anew.
void DosHoldLookups();
void DosReleaseLookups();

// The layer's own:

// lstat, stat and lgetxattr, answered from an earlier call while a caller
// holds its lookups (DosHoldLookups) and the disk has not changed since.
int LookupLstat(const char *path, struct stat *st);
int LookupStat(const char *path, struct stat *st);
ssize_t LookupAttribute(const char *path, const char *name, void *value, size_t size);

// While lookups are held: `lst` and the attribute `name` (read with room
// for `size` bytes: `length` bytes of `value`, or -1 with `err`) are held as
// the answers to the next lstat and attribute read of `path`, as if those
// had just been made. False, with nothing held, where they cannot be.
bool LookupOffer(const char *path, const struct stat *lst, const char *name, size_t size, ssize_t length, int err,
                 const void *value);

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

// The look-ahead's answer to OtherSpellingExists, held for a caller that
// holds its lookups.
void LookupOfferSpelling(const char *path, bool other);

// The held answer to OtherSpellingExists for `host`: true with `other` set
// where one is held.
bool HeldSpelling(const char *host, bool *other);

// The bracket that holds the lookups now, a number of its own for each
// bracket; 0 outside one.
long HoldingBracket();

// Every held answer dropped (their descriptors closed).
void ForgetHeld();
