// KORVANT.CFG: the input is the file, read in the current directory of a
// scratch home through ReadConfiguration, then the derived names and the
// part counts.
//
// Checked against a reading of the file as the run defines it: DOS text
// (CR LF and LF end a line, Ctrl-Z ends the file), lines of at most 79
// characters (the rest of a longer line is the next line), "#" lines
// skipped, the first four other lines the entries: 1 and 2 their first
// blank-delimited word (the call cut to 6 characters, a base path over 67
// refused), 3 and 4 two characters, one skipped, then a word cut to 70. A
// file with fewer than four entries or a refused base path stops the run
// with status 1 and "KORVANT.CFG" on the status row; otherwise every value
// is as read, every derived name is the base path and its file name uncut,
// and each root has 1 or more parts.
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "platform/console.h"
#include "runstate/configuration.h"
#include "runstate/errors.h"
#include "runstate/screen_places.h"

// Larger files read the same, but the run may stop reading comments at some
// size; the check stays below any such cap.
enum { CONFIG_INPUT_MAX = 16384 };

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    EnterScratchHome("configuration");
    return 0;
}

struct Expected {
    bool stops;
    std::string call, base, drive1, dir1, drive2, dir2;
};

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The first word of `text` after blanks, cut to `cap` characters.
static std::string Word(const std::string &text, size_t from, size_t cap)
{
    size_t start = from;
    while (start < text.size() && IsBlank(text[start]))
        start++;
    size_t end = start;
    while (end < text.size() && !IsBlank(text[end]) && end - start < cap)
        end++;
    return text.substr(start, end - start);
}

static void TakeRoot(const std::string &whole, std::string *drive, std::string *dir)
{
    // A line that does not supply two characters (a blank line, a NUL after
    // the first) supplies neither value.
    std::string line = whole.substr(0, whole.find('\0'));
    if (line.size() < 2)
        return;
    *drive = line.substr(0, 2);
    if (line.size() >= 3)
        *dir = Word(line, 3, 70);
}

static Expected ReadAsDefined(const uint8_t *data, size_t size)
{
    std::string text;
    for (size_t i = 0; i < size && data[i] != 0x1A; i++) {
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')
            continue;
        text += (char)data[i];
    }
    Expected e;
    e.stops = false;
    int entries = 0;
    bool fits = true;
    size_t at = 0;
    while (entries < 4 && at < text.size()) {
        size_t length = 0;
        while (length < 79 && at + length < text.size() && text[at + length] != '\n')
            length++;
        if (length < 79 && at + length < text.size())
            length++;  // the line end
        std::string chunk = text.substr(at, length);
        at += length;
        std::string line = chunk.substr(0, strnlen(chunk.c_str(), chunk.size()));
        if (!chunk.empty() && chunk[0] == '#')
            continue;
        entries++;
        if (entries == 1) {
            e.call = Word(line, 0, 79).substr(0, 6);
        } else if (entries == 2) {
            std::string word = Word(line, 0, 79);
            if (word.size() > 67)
                fits = false;
            else
                e.base = word;
        } else if (entries == 3) {
            TakeRoot(line, &e.drive1, &e.dir1);
        } else {
            TakeRoot(line, &e.drive2, &e.dir2);
        }
    }
    e.stops = entries < 4 || !fits;
    return e;
}

static void ReadConfig(void *)
{
    ReadConfiguration();
}

static void CheckValue(const char *what, const char *value, size_t capacity, const std::string &expected)
{
    FUZZ_CHECK(strnlen(value, capacity + 1) <= capacity, "%s holds no terminator", what);
    FUZZ_CHECK(expected == value, "%s is \"%s\", expected \"%s\"", what, value, expected.c_str());
}

static void CheckName(const char *what, const char *name, const char *file)
{
    FUZZ_CHECK(std::string(name) == std::string(BasePath) + file, "%s is \"%s\" for base \"%s\"", what, name, BasePath);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > CONFIG_INPUT_MAX)
        return 0;
    ConsoleReset();
    WriteHostFile(CONFIG_NAME, data, size);
    Expected expected = ReadAsDefined(data, size);
    int status = 0;
    bool completed = RunCaught(ReadConfig, nullptr, &status);
    if (expected.stops) {
        FUZZ_CHECK(!completed, "the configuration was taken; expected a stop");
        FUZZ_CHECK(status == EXIT_STOPPED, "stopped with status %d", status);
        char row[CONSOLE_COLUMNS + 1];
        ConsoleRowBytes(STATUS_ROW, row);
        FUZZ_CHECK(strncmp(row + STATUS_COLUMN - 1, MSG_CONFIG, strlen(MSG_CONFIG)) == 0, "status row \"%s\"", row);
        return 0;
    }
    FUZZ_CHECK(completed, "the configuration stopped the run with status %d", status);
    CheckValue("BBSCALL", BBSCALL, BBSCALL_CAPACITY, expected.call);
    CheckValue("BasePath", BasePath, BASE_PATH_CAPACITY, expected.base);
    CheckValue("Drive1", Drive1, DRIVE_CAPACITY, expected.drive1);
    CheckValue("Dir1", Dir1, ROOT_CAPACITY, expected.dir1);
    CheckValue("Drive2", Drive2, DRIVE_CAPACITY, expected.drive2);
    CheckValue("Dir2", Dir2, ROOT_CAPACITY, expected.dir2);

    BuildFileNames();
    CheckName("Yappfilename", Yappfilename, "YAPPLBL.SYS");
    CheckName("Newyfilename", Newyfilename, "YAPPLBL.NEW");
    CheckName("Oldyfilename", Oldyfilename, "YAPPLBL.OLD");
    CheckName("Yapptempname", Yapptempname, "YAPPLBL.TMP");
    CheckName("Files_bbs", Files_bbs, "FILES.BBS");
    CheckName("Index_file", Index_file, "INDEX.TXT");
    CheckName("Index_old", Index_old, "INDEX.OLD");
    CheckName("Fls_bbs", Fls_bbs, "FILES.BBS");
    CheckName("Descript_ion", Descript_ion, "DESCRIPT.ION");
    CheckName("Dsc_ion", Dsc_ion, "DESCRIPT.ION");

    CountRootParts();
    FUZZ_CHECK(Dir1parts >= 1 && Dir1parts <= 36 && Dir2parts >= 1 && Dir2parts <= 36, "root parts %d and %d",
               (int)Dir1parts, (int)Dir2parts);
    return 0;
}
