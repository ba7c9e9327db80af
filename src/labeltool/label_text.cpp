// Label records as lines of text, and back.
// Divisions, in order:
//   1. Stamps
//   2. Writing a line
//   3. Reading a column of text
//   4. Reading a line
#include "labeltool/label_text.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "labeltool/code_page.h"

// Turns label records into tab-separated lines and such lines back into records. For writing,
// FormatLabelLine sends both text fields through PutField, which hands each byte, with the
// character that will follow it, to PutFieldByte for the choice between plain, UTF-8 and escaped
// form. For reading, ParseLabelLine splits at the tabs and lets DecodeField, ParseStamp and
// ParseSize each fill one field or give a reason, so that one pass reports every bad column. The
// two directions share the escape rules, so a change in one needs its match in the other. Nothing
// is kept between calls.
static const char *const COLUMN_NAMES[COLUMN_COUNT] = {"line", "path", "description", "stamp", "size"};

static const char ESCAPE = '\\';
static const char COLUMN_SEPARATOR = '\t';
static const char COMMENT_MARK = '#';

// The enum value is the index, so the words must stay in the order of LabelColumn; COLUMN_COUNT is
// no column and would read past the table.
const char *ColumnName(LabelColumn column)
{
    return COLUMN_NAMES[column];
}

// ---- 1. Stamps ---------------------------------------------------------------

static const int64_t SECONDS_PER_DAY = 86400;
static const char STAMP_FORMAT_HINT[] = "2026-12-22T17:21:33Z";

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and
// back (the civil-date algorithms on 400-year eras).
static int64_t DaysFromCivil(int64_t year, int month, int day)
{
    // The year is counted from March here, so January and February belong to the year before and a
    // leap day is the last day of its year.
    year -= month <= 2;
    // Division truncates towards zero, so a negative year is moved down first: year -1 gives -400
    // / 400 = era -1, not 0.
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yearOfEra = year - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 155 / 5 = 31
    // for April, 308 / 5 = 61 for May.
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01 itself: year 1969, era 4, day of era 135080, and 584388 + 135080 - 719468 =
    // 0.
    return era * 146097 + dayOfEra - 719468;
}

// Undoes DaysFromCivil step by step, again on years that start in March; the last line moves
// January and February back into the next calendar year.
static void CivilFromDays(int64_t days, int64_t *year, int *month, int *day)
{
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days passed so far, so that a division by 365 gives the year. The last
    // day of an era, 146096, becomes 146096 - 100 + 4 - 1 = 145999 and year 399; without the last
    // term it would be 146000 and a year 400 that the era does not have.
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // The inverse of the month formula: day 306 gives 1532 / 153 = 10, which is January when March
    // is 0.
    int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    *day = (int)(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    *month = (int)(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    *year = yearOfEra + era * 400 + (*month <= 2);
}

static bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1 to 12, as it indexes the table; ParseStamp checks that before it calls.
static int DaysInMonth(int year, int month)
{
    static const int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : DAYS[month - 1];
}

void FormatStamp(int32_t stamp, char out[STAMP_TEXT_SIZE])
{
    // Widened to 64 bits so that negating INT32_MIN below does not overflow.
    int64_t secs = stamp;
    // Rounds down also before 1970, so that the time within the day is never negative: -1 gives
    // day -1 and second 86399, which is 1969-12-31T23:59:59Z.
    int64_t days = secs >= 0 ? secs / SECONDS_PER_DAY : -((-secs + SECONDS_PER_DAY - 1) / SECONDS_PER_DAY);
    int64_t inDay = secs - days * SECONDS_PER_DAY;
    int64_t year;
    int month, day;
    CivilFromDays(days, &year, &month, &day);
    // A 32-bit stamp lies in the years 1901 to 2038: always 20 characters.
    char text[64];
    snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", (int)year, month, day, (int)(inDay / 3600),
             (int)(inDay / 60 % 60), (int)(inDay % 60));
    memcpy(out, text, STAMP_TEXT_SIZE - 1);
    out[STAMP_TEXT_SIZE - 1] = '\0';
}

// Takes exactly `width` digits, with no sign or blank, and leaves `value` alone on failure. It
// checks no length: the caller must know that the characters are there.
static bool ReadDigits(const char *text, int width, int *value)
{
    int n = 0;
    for (int i = 0; i < width; i++) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        n = n * 10 + (text[i] - '0');
    }
    *value = n;
    return true;
}

