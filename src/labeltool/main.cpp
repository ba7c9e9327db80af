// korvant-labels: the sysop's tool for a board's label file. It reads the
// command line, prints the usage on request, and hands over to one command.
#include <cstdio>
#include <cstring>

#include "labeltool/label_commands.h"
#include "labeltool/tool_report.h"
#include "platform/platform.h"

// Turns the command line into one call of a label command and returns that command's exit status.
// A help word anywhere wins over everything else and is answered before the platform layer starts.
// After that, options are refused for every command but dump, and a command runs only with its
// exact number of operands. Whatever matches nothing ends in the usage on standard error and
// TOOL_BAD_USAGE.
static const char USAGE[] =
    "usage: korvant-labels dump FILE [--raw]\n"
    "       korvant-labels build TEXT FILE\n"
    "       korvant-labels import DOSDIR\n"
    "       korvant-labels drop PREFIX\n"
    "       korvant-labels diff OLD NEW\n"
    "       korvant-labels --help\n"
    "\n"
    "A label file (YAPPLBL.SYS) as text: one label a line, its path,\n"
    "description, stamp and size separated by tabs.\n"
    "\n"
    "  dump FILE        print FILE, code page 437 shown as UTF-8; --raw keeps\n"
    "                   every byte, also those behind the NULs\n"
    "  build TEXT FILE  write FILE from TEXT (- reads standard input); when a\n"
    "                   line does not fit a label, nothing is written\n"
    "  import DOSDIR    label every file under DOSDIR (C:\\UPLOADS) that has\n"
    "                   no label yet, in the board of the current directory\n"
    "  drop PREFIX      remove the labels whose path starts with PREFIX (D:)\n"
    "  diff OLD NEW     list the labels dropped, changed and added\n"
    "\n"
    "In the text \\xHH is the byte HH, and a backslash before \\, x or z is\n"
    "written \\\\; stamps are UTC, such as 2026-12-22T17:21:33Z; a size of 0\n"
    "marks a directory description. FILE, TEXT, OLD and NEW are paths of this\n"
    "machine or DOS paths of the board (C:\\BBS\\YAPPLBL.OLD).\n"
    "Manual: man korvant-labels\n";

static const char RAW_FLAG[] = "--raw";

static bool IsHelpWord(const char *arg)
{
    return strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0;
}

static int BadUsage()
{
    fputs(USAGE, stderr);
    return TOOL_BAD_USAGE;
}

// Anything else that starts with "-" is no file the tool was meant to get.
static bool IsOption(const char *arg)
{
    // A lone "-" is no option, because build takes it as the name of standard input.
    return arg[0] == '-' && arg[1] != '\0';
}

static int Dump(int count, char **args)
{
    const char *file = nullptr;
    bool raw = false;
    for (int i = 0; i < count; i++) {
        // A second --raw fails this test, is an option to the next one, and so ends as bad usage,
        // as does a second file name.
        if (strcmp(args[i], RAW_FLAG) == 0 && !raw)
            raw = true;
        else if (file == nullptr && !IsOption(args[i]))
            file = args[i];
        else
            return BadUsage();
    }
    return file != nullptr ? DumpLabels(file, raw) : BadUsage();
}

int main(int argc, char **argv)
{
    // Every argument is looked at before any command runs, so "drop D: --help" prints the usage
    // and removes nothing.
    for (int i = 1; i < argc; i++)
        if (IsHelpWord(argv[i])) {
            fputs(USAGE, stdout);
            // The flush brings out a write error that buffering would hide, so unwritten help does
            // not count as done.
            return fflush(stdout) == 0 ? TOOL_DONE : TOOL_FAILED;
        }
    if (argc < 2)
        return BadUsage();
    PlatformStart();
    const char *command = argv[1];
    int count = argc - 2;
    char **args = argv + 2;
    // Without this check "import --raw" would have the right number of operands and take "--raw"
    // for a directory. Dump checks its own options.
    for (int i = 0; i < count; i++)
        if (IsOption(args[i]) && strcmp(command, "dump") != 0)
            return BadUsage();
    if (strcmp(command, "dump") == 0)
        return Dump(count, args);
    if (strcmp(command, "build") == 0 && count == 2)
        return BuildLabels(args[0], args[1]);
    if (strcmp(command, "import") == 0 && count == 1)
        return ImportLabels(args[0]);
    if (strcmp(command, "drop") == 0 && count == 1)
        return DropLabels(args[0]);
    if (strcmp(command, "diff") == 0 && count == 2)
        return DiffLabels(args[0], args[1]);
    return BadUsage();
}
