// Files and streams with DOS semantics. Every stream is a real FILE *, so
// fprintf and fgets work on it, and the process end flushes and closes it.
//   "rb" / "wb": binary, plain bytes. A "rb" stream reads with pread into a
//                buffer of its own, so a positioned read costs no system call
//                once its block is in, and a file that shrinks under the run
//                gives a short read, never a signal.
//   "r", "rt":   text read: CR LF and lone LF give "\n", Ctrl-Z ends the file;
//                read as it is used, so a huge file costs no memory.
//   "w", "wt", "w+", "wt+": text write: "\n" is written as CR LF.
// Only regular files are opened, without blocking: a named pipe or a device
// in a file's place is a file that cannot be opened. Create ("w..." modes)
// refuses a read-only file, also for root, reuses an existing entry of the
// same name in another case, replaces a symbolic link in the file's place by
// a regular file (never writing through it), writes only inside the write
// area (drive roots, base directory, current directory), leaves the file
// without hidden or system attributes, and gives a file that replaces one
// this run deleted or renamed away the owner, group and mode of that one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Opens or creates `dosPath` in `mode`; NULL on failure.
FILE *DosOpen(const char *dosPath, const char *mode);

// Closes the stream; 0, or -1 when the close, the final flush or any earlier
// buffered write of the stream failed. The stream is gone either way.
int DosClose(FILE *f);

// As DosClose, but the file's data reaches the disk (fsync) before the close;
// for a file that is going to replace another.
int DosCloseDurable(FILE *f);

// A "wb" stream that DosCloseDurable will close: its data is sent to the
// disk as it is written, so that the fsync at the close waits for little.
void DosWriteDurably(FILE *f);

// Has a "wb" stream that nothing has been written to yet written ahead, by a
// window of the work-ahead module: `produce` gives the stream's next bytes
// (at most `room`; 0 at the end) on whichever thread makes the next chunk,
// which writes them and, for a durable stream, at the end sends the whole
// file to the disk. The stream's own writes (DosWrite) then only stand for
// those: they fail where those failed, at the points where a plain stream
// would have written, and the close fails unless the file holds exactly
// what they stood for. False, with nothing changed, where a write fault
// names the stream.
bool DosWriteAhead(FILE *f, size_t (*produce)(void *context, unsigned char *buf, size_t room), void *context);

// The writer has produced `bytes` bytes in all (waits for them); false when
// it ended before, or the stream is not written ahead.
bool DosAheadProduced(FILE *f, int64_t bytes);

// Waits for the writer to end, its fsync included; `produce` is no longer
// called after this. The stream stays open.
void DosAheadSettle(FILE *f);

// Positions the stream at `offset` from the start; 0, or -1 on failure.
int DosSeek(FILE *f, int32_t offset);

// DosSeek to `offset`, then DosRead of one item of `size` bytes, with one
// lookup of the stream: the sort reads two records per comparison.
enum ReadAtOutcome { READ_AT_DONE, READ_AT_SEEK_FAILED, READ_AT_READ_FAILED };
ReadAtOutcome DosReadAt(FILE *f, int32_t offset, void *buf, size_t size);

// fread/fwrite with the fault seam; the count of whole items transferred.
size_t DosRead(void *buf, size_t size, size_t count, FILE *f);
size_t DosWrite(const void *buf, size_t size, size_t count, FILE *f);

// Up to `length` bytes at `offset` of a "rb" stream without moving it and
// without the fault seam (a look ahead); the count of bytes copied.
size_t DosPeek(FILE *f, int32_t offset, void *buf, size_t length);

// A "rb" stream's bytes all read into its buffer, which any thread may then
// read until the stream is closed (`length` bytes); NULL where the stream
// keeps no buffer, a read fails, or a read or seek fault names it (the seam
// must see its every read).
const unsigned char *DosHoldWhole(FILE *f, size_t *length);

// A "rb" stream that is read front to back once (and peeked a little
// ahead): the blocks behind its reads are let go, so that memory holds no
// more of the file than the part in use.
void DosReadOnce(FILE *f);

// Length in bytes of the open file behind the stream, -1 on failure.
int32_t DosLength(FILE *f);

// DOS packed time and date words of the open file's modification time in
// local time (years before 1980 count as 1980); 0, or -1 on failure.
int DosFileStamp(FILE *f, uint16_t *dosTime, uint16_t *dosDate);

// Deletes a file (hidden ones too; a link in the file's place is itself
// removed); refuses a read-only file and anything but a file. 0 or -1.
int DosDelete(const char *dosPath);

// A large file deleted is freed by a deferred close of the work-ahead
// module after the delete returns (its name is gone at once); this waits
// until every such file is freed. The process does so at its end.
void DosSettleReleases();

// As DosDelete, for a file that the very next DosOpen for writing creates
// again under the same name: a plain file of the process's own, of one
// link, may stay and be rewritten in place by that create, which then
// gives what a new file would be (length, attributes, owner, mode, time).
// Any other call of the layer first deletes it after all.
int DosDeleteBeforeCreate(const char *dosPath);

// Renames; fails when the target exists under any case. 0 or -1.
int DosRename(const char *from, const char *to);

// True for any entry of that name, hidden ones and links included, and when
// the name cannot be looked up at all (so that a delete is tried and fails).
bool DosExists(const char *dosPath);

// What stands at a name: nothing, a file (or a link), or something else.
enum EntryKind { ENTRY_NONE, ENTRY_FILE, ENTRY_OTHER };
EntryKind DosEntryKind(const char *dosPath);

// Removes a named pipe, socket or device node at a name (never a file, a
// link or a directory), inside the write area. 0 or -1.
int DosRemoveSpecialEntry(const char *dosPath);

// Which file a name or an open stream is: device, inode, size and
// modification time, so that a file changed under the run is noticed.
struct DosIdentity {
    uint64_t device;
    uint64_t inode;
    int64_t size;
    int64_t mtimeSec;
    long mtimeNsec;
};
int DosStreamIdentity(FILE *f, DosIdentity *id);
int DosFileIdentity(const char *dosPath, DosIdentity *id);
bool DosSameIdentity(const DosIdentity *a, const DosIdentity *b);

// The rotation's two steps, so that a complete `current` exists at every
// instant: `current` is kept under the free name `old` as well (a hard link,
// or a durable copy where the file system has none), then `replacement`
// takes the owner, group and mode of `current` and is renamed over it in one
// atomic step, the directory reaching the disk after. 0 or -1.
int DosKeepAsOld(const char *current, const char *old);
int DosReplace(const char *replacement, const char *current);

// A large block for one pass that goes back to the system when released
// (the C library's heap may keep what it is given back); zeroed. NULL when
// it cannot be had or for 0 bytes.
void *DosObtainPages(size_t bytes);
void DosReleasePages(void *block, size_t bytes);
