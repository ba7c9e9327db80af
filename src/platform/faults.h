// Test seam for failures that a healthy disk cannot produce on demand.
// A test names an operation and a file; that operation then fails for that
// file, once or every time. Production code never arms it, and an unarmed
// seam costs one load and compare per guarded call. Guarded calls are made
// on whichever thread makes the system call, helpers included; arming a
// fault changes nothing else. Three things have no call of their own to
// fail and give way to one for the file a fault names: a file held whole in
// memory (its reads, under a read or seek fault), a stream written ahead
// (its writes, under a write fault) and a hide that the close before it
// already made (under a set-attributes fault).
#pragma once
#include "platform/change_clock.h"
#include "work/work.h"

enum FaultOp {
    FAULT_OPEN,     // open for reading
    FAULT_CREATE,   // create or empty for writing
    FAULT_CLOSE,    // close reports failure (the stream is still closed)
    FAULT_READ,     // DosRead returns fewer items
    FAULT_WRITE,    // DosWrite and buffered stream writes fail
    FAULT_SEEK,     // DosSeek fails
    FAULT_LENGTH,   // DosLength gives -1
    FAULT_DELETE,   // DosDelete fails
    FAULT_RENAME,   // DosRename fails (matched on the source name)
    FAULT_SETATTR,  // DosSetHiddenOnly fails
    FAULT_CLEARRO,  // DosClearReadOnly fails
    FAULT_STAMP,    // DosFileStamp fails
    FAULT_LOOKUP,   // the directory-entry lookup fails (not "not found")
    FAULT_LISTING,  // a directory listing for matching regardless of case
                    // cannot be read (named like the path being looked
                    // up, whose resolution needs the listing)
    FAULT_OP_COUNT
};

// Number of armed faults; zero in production.
extern int FaultsArmed;

// Makes `op` fail for `name`: a bare file name (matched, regardless of case,
// against the last component of the DOS path) or a whole DOS path. With
// `always` false the fault fires once and is then disarmed.
void FaultInject(FaultOp op, const char *name, bool always);

// As FaultInject, but the first `spare` matching calls still succeed, so
// that a test can reach the second close or the third create of a file.
void FaultInjectAfter(FaultOp op, const char *name, int spare, bool always);

// As FaultInject, but the failing call reports `err` as its errno (EIO
// otherwise), so that a test can tell ESTALE from EACCES or EROFS.
void FaultInjectErrno(FaultOp op, const char *name, int err, bool always);

// Disarms every fault.
void FaultClearAll();

// True when an armed fault matches; a once-fault is consumed. Layer-internal.
bool FaultFires(FaultOp op, const char *dosPath);
// True when an armed fault of `op` names `dosPath`; nothing is consumed.
bool FaultNamed(FaultOp op, const char *dosPath);

// The crash seam: every call that changes the disk (a create, a buffered
// write reaching the file, a flush to disk, a close after writing, a delete,
// a rename, a link, an attribute change) counts one. With a limit set, the
// process kills itself with SIGKILL just before the change numbered `limit`
// (from 1), as a power cut or `kill -9` would stop it there.
extern long DiskChanges;
extern long CrashBeforeChange;  // 0: never
void CrashAt(long change);
// Counts a change of the file `of` on the layer's change clock
// (change_clock.h: NO_FILE for a new entry), then on the crash seam.
void CountDiskChange(const struct stat *of = nullptr);

static inline bool FaultCheck(FaultOp op, const char *dosPath)
{
    return WorkReadValue(&FaultsArmed) != 0 && FaultFires(op, dosPath);
}
