// The label tool's reporter.
#include "labeltool/tool_report.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/dospath.h"
#include "platform/labeltool_support.h"

// Writes the tool's messages to standard error, each under the tool's name. ToolFileFailure works
// out which host file a name stands for and passes its message through ToolSay.
const char TOOL_NAME[] = "korvant-labels";

void ToolSay(const char *format, ...)
{
    fprintf(stderr, "%s: ", TOOL_NAME);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
}

void ToolPrintable(const char *text, char *out, size_t cap)
{
    if (cap == 0)
        return;
    size_t used = 0;
    // Leaves room for a four-byte escape and the NUL before every byte, so a cap of 8 keeps three
    // plain characters. Read as unsigned, bytes from 0x80 up are not taken for control bytes.
    for (const unsigned char *p = (const unsigned char *)text; *p != '\0' && used + 5 < cap; p++) {
        if (*p < 0x20 || *p == 0x7F)
            used += (size_t)snprintf(out + used, cap - used, "\\x%02X", *p);
        else
            out[used++] = (char)*p;
    }
    out[used] = '\0';
}

static bool HasDriveLetter(const char *name)
{
    // Setting bit 0x20 folds 'C' to 'c'. An empty name fails the letter test before name[1] is
    // read.
    char c = (char)(name[0] | 0x20);
    return c >= 'a' && c <= 'z' && name[1] == ':';
}

void ToolFileFailure(const char *action, const char *name, int error)
{
    char host[PATH_MAX];
    if (!DosHostPath(name, host, sizeof host)) {
        if (HasDriveLetter(name)) {
            char folder[PATH_MAX];
            DosDriveFolder(folder, sizeof folder);
            ToolSay("%s %s: drive %c: has no entry in %s", action, name, name[0], folder);
        } else {
            ToolSay("%s %s: %s", action, name, strerror(ENAMETOOLONG));
        }
        return;
    }
    // A cron mail is read far from the board home: the host path in full.
    char here[PATH_MAX] = "";
    // Only a relative host path gets the current directory in front: "/bbs" and "x" give "/bbs/x".
    if (host[0] != '/')
        DosCurrentDirectory(here, sizeof here);
    char full[2 * PATH_MAX];
    snprintf(full, sizeof full, "%s%s%s", here, here[0] != '\0' ? "/" : "", host);
    if (strcmp(full, name) == 0)
        ToolSay("%s %s: %s", action, name, strerror(error));
    else
        ToolSay("%s %s: %s: %s", action, name, full, strerror(error));
}
