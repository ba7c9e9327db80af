// Host services of the label tool.
// Divisions, in order:
//   1. Directory entries
//   2. One file or two
//   3. A file replaced whole
//   4. Where the tool runs
#include "platform/labeltool_support.h"
#include "platform/attribute_calls.h"
#include "platform/deferred.h"
#include "platform/faults.h"
#include "platform/host_io.h"
#include "platform/moves.h"
#include "platform/name_index.h"
#include "platform/names.h"
#include "platform/path_map.h"
#include "platform/write_area.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---- 1. Directory entries ----------------------------------------------------

static DirEntryKind KindOf(const struct stat *st)
{
    if (S_ISREG(st->st_mode))
        return DOS_ENTRY_FILE;
    if (S_ISDIR(st->st_mode))
        return DOS_ENTRY_DIRECTORY;
    return DOS_ENTRY_OTHER;
}

// The real path of the root of the drive of `dosDir`, looked up the first
// time it is asked for ("" when it cannot be had, which no path is under).
static const char *DriveRootOf(const char *dosDir, char *root, size_t cap)
{
    if (root[0] != '\0')
        return root;
    if (dosDir[0] == '\0' || dosDir[1] != ':') {
        CopyText(root, cap, "/");  // a host path: its drive is the host
        return root;
    }
    char drive[4] = {dosDir[0], ':', '\\', '\0'};
    char host[PATH_MAX], real[PATH_MAX];
    if (DosHostPath(drive, host, sizeof host) && realpath(host, real) != nullptr)
        CopyText(root, cap, real);
    return root;
}

// True when the entry `name` of the host directory `dir` leads, links
// resolved, to `root` or below it.
static bool LeadsUnder(const char *dir, const char *name, const char *root)
{
    char path[PATH_MAX], real[PATH_MAX];
    if (root[0] == '\0' || snprintf(path, sizeof path, "%s/%s", dir, name) >= (int)sizeof path ||
        realpath(path, real) == nullptr)
        return false;
    size_t length = strlen(root);
    if (strcmp(root, "/") == 0)
        return true;
    return strncmp(real, root, length) == 0 && (real[length] == '\0' || real[length] == '/');
}

