// DOS paths on a POSIX host: drive letters from the drive folder
// ($WINEPREFIX/dosdevices, else ./dosdevices), backslash or slash separators,
// "." and ".." folded without ever leaving the drive (or, without a drive,
// the host root or the current directory), and FAT-like matching of names
// regardless of ASCII case.
#pragma once

#include "platform/drives.h"
#include "platform/held_lookups.h"
#include "platform/names.h"
#include "platform/path_caches.h"
#include "platform/path_map.h"
#include "platform/write_area.h"
