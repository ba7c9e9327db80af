// The layer's caches of the disk, forgotten at once.
#include "platform/path_caches.h"
#include "platform/drives.h"
#include "platform/held_lookups.h"
#include "platform/name_index.h"
#include "platform/path_map.h"
#include "platform/write_area.h"

void DosPathForget()
{
    ForgetNameIndexes();
    ForgetResolvedDirectories();
    ForgetHeld();
    ForgetDrives();
    ForgetWriteArea();
}
