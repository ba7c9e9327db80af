// Drive roots from the drive folder.
#include "platform/drives.h"
#include "platform/failure.h"
#include "work/work.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

static const char DRIVE_FOLDER[] = "dosdevices";

static DriveRoot Drives[26];

static void DriveFolder(char *folder, size_t cap)
{
    const char *prefix = getenv("WINEPREFIX");
    if (prefix != nullptr && prefix[0] != '\0') {
        if (snprintf(folder, cap, "%s/%s", prefix, DRIVE_FOLDER) >= (int)cap)
            folder[0] = '\0';
    } else {
        snprintf(folder, cap, "%s", DRIVE_FOLDER);
    }
}

// Out of descriptors or memory: says nothing of the disk.
bool Exhausted(int err)
{
    return err == EMFILE || err == ENFILE || err == ENOMEM;
}

// Whether a directory has an entry besides "." and ".."; 0, or the errno
// of the listing that could not be read.
int ListingHasEntry(const char *host, bool *any)
{
    *any = false;
    DIR *dir = opendir(host);
    if (dir == nullptr)
        return errno != 0 ? errno : EIO;
    errno = 0;
    while (struct dirent *e = readdir(dir))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            *any = true;
            break;
        }
    int err = *any ? 0 : errno;
    closedir(dir);
    return err;
}

// The drive folder does not change during a run: each letter is looked up
// once ("x:" before "X:"), until DosPathForget.
DriveRoot *LookUpDrive(char letter)
{
    char lower = (char)(letter | 0x20);
    DriveRoot *d = &Drives[lower - 'a'];
    if (d->looked)
        return d;
    d->contentChecked = false;
    d->real[0] = '\0';
    char folder[PATH_MAX];
    DriveFolder(folder, sizeof folder);
    d->state = DRIVE_NO_ENTRY;
    snprintf(d->root, sizeof d->root, "%s", folder);
    const char spellings[2] = {lower, (char)(lower & ~0x20)};
    for (char spelling : spellings) {
        char entry[PATH_MAX];
        if (snprintf(entry, sizeof entry, "%s/%c:", folder, spelling) >= (int)sizeof entry)
            continue;
        struct stat lst, st;
        if (lstat(entry, &lst) != 0)
            continue;
        DriveState state;
        if (stat(entry, &st) != 0)
            state = errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? DRIVE_DANGLING
                    : Exhausted(errno)                                    ? DRIVE_UNCHECKED
                                                                          : DRIVE_UNREADABLE;
        else
            state = S_ISDIR(st.st_mode) ? DRIVE_READY : DRIVE_NOT_DIRECTORY;
        // The first spelling that is a directory wins; else the first entry.
        if (state == DRIVE_READY || d->state == DRIVE_NO_ENTRY) {
            d->state = state;
            snprintf(d->root, sizeof d->root, "%s", entry);
        }
        if (state == DRIVE_READY)
            break;
    }
    if (d->state == DRIVE_READY && realpath(d->root, d->real) == nullptr)
        d->real[0] = '\0';
    // The way to the root that costs the kernel the fewest steps: no link,
    // and from the current directory where the root lies under it.
    const char *way = d->real[0] != '\0' ? d->real : d->root;
    char cwd[PATH_MAX];
    size_t cwdLength;
    if (d->real[0] != '\0' && getcwd(cwd, sizeof cwd) != nullptr && (cwdLength = strlen(cwd)) > 1 &&
        strncmp(d->real, cwd, cwdLength) == 0 && d->real[cwdLength] == '/')
        way = d->real + cwdLength + 1;
    memcpy(d->shortest, way, strlen(way) + 1);  // both hold PATH_MAX
    // Last: the look-ahead's workers read a drive once it is looked up.
    WorkPublishValue(&d->looked, true);
    return d;
}

// A drive folder taken from WINEPREFIX is not the board's own: say so, as
// a sysop whose shell sets it for Wine may not think of it.
void PrefixNote(char *out, size_t cap)
{
    const char *prefix = getenv("WINEPREFIX");
    if (prefix != nullptr && prefix[0] != '\0')
        snprintf(out, cap, "; the drives are those of WINEPREFIX=%s", prefix);
    else if (cap > 0)
        out[0] = '\0';
}

