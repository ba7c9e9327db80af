// A member of an archive read through libarchive, within fixed bounds.
// Divisions, in order:
//   1. Telling an archive by its first bytes
//   2. The reads that libarchive is given
//   3. Finding the member and reading it
#include "platform/archive_text.h"
#include "platform/faults.h"
#include "platform/path_map.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ArchiveReadCost LastArchiveReadCost;

static void SayWhy(ArchiveText *found, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void SayWhy(ArchiveText *found, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(found->reason, sizeof found->reason, format, args);
    va_end(args);
    found->outcome = ARCHIVE_TEXT_UNREADABLE;
}

// ---- 1. Telling an archive by its first bytes ------------------------------------

// clang-format off
enum ArchiveKind {
    KIND_NONE, KIND_ZIP, KIND_RAR, KIND_7Z, KIND_CAB, KIND_LHA, KIND_TAR,
    KIND_GZIP, KIND_BZIP2, KIND_XZ,     // a compressed stream, read when it holds a tar
    KIND_ARJ, KIND_ZOO,                 // DOS archives that libarchive does not read
};
// clang-format on

struct ArchiveMagic {
    ArchiveKind kind;
    size_t offset;
    const char *bytes;
    size_t length;
};

// clang-format off
static const ArchiveMagic MAGICS[] = {
    { KIND_ZIP, 0, "PK\x03\x04", 4 },
    { KIND_ZIP, 0, "PK\x05\x06", 4 },        // no entries
    { KIND_ZIP, 0, "PK\x07\x08", 4 },        // the first part of a spanned one
    { KIND_ZIP, 0, "PK00", 4 },
    { KIND_RAR, 0, "Rar!\x1A\x07", 6 },
    { KIND_7Z, 0, "7z\xBC\xAF\x27\x1C", 6 },
    { KIND_CAB, 0, "MSCF\0\0\0\0", 8 },
    { KIND_TAR, 257, "ustar", 5 },
    { KIND_GZIP, 0, "\x1F\x8B\x08", 3 },
    { KIND_BZIP2, 0, "BZh", 3 },
    { KIND_XZ, 0, "\xFD" "7zXZ\0", 6 },
    { KIND_ARJ, 0, "\x60\xEA", 2 },
    { KIND_ZOO, 20, "\xDC\xA7\xC4\xFD", 4 },
};
// clang-format on

static ArchiveKind KindOfArchive(const unsigned char *head, size_t length)
{
    // LHA and LZH: "-lh5-" and its kin after two bytes of header size.
    if (length >= 7 && head[2] == '-' && head[3] == 'l' && (head[4] == 'h' || head[4] == 'z') && head[6] == '-')
        return KIND_LHA;
    for (const ArchiveMagic &magic : MAGICS)
        if (magic.offset + magic.length <= length && memcmp(head + magic.offset, magic.bytes, magic.length) == 0)
            return magic.kind;
    return KIND_NONE;
}

static bool IsCompressedStream(ArchiveKind kind)
{
    return kind == KIND_GZIP || kind == KIND_BZIP2 || kind == KIND_XZ;
}

// The one format (with its filter) that the first bytes named: libarchive
// then bids for nothing else, and so reads nothing more to decide. False
// where libarchive would hand the stream to a program of its own.
static bool SupportKind(struct archive *a, ArchiveKind kind);

// A tar inside the stream, else the stream itself as "raw", which says that
// it is no archive.
static bool SupportCompressed(struct archive *a, int filtered)
{
    return filtered == ARCHIVE_OK && SupportKind(a, KIND_TAR) && archive_read_support_format_raw(a) == ARCHIVE_OK;
}

static bool SupportKind(struct archive *a, ArchiveKind kind)
{
    switch (kind) {
    case KIND_ZIP: return archive_read_support_format_zip(a) == ARCHIVE_OK;
    case KIND_RAR:
        return archive_read_support_format_rar(a) == ARCHIVE_OK && archive_read_support_format_rar5(a) == ARCHIVE_OK;
    case KIND_7Z: return archive_read_support_format_7zip(a) == ARCHIVE_OK;
    case KIND_CAB: return archive_read_support_format_cab(a) == ARCHIVE_OK;
    case KIND_LHA: return archive_read_support_format_lha(a) == ARCHIVE_OK;
    case KIND_TAR: return archive_read_support_format_tar(a) == ARCHIVE_OK;
    case KIND_GZIP: return SupportCompressed(a, archive_read_support_filter_gzip(a));
    case KIND_BZIP2: return SupportCompressed(a, archive_read_support_filter_bzip2(a));
    case KIND_XZ: return SupportCompressed(a, archive_read_support_filter_xz(a));
    case KIND_NONE:
    case KIND_ARJ:
    case KIND_ZOO: return false;
    }
    return false;
}

// ---- 2. The reads that libarchive is given ---------------------------------------

enum { SOURCE_BLOCK = 8192 };

struct ArchiveSource {
    int fd;
    const char *dosPath;
    int64_t size;  // as the file was when opened
    int64_t offset;
    bool overBudget;
    unsigned char block[SOURCE_BLOCK];
};

static la_ssize_t ReadSource(struct archive *a, void *data, const void **buffer)
{
    ArchiveSource *source = (ArchiveSource *)data;
    *buffer = source->block;
    if (source->offset >= source->size)
        return 0;
    int64_t left = ARCHIVE_READ_BUDGET - LastArchiveReadCost.fileBytes;
    if (left <= 0) {
        source->overBudget = true;
        archive_set_error(a, EFBIG, "read budget spent");
        return -1;
    }
    int64_t want = source->size - source->offset;
    want = want < left ? want : left;
    want = want < (int64_t)sizeof source->block ? want : (int64_t)sizeof source->block;
    ssize_t got;
    if (FaultCheck(FAULT_READ, source->dosPath)) {
        errno = EIO;
        got = -1;
    } else {
        do
            got = pread(source->fd, source->block, (size_t)want, (off_t)source->offset);
        while (got < 0 && errno == EINTR);
    }
    if (got < 0) {
        archive_set_error(a, errno, "%s", strerror(errno));
        return -1;
    }
    source->offset += got;
    LastArchiveReadCost.fileBytes += got;
    return got;
}

// Seeks and skips read nothing; a ZIP's members are passed this way.
static la_int64_t SeekSource(struct archive *, void *data, la_int64_t offset, int whence)
{
    ArchiveSource *source = (ArchiveSource *)data;
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source->offset : source->size;
    int64_t target = base + offset;
    if (target < 0)
        return ARCHIVE_FATAL;
    source->offset = target < source->size ? target : source->size;
    return source->offset;
}

static la_int64_t SkipSource(struct archive *, void *data, la_int64_t request)
{
    ArchiveSource *source = (ArchiveSource *)data;
    int64_t room = source->size - source->offset;
    int64_t skipped = request < room ? request : room;
    if (skipped < 0)
        return 0;
    source->offset += skipped;
    return skipped;
}

// ---- 3. Finding the member and reading it ----------------------------------------

static bool SameNameIgnoringCase(const char *a, const char *b)
{
    for (;; a++, b++) {
        unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
        if (x >= 'a' && x <= 'z')
            x = (unsigned char)(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = (unsigned char)(y - 'a' + 'A');
        if (x != y)
            return false;
        if (x == '\0')
            return true;
    }
}

// The index in `names` of the top-level member `path`, -1 for none.
static int WantedMember(const char *path, const char *const *names, int count)
{
    if (path == nullptr)
        return -1;
    if (path[0] == '.' && path[1] == '/')
        path += 2;
    for (int i = 0; i < count; i++)
        if (SameNameIgnoringCase(path, names[i]))
            return i;
    return -1;
}

// True where passing a member is a seek; elsewhere (a solid 7z or RAR, a
// CAB's folder, a compressed tar) its bytes are unpacked to pass them.
static bool PassingIsASeek(struct archive *a)
{
    int format = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
    if (format == ARCHIVE_FORMAT_ZIP || format == ARCHIVE_FORMAT_LHA)
        return true;
    return format == ARCHIVE_FORMAT_TAR && archive_filter_count(a) <= 1;
}

static const char *LibraryReason(struct archive *a, const ArchiveSource *source)
{
    if (source->overBudget)
        return "more of it would have to be read than a description is worth";
    const char *said = archive_error_string(a);
    return said != nullptr && said[0] != '\0' ? said : "libarchive cannot read it";
}

// At most ARCHIVE_TEXT_MAX bytes of the member at hand; false when a read fails.
static bool ReadMember(struct archive *a, char *text, size_t *length)
{
    *length = 0;
    while (*length < ARCHIVE_TEXT_MAX) {
        la_ssize_t got = archive_read_data(a, text + *length, ARCHIVE_TEXT_MAX - *length);
        if (got == 0)
            break;
        if (got < 0)
            return false;
        *length += (size_t)got;
        LastArchiveReadCost.memberBytes += (size_t)got;
    }
    return true;
}

static void ReadMembers(struct archive *a, ArchiveSource *source, ArchiveKind kind, const char *const *names, int count,
                        char *text, ArchiveText *found)
{
    archive_read_set_read_callback(a, ReadSource);
    archive_read_set_seek_callback(a, SeekSource);
    archive_read_set_skip_callback(a, SkipSource);
    archive_read_set_callback_data(a, source);
    if (archive_read_open1(a) != ARCHIVE_OK) {
        SayWhy(found, "%s", LibraryReason(a, source));
        return;
    }
    int64_t unpacked = 0;
    for (;;) {
        struct archive_entry *entry;
        int status = archive_read_next_header(a, &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN) {  // a warning is a name in another character set
            SayWhy(found, "%s", LibraryReason(a, source));
            break;
        }
        // A compressed file that holds no tar is no archive.
        if (IsCompressedStream(kind) && archive_format(a) == ARCHIVE_FORMAT_RAW) {
            found->outcome = ARCHIVE_NOT_AN_ARCHIVE;
            return;
        }
        if (LastArchiveReadCost.entries == ARCHIVE_ENTRIES_EXAMINED) {
            SayWhy(found, "more than %d entries, of which only the first were examined", ARCHIVE_ENTRIES_EXAMINED);
            break;
        }
        LastArchiveReadCost.entries++;
        int wanted = WantedMember(archive_entry_pathname(entry), names, count);
        if (wanted >= 0 && (found->member < 0 || wanted < found->member) && archive_entry_filetype(entry) == AE_IFREG) {
            if (archive_entry_is_data_encrypted(entry)) {
                SayWhy(found, "its %s is encrypted", names[wanted]);
                found->member = -1;
                return;
            }
            size_t length = 0;
            if (!ReadMember(a, text, &length)) {
                SayWhy(found, "%s", LibraryReason(a, source));
                found->member = -1;
                return;
            }
            found->member = wanted;
            found->length = length;
            if (wanted == 0)
                break;
            continue;
        }
        if (!PassingIsASeek(a) && archive_entry_size_is_set(entry)) {
            unpacked += archive_entry_size(entry);
            if (unpacked > ARCHIVE_UNPACK_BUDGET) {
                SayWhy(found, "more than %lld MiB of other members would have to be unpacked",
                       (long long)(ARCHIVE_UNPACK_BUDGET >> 20));
                break;
            }
        }
    }
    if (found->member >= 0)
        found->outcome = ARCHIVE_TEXT_READ;
    else if (found->outcome != ARCHIVE_TEXT_UNREADABLE)
        found->outcome = ARCHIVE_TEXT_ABSENT;
}

void ReadArchiveText(const char *dosPath, const char *const *names, int count, char *text, ArchiveText *found)
{
    memset(&LastArchiveReadCost, 0, sizeof LastArchiveReadCost);
    found->outcome = ARCHIVE_NOT_AN_ARCHIVE;
    found->member = -1;
    found->length = 0;
    found->reason[0] = '\0';
    char host[PATH_MAX];
    if (!DosHostPath(dosPath, host, sizeof host)) {
        SayWhy(found, "cannot open it: %s", strerror(ENOENT));
        return;
    }
    LastArchiveReadCost.opens++;
    int fd = FaultCheck(FAULT_OPEN, dosPath) ? (errno = EIO, -1)
                                             : open(host, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        SayWhy(found, "cannot open it: %s", strerror(errno));
        return;
    }
    struct stat st;
    unsigned char head[ARCHIVE_SNIFF_SIZE];
    ssize_t got = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        do
            got = pread(fd, head, sizeof head, 0);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            SayWhy(found, "cannot read it: %s", strerror(errno));
    }
    ArchiveKind kind = KIND_NONE;
    if (got > 0) {
        LastArchiveReadCost.fileBytes = got;
        kind = KindOfArchive(head, (size_t)got);
    }
    if (kind == KIND_ARJ || kind == KIND_ZOO) {
        SayWhy(found, "libarchive reads no %s archives", kind == KIND_ARJ ? "ARJ" : "ZOO");
    } else if (kind != KIND_NONE) {
        struct archive *a = archive_read_new();
        ArchiveSource source;
        source.fd = fd;
        source.dosPath = dosPath;
        source.size = (int64_t)st.st_size;
        source.offset = 0;
        source.overBudget = false;
        if (a == nullptr)
            SayWhy(found, "libarchive has no memory for it");
        else if (SupportKind(a, kind))
            ReadMembers(a, &source, kind, names, count, text, found);
        if (a != nullptr)
            archive_read_free(a);
    }
    close(fd);
}