bool ParseStamp(const char *text, size_t length, int32_t *stamp, char *reason, size_t reasonSize)
{
    int year, month, day, hour, minute, second;
    // The length is tested first because `text` need not end in a NUL; only then are the fixed
    // positions inside it. The six numbers are all set only when the whole chain holds.
    bool shaped = length == 20 && text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':' &&
                  text[16] == ':' && text[19] == 'Z' && ReadDigits(text, 4, &year) && ReadDigits(text + 5, 2, &month) &&
                  ReadDigits(text + 8, 2, &day) && ReadDigits(text + 11, 2, &hour) &&
                  ReadDigits(text + 14, 2, &minute) && ReadDigits(text + 17, 2, &second);
    if (!shaped) {
        snprintf(reason, reasonSize, "\"%.*s\" is not a UTC date and time like %s", (int)(length > 40 ? 40 : length),
                 text, STAMP_FORMAT_HINT);
        return false;
    }
    // The month is checked before DaysInMonth uses it. 2023-02-29 fails here, 2024-02-29 passes.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
        snprintf(reason, reasonSize, "there is no date %.10s", text);
        return false;
    }
    // Second 60 is refused too: a count of seconds since 1970 has no value of its own for a leap
    // second.
    if (hour > 23 || minute > 59 || second > 59) {
        snprintf(reason, reasonSize, "there is no time %.8s", text + 11);
        return false;
    }
    // SECONDS_PER_DAY makes the sum 64 bits wide, so year 9999 is still computed exactly and fails
    // the range test below instead of wrapping.
    int64_t secs = DaysFromCivil(year, month, day) * SECONDS_PER_DAY + hour * 3600 + minute * 60 + second;
    if (secs < INT32_MIN || secs > INT32_MAX) {
        // The limits in the message come from FormatStamp: 1901-12-13T20:45:52Z and
        // 2038-01-19T03:14:07Z.
        char first[STAMP_TEXT_SIZE], last[STAMP_TEXT_SIZE];
        FormatStamp(INT32_MIN, first);
        FormatStamp(INT32_MAX, last);
        snprintf(reason, reasonSize, "%.20s is outside %s to %s, what a label can hold", text, first, last);
        return false;
    }
    *stamp = (int32_t)secs;
    return true;
}

// ---- 2. Writing a line -------------------------------------------------------