// The sentence that a stop's line ends with: what `what` is, and where.
void NoteDirectoryState(const char *what, DriveState state, int err, const char *at, bool drive)
{
    static const char *const WHAT[] = {
        "is ready:",       "has no entry in", "is a link that leads nowhere:", "is not a directory:",
        "cannot be read:", "is empty:",       "could not be looked at:"};
    char text[4 * PATH_MAX], prefix[PATH_MAX + 48] = "";
    if (drive)
        PrefixNote(prefix, sizeof prefix);
    if ((state == DRIVE_UNREADABLE || state == DRIVE_UNCHECKED) && err != 0)
        snprintf(text, sizeof text, "%s %s (%s): %s%s", what,
                 state == DRIVE_UNCHECKED ? "could not be looked at" : "cannot be read", strerror(err), at, prefix);
    else
        snprintf(text, sizeof text, "%s %s %s%s", what, WHAT[state], at, prefix);
    FailureNoteText(text);
}

DriveState DosDriveState(char letter, char *where, size_t cap)
{
    unsigned char c = (unsigned char)(letter | 0x20);
    if (c < 'a' || c > 'z') {
        if (cap > 0)
            where[0] = '\0';
        return DRIVE_NO_ENTRY;
    }
    DriveRoot *d = LookUpDrive((char)c);
    int unreadable = 0;
    DriveState state = d->state;
    if (state == DRIVE_READY && !d->contentChecked) {
        bool any;
        unreadable = ListingHasEntry(d->root, &any);
        if (Exhausted(unreadable)) {
            // Not remembered: a later look, with a descriptor free, may tell.
            state = DRIVE_UNCHECKED;
        } else {
            d->contentChecked = true;
            // The look-ahead's workers may be reading the state meanwhile.
            if (!any)
                WorkPublishValue(&d->state, unreadable != 0 ? DRIVE_UNREADABLE : DRIVE_EMPTY);
            state = d->state;
        }
    }
    if (cap > 0)
        snprintf(where, cap, "%s", d->root);
    if (state != DRIVE_READY) {
        char at[PATH_MAX];
        AbsoluteHostPath(d->root, at, sizeof at);
        char what[16];
        snprintf(what, sizeof what, "drive %c:", (char)(c & ~0x20));
        NoteDirectoryState(what, state, unreadable, at, true);
    }
    return state;
}

// A drive already looked up; the table is only read.
DriveRoot *KnownDrive(char letter)
{
    DriveRoot *d = &Drives[(letter | 0x20) - 'a'];
    return WorkReadValue(&d->looked) ? d : nullptr;
}

// A drive already looked up and found ready; else NULL.
DriveRoot *ReadyDrive(char letter)
{
    DriveRoot *d = KnownDrive(letter);
    return d != nullptr && WorkReadValue(&d->state) == DRIVE_READY ? d : nullptr;
}

void DosKnowDrive(char letter)
{
    unsigned char c = (unsigned char)(letter | 0x20);
    if (c >= 'a' && c <= 'z')
        LookUpDrive((char)c);
}

// Wine's z: leads to the host's "/": a drive that would make every folder of
// the machine a place to write lists in, so it is none.
bool IsHostRootDrive(const DriveRoot *d)
{
    return d->state == DRIVE_READY && strcmp(d->real, "/") == 0;
}

// The host-root drive that `host` is reached through by its entry, if any.
const DriveRoot *ThroughHostRootDrive(const char *host)
{
    for (const DriveRoot &d : Drives) {
        if (!d.looked || !IsHostRootDrive(&d))
            continue;
        size_t len = strlen(d.root);
        if (strncmp(host, d.root, len) == 0 && (host[len] == '\0' || host[len] == '/'))
            return &d;
    }
    return nullptr;
}

int DrivesLooked()
{
    int looked = 0;
    for (const DriveRoot &d : Drives)
        looked += d.looked ? 1 : 0;
    return looked;
}

bool DosOnHostRootDrive(const char *dosPath)
{
    unsigned char c = dosPath != nullptr ? (unsigned char)(dosPath[0] | 0x20) : 0;
    if (c < 'a' || c > 'z' || dosPath[1] != ':')
        return false;
    const DriveRoot *d = LookUpDrive((char)c);
    if (!IsHostRootDrive(d))
        return false;
    char at[PATH_MAX], text[PATH_MAX + 96];
    AbsoluteHostPath(d->root, at, sizeof at);
    snprintf(text, sizeof text, "drive %c: is the host's root, no place to write lists: %s", (char)(c & ~0x20), at);
    FailureNoteText(text);
    return true;
}

void ForgetDrives()
{
    memset(Drives, 0, sizeof Drives);
}
