// mklabels: writes a board's label file from a text source, and prints one
// back.  A sysop tool beside the run, so it uses stdio alone and none of the
// run's platform layer: the paths it is given are host paths.
//
//   mklabels SOURCE.txt OUT.SYS     one 128-byte record per source line
//   mklabels --dump FILE.SYS        the records back, in the source format
//
// Source lines are "path|label|stamp|size"; the stamp is seconds since 1970
// or "YYYY-MM-DD HH:MM:SS" taken as UTC; size 0 marks a directory
// description.  Lines that start with '#' and blank lines are skipped.

#include <cstdio>
#include <cstring>

namespace {

const int kRecordSize = 128;
const int kPathField = 80;
const int kLabelField = 40;
const int kStampOffset = 120;
const int kSizeOffset = 124;
const int kLineMax = 1024;
const int kFieldCount = 4;
const char kSeparator = '|';

const char kUsage[] =
    "usage: mklabels SOURCE.txt OUT.SYS\n"
    "       mklabels --dump FILE.SYS\n";
const char kDumpFlag[] = "--dump";

int SourceLineNo;
const char *SourceName = "";
const char *OutputName = "";

// One reporter for source errors, so that every message names file and line.
void SourceError(const char *what, const char *detail)
{
    std::fprintf(stderr, "mklabels: %s:%d: %s", SourceName, SourceLineNo, what);
    if (detail != nullptr)
        std::fprintf(stderr, " \"%s\"", detail);
    std::fputc('\n', stderr);
}

void FileError(const char *what, const char *name)
{
    std::fprintf(stderr, "mklabels: %s: %s\n", name, what);
}

void PutInt32LE(unsigned char *to, long value)
{
    unsigned long bits = static_cast<unsigned long>(value) & 0xFFFFFFFFUL;
    for (int i = 0; i < 4; i++)
        to[i] = static_cast<unsigned char>((bits >> (8 * i)) & 0xFF);
}

long GetInt32LE(const unsigned char *from)
{
    unsigned long bits = 0;
    for (int i = 3; i >= 0; i--)
        bits = (bits << 8) | from[i];
    if (bits & 0x80000000UL)
        return static_cast<long>(bits) - 0x100000000L;
    return static_cast<long>(bits);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Strips blanks around a numeric field in place; returns its new start.
char *TrimBlanks(char *text)
{
    while (IsBlank(*text))
        text++;
    size_t n = std::strlen(text);
    while (n > 0 && IsBlank(text[n - 1]))
        text[--n] = '\0';
    return text;
}

// A decimal integer, optionally signed, within the signed 32-bit range.
bool ParseInt32(const char *text, long *value)
{
    const char *p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = (*p == '-');
        p++;
    }
    if (!IsDigit(*p))
        return false;
    long long n = 0;
    for (; IsDigit(*p); p++) {
        n = n * 10 + (*p - '0');
        if (n > 2147483648LL)
            return false;
    }
    if (*p != '\0')
        return false;
    if (negative)
        n = -n;
    if (n > 2147483647LL || n < -2147483648LL)
        return false;
    *value = static_cast<long>(n);
    return true;
}

// Reads exactly `width` digits; the caller checks the separators.
bool ParseDigits(const char *text, int width, int *value)
{
    int n = 0;
    for (int i = 0; i < width; i++) {
        if (!IsDigit(text[i]))
            return false;
        n = n * 10 + (text[i] - '0');
    }
    *value = n;
    return true;
}

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && IsLeapYear(year))
        return 29;
    return days[month - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long long DaysSinceEpoch(int year, int month, int day)
{
    long long days = 0;
    if (year >= 1970) {
        for (int y = 1970; y < year; y++)
            days += IsLeapYear(y) ? 366 : 365;
    } else {
        for (int y = year; y < 1970; y++)
            days -= IsLeapYear(y) ? 366 : 365;
    }
    for (int m = 1; m < month; m++)
        days += DaysInMonth(year, m);
    return days + day - 1;
}

// "YYYY-MM-DD HH:MM:SS" as UTC; false when malformed or outside 32 bits.
bool ParseDateTime(const char *text, long *value)
{
    if (std::strlen(text) != 19 || text[4] != '-' || text[7] != '-' ||
        text[10] != ' ' || text[13] != ':' || text[16] != ':')
        return false;
    int year, month, day, hour, minute, second;
    if (!ParseDigits(text, 4, &year) || !ParseDigits(text + 5, 2, &month) ||
        !ParseDigits(text + 8, 2, &day) || !ParseDigits(text + 11, 2, &hour) ||
        !ParseDigits(text + 14, 2, &minute) || !ParseDigits(text + 17, 2, &second))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
        hour > 23 || minute > 59 || second > 59)
        return false;
    long long seconds = DaysSinceEpoch(year, month, day) * 86400LL +
                        hour * 3600LL + minute * 60LL + second;
    if (seconds > 2147483647LL || seconds < -2147483648LL)
        return false;
    *value = static_cast<long>(seconds);
    return true;
}

bool ParseStamp(const char *text, long *value)
{
    if (std::strchr(text, '-') != nullptr && std::strchr(text, ':') != nullptr)
        return ParseDateTime(text, value);
    return ParseInt32(text, value);
}

// Splits `line` in place at the separator; false unless exactly four fields.
bool SplitFields(char *line, char *fields[kFieldCount])
{
    int n = 0;
    fields[n++] = line;
    for (char *p = line; *p != '\0'; p++) {
        if (*p != kSeparator)
            continue;
        if (n == kFieldCount)
            return false;
        *p = '\0';
        fields[n++] = p + 1;
    }
    return n == kFieldCount;
}

