// The label tool's reporter.
#include "labeltool/tool_report.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/dospath.h"
#include "platform/labeltool_support.h"

// Writes the tool's messages to standard error, each as one line that starts with the tool's name.
// ToolFileFailure works out which host file a name stands for and passes its finished message
// through ToolSay.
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

static bool HasDriveLetter(const char *name)
{
    // Setting bit 0x20 turns "C" (0x43) into "c" (0x63), so one range covers both cases. An empty
    // name fails the range before name[1] is read.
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
    if (host[0] != '/')
        DosCurrentDirectory(here, sizeof here);
    // Room for two paths, the slash between them and the terminator.
    char full[2 * PATH_MAX];
    snprintf(full, sizeof full, "%s%s%s", here, here[0] != '\0' ? "/" : "", host);
    if (strcmp(full, name) == 0)
        ToolSay("%s %s: %s", action, name, strerror(error));
    else
        ToolSay("%s %s: %s: %s", action, name, full, strerror(error));
}
