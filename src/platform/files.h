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

#include "platform/file_entries.h"
#include "platform/file_open.h"
#include "platform/host_io.h"
#include "platform/moves.h"
#include "platform/stream_calls.h"
#include "platform/write_ahead.h"