bool IsSkippedLine(const char *line)
{
    if (line[0] == '#')
        return true;
    for (const char *p = line; *p != '\0'; p++)
        if (!IsBlank(*p))
            return false;
    return true;
}

// Builds one record from a source line; false (after a message) on error.
bool BuildRecord(char *line, unsigned char record[kRecordSize])
{
    char *fields[kFieldCount];
    if (!SplitFields(line, fields)) {
        SourceError("expected four fields path|label|stamp|size", nullptr);
        return false;
    }
    const char *path = fields[0];
    const char *label = fields[1];
    size_t pathLength = std::strlen(path);
    size_t labelLength = std::strlen(label);
    if (pathLength == 0) {
        SourceError("empty path", nullptr);
        return false;
    }
    if (pathLength > kPathField - 1) {
        SourceError("path longer than 79 bytes:", path);
        return false;
    }
    if (labelLength > kLabelField - 1) {
        SourceError("label longer than 39 bytes:", label);
        return false;
    }
    char *stampText = TrimBlanks(fields[2]);
    char *sizeText = TrimBlanks(fields[3]);
    long stamp, size;
    if (!ParseStamp(stampText, &stamp)) {
        SourceError("bad stamp (seconds, or YYYY-MM-DD HH:MM:SS UTC):", stampText);
        return false;
    }
    if (!ParseInt32(sizeText, &size)) {
        SourceError("bad size (a signed 32-bit decimal):", sizeText);
        return false;
    }
    std::memset(record, 0, kRecordSize);
    std::memcpy(record, path, pathLength);
    std::memcpy(record + kPathField, label, labelLength);
    PutInt32LE(record + kStampOffset, stamp);
    PutInt32LE(record + kSizeOffset, size);
    return true;
}

// Reads one line without its line end (LF or CR LF); 0 at end of file,
// -1 when the line does not fit the buffer.
int ReadSourceLine(std::FILE *in, char *line, int capacity)
{
    if (std::fgets(line, capacity, in) == nullptr)
        return 0;
    size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\n')
        line[--n] = '\0';
    else if (!std::feof(in))
        return -1;
    if (n > 0 && line[n - 1] == '\r')
        line[--n] = '\0';
    return 1;
}

// Converts every line of the source; with no output stream it only checks
// them.  False after the first error has been reported.
bool ConvertSource(std::FILE *in, std::FILE *out)
{
    char line[kLineMax];
    unsigned char record[kRecordSize];
    SourceLineNo = 0;
    for (;;) {
        int got = ReadSourceLine(in, line, sizeof line);
        if (got == 0)
            break;
        SourceLineNo++;
        if (got < 0) {
            SourceError("line too long", nullptr);
            return false;
        }
        if (IsSkippedLine(line))
            continue;
        if (!BuildRecord(line, record))
            return false;
        if (out != nullptr && std::fwrite(record, kRecordSize, 1, out) != 1) {
            FileError("write error", OutputName);
            return false;
        }
    }
    if (std::ferror(in)) {
        FileError("read error", SourceName);
        return false;
    }
    return true;
}

// The whole source is checked before the output is created, so a bad line
// never costs the sysop the label file that is already there.
int MakeLabels(const char *sourceName, const char *outputName)
{
    SourceName = sourceName;
    OutputName = outputName;
    std::FILE *in = std::fopen(sourceName, "rb");
    if (in == nullptr) {
        FileError("cannot open for reading", sourceName);
        return 1;
    }
    if (!ConvertSource(in, nullptr)) {
        std::fclose(in);
        return 1;
    }
    std::rewind(in);
    std::FILE *out = std::fopen(outputName, "wb");
    if (out == nullptr) {
        FileError("cannot create", outputName);
        std::fclose(in);
        return 1;
    }
    bool converted = ConvertSource(in, out);
    std::fclose(in);
    if (std::fclose(out) != 0 && converted) {
        FileError("close error", outputName);
        converted = false;
    }
    if (!converted) {
        std::remove(outputName);
        return 1;
    }
    return 0;
}

// Prints a text field up to its NUL, never past the field.
void PutField(const unsigned char *field, int width)
{
    int n = 0;
    while (n < width && field[n] != 0)
        n++;
    std::fwrite(field, 1, static_cast<size_t>(n), stdout);
}

int DumpLabels(const char *name)
{
    std::FILE *in = std::fopen(name, "rb");
    if (in == nullptr) {
        FileError("cannot open for reading", name);
        return 1;
    }
    unsigned char record[kRecordSize];
    size_t got;
    while ((got = std::fread(record, 1, kRecordSize, in)) == kRecordSize) {
        PutField(record, kPathField);
        std::putchar(kSeparator);
        PutField(record + kPathField, kLabelField);
        std::printf("%c%ld%c%ld\n", kSeparator, GetInt32LE(record + kStampOffset),
                    kSeparator, GetInt32LE(record + kSizeOffset));
    }
    bool readFailed = std::ferror(in) != 0;
    std::fclose(in);
    if (readFailed) {
        FileError("read error", name);
        return 1;
    }
    if (got != 0) {
        FileError("length is not a whole number of 128-byte records", name);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], kDumpFlag) == 0)
        return DumpLabels(argv[2]);
    if (argc == 3 && argv[1][0] != '-')
        return MakeLabels(argv[1], argv[2]);
    std::fputs(kUsage, stderr);
    return 1;
}
