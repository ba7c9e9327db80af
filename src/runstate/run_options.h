// The six option flags and the debug log: the state that every Part reads and
// that the reporter below the configuration needs. Set once at the start of
// a run; only the reporter switches MakeFilesBbs off afterwards.
#pragma once
#include <cstdio>

// Option flags, 1 when on and 0 when off.
extern int ShowSort;
extern int MakeFilesBbs;
extern int KeepAll;
extern int MakeIndex;
extern int MakeDescriptIon;
extern int DebugLog;

// KORVANT.LOG, open from its creation to the process end.
extern FILE *DebugLogStream;

// Sets the six flags from the option string (NULL for none).
void ParseOptions(const char *options);

// Formatted output to the debug log when DebugLog is on; the formats carry
// their own line ends.
void DebugLine(const char *format, ...) __attribute__((format(printf, 1, 2)));
