// DOS names compared and folded.
#include "labeltool/dos_names.h"

#include <cstring>

// Compares, checks and rewrites DOS names by their bytes alone, without the locale or the disk.
// The comparisons and UpperCaseAscii rest on this fold, which leaves bytes from 0x80 up untouched.
// FoldDosDirectory keeps the case it is given and does not apply IsDosName to the components, so
// its results still need a comparison that ignores case.
static unsigned char UpperAscii(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? (unsigned char)(c - 'a' + 'A') : c;
}

int CompareIgnoringCase(const char *a, const char *b)
{
    for (;; a++, b++) {
        unsigned char ca = UpperAscii((unsigned char)*a), cb = UpperAscii((unsigned char)*b);
        // Names are ordered by unsigned bytes after folding, so "_" (0x5F) sorts behind letters of
        // either case. A name that ends first meets the other with its NUL and sorts before it.
        if (ca != cb || ca == 0)
            return (int)ca - (int)cb;
    }
}

bool SameIgnoringCase(const char *a, const char *b)
{
    return CompareIgnoringCase(a, b) == 0;
}

bool StartsWithIgnoringCase(const char *text, const char *prefix)
{
    // A text shorter than the prefix fails at its own NUL. The match is one of characters, not
    // components: "C:\GAMES" is a prefix of "C:\GAMES2", and a caller that means directories must
    // look at what follows.
    for (; *prefix != '\0'; text++, prefix++)
        if (UpperAscii((unsigned char)*text) != UpperAscii((unsigned char)*prefix))
            return false;
    return true;
}

static const size_t DOS_BASE_MOST = 8;
static const size_t DOS_EXTENSION_MOST = 3;
static const char DOS_NAME_MARKS[] = "!#$%&'()-@^_{}~`";

static bool IsDosNameCharacter(unsigned char c)
{
    // strchr also finds the closing NUL of its string, so without the test a zero byte would pass
    // as a mark.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (c != '\0' && strchr(DOS_NAME_MARKS, c) != nullptr);
}

bool IsDosName(const char *name, const char **reason)
{
    // Characters are judged before lengths, so a long name with a blank is refused for the blank.
    // "." fails for its empty base and ".." for its second dot. `reason` is set only when the
    // result is false.
    const char *dot = strchr(name, '.');
    size_t base = dot != nullptr ? (size_t)(dot - name) : strlen(name);
    size_t extension = dot != nullptr ? strlen(dot + 1) : 0;
    for (const char *p = name; *p != '\0'; p++) {
        if (p == dot)
            continue;
        unsigned char c = (unsigned char)*p;
        if (c == '.') {
            *reason = "more than one dot";
            return false;
        }
        if (c == ' ') {
            *reason = "a blank";
            return false;
        }
        if (c >= 0x80) {
            *reason = "a character that is not ASCII";
            return false;
        }
        if (!IsDosNameCharacter(c)) {
            *reason = "a character that DOS names do not hold";
            return false;
        }
    }
    if (base == 0) {
        *reason = "nothing before the dot";
        return false;
    }
    if (base > DOS_BASE_MOST) {
        *reason = "a name of more than 8 characters";
        return false;
    }
    if (dot != nullptr && extension == 0) {
        *reason = "a dot with no extension after it";
        return false;
    }
    if (extension > DOS_EXTENSION_MOST) {
        *reason = "an extension of more than 3 characters";
        return false;
    }
    return true;
}

void UpperCaseAscii(char *text)
{
    for (; *text != '\0'; text++)
        *text = (char)UpperAscii((unsigned char)*text);
}

bool FoldDosDirectory(const char *path, char *out, size_t cap)
{
    char c = (char)(path[0] | 0x20);
    // Two characters and the NUL are the least result. What follows the colon is taken from the
    // root, so "C:GAMES" becomes "C:\GAMES".
    if (!(c >= 'a' && c <= 'z' && path[1] == ':') || cap < 3)
        return false;
    out[0] = path[0];
    out[1] = ':';
    size_t used = 2;
    const char *p = path + 2;
    while (*p != '\0') {
        while (*p == '\\' || *p == '/')
            p++;
        const char *start = p;
        while (*p != '\0' && *p != '\\' && *p != '/')
            p++;
        size_t length = (size_t)(p - start);
        if (length == 0 || (length == 1 && start[0] == '.'))
            continue;
        if (length == 2 && start[0] == '.' && start[1] == '.') {
            // Steps back over the last component and then its backslash: "C:\A\BC" has 7
            // characters, stops at 5 and ends at 4, "C:\A". At the root nothing is left to remove
            // and ".." is ignored.
            while (used > 2 && out[used - 1] != '\\')
                used--;
            if (used > 2)
                used--;
            continue;
        }
        // Counts the backslash and leaves a byte for the NUL. After this failure `out` is not
        // terminated and must not be read.
        if (used + 1 + length >= cap)
            return false;
        out[used++] = '\\';
        memcpy(out + used, start, length);
        used += length;
    }
    out[used] = '\0';
    return true;
}
