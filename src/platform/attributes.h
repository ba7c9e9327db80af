// DOS attributes kept as Samba and Wine keep them: read-only is a missing
// owner-write bit or 0x01 in the stored attributes; hidden, system and
// archive live in the extended attribute user.DOSATTRIB ("0x.." text form,
// or Samba's binary form where it decodes); directory comes from the type.
#pragma once
#include <cstdint>

enum {
    DOS_ATTR_READONLY  = 0x01,
    DOS_ATTR_HIDDEN    = 0x02,
    DOS_ATTR_SYSTEM    = 0x04,
    DOS_ATTR_DIRECTORY = 0x10,
    DOS_ATTR_ARCHIVE   = 0x20
};

// Directory-entry lookup with the attribute mask 0x10: finds ordinary files
// and directories (links followed), not hidden or system entries, devices,
// FIFOs or sockets, nor a drive or host root. Reports the attribute byte and
// the size (0 for a directory, capped at 2,147,483,647). It tells "not
// there" (ENOENT, ENOTDIR, hidden, system, not a file or directory) from a
// lookup that failed for another reason (EIO, ESTALE, EACCES, EMFILE, a
// listing that cannot be read...; errno set).
enum LookupOutcome { LOOKUP_FOUND, LOOKUP_MISSING, LOOKUP_FAILED };
LookupOutcome DosFindEntry(const char *dosPath, uint8_t *attr, int32_t *size);

// Has the answers for `n` more lookups fetched ahead, in the background,
// after those already given: DosFindEntry then takes an answer from the
// look-ahead when it is asked for these paths in this order, and looks up
// anew otherwise. At most LOOK_AHEAD_MOST answers not yet asked for are held;
// paths beyond them are not fetched. The answers are the same either way;
// the fault seam sees each lookup on the thread that makes it.
enum { LOOK_AHEAD_MOST = 1024 };
void DosLookAhead(const char *const *dosPaths, int n);
// Tests: with `on` nothing is looked up ahead (one lookup at a time).
void DosRefuseLookAhead(bool on);

// Stops the look-ahead and releases what it holds.
void DosLookAheadDone();

// Entries that a pass is about to change (its lists), looked up ahead in the
// background: the entry itself (never a link's target) and its stored
// attributes. DosLookAheadEntries hands on `n` more paths, in the order they
// will be asked for, and gives how many it took (at most 64 wait). While the
// caller holds its lookups, DosTakeLookedAhead lets the answer for `dosPath`
// stand for the lookups of its steps (DosExists, DosEntryKind,
// DosClearReadOnly, the delete), where it found a plain file that this
// process has changed nothing of since; paths asked for before it that were
// not taken are dropped. Nothing is looked up ahead while the look-ahead
// above runs. DosLookAheadEntriesDone stops it.
int DosLookAheadEntries(const char *const *dosPaths, int n);
int DosEntriesAhead();
bool DosTakeLookedAhead(const char *dosPath);
void DosLookAheadEntriesDone();

// The attribute byte of any entry, hidden ones included; 0 or -1.
int DosGetAttributes(const char *dosPath, uint8_t *attr);

// Makes the attributes "hidden alone": user.DOSATTRIB "0x2" and the
// owner-write bit set; where the file system keeps no extended attributes,
// the execute bits as Samba's classic mapping does. Never through a link;
// only inside the write area. 0 or -1.
int DosSetHiddenOnly(const char *dosPath);

// Clears read-only only: sets the owner-write bit and removes 0x01 from the
// stored attributes. A link in the file's place succeeds untouched (its
// target is never changed); a directory, FIFO or device fails. 0 or -1.
int DosClearReadOnly(const char *dosPath);
