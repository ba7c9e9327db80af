// Opening and creating a file as a DOS stream (see files.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Opens or creates `dosPath` in `mode`; NULL on failure.
FILE *DosOpen(const char *dosPath, const char *mode);
