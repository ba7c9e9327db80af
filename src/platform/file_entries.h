// A file's entry: deleted, looked at, identified (see files.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/stream_calls.h"

// Deletes a file (hidden ones too; a link in the file's place is itself
// removed); refuses a read-only file and anything but a file. 0 or -1.
int DosDelete(const char *dosPath);

// As DosDelete, for a file that the very next DosOpen for writing creates
// again under the same name: a plain file of the process's own, of one
// link, may stay and be rewritten in place by that create, which then
// gives what a new file would be (length, attributes, owner, mode, time).
// Any other call of the layer first deletes it after all.
int DosDeleteBeforeCreate(const char *dosPath);

// True for any entry of that name, hidden ones and links included, and when
// the name cannot be looked up at all (so that a delete is tried and fails).
bool DosExists(const char *dosPath);

// What stands at a name: nothing, a file (or a link), or something else.
enum EntryKind { ENTRY_NONE, ENTRY_FILE, ENTRY_OTHER };
EntryKind DosEntryKind(const char *dosPath);

// Removes a named pipe, socket or device node at a name (never a file, a
// link or a directory), inside the write area. 0 or -1.
int DosRemoveSpecialEntry(const char *dosPath);

// Which file a name is (see DosIdentity).
int DosFileIdentity(const char *dosPath, DosIdentity *id);
