// Code page 437, the 8-bit text of the board: the Unicode glyph of every
// byte (control codes included, as a DOS screen shows them) and its UTF-8,
// for the console and for the label tool's text.
#pragma once
#include <cstddef>
#include <cstdint>

// The Unicode code point of the glyph of `b`.
uint16_t Cp437Glyph(unsigned char b);

// The UTF-8 of the glyph of `b` at `out` (room for 3 bytes); its length.
size_t Cp437Utf8(unsigned char b, char *out);

// The UTF-8 of `code` at `out` (room for 4 bytes); its length.
size_t EncodeUtf8(uint32_t code, char *out);
