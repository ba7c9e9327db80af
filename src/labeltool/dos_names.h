// DOS names as FAT compares them: ASCII letters without regard to case,
// every other byte as it is.
#pragma once
#include <cstddef>

bool SameIgnoringCase(const char *a, const char *b);
// The sign of the first difference regardless of case; 0 for equal names.
int CompareIgnoringCase(const char *a, const char *b);
bool StartsWithIgnoringCase(const char *text, const char *prefix);

// A name that a DOS directory can hold: a base of 1 to 8 characters and an
// optional extension of 1 to 3 after one dot, of ASCII letters, digits and
// the marks ! # $ % & ' ( ) - @ ^ _ { } ~ `. False with the reason.
bool IsDosName(const char *name, const char **reason);

// ASCII letters made capitals, in place.
void UpperCaseAscii(char *text);

// A DOS directory as labels write it: drive letter and colon, then the
// components separated by single backslashes ("/" taken as "\"), "." and
// empty components dropped, ".." removing the one before it; no backslash at
// the end ("C:" for the root). False for a path without a drive letter or one
// that does not fit `cap`.
bool FoldDosDirectory(const char *path, char *out, size_t cap);