static bool IsControlByte(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// A line being built in a buffer of LABEL_LINE_SIZE bytes. `used` leaves out the terminator and
// stays below that size, so there is room for the NUL at all times.
struct LineWriter {
    char *out;
    size_t used;
};

// Appends and terminates again after each piece. What does not fit is cut without a report: with
// 1020 bytes used, a piece of 10 is cut to 1024 - 1 - 1020 = 3.
static void Put(LineWriter *w, const char *bytes, size_t n)
{
    if (w->used + n >= LABEL_LINE_SIZE)
        n = LABEL_LINE_SIZE - 1 - w->used;
    memcpy(w->out + w->used, bytes, n);
    w->used += n;
    w->out[w->used] = '\0';
}

static void PutEscapedByte(LineWriter *w, unsigned char c)
{
    // Backslash, x, two digits and the terminator; Put takes only the first four.
    char escaped[5];
    snprintf(escaped, sizeof escaped, "\\x%02X", c);
    Put(w, escaped, 4);
}

// A tab counts as a control byte, so a tab inside a field is written "\x09" and cannot be taken
// for a column separator.
static bool NeedsEscape(unsigned char c, bool raw, bool first)
{
    return IsControlByte(c) || (raw && c >= 0x80) || (first && c == (unsigned char)COMMENT_MARK);
}

// Whether a backslash followed by the text that starts with `next` could be
// read as an escape, and so must be written "\\".
static bool BackslashIsAmbiguous(char next)
{
    return next == ESCAPE || next == 'x' || next == 'z';
}

// One byte of a field; `first` for the first byte of the line, where a "#"
// would make the line a comment. `next` is the first character written for
// what follows the byte in the column ('\0' at the end of the column).
static void PutFieldByte(LineWriter *w, unsigned char c, bool raw, bool first, char next)
{
    if (c == (unsigned char)ESCAPE) {
        // A field holding \x41 as four characters is written \\x41, because \x41 would be read
        // back as the single byte A. The backslash in C:\FILES stays single.
        if (BackslashIsAmbiguous(next))
            Put(w, "\\\\", 2);
        else
            Put(w, "\\", 1);
    } else if (NeedsEscape(c, raw, first)) {
        PutEscapedByte(w, c);
    } else if (c >= 0x80) {
        char glyph[3];
        Put(w, glyph, Cp437GlyphUtf8(c, glyph));
    } else {
        char plain = (char)c;
        Put(w, &plain, 1);
    }
}

// The first character PutFieldByte writes for `c` (never a letter x or z
// for a byte shown as UTF-8: those start with a byte of 0xC0 or more).
static char FirstWritten(unsigned char c, bool raw, bool first)
{
    // An escaped byte starts with a backslash, so a backslash before it must be doubled: a
    // backslash and the byte 0x01 are written \\\x01. With one backslash less the reader would see
    // an escaped backslash and the plain text x01.
    if (c == (unsigned char)ESCAPE || NeedsEscape(c, raw, first))
        return ESCAPE;
    return (char)c;
}

// The field as the system reads it: up to its NUL, the last byte counting
// as the end when there is none. Raw: every byte up to the last that is not
// NUL, or all of them and "\z" when there is no NUL.
static void PutField(LineWriter *w, const char *field, size_t width, bool raw, bool startsLine)
{
    const unsigned char *bytes = (const unsigned char *)field;
    size_t end;
    bool whole = false;
    if (!raw) {
        end = strnlen(field, width - 1);
    } else if (memchr(field, '\0', width) == nullptr) {
        end = width;
        whole = true;
    } else {
        // Trailing NULs are dropped, as the reader fills the field with zeros again. Six bytes A B
        // NUL C NUL NUL give an end of 4 and the text AB\x00C.
        end = width;
        while (end > 0 && bytes[end - 1] == 0)
            end--;
    }
    for (size_t i = 0; i < end; i++) {
        // Looks at how the next byte will be written, not at the byte itself. For the last byte
        // the "\z" counts as what follows, so a final backslash is doubled before it; without "\z"
        // it ends the column and stays single, as in C:\.
        char next = i + 1 < end ? FirstWritten(bytes[i + 1], raw, false) : whole ? ESCAPE : '\0';
        PutFieldByte(w, bytes[i], raw, startsLine && i == 0, next);
    }
    if (whole)
        Put(w, "\\z", 2);
}

// Only the path can start the line, so only its first byte is guarded against looking like a
// comment.
void FormatLabelLine(const LabelRecord *record, bool raw, char out[LABEL_LINE_SIZE])
{
    LineWriter w = {out, 0};
    out[0] = '\0';
    PutField(&w, record->path, sizeof record->path, raw, true);
    Put(&w, &COLUMN_SEPARATOR, 1);
    PutField(&w, record->label, sizeof record->label, raw, false);
    // Two tabs, 20 characters of stamp, at most 11 of size (-2147483648) and the NUL make 34 of
    // the 37 bytes.
    char numbers[STAMP_TEXT_SIZE + 16];
    char stamp[STAMP_TEXT_SIZE];
    FormatStamp(record->stamp, stamp);
    int n = snprintf(numbers, sizeof numbers, "\t%s\t%" PRId32, stamp, record->size);
    Put(&w, numbers, (size_t)n);
}

// Passes false for `startsLine`, so a description that begins with "#" shows it plainly, as it
// does in the second column.
void FormatLabelDescription(const LabelRecord *record, char out[LABEL_LINE_SIZE])
{
    LineWriter w = {out, 0};
    out[0] = '\0';
    PutField(&w, record->label, sizeof record->label, false, false);
}

// ---- 3. Reading a column of text ---------------------------------------------

static int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Decodes a path or description column into the field of `width` bytes,
// zero-filled behind what the column gives. False with the reason.
static bool DecodeField(const char *text, size_t length, char *field, size_t width, char *reason, size_t reasonSize)
{
    // Serves both text fields, so `width` must not exceed LABEL_PATH_SIZE.
    unsigned char bytes[LABEL_PATH_SIZE + 1];
    size_t count = 0;  // may run past `width`; only `width` + 1 are kept
    size_t firstNul = SIZE_MAX;
    bool whole = false;
    for (size_t i = 0; i < length;) {
        unsigned char c = (unsigned char)text[i];
        int byte;
        if (c == (unsigned char)ESCAPE) {
            char next = i + 1 < length ? text[i + 1] : '\0';
            if (next == ESCAPE) {
                byte = ESCAPE;
                i += 2;
            } else if (next == 'x' && i + 3 < length && HexValue(text[i + 2]) >= 0 && HexValue(text[i + 3]) >= 0) {
                byte = HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]);
                i += 4;
            } else if (next == 'z' && i + 2 == length) {
                whole = true;
                break;
            } else {
                // Only the backslash is consumed; the character behind it is read in the next
                // round.
                byte = ESCAPE;  // a backslash that starts no escape is itself
                i++;
            }
        } else if (IsControlByte(c)) {
            snprintf(reason, reasonSize, "control byte 0x%02X; write it as \\x%02X", c, c);
            return false;
        } else if (c < 0x80) {
            byte = c;
            i++;
        } else {
            uint32_t code;
            // Gets only what is left of the column, so a sequence is not completed with bytes from
            // behind the tab.
            size_t size = DecodeUtf8(text + i, length - i, &code);
            if (size == 0) {
                snprintf(reason, reasonSize, "byte 0x%02X is not UTF-8; a code page 437 byte is written \\xHH", c);
                return false;
            }
            byte = Cp437ByteOf(code);
            if (byte < 0) {
                snprintf(reason, reasonSize, "U+%04" PRIX32 " %.*s has no code page 437 byte", code, (int)size,
                         text + i);
                return false;
            }
            i += size;
        }
        // The position counts decoded bytes, not characters of the column: AB\x00 puts the first
        // NUL at 2.
        if (byte == 0 && firstNul == SIZE_MAX)
            firstNul = count;
        // Counting goes on past the buffer so that the messages below can give the full length.
        if (count <= width)
            bytes[count] = (unsigned char)byte;
        count++;
    }
    if (whole) {
        // "\z" promises a full field, so fewer bytes are as wrong as more.
        if (count != width) {
            snprintf(reason, reasonSize, "\\z needs all %zu bytes of the field before it, not %zu", width, count);
            return false;
        }
    } else {
        // The text before the first NUL must leave room for that NUL, while bytes behind it may
        // fill the field to its end. In a field of 40 bytes, 40 plain characters are refused, but
        // 39 followed by \x00 fit.
        size_t textBytes = firstNul != SIZE_MAX ? firstNul : count;
        if (textBytes > width - 1) {
            snprintf(reason, reasonSize, "%zu bytes, at most %zu fit", textBytes, width - 1);
            return false;
        }
        if (count > width) {
            snprintf(reason, reasonSize, "%zu bytes, more than the %zu of the field", count, width);
            return false;
        }
    }
    // Reached only when `count` is at most `width`, which keeps the copy in bounds. The field is
    // first touched here, so a refused column leaves it as it was.
    memset(field, 0, width);
    memcpy(field, bytes, count);
    return true;
}

