// Code page 437 and UTF-8.
#include "labeltool/code_page.h"

#include "platform/code_page.h"

// Converts text between code page 437 bytes and UTF-8. Cp437FromListText judges a text as a whole
// with IsUtf8BeyondAscii, then Cp437FromText takes it character by character through DecodeUtf8
// and Cp437ByteOf. The pairs declared here are tried only after the glyph table has no match, so
// they never displace a real glyph.
struct LookAlike {
    uint32_t codePoint;
    unsigned char byte;
};

// Read only: dump always writes the glyph of the table.
static const LookAlike LOOK_ALIKES[] = {
    {0x03B2, 0xE1},  // Greek beta for the sharp s
    {0x03BC, 0xE6},  // Greek mu for the micro sign
};

size_t Cp437GlyphUtf8(unsigned char byte, char *out)
{
    if (byte < 0x80) {
        out[0] = (char)byte;
        return 1;
    }
    return Cp437Utf8(byte, out);
}

int Cp437ByteOf(uint32_t codePoint)
{
    if (codePoint < 0x80)
        return (int)codePoint;
    for (int b = 0x80; b <= 0xFF; b++)
        if (Cp437Glyph((unsigned char)b) == codePoint)
            return b;
    for (const LookAlike &alike : LOOK_ALIKES)
        if (alike.codePoint == codePoint)
            return alike.byte;
    return -1;
}

size_t DecodeUtf8(const char *text, size_t length, uint32_t *codePoint)
{
    const unsigned char *p = (const unsigned char *)text;
    if (length == 0)
        return 0;
    // Leads 0x80 to 0xC1 and 0xF5 upwards match no branch below: they are continuation bytes,
    // starts of overlong two-byte forms, or starts of codes above 0x10FFFF.
    unsigned char lead = p[0];
    size_t size;
    uint32_t code, least;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
        code = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        code = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        code = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (length < size)
        return 0;
    for (size_t i = 1; i < size; i++) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: for CE B2 the lead leaves 0x0E, and (0x0E << 6) |
        // 0x32 is 0x3B2, the Greek beta.
        code = (code << 6) | (p[i] & 0x3F);
    }
    // `least` catches overlong forms that the lead alone does not show: E0 80 AF decodes to 0x2F,
    // below the 0x800 that three bytes must reach.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    *codePoint = code;
    return size;
}

static const char UNHELD_MARK = '?';

bool IsUtf8BeyondAscii(const char *text, size_t length)
{
    bool beyond = false;
    for (size_t i = 0; i < length;) {
        uint32_t code;
        size_t size = DecodeUtf8(text + i, length - i, &code);
        // One malformed byte settles it for the whole text, even after valid characters.
        if (size == 0)
            return false;
        beyond = beyond || code >= 0x80;
        i += size;
    }
    return beyond;
}

ListTextConversion Cp437FromListText(const char *text, size_t length, char *out, size_t cap)
{
    return Cp437FromText(text, length, IsUtf8BeyondAscii(text, length), out, cap);
}

ListTextConversion Cp437FromText(const char *text, size_t length, bool utf8, char *out, size_t cap)
{
    ListTextConversion result = {0, 0, 0};
    for (size_t i = 0; i < length;) {
        uint32_t code = 0;
        // With `utf8` set the text must be well-formed: a size of 0 would leave `i` where it is
        // and the loop would not end.
        size_t size = utf8 ? DecodeUtf8(text + i, length - i, &code) : 1;
        int byte = utf8 ? Cp437ByteOf(code) : (unsigned char)text[i];
        // Keeps one byte for the NUL while the length goes on counting. Five characters into a
        // `cap` of 4 write three and a NUL and return 5, so a caller sees the cut by a length not
        // below `cap`.
        bool kept = result.length + 1 < cap;
        if (byte < 0) {
            if (kept && result.unheld == 0)
                result.firstUnheld = code;
            result.unheld += kept ? 1 : 0;
            byte = UNHELD_MARK;
        }
        if (kept)
            out[result.length] = (char)byte;
        result.length++;
        i += size;
    }
    if (cap > 0)
        out[result.length < cap ? result.length : cap - 1] = '\0';
    return result;
}
