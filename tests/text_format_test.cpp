// The line formatter: the same bytes and return value as the C library's
// snprintf and fprintf, for the conversions it does itself, for the formats
// it hands on whole, at every buffer size, and on the list streams.
#include "platform/files.h"
#include "platform/text_format.h"
#include "platform_support.h"

#include <climits>
#include <cwchar>
#include <random>
#include <vector>

namespace {

enum ArgKind { ARG_TEXT, ARG_INT, ARG_LONG };

// One value for a conversion, kept in a list so that tables can hold formats with different
// arguments. The kind must match the conversion that will read the value. The text is a borrowed
// pointer and has to outlive the Arg.
struct Arg {
    ArgKind kind;
    const char *text;
    long number;  // an int for ARG_INT
};

static Arg Text(const char *text)
{
    return Arg{ARG_TEXT, text, 0};
}
static Arg Int(int value)
{
    return Arg{ARG_INT, nullptr, value};
}
static Arg Long(long value)
{
    return Arg{ARG_LONG, nullptr, value};
}

// The most values CallWith can pass on. It also bounds the template recursion there, so raising it
// multiplies the number of instantiations by about three for each step.
enum { MAX_ARGS = 4 };

// Calls `print` with the values of `args` as the C types their conversions
// read: const char *, int or long.
template <typename Print, typename... Values> int CallWith(Print print, const std::vector<Arg> &args, Values... values)
{
    // This test is made at compile time and ends the recursion. Each level can continue with three
    // types, so a limit of 4 gives at most 1 + 3 + 9 + 27 + 81 = 121 instantiations for one
    // printer; without it they would never end.
    if constexpr (sizeof...(Values) < MAX_ARGS) {
        if (sizeof...(Values) < args.size()) {
            // The number of values already unpacked is the index of the next one. For {Text, Long}
            // the first call takes args[0], the second args[1], and the third finds nothing left
            // and calls the printer with a const char * and a long.
            const Arg &a = args[sizeof...(Values)];
            switch (a.kind) {
            case ARG_TEXT: return CallWith(print, args, values..., a.text);
            // The number is stored as a long, but %d and %c read an int from the variable
            // arguments, so it has to be passed as one.
            case ARG_INT: return CallWith(print, args, values..., (int)a.number);
            case ARG_LONG: return CallWith(print, args, values..., a.number);
            }
        }
    }
    return print(values...);
}

// Through pointers, so that formats made at run time pass the compiler's
// format checks.
typedef int (*TextPrinter)(char *, size_t, const char *, ...);
typedef int (*StreamPrinter)(FILE *, const char *, ...);
// Our printers and the library's stand behind the same pointer types, so one helper can run either
// of them with identical arguments.
static const TextPrinter OURS = TextPrintf;
static const TextPrinter LIBRARY = snprintf;
static const StreamPrinter OURS_TO_STREAM = StreamPrintf;
static const StreamPrinter LIBRARY_TO_STREAM = fprintf;

// The sentinel 0x5A is the letter Z, so untouched bytes appear as Z in a failure message. The
// buffer is larger than the sizes the tests pass, or equal to them, which leaves room to see a
// write past a smaller size.
enum { BUFFER_SIZE = 256, SENTINEL = 0x5A };

// What one printer leaves: the return value and every byte of the buffer,
// which starts as sentinel bytes so that a stray write shows.
struct Printed {
    int result;
    std::string buffer;
};

// Runs one printer with the size limit `cap`, which must not exceed BUFFER_SIZE. The whole array
// is returned, not just the text, so bytes after the NUL are compared as well.
static Printed Print(TextPrinter printer, size_t cap, const char *format, const std::vector<Arg> &args)
{
    char buffer[BUFFER_SIZE];
    memset(buffer, SENTINEL, sizeof buffer);
    int result = CallWith([&](auto... v) { return printer(buffer, cap, format, v...); }, args);
    return Printed{result, std::string(buffer, sizeof buffer)};
}

// The buffer as snprintf must leave it for `text`: its first cap - 1 bytes
// and a NUL, the sentinel after.
static std::string Expected(const std::string &text, size_t cap)
{
    std::string buffer(BUFFER_SIZE, (char)SENTINEL);
    // With size 0 nothing may be written, not even the NUL. Returning here also keeps cap - 1 from
    // wrapping to a huge number below.
    if (cap == 0)
        return buffer;
    // For a text of 24 characters and a size of 10, nine are kept and the NUL goes to index 9.
    // With a size of 26 all 24 are kept and the last byte stays a sentinel.
    size_t kept = text.size() < cap - 1 ? text.size() : cap - 1;
    buffer.replace(0, kept, text.substr(0, kept));
    buffer[kept] = '\0';
    return buffer;
}

// A format with its values and what must come out. The result is the length of the whole text, so
// it can be larger than the buffer: 5000 for the widest case, of which 255 characters are kept.
struct FormatCase {
    const char *format;
    std::vector<Arg> args;
    std::string text;  // the whole text
    int result;
};

// The bytes readable in a failure message: anything but printable ASCII
// as \xNN, NUL and the sentinel included.
static std::string Shown(const std::string &bytes)
{
    std::string shown;
    // The bytes are taken as unsigned char; a negative char would be widened with its sign and
    // print 0xDB as FFFFFFDB.
    for (unsigned char c : bytes) {
        char hex[8];
        if (c >= 0x20 && c < 0x7F)
            shown.push_back((char)c);
        else {
            snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        }
    }
    return shown;
}

// Each case gives its text; `handedOn` says whether the C library made it.
static void CheckCases(const std::vector<FormatCase> &cases, bool handedOn)
{
    for (const FormatCase &c : cases) {
        // The counter runs on through all tests, so only its change across our one call says
        // something. A format that is handed on must raise it by exactly 1, however many
        // conversions it holds.
        long before = TextFormatsHandedOn;
        Printed ours = Print(OURS, BUFFER_SIZE, c.format, c.args);
        EXPECT_EQ(TextFormatsHandedOn - before, handedOn ? 1 : 0) << c.format;
        Printed library = Print(LIBRARY, BUFFER_SIZE, c.format, c.args);
        EXPECT_EQ(ours.result, c.result) << c.format;
        // The library is held to the table too. A wrong expectation then fails on both sides and
        // is not mistaken for an error of our formatter.
        EXPECT_EQ(library.result, c.result) << c.format;
        EXPECT_EQ(Shown(ours.buffer), Shown(Expected(c.text, BUFFER_SIZE))) << c.format;
        EXPECT_EQ(Shown(ours.buffer), Shown(library.buffer)) << c.format;
    }
}

TEST(TextFormatTest, OwnConversionsGiveTheLibrarysText)
{
    // Cases at the edges of the rules: '-' cancels '0' in either order, zeros go between sign and
    // digits ("%012d" of INT_MIN is a sign, one zero and ten digits), and a width never cuts.
    // LONG_MIN has no positive counterpart in a long, so its digits cannot come from a plain
    // negation. A NUL from %c counts as a character, hence the result 2.
    const std::vector<FormatCase> cases = {
        {"%05d", {Int(-42)}, "-0042", 5},
        {"%-05d|", {Int(-42)}, "-42  |", 6},
        {"%0-5d|", {Int(7)}, "7    |", 6},
        {"%08ld", {Long(-7)}, "-0000007", 8},
        {"%05d", {Int(0)}, "00000", 5},
        {"%ld", {Long(LONG_MIN)}, "-9223372036854775808", 20},
        {"%08ld", {Long(LONG_MIN)}, "-9223372036854775808", 20},
        {"%ld", {Long(LONG_MAX)}, "9223372036854775807", 19},
        {"%d", {Int(INT_MIN)}, "-2147483648", 11},
        {"%012d", {Int(INT_MIN)}, "-02147483648", 12},
        {"%3d", {Int(12345)}, "12345", 5},
        {"%i %li", {Int(-5), Long(-6)}, "-5 -6", 5},
        {"[%s]", {Text("")}, "[]", 2},
        {"[%5s]", {Text("")}, "[     ]", 7},
        {"[%-3s]", {Text("")}, "[   ]", 5},
        {"%-12s|",
         {Text("A.TXT")},
         "A.TXT"
         "       "
         "|",
         13},
        {"%-12s|", {Text("ABCDEFGHIJ.ZIP")}, "ABCDEFGHIJ.ZIP|", 15},
        {"%05s|", {Text("ab")}, "   ab|", 6},  // '0' pads text with blanks
        {"%c", {Int(0xDB)}, "\xDB", 1},
        {"%3c|%-3c|", {Int(0xDB), Int('x')}, "  \xDB|x  |", 8},
        {"%05c", {Int('x')}, "    x", 5},
        {"%c|", {Int(0)}, std::string("\0|", 2), 2},
        {"100%%", {}, "100%", 4},
        {"%%%d%%", {Int(9)}, "%9%", 3},
        {"", {}, "", 0},
        {"%10ld", {Long(208660)}, "    208660", 10},
        {"%6d", {Int(-5)}, "    -5", 6},
        {"%02d-%02d-%02d", {Int(1), Int(12), Int(0)}, "01-12-00", 8},
        {"%s  %s\n", {Text("GAME.ZIP"), Text("A \xB0 game")}, "GAME.ZIP  A \xB0 game\n", 19},
    };
    CheckCases(cases, false);
}

// Lines of the lists and the index with all their values (more than the
// table's four).
TEST(TextFormatTest, RecordLinesGiveTheLibrarysText)
{
    // The two formats take six and seven values, more than CallWith passes on, so the fields are
    // given to the printers directly.
    struct LineCase {
        const char *name;
        long size;
        int day, month, year;
        char mark;
        const char *description;
        const char *filesLine;
        const char *indexLine;
    };
    // The second row outgrows its columns: a name of 14 characters in 12 places and a size of ten
    // digits in 9. Both are written in full, so in the files line they touch. In the third row an
    // empty name still fills its twelve blanks.
    const LineCase cases[] = {
        {"README.TXT", 1234, 5, 7, 97, ' ', "Read me first",
         "README.TXT"
         "  "
         "     1234"
         " 05-07-97 Read me first\n",
         " README.TXT"
         "  "
         " "
         "     1234"
         "  05-07-97  "
         " "
         " Read me first\n"},
        {"ABCDEFGHIJ.ZIP", 2147483647, 31, 12, 0, '*', "", "ABCDEFGHIJ.ZIP2147483647 31-12-00 \n",
         " ABCDEFGHIJ.ZIP 2147483647  31-12-00  * \n"},
        {"", -1, 0, 0, 99, '*', "\xDB\xDB",
         "            "
         "       -1"
         " 00-00-99 \xDB\xDB\n",
         " "
         "            "
         " "
         "       -1"
         "  00-00-99  * \xDB\xDB\n"},
    };
    long before = TextFormatsHandedOn;
    for (const LineCase &c : cases) {
        char ours[BUFFER_SIZE], library[BUFFER_SIZE];
        const char *filesFormat = "%-12s%9ld %02d-%02d-%02d %s\n";
        const char *indexFormat = " %-12s %9ld  %02d-%02d-%02d  %c %s\n";
        int n = OURS(ours, sizeof ours, filesFormat, c.name, c.size, c.day, c.month, c.year, c.description);
        int m = LIBRARY(library, sizeof library, filesFormat, c.name, c.size, c.day, c.month, c.year, c.description);
        EXPECT_EQ(std::string(ours), c.filesLine);
        EXPECT_EQ(std::string(library), c.filesLine);
        EXPECT_EQ(n, (int)strlen(c.filesLine));
        EXPECT_EQ(m, n);
        n = OURS(ours, sizeof ours, indexFormat, c.name, c.size, c.day, c.month, c.year, c.mark, c.description);
        m = LIBRARY(library, sizeof library, indexFormat, c.name, c.size, c.day, c.month, c.year, c.mark,
                    c.description);
        EXPECT_EQ(std::string(ours), c.indexLine);
        EXPECT_EQ(std::string(library), c.indexLine);
        EXPECT_EQ(n, (int)strlen(c.indexLine));
        EXPECT_EQ(m, n);
    }
    // Both formats must be done by our own code for all the rows, so the counter may not have
    // moved at all.
    EXPECT_EQ(TextFormatsHandedOn, before);
}

// Everything outside the few conversions goes to the library whole, also
// after conversions of ours have taken their arguments.
TEST(TextFormatTest, OtherFormatsGiveTheLibrarysText)
{
    static const char *none = nullptr;
    static std::string wide(5000, ' ');
    wide.back() = '1';
    // One conversion we do not do sends the whole format to the library. In "%-4s%d %+d" two
    // values have been taken before %+d is met, so the library must get the arguments from the
    // first one again. A null text goes there as well and gives "(null)". The short types cut
    // their values: 65537 - 65536 = 1 and 300 - 256 = 44.
    CheckCases(
        {
            {"%+d", {Int(5)}, "+5", 2},
            {"% d", {Int(5)}, " 5", 2},
            {"%x", {Int(255)}, "ff", 2},
            {"%#x", {Int(255)}, "0xff", 4},
            {"%u", {Int(42)}, "42", 2},
            {"%.2s", {Text("abcdef")}, "ab", 2},
            {"%5.1s|", {Text("xyz")}, "    x|", 6},
            {"%3.0d|", {Int(0)}, "   |", 4},
            {"%*d|", {Int(4), Int(7)}, "   7|", 5},
            {"%-*s|", {Int(4), Text("a")}, "a   |", 5},
            {"%hd", {Int(65537)}, "1", 1},
            {"%hhd", {Int(300)}, "44", 2},
            {"%5%|", {}, "%|", 2},
            {"%1$s-%1$s", {Text("ab")}, "ab-ab", 5},
            {"%'d", {Int(1234567)}, "1234567", 7},
            {"%s", {Text(none)}, "(null)", 6},
            {"%-4s%d %+d", {Text("ab"), Int(1), Int(2)}, "ab  1 +2", 8},
            {"%-12s%9ld %x",
             {Text("X.ZIP"), Long(10), Int(10)},
             "X.ZIP"
             "       "
             "       10"
             " a",
             23},
            {"%5000d", {Int(1)}, std::string(4999, ' ') + "1", 5000},  // wider than any line
        },
        true);
    // A lone '%' at the end: the library refuses the format, after the text
    // before it.
    Printed ours = Print(OURS, BUFFER_SIZE, "%ld%", {Long(5)});
    Printed library = Print(LIBRARY, BUFFER_SIZE, "%ld%", {Long(5)});
    EXPECT_EQ(ours.result, -1);
    EXPECT_EQ(Shown(ours.buffer), Shown(library.buffer));
    // The result is negative, yet the 5 that came before the lone '%' is in the buffer with its
    // NUL.
    EXPECT_EQ(ours.buffer.substr(0, 2), std::string("5\0", 2));
    // Fields too wide for the library.
    char out[8];
    // The first width is one more than INT_MAX. The last would wrap to 1 in 64-bit arithmetic and
    // pass for a normal width, so it catches a parser that adds up digits without a limit.
    const char *const volatile tooWide[] = {
        // out of the compiler's sight
        "%2147483648d", "%99999999999999999999d", "%18446744073709551617d",  // 2^64 + 1
    };
    for (const char *format : tooWide) {
        EXPECT_EQ(OURS(out, sizeof out, format, 1), -1) << format;
        EXPECT_EQ(LIBRARY(out, sizeof out, format, 1), -1) << format;
    }
    // Wide text and characters.
    EXPECT_EQ(OURS(out, sizeof out, "%ls|", L"abc"), 4);
    EXPECT_EQ(std::string(out), "abc|");
    EXPECT_EQ(OURS(out, sizeof out, "%lc|", (wint_t)L'x'), 2);
    EXPECT_EQ(std::string(out), "x|");
    // Not a character of the C locale's: the library refuses it.
    EXPECT_EQ(OURS(out, sizeof out, "%lc|", (wint_t)0xDB), -1);
    // The value 0xDB is fine for %c, which writes the byte as it is, but %lc has to convert a wide
    // character and fails in the C locale.
    EXPECT_EQ(LIBRARY(out, sizeof out, "%lc|", (wint_t)0xDB), -1);
}

TEST(TextFormatTest, TruncatesAsSnprintfAtEverySize)
{
    const char *format = "%-12s%9ld %c%%";
    const std::vector<Arg> args = {Text("FILE.ZIP"), Long(-123), Int(0xDB)};
    const std::string text = "FILE.ZIP"
                             "    "
                             "     -123"
                             " \xDB%";
    ASSERT_EQ(text.size(), 24u);
    // The sizes run from 0 to 26 for a text of 24 characters. Size 1 has room for the NUL alone,
    // 24 loses the last character, and 25 is the first that holds everything. The cut falls once
    // at every place, inside the padding and the number too.
    for (size_t cap = 0; cap <= text.size() + 2; cap++) {
        Printed ours = Print(OURS, cap, format, args);
        Printed library = Print(LIBRARY, cap, format, args);
        // The result does not depend on the size: it is the length the whole text would have had.
        EXPECT_EQ(ours.result, 24) << cap;
        EXPECT_EQ(Shown(ours.buffer), Shown(Expected(text, cap))) << cap;
        EXPECT_EQ(Shown(ours.buffer), Shown(library.buffer)) << cap;
    }
    // A null buffer with size 0 is the usual way to measure a text, so it must be accepted and
    // still give the length.
    EXPECT_EQ(TextPrintf(nullptr, 0, "%s %ld", "abc", 42L), 6);
    EXPECT_EQ(TextPrintf(nullptr, 0, "%s", ""), 0);
}

// Random formats of the conversions of ours (and now and then one of the
// library's), random values, random sizes: byte for byte what snprintf gives.
TEST(TextFormatTest, RandomFormatsMatchSnprintf)
{
    // Besides empty, long and high-bit texts there is one that looks like a format, "%d%s". As a
    // value it must be copied and not interpreted.
    static const char *const TEXTS[] = {
        "",      "A",      "FILE.ZIP", "ABCDEFGHIJ.ZIP", "a description of forty bytes, nearly!!", "\xDB\xB0\xB1 high",
        " lead", "trail ", "%d%s",     "line\nbreak",
    };
    static const int INTS[] = {0, 1, -1, 9, 10, -10, 99, 100, 12345, INT_MAX, INT_MIN, INT_MIN + 1, 0xDB, 255, 256};
    static const long LONGS[] = {0, 1, -1, 1000000000L, -999999999L, 2147483648L, LONG_MAX, LONG_MIN, LONG_MIN + 1};
    // These characters go between conversions. The digits, '-', 'l' and 's' look like parts of a
    // conversion, so they show whether the parser stops at the right place.
    static const char LITERALS[] = "ab -0l9s%\n\xDB\t";
    // The sizes stay below the 256 bytes of the buffer in Print; a larger one would let the
    // printers write past it.
    static const size_t CAPS[] = {0, 1, 2, 3, 7, 12, 16, 40, 80, 200};
    // The seed is fixed, so a failing round comes back when the test is run again.
    std::mt19937 random(20240611u);
    auto below = [&](size_t n) { return (size_t)(random() % n); };
    int checked = 0;
    for (int round = 0; round < 60000; round++) {
        std::string format;
        std::vector<Arg> args;
        size_t conversions = below(MAX_ARGS + 1);
        // The loop runs once more than there are conversions, so that plain text can also follow
        // the last one; it then leaves before adding another.
        for (size_t k = 0; k <= conversions; k++) {
            for (size_t n = below(4); n > 0; n--) {
                char c = LITERALS[below(sizeof LITERALS - 1)];
                // A '%' in plain text has to be doubled, or it would start a conversion without a
                // value in the list.
                format += c == '%' ? "%%" : std::string(1, c);
            }
            if (k == conversions)
                break;
            // The place right after the '%' that is added next. With "ab" so far, the '%' goes to
            // index 2 and this is 3. The '+' below is inserted here.
            size_t flagsAt = format.size() + 1;
            format += '%';
            // Three times in four there are no flags; otherwise up to three, so mixed and repeated
            // ones such as "-0-" occur.
            for (size_t n = below(4) == 0 ? below(4) : 0; n > 0; n--)
                format += below(2) == 0 ? '-' : '0';
            if (below(3) != 0)
                format += std::to_string(below(3) == 0 ? below(30) : below(10));
            // The weights favour our own conversions: 13 of the 16 numbers choose s, c, d, i, ld
            // or li. The other three give formats for the library, and a single one of them hands
            // the whole line on.
            switch (below(16)) {
            case 0:
            case 1:
            case 2:
            case 3:
                format += 's';
                args.push_back(Text(TEXTS[below(sizeof TEXTS / sizeof TEXTS[0])]));
                break;
            case 4:
            case 5:
                format += 'c';
                // Some values lie outside a byte on purpose: %c keeps the low eight bits, so 256
                // writes a NUL.
                args.push_back(Int(below(4) == 0 ? INTS[below(sizeof INTS / sizeof INTS[0])] : (int)below(256)));
                break;
            case 6:
            case 7:
            case 8:
                format += below(2) == 0 ? 'd' : 'i';
                args.push_back(Int(below(2) == 0 ? INTS[below(sizeof INTS / sizeof INTS[0])] : (int)random()));
                break;
            case 9:
            case 10:
            case 11:
            case 12:
                format += below(2) == 0 ? "ld" : "li";
                args.push_back(Long(below(2) == 0 ? LONGS[below(sizeof LONGS / sizeof LONGS[0])]
                                                  : (long)(((uint64_t)random() << 32) | random())));
                break;
            case 13:
                format += ".3s";
                args.push_back(Text(TEXTS[below(sizeof TEXTS / sizeof TEXTS[0])]));
                break;
            case 14:
                if (below(2) == 0) {
                    format += 'x';
                } else {
                    // A flag must come before the width, so the '+' cannot simply be appended:
                    // "%5" has to become "%+5d".
                    format.insert(flagsAt, "+");
                    format += 'd';
                }
                // The mask keeps the value from being negative, so it is the same number as the
                // int that is passed and the unsigned int that %x reads.
                args.push_back(Int((int)(random() & 0x7FFFFFFF)));
                break;
            default:
                format += "hd";
                args.push_back(Int((int)random()));
                break;
            }
        }
        size_t cap = CAPS[below(sizeof CAPS / sizeof CAPS[0])];
        Printed ours = Print(OURS, cap, format.c_str(), args);
        Printed library = Print(LIBRARY, cap, format.c_str(), args);
        // ASSERT ends the test at the first difference, which avoids up to 60000 similar failures.
        // The format and the size are printed because nothing else identifies the round.
        ASSERT_EQ(ours.result, library.result) << Shown(format) << " cap " << cap;
        ASSERT_EQ(Shown(ours.buffer), Shown(library.buffer)) << Shown(format) << " cap " << cap;
        checked++;
    }
    EXPECT_EQ(checked, 60000);
}

// ---- Streams ------------------------------------------------------------------

static std::string Contents(FILE *f)
{
    std::string bytes;
    // A stream that was just written must be repositioned before it is read. The rewind does that,
    // writes out what was still buffered and starts at the first byte.
    rewind(f);
    int c;
    while ((c = fgetc(f)) != EOF)
        bytes.push_back((char)c);
    return bytes;
}

TEST(StreamFormatTest, WritesWhatFprintfWrites)
{
    // The table below keeps a bare pointer to this text, so the string has to live as long as the
    // cases do.
    static std::string longText(2000, 'x');
    struct StreamCase {
        const char *format;
        std::vector<Arg> args;
        std::string bytes;
        int result;
    };
    // The padded cases give 511, 512 and 513 characters and so step across 512 one at a time.
    // Other rows are far longer, write nothing at all, or write a single NUL, which must reach the
    // file and be counted.
    const StreamCase cases[] = {
        {"%s  %s\n", {Text("GAME.ZIP"), Text("A game")}, "GAME.ZIP  A game\n", 17},
        {"%-12s%9ld|%c\n",
         {Text("A.TXT"), Long(-5), Int(0xDB)},
         "A.TXT"
         "       "
         "       -5"
         "|\xDB\n",
         24},
        {"%s", {Text("")}, "", 0},
        {"%c", {Int(0)}, std::string(1, '\0'), 1},
        {"%s|", {Text(longText.c_str())}, longText + "|", 2001},  // longer than a line
        {"%-600s|", {Text("a")}, "a" + std::string(599, ' ') + "|", 601},
        {"%-510s\n", {Text("b")}, "b" + std::string(509, ' ') + "\n", 511},  // about a line
        {"%-511s\n", {Text("b")}, "b" + std::string(510, ' ') + "\n", 512},
        {"%-512s\n", {Text("b")}, "b" + std::string(511, ' ') + "\n", 513},
        {"%+d %s\n", {Int(3), Text("x")}, "+3 x\n", 5},
    };
    for (const StreamCase &c : cases) {
        // Each printer gets an empty file of its own for each case, so the contents are exactly
        // what one call wrote.
        FILE *ours = tmpfile();
        FILE *library = tmpfile();
        ASSERT_NE(ours, nullptr);
        ASSERT_NE(library, nullptr);
        int n = CallWith([&](auto... v) { return OURS_TO_STREAM(ours, c.format, v...); }, c.args);
        int m = CallWith([&](auto... v) { return LIBRARY_TO_STREAM(library, c.format, v...); }, c.args);
        EXPECT_EQ(n, c.result) << c.format;
        EXPECT_EQ(m, c.result) << c.format;
        EXPECT_EQ(Shown(Contents(ours)), Shown(c.bytes)) << c.format;
        EXPECT_EQ(Shown(Contents(library)), Shown(c.bytes)) << c.format;
        fclose(ours);
        fclose(library);
    }
}

TEST(StreamFormatTest, AStreamThatRefusesWritesGivesANegativeResult)
{
    FILE *scratch = tmpfile();
    ASSERT_NE(scratch, nullptr);
    char path[64];
    // Opening the descriptor through /proc gives a second stream on the same file that can be read
    // but not written. The format is valid, so the failure comes from the stream alone.
    snprintf(path, sizeof path, "/proc/self/fd/%d", fileno(scratch));
    FILE *reading = fopen(path, "r");
    ASSERT_NE(reading, nullptr);
    EXPECT_LT(OURS_TO_STREAM(reading, "%s %ld\n", "A.TXT", 5L), 0);
    EXPECT_TRUE(ferror(reading));
    // The error mark stays set until it is cleared, so it is removed before the library gets its
    // turn on the same stream.
    clearerr(reading);
    EXPECT_LT(LIBRARY_TO_STREAM(reading, "%s %ld\n", "A.TXT", 5L), 0);
    // A format the library refuses: what fprintf gives, after what it wrote.
    EXPECT_EQ(OURS_TO_STREAM(scratch, "%ld%", 5L), -1);
    // The lone 5 also shows that nothing from the two refused writes reached the file.
    EXPECT_EQ(Contents(scratch), "5");
    fclose(reading);
    fclose(scratch);
}

class StreamFormatOnListTest : public BoardTest {};

TEST_F(StreamFormatOnListTest, ListStreamsStillEndLinesWithCrLf)
{
    MakeDirs("drive_c/FILES");
    FILE *f = DosOpen("C:\\FILES\\FILES.BBS", "w+");
    ASSERT_NE(f, nullptr);
    long before = TextFormatsHandedOn;
    // The result is 12 + 9 + 1 + 8 + 1 + 6 + 1 = 38, with the line end counted as one character.
    // The CR is added by the stream from DosOpen, so it is in the file but not in the result.
    EXPECT_EQ(StreamPrintf(f, "%-12s%9ld %02d-%02d-%02d %s\n", "GAME.ZIP", 4096L, 9, 3, 97, "A game"), 38);
    EXPECT_EQ(StreamPrintf(f, " %-12s %9ld  %02d-%02d-%02d  %c %s\n", "A.TXT", 12L, 31, 12, 0, '*', "\xDB"), 39);
    EXPECT_EQ(StreamPrintf(f, "%s  %s\n", "A.TXT", ""), 8);
    EXPECT_EQ(TextFormatsHandedOn, before);
    // The list is closed before its host file is read, so that all buffered lines are there; the
    // close must also succeed.
    ASSERT_EQ(DosClose(f), 0);
    EXPECT_EQ(ReadHostFile("drive_c/FILES/FILES.BBS"), "GAME.ZIP"
                                                       "    "
                                                       "     4096"
                                                       " 09-03-97 A game\r\n"
                                                       " A.TXT"
                                                       "       "
                                                       " "
                                                       "       12"
                                                       "  31-12-00  * \xDB\r\n"
                                                       "A.TXT  \r\n");
}

}  // namespace
