// Descriptions from DESCRIPT.ION and FILES.BBS.
#include "labeltool/list_descriptions.h"

#include <cstdio>
#include <cstring>

#include "labeltool/code_page.h"
#include "labeltool/dos_names.h"
#include "platform/files.h"

// Collects file descriptions from the two list files of a directory and looks them up by name.
// ReadDirectoryLists fills one vector for each list through ReadList, which reads line by line and
// keeps what ParseListLine accepts, in file order. That order matters, since ListedDescriptionOf
// takes the first match with a text and turns to FILES.BBS only when DESCRIPT.ION has none. A list
// that cannot be opened leaves its vector empty.
static const char DESCRIPT_ION_NAME[] = "DESCRIPT.ION";
static const char FILES_BBS_NAME[] = "FILES.BBS";
static const int LIST_LINE_SIZE = 1024;
// Where 4DOS keeps its own data behind a description.
static const char EXTENDED_MARK = '\x04';

enum ListKind { LIST_DESCRIPT_ION, LIST_FILES_BBS };

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

static bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

static const char *SkipBlanks(const char *p)
{
    while (IsBlank(*p))
        p++;
    return p;
}

// Length of the word at `p` when it is a number; 0 otherwise.
static size_t NumberLength(const char *p)
{
    // The digits must be the whole word: 300 gives 3, 150K gives 0.
    size_t n = 0;
    while (IsDigit(p[n]))
        n++;
    return n > 0 && (p[n] == '\0' || IsBlank(p[n])) ? n : 0;
}

// Length of the word at `p` when it is a date such as 15-03-97, 03/15/1997
// or 01-07-101 (korvant's own years since 1900); 0 otherwise.
static size_t DateLength(const char *p)
{
    // Checks only the shape: one or two digits, a separator, one or two digits, a separator, two
    // to four digits. 15-03-97 gives 8; neither the range of day and month nor equal separators
    // are asked for.
    size_t n = 0;
    for (int part = 0; part < 3; part++) {
        size_t digits = 0;
        while (IsDigit(p[n])) {
            n++;
            digits++;
        }
        size_t most = part < 2 ? 2 : 4;
        size_t least = part < 2 ? 1 : 2;
        if (digits < least || digits > most)
            return 0;
        if (part < 2) {
            if (p[n] != '-' && p[n] != '/' && p[n] != '.')
                return 0;
            n++;
        }
    }
    return p[n] == '\0' || IsBlank(p[n]) ? n : 0;
}

// Splits one list line into name and description; false for a line that
// names no file.
static bool ParseListLine(const char *line, ListKind kind, ListedDescription *entry)
{
    const char *p = line;
    const char *name = p;
    size_t nameLength;
    if (kind == LIST_FILES_BBS && (IsBlank(*p) || *p == '\0'))
        return false;
    if (*p == '"') {
        name = ++p;
        while (*p != '\0' && *p != '"')
            p++;
        // A quote that is never closed leaves the end of the name unknown, so the line is dropped.
        if (*p != '"')
            return false;
        nameLength = (size_t)(p - name);
        p++;
    } else {
        while (*p != '\0' && !IsBlank(*p))
            p++;
        nameLength = (size_t)(p - name);
    }
    // A name that is too long is refused, not cut, since a cut name would no longer match its
    // file.
    if (nameLength == 0 || nameLength >= sizeof entry->name)
        return false;
    memcpy(entry->name, name, nameLength);
    entry->name[nameLength] = '\0';
    p = SkipBlanks(p);
    if (kind == LIST_FILES_BBS) {
        size_t number = NumberLength(p);
        // A number is skipped as a size only when a date follows. "A.ZIP 300 15-03-97 Tools" gives
        // "Tools", but "A.ZIP 3 great games" keeps its 3.
        if (number > 0 && DateLength(SkipBlanks(p + number)) > 0)
            p = SkipBlanks(p + number);
        size_t date = DateLength(p);
        if (date > 0)
            p = SkipBlanks(p + date);
    }
    size_t length = strcspn(p, "\n");
    const char *extended = (const char *)memchr(p, EXTENDED_MARK, length);
    if (extended != nullptr)
        length = (size_t)(extended - p);
    while (length > 0 && IsBlank(p[length - 1]))
        length--;
    ListTextConversion converted = Cp437FromListText(p, length, entry->text, sizeof entry->text);
    entry->cut = converted.length > LABEL_TEXT_SIZE - 1;
    entry->unheld = converted.unheld;
    entry->firstUnheld = converted.firstUnheld;
    // Trimmed a second time because cutting the text to the field can leave a blank at its new
    // end.
    size_t kept = strlen(entry->text);
    while (kept > 0 && IsBlank(entry->text[kept - 1]))
        entry->text[--kept] = '\0';
    return true;
}

static void ReadList(const char *dosDir, const char *listName, ListKind kind, std::vector<ListedDescription> *out)
{
    char path[LIST_LINE_SIZE];
    size_t dirLength = strlen(dosDir);
    bool separator = dirLength > 0 && dosDir[dirLength - 1] != '\\';
    if (snprintf(path, sizeof path, "%s%s%s", dosDir, separator ? "\\" : "", listName) >= (int)sizeof path)
        return;
    FILE *list = DosOpen(path, "r");
    if (list == nullptr)
        return;
    char line[LIST_LINE_SIZE];
    bool midLine = false;  // the rest of a line longer than the buffer
    while (fgets(line, sizeof line, list) != nullptr) {
        // A line longer than the buffer arrives in pieces. Only the first is parsed; the rest are
        // skipped up to and including the piece with the line end, or they would be read as lines
        // with names of their own.
        bool wasMidLine = midLine;
        midLine = strchr(line, '\n') == nullptr;
        if (wasMidLine)
            continue;
        ListedDescription entry;
        if (ParseListLine(line, kind, &entry))
            out->push_back(entry);
    }
    DosClose(list);
}

void ReadDirectoryLists(const char *dosDir, DirectoryLists *lists)
{
    // Emptied first, so the same DirectoryLists can be used for one directory after another.
    lists->descriptIon.clear();
    lists->filesBbs.clear();
    ReadList(dosDir, DESCRIPT_ION_NAME, LIST_DESCRIPT_ION, &lists->descriptIon);
    ReadList(dosDir, FILES_BBS_NAME, LIST_FILES_BBS, &lists->filesBbs);
}

static const ListedDescription *FindIn(const std::vector<ListedDescription> &list, const char *name)
{
    // Entries without a text are passed over, so a later line, or the other list, can still
    // describe the file.
    for (const ListedDescription &entry : list)
        if (entry.text[0] != '\0' && SameIgnoringCase(entry.name, name))
            return &entry;
    return nullptr;
}

// The result points into `lists` and is good only until those vectors are changed or destroyed.
const ListedDescription *ListedDescriptionOf(const DirectoryLists *lists, const char *name)
{
    const ListedDescription *found = FindIn(lists->descriptIon, name);
    return found != nullptr ? found : FindIn(lists->filesBbs, name);
}
