// A file's entry: deleted, looked at, identified.
#include "platform/file_entries.h"
#include "platform/attribute_codec.h"
#include "platform/deferred.h"
#include "platform/failure.h"
#include "platform/faults.h"
#include "platform/held_lookups.h"
#include "platform/host_io.h"
#include "platform/name_index.h"
#include "platform/owner_mode.h"
#include "platform/path_map.h"
#include "platform/stream_calls.h"
#include "platform/write_area.h"
#include "work/work.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int DosFileIdentity(const char *dosPath, DosIdentity *id)
{
    HostEntry e;
    if (!BeginCall(dosPath, &e, CALL_CLEARS_FAILURE))
        return -1;
    if (e.err != 0 || !e.exists) {
        FailureNote(e.host, e.err != 0 ? e.err : ENOENT);
        return -1;
    }
    IdentityOf(&e.st, id);
    return 0;
}

// Freeing the blocks and pages of a large file costs its unlink a
// millisecond or more. Held open, the file loses only its name at the
// unlink, and the last close, which frees it, is deferred to the work-ahead
// module's closer while the run goes on (the process waits for it at its
// end).
enum { RELEASE_BEHIND_LEAST = 256 * 1024 };

// The file about to be unlinked, held where its freeing would cost the
// unlink; -1 where it is left to the unlink.
static int HoldForRelease(const char *host, const struct stat *lst)
{
    if (!S_ISREG(lst->st_mode) || lst->st_nlink != 1 || lst->st_size < RELEASE_BEHIND_LEAST)
        return -1;
    return HostOpen(host, O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

static void Release(int held)
{
    WorkDeferClose(held);
}

// What a delete may remove: a file (or a link in its place), the same kept
// for the create that follows, or a pipe, socket or device in a file's place.
enum DeleteKind { DELETE_FILE, DELETE_BEFORE_CREATE, DELETE_SPECIAL };

static int RefusedType(DeleteKind kind, const HostEntry *e, const struct stat *lst)
{
    bool file = S_ISREG(lst->st_mode) || S_ISLNK(lst->st_mode);
    if (S_ISDIR(lst->st_mode))
        return EISDIR;
    if (kind == DELETE_SPECIAL)
        return file ? EINVAL : 0;
    if (!file)
        return EPERM;
    return S_ISREG(lst->st_mode) && IsReadOnlyEntry(lst, e->host) ? EACCES : 0;
}

static int DeleteEntry(const char *dosPath, DeleteKind kind)
{
    HostEntry e;
    if (!BeginCall(dosPath, &e, CALL_CLEARS_FAILURE | CALL_SETTLES_NAME))
        return -1;
    int err = 0;
    struct stat lst;
    if (e.isRoot)
        err = EISDIR;
    else if (FaultCheck(FAULT_DELETE, dosPath))
        err = errno;
    else if (e.err != 0)
        err = e.err;
    else if (!InsideWriteArea(e.host))
        err = EACCES;
    else if (!EntryLstat(&e, &lst))
        err = errno;
    else
        err = RefusedType(kind, &e, &lst);
    // A file kept for its re-creation is not changed yet: the create that
    // takes it up, or the delete that settles it, counts the change.
    if (err == 0 && kind == DELETE_BEFORE_CREATE && RewritableInPlace(&e, &lst) && KeepForRewrite(&e, &lst))
        return 0;
    if (err == 0) {
        CountDiskChange(&lst);
        int held = kind == DELETE_SPECIAL ? -1 : HoldForRelease(e.host, &lst);
        if (unlink(e.host) != 0) {
            err = errno;
            if (held >= 0)
                close(held);
        } else {
            Release(held);
        }
    }
    if (err != 0) {
        FailureNote(e.host, err);
        errno = err;
        return -1;
    }
    LookupNoteGone(e.host);
    RememberPredecessor(e.host, &lst);
    DirCacheNoteEntry(e.host, false);
    return 0;
}

int DosDelete(const char *dosPath)
{
    return DeleteEntry(dosPath, DELETE_FILE);
}

int DosDeleteBeforeCreate(const char *dosPath)
{
    return DeleteEntry(dosPath, DELETE_BEFORE_CREATE);
}

int DosRemoveSpecialEntry(const char *dosPath)
{
    return DeleteEntry(dosPath, DELETE_SPECIAL);
}

bool DosExists(const char *dosPath)
{
    HostEntry e;
    return BeginCall(dosPath, &e, 0) && EntryPresent(&e);
}

EntryKind DosEntryKind(const char *dosPath)
{
    HostEntry e;
    if (!BeginCall(dosPath, &e, 0))
        return ENTRY_NONE;
    struct stat lst;
    if (e.err != 0)
        return ENTRY_OTHER;
    if (!EntryLstat(&e, &lst))
        return ENTRY_NONE;
    return S_ISREG(lst.st_mode) || S_ISLNK(lst.st_mode) ? ENTRY_FILE : ENTRY_OTHER;
}
