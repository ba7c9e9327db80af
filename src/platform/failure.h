// What the last call of the layer that failed was about: the host path and
// the system error, or a sentence of its own (a drive without an entry). The
// reporter adds it to a stop's line on stderr. Every public call that can
// fail clears it first, so what is found belongs to the call that failed.
#pragma once
#include <cstddef>

// Room for what FailureText gives, and for a line built around it.
enum { FAILURE_TEXT_SIZE = 4352, FAILURE_LINE_SIZE = 4608 };

void FailureClear();
void FailureNote(const char *hostPath, int err);
void FailureNoteText(const char *text);
// `hostPath` made absolute from the current directory where it is relative.
void AbsoluteHostPath(const char *hostPath, char *out, size_t cap);

// "<absolute host path>: <system error>", or the sentence; false when the
// last call did not fail (or said nothing).
bool FailureText(char *out, size_t cap);

// Plain lines for the process's own streams (help, diagnostics), outside the
// 80 x 25 console.
// HostStdout is false, with errno set, when the text could not be written
// (a full disk, a closed pipe).
bool HostStdout(const char *text);
void HostStderr(const char *text);
