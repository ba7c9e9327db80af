// Help, version, and a command line of more than one word.
#include "run/command_words.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/failure.h"
#include "runstate/errors.h"

#ifndef KORVANT_VERSION
#error "KORVANT_VERSION comes from the project's version in CMakeLists.txt"
#endif

static const char *const HELP_WORDS[] = {"--help", "-h", "-?", "/?"};
static const char *const VERSION_WORDS[] = {"--version", "-V"};

// clang-format off
static const char USAGE[] =
    "Usage: korvant [OPTIONS]\n"
    "Checks the board's label file YAPPLBL.SYS against the disk, drops the labels\n"
    "of files that are gone, sorts the rest and writes the file lists and the\n"
    "index, as KORVANT.CFG in the current directory describes.\n"
    "\n"
    "OPTIONS is one word of letters, in any order and case; only its first ten\n"
    "characters count and other characters are ignored:\n"
    "  S  show every label on the screen while writing\n"
    "  F  write a hidden FILES.BBS in every directory\n"
    "  D  write a DESCRIPT.ION in every directory\n"
    "  I  write the report INDEX.TXT\n"
    "  T  keep the labels of files that are gone\n"
    "  L  write a debug log to KORVANT.LOG\n"
    "Example: korvant FDI\n"
    "\n"
    "Files: KORVANT.CFG, KORVANT.LOG, KORVANT.DAT, KORVANT.TOP, KORVANT.BOT and\n"
    "KORVANT.DTP in the current directory; YAPPLBL.SYS (the old one kept as\n"
    "YAPPLBL.OLD), INDEX.TXT and INDEX.OLD in the base directory.\n"
    "korvant --version prints the version. The full manual: man korvant\n";
// clang-format on

static const char TOO_MANY_WORDS[] = "nothing done: the options are one word, such as: korvant FDI";
static const char UNKNOWN_OPTION[] = "unknown option %s; the options are letters in one word, such as: korvant FDI";
static const char WRITE_ERROR[] = "write error: %s";

// `count` is passed along because an array argument decays to a pointer and loses its size.
static bool OneOf(const char *word, const char *const *words, size_t count)
{
    for (size_t i = 0; i < count; i++)
        if (strcmp(word, words[i]) == 0)
            return true;
    return false;
}

// The help or the version on standard output; a failed write is said and
// is a failure, as a tool's output that went nowhere must be.
static int Answer(const char *text)
{
    if (HostStdout(text))
        return 0;
    char line[160];
    snprintf(line, sizeof line, WRITE_ERROR, strerror(errno));
    ReportNotice(line);
    return 1;
}

int AnswerCommandWords(int argc, char **argv)
{
    if (argc > 2) {
        ReportNotice(TOO_MANY_WORDS);
        return 0;
    }
    if (argc < 2)
        return -1;
    const char *word = argv[1];
    if (OneOf(word, HELP_WORDS, sizeof HELP_WORDS / sizeof HELP_WORDS[0]))
        return Answer(USAGE);
    if (OneOf(word, VERSION_WORDS, sizeof VERSION_WORDS / sizeof VERSION_WORDS[0]))
        return Answer("korvant " KORVANT_VERSION "\n");
    // "--dry-run" holds a D and would be a real run that replaces the label
    // file: a long option of another program is refused, not read for letters.
    if (strncmp(word, "--", 2) == 0) {
        // The word is quoted as typed, escaped by the reporter.
        char line[FAILURE_LINE_SIZE];
        snprintf(line, sizeof line, UNKNOWN_OPTION, word);
        ReportNotice(line);
        return 1;
    }
    return -1;
}
