// The DOS path mapping over a scratch board with drives C: (entry "c:") and
// D: (entry "D:"), entries e: and f: that are no drive, and the confinement rule as the check: a path never leaves
// its drive, and a path without a drive never climbs above its limit.
//
// The input is the DOS path, up to its first NUL; its first byte also picks
// the capacity of the result buffer, so that results that do not fit are
// tried too.
//
// Checked, for every path that maps:
//   - the result fits the buffer;
//   - with a drive letter: C: and D: map inside their root (the root itself,
//     or the root, a "/" and components none of which is ".."; followed
//     into the host, the existing part of the result lies inside the root's
//     real folder, as this board has no link that leaves a drive); any
//     other letter does not map;
//   - rooted without a drive: an absolute result without ".." components;
//   - relative without a drive: a relative result with no ".." component,
//     so never above the current directory.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzz_support.h"
#include "platform/dospath.h"

#ifndef KORVANT_FUZZ_RELATIVE_CONFINED
#define KORVANT_FUZZ_RELATIVE_CONFINED 1
#endif

enum { PATH_INPUT_MAX = 8192 };

struct Drive {
    char letter;
    char entry[16];       // the drive folder entry, as the layer spells it
    char real[PATH_MAX];  // its real folder
};
static Drive Drives[2] = {{'C', "dosdevices/c:", ""}, {'D', "dosdevices/D:", ""}};
static char Home[PATH_MAX];

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    EnterScratchHome("dos_path");
    if (getcwd(Home, sizeof Home) == nullptr)
        abort();
    MakeDriveC();
    static const char *const DIRS[] = {
        "drive_c/FILES", "drive_c/FILES/HAM", "drive_c/FILES/ham", "drive_c/Upload", "drive_d",
        "drive_d/CD",    "drive_d/CD/Disk1",  "outside",           "FILES",          "FILES/SUB",
    };
    for (const char *dir : DIRS)
        MakeHostDir(dir);
    static const char *const FILES[] = {
        "drive_c/FILES/A.ZIP",        "drive_c/FILES/a.zip", "drive_c/FILES/HAM/Qsl.Txt", "drive_c/Upload/x",
        "drive_d/CD/Disk1/SETUP.EXE", "outside/SECRET.TXT",  "FILES/FILES.BBS",
    };
    for (const char *file : FILES)
        WriteHostFile(file, "x", 1);
    // Links inside a drive that stay inside it; none leaves.
    MakeHostLink("FILES/HAM", "drive_c/RADIO");
    MakeHostLink("Disk1", "drive_d/CD/CFILES");
    // Entries that are no drive: a dangling link and a plain file.
    MakeHostLink("/srv/bbs/drive_e-does-not-exist", "dosdevices/e:");
    WriteHostFile("dosdevices/f:", "not a directory", 15);
    MakeHostLink("../drive_d", "dosdevices/D:");
    for (Drive &d : Drives)
        if (realpath(d.entry, d.real) == nullptr)
            abort();
    return 0;
}

// True when `path` has a component "..".
static bool HasParentStep(const char *path)
{
    const char *p = path;
    while (*p != '\0') {
        while (*p == '/')
            p++;
        size_t length = strcspn(p, "/");
        if (length == 2 && p[0] == '.' && p[1] == '.')
            return true;
        p += length;
    }
    return false;
}

// The part of `host` after `root` when it starts with it at a component
// boundary, else NULL.
static const char *AfterRoot(const char *host, const char *root)
{
    size_t length = strlen(root);
    if (strncmp(host, root, length) != 0)
        return nullptr;
    if (host[length] != '\0' && host[length] != '/')
        return nullptr;
    return host + length;
}

// The real folder of the longest existing leading part of `host`.
static bool RealExistingPart(const char *host, char *real)
{
    char part[PATH_MAX];
    snprintf(part, sizeof part, "%s", host);
    for (;;) {
        if (realpath(part, real) != nullptr)
            return true;
        char *slash = strrchr(part, '/');
        if (slash == nullptr)
            return false;
        *slash = '\0';
    }
}

static void CheckDrivePath(const char *dosPath, const char *host, const Drive &d)
{
    char absoluteEntry[PATH_MAX * 2];
    snprintf(absoluteEntry, sizeof absoluteEntry, "%s/%s", Home, d.entry);
    const char *rest = AfterRoot(host, d.entry);
    if (rest == nullptr)
        rest = AfterRoot(host, absoluteEntry);
    if (rest == nullptr)
        rest = AfterRoot(host, d.real);
    FUZZ_CHECK(rest != nullptr, "\"%s\" maps to \"%s\", outside the root of %c:", dosPath, host, d.letter);
    FUZZ_CHECK(!HasParentStep(rest), "\"%s\" maps to \"%s\", which climbs out of %c:", dosPath, host, d.letter);
    char real[PATH_MAX];
    FUZZ_CHECK(RealExistingPart(host, real), "nothing of \"%s\" exists", host);
    FUZZ_CHECK(AfterRoot(real, d.real) != nullptr, "\"%s\" maps to \"%s\", really \"%s\", outside %s", dosPath, host,
               real, d.real);
}

static const Drive *DriveOf(char letter)
{
    for (const Drive &d : Drives)
        if ((letter & ~0x20) == d.letter)
            return &d;
    return nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static char dosPath[PATH_INPUT_MAX + 1];
    size_t length = size < (size_t)PATH_INPUT_MAX ? size : (size_t)PATH_INPUT_MAX;
    memcpy(dosPath, data, length);
    dosPath[length] = '\0';
    // Mostly a full buffer; now and then one that is too small.
    size_t cap = size > 0 && data[0] % 16 == 0 ? (size_t)(data[length / 2] % 64) : (size_t)PATH_MAX;
    char *host = (char *)malloc(cap == 0 ? 1 : cap);
    bool mapped = DosHostPath(dosPath, host, cap);

    unsigned char first = (unsigned char)dosPath[0];
    bool hasDrive = ((first | 0x20) >= 'a' && (first | 0x20) <= 'z') && dosPath[1] == ':';
    if (hasDrive && DriveOf((char)first) == nullptr)
        FUZZ_CHECK(!mapped, "\"%s\" maps on a drive that does not exist", dosPath);
    if (!mapped) {
        free(host);
        return 0;
    }
    FUZZ_CHECK(strnlen(host, cap) < cap, "the result overruns its buffer of %zu", cap);
    if (hasDrive) {
        CheckDrivePath(dosPath, host, *DriveOf((char)first));
    } else if (dosPath[0] == '\\' || dosPath[0] == '/') {
        FUZZ_CHECK(host[0] == '/', "rooted \"%s\" maps to \"%s\"", dosPath, host);
        FUZZ_CHECK(!HasParentStep(host), "rooted \"%s\" maps to \"%s\"", dosPath, host);
    } else {
        FUZZ_CHECK(host[0] != '/', "relative \"%s\" maps to \"%s\"", dosPath, host);
#if KORVANT_FUZZ_RELATIVE_CONFINED
        FUZZ_CHECK(!HasParentStep(host), "relative \"%s\" maps to \"%s\", above the current directory", dosPath, host);
#endif
    }
    free(host);
    return 0;
}
