// Code page 437, the text of every label, against the UTF-8 of a Linux
// editor or terminal.
#pragma once
#include <cstddef>
#include <cstdint>

// The UTF-8 of the glyph of `byte` (0x80 to 0xFF; below that the byte is its
// own ASCII character) at `out`, which has room for 3 bytes; its length.
size_t Cp437GlyphUtf8(unsigned char byte, char *out);

// The code page 437 byte that shows `codePoint`, or -1 when none does. ASCII
// stands for itself; 0x80 to 0xFF as the glyphs above, with the look-alikes
// that editors often give for two of them (Greek beta, Greek mu).
int Cp437ByteOf(uint32_t codePoint);

// Decodes one UTF-8 character of `text` (at most `length` bytes). Returns its
// length in bytes, or 0 when the bytes are no well-formed UTF-8 (overlong
// forms and surrogates count as malformed).
size_t DecodeUtf8(const char *text, size_t length, uint32_t *codePoint);

// A text of a Linux list (DESCRIPT.ION, FILES.BBS) as code page 437: when
// its `length` bytes are well-formed UTF-8 holding a character beyond ASCII,
// each character becomes its code page 437 byte, and one that has none
// becomes "?"; any other text is code page 437 already and is kept as it is.
// Writes at most `cap` - 1 bytes and a NUL; gives the length the whole text
// would have, and how many of the characters written became "?" and the
// first of them.
struct ListTextConversion {
    size_t length;
    int unheld;
    uint32_t firstUnheld;
};
ListTextConversion Cp437FromListText(const char *text, size_t length, char *out, size_t cap);

// True for well-formed UTF-8 with at least one character beyond ASCII.
bool IsUtf8BeyondAscii(const char *text, size_t length);

// As Cp437FromListText, with the caller's word on whether `text` is UTF-8
// (a part of a text that was judged as a whole).
ListTextConversion Cp437FromText(const char *text, size_t length, bool utf8, char *out, size_t cap);
