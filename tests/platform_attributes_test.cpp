// DOS attributes on the host: the owner-write bit, user.DOSATTRIB in its
// text and binary forms, the directory-entry lookup, hiding and clearing
// read-only, and what read-only refuses even to root.
#include "platform/attribute_codec.h"
#include "platform/attributes.h"
#include "platform/dospath.h"
#include "platform/failure.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/lookahead.h"
#include "platform/path_map.h"
#include "platform/platform.h"
#include "platform_support.h"

#include <dirent.h>
#include <sys/mman.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class AttributeTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        MakeDirs("drive_c/FILES");
        file = "drive_c/FILES/A.ZIP";
        WriteHostFile(file, "12345");
    }
    std::string file;
};

struct StoredCase {
    const char *what;
    std::string value;
    mode_t mode;
    int expected;
};

static std::string Bytes(const char *p, size_t n)
{
    return std::string(p, n);
}

TEST_F(AttributeTest, AttributeByteFromModeAndStoredValue)
{
    const StoredCase cases[] = {
        {"text hidden", "0x2", 0644, 0x02},
        {"text archive", "0x20", 0644, 0x20},
        {"text with NUL, as Samba writes it", Bytes("0x22\0", 5), 0644, 0x22},
        {"capital X, capital digits", "0X2A", 0644, 0x22},  // 0x08 (volume) is not kept
        {"stored read-only", "0x1", 0644, 0x01},
        {"no write bit", "0x20", 0444, 0x21},
        {"junk", "hidden", 0644, 0x00},
        {"no digits", "0x", 0644, 0x00},
        {"bad digit", "0x2g", 0644, 0x00},
        {"too many digits", "0x000000002", 0644, 0x00},
        // binary: empty text, level 4, valid_flags 0x01, attrib 0x06
        {"binary level 4",
         Bytes("\0\0"
               "\x04\0\x04\0"
               "\0\0"
               "\x01\0\0\0"
               "\x06\0\0\0"
               "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0",
               32),
         0644, 0x06},
        // binary: text "0x2", level 5; the binary attrib 0x22 is what counts
        {"binary level 5",
         Bytes("0x2\0"
               "\x05\0\x05\0"
               "\x11\0\0\0"
               "\x22\0\0\0"
               "\0\0\0\0\0\0\0\0",
               24),
         0644, 0x22},
        // binary: text "0x20", level 3, attributes not marked valid: the text counts
        {"binary level 3 without attrib",
         Bytes("0x20\0"
               "\0"
               "\x03\0\x03\0"
               "\0\0"
               "\x10\0\0\0"
               "\x02\0\0\0",
               20),
         0644, 0x20},
        // binary: level 1 starts with the attributes
        {"binary level 1",
         Bytes("\0"
               "\0"
               "\x01\0\x01\0"
               "\0\0"
               "\x04\0\0\0",
               12),
         0644, 0x04},
        // an unknown level with no usable text
        {"binary level 9",
         Bytes("\0"
               "\0"
               "\x09\0\x09\0"
               "\0\0"
               "\x04\0\0\0",
               12),
         0644, 0x00},
    };
    for (const StoredCase &c : cases) {
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        SetDosAttrib(file, c.value);
        uint8_t attr = 0xFF;
        ASSERT_EQ(DosGetAttributes("C:\\FILES\\A.ZIP", &attr), 0) << c.what;
        EXPECT_EQ(attr, c.expected) << c.what;
    }
}

TEST_F(AttributeTest, WithoutStoredValueOnlyTheWriteBitCounts)
{
    uint8_t attr = 0xFF;
    ASSERT_EQ(DosGetAttributes("C:\\FILES\\A.ZIP", &attr), 0);
    EXPECT_EQ(attr, 0x00);
    ASSERT_EQ(chmod(file.c_str(), 0400), 0);
    ASSERT_EQ(DosGetAttributes("C:\\FILES\\A.ZIP", &attr), 0);
    EXPECT_EQ(attr, 0x01);
    ASSERT_EQ(DosGetAttributes("C:\\FILES", &attr), 0);
    EXPECT_EQ(attr, 0x10);
    EXPECT_EQ(DosGetAttributes("C:\\FILES\\NONE", &attr), -1);
}

struct LookupCase {
    const char *dos;
    bool found;
    int attr;
    int32_t size;
};

