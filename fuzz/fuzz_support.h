// Shared by the fuzz targets: a failed check, a scratch board home that the
// target works in, and a catch for the run's stop through exit().
#pragma once
#include <cstddef>
#include <cstdint>

// A broken promise of the code under test: the message names it, then the
// process aborts, which libFuzzer and the replay driver count as a finding.
#define FUZZ_CHECK(condition, ...)                                                                                     \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            FuzzCheckFailed(__FILE__, __LINE__, #condition, __VA_ARGS__);                                              \
    } while (0)

[[noreturn]] void FuzzCheckFailed(const char *file, int line, const char *condition, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// Makes a fresh folder /tmp/korvant-fuzz-<name>-XXXXXX, the current
// directory from then on, and removes it at the process end. The run's
// environment is pinned: no WINEPREFIX (the drive folder is ./dosdevices),
// TERM=dumb (the console never renders live), TZ=UTC.
void EnterScratchHome(const char *name);

// A drive folder with c: -> ../drive_c and an empty drive_c.
void MakeDriveC();

// Host helpers relative to the scratch home.
void MakeHostDir(const char *path);
void WriteHostFile(const char *path, const void *bytes, size_t length);
void MakeHostLink(const char *target, const char *path);

// Runs `step(arg)`; true when it returned, false when it ended the process
// through exit(), whose status is then in `*status`. The fuzz builds link
// with --wrap=exit, so that a stop inside a caught step comes back here and
// the target goes on with the next input.
bool RunCaught(void (*step)(void *), void *arg, int *status);
