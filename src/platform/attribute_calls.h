// The attribute calls of the layer: the lookup of a directory entry, the
// attribute byte, and the two changes the run makes.
#pragma once
#include <cstdint>

#include "platform/attribute_codec.h"

// Directory-entry lookup with the attribute mask 0x10: finds ordinary files
// and directories (links followed), not hidden or system entries, devices,
// FIFOs or sockets, nor a drive or host root. Reports the attribute byte and
// the size (0 for a directory, capped at 2,147,483,647). It tells "not
// there" (ENOENT, ENOTDIR, hidden, system, not a file or directory) from a
// lookup that failed for another reason (EIO, ESTALE, EACCES, EMFILE, a
// listing that cannot be read...; errno set).
LookupOutcome DosFindEntry(const char *dosPath, uint8_t *attr, int32_t *size);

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
