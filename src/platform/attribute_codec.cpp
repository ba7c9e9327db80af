// DOS attributes kept as Samba and Wine keep them: user.DOSATTRIB in its
// text and binary forms, or the execute bits where a file system keeps no
// extended attributes.
#include "platform/attribute_codec.h"
#include "platform/faults.h"
#include "platform/held_lookups.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/xattr.h>

const char DOSATTRIB_NAME[] = "user.DOSATTRIB";

enum { STORED_MASK = DOS_ATTR_READONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE };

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
            return false;  // more than eight digits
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
    case 0xFFFF: attribAt = at; break;
    case 2: attribAt = at + 4; break;
    case 3:
    case 4:
    case 5:
        if (at + 4 > len || (ReadLittle32(v + at) & 1) == 0)
            return false;
        attribAt = at + 4;
        break;
    default: return false;
    }
    if (attribAt + 4 > len)
        return false;
    *value = ReadLittle32(v + attribAt);
    return true;
}

// The stored value of user.DOSATTRIB as its raw bytes: the text form alone
// (digits, then only NULs) first, then Samba's binary form.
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
    if ((onlyNulsAfter && DecodeHexForm(v, textEnd, &value)) || DecodeBinaryForm(v, len, &value) ||
        DecodeHexForm(v, textEnd, &value)) {
        *stored = value & STORED_MASK;
        return true;
    }
    return false;
}

bool NoExtendedAttributes(int err)
{
    return err == ENOTSUP || err == EOPNOTSUPP;
}

// Samba's classic mapping: archive in owner-execute, system in
// group-execute, hidden in others-execute; only for regular files, whose
// execute bits mean nothing to a DOS program.
static unsigned ClassicAttributes(const struct stat *st)
{
    if (st == nullptr || !S_ISREG(st->st_mode))
        return 0;
    unsigned stored = 0;
    if (st->st_mode & S_IXUSR)
        stored |= DOS_ATTR_ARCHIVE;
    if (st->st_mode & S_IXGRP)
        stored |= DOS_ATTR_SYSTEM;
    if (st->st_mode & S_IXOTH)
        stored |= DOS_ATTR_HIDDEN;
    return stored;
}

// What one read of user.DOSATTRIB gave: `n` bytes of `v`, or with n < 0 the
// error `err`; as ReadStoredAttributes answers.
int StoredFromRead(ssize_t n, int err, const unsigned char *v, const struct stat *st, unsigned *stored)
{
    if (n < 0) {
        if (err == ENODATA || err == ERANGE)
            return 0;
        if (NoExtendedAttributes(err)) {
            *stored = ClassicAttributes(st);
            return *stored != 0 ? 1 : 0;
        }
        errno = err;
        return -1;
    }
    return DecodeStoredAttributes(v, (size_t)n, stored) ? 1 : 0;
}

int ReadStoredAttributes(const char *hostPath, int fd, bool noFollow, const struct stat *st, unsigned *stored)
{
    unsigned char v[ATTRIBUTE_VALUE_MAX];
    ssize_t n = fd >= 0    ? fgetxattr(fd, DOSATTRIB_NAME, v, sizeof v)
                : noFollow ? LookupAttribute(hostPath, DOSATTRIB_NAME, v, sizeof v)
                           : getxattr(hostPath, DOSATTRIB_NAME, v, sizeof v);
    return StoredFromRead(n, errno, v, st, stored);
}

// The text form of stored attributes ("0x2"); its length.
int StoredText(char *text, size_t cap, unsigned stored)
{
    return snprintf(text, cap, "0x%x", stored);
}

