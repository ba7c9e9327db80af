// The fault seam.
// Divisions, in order:
//   1. The table of armed faults
//   2. Arming and disarming
//   3. Matching a guarded call against the table
//   4. The crash seam
#include "platform/faults.h"
#include "platform/layer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <cstring>

// ---- 1. The table of armed faults ------------------------------------------

enum { FAULT_SLOTS = 32, FAULT_NAME_MAX = 260 };

struct ArmedFault {
    bool armed;
    bool always;
    int spare;                       // matching calls still let through
    int err;                         // errno of the failing call
    FaultOp op;
    char name[FAULT_NAME_MAX];
};

int FaultsArmed = 0;

static ArmedFault FaultTable[FAULT_SLOTS];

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
        FaultsArmed++;
        return;
    }
}

void FaultClearAll()
{
    memset(FaultTable, 0, sizeof FaultTable);
    FaultsArmed = 0;
}

// ---- 3. Matching a guarded call against the table ---------------------------

static const char *LastComponent(const char *dosPath)
{
    const char *last = dosPath;
    for (const char *p = dosPath; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':')
            last = p + 1;
    return last;
}

bool FaultFires(FaultOp op, const char *dosPath)
{
    if (dosPath == nullptr)
        return false;
    const char *last = LastComponent(dosPath);
    for (int i = 0; i < FAULT_SLOTS; i++) {
        ArmedFault *slot = &FaultTable[i];
        if (!slot->armed || slot->op != op)
            continue;
        if (CompareNamesIgnoringCase(slot->name, last) != 0 && CompareNamesIgnoringCase(slot->name, dosPath) != 0)
            continue;
        if (slot->spare > 0) {
            slot->spare--;
            return false;
        }
        int err = slot->err;
        if (!slot->always) {
            slot->armed = false;
            FaultsArmed--;
        }
        errno = err;
        return true;
    }
    return false;
}

// ---- 4. The crash seam ---------------------------------------------------------

long DiskChanges;
long CrashBeforeChange;

void CrashAt(long change)
{
    DiskChanges = 0;
    CrashBeforeChange = change;
}

void CountDiskChange()
{
    DiskChanges++;
    if (CrashBeforeChange != 0 && DiskChanges == CrashBeforeChange)
        kill(getpid(), SIGKILL);
}
