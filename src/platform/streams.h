// DOS streams: every stream is a real FILE * made with fopencookie, its
// state a DosStream that the layer's files share.
#pragma once
#include <cstddef>
#include <cstdio>
#include <sys/stat.h>
#include <sys/types.h>

enum StreamKind {
    STREAM_BINARY_READ,   // "rb": blocks read with pread into a buffer of its own
    STREAM_TEXT_READ,     // "r", "rt": translated as it is read
    STREAM_BINARY_WRITE,  // "wb"
    STREAM_TEXT_WRITE     // "w", "wt", "w+", "wt+"
};

enum {
    DOS_NAME_MAX = 260,
    OPEN_STREAMS_MAX = 256,
    TEXT_CHUNK = 4096,
    // What a written stream gathers before a write: the index and the label
    // files would otherwise take hundreds of small writes.
    TEXT_WRITE_BUFFER = 16384,
    BINARY_WRITE_BUFFER = 65536,
    DURABLE_PUSH = 256 * 1024,
    BLOCK_SIZE = 65536,
    // Larger files are read record by record: nothing the run reads whole
    // is ever that large (a label file holds at most 16,383 records).
    CACHE_LIMIT = 64 * 1024 * 1024
};

// A rewritten file's stored attributes, still on disk, that read as none.
enum { STALE_VALUE_MAX = 32 };
struct StaleAttributes {
    bool used;
    dev_t dev;
    ino_t ino;
    int length;
    unsigned char value[STALE_VALUE_MAX];
};

struct DosStream {
    FILE *file;
    int fd;
    StreamKind kind;
    bool writeFailed;  // a buffered write of the stream failed
    bool durable;      // written back as it goes (DosWriteDurably)
    off_t written;     // bytes handed to the file so far
    off_t pushed;      // of those, the ones sent to the disk
    // A file rewritten in place of its deleted self (DosDeleteBeforeCreate):
    // its old bytes past `extent` go when the stream is read, seeks or closes.
    bool rewriting;
    StaleAttributes stale;  // what it still carries on disk
    off_t oldLength;        // the file's length when it was taken
    off_t at;               // the descriptor's offset
    off_t extent;           // the furthest byte written
    struct stat opened;     // the file as it was opened
    // Binary read: the file's bytes as far as their blocks were read.
    unsigned char *cache;   // an anonymous mapping of the file's size
    unsigned char *loaded;  // one flag a block
    bool once;              // read front to back: blocks behind go
    size_t keptFrom;        // the first block that may still be in
    bool hasSpare;          // a block gone behind whose pages wait
    size_t spare;           // for the next block read
    size_t length;
    size_t pos;
    // Text read (and the read side of "w+"): raw bytes not yet translated,
    // in a buffer taken at the first read (most text streams only write).
    unsigned char *raw;
    size_t rawLength;
    size_t rawPos;
    bool rawEnded;               // the file gave no more bytes
    bool textEnded;              // Ctrl-Z was reached
    char *writeBuffer;           // stdio's buffer of a written stream
    struct AheadWriter *ahead;   // written ahead
    char dosName[DOS_NAME_MAX];  // what the fault seam matches
    char *host;                  // what a failure names (a copy of its own)
};

// The stream of `f`, NULL for a FILE * that is not the layer's.
DosStream *FindStream(FILE *f);
// False when the table is full.
bool RegisterStream(DosStream *s);
bool IsWriteStream(const DosStream *s);

// What stdio calls for a stream, and its close (made at once for a stream
// that never got its FILE *).
cookie_io_functions_t StreamFunctions();
int StreamClose(void *cookie);

// A "rb" stream's buffer for the file's blocks.
bool PrepareBinaryRead(DosStream *s);
// Makes bytes [from, to) of a binary read stream available: in its buffer,
// or read into `scratch` where it keeps none; NULL when the read fails.
const unsigned char *BinaryBytes(DosStream *s, size_t from, size_t to, unsigned char *scratch);
// Copies up to `size` bytes from the stream position; -1 when the file no
// longer holds what it held when it was opened.
ssize_t ReadBinary(DosStream *s, void *buf, size_t size);

// A durable file's bytes since the last push go to the disk once they are
// DURABLE_PUSH or more.
void PushWritten(int fd, off_t written, off_t *pushed);
// From here on the rewritten file is what a new one would be; false when
// its old tail cannot be cut.
bool EndRewrite(DosStream *s);

// The stream carries `stale` (a rewritten file's old attributes), or no
// longer does: the first removes them from the disk, the second hands
// them on.
void TakeOnStale(DosStream *s, const StaleAttributes *stale);
void ShedOpenStale(DosStream *s);
void PassOnStale(DosStream *s);
// Every open stream on `host` sheds its stale attributes.
void ShedOpenStaleOf(const char *host);
// At the process's end: every open stream sheds its stale attributes, and
// a rewritten one its old tail, before the C library's own flush.
void EndOpenRewrites();
