// The layer's changes of the disk as a clock: what lets an answer looked up
// before, or on another thread, stand for a lookup made now.
#pragma once

struct stat;

// Counts a change of the file `of` (as its stat gave it); without one, a
// change that may concern any file. NO_FILE: a new entry, which changes no
// file that was there. Any thread may count.
extern const struct stat *const NO_FILE;
void ChangeClockTick(const struct stat *of);

// The number of the last change counted, read from any thread.
long ChangeClockNow();

// True when a change numbered `since` or later (the one counted then may
// still have been under way) may have concerned the file (`dev`, `ino`),
// or when the changes since are no longer all known.
bool ChangedSince(long since, unsigned long dev, unsigned long ino);