int DosListDirectory(const char *dosDir, bool (*visit)(const DosDirEntry *entry, void *context), void *context)
{
    char host[PATH_MAX];
    if (!DosHostPath(dosDir, host, sizeof host)) {
        errno = ENOENT;
        return -1;
    }
    int dirFd = open(host, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return -1;
    DIR *dir = fdopendir(dirFd);
    if (dir == nullptr) {
        int saved = errno;
        close(dirFd);
        errno = saved;
        return -1;
    }
    // The attributes are asked for by DOS path, as every other caller does,
    // so that they are read the one way the layer keeps them.
    char entryDos[PATH_MAX];
    char driveRoot[PATH_MAX] = "";
    size_t dirLength = strlen(dosDir);
    bool needSeparator = dirLength > 0 && dosDir[dirLength - 1] != '\\' && dosDir[dirLength - 1] != '/';
    int rc = 0;
    for (;;) {
        errno = 0;
        struct dirent *d = readdir(dir);
        if (d == nullptr) {
            if (errno != 0)
                rc = -1;
            break;
        }
        if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0)
            continue;
        DosDirEntry entry;
        entry.name = d->d_name;
        entry.link = false;
        entry.leavesDrive = false;
        entry.attr = 0;
        entry.size = 0;
        entry.modified = 0;
        entry.device = 0;
        entry.inode = 0;
        struct stat st;
        bool found = fstatat(dirFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (found && S_ISLNK(st.st_mode)) {
            entry.link = true;
            found = fstatat(dirFd, d->d_name, &st, 0) == 0;
        }
        if (!found) {
            entry.kind = DOS_ENTRY_OTHER;  // a dangling link, or gone meanwhile
        } else {
            entry.kind = KindOf(&st);
            if (entry.link && entry.kind == DOS_ENTRY_DIRECTORY)
                entry.leavesDrive = !LeadsUnder(host, d->d_name, DriveRootOf(dosDir, driveRoot, sizeof driveRoot));
            entry.size = entry.kind == DOS_ENTRY_FILE ? (int64_t)st.st_size : 0;
            entry.modified = (int64_t)st.st_mtim.tv_sec;
            entry.device = (uint64_t)st.st_dev;
            entry.inode = (uint64_t)st.st_ino;
            if (snprintf(entryDos, sizeof entryDos, "%s%s%s", dosDir, needSeparator ? "\\" : "", d->d_name) <
                (int)sizeof entryDos)
                DosGetAttributes(entryDos, &entry.attr);
        }
        if (!visit(&entry, context))
            break;
    }
    int saved = errno;
    closedir(dir);
    errno = saved;
    return rc;
}

int DosDirectoryIdentity(const char *dosDir, uint64_t *device, uint64_t *inode, int64_t *modified)
{
    char host[PATH_MAX];
    if (!DosHostPath(dosDir, host, sizeof host)) {
        errno = ENOENT;
        return -1;
    }
    struct stat st;
    if (stat(host, &st) != 0)
        return -1;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    *device = (uint64_t)st.st_dev;
    *inode = (uint64_t)st.st_ino;
    if (modified != nullptr)
        *modified = (int64_t)st.st_mtim.tv_sec;
    return 0;
}

// ---- 2. One file or two ---------------------------------------------------------

static const char *LastName(const char *host)
{
    const char *slash = strrchr(host, '/');
    return slash != nullptr ? slash + 1 : host;
}

bool DosSameFile(const char *a, const char *b)
{
    char hostA[PATH_MAX], hostB[PATH_MAX];
    if (!DosHostPath(a, hostA, sizeof hostA) || !DosHostPath(b, hostB, sizeof hostB))
        return false;
    struct stat stA, stB;
    bool hasA = stat(hostA, &stA) == 0, hasB = stat(hostB, &stB) == 0;
    if (hasA && hasB)
        return stA.st_dev == stB.st_dev && stA.st_ino == stB.st_ino;
    if (hasA || hasB)
        return false;
    // Neither is there yet: the one that is made first is the other too.
    char dirA[PATH_MAX], dirB[PATH_MAX];
    ParentDirectory(hostA, dirA, sizeof dirA);
    ParentDirectory(hostB, dirB, sizeof dirB);
    if (stat(dirA, &stA) != 0 || stat(dirB, &stB) != 0)
        return false;
    return stA.st_dev == stB.st_dev && stA.st_ino == stB.st_ino &&
           CompareNamesIgnoringCase(LastName(hostA), LastName(hostB)) == 0;
}

// ---- 3. A file replaced whole ---------------------------------------------------

enum { UNIQUE_LETTERS = 6, UNIQUE_TRIES = 100 };

// A part of a name that no other process makes at the same moment; the
// exclusive create settles the rare one that another has made after all.
static void UniquePart(char *out)
{
    static const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static uint64_t drawn;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t mix = ((uint64_t)getpid() << 32) ^ (uint64_t)now.tv_nsec ^ ((uint64_t)now.tv_sec << 20) ^ ++drawn;
    mix = HashBytes((const char *)&mix, sizeof mix);
    for (int i = 0; i < UNIQUE_LETTERS; i++) {
        out[i] = LETTERS[mix % (sizeof LETTERS - 1)];
        mix /= sizeof LETTERS - 1;
    }
    out[UNIQUE_LETTERS] = '\0';
}

// Creates the new file beside `target`, named after it; its descriptor, or
// -1 with errno.
static int CreateBeside(const char *target, const char *suffix, char *made, size_t cap)
{
    for (int tries = 0; tries < UNIQUE_TRIES; tries++) {
        char unique[UNIQUE_LETTERS + 1];
        UniquePart(unique);
        if (snprintf(made, cap, "%s.%s%s", target, unique, suffix) >= (int)cap) {
            errno = ENAMETOOLONG;
            return -1;
        }
        CountDiskChange(NO_FILE);
        int fd = open(made, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// The owner, group and mode of the file that is replaced, where the process
// may give them; the owner first, since a change of owner clears set-id bits.
static void TakeOwnerAndModeOf(int fd, const struct stat *old)
{
    struct stat now;
    if (fstat(fd, &now) != 0)
        return;
    if (now.st_uid != old->st_uid || now.st_gid != old->st_gid) {
        CountDiskChange(NO_FILE);
        if (fchown(fd, old->st_uid, old->st_gid) != 0 && now.st_gid != old->st_gid)
            (void)!fchown(fd, (uid_t)-1, old->st_gid);
    }
    CountDiskChange(NO_FILE);
    fchmod(fd, old->st_mode & 07777);
}

ReplaceStep DosReplaceWhole(const char *dosPath, const char *suffix, const void *bytes, size_t length)
{
    SettleDeferredChanges();
    char target[PATH_MAX], made[PATH_MAX];
    if (!DosHostPath(dosPath, target, sizeof target)) {
        errno = ENOENT;
        return REPLACE_CREATE;
    }
    if (FaultCheck(FAULT_CREATE, dosPath))
        return REPLACE_CREATE;
    int fd = CreateBeside(target, suffix, made, sizeof made);
    if (fd < 0)
        return REPLACE_CREATE;
    struct stat old;
    if (stat(target, &old) == 0 && S_ISREG(old.st_mode))
        TakeOwnerAndModeOf(fd, &old);
    ReplaceStep failed = REPLACE_DONE;
    int error = 0;
    CountDiskChange(NO_FILE);
    if (FaultCheck(FAULT_WRITE, dosPath) || !WriteAll(fd, (const unsigned char *)bytes, length)) {
        failed = REPLACE_WRITE;
        error = errno;
    } else {
        CountDiskChange(NO_FILE);
        if (FaultCheck(FAULT_CLOSE, dosPath) || fsync(fd) != 0) {
            failed = REPLACE_WRITE;
            error = errno;
        }
    }
    if (close(fd) != 0 && failed == REPLACE_DONE) {
        failed = REPLACE_WRITE;
        error = errno;
    }
    if (failed == REPLACE_DONE) {
        CountDiskChange();
        if (FaultCheck(FAULT_RENAME, dosPath) || rename(made, target) != 0) {
            failed = REPLACE_RENAME;
            error = errno;
        }
    }
    if (failed != REPLACE_DONE) {
        CountDiskChange(NO_FILE);
        unlink(made);
        errno = error != 0 ? error : EIO;
        return failed;
    }
    SyncDirectoryOf(target);
    DirCacheNoteEntry(target, true);
    return REPLACE_DONE;
}

// ---- 4. Where the tool runs ---------------------------------------------------

void DosCurrentDirectory(char *out, size_t cap)
{
    if (cap == 0)
        return;
    // A path longer than `cap` also makes getcwd fail, so the result is "." and not a cut-off
    // path.
    if (getcwd(out, cap) == nullptr)
        snprintf(out, cap, ".");
}

void DosDriveFolder(char *out, size_t cap)
{
    const char *prefix = getenv("WINEPREFIX");
    // An empty WINEPREFIX counts as unset; otherwise the result would be "/dosdevices" at the host
    // root.
    if (prefix != nullptr && prefix[0] != '\0')
        snprintf(out, cap, "%s/dosdevices", prefix);
    else
        snprintf(out, cap, "dosdevices");
}
