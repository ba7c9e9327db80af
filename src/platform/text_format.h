// printf for the per-record lines, without the C library's general
// machinery. A format made only of literal bytes, "%%", and %s, %c, %d, %i,
// %ld, %li with the flags '-' and '0' and a decimal field width is
// interpreted here; any other format goes to the C library whole. Either way
// the bytes and the return value are those the C library gives.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdio>

// Formats handed to the C library since the process start, so that a test
// can tell which formats are done here.
extern long TextFormatsHandedOn;

// As snprintf: at most cap - 1 bytes and a NUL into `out` (nothing when cap
// is 0), and the length the whole text has, or a negative value where
// snprintf gives one.
int TextPrintf(char *out, size_t cap, const char *format, ...) __attribute__((format(printf, 3, 4)));
int TextPrintfV(char *out, size_t cap, const char *format, va_list args) __attribute__((format(printf, 3, 0)));

// As fprintf on any stream: the text reaches `f` in one fwrite (a text
// longer than a line goes through vfprintf). The bytes written, or a
// negative value when the stream refuses them. The stream's lock is not
// taken for a line: no other thread may use `f` meanwhile.
int StreamPrintf(FILE *f, const char *format, ...) __attribute__((format(printf, 2, 3)));
