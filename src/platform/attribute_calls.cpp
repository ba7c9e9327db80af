// The attribute calls of the layer: the lookup of a directory entry, and
// the two changes the run makes (hide a list, clear read-only).
#include "platform/attribute_calls.h"
#include "platform/attribute_codec.h"
#include "platform/deferred.h"
#include "platform/entry_lookahead.h"
#include "platform/failure.h"
#include "platform/faults.h"
#include "platform/host_io.h"
#include "platform/linked_files.h"
#include "platform/path_map.h"
#include "platform/write_area.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

LookupOutcome DosFindEntry(const char *dosPath, uint8_t *attr, int32_t *size)
{
    SettleDeferredChanges();
    FailureClear();
    LookupOutcome outcome;
    AheadAnswer ahead = AnswerFromAhead(dosPath, attr, size, &outcome);
    if (ahead == AHEAD_ANSWERED)
        return outcome;
    // A lookup made ahead has met the seam already, on its server's thread.
    if (ahead == AHEAD_NONE && FaultCheck(FAULT_LOOKUP, dosPath)) {
        FailureNote(dosPath, errno);
        return LOOKUP_FAILED;
    }
    // What is deferred was settled above, before the answer looked ahead.
    HostEntry e;
    if (!ResolveDosPath(dosPath, &e))
        return LOOKUP_MISSING;
    SettleStaleAttributes(e.host);
    if (e.err != 0) {
        FailureNote(e.host, e.err);
        errno = e.err;
        return LOOKUP_FAILED;
    }
    if (e.isRoot || !e.exists)
        return LOOKUP_MISSING;
    if (!S_ISREG(e.st.st_mode) && !S_ISDIR(e.st.st_mode))
        return LOOKUP_MISSING;
    unsigned stored = 0;
    int read = ReadStoredAttributes(e.host, -1, false, &e.st, &stored);
    if (read < 0) {
        FailureNote(e.host, errno);
        return LOOKUP_FAILED;
    }
    return JudgeEntry(&e.st, read, stored, attr, size);
}

int DosGetAttributes(const char *dosPath, uint8_t *attr)
{
    HostEntry e;
    if (!BeginCall(dosPath, &e, 0) || !e.exists)
        return -1;
    SettleStaleAttributes(e.host);
    int a = DosAttributeByte(&e.st, e.host, -1, false);
    if (a < 0)
        return -1;
    if (attr != nullptr)
        *attr = (uint8_t)a;
    return 0;
}

// The fault seam, then the write area: false with the failure noted when the
// attributes of the resolved entry `e` may not be changed.
static bool MayChangeAttributes(const char *dosPath, FaultOp op, const HostEntry *e)
{
    if (FaultCheck(op, dosPath)) {
        FailureNote(e->host, errno);
        return false;
    }
    if (e->isRoot || !InsideWriteArea(e->host)) {
        FailureNote(e->host, EACCES);
        errno = EACCES;
        return false;
    }
    return true;
}

// Opens the regular file of the resolved entry `e` for an attribute change
// inside the write area, never through a link; -1 with the failure noted.
static int OpenForAttributes(const char *dosPath, FaultOp op, const HostEntry *e, struct stat *st)
{
    if (!MayChangeAttributes(dosPath, op, e))
        return -1;
    int fd = HostOpen(e->host, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        int err = fd < 0 ? errno : EPERM;
        if (fd >= 0)
            close(fd);
        FailureNote(e->host, err);
        errno = err;
        return -1;
    }
    return fd;
}

// The descriptor of `e`'s file (`fd`, `st` its fstat), where it has other
// names too, is exchanged for one of a file of its own under the name, so
// that the change to come reaches no other name; -1 with the failure noted
// (`fd` closed either way).
static int OwnFileForAttributes(const HostEntry *e, int fd, struct stat *st)
{
    if (st->st_nlink <= 1)
        return fd;
    int own = SeparateLinkedName(e->host, fd, st);
    int err = errno;
    close(fd);
    if (own < 0) {
        FailureNote(e->host, err);
        errno = err;
    }
    return own;
}

// A regular file found as written that the process could open for reading
// whatever its group, other bits or ACL say (its owner, with the owner-read
// bit): when nothing has to change, no descriptor is needed to tell. The
// process never changes its user, so that is looked at once.
static bool OpenableByOwner(const HostEntry *e, const struct stat *lst)
{
    static uid_t user = (uid_t)-1;
    static bool looked;
    if (!looked) {
        user = geteuid();
        looked = true;
    }
    return e->asWritten && S_ISREG(lst->st_mode) && lst->st_uid == user && (lst->st_mode & S_IRUSR) != 0;
}

