// The first pass: every label of YAPPLBL.SYS checked against the disk, the
// survivors written in their old order to YAPPLBL.TMP, which then becomes the
// label source with a fresh offset table.
#pragma once
#include <cstdint>

// Records of the label file in hand: YAPPLBL.SYS, then YAPPLBL.TMP.
extern int32_t count;

// Labels dropped by the pass.
extern int16_t deleted;

// Runs the pass. On return LabelSource is YAPPLBL.TMP, `count` its records and
// OffsetTable its unsorted table; YAPPLBL.SYS and TempLabels are closed.
void CheckExistence();