// Narrows the view without changing the text. ParseLabelLine uses it for stamp and size only;
// blanks in a path or description are data and are kept.
static void TrimBlanks(const char **text, size_t *length)
{
    while (*length > 0 && (*text)[0] == ' ') {
        (*text)++;
        (*length)--;
    }
    while (*length > 0 && (*text)[*length - 1] == ' ')
        (*length)--;
}

static bool ParseSize(const char *text, size_t length, int32_t *size, char *reason, size_t reasonSize)
{
    size_t i = 0;
    // An empty column and a lone "-" leave no character for the loop and are refused; a "+" is no
    // digit and is refused as well.
    bool negative = length > 0 && text[0] == '-';
    if (negative)
        i++;
    // Stops growing once it is past 2147483648, so a long row of digits cannot overflow 64 bits,
    // yet stays out of range for either sign. The limit is one above INT32_MAX so that -2147483648
    // can be read.
    int64_t value = 0;
    bool digits = i < length;
    for (; i < length && digits; i++) {
        if (text[i] < '0' || text[i] > '9')
            digits = false;
        else if (value <= (int64_t)INT32_MAX + 1)
            value = value * 10 + (text[i] - '0');
    }
    if (!digits) {
        snprintf(reason, reasonSize, "\"%.*s\" is not a whole number of bytes", (int)(length > 40 ? 40 : length), text);
        return false;
    }
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX) {
        snprintf(reason, reasonSize, "%.*s is outside %" PRId32 " to %" PRId32, (int)(length > 40 ? 40 : length), text,
                 INT32_MIN, INT32_MAX);
        return false;
    }
    *size = (int32_t)value;
    return true;
}

// ---- 4. Reading a line -------------------------------------------------------

