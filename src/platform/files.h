// Files and streams with DOS semantics. Every stream is a real FILE *, so
// fprintf and fgets work on it, and the process end flushes and closes it.
//   "rb" / "wb": binary, plain bytes. A "rb" stream is served from a mapping
//                of the file, so a positioned read costs no system call.
//   "r", "rt":   text read: CR LF and lone LF give "\n", Ctrl-Z ends the file.
//   "w", "wt", "w+", "wt+": text write: "\n" is written as CR LF.
// Create ("w..." modes) refuses a read-only file, also for root, reuses an
// existing entry of the same name in another case, and leaves the file
// without hidden or system attributes.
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

// Positions the stream at `offset` from the start; 0, or -1 on failure.
int DosSeek(FILE *f, int32_t offset);

// fread/fwrite with the fault seam; the count of whole items transferred.
size_t DosRead(void *buf, size_t size, size_t count, FILE *f);
size_t DosWrite(const void *buf, size_t size, size_t count, FILE *f);

// Length in bytes of the open file behind the stream, -1 on failure.
int32_t DosLength(FILE *f);

// DOS packed time and date words of the open file's modification time in
// local time (years before 1980 count as 1980); 0, or -1 on failure.
int DosFileStamp(FILE *f, uint16_t *dosTime, uint16_t *dosDate);

// Deletes a file (hidden ones too); refuses a read-only file. 0 or -1.
int DosDelete(const char *dosPath);

// Renames; fails when the target exists under any case. 0 or -1.
int DosRename(const char *from, const char *to);

// True for any entry of that name, hidden ones included.
bool DosExists(const char *dosPath);

// One memory block; a request for 0 bytes yields none (NULL).
void *DosObtainBlock(size_t bytes);
void DosReleaseBlock(void *block);
