// The layer's changes of the disk as a clock.
#include "platform/change_clock.h"
#include "work/work.h"

#include <sys/stat.h>

// Numbers each change and notes its file in a ring, so that a caller holding an earlier number can
// ask whether a file may have changed since; doubt counts as a change.
static long ChangeClock;

// The last changes, each with the file it changed.
struct ChangeNote {
    long number;
    bool anyFile;
    unsigned long dev;
    unsigned long ino;
};
enum { CHANGE_NOTES = 1024 };
static ChangeNote ChangeNotes[CHANGE_NOTES];
static const struct stat NoFile = {};
const struct stat *const NO_FILE = &NoFile;

void ChangeClockTick(const struct stat *of)
{
    long number = WorkCount(&ChangeClock, 1L) + 1;
    ChangeNote &note = ChangeNotes[(unsigned long)number % CHANGE_NOTES];
    note.number = number;
    note.anyFile = of == nullptr;
    note.dev = of != nullptr ? (unsigned long)of->st_dev : 0;
    note.ino = of != nullptr ? (unsigned long)of->st_ino : 0;
}

long ChangeClockNow()
{
    return WorkReadValue(&ChangeClock);
}

bool ChangedSince(long since, unsigned long dev, unsigned long ino)
{
    long now = WorkReadValue(&ChangeClock);
    if (since < 1)
        since = 1;
    // From 1 to 1024 the difference is 1023 and the ring still has room for all; at 1025, note 1's
    // slot is taken again.
    if (now - since >= CHANGE_NOTES)
        return true;
    for (long n = since; n <= now; n++) {
        const ChangeNote &note = ChangeNotes[(unsigned long)n % CHANGE_NOTES];
        // Another number here means the slot is not yet filled or already reused.
        if (note.number != n || note.anyFile || (note.dev == dev && note.ino == ino))
            return true;
    }
    return false;
}
