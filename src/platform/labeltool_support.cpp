// Host services of the label tool.
// Divisions, in order:
//   1. Directory entries
//   2. Where the tool runs
#include "platform/labeltool_support.h"
#include "platform/attributes.h"
#include "platform/dospath.h"
#include "platform/faults.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The directory is opened once and its entries are looked up through that descriptor. The entry
// handed to `visit` lives on this stack and its name in readdir's buffer, so a visitor must copy
// what it wants to keep after it returns.
int DosListDirectory(const char *dosDir, bool (*visit)(const DosDirEntry *entry, void *context),
                     void *context)
{
    char host[PATH_MAX];
    if (!DosHostPath(dosDir, host, sizeof host)) {
        errno = ENOENT;
        return -1;
    }
    int dirFd = open(host, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return -1;
    // From here the stream owns the descriptor and closedir closes it; only when this call fails
    // must it be closed by hand.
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
    size_t dirLength = strlen(dosDir);
    // "C:\" already ends in a separator and gives "C:\A.TXT", while "C:\DIR" needs one for
    // "C:\DIR\A.TXT".
    bool needSeparator = dirLength > 0 && dosDir[dirLength - 1] != '\\' && dosDir[dirLength - 1] != '/';
    int rc = 0;
    for (;;) {
        // readdir returns NULL both at the end and on an error, and only errno tells them apart.
        // It is cleared each round because the calls made for the previous entry may have set it.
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
        entry.attr = 0;
        entry.size = 0;
        entry.modified = 0;
        entry.device = 0;
        entry.inode = 0;
        struct stat st;
        // Flags of 0 follow links, so a link to a directory is reported as a directory, with the
        // target's device and inode.
        if (fstatat(dirFd, d->d_name, &st, 0) != 0) {
            entry.kind = DOS_ENTRY_OTHER;     // a dangling link, or gone meanwhile
        } else {
            entry.kind = KindOf(&st);
            entry.size = entry.kind == DOS_ENTRY_FILE ? (int64_t)st.st_size : 0;
            entry.modified = (int64_t)st.st_mtim.tv_sec;
            entry.device = (uint64_t)st.st_dev;
            entry.inode = (uint64_t)st.st_ino;
            // snprintf returns the length the whole path needs; one that does not fit is not
            // looked up, and `attr` stays 0.
            if (snprintf(entryDos, sizeof entryDos, "%s%s%s", dosDir, needSeparator ? "\\" : "", d->d_name) <
                (int)sizeof entryDos)
                DosGetAttributes(entryDos, &entry.attr);
        }
        if (!visit(&entry, context))
            break;
    }
    // closedir may change errno, which the caller reads when the result is -1.
    int saved = errno;
    closedir(dir);
    errno = saved;
    return rc;
}

int DosDirectoryIdentity(const char *dosDir, uint64_t *device, uint64_t *inode)
{
    char host[PATH_MAX];
    if (!DosHostPath(dosDir, host, sizeof host)) {
        errno = ENOENT;
        return -1;
    }
    struct stat st;
    // Links are followed here as in DosListDirectory, so the pair can be compared with an entry's
    // device and inode.
    if (stat(host, &st) != 0)
        return -1;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    *device = (uint64_t)st.st_dev;
    *inode = (uint64_t)st.st_ino;
    return 0;
}


// ---- 2. Where the tool runs ---------------------------------------------------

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
