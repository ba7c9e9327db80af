// Deletes and renames with DOS semantics, a file deleted for its own
// re-creation, and the fault seam that fails one operation at a time.
#include "platform/attributes.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform_files_fixture.h"

#include <dirent.h>

namespace {

TEST_F(FileTest, OperationFaultsFailTheirOperationOnly)
{
    WriteHostFile("drive_c/FILES/YAPPLBL.SYS", MakeRecords(2));
    FILE *f;
    FaultInject(FAULT_OPEN, "YAPPLBL.SYS", false);
    EXPECT_EQ(DosOpen("C:\\FILES\\YAPPLBL.SYS", "rb"), nullptr);
    f = DosOpen("C:\\FILES\\YAPPLBL.SYS", "rb");
    ASSERT_NE(f, nullptr);

    char record[128];
    FaultInject(FAULT_SEEK, "yapplbl.sys", false);
    EXPECT_EQ(DosSeek(f, 128), -1);
    EXPECT_EQ(DosSeek(f, 128), 0);
    FaultInject(FAULT_READ, "YAPPLBL.SYS", false);
    EXPECT_EQ(DosRead(record, 128, 1, f), 0u);
    EXPECT_EQ(DosRead(record, 128, 1, f), 1u);
    FaultInject(FAULT_LENGTH, "YAPPLBL.SYS", false);
    EXPECT_EQ(DosLength(f), -1);
    EXPECT_EQ(DosLength(f), 256);
    uint16_t t, d;
    FaultInject(FAULT_STAMP, "YAPPLBL.SYS", false);
    EXPECT_EQ(DosFileStamp(f, &t, &d), -1);
    EXPECT_EQ(DosFileStamp(f, &t, &d), 0);
    EXPECT_EQ(DosClose(f), 0);

    FaultInject(FAULT_CREATE, "NEW.TXT", false);
    EXPECT_EQ(DosOpen("C:\\FILES\\NEW.TXT", "w"), nullptr);
    EXPECT_FALSE(HostExists("drive_c/FILES/NEW.TXT"));
    FaultInject(FAULT_DELETE, "YAPPLBL.SYS", false);
    EXPECT_EQ(DosDelete("C:\\FILES\\YAPPLBL.SYS"), -1);
    EXPECT_TRUE(HostExists("drive_c/FILES/YAPPLBL.SYS"));
    FaultInject(FAULT_RENAME, "YAPPLBL.SYS", false);
    EXPECT_EQ(DosRename("C:\\FILES\\YAPPLBL.SYS", "C:\\FILES\\YAPPLBL.OLD"), -1);
    EXPECT_TRUE(HostExists("drive_c/FILES/YAPPLBL.SYS"));
    EXPECT_EQ(FaultsArmed, 0);
}

TEST_F(FileTest, FaultsMatchTheLastComponentOrTheWholePath)
{
    const struct {
        const char *armed;
        const char *path;
        bool fires;
    } cases[] = {
        {"INDEX.TXT", "C:\\FILES\\INDEX.TXT", true},
        {"index.txt", "C:\\FILES\\INDEX.TXT", true},
        {"INDEX.TXT", "C:/FILES/INDEX.TXT", true},
        {"INDEX.TXT", "C:INDEX.TXT", true},
        {"INDEX.TXT", "INDEX.TXT", true},
        {"c:\\files\\index.txt", "C:\\FILES\\INDEX.TXT", true},
        {"C:\\OTHER\\INDEX.TXT", "C:\\FILES\\INDEX.TXT", false},
        {"FILES", "C:\\FILES\\INDEX.TXT", false},
        {"INDEX", "C:\\FILES\\INDEX.TXT", false},
        {"INDEX.TXT", "C:\\FILES\\INDEX.TXT.OLD", false},
    };
    for (const auto &c : cases) {
        FaultClearAll();
        FaultInject(FAULT_DELETE, c.armed, true);
        EXPECT_EQ(FaultCheck(FAULT_DELETE, c.path), c.fires) << c.armed << " / " << c.path;
        EXPECT_FALSE(FaultCheck(FAULT_RENAME, c.path)) << "another operation";
    }
}

TEST_F(FileTest, OnceFaultsFireOnceAndAlwaysFaultsKeepFiring)
{
    FaultInject(FAULT_DELETE, "A.TXT", false);
    FaultInject(FAULT_RENAME, "A.TXT", true);
    EXPECT_EQ(FaultsArmed, 2);
    EXPECT_TRUE(FaultCheck(FAULT_DELETE, "C:\\A.TXT"));
    EXPECT_FALSE(FaultCheck(FAULT_DELETE, "C:\\A.TXT"));
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(FaultCheck(FAULT_RENAME, "C:\\A.TXT"));
    EXPECT_EQ(FaultsArmed, 1);
    FaultClearAll();
    EXPECT_EQ(FaultsArmed, 0);
    EXPECT_FALSE(FaultCheck(FAULT_RENAME, "C:\\A.TXT"));
}

TEST_F(FileTest, SpareCallsPassBeforeAFaultFires)
{
    FaultInjectAfter(FAULT_CLOSE, "YAPPLBL.TMP", 1, false);
    FaultInjectAfter(FAULT_CREATE, "FILES.BBS", 2, true);
    EXPECT_FALSE(FaultCheck(FAULT_CLOSE, "C:\\BBS\\YAPPLBL.TMP"));
    EXPECT_FALSE(FaultCheck(FAULT_CLOSE, "C:\\BBS\\YAPPLBL.SYS")) << "another file spends no spare call";
    EXPECT_TRUE(FaultCheck(FAULT_CLOSE, "C:\\BBS\\YAPPLBL.TMP"));
    EXPECT_FALSE(FaultCheck(FAULT_CLOSE, "C:\\BBS\\YAPPLBL.TMP"));
    const bool fires[] = {false, false, true, true, true};
    for (bool expected : fires)
        EXPECT_EQ(FaultCheck(FAULT_CREATE, "C:\\FILES\\FILES.BBS"), expected);
    FaultClearAll();
}

TEST_F(FileTest, RenameNeverReplacesAnEntryOfAnyCase)
{
    WriteHostFile("drive_c/FILES/YAPPLBL.NEW", "new");
    WriteHostFile("drive_c/FILES/yapplbl.Sys", "old");
    EXPECT_EQ(DosRename("C:\\FILES\\YAPPLBL.NEW", "C:\\FILES\\YAPPLBL.SYS"), -1);
    EXPECT_EQ(ReadHostFile("drive_c/FILES/YAPPLBL.NEW"), "new");
    EXPECT_EQ(ReadHostFile("drive_c/FILES/yapplbl.Sys"), "old");
    EXPECT_FALSE(HostExists("drive_c/FILES/YAPPLBL.SYS"));

    EXPECT_EQ(DosRename("C:\\FILES\\YAPPLBL.SYS", "C:\\FILES\\YAPPLBL.OLD"), 0);
    EXPECT_EQ(ReadHostFile("drive_c/FILES/YAPPLBL.OLD"), "old");
    EXPECT_FALSE(HostExists("drive_c/FILES/yapplbl.Sys"));
    EXPECT_EQ(DosRename("c:\\files\\yapplbl.new", "C:\\FILES\\YAPPLBL.SYS"), 0);
    EXPECT_EQ(ReadHostFile("drive_c/FILES/YAPPLBL.SYS"), "new");
    EXPECT_EQ(DosRename("C:\\FILES\\GONE", "C:\\FILES\\THERE"), -1);
}

// A file deleted for its own re-creation, then created: whatever the old
// file was, the name ends up holding exactly what a new file would.
struct RecreateCase {
    const char *what;
    const char *oldName;  // host name of the file there before
    std::string oldBytes;
    const char *oldAttrib;  // user.DOSATTRIB, or nullptr
    bool hardLinked;        // a second name points at the old file
    const char *written;    // what the new stream gets
    bool inPlace;           // rewritten, not made anew
};

static ino_t HostInode(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(FileTest, ADeletedFileCreatedAgainHoldsOnlyTheNewText)
{
    const RecreateCase cases[] = {
        {"old longer and hidden", "LIST.BBS", std::string(5000, 'o'), "0x22", false, "a\nb\n", true},
        {"old shorter", "LIST.BBS", "x", nullptr, false, "one\ntwo\nthree\n", true},
        {"same length", "LIST.BBS", "zz\r\n", "0x2", false, "ab\n", true},
        {"nothing written", "LIST.BBS", std::string(300, 'o'), "0x2", false, "", true},
        {"a second link", "LIST.BBS", "shared\r\n", nullptr, true, "mine\n", false},
        {"another case", "list.bbs", "lower\r\n", nullptr, false, "upper\n", false},
    };
    for (const RecreateCase &c : cases) {
        std::string old = std::string("drive_c/FILES/") + c.oldName;
        WriteHostFile(old, c.oldBytes);
        ASSERT_EQ(chmod(old.c_str(), 0640), 0);
        if (c.oldAttrib != nullptr) {
            SetDosAttrib(old, c.oldAttrib);
        }
        if (c.hardLinked) {
            ASSERT_EQ(link(old.c_str(), "drive_c/OTHER.BBS"), 0);
        }
        ino_t before = HostInode(old);

        ASSERT_EQ(DosDeleteBeforeCreate("C:\\FILES\\LIST.BBS"), 0) << c.what;
        FILE *f = DosOpen("C:\\FILES\\LIST.BBS", "w+");
        ASSERT_NE(f, nullptr) << c.what;
        fputs(c.written, f);
        ASSERT_EQ(DosClose(f), 0) << c.what;

        std::string expected;
        for (const char *p = c.written; *p; p++)
            expected += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
        EXPECT_EQ(ReadHostFile("drive_c/FILES/LIST.BBS"), expected) << c.what;
        // Asked through the layer, and then on the disk itself.
        uint8_t attr = 0xFF;
        EXPECT_EQ(DosGetAttributes("C:\\FILES\\LIST.BBS", &attr), 0) << c.what;
        EXPECT_EQ(attr, 0) << c.what;
        EXPECT_EQ(GetDosAttrib("drive_c/FILES/LIST.BBS"), "<none>") << c.what;
        EXPECT_EQ(HostMode("drive_c/FILES/LIST.BBS"), 0640u) << c.what;
        // A new inode may reuse the old number, so only the rewrite is told.
        if (c.inPlace) {
            EXPECT_EQ(HostInode("drive_c/FILES/LIST.BBS"), before) << c.what;
        }
        if (std::string(c.oldName) != "LIST.BBS") {
            EXPECT_FALSE(HostExists(old)) << c.what;
        }
        if (c.hardLinked) {
            EXPECT_EQ(ReadHostFile("drive_c/OTHER.BBS"), c.oldBytes) << c.what;
            unlink("drive_c/OTHER.BBS");
        }
        unlink("drive_c/FILES/LIST.BBS");
    }
}

// A create for writing on a file of two links (the other name another
// program's) unlinks this name and makes a new file under it, with the owner
// and mode the old one had: the other name keeps the inode, its bytes, mode,
// stored attributes and time.
TEST_F(FileTest, ACreateOverAFileOfTwoLinksMakesThisNameAnew)
{
    const struct {
        const char *mode;
        std::string bytes;  // what "new\n" becomes on the disk
    } cases[] = {{"w", "new\r\n"}, {"wt", "new\r\n"}, {"w+", "new\r\n"}, {"wb", "new\n"}};
    const std::string list = "drive_c/FILES/LIST.TXT", other = "drive_c/OTHER.TXT";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        WriteHostFile(list, "shared\r\n");
        ASSERT_EQ(chmod(list.c_str(), 0640), 0);
        SetDosAttrib(list, "0x22");
        const struct timespec old[2] = {{100000000, 0}, {100000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, list.c_str(), old, 0), 0);
        ASSERT_EQ(link(list.c_str(), other.c_str()), 0);

        FILE *f = DosOpen("C:\\FILES\\LIST.TXT", c.mode);
        ASSERT_NE(f, nullptr);
        fputs("new\n", f);
        ASSERT_EQ(DosClose(f), 0);

        struct stat l, o;
        ASSERT_EQ(lstat(list.c_str(), &l), 0);
        ASSERT_EQ(lstat(other.c_str(), &o), 0);
        EXPECT_NE(l.st_ino, o.st_ino);
        EXPECT_EQ(o.st_nlink, 1u);
        EXPECT_EQ(ReadHostFile(other), "shared\r\n");
        EXPECT_EQ(o.st_mode & 07777, 0640u);
        EXPECT_EQ(GetDosAttrib(other), "0x22");
        EXPECT_EQ(o.st_mtim.tv_sec, 100000000);
        EXPECT_EQ(ReadHostFile(list), c.bytes);
        EXPECT_EQ(l.st_mode & 07777, 0640u);
        EXPECT_EQ(GetDosAttrib(list), "<none>");
        unlink(list.c_str());
        unlink(other.c_str());
    }
}

// In a child process: LIST.BBS deleted for its re-creation, created with
// one line, and the process ended with the list open or just closed.
static void RewriteThenExit(bool closeFirst)
{
    if (DosDeleteBeforeCreate("C:\\FILES\\LIST.BBS") != 0)
        _exit(2);
    FILE *f = DosOpen("C:\\FILES\\LIST.BBS", "w+");
    if (f == nullptr)
        _exit(3);
    fputs("last\n", f);
    if (closeFirst && DosClose(f) != 0)
        _exit(4);
    exit(0);
}

// A list rewritten in place and hidden at once ends hidden only, whatever
// it carried before; one closed and not hidden ends with no attribute, also
// when the next call hides another file, and when the process ends next.
TEST_F(FileTest, ARecreatedFileHiddenOrNotEndsWithTheAttributesOfANewOne)
{
    const struct {
        const char *before;
        bool hidden;
        const char *after;
    } cases[] = {
        {"0x2", true, "0x2"},
        {"0x22", true, "0x2"},
        {nullptr, true, "0x2"},
        {"0x2", false, "<none>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before != nullptr ? c.before : "none");
        WriteHostFile("drive_c/FILES/LIST.BBS", "old\r\n");
        WriteHostFile("drive_c/FILES/OTHER.BBS", "other\r\n");
        if (c.before != nullptr) {
            SetDosAttrib("drive_c/FILES/LIST.BBS", c.before);
        }
        ASSERT_EQ(DosDeleteBeforeCreate("C:\\FILES\\LIST.BBS"), 0);
        FILE *f = DosOpen("C:\\FILES\\LIST.BBS", "w+");
        ASSERT_NE(f, nullptr);
        fputs("new\n", f);
        ASSERT_EQ(DosClose(f), 0);
        ASSERT_EQ(DosSetHiddenOnly(c.hidden ? "C:\\FILES\\LIST.BBS" : "C:\\FILES\\OTHER.BBS"), 0);
        EXPECT_EQ(GetDosAttrib("drive_c/FILES/LIST.BBS"), c.after);
        EXPECT_EQ(ReadHostFile("drive_c/FILES/LIST.BBS"), "new\r\n");
    }

    // Closed as the last act of the program: no attribute either.
    WriteHostFile("drive_c/FILES/LIST.BBS", "old\r\n");
    SetDosAttrib("drive_c/FILES/LIST.BBS", "0x2");
    EXPECT_EXIT(RewriteThenExit(true), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadHostFile("drive_c/FILES/LIST.BBS"), "last\r\n");
    EXPECT_EQ(GetDosAttrib("drive_c/FILES/LIST.BBS"), "<none>");
}

TEST_F(FileTest, ARecreatedFileReadsBackAndDatesAsANewOne)
{
    // Read back through the same stream, only the new lines are there.
    WriteHostFile("drive_c/FILES/LIST.BBS", "old line one\r\nold line two\r\n");
    ASSERT_EQ(DosDeleteBeforeCreate("C:\\FILES\\LIST.BBS"), 0);
    FILE *f = DosOpen("C:\\FILES\\LIST.BBS", "w+");
    ASSERT_NE(f, nullptr);
    fputs("new\n", f);
    ASSERT_EQ(fseek(f, 0, SEEK_SET), 0);
    char line[64];
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "new\n");
    EXPECT_EQ(fgets(line, sizeof line, f), nullptr);
    ASSERT_EQ(DosClose(f), 0);
    EXPECT_EQ(ReadHostFile("drive_c/FILES/LIST.BBS"), "new\r\n");

    // An empty file left empty still takes the time of its creation.
    WriteHostFile("drive_c/FILES/EMPTY.BBS", "");
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, "drive_c/FILES/EMPTY.BBS", old, 0), 0);
    time_t start = time(nullptr);
    ASSERT_EQ(DosDeleteBeforeCreate("C:\\FILES\\EMPTY.BBS"), 0);
    f = DosOpen("C:\\FILES\\EMPTY.BBS", "w+");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(DosClose(f), 0);
    struct stat st;
    ASSERT_EQ(stat("drive_c/FILES/EMPTY.BBS", &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_GE(st.st_mtime, start);
}

// The descriptors of this process that name a deleted file.
static int DeletedFilesHeld()
{
    int held = 0;
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    while (struct dirent *d = readdir(dir)) {
        char link[300], target[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%s", d->d_name);
        ssize_t n = readlink(link, target, sizeof target - 1);
        if (n > 0) {
            target[n] = '\0';
            held += strstr(target, " (deleted)") != nullptr ? 1 : 0;
        }
    }
    closedir(dir);
    return held;
}

TEST_F(FileTest, ADeletedFileIsGoneAtOnceAndNothingOfItStaysHeld)
{
    struct DeleteCase {
        const char *what;
        size_t size;
        bool threads;
    } cases[] = {
        {"small", 4096, true},
        {"large, freed behind", 1 << 20, true},
        {"large, no thread to free it", 1 << 20, false},
    };
    int heldBefore = DeletedFilesHeld();
    ASSERT_GE(heldBefore, 0);
    for (const DeleteCase &c : cases) {
        SCOPED_TRACE(c.what);
        WorkRefuseThreads(!c.threads);
        WriteHostFile("drive_c/FILES/BIG.ZIP", std::string(c.size, 'z'));
        ASSERT_EQ(DosDelete("C:\\FILES\\BIG.ZIP"), 0);
        EXPECT_FALSE(HostExists("drive_c/FILES/BIG.ZIP"));
        EXPECT_FALSE(DosExists("C:\\FILES\\BIG.ZIP"));
        // The name is free again at once.
        WriteHostFile("drive_c/FILES/BIG.ZIP", "new");
        EXPECT_EQ(ReadHostFile("drive_c/FILES/BIG.ZIP"), "new");
        ASSERT_EQ(unlink("drive_c/FILES/BIG.ZIP"), 0);
        // A large file deleted is freed by a deferred close of the work-ahead
        // module after the delete returns: once those are settled, no file
        // deleted is held.
        WorkSettleDeferred();
        EXPECT_EQ(DeletedFilesHeld(), heldBefore);
    }
    WorkRefuseThreads(false);
}

TEST_F(FileTest, ADeleteBeforeCreateIsADeleteWhenTheCreateDoesNotFollow)
{
    // Another call comes first: the file is gone, as any delete leaves it.
    WriteHostFile("drive_c/FILES/LIST.BBS", "old\r\n");
    ASSERT_EQ(DosDeleteBeforeCreate("C:\\FILES\\LIST.BBS"), 0);
    EXPECT_FALSE(DosExists("C:\\FILES\\LIST.BBS"));
    EXPECT_FALSE(HostExists("drive_c/FILES/LIST.BBS"));

    // The create that follows fails: the file is gone too.
    WriteHostFile("drive_c/FILES/LIST.BBS", "old\r\n");
    ASSERT_EQ(DosDeleteBeforeCreate("C:\\FILES\\LIST.BBS"), 0);
    FaultInject(FAULT_CREATE, "LIST.BBS", false);
    EXPECT_EQ(DosOpen("C:\\FILES\\LIST.BBS", "w+"), nullptr);
    EXPECT_FALSE(HostExists("drive_c/FILES/LIST.BBS"));

    // A create of another name: the kept file is deleted before it.
    WriteHostFile("drive_c/FILES/LIST.BBS", "old\r\n");
    ASSERT_EQ(DosDeleteBeforeCreate("C:\\FILES\\LIST.BBS"), 0);
    FILE *f = DosOpen("C:\\FILES\\OTHER.BBS", "w+");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(DosClose(f), 0);
    EXPECT_FALSE(HostExists("drive_c/FILES/LIST.BBS"));

    // What a delete refuses, this refuses: the file stays as it was.
    WriteHostFile("drive_c/FILES/LIST.BBS", "old\r\n");
    SetDosAttrib("drive_c/FILES/LIST.BBS", "0x1");
    EXPECT_EQ(DosDeleteBeforeCreate("C:\\FILES\\LIST.BBS"), -1);
    EXPECT_EQ(ReadHostFile("drive_c/FILES/LIST.BBS"), "old\r\n");
    FaultInject(FAULT_DELETE, "LIST.BBS", false);
    SetDosAttrib("drive_c/FILES/LIST.BBS", "0x0");
    EXPECT_EQ(DosDeleteBeforeCreate("C:\\FILES\\LIST.BBS"), -1);
    EXPECT_EQ(ReadHostFile("drive_c/FILES/LIST.BBS"), "old\r\n");
}

TEST_F(FileTest, ARecreatedFileLeftOpenAtTheEndHoldsOnlyTheNewText)
{
    // The last DESCRIPT.ION is closed by the end of the program.
    WriteHostFile("drive_c/FILES/LIST.BBS", std::string(9000, 'o'));
    SetDosAttrib("drive_c/FILES/LIST.BBS", "0x2");
    EXPECT_EXIT(RewriteThenExit(false), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadHostFile("drive_c/FILES/LIST.BBS"), "last\r\n");
    EXPECT_EQ(GetDosAttrib("drive_c/FILES/LIST.BBS"), "<none>");
}

}  // namespace
