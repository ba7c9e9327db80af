// printf for the per-record lines: the formats of the few conversions they
// use, the C library for everything else.
#include "platform/text_format.h"

#include <climits>
#include <cstring>

enum {
    // Wider fields than any line of the system; past this the C library
    // decides (it refuses widths beyond INT_MAX, for one).
    WIDTH_MAX = 4096,
    // A line of a list or of the index, with room to spare.
    STREAM_LINE_SIZE = 512
};

long TextFormatsHandedOn;

// The text so far: its length counts every byte, the buffer holds what fits.
// The pieces of a line are short, so most bytes go one at a time: no call
// per piece, and the sink stays in registers.
struct TextSink {
    char *out;
    size_t room;  // bytes that may be stored before the NUL
    size_t length;
};

static inline void PutByte(TextSink &sink, char c)
{
    if (sink.length < sink.room)
        sink.out[sink.length] = c;
    sink.length++;
}

// Runs that fit go in one piece; short ones byte by byte, cheaper than a call.
static inline void PutRepeated(TextSink &sink, char c, size_t n)
{
    if (n >= 8 && sink.length + n <= sink.room) {
        memset(sink.out + sink.length, c, n);
        sink.length += n;
        return;
    }
    for (; n > 0; n--)
        PutByte(sink, c);
}

static inline void PutBytes(TextSink &sink, const char *bytes, size_t n)
{
    if (n >= 16 && sink.length + n <= sink.room) {
        memcpy(sink.out + sink.length, bytes, n);
        sink.length += n;
        return;
    }
    for (size_t i = 0; i < n; i++)
        PutByte(sink, bytes[i]);
}

// `text` in a field of `width`: blanks before, or after when left-aligned.
// A name or a description is long enough to be copied in one piece.
static inline void PutText(TextSink &sink, const char *text, size_t width, bool left)
{
    size_t n = strlen(text);
    size_t pad = width > n ? width - n : 0;
    if (!left)
        PutRepeated(sink, ' ', pad);
    if (n > 0 && sink.length + n <= sink.room) {
        memcpy(sink.out + sink.length, text, n);
        sink.length += n;
    } else {
        PutBytes(sink, text, n);
    }
    if (left)
        PutRepeated(sink, ' ', pad);
}

static const char DIGIT_PAIRS[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                  "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                  "8081828384858687888990919293949596979899";

// A decimal number; with '0' (and not '-') the zeros go between the sign and
// the digits.
static inline void PutNumber(TextSink &sink, long value, size_t width, bool left, bool zeros)
{
    char digits[24];
    char *end = digits + sizeof digits;
    char *p = end;
    // The magnitude as unsigned, so that LONG_MIN has one; two digits a step.
    unsigned long magnitude = value < 0 ? 0UL - (unsigned long)value : (unsigned long)value;
    for (; magnitude >= 100; magnitude /= 100) {
        p -= 2;
        memcpy(p, DIGIT_PAIRS + 2 * (magnitude % 100), 2);
    }
    if (magnitude >= 10) {
        p -= 2;
        memcpy(p, DIGIT_PAIRS + 2 * magnitude, 2);
    } else {
        *--p = (char)('0' + magnitude);
    }
    if (value < 0)
        *--p = '-';
    size_t n = (size_t)(end - p);
    size_t pad = width > n ? width - n : 0;
    if (left) {
        PutBytes(sink, p, n);
        PutRepeated(sink, ' ', pad);
    } else if (zeros) {
        if (value < 0)
            PutByte(sink, *p++);
        PutRepeated(sink, '0', pad);
        PutBytes(sink, p, (size_t)(end - p));
    } else {
        PutRepeated(sink, ' ', pad);
        PutBytes(sink, p, n);
    }
}

// Formats into `sink` while every conversion is one of ours; false, with
// the sink half written, at the first that is not.
static bool FormatOwnConversions(TextSink &sink, const char *format, va_list args)
{
    const char *p = format;
    for (;;) {
        for (; *p != '%'; p++) {
            if (*p == '\0')
                return true;
            PutByte(sink, *p);
        }
        p++;
        if (*p == '%') {
            PutByte(sink, '%');
            p++;
            continue;
        }
        bool left = false;
        bool zeros = false;
        for (;; p++) {
            if (*p == '-')
                left = true;
            else if (*p == '0')
                zeros = true;
            else
                break;
        }
        size_t width = 0;
        for (; *p >= '0' && *p <= '9'; p++) {
            width = width * 10 + (size_t)(*p - '0');
            if (width > WIDTH_MAX)
                return false;
        }
        bool isLong = *p == 'l';
        if (isLong)
            p++;
        switch (*p) {
        case 'd':
        case 'i': PutNumber(sink, isLong ? va_arg(args, long) : (long)va_arg(args, int), width, left, zeros); break;
        case 's': {
            if (isLong)
                return false;
            const char *text = va_arg(args, const char *);
            if (text == NULL)
                return false;
            PutText(sink, text, width, left);
            break;
        }
        case 'c': {
            if (isLong)
                return false;
            char c = (char)(unsigned char)va_arg(args, int);
            if (!left)
                PutRepeated(sink, ' ', width > 1 ? width - 1 : 0);
            PutByte(sink, c);
            if (left)
                PutRepeated(sink, ' ', width > 1 ? width - 1 : 0);
            break;
        }
        default: return false;
        }
        p++;
    }
}

int TextPrintfV(char *out, size_t cap, const char *format, va_list args)
{
    // The arguments from the start, for a format that the C library must do.
    va_list whole;
    va_copy(whole, args);
    TextSink sink = {out, cap > 0 ? cap - 1 : 0, 0};
    int n;
    // A text longer than an int can count is the library's to refuse.
    if (FormatOwnConversions(sink, format, args) && sink.length <= INT_MAX) {
        if (cap > 0)
            out[sink.length < sink.room ? sink.length : sink.room] = '\0';
        n = (int)sink.length;
    } else {
        TextFormatsHandedOn++;
        n = vsnprintf(out, cap, format, whole);
    }
    va_end(whole);
    return n;
}

int TextPrintf(char *out, size_t cap, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = TextPrintfV(out, cap, format, args);
    va_end(args);
    return n;
}

int StreamPrintf(FILE *f, const char *format, ...)
{
    char line[STREAM_LINE_SIZE];
    va_list args;
    va_start(args, format);
    int n = TextPrintfV(line, sizeof line, format, args);
    va_end(args);
    // A line a record: the stream's lock would cost two calls each.
    if (n >= 0 && (size_t)n < sizeof line)
        return fwrite_unlocked(line, 1, (size_t)n, f) == (size_t)n ? n : -1;
    va_start(args, format);
    n = vfprintf(f, format, args);
    va_end(args);
    return n;
}
