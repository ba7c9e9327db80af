// The last failure of the layer, and the process's own output streams.
// Divisions, in order:
//   1. The record of the last failure
//   2. Standard output and standard error
#include "platform/failure.h"
#include "platform/console.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// ---- 1. The record of the last failure -------------------------------------

static bool Known;
static char FailedPath[PATH_MAX];
static int FailedErr;
static char FailedText[PATH_MAX + 128];

void FailureClear()
{
    Known = false;
}

// A relative name says little in a cron mail: say where it was looked for.
void AbsoluteHostPath(const char *hostPath, char *out, size_t cap)
{
    int saved = errno;
    char cwd[PATH_MAX];
    const char *path = hostPath != nullptr ? hostPath : "";
    if (path[0] != '/' && getcwd(cwd, sizeof cwd) != nullptr) {
        if (strcmp(path, ".") == 0 || path[0] == '\0')
            snprintf(out, cap, "%s", cwd);
        else if (snprintf(out, cap, "%s/%s", cwd, path) >= (int)cap)
            snprintf(out, cap, "%s", path);
    } else {
        snprintf(out, cap, "%s", path);
    }
    errno = saved;
}

void FailureNote(const char *hostPath, int err)
{
    Known = true;
    FailedErr = err;
    FailedText[0] = '\0';
    AbsoluteHostPath(hostPath, FailedPath, sizeof FailedPath);
}

void FailureNoteText(const char *text)
{
    Known = true;
    FailedErr = 0;
    FailedPath[0] = '\0';
    snprintf(FailedText, sizeof FailedText, "%s", text);
}

bool FailureText(char *out, size_t cap)
{
    if (!Known || cap == 0)
        return false;
    if (FailedText[0] != '\0')
        snprintf(out, cap, "%s", FailedText);
    else if (FailedErr != 0)
        snprintf(out, cap, "%s: %s", FailedPath, strerror(FailedErr));
    else
        snprintf(out, cap, "%s", FailedPath);
    return true;
}

// ---- 2. Standard output and standard error ----------------------------------

bool HostStdout(const char *text)
{
    errno = 0;
    bool written = fputs(text, stdout) >= 0;
    written = fflush(stdout) == 0 && written;
    if (!written && errno == 0)
        errno = EIO;
    return written;
}

void HostStderr(const char *text)
{
    if (ConsoleDeferErrorLine(text))
        return;
    fputs(text, stderr);
    fflush(stderr);
}
