// user.DOSATTRIB values: the text form "0x" and hexadecimal digits, and
// Samba's binary form, through the decoder that every attribute read uses.
// The input is one stored value, in a buffer of exactly its size.
//
// Checked: only the read-only, hidden, system and archive bits come out; a
// pure text form (NUL padding allowed) decodes to its number; a value
// without any NUL can only be text, so it decodes exactly when it is a pure
// text form; the text that the layer writes decodes back to the bits
// written.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "platform/attribute_codec.h"
#include "platform/attributes.h"

enum { KEPT_BITS = DOS_ATTR_READONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE };

// The number of a pure text form: "0x"/"0X", one to eight hexadecimal
// digits, then nothing but NULs. False for anything else.
static bool PureTextValue(const uint8_t *data, size_t size, unsigned *value)
{
    if (size < 3 || data[0] != '0' || (data[1] != 'x' && data[1] != 'X'))
        return false;
    size_t digits = 0;
    unsigned result = 0;
    size_t i = 2;
    for (; i < size && data[i] != '\0'; i++) {
        uint8_t c = data[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        if (++digits > 8)
            return false;
        result = result * 16 + digit;
    }
    for (; i < size; i++)
        if (data[i] != '\0')
            return false;
    if (digits == 0)
        return false;
    *value = result;
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    unsigned stored = 0xDEADu;
    bool decoded = DecodeStoredAttributes(data, size, &stored);
    if (decoded)
        FUZZ_CHECK((stored & ~(unsigned)KEPT_BITS) == 0, "decoded 0x%x, beyond the kept bits", stored);

    unsigned text;
    bool pureText = PureTextValue(data, size, &text);
    if (size == 0 || memchr(data, 0, size) == nullptr)
        FUZZ_CHECK(decoded == pureText, "\"%.*s\" %s", (int)size, (const char *)data,
                   decoded ? "decodes, but is no text form" : "does not decode");
    if (pureText) {
        FUZZ_CHECK(decoded, "the text form \"%.*s\" does not decode", (int)size, (const char *)data);
        FUZZ_CHECK(stored == (text & KEPT_BITS), "\"%.*s\" decodes to 0x%x", (int)size, (const char *)data, stored);
    }

    // The value the layer writes for the bits of the input's first byte.
    unsigned bits = size > 0 ? data[0] & KEPT_BITS : 0;
    char written[16];
    int n = snprintf(written, sizeof written, "0x%x", bits);
    unsigned back = 0xDEADu;
    FUZZ_CHECK(DecodeStoredAttributes((const unsigned char *)written, (size_t)n, &back) && back == bits,
               "the written \"%s\" reads back as 0x%x", written, back);
    return 0;
}