// Through the descriptor only, so that no link is ever followed. Where the
// file system keeps no extended attributes the execute bits take them.
int WriteStoredAttributes(int fd, const struct stat *st, unsigned stored)
{
    char text[16];
    int n = StoredText(text, sizeof text, stored);
    CountDiskChange(st);
    if (fsetxattr(fd, DOSATTRIB_NAME, text, (size_t)n, 0) == 0)
        return 0;
    if (!NoExtendedAttributes(errno) || !S_ISREG(st->st_mode))
        return -1;
    mode_t mode = st->st_mode & 07777 & ~(mode_t)(S_IXUSR | S_IXGRP | S_IXOTH);
    if (stored & DOS_ATTR_ARCHIVE)
        mode |= S_IXUSR;
    if (stored & DOS_ATTR_SYSTEM)
        mode |= S_IXGRP;
    if (stored & DOS_ATTR_HIDDEN)
        mode |= S_IXOTH;
    if (stored & DOS_ATTR_READONLY)
        mode &= ~(mode_t)S_IWUSR;
    return fchmod(fd, mode) == 0 ? 0 : -1;
}

void DropHiddenAndSystem(int fd, struct stat *st, bool made)
{
    // A file just made has no stored attributes; only where the execute
    // bits keep them may the mode it took over say hidden or system.
    if (made && (st->st_mode & (S_IXGRP | S_IXOTH)) == 0)
        return;
    unsigned stored;
    if (ReadStoredAttributes(nullptr, fd, false, st, &stored) != 1)
        return;
    if ((stored & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM)) == 0)
        return;
    WriteStoredAttributes(fd, st, stored & ~(unsigned)(DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM));
    fstat(fd, st);
}

ssize_t ReadStoredValueOf(const char *host, unsigned char *value, size_t size)
{
    // Read as the lookups before read it, so that a held answer serves.
    unsigned char v[ATTRIBUTE_VALUE_MAX];
    ssize_t n = LookupAttribute(host, DOSATTRIB_NAME, v, sizeof v);
    if (n < 0)
        return -1;
    if ((size_t)n > size) {
        errno = ERANGE;
        return -1;
    }
    memcpy(value, v, (size_t)n);
    return n;
}

void ShedStoredValue(int fd, const char *host)
{
    CountDiskChange();
    if (fd >= 0)
        fremovexattr(fd, DOSATTRIB_NAME);
    else
        lremovexattr(host, DOSATTRIB_NAME);
}

bool ForgetStoredAttributes(int fd, struct stat *st)
{
    if (fremovexattr(fd, DOSATTRIB_NAME) != 0 && errno != ENODATA && !NoExtendedAttributes(errno))
        return false;
    DropHiddenAndSystem(fd, st, true);
    return true;
}

int DosAttributeByte(const struct stat *st, const char *hostPath, int fd, bool noFollow)
{
    unsigned stored = 0;
    if (ReadStoredAttributes(hostPath, fd, noFollow, st, &stored) < 0)
        return -1;
    unsigned attr = stored;
    if ((st->st_mode & S_IWUSR) == 0)
        attr |= DOS_ATTR_READONLY;
    if (S_ISDIR(st->st_mode))
        attr |= DOS_ATTR_DIRECTORY;
    return (int)(uint8_t)attr;
}

bool IsReadOnlyEntry(const struct stat *lst, const char *host)
{
    int attr = DosAttributeByte(lst, host, -1, true);
    return attr < 0 || (attr & DOS_ATTR_READONLY) != 0;
}

static const int32_t LARGEST_DOS_SIZE = 2147483647;

// The entry as the lookup judges it, from its stat and stored attributes.
LookupOutcome JudgeEntry(const struct stat *st, int storedRead, unsigned stored, uint8_t *attr, int32_t *size)
{
    if (!S_ISREG(st->st_mode) && !S_ISDIR(st->st_mode))
        return LOOKUP_MISSING;
    unsigned a = storedRead == 1 ? stored : 0;
    if ((st->st_mode & S_IWUSR) == 0)
        a |= DOS_ATTR_READONLY;
    if (S_ISDIR(st->st_mode))
        a |= DOS_ATTR_DIRECTORY;
    if (a & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM))
        return LOOKUP_MISSING;
    if (attr != nullptr)
        *attr = (uint8_t)a;
    if (size != nullptr) {
        if (S_ISDIR(st->st_mode))
            *size = 0;
        else
            *size = st->st_size > LARGEST_DOS_SIZE ? LARGEST_DOS_SIZE : (int32_t)st->st_size;
    }
    return LOOKUP_FOUND;
}
