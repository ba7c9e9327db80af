// korvant-labels: the sysop's tool for a board's label file. It reads the
// command line, answers --help and --version, and hands over to one command.
#include <cstdio>
#include <cstring>

#include "labeltool/label_commands.h"
#include "labeltool/tool_report.h"
#include "platform/platform.h"

#ifndef KORVANT_VERSION
#error "KORVANT_VERSION comes from the project's version in CMakeLists.txt"
#endif

// clang-format off
static const char USAGE[] =
    "usage: korvant-labels dump FILE [--raw]\n"
    "       korvant-labels build TEXT FILE\n"
    "       korvant-labels import DOSDIR\n"
    "       korvant-labels drop [--dry-run] PREFIX\n"
    "       korvant-labels describe PATH [TEXT]\n"
    "       korvant-labels diff OLD NEW\n"
    "       korvant-labels check\n"
    "       korvant-labels --help | --version\n"
    "\n"
    "A label file (YAPPLBL.SYS) as text: one label a line, its path,\n"
    "description, stamp and size separated by tabs.\n"
    "\n"
    "  dump FILE        print FILE, code page 437 shown as UTF-8; --raw keeps\n"
    "                   every byte, also those behind the NULs\n"
    "  build TEXT FILE  write FILE from TEXT (- reads standard input); when a\n"
    "                   line does not fit a label, nothing is written\n"
    "  import DOSDIR    label every file and directory under DOSDIR\n"
    "                   (C:\\UPLOADS) that has no label yet and has a DOS name,\n"
    "                   in the board of the current directory; a file not in\n"
    "                   DESCRIPT.ION or FILES.BBS is described by its own\n"
    "                   FILE_ID.DIZ or DESC.SDI when it is an archive\n"
    "  drop PREFIX      remove the labels of PREFIX and below it (D:,\n"
    "                   C:\\OLD); -n or --dry-run only lists them\n"
    "  describe PATH [TEXT]\n"
    "                   print the description of the label of PATH, or make\n"
    "                   it TEXT (at most 39 characters)\n"
    "  diff OLD NEW     list the labels dropped, changed and added; exits 0\n"
    "                   when there are none, 1 when there are\n"
    "  check            list what the board's next run would drop or change,\n"
    "                   writing nothing; exits 1 when it would drop labels\n"
    "\n"
    "In the text \\xHH is the byte HH, and a backslash before \\, x or z is\n"
    "written \\\\; stamps are UTC, such as 2026-12-22T17:21:33Z; a size of 0\n"
    "marks a directory description. FILE, TEXT, OLD and NEW are paths of this\n"
    "machine or DOS paths of the board (C:\\BBS\\YAPPLBL.OLD).\n"
    "Manual: man korvant-labels\n";
// clang-format on

static const char VERSION[] = "korvant-labels " KORVANT_VERSION "\n";
static const char HELP_POINTER[] = "korvant-labels --help lists the commands";

static const char *const HELP_WORDS[] = {"--help", "-h"};
static const char *const VERSION_WORDS[] = {"--version", "-V"};
static const char *const RAW_WORDS[] = {"--raw"};
static const char *const DRY_RUN_WORDS[] = {"--dry-run", "-n"};
// Ends the options, so that words after it may start with "-".
static const char OPTIONS_END[] = "--";

// One command: its name, how many arguments it takes (at least and at
// most) besides its one option, which words give that option, and its line
// of the usage.
struct CommandShape {
    const char *name;
    // Fewer than `arguments` when the last one may be left out: describe has 1 and 2.
    int fewest;
    int arguments;
    const char *const *option;
    // The length of the array at `option`, which OneOf trusts; 0 goes with a null `option`.
    int optionWords;
    const char *usage;
};

// In the order of the rows of COMMANDS, because main turns the index of the row it found into this
// enum. A new command needs the same place in both.
enum CommandName {
    COMMAND_DUMP,
    COMMAND_BUILD,
    COMMAND_IMPORT,
    COMMAND_DROP,
    COMMAND_DESCRIBE,
    COMMAND_DIFF,
    COMMAND_CHECK
};

static const CommandShape COMMANDS[] = {
    {"dump", 1, 1, RAW_WORDS, 1, "korvant-labels dump FILE [--raw]"},
    {"build", 2, 2, nullptr, 0, "korvant-labels build TEXT FILE"},
    {"import", 1, 1, nullptr, 0, "korvant-labels import DOSDIR"},
    {"drop", 1, 1, DRY_RUN_WORDS, 2, "korvant-labels drop [--dry-run] PREFIX"},
    {"describe", 1, 2, nullptr, 0, "korvant-labels describe PATH [TEXT]"},
    {"diff", 2, 2, nullptr, 0, "korvant-labels diff OLD NEW"},
    {"check", 0, 0, nullptr, 0, "korvant-labels check"},
};
enum { COMMAND_COUNT = sizeof COMMANDS / sizeof COMMANDS[0] };

