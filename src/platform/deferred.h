// What the layer defers: a file deleted for its own re-creation stays, to
// be rewritten in place by the create that follows, and such a file's old
// stored attributes stay until the hide after its close has looked at them.
#pragma once
#include <cstddef>
#include <sys/stat.h>

#include "platform/path_map.h"
#include "platform/streams.h"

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

// The first steps of a call of the layer on `dosPath`: what the layer
// deferred is settled, the last failure cleared (CALL_CLEARS_FAILURE), the
// path looked up into `e`, and the stale attributes of the name it found
// settled (CALL_SETTLES_NAME). False where the path does not map.
enum { CALL_CLEARS_FAILURE = 1, CALL_SETTLES_NAME = 2 };
bool BeginCall(const char *dosPath, HostEntry *e, unsigned steps);

// A stream's stale attributes outlive it until the hide that follows.
void HandOnStale(DosStream *s);

// True when `host` is the file kept for its re-creation.
bool KeptFor(const char *host);

// True when a new file in this place (the resolved entry `e`, lstat `lst`)
// would be this one again, so that the delete may keep it for the create.
bool RewritableInPlace(const HostEntry *e, const struct stat *lst);

// Takes the file for its re-creation; false (nothing changed) where it
// cannot be opened as the same plain file or cannot shed its attributes.
bool KeepForRewrite(const HostEntry *e, const struct stat *lst);

// The kept file taken up by the create: its descriptor, now the caller's,
// with its stat and stale attributes.
int RewriteKept(struct stat *st, StaleAttributes *stale);
