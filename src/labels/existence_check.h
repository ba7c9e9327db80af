// The first pass: every label of YAPPLBL.SYS checked against the disk, the
// survivors written in their old order to YAPPLBL.TMP, which then becomes the
// label source with a fresh offset table.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/dospath.h"

// Records of the label file in hand: YAPPLBL.SYS, then YAPPLBL.TMP.
extern int32_t count;

// Labels dropped by the pass.
extern int16_t deleted;

// True when `path` lies below the configured root `drive` and `dir` ("C:",
// "\\FILES"), drive letter and names compared regardless of case as the
// lookups find them; false for a root that is its drive's root.
bool LiesUnderRoot(const char *path, const char *drive, const char *dir);

// Looks at a configured root as the pass does at its first file label:
// the state, and for a root that is not ready the stop's message in
// `message`.
DriveState LookAtRoot(const char *drive, const char *dir, char *message, size_t cap);

// Runs the pass. On return LabelSource is YAPPLBL.TMP, `count` its records and
// OffsetTable its unsorted table; YAPPLBL.SYS and TempLabels are closed.
void CheckExistence();
