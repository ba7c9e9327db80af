// Directory names indexed by their folded form, so that the other
// spellings of a name are one hash lookup away. Any thread may read and
// make indexes.
#pragma once
#include <sys/stat.h>

struct NameIndex;
struct IndexNode;

// True when the directory of `host` holds an entry whose name differs from
// the last component of `host` only in case (and when its listing cannot
// be read, so that nothing is taken for the only spelling by mistake).
bool OtherSpellingExists(const char *host);
// The same from the directory's listing alone, on any thread: 1, 0, or -1
// when the listing cannot be read; with `alsoName` (another name of that
// directory, or NULL) the same answer for it in `also`, from the one
// reading.
int OtherSpellingInDirectory(const char *host, const char *alsoName, int *also);

// The layer itself added (or removed) the entry `hostPath`: its directory's
// cached listing is brought up to date.
void DirCacheNoteEntry(const char *hostPath, bool added);

// The index of the directory `dirPath`, whose stat `dirSt` has just been
// taken, read anew where the directory's time has changed since; `node`
// receives its node. NULL with errno set when the listing cannot be read.
const NameIndex *IndexOfDirectory(const char *dirPath, const struct stat *dirSt, IndexNode **node);

// The entry of the index whose name equals `name` regardless of case: the
// exact spelling wins, else the byte-wise first. NULL when none.
const char *FindVariant(const NameIndex *x, const char *name);

// True while `index` is still the one that `node` publishes.
bool IndexStillCurrent(const IndexNode *node, const NameIndex *index);

// Every index dropped; no other thread may read one then.
void ForgetNameIndexes();