TEST_F(AttributeTest, LookupWithDirectoryMask)
{
    MakeDirs("drive_c/FILES/HAM");
    WriteHostFile("drive_c/FILES/RO.TXT", "abc");
    ASSERT_EQ(chmod("drive_c/FILES/RO.TXT", 0444), 0);
    WriteHostFile("drive_c/FILES/ARC.TXT", "abcd");
    SetDosAttrib("drive_c/FILES/ARC.TXT", "0x21");
    WriteHostFile("drive_c/FILES/HIDDEN.TXT", "h");
    SetDosAttrib("drive_c/FILES/HIDDEN.TXT", "0x2");
    WriteHostFile("drive_c/FILES/SYSTEM.TXT", "s");
    SetDosAttrib("drive_c/FILES/SYSTEM.TXT", "0x24");
    MakeDirs("drive_c/FILES/HIDDIR");
    SetDosAttrib("drive_c/FILES/HIDDIR", "0x12");
    WriteHostFile("drive_c/FILES/EMPTY.TXT", "");
    ASSERT_EQ(symlink("A.ZIP", "drive_c/FILES/LINK.ZIP"), 0);
    ASSERT_EQ(symlink("HAM", "drive_c/FILES/LINKDIR"), 0);
    ASSERT_EQ(symlink("GONE", "drive_c/FILES/DANGLING"), 0);
    ASSERT_EQ(mkfifo("drive_c/FILES/PIPE", 0644), 0);
    WriteHostFile("drive_c/FILES/*.ZIP", "star");

    const LookupCase cases[] = {
        {"C:\\FILES\\A.ZIP", true, 0x00, 5},
        {"c:\\files\\a.zip", true, 0x00, 5},
        {"C:\\FILES\\RO.TXT", true, 0x01, 3},
        {"C:\\FILES\\ARC.TXT", true, 0x21, 4},
        {"C:\\FILES\\EMPTY.TXT", true, 0x00, 0},
        {"C:\\FILES\\HAM", true, 0x10, 0},
        {"C:\\FILES\\HAM\\", true, 0x10, 0},
        {"C:\\FILES\\LINK.ZIP", true, 0x00, 5},
        {"C:\\FILES\\LINKDIR", true, 0x10, 0},
        {"C:\\FILES\\HIDDEN.TXT", false, 0, 0},
        {"C:\\FILES\\SYSTEM.TXT", false, 0, 0},
        {"C:\\FILES\\HIDDIR", false, 0, 0},
        {"C:\\FILES\\DANGLING", false, 0, 0},
        {"C:\\FILES\\PIPE", false, 0, 0},
        {"C:\\FILES\\MISSING.ZIP", false, 0, 0},
        {"C:\\FILES\\*.ZIP", true, 0x00, 4},  // the literal name only
        {"C:\\FILES\\?.ZIP", false, 0, 0},
        {"C:\\FILES\\A.*", false, 0, 0},
        {"C:", false, 0, 0},
        {"C:\\", false, 0, 0},
        {"\\", false, 0, 0},
        {"\\dev\\null", false, 0, 0},
        {"E:\\FILES\\A.ZIP", false, 0, 0},
    };
    for (const LookupCase &c : cases) {
        uint8_t attr = 0xEE;
        int32_t size = -7;
        bool found = DosLookupEntry(c.dos, &attr, &size);
        EXPECT_EQ(found, c.found) << c.dos;
        if (found && c.found) {
            EXPECT_EQ(attr, c.attr) << c.dos;
            EXPECT_EQ(size, c.size) << c.dos;
        }
    }
}

TEST_F(AttributeTest, LookupCapsSizeAboveTwoGigabytes)
{
    int fd = open("drive_c/FILES/BIG.DAT", O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 3000000000LL), 0);  // sparse
    close(fd);
    uint8_t attr;
    int32_t size = 0;
    ASSERT_TRUE(DosLookupEntry("C:\\FILES\\BIG.DAT", &attr, &size));
    EXPECT_EQ(size, 2147483647);
}

TEST_F(AttributeTest, ExistsIncludesHiddenEntries)
{
    SetDosAttrib(file, "0x6");
    EXPECT_TRUE(DosExists("C:\\FILES\\A.ZIP"));
    EXPECT_TRUE(DosExists("c:\\Files\\a.zip"));
    EXPECT_FALSE(DosExists("C:\\FILES\\B.ZIP"));
}

