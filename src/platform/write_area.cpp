// Where the run may write.
#include "platform/write_area.h"
#include "platform/drives.h"
#include "platform/names.h"
#include "platform/path_map.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Host path prefixes inside which the run creates, empties, deletes, renames
// and changes attributes: the drive roots (as found and as real paths), the
// base directory and the current directory.
enum { AREA_PLACES = 64 };

static char AreaPlace[AREA_PLACES][PATH_MAX];
static int AreaCount;
static bool AreaBuilt;
static char BaseDirectoryDos[PATH_MAX];

void ForgetWriteArea()
{
    AreaCount = 0;
    AreaBuilt = false;
}

static void AddAreaPlace(const char *path)
{
    if (path == nullptr || path[0] == '\0' || AreaCount == AREA_PLACES)
        return;
    snprintf(AreaPlace[AreaCount], sizeof AreaPlace[AreaCount], "%s", path);
    size_t len = strlen(AreaPlace[AreaCount]);
    while (len > 1 && AreaPlace[AreaCount][len - 1] == '/')
        AreaPlace[AreaCount][--len] = '\0';
    AreaCount++;
}

void DosDirectoryPart(const char *dosPrefix, char *out, size_t cap)
{
    if (cap == 0)
        return;
    snprintf(out, cap, "%s", dosPrefix != nullptr ? dosPrefix : "");
    char *cut = nullptr;
    for (char *p = out; *p; p++)
        if (IsDosSeparator(*p))
            cut = p + 1;
    if (cut == nullptr && out[0] != '\0' && out[1] == ':')
        cut = out + 2;
    if (cut == nullptr)
        cut = out;
    *cut = '\0';
}

void DosSetBaseDirectory(const char *dosPrefix)
{
    DosDirectoryPart(dosPrefix, BaseDirectoryDos, sizeof BaseDirectoryDos);
    ForgetWriteArea();
}

static void BuildWriteArea()
{
    AreaBuilt = true;
    AreaCount = 0;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr)
        AddAreaPlace(cwd);
    for (char letter = 'a'; letter <= 'z'; letter++) {
        const DriveRoot *d = KnownDrive(letter);
        if (d != nullptr && d->state != DRIVE_NO_ENTRY && !IsHostRootDrive(d)) {
            AddAreaPlace(d->root);
            AddAreaPlace(d->real);
        }
    }
    if (BaseDirectoryDos[0] != '\0') {
        HostEntry base;
        if (ResolveDosPath(BaseDirectoryDos, &base)) {
            AddAreaPlace(base.host);
            char real[PATH_MAX];
            if (base.exists && realpath(base.host, real) != nullptr)
                AddAreaPlace(real);
        }
    }
}

static bool UnderPlace(const char *host, const char *place)
{
    size_t len = strlen(place);
    if (strcmp(place, "/") == 0)
        return host[0] == '/';
    return strncmp(host, place, len) == 0 && (host[len] == '\0' || host[len] == '/');
}

static bool UnderAreaPlace(const char *host)
{
    // A drive looked up since the area was built joins it.
    static int lookedAtBuild = -1;
    int looked = DrivesLooked();
    if (!AreaBuilt || looked != lookedAtBuild) {
        BuildWriteArea();
        lookedAtBuild = looked;
    }
    for (int i = 0; i < AreaCount; i++)
        if (UnderPlace(host, AreaPlace[i]))
            return true;
    return false;
}

bool InsideWriteArea(const char *host)
{
    // Through the host-root drive a path may still end in the board's own
    // places; judged by where its directory really is.
    if (ThroughHostRootDrive(host) != nullptr) {
        char parent[PATH_MAX], real[PATH_MAX];
        ParentDirectory(host, parent, sizeof parent);
        return realpath(parent, real) != nullptr && UnderAreaPlace(real);
    }
    // A relative host path cannot climb: folding keeps no "..".
    if (host[0] != '/' && strncmp(host, "..", 2) != 0)
        return true;
    return UnderAreaPlace(host);
}
