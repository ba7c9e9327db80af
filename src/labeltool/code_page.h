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