TEST_F(AttributeTest, HideSetsHiddenAloneAndTheWriteBit)
{
    SetDosAttrib(file, "0x25");
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    ASSERT_EQ(DosSetHiddenOnly("C:\\FILES\\a.zip"), 0);
    EXPECT_EQ(GetDosAttrib(file), "0x2");
    EXPECT_EQ(HostMode(file), 0644u);
    uint8_t attr = 0;
    ASSERT_EQ(DosGetAttributes("C:\\FILES\\A.ZIP", &attr), 0);
    EXPECT_EQ(attr, 0x02);
    int32_t size;
    EXPECT_FALSE(DosLookupEntry("C:\\FILES\\A.ZIP", &attr, &size));
    EXPECT_EQ(DosSetHiddenOnly("C:\\FILES\\MISSING"), -1);
}

TEST_F(AttributeTest, HideThatTheFileSystemRefusesFails)
{
    // proc keeps no user attributes; the write bit of this file is already set.
    EXPECT_EQ(DosSetHiddenOnly("\\proc\\self\\comm"), -1);
}

TEST_F(AttributeTest, HideFailsThroughTheFaultSeam)
{
    FaultInject(FAULT_SETATTR, "a.zip", false);
    EXPECT_EQ(DosSetHiddenOnly("C:\\FILES\\A.ZIP"), -1);
    EXPECT_EQ(GetDosAttrib(file), "<none>");
    EXPECT_EQ(DosSetHiddenOnly("C:\\FILES\\A.ZIP"), 0);
    EXPECT_EQ(GetDosAttrib(file), "0x2");
}

TEST_F(AttributeTest, ClearReadOnlyLeavesTheOtherAttributes)
{
    SetDosAttrib(file, "0x23");
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    ASSERT_EQ(DosClearReadOnly("C:\\FILES\\A.ZIP"), 0);
    EXPECT_EQ(HostMode(file), 0644u);
    EXPECT_EQ(GetDosAttrib(file), "0x22");
    uint8_t attr = 0;
    ASSERT_EQ(DosGetAttributes("C:\\FILES\\A.ZIP", &attr), 0);
    EXPECT_EQ(attr, 0x22);

    // Only the write bit missing: the stored value is left alone.
    SetDosAttrib(file, "0x20");
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    ASSERT_EQ(DosClearReadOnly("C:\\FILES\\A.ZIP"), 0);
    EXPECT_EQ(GetDosAttrib(file), "0x20");
    EXPECT_EQ(HostMode(file), 0644u);

    FaultInject(FAULT_CLEARRO, "A.ZIP", true);
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    EXPECT_EQ(DosClearReadOnly("C:\\FILES\\A.ZIP"), -1);
    EXPECT_EQ(HostMode(file), 0444u);
}

