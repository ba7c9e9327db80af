// Fuzz target support: checks, the scratch home, the caught stop.
#include "fuzz_support.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

void FuzzCheckFailed(const char *file, int line, const char *condition, const char *format, ...)
{
    fprintf(stderr, "\nfuzz check failed at %s:%d: %s\n  ", file, line, condition);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
    fflush(stderr);
    // Ends through abort, not exit: a wrapped exit inside a caught step would jump back to
    // RunCaught and the failure would be lost. The atexit cleanup is skipped too, so the scratch
    // home stays on disk.
    abort();
}

static char ScratchHome[64];

static int RemoveEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

static void RemoveScratchHome()
{
    if (ScratchHome[0] == '\0')
        return;
    if (chdir("/") != 0)
        return;
    // Depth first, so each directory is empty when remove reaches it; links are removed
    // themselves, not followed.
    nftw(ScratchHome, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    ScratchHome[0] = '\0';
}

void EnterScratchHome(const char *name)
{
    // mkdtemp fills in the X's in place, so the buffer then holds the name to remove. It needs
    // them uncut at the end: 18 characters before the name and 7 after leave at most 38 for it.
    snprintf(ScratchHome, sizeof ScratchHome, "/tmp/korvant-fuzz-%s-XXXXXX", name);
    if (mkdtemp(ScratchHome) == nullptr || chdir(ScratchHome) != 0) {
        perror("scratch home");
        abort();
    }
    atexit(RemoveScratchHome);
    unsetenv("WINEPREFIX");
    setenv("TERM", "dumb", 1);
    setenv("TZ", "UTC", 1);
}

void MakeHostDir(const char *path)
{
    if (mkdir(path, 0755) != 0) {
        perror(path);
        abort();
    }
}

void WriteHostFile(const char *path, const void *bytes, size_t length)
{
    FILE *f = fopen(path, "wb");
    // fclose counts as well, since buffered bytes may fail only there.
    if (f == nullptr || (length > 0 && fwrite(bytes, 1, length, f) != length) || fclose(f) != 0) {
        perror(path);
        abort();
    }
}

void MakeHostLink(const char *target, const char *path)
{
    if (symlink(target, path) != 0) {
        perror(path);
        abort();
    }
}

void MakeDriveC()
{
    MakeHostDir("dosdevices");
    MakeHostDir("drive_c");
    MakeHostLink("../drive_c", "dosdevices/c:");
}

// ---- The caught stop ---------------------------------------------------------

static jmp_buf *StopPoint;
static int StopStatus;

extern "C" [[noreturn]] void __real_exit(int status);

// Every exit() of the linked objects lands here (the link's --wrap=exit).
extern "C" [[noreturn]] void __wrap_exit(int status)
{
    if (StopPoint != nullptr) {
        StopStatus = status;
        longjmp(*StopPoint, 1);
    }
    __real_exit(status);
}

// True when the step returns; false after an exit, and only then is *status set. The jump runs no
// destructors, so a step must not hold objects that need them.
bool RunCaught(void (*step)(void *), void *arg, int *status)
{
    jmp_buf here;
    // Kept so that calls can nest; it is not changed after setjmp, so it is still valid after the
    // jump.
    jmp_buf *outer = StopPoint;
    StopPoint = &here;
    if (setjmp(here) == 0) {
        step(arg);
        StopPoint = outer;
        return true;
    }
    StopPoint = outer;
    *status = StopStatus;
    return false;
}
