// Lookups fetched ahead, in the background, for the passes: the check's
// labels, and the entries that the lists are about to change.
#pragma once
#include <cstdint>

#include "platform/attribute_codec.h"

// Has the answers for `n` more lookups fetched ahead, in the background,
// after those already given: DosFindEntry then takes an answer from the
// look-ahead when it is asked for these paths in this order, and looks up
// anew otherwise. At most LOOK_AHEAD_MOST answers not yet asked for are held;
// paths beyond them are not fetched. The answers are the same either way;
// the fault seam sees each lookup on the thread that makes it.
enum { LOOK_AHEAD_MOST = 1024 };
void DosLookAhead(const char *const *dosPaths, int n);
// Tests: with `on` nothing is looked up ahead (one lookup at a time).
void DosRefuseLookAhead(bool on);

// Stops the look-ahead and releases what it holds.
void DosLookAheadDone();

// Entries that a pass is about to change (its lists), looked up ahead in the
// background: the entry itself (never a link's target) and its stored
// attributes. DosLookAheadEntries hands on `n` more paths, in the order they
// will be asked for, and gives how many it took (at most 64 wait). While the
// caller holds its lookups, DosTakeLookedAhead lets the answer for `dosPath`
// stand for the lookups of its steps (DosExists, DosEntryKind,
// DosClearReadOnly, the delete), where it found a plain file that this
// process has changed nothing of since; paths asked for before it that were
// not taken are dropped. Nothing is looked up ahead while the look-ahead
// above runs. DosLookAheadEntriesDone stops it.
int DosLookAheadEntries(const char *const *dosPaths, int n);
int DosEntriesAhead();
bool DosTakeLookedAhead(const char *dosPath);
void DosLookAheadEntriesDone();

// The layer's own:

// What the look-ahead holds for `dosPath`, the next path it was given:
// nothing (the path was not fetched ahead), an answer (`outcome`, with the
// attribute byte and size as DosFindEntry gives them), or a lookup that the
// seam saw but that is to be made anew (it found the entry elsewhere than
// the plain mapping puts it, or found nothing).
enum AheadAnswer { AHEAD_NONE, AHEAD_ANSWERED, AHEAD_ANEW };
AheadAnswer AnswerFromAhead(const char *dosPath, uint8_t *attr, int32_t *size, LookupOutcome *outcome);