// The names in a host directory, sorted.
static std::vector<std::string> AllEntriesOf(const std::string &dirPath)
{
    std::vector<std::string> names;
    DIR *dir = opendir(dirPath.c_str());
    while (dir != nullptr) {
        struct dirent *e = readdir(dir);
        if (e == nullptr)
            break;
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    }
    if (dir != nullptr)
        closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Hiding or clearing read-only of a file of two links first makes the name
// a file of its own (its bytes, mode, stored attributes and time copied) and
// changes that: the other name keeps the inode as it was, read-only and
// stored attributes included. With nothing to change, nothing is copied.
TEST_F(AttributeTest, HideAndClearReadOnlyOfAFileOfTwoLinksChangeThisNameOnly)
{
    const struct {
        const char *what;
        bool hide;  // else clear read-only
        mode_t mode;
        const char *stored;
        mode_t newMode;
        const char *newStored;
        bool separated;
    } cases[] = {
        {"hide, read-only", true, 0444, "0x21", 0644, "0x2", true},
        {"hide, writable", true, 0644, "0x20", 0644, "0x2", true},
        {"clear, no write bit", false, 0444, "0x21", 0644, "0x20", true},
        {"clear, stored read-only", false, 0644, "0x23", 0644, "0x22", true},
        {"clear, nothing to change", false, 0644, "0x20", 0644, "0x20", false},
    };
    const std::string other = "drive_c/OTHER.ZIP";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteHostFile(file, "12345");
        SetDosAttrib(file, c.stored);
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        const struct timespec old[2] = {{100000000, 0}, {100000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
        ASSERT_EQ(link(file.c_str(), other.c_str()), 0);

        int rc = c.hide ? DosSetHiddenOnly("C:\\FILES\\A.ZIP") : DosClearReadOnly("C:\\FILES\\A.ZIP");
        ASSERT_EQ(rc, 0);

        struct stat f, o;
        ASSERT_EQ(lstat(file.c_str(), &f), 0);
        ASSERT_EQ(lstat(other.c_str(), &o), 0);
        EXPECT_EQ(f.st_ino != o.st_ino, c.separated);
        EXPECT_EQ(ReadHostFile(other), "12345");
        EXPECT_EQ(o.st_mode & 07777, c.separated ? c.mode : c.newMode);
        EXPECT_EQ(GetDosAttrib(other), c.separated ? c.stored : c.newStored);
        EXPECT_EQ(o.st_mtim.tv_sec, 100000000);
        EXPECT_EQ(ReadHostFile(file), "12345");
        EXPECT_EQ(f.st_mode & 07777, c.newMode);
        EXPECT_EQ(GetDosAttrib(file), c.newStored);
        EXPECT_EQ(f.st_mtim.tv_sec, 100000000);
        // No copy is left behind in the directory.
        EXPECT_EQ(AllEntriesOf("drive_c/FILES"), std::vector<std::string>{"A.ZIP"});
        // The delete that follows in a list's switch takes this name alone.
        EXPECT_EQ(DosDelete("C:\\FILES\\A.ZIP"), 0);
        EXPECT_EQ(ReadHostFile(other), "12345");
        ASSERT_EQ(chmod(other.c_str(), 0644), 0);
        unlink(other.c_str());
    }
}

TEST_F(AttributeTest, ReadOnlyRefusesDeleteAndCreateEvenForRoot)
{
    const struct {
        const char *what;
        mode_t mode;
        const char *stored;
    } cases[] = {
        {"no write bit", 0444, nullptr},
        {"stored read-only", 0644, "0x21"},
    };
    for (const auto &c : cases) {
        WriteHostFile(file, "12345");
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        if (c.stored)
            SetDosAttrib(file, c.stored);
        EXPECT_EQ(DosDelete("C:\\FILES\\A.ZIP"), -1) << c.what;
        EXPECT_EQ(DosOpen("C:\\FILES\\A.ZIP", "wb"), nullptr) << c.what;
        EXPECT_EQ(DosOpen("C:\\FILES\\A.ZIP", "w"), nullptr) << c.what;
        EXPECT_EQ(ReadHostFile(file), "12345") << c.what;
        // Reading is allowed.
        FILE *f = DosOpen("C:\\FILES\\A.ZIP", "rb");
        ASSERT_NE(f, nullptr) << c.what;
        EXPECT_EQ(DosClose(f), 0);
        ASSERT_EQ(chmod(file.c_str(), 0644), 0);
        removexattr(file.c_str(), "user.DOSATTRIB");
    }
}

TEST_F(AttributeTest, DeleteRemovesHiddenFiles)
{
    SetDosAttrib(file, "0x2");
    EXPECT_EQ(DosDelete("C:\\FILES\\A.ZIP"), 0);
    EXPECT_FALSE(HostExists(file));
    EXPECT_EQ(DosDelete("C:\\FILES\\A.ZIP"), -1);
    EXPECT_EQ(DosDelete("C:\\FILES"), -1);  // directories are not deleted
    EXPECT_TRUE(HostExists("drive_c/FILES"));
}

TEST_F(AttributeTest, CreatingOverAHiddenSystemFileClearsThoseBits)
{
    SetDosAttrib(file, "0x26");
    FILE *f = DosOpen("C:\\FILES\\A.ZIP", "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(DosClose(f), 0);
    EXPECT_EQ(ReadHostFile(file), "");
    EXPECT_EQ(GetDosAttrib(file), "0x20");
    uint8_t attr;
    int32_t size;
    EXPECT_TRUE(DosLookupEntry("C:\\FILES\\A.ZIP", &attr, &size));
}

// Clearing read-only gives the same file whoever owns it and whatever its
// bits say, whether or not the layer needed a descriptor to tell.
TEST_F(AttributeTest, ClearReadOnlyWhateverTheOwnerAndTheBits)
{
    const uid_t own = geteuid();
    const uid_t other = own + 4242;
    const struct {
        const char *what;
        uid_t owner;
        mode_t mode;
        const char *stored;  // nullptr: none
        mode_t modeAfter;
        const char *storedAfter;
    } cases[] = {
        {"writable, nothing stored", own, 0644, nullptr, 0644, "<none>"},
        {"writable, hidden and archive", own, 0644, "0x22", 0644, "0x22"},
        {"writable, stored read-only", own, 0644, "0x23", 0644, "0x22"},
        {"no write bit", own, 0444, "0x20", 0644, "0x20"},
        {"no owner-read bit, stored read-only", own, 0200, "0x21", 0200, "0x20"},
        {"another owner's, stored read-only", other, 0640, "0x21", 0640, "0x20"},
        {"another owner's, nothing to change", other, 0664, "0x2", 0664, "0x2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.owner != own && own != 0)
            continue;  // only root gives a file away
        WriteHostFile(file, "12345");
        removexattr(file.c_str(), "user.DOSATTRIB");
        if (c.stored != nullptr)
            SetDosAttrib(file, c.stored);
        ASSERT_EQ(chown(file.c_str(), c.owner, (gid_t)-1), 0);
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        EXPECT_EQ(DosClearReadOnly("C:\\FILES\\A.ZIP"), 0);
        EXPECT_EQ(HostMode(file), c.modeAfter);
        EXPECT_EQ(GetDosAttrib(file), c.storedAfter);
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(ReadHostFile(file), "12345");
    }
}

// A file with nothing to change still meets the fault seam and the write
// area's limits, and says which file failed and why.
TEST_F(AttributeTest, ClearReadOnlyWithNothingToChangeStillFailsThroughTheSeam)
{
    SetDosAttrib(file, "0x20");
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    FaultInjectErrno(FAULT_CLEARRO, "A.ZIP", EROFS, false);
    errno = 0;
    EXPECT_EQ(DosClearReadOnly("C:\\FILES\\A.ZIP"), -1);
    EXPECT_EQ(errno, EROFS);
    char text[FAILURE_TEXT_SIZE];
    ASSERT_TRUE(FailureText(text, sizeof text));
    EXPECT_EQ(std::string(text), home + "/dosdevices/c:/FILES/A.ZIP: Read-only file system");
    // The fault fired once.
    EXPECT_EQ(DosClearReadOnly("C:\\FILES\\A.ZIP"), 0);
    EXPECT_FALSE(FailureText(text, sizeof text));
    EXPECT_EQ(GetDosAttrib(file), "0x20");
    EXPECT_EQ(HostMode(file), 0644u);
}

// ---- Entries a pass is about to change, looked up ahead ----

// The answer looked up ahead stands for the lookups that follow where this
// process has changed nothing of that file since: a change made behind the
// layer's back after the look-ahead then goes unseen, which shows that it
// stood. Without worker threads each hand-over is looked up at once, so
// that the order of the look-ahead and the changes is the test's.
TEST_F(AttributeTest, AnEntryLookedUpAheadStandsUntilTheRunChangesIt)
{
    MakeDirs("drive_c/FILES/DIR");
    const char *const LIST = "C:\\FILES\\DIR\\FILES.BBS";
    const char *const OTHER = "C:\\FILES\\DIR\\OTHER.BBS";
    // The change counted last before the look-ahead may still have been
    // under way on the run's thread: it counts as one made since.
    const struct {
        const char *what;
        const char *before;  // hidden last before the look-ahead
        int change;          // after it: 0 none, 1 the list, 2 another file
        bool stands;
    } cases[] = {
        {"nothing changed since", OTHER, 0, true},
        {"the list hidden since", OTHER, 1, false},
        {"another file hidden since", OTHER, 2, true},
        {"the list hidden last before", LIST, 0, false},
    };
    WorkRefuseThreads(true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteHostFile("drive_c/FILES/DIR/FILES.BBS", "old\r\n");
        WriteHostFile("drive_c/FILES/DIR/OTHER.BBS", "other\r\n");
        chmod("drive_c/FILES/DIR/FILES.BBS", 0644);
        ASSERT_EQ(DosSetHiddenOnly(c.before), 0);
        const char *paths[] = {LIST};
        ASSERT_EQ(DosLookAheadEntries(paths, 1), 1);
        if (c.change != 0) {
            ASSERT_EQ(DosSetHiddenOnly(c.change == 1 ? LIST : OTHER), 0);
        }
        // Read-only now, behind the layer's back.
        ASSERT_EQ(chmod("drive_c/FILES/DIR/FILES.BBS", 0444), 0);
        DosHoldLookups();
        EXPECT_EQ(DosTakeLookedAhead(LIST), c.stands);
        EXPECT_EQ(DosClearReadOnly(LIST), 0);
        DosReleaseLookups();
        // The answer that stood saw a writable file: nothing to clear.
        EXPECT_EQ(HostMode("drive_c/FILES/DIR/FILES.BBS"), c.stands ? 0444u : 0644u);
        DosLookAheadEntriesDone();
    }
    WorkRefuseThreads(false);
}

static int OpenDescriptors()
{
    int n = 0;
    DIR *dir = opendir("/proc/self/fd");
    while (dir != nullptr && readdir(dir) != nullptr)
        n++;
    if (dir != nullptr)
        closedir(dir);
    return n;
}

// Only a plain file found where the layer looks is taken; paths handed on
// before the one asked for, and not taken, are dropped; nothing is looked up
// ahead while a fault is armed.
TEST_F(AttributeTest, OnlyPlainFilesLookedUpAheadAreTakenAndInOrder)
{
    MakeDirs("drive_c/FILES/DIR/SUB");
    WriteHostFile("drive_c/FILES/DIR/FILES.BBS", "list\r\n");
    WriteHostFile("drive_c/FILES/DIR/TARGET.BBS", "target\r\n");
    ASSERT_EQ(symlink("TARGET.BBS", "drive_c/FILES/DIR/LINK.BBS"), 0);
    const char *paths[] = {
        "C:\\FILES\\DIR\\LINK.BBS",     "C:\\FILES\\DIR\\SUB",       "C:\\FILES\\DIR\\GONE.BBS",
        "C:\\FILES\\DIR\\DESCRIPT.ION", "C:\\FILES\\DIR\\FILES.BBS",
    };
    int descriptors = OpenDescriptors();
    WorkRefuseThreads(true);
    ASSERT_EQ(DosLookAheadEntries(paths, 5), 5);
    DosHoldLookups();
    EXPECT_FALSE(DosTakeLookedAhead(paths[0]));  // a link
    EXPECT_FALSE(DosTakeLookedAhead(paths[1]));  // a directory
    EXPECT_FALSE(DosTakeLookedAhead(paths[2]));  // missing
    EXPECT_TRUE(DosTakeLookedAhead(paths[4]));   // DESCRIPT.ION passed by
    EXPECT_FALSE(DosTakeLookedAhead(paths[3]));
    EXPECT_FALSE(DosTakeLookedAhead("C:\\FILES\\DIR\\NEVER.BBS"));
    DosReleaseLookups();
    DosLookAheadEntriesDone();
    WorkRefuseThreads(false);
    // The plain files were opened with their lookups: taken or not, every
    // descriptor is closed again, also of entries handed on and never asked for.
    EXPECT_EQ(OpenDescriptors(), descriptors);
    ASSERT_EQ(DosLookAheadEntries(&paths[3], 2), 2);
    DosLookAheadEntriesDone();
    EXPECT_EQ(OpenDescriptors(), descriptors);

    DosRefuseLookAhead(true);
    EXPECT_EQ(DosLookAheadEntries(paths, 5), 0);
    DosRefuseLookAhead(false);
}

// The journal of changes: a change counted from `since` on may concern the
// file it names, or any file when it named none; a new entry concerns none.
// The journal runs on through the whole process (the crash seam's own count
// starts again at CrashAt), so its numbers are taken from where it stands.
TEST(ChangeJournal, TellsWhetherAFileMayHaveChangedSince)
{
    struct stat a = {}, b = {};
    a.st_dev = b.st_dev = 7;
    a.st_ino = 100;
    b.st_ino = 200;
    CrashAt(0);
    const long at = ChangeClockNow();
    CountDiskChange(&a);       // at + 1
    CountDiskChange(NO_FILE);  // at + 2
    CountDiskChange(&b);       // at + 3
    EXPECT_EQ(ChangeClockNow(), at + 3);
    EXPECT_EQ(DiskChanges, 3);
    EXPECT_TRUE(ChangedSince(at + 1, 7, 100));
    EXPECT_FALSE(ChangedSince(at + 2, 7, 100));
    EXPECT_TRUE(ChangedSince(at + 3, 7, 200));
    EXPECT_FALSE(ChangedSince(at + 4, 7, 200));
    EXPECT_FALSE(ChangedSince(at + 1, 8, 100));  // another device
    CountDiskChange();                           // at + 4: no file named
    EXPECT_TRUE(ChangedSince(at + 4, 7, 300));
    EXPECT_FALSE(ChangedSince(at + 5, 7, 300));
    // More changes since than are remembered.
    for (int i = 0; i < 1100; i++)
        CountDiskChange(NO_FILE);
    EXPECT_TRUE(ChangedSince(at + 5, 7, 300));
    EXPECT_FALSE(ChangedSince(ChangeClockNow() - 100, 7, 300));
    CrashAt(0);
}

}  // namespace