// Compares whole words, so --dry is not --dry-run. With a count of 0 it never touches `words`,
// which may then be null.
static bool OneOf(const char *arg, const char *const *words, int count)
{
    for (int i = 0; i < count; i++)
        if (strcmp(arg, words[i]) == 0)
            return true;
    return false;
}

// Anything else that starts with "-" is no file the tool was meant to get.
static bool IsOption(const char *arg)
{
    // A lone "-" is an argument, which is how build is told to read standard input.
    return arg[0] == '-' && arg[1] != '\0';
}

// The word comes from the command line, so it goes through ToolPrintable before it is shown.
static int Refuse(const char *what, const char *word)
{
    char shown[256];
    ToolPrintable(word, shown, sizeof shown);
    ToolSay("%s: %s", what, shown);
    ToolSay("%s", HELP_POINTER);
    return TOOL_BAD_USAGE;
}

static int WrongArguments(const CommandShape *command)
{
    ToolSay("usage: %s", command->usage);
    ToolSay("%s", HELP_POINTER);
    return TOOL_BAD_USAGE;
}

static int Answer(const char *text)
{
    // Output may wait in a buffer, so a failed write, for instance to a full disk, may show only
    // at the flush; ferror also catches one that came earlier.
    fputs(text, stdout);
    if (fflush(stdout) == 0 && !ferror(stdout))
        return TOOL_DONE;
    ToolSay("cannot write standard output");
    return TOOL_FAILED;
}

// Relies on main having checked the number of arguments. For describe, args[1] is null when no
// TEXT was given.
static int RunCommand(CommandName which, const char *const *args, bool option)
{
    switch (which) {
    case COMMAND_DUMP: return DumpLabels(args[0], option);
    case COMMAND_BUILD: return BuildLabels(args[0], args[1]);
    case COMMAND_IMPORT: return ImportLabels(args[0]);
    case COMMAND_DROP: return DropLabels(args[0], option);
    case COMMAND_DESCRIBE: return DescribeLabel(args[0], args[1]);
    case COMMAND_DIFF: return DiffLabels(args[0], args[1]);
    case COMMAND_CHECK: return CheckLabels();
    }
    return TOOL_BAD_USAGE;
}

// Settles help first, then version, then the command, and only then its arguments, so "dump
// --help" prints the usage instead of an error. Each wrong command line returns before any command
// runs.
int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++)
        if (OneOf(argv[i], HELP_WORDS, 2))
            return Answer(USAGE);
    // Without a command the usage goes to standard error and the exit status tells of bad usage,
    // unlike --help, which succeeds on standard output.
    if (argc < 2) {
        fputs(USAGE, stderr);
        return TOOL_BAD_USAGE;
    }
    if (OneOf(argv[1], VERSION_WORDS, 2))
        return argc == 2 ? Answer(VERSION) : Refuse("nothing follows --version, not", argv[2]);
    int which = 0;
    while (which < COMMAND_COUNT && strcmp(argv[1], COMMANDS[which].name) != 0)
        which++;
    if (which == COMMAND_COUNT)
        return Refuse(IsOption(argv[1]) ? "unknown option" : "unknown command", argv[1]);
    const CommandShape *command = &COMMANDS[which];
    // Two places are the most that any row of COMMANDS asks for; a row with more arguments needs a
    // larger array.
    const char *args[2] = {nullptr, nullptr};
    int given = 0;
    bool option = false, optionsEnded = false;
    for (int i = 2; i < argc; i++) {
        // After "--" a word is an argument, such as a description "-=[ X ]=-".
        if (!optionsEnded && strcmp(argv[i], OPTIONS_END) == 0) {
            // Only the first "--" is dropped; a second one is an argument like any other word.
            optionsEnded = true;
        } else if (!optionsEnded && IsOption(argv[i])) {
            // A command without an option refuses every word that looks like one. The option may
            // stand before, between or behind the arguments.
            if (!OneOf(argv[i], command->option, command->optionWords))
                return Refuse("unknown option", argv[i]);
            // The option counts once, whichever of its words is used: "-n --dry-run" is refused.
            if (option)
                return WrongArguments(command);
            option = true;
        } else if (given < command->arguments) {
            args[given++] = argv[i];
        } else {
            return WrongArguments(command);
        }
    }
    if (given < command->fewest)
        return WrongArguments(command);
    // Called once the command line has proved good and before the command runs; help, version and
    // refusals return without it.
    PlatformStart();
    return RunCommand((CommandName)which, args, option);
}
