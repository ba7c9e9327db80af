// The label tool's one reporter: every message goes to standard error as
// "korvant-labels: ..." and names the file concerned, its host path and the
// system's error where they are known.
#pragma once
#include <cstddef>

extern const char TOOL_NAME[];

// Exit statuses of the tool.
enum { TOOL_DONE = 0, TOOL_FAILED = 1, TOOL_BAD_USAGE = 2 };
// Those of diff and check, as diff(1) gives them.
enum { TOOL_SAME = 0, TOOL_DIFFERENT = 1, TOOL_TROUBLE = 2 };

// "korvant-labels: <message>\n".
void ToolSay(const char *format, ...) __attribute__((format(printf, 1, 2)));

// "korvant-labels: <action> <name>: <host path>: <system error>\n", the host
// path from the root, left out when it is `name` itself, and in its place the missing drive
// entry when `name` is on a drive that the drive folder does not hold.
void ToolFileFailure(const char *action, const char *name, int error);

// `text` for a message line: control bytes as \xHH, so that the line stays
// one line; cut to fit `cap`.
void ToolPrintable(const char *text, char *out, size_t cap);
