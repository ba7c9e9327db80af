// Calls on an open DOS stream (see files.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Closes the stream; 0, or -1 when the close, the final flush or any earlier
// buffered write of the stream failed. The stream is gone either way.
int DosClose(FILE *f);

// As DosClose, but the file's data reaches the disk (fsync) before the close;
// for a file that is going to replace another.
int DosCloseDurable(FILE *f);

// A "wb" stream that DosCloseDurable will close: its data is sent to the
// disk as it is written, so that the fsync at the close waits for little.
void DosWriteDurably(FILE *f);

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
bool DosSameIdentity(const DosIdentity *a, const DosIdentity *b);

// The layer's own:

struct stat;
void IdentityOf(const struct stat *st, DosIdentity *id);
