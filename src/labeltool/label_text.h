// The text form of a label record, one line of four columns separated by
// tabs: path, description, stamp, size.
//
//   C:\FILES\README.TXT<TAB>About this file area<TAB>1996-03-10T15:00:00Z<TAB>300
//
// Path and description are code page 437 in the record and UTF-8 here. In
// them "\xHH" is the byte HH (two hexadecimal digits), "\\" one backslash,
// and any other backslash stands for itself, so that DOS paths read as they
// are; a backslash followed by "\", "x" or "z" is written "\\". Control
// bytes, and a "#" that starts a line, are written "\xHH". A "\z" that ends
// a column says that the column gives every byte of the field, which then
// holds no NUL. The stamp is the UTC date and time of its seconds since 1970,
// the size a signed decimal.
//
// The raw form writes every byte that is not printable ASCII as "\xHH" and
// keeps the bytes behind the NUL of a field: "\x00" and what follows it, up
// to the field's last byte that is not NUL.
#pragma once
#include <cstddef>
#include <cstdint>

#include "labels/label_file.h"

// The longest line written is under 600 bytes; read lines may be longer.
enum { LABEL_LINE_SIZE = 1024, LABEL_TEXT_LINE_MAX = 4096 };

// "2026-12-22T17:21:33Z" and its terminator.
enum { STAMP_TEXT_SIZE = 21 };

enum LabelColumn { COLUMN_LINE, COLUMN_PATH, COLUMN_DESCRIPTION, COLUMN_STAMP, COLUMN_SIZE, COLUMN_COUNT };

// Why a column of a line does not fit a record.
struct ColumnFault {
    LabelColumn column;
    char reason[160];
};

// At most one fault per column, and one for the line as a whole.
struct LineFaults {
    int count;
    ColumnFault fault[COLUMN_COUNT];
};

// "line", "path", "description", "stamp", "size".
const char *ColumnName(LabelColumn column);

// The line of `record` without its line end.
void FormatLabelLine(const LabelRecord *record, bool raw, char out[LABEL_LINE_SIZE]);

// The description column of `record` alone, as the line writes it.
void FormatLabelDescription(const LabelRecord *record, char out[LABEL_LINE_SIZE]);

// The record of a line (`length` bytes, no line end). False with the faults
// when any column does not fit; the record is then incomplete.
bool ParseLabelLine(const char *line, size_t length, LabelRecord *record, LineFaults *faults);

// A line that holds no label: empty, only blanks and tabs, or a comment
// starting with "#".
bool IsCommentLine(const char *line, size_t length);

// UTC date and time of seconds since 1970.
void FormatStamp(int32_t stamp, char out[STAMP_TEXT_SIZE]);

// Seconds since 1970 of "YYYY-MM-DDTHH:MM:SSZ" (`length` bytes). False, with
// the reason, for another form, a date or time that does not exist, or one
// outside the 32 bits of a stamp.
bool ParseStamp(const char *text, size_t length, int32_t *stamp, char *reason, size_t reasonSize);

// A DOS text from the command line (no escapes) as code page 437 bytes. False,
// with the reason, for a character that code page 437 cannot hold or a text
// that does not fit `cap`. Bytes that are no UTF-8 are taken as they are.
bool Cp437FromArgument(const char *text, char *out, size_t cap, char *reason, size_t reasonSize);