// A writable file that the descriptor below would open takes its attribute
// by its name, never through a link (lsetxattr): a list switch hides one
// file each time. 1 when the descriptor must do it.
static int SetHiddenByName(const char *dosPath, const HostEntry *e)
{
    struct stat lst;
    if (!EntryLstat(e, &lst) || !OpenableByOwner(e, &lst) || (lst.st_mode & S_IWUSR) == 0 || lst.st_nlink > 1)
        return 1;
    if (!MayChangeAttributes(dosPath, FAULT_SETATTR, e))
        return -1;
    char text[16];
    int n = StoredText(text, sizeof text, DOS_ATTR_HIDDEN);
    CountDiskChange(&lst);
    // A list rewritten in place most often still carries this very value.
    if (TakeStaleAttributes(e->host, &lst, text, (size_t)n))
        return 0;
    if (lsetxattr(e->host, DOSATTRIB_NAME, text, (size_t)n, 0) == 0)
        return 0;
    if (NoExtendedAttributes(errno))
        return 1;  // the execute bits keep it: by descriptor
    FailureNote(e->host, errno);
    return -1;
}

int DosSetHiddenOnly(const char *dosPath)
{
    HostEntry e;
    SettleKeptFile();
    FailureClear();
    // The list just closed, that still carries the hidden attribute alone:
    // nothing to look up, nothing to change.
    char hidden[16];
    int n = StoredText(hidden, sizeof hidden, DOS_ATTR_HIDDEN);
    if (TakeStaleByDosName(dosPath, hidden, (size_t)n))
        return 0;
    if (!ResolveDosPath(dosPath, &e)) {
        SettleStaleAttributes(nullptr);
        return -1;
    }
    int byName = SetHiddenByName(dosPath, &e);
    // Whatever the hide did not take up goes now.
    SettleStaleAttributes(nullptr);
    if (byName <= 0)
        return byName;
    struct stat st;
    int fd = OpenForAttributes(dosPath, FAULT_SETATTR, &e, &st);
    if (fd >= 0)
        fd = OwnFileForAttributes(&e, fd, &st);
    if (fd < 0)
        return -1;
    // The write bit goes on first: without it an owner who is not root may
    // not change the extended attributes.
    bool addedWrite = (st.st_mode & S_IWUSR) == 0;
    int rc = 0;
    if (addedWrite) {
        CountDiskChange(&st);
        if (fchmod(fd, (st.st_mode & 07777) | S_IWUSR) != 0)
            rc = -1;
        else
            st.st_mode |= S_IWUSR;
    }
    if (rc == 0 && WriteStoredAttributes(fd, &st, DOS_ATTR_HIDDEN) != 0) {
        rc = -1;
        if (addedWrite)
            fchmod(fd, st.st_mode & 07777 & ~(mode_t)S_IWUSR);
    }
    if (rc != 0)
        FailureNote(e.host, errno);
    close(fd);
    return rc;
}

// 1 when nothing has to change: the write bit is there and no read-only is
// stored (stored attributes that cannot be read change nothing either way).
static int AlreadyWritable(const HostEntry *e, const struct stat *lst)
{
    if ((lst->st_mode & S_IWUSR) == 0)
        return 0;
    unsigned stored;
    return ReadStoredAttributes(e->host, -1, true, lst, &stored) == 1 && (stored & DOS_ATTR_READONLY) ? 0 : 1;
}

int DosClearReadOnly(const char *dosPath)
{
    HostEntry e;
    if (!BeginCall(dosPath, &e, CALL_CLEARS_FAILURE | CALL_SETTLES_NAME))
        return -1;
    // A link in a file's place has no read-only attribute of its own; the
    // delete that follows removes the link, never its target.
    struct stat lst;
    bool there = EntryLstat(&e, &lst);
    if (there && S_ISLNK(lst.st_mode) && !FaultCheck(FAULT_CLEARRO, dosPath))
        return InsideWriteArea(e.host) ? 0 : -1;
    // What the descriptor would have found, without one: the checks of
    // OpenForAttributes in its order, for the same lookup.
    if (there && OpenableByOwner(&e, &lst) && AlreadyWritable(&e, &lst))
        return MayChangeAttributes(dosPath, FAULT_CLEARRO, &e) ? 0 : -1;
    struct stat st;
    int fd = OpenForAttributes(dosPath, FAULT_CLEARRO, &e, &st);
    if (fd < 0)
        return -1;
    unsigned stored;
    bool storedReadOnly = ReadStoredAttributes(nullptr, fd, false, &st, &stored) == 1 &&
                          (stored & DOS_ATTR_READONLY) != 0;
    if ((st.st_mode & S_IWUSR) == 0 || storedReadOnly)
        fd = OwnFileForAttributes(&e, fd, &st);
    if (fd < 0)
        return -1;
    int rc = 0;
    if ((st.st_mode & S_IWUSR) == 0) {
        CountDiskChange(&st);
        if (fchmod(fd, (st.st_mode & 07777) | S_IWUSR) != 0)
            rc = -1;
        else
            st.st_mode |= S_IWUSR;
    }
    if (rc == 0 && storedReadOnly)
        rc = WriteStoredAttributes(fd, &st, stored & ~(unsigned)DOS_ATTR_READONLY);
    if (rc != 0)
        FailureNote(e.host, errno);
    close(fd);
    return rc;
}
