// DOS attributes kept as Samba and Wine keep them.
// Divisions, in order:
//   1. Reading user.DOSATTRIB (text and binary forms)
//   2. Writing user.DOSATTRIB
//   3. The attribute byte of an entry
//   4. The public operations
#include "platform/attributes.h"
#include "platform/faults.h"
#include "platform/layer.h"

#include <cstdio>
#include <cstring>
#include <sys/xattr.h>

static const char DOSATTRIB_NAME[] = "user.DOSATTRIB";

enum { STORED_MASK = DOS_ATTR_READONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE };

// ---- 1. Reading user.DOSATTRIB (text and binary forms) ----------------------

// "0x" and hexadecimal digits, up to `len` bytes or the first NUL.
static bool DecodeHexForm(const unsigned char *v, size_t len, unsigned *value)
{
    if (len < 3 || v[0] != '0' || (v[1] != 'x' && v[1] != 'X'))
        return false;
    unsigned result = 0;
    size_t i = 2;
    for (; i < len && v[i] != '\0'; i++) {
        unsigned char c = v[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
            digit = (c | 0x20) - 'a' + 10;
        else
            return false;
        if (i >= 10)
            return false;                // more than eight digits
        result = (result << 4) | digit;
    }
    if (i == 2)
        return false;
    *value = result;
    return true;
}

static unsigned ReadLittle16(const unsigned char *p)
{
    return (unsigned)p[0] | ((unsigned)p[1] << 8);
}

static unsigned ReadLittle32(const unsigned char *p)
{
    return (unsigned)p[0] | ((unsigned)p[1] << 8) | ((unsigned)p[2] << 16) | ((unsigned)p[3] << 24);
}

// Newer Samba writes an NDR blob: a NUL-terminated hex text (possibly empty),
// then at 2-byte alignment the version twice (as the union's switch), then at
// 4-byte alignment the info of that level. Levels 1 and 0xFFFF start with the
// attributes; level 2 has flags before them; levels 3 to 5 have valid_flags,
// where bit 0 says the attributes are present.
static bool DecodeBinaryForm(const unsigned char *v, size_t len, unsigned *value)
{
    const unsigned char *nul = (const unsigned char *)memchr(v, 0, len);
    if (nul == nullptr)
        return false;
    size_t at = (size_t)(nul - v) + 1;
    at = (at + 1) & ~(size_t)1;
    if (at + 4 > len)
        return false;
    unsigned version = ReadLittle16(v + at);
    if (ReadLittle16(v + at + 2) != version)
        return false;
    at = (at + 4 + 3) & ~(size_t)3;
    size_t attribAt;
    switch (version) {
    case 1:
    case 0xFFFF:
        attribAt = at;
        break;
    case 2:
        attribAt = at + 4;
        break;
    case 3:
    case 4:
    case 5:
        if (at + 4 > len || (ReadLittle32(v + at) & 1) == 0)
            return false;
        attribAt = at + 4;
        break;
    default:
        return false;
    }
    if (attribAt + 4 > len)
        return false;
    *value = ReadLittle32(v + attribAt);
    return true;
}

bool DecodeStoredAttributes(const unsigned char *v, size_t len, unsigned *stored)
{
    unsigned value;
    size_t textEnd = 0;
    while (textEnd < len && v[textEnd] != '\0')
        textEnd++;
    bool onlyNulsAfter = true;
    for (size_t i = textEnd; i < len; i++)
        if (v[i] != '\0')
            onlyNulsAfter = false;
    if (onlyNulsAfter && DecodeHexForm(v, textEnd, &value)) {
        *stored = value & STORED_MASK;
        return true;
    }
    if (DecodeBinaryForm(v, len, &value) || DecodeHexForm(v, textEnd, &value)) {
        *stored = value & STORED_MASK;
        return true;
    }
    return false;
}

bool ReadStoredAttributes(const char *hostPath, int fd, unsigned *stored)
{
    unsigned char v[256];
    ssize_t n = fd >= 0 ? fgetxattr(fd, DOSATTRIB_NAME, v, sizeof v)
                        : getxattr(hostPath, DOSATTRIB_NAME, v, sizeof v);
    if (n <= 0)
        return false;
    return DecodeStoredAttributes(v, (size_t)n, stored);
}

// ---- 2. Writing user.DOSATTRIB -------------------------------------------

static int WriteStoredAttributes(const char *hostPath, int fd, unsigned stored)
{
    char text[16];
    int n = snprintf(text, sizeof text, "0x%x", stored);
    int rc = fd >= 0 ? fsetxattr(fd, DOSATTRIB_NAME, text, (size_t)n, 0)
                     : setxattr(hostPath, DOSATTRIB_NAME, text, (size_t)n, 0);
    return rc == 0 ? 0 : -1;
}

void DropHiddenAndSystem(int fd)
{
    unsigned stored;
    if (!ReadStoredAttributes(nullptr, fd, &stored))
        return;
    if (stored & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM))
        WriteStoredAttributes(nullptr, fd, stored & ~(unsigned)(DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM));
}

