// One small text member of an archive (an upload's FILE_ID.DIZ), read
// through libarchive for the label tool. Only the label tool links this
// module: a run of korvant never opens an archive.
//
// Bounded by construction: the file is opened once and its first bytes
// tell whether it is an archive of a kind that libarchive reads (by its
// content, never by its name); only then does libarchive see it, through
// reads of this module's own that stop at ARCHIVE_READ_BUDGET bytes of the
// file. At most ARCHIVE_ENTRIES_EXAMINED entries are looked at, at most
// ARCHIVE_TEXT_MAX bytes of a member are read, into the caller's buffer,
// and nothing is written anywhere.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    ARCHIVE_TEXT_MAX = 65536,
    // The tar magic ends at byte 262; every other kind shows in its first 8.
    ARCHIVE_SNIFF_SIZE = 262,
    // An upload holds a few dozen files; a thousand entries covers any
    // archive a board carries, and passing one costs a header's read.
    ARCHIVE_ENTRIES_EXAMINED = 1000,
    ARCHIVE_REASON_SIZE = 200,
};

// Bytes of the archive file read at most: room for the directory of tens of
// thousands of ZIP entries, and for what a solid archive must unpack before
// the member.
static const int64_t ARCHIVE_READ_BUDGET = 4 * 1024 * 1024;
// Bytes of members passed over at most where passing means unpacking them
// (a solid 7z or RAR, a compressed tar): what a bomb could make of the
// budget above is cut here.
static const int64_t ARCHIVE_UNPACK_BUDGET = 64 * 1024 * 1024;

enum ArchiveTextOutcome {
    ARCHIVE_TEXT_READ,        // a member was found and read
    ARCHIVE_TEXT_ABSENT,      // an archive without any of the members
    ARCHIVE_NOT_AN_ARCHIVE,   // no archive of a kind libarchive reads
    ARCHIVE_TEXT_UNREADABLE,  // an archive that could not be read, with the reason
};

struct ArchiveText {
    ArchiveTextOutcome outcome;
    int member;                        // the index in `names` of the member read
    size_t length;                     // its bytes in the caller's buffer
    char reason[ARCHIVE_REASON_SIZE];  // why it could not be read
};

// What the last ReadArchiveText cost; the tests of its bounds read it.
struct ArchiveReadCost {
    int opens;
    int64_t fileBytes;   // read from the archive file
    int entries;         // headers examined
    size_t memberBytes;  // read of the members
};
extern ArchiveReadCost LastArchiveReadCost;

// Looks at the top level of the archive `dosPath` (a DOS path or a host
// path) for a regular file named as one of the `count` `names` (ASCII
// letters in any case; "./" before a name is the top level too), the
// earlier names preferred, and reads at most ARCHIVE_TEXT_MAX bytes of it
// into `text`. A later name's member is read when it comes first and kept
// unless an earlier name's follows. Never fails otherwise than by its
// outcome: a file that cannot be opened, a damaged, truncated or encrypted
// archive, or one past a bound, is ARCHIVE_TEXT_UNREADABLE with the reason.
void ReadArchiveText(const char *dosPath, const char *const *names, int count, char *text, ArchiveText *found);