static void AddFault(LineFaults *faults, LabelColumn column, const char *reason)
{
    // There is no check of the bound: the array has COLUMN_COUNT places, and ParseLabelLine adds
    // either one fault for the line or at most one for each of the four columns.
    ColumnFault *f = &faults->fault[faults->count++];
    f->column = column;
    snprintf(f->reason, sizeof f->reason, "%s", reason);
}

bool IsCommentLine(const char *line, size_t length)
{
    // Only the very first byte counts. FormatLabelLine escapes a "#" there, so a path that starts
    // with one is not lost as a comment.
    if (length > 0 && line[0] == COMMENT_MARK)
        return true;
    for (size_t i = 0; i < length; i++)
        if (line[i] != ' ' && line[i] != COLUMN_SEPARATOR)
            return false;
    return true;
}

bool ParseLabelLine(const char *line, size_t length, LabelRecord *record, LineFaults *faults)
{
    faults->count = 0;
    const char *column[COLUMN_COUNT];
    size_t columnLength[COLUMN_COUNT];
    int columns = 0;
    size_t start = 0;
    // Runs one step past the last byte so that the end of the line closes the last column; an
    // empty line thus has one column, not none.
    for (size_t i = 0; i <= length; i++) {
        if (i < length && line[i] != COLUMN_SEPARATOR)
            continue;
        // Columns past the fourth are counted for the message but not stored, which keeps the
        // arrays in bounds.
        if (columns < COLUMN_COUNT - 1) {
            column[COLUMN_PATH + columns] = line + start;
            columnLength[COLUMN_PATH + columns] = i - start;
        }
        columns++;
        start = i + 1;
    }
    if (columns != COLUMN_COUNT - 1) {
        char reason[128];
        snprintf(reason, sizeof reason, "%d column%s; a label has 4 (path, description, stamp, size) separated by tabs",
                 columns, columns == 1 ? "" : "s");
        AddFault(faults, COLUMN_LINE, reason);
        return false;
    }
    // Cleared before any column is read, so nothing of an earlier record stays in a field whose
    // column fails.
    memset(record, 0, sizeof *record);
    // As large as the reason of a ColumnFault, so AddFault copies it without cutting.
    char reason[160];
    if (!DecodeField(column[COLUMN_PATH], columnLength[COLUMN_PATH], record->path, sizeof record->path, reason,
                     sizeof reason))
        AddFault(faults, COLUMN_PATH, reason);
    if (!DecodeField(column[COLUMN_DESCRIPTION], columnLength[COLUMN_DESCRIPTION], record->label, sizeof record->label,
                     reason, sizeof reason))
        AddFault(faults, COLUMN_DESCRIPTION, reason);
    const char *stamp = column[COLUMN_STAMP];
    size_t stampLength = columnLength[COLUMN_STAMP];
    TrimBlanks(&stamp, &stampLength);
    if (!ParseStamp(stamp, stampLength, &record->stamp, reason, sizeof reason))
        AddFault(faults, COLUMN_STAMP, reason);
    const char *size = column[COLUMN_SIZE];
    size_t sizeLength = columnLength[COLUMN_SIZE];
    TrimBlanks(&size, &sizeLength);
    if (!ParseSize(size, sizeLength, &record->size, reason, sizeof reason))
        AddFault(faults, COLUMN_SIZE, reason);
    return faults->count == 0;
}

bool Cp437FromArgument(const char *text, char *out, size_t cap, char *reason, size_t reasonSize)
{
    size_t length = strlen(text), used = 0;
    for (size_t i = 0; i < length;) {
        uint32_t code;
        size_t size = DecodeUtf8(text + i, length - i, &code);
        int byte;
        // A byte that starts no UTF-8 is taken alone, and decoding resumes at the very next byte.
        if (size == 0) {
            byte = (unsigned char)text[i];
            size = 1;
        } else {
            byte = Cp437ByteOf(code);
            if (byte < 0) {
                snprintf(reason, reasonSize, "U+%04" PRIX32 " %.*s has no code page 437 byte", code, (int)size,
                         text + i);
                return false;
            }
        }
        // Keeps one byte for the terminator: a `cap` of 40 takes 39 bytes. After a failure `out`
        // has no terminator and must not be used.
        if (used + 1 >= cap) {
            snprintf(reason, reasonSize, "longer than %zu bytes", cap - 1);
            return false;
        }
        out[used++] = (char)byte;
        i += size;
    }
    out[used] = '\0';
    return true;
}