// ---- 3. The attribute byte of an entry ----------------------------------

uint8_t DosAttributeByte(const struct stat *st, const char *hostPath, int fd)
{
    unsigned stored = 0;
    if (!ReadStoredAttributes(hostPath, fd, &stored))
        stored = 0;
    unsigned attr = stored;
    if ((st->st_mode & S_IWUSR) == 0)
        attr |= DOS_ATTR_READONLY;
    if (S_ISDIR(st->st_mode))
        attr |= DOS_ATTR_DIRECTORY;
    return (uint8_t)attr;
}

// ---- 4. The public operations ---------------------------------------

static const int32_t LARGEST_DOS_SIZE = 2147483647;

bool DosLookupEntry(const char *dosPath, uint8_t *attr, int32_t *size)
{
    static HostEntry e;
    if (!ResolveDosPath(dosPath, &e) || e.isRoot || !e.exists)
        return false;
    if (!S_ISREG(e.st.st_mode) && !S_ISDIR(e.st.st_mode))
        return false;
    uint8_t a = DosAttributeByte(&e.st, e.host, -1);
    if (a & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM))
        return false;
    if (attr != nullptr)
        *attr = a;
    if (size != nullptr) {
        if (S_ISDIR(e.st.st_mode))
            *size = 0;
        else
            *size = e.st.st_size > LARGEST_DOS_SIZE ? LARGEST_DOS_SIZE : (int32_t)e.st.st_size;
    }
    return true;
}

int DosGetAttributes(const char *dosPath, uint8_t *attr)
{
    static HostEntry e;
    if (!ResolveDosPath(dosPath, &e) || !e.exists)
        return -1;
    if (attr != nullptr)
        *attr = DosAttributeByte(&e.st, e.host, -1);
    return 0;
}

int DosSetHiddenOnly(const char *dosPath)
{
    static HostEntry e;
    if (!ResolveDosPath(dosPath, &e) || !e.exists || e.isRoot)
        return -1;
    if (FaultCheck(FAULT_SETATTR, dosPath))
        return -1;
    // The write bit goes on first: without it an owner who is not root may
    // not change the extended attributes.
    bool addedWrite = (e.st.st_mode & S_IWUSR) == 0;
    if (addedWrite && chmod(e.host, (e.st.st_mode & 07777) | S_IWUSR) != 0)
        return -1;
    if (WriteStoredAttributes(e.host, -1, DOS_ATTR_HIDDEN) != 0) {
        if (addedWrite)
            chmod(e.host, e.st.st_mode & 07777);
        return -1;
    }
    return 0;
}

int DosClearReadOnly(const char *dosPath)
{
    static HostEntry e;
    if (!ResolveDosPath(dosPath, &e) || !e.exists || e.isRoot)
        return -1;
    if (FaultCheck(FAULT_CLEARRO, dosPath))
        return -1;
    if ((e.st.st_mode & S_IWUSR) == 0 && chmod(e.host, (e.st.st_mode & 07777) | S_IWUSR) != 0)
        return -1;
    unsigned stored;
    if (ReadStoredAttributes(e.host, -1, &stored) && (stored & DOS_ATTR_READONLY))
        return WriteStoredAttributes(e.host, -1, stored & ~(unsigned)DOS_ATTR_READONLY);
    return 0;
}
