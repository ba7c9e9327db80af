// The fault seam.
// Divisions, in order:
//   1. The table of armed faults
//   2. Arming and disarming
//   3. Matching a guarded call against the table
//   4. The crash seam
#include "platform/faults.h"
#include "platform/names.h"
#include "work/work.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// ---- 1. The table of armed faults ------------------------------------------

enum { FAULT_SLOTS = 32, FAULT_NAME_MAX = 260 };

// A slot is free while `armed` is false. A once-fault that has fired only drops that flag, so the
// other fields keep old values until FaultArm fills them again.
struct ArmedFault {
    bool armed;
    bool always;
    int spare;  // matching calls still let through
    int err;    // errno of the failing call
    FaultOp op;
    char name[FAULT_NAME_MAX];
};

// Changed only under FaultTableLock, but read without it by FaultCheck and FaultNamed, hence the
// publish and read calls around it.
int FaultsArmed = 0;

static ArmedFault FaultTable[FAULT_SLOTS];
// Guarded calls come from any thread: a once-fault fires on one of them.
static WorkLock FaultTableLock;

// ---- 2. Arming and disarming ------------------------------------------------

static void FaultArm(FaultOp op, const char *name, int spare, int err, bool always);

void FaultInject(FaultOp op, const char *name, bool always)
{
    FaultInjectAfter(op, name, 0, always);
}

void FaultInjectAfter(FaultOp op, const char *name, int spare, bool always)
{
    FaultArm(op, name, spare, EIO, always);
}

void FaultInjectErrno(FaultOp op, const char *name, int err, bool always)
{
    FaultArm(op, name, 0, err, always);
}

static void FaultArm(FaultOp op, const char *name, int spare, int err, bool always)
{
    if (name == nullptr || op < 0 || op >= FAULT_OP_COUNT)
        return;
    WorkLockTake(&FaultTableLock);
    // The first free slot is taken; with all 32 in use the loop ends and nothing is armed.
    for (int i = 0; i < FAULT_SLOTS; i++) {
        ArmedFault *slot = &FaultTable[i];
        if (slot->armed)
            continue;
        slot->armed = true;
        slot->always = always;
        slot->spare = spare > 0 ? spare : 0;
        slot->op = op;
        slot->err = err;
        snprintf(slot->name, sizeof slot->name, "%s", name);
        WorkPublishValue(&FaultsArmed, FaultsArmed + 1);
        break;
    }
    WorkLockGive(&FaultTableLock);
}

void FaultClearAll()
{
    WorkLockTake(&FaultTableLock);
    memset(FaultTable, 0, sizeof FaultTable);
    WorkPublishValue(&FaultsArmed, 0);
    WorkLockGive(&FaultTableLock);
}

// ---- 3. Matching a guarded call against the table ---------------------------

static const char *LastComponent(const char *dosPath)
{
    // "C:\DATA\A.TXT" gives "A.TXT"; a name without separators is given whole, and a path ending
    // in one gives an empty string.
    const char *last = dosPath;
    for (const char *p = dosPath; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':')
            last = p + 1;
    return last;
}

static bool Matches(const ArmedFault *slot, FaultOp op, const char *dosPath, const char *last)
{
    return slot->armed && slot->op == op &&
           (CompareNamesIgnoringCase(slot->name, last) == 0 || CompareNamesIgnoringCase(slot->name, dosPath) == 0);
}

// The first matching slot in table order decides alone. With `spare` 2 and `always` false, calls 1
// and 2 pass, call 3 fails and call 4 passes again; with `always` true, call 3 and those after it
// fail.
bool FaultFires(FaultOp op, const char *dosPath)
{
    if (dosPath == nullptr)
        return false;
    const char *last = LastComponent(dosPath);
    WorkLockTake(&FaultTableLock);
    bool fires = false;
    int err = 0;
    for (int i = 0; i < FAULT_SLOTS; i++) {
        ArmedFault *slot = &FaultTable[i];
        if (!Matches(slot, op, dosPath, last))
            continue;
        if (slot->spare > 0) {
            // Ends the search too: a later slot for the same file is not consulted while this one
            // still lets calls through.
            slot->spare--;
            break;
        }
        err = slot->err;
        fires = true;
        if (!slot->always) {
            slot->armed = false;
            WorkPublishValue(&FaultsArmed, FaultsArmed - 1);
        }
        break;
    }
    WorkLockGive(&FaultTableLock);
    // Set after the lock is given back, so that unlocking cannot disturb the errno the caller
    // reports.
    if (fires)
        errno = err;
    return fires;
}

bool FaultNamed(FaultOp op, const char *dosPath)
{
    if (WorkReadValue(&FaultsArmed) == 0 || dosPath == nullptr)
        return false;
    const char *last = LastComponent(dosPath);
    WorkLockTake(&FaultTableLock);
    bool named = false;
    // `spare` is not looked at: a fault still letting calls through already counts as naming the
    // file.
    for (int i = 0; i < FAULT_SLOTS && !named; i++)
        named = Matches(&FaultTable[i], op, dosPath, last);
    WorkLockGive(&FaultTableLock);
    return named;
}

// ---- 4. The crash seam ---------------------------------------------------------

long DiskChanges;
long CrashBeforeChange;

void CrashAt(long change)
{
    // Numbering starts again here: after CrashAt(3) two changes are made and the third is not.
    DiskChanges = 0;
    CrashBeforeChange = change;
}

// To be called before the system call that makes the change, as DeleteEntry does before its
// unlink. SIGKILL cannot be caught, so no exit handler runs and no stdio buffer is flushed.
void CountDiskChange(const struct stat *of)
{
    ChangeClockTick(of);
    long number = WorkCount(&DiskChanges, 1L) + 1;
    if (CrashBeforeChange != 0 && number == CrashBeforeChange)
        kill(getpid(), SIGKILL);
}
