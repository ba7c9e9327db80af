// Descriptions from FILE_ID.DIZ and DESC.SDI.
#include "labeltool/archive_descriptions.h"

#include <cstring>

#include "labeltool/code_page.h"
#include "labeltool/tool_report.h"
#include "platform/archive_text.h"

// In the order they are preferred.
static const char *const DESCRIPTION_MEMBERS[] = {"FILE_ID.DIZ", "DESC.SDI"};
enum { DESCRIPTION_MEMBER_COUNT = sizeof DESCRIPTION_MEMBERS / sizeof DESCRIPTION_MEMBERS[0] };

static const char DOS_END_OF_FILE = '\x1A';
// One byte of the label text is left for the terminating NUL.
static const int DESCRIPTION_LIMIT = LABEL_TEXT_SIZE - 1;

// One member's text at a time; too large for the stack.
static char MemberText[ARCHIVE_TEXT_MAX];

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

static bool IsLineEnd(char c)
{
    return c == '\n' || c == '\r' || c == '\0';
}

static bool IsBlankOrControl(char c)
{
    // Where char is signed, a byte such as 0x81 would compare as -127, pass the test below and be
    // trimmed as a control character.
    unsigned char byte = (unsigned char)c;
    return byte <= 0x20 || byte == 0x7F;
}

// Takes the trimmed line `line` (`length` bytes): its first 40 characters
// with runs of blanks made one, then the cut.
static void TakeLine(const char *line, size_t length, bool utf8, ListedDescription *description)
{
    // Room for LABEL_TEXT_SIZE characters of up to four UTF-8 bytes; `starts` has one entry more,
    // for the end of the last.
    char collapsed[LABEL_TEXT_SIZE * 4];
    size_t starts[LABEL_TEXT_SIZE + 1];  // where each character begins in `collapsed`
    size_t used = 0;
    int characters = 0, lastBlank = -1;
    // Reads one character past DESCRIPTION_LIMIT, which is how the cut below knows that the line
    // goes on.
    for (size_t i = 0; i < length && characters < LABEL_TEXT_SIZE;) {
        starts[characters] = used;
        if (IsBlank(line[i])) {
            while (i < length && IsBlank(line[i]))
                i++;
            lastBlank = characters;
            collapsed[used++] = ' ';
        } else {
            uint32_t code;
            size_t size = utf8 ? DecodeUtf8(line + i, length - i, &code) : 1;
            // Bytes that do not decode count as one character; a size of 0 would leave `i` in
            // place and the loop endless.
            if (size == 0)
                size = 1;
            memcpy(collapsed + used, line + i, size);
            used += size;
            i += size;
        }
        characters++;
    }
    starts[characters] = used;
    int kept = characters;
    // With 40 characters read and the last blank at index 35, the first 35 are kept and the blank
    // goes; a blank at index 39 keeps all 39 before it.
    if (characters > DESCRIPTION_LIMIT)
        kept = lastBlank > 0 ? lastBlank : DESCRIPTION_LIMIT;
    ListTextConversion converted =
        Cp437FromText(collapsed, starts[kept], utf8, description->text, sizeof description->text);
    // Counts only characters that survived the cut. `cut` stays zero, so UseListedText reports no
    // shortening for a DIZ.
    description->unheld = converted.unheld;
    description->firstUnheld = converted.firstUnheld;
}

void DescriptionOfDiz(const char *text, size_t length, ListedDescription *description)
{
    // Text without a usable line leaves the description empty, which DescriptionFromArchive tests
    // for.
    memset(description, 0, sizeof *description);
    const char *end = (const char *)memchr(text, DOS_END_OF_FILE, length);
    if (end != nullptr)
        length = (size_t)(end - text);
    // Judged after the Ctrl-Z cut, so bytes behind it cannot change how the text is read.
    bool utf8 = IsUtf8BeyondAscii(text, length);
    size_t at = 0;
    while (at < length) {
        size_t lineEnd = at;
        while (lineEnd < length && !IsLineEnd(text[lineEnd]))
            lineEnd++;
        size_t first = at, last = lineEnd;
        while (first < last && IsBlankOrControl(text[first]))
            first++;
        while (last > first && IsBlankOrControl(text[last - 1]))
            last--;
        if (first < last) {
            TakeLine(text + first, last - first, utf8, description);
            return;
        }
        // Steps over one terminator; CR LF thus gives an empty line between the two, which is
        // passed over like a blank one.
        at = lineEnd + 1;
    }
}

bool DescriptionFromArchive(const char *dosPath, const char *labelPath, ListedDescription *description)
{
    ArchiveText found;
    ReadArchiveText(dosPath, DESCRIPTION_MEMBERS, DESCRIPTION_MEMBER_COUNT, MemberText, &found);
    if (found.outcome == ARCHIVE_TEXT_UNREADABLE)
        ToolSay("%s: no description from the archive: %s", labelPath, found.reason);
    if (found.outcome != ARCHIVE_TEXT_READ)
        return false;
    DescriptionOfDiz(MemberText, found.length, description);
    // A member with nothing but blank lines counts as no description, so ImportFile leaves it out
    // of `fromArchives`.
    return description->text[0] != '\0';
}
