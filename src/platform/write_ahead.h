// A "wb" stream written ahead by a window of the work-ahead module.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct DosStream;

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

// The layer's own:

// A write of the stream, standing for the writer's; the count of items.
size_t WriteStandIn(DosStream *s, size_t size, size_t count);

// The close of a stream written ahead: stdio's last buffer, and a file that
// holds exactly what the stream stood for. `synced`: the writer's fsync
// stands for the close's own; `err` the errno where it fails.
bool EndAhead(DosStream *s, bool *synced, int *err);
