// DOS paths mapped onto the host: drives, separators, "." and "..", and
// names matched regardless of case.
#include "platform/attributes.h"
#include "platform/dospath.h"
#include "platform/files.h"
#include "platform_support.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace {

class PathTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        MakeDirs("drive_c/FILES/HAM");
        MakeDirs("drive_c/FILES/Games");
        WriteHostFile("drive_c/FILES/HAM/X.ZIP", "zip");
        WriteHostFile("drive_c/FILES/Games/Doom.Zip", "doom");
        WriteHostFile("drive_c/FILES/DUP.TXT", "upper");
        WriteHostFile("drive_c/FILES/dup.txt", "lower");
        WriteHostFile("drive_c/FILES/Dup.Txt", "mixed");
        // Drive D: is a directory spelt with a capital letter, not a link.
        MakeDirs("dosdevices/D:/DATA");
        WriteHostFile("dosdevices/D:/DATA/A.TXT", "a");
        WriteHostFile("KORVANT.CFG", "cfg");
        MakeDirs("sub");
    }
};

struct Mapping {
    const char *dos;
    const char *host;
};

TEST_F(PathTest, MapsDosPathsToHostPaths)
{
    static const Mapping cases[] = {
        // drive c: through a relative link, exact names
        {"C:\\FILES\\HAM\\X.ZIP", "dosdevices/c:/FILES/HAM/X.ZIP"},
        {"c:\\FILES\\HAM\\X.ZIP", "dosdevices/c:/FILES/HAM/X.ZIP"},
        // case-insensitive matches of directories and files
        {"C:\\files\\ham\\x.zip", "dosdevices/c:/FILES/HAM/X.ZIP"},
        {"C:\\FILES\\GAMES\\DOOM.ZIP", "dosdevices/c:/FILES/Games/Doom.Zip"},
        // an exact name wins over its case variants; otherwise the byte-wise first
        {"C:\\FILES\\dup.txt", "dosdevices/c:/FILES/dup.txt"},
        {"C:\\FILES\\Dup.Txt", "dosdevices/c:/FILES/Dup.Txt"},
        {"C:\\FILES\\dUP.tXT", "dosdevices/c:/FILES/DUP.TXT"},
        // separators: slashes, doubled and trailing separators
        {"C:/FILES/HAM/X.ZIP", "dosdevices/c:/FILES/HAM/X.ZIP"},
        {"C:\\\\FILES//HAM\\/X.ZIP", "dosdevices/c:/FILES/HAM/X.ZIP"},
        {"C:\\FILES\\HAM\\", "dosdevices/c:/FILES/HAM"},
        // "." dropped, ".." folded, never above the drive root
        {"C:\\FILES\\.\\HAM\\..\\HAM\\X.ZIP", "dosdevices/c:/FILES/HAM/X.ZIP"},
        {"C:\\..\\..\\FILES", "dosdevices/c:/FILES"},
        {"C:\\FILES\\..\\..\\..\\FILES\\HAM", "dosdevices/c:/FILES/HAM"},
        // the drive root, and a path taken from the drive root
        {"C:", "dosdevices/c:"},
        {"C:\\", "dosdevices/c:"},
        {"C:FILES\\HAM", "dosdevices/c:/FILES/HAM"},
        // missing components are kept as written
        {"C:\\FILES\\New.Txt", "dosdevices/c:/FILES/New.Txt"},
        {"C:\\files\\NewDir\\a.b", "dosdevices/c:/FILES/NewDir/a.b"},
        // drive entry spelt "D:"
        {"D:\\data\\a.txt", "dosdevices/D:/DATA/A.TXT"},
        {"d:DATA", "dosdevices/D:/DATA"},
        // without a drive: relative to the current directory, or from the host root
        {"KORVANT.CFG", "KORVANT.CFG"},
        {"korvant.cfg", "KORVANT.CFG"},
        {"FILES\\FILES.BBS", "FILES/FILES.BBS"},
        {".\\sub\\..\\korvant.cfg", "KORVANT.CFG"},
        {"SUB\\X", "sub/X"},
        {"\\tmp", "/tmp"},
        {"\\TMP", "/tmp"},
        {"\\..\\tmp", "/tmp"},
        {"\\", "/"},
    };
    for (const Mapping &c : cases) {
        char host[4096];
        ASSERT_TRUE(DosHostPath(c.dos, host, sizeof host)) << c.dos;
        EXPECT_STREQ(host, c.host) << c.dos;
    }
}

// The mapping without the disk, as a lookup tries it first: a plain path
// and the spellings that fold to it give the same host path; roots, paths
// above the drive and results too long give none.
TEST_F(PathTest, MapsWithoutTheDiskAsTheFoldingDoes)
{
    DosKnowDrive('C');
    std::string deep = "C:";
    for (int i = 0; i < 256; i++)
        deep += "\\D";
    const struct {
        const char *dos;
        const char *host;  // NULL: no mapping
    } cases[] = {
        {"C:\\FILES\\HAM\\X.ZIP", "dosdevices/c:/FILES/HAM/X.ZIP"},
        {"c:\\files\\ham\\x.zip", "dosdevices/c:/files/ham/x.zip"},
        {"C:\\FILES\\\\HAM\\X.ZIP", "dosdevices/c:/FILES/HAM/X.ZIP"},
        {"C:\\FILES\\HAM\\X.ZIP\\", "dosdevices/c:/FILES/HAM/X.ZIP"},
        {"C:\\FILES/HAM\\X.ZIP", "dosdevices/c:/FILES/HAM/X.ZIP"},
        {"C:/FILES/HAM/X.ZIP", "dosdevices/c:/FILES/HAM/X.ZIP"},
        {"C:\\FILES\\.\\HAM\\X.ZIP", "dosdevices/c:/FILES/HAM/X.ZIP"},
        {"C:\\FILES\\OTHER\\..\\HAM\\X.ZIP", "dosdevices/c:/FILES/HAM/X.ZIP"},
        {"C:\\.FILES\\..HAM\\X..ZIP", "dosdevices/c:/.FILES/..HAM/X..ZIP"},
        {"C:FILES\\HAM", "dosdevices/c:/FILES/HAM"},
        {"C:\\", nullptr},
        {"C:", nullptr},
        {"C:\\FILES\\..", nullptr},
        {"Q:\\FILES", nullptr},  // a drive not looked up
    };
    for (const auto &c : cases) {
        char host[256];
        bool mapped = DosEntryHostPath(c.dos, host, sizeof host);
        EXPECT_EQ(mapped, c.host != nullptr) << c.dos;
        if (mapped && c.host != nullptr) {
            EXPECT_STREQ(host, c.host) << c.dos;
        }
    }
    // 256 names are the most a path folds; one more is none, and a result
    // longer than the room is refused.
    char big[4096];
    EXPECT_TRUE(DosEntryHostPath(deep.c_str(), big, sizeof big));
    EXPECT_FALSE(DosEntryHostPath((deep + "\\D").c_str(), big, sizeof big));
    EXPECT_FALSE(DosEntryHostPath(deep.c_str(), big, 100));
    // The shortest spelling of the drive root serves the look-ahead's lookups.
    char shortest[256];
    ASSERT_TRUE(DosDirectHostPath("C:\\FILES\\HAM\\X.ZIP", shortest, sizeof shortest));
    EXPECT_STREQ(shortest, "drive_c/FILES/HAM/X.ZIP");
}

TEST_F(PathTest, UnmappedDriveFindsNothingAndCreatesNothing)
{
    char host[4096];
    EXPECT_FALSE(DosHostPath("E:\\FILES\\X.ZIP", host, sizeof host));
    EXPECT_FALSE(DosExists("E:\\FILES\\X.ZIP"));
    uint8_t attr;
    int32_t size;
    EXPECT_FALSE(DosLookupEntry("E:\\FILES", &attr, &size));
    EXPECT_EQ(DosOpen("E:\\NEW.TXT", "wb"), nullptr);
    EXPECT_EQ(DosOpen("E:\\NEW.TXT", "rb"), nullptr);
    EXPECT_FALSE(HostExists("dosdevices/e:/NEW.TXT"));
}

TEST_F(PathTest, DriveEntryMustBeADirectory)
{
    WriteHostFile("dosdevices/f:", "not a directory");
    ASSERT_EQ(symlink("../nowhere", "dosdevices/g:"), 0);
    char host[4096];
    EXPECT_FALSE(DosHostPath("F:\\X", host, sizeof host));
    EXPECT_FALSE(DosHostPath("G:\\X", host, sizeof host));
}

TEST_F(PathTest, DriveFolderComesFromWinePrefix)
{
    MakeDirs("prefix/dosdevices/c:/WINE");
    std::string prefix = home + "/prefix";
    setenv("WINEPREFIX", prefix.c_str(), 1);
    char host[4096];
    bool mapped = DosHostPath("C:\\wine", host, sizeof host);
    unsetenv("WINEPREFIX");
    ASSERT_TRUE(mapped);
    EXPECT_EQ(std::string(host), prefix + "/dosdevices/c:/WINE");
    // The drive folder is looked up once a run; in the next run, without
    // the setting, the board's own folder is used again.
    DosPathForget();
    ASSERT_TRUE(DosHostPath("C:\\FILES", host, sizeof host));
    EXPECT_STREQ(host, "dosdevices/c:/FILES");
}

TEST_F(PathTest, ResultThatDoesNotFitIsRefused)
{
    char host[12];
    EXPECT_FALSE(DosHostPath("C:\\FILES\\HAM\\X.ZIP", host, sizeof host));
    char exact[sizeof "dosdevices/c:/FILES"];
    EXPECT_TRUE(DosHostPath("C:\\FILES", exact, sizeof exact));
}

TEST_F(PathTest, FollowsTheCurrentDirectoryBetweenBoards)
{
    char host[4096];
    ASSERT_TRUE(DosHostPath("C:\\FILES\\HAM\\x.zip", host, sizeof host));
    EXPECT_STREQ(host, "dosdevices/c:/FILES/HAM/X.ZIP");
    // A second board whose drive C: spells the same directory differently.
    MakeDirs("board2/drive/files/ham");
    WriteHostFile("board2/drive/files/ham/x.ZIP", "other");
    MakeDirs("board2/dosdevices");
    ASSERT_EQ(symlink("../drive", "board2/dosdevices/C:"), 0);
    ASSERT_EQ(chdir("board2"), 0);
    DosPathForget();
    ASSERT_TRUE(DosHostPath("C:\\FILES\\HAM\\X.ZIP", host, sizeof host));
    EXPECT_STREQ(host, "dosdevices/C:/files/ham/x.ZIP");
    ASSERT_EQ(chdir(home.c_str()), 0);
}

static std::vector<std::string> EntriesOf(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    while (struct dirent *e = d ? readdir(d) : nullptr)
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    if (d)
        closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(PathTest, CreatingOverACaseVariantReusesTheEntry)
{
    WriteHostFile("drive_c/FILES/HAM/ReadMe.Txt", "old text");
    FILE *f = DosOpen("C:\\FILES\\HAM\\README.TXT", "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(DosWrite("new", 3, 1, f), 1u);
    ASSERT_EQ(DosClose(f), 0);
    EXPECT_EQ(EntriesOf("drive_c/FILES/HAM"), (std::vector<std::string>{"ReadMe.Txt", "X.ZIP"}));
    EXPECT_EQ(ReadHostFile("drive_c/FILES/HAM/ReadMe.Txt"), "new");

    // A new file takes the name as written.
    f = DosOpen("c:\\files\\ham\\NewOne.Txt", "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(DosClose(f), 0);
    EXPECT_TRUE(HostExists("drive_c/FILES/HAM/NewOne.Txt"));
}

TEST_F(PathTest, OwnCreatesDeletesAndRenamesKeepListingsTrue)
{
    // The misses below read and cache the listing of FILES\HAM.
    EXPECT_FALSE(DosExists("C:\\FILES\\HAM\\LATER.TXT"));
    EXPECT_FALSE(DosExists("C:\\FILES\\HAM\\OTHER.TXT"));
    FILE *f = DosOpen("C:\\FILES\\HAM\\later.txt", "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(DosClose(f), 0);
    EXPECT_TRUE(DosExists("C:\\FILES\\HAM\\LATER.TXT"));
    ASSERT_EQ(DosRename("C:\\FILES\\HAM\\LATER.TXT", "C:\\FILES\\HAM\\other.txt"), 0);
    EXPECT_FALSE(DosExists("C:\\FILES\\HAM\\LATER.TXT"));
    EXPECT_TRUE(DosExists("C:\\FILES\\HAM\\OTHER.TXT"));
    ASSERT_EQ(DosDelete("C:\\FILES\\HAM\\OTHER.TXT"), 0);
    EXPECT_FALSE(DosExists("C:\\FILES\\HAM\\other.txt"));
    EXPECT_EQ(EntriesOf("drive_c/FILES/HAM"), (std::vector<std::string>{"X.ZIP"}));
}

TEST_F(PathTest, ForgetSeesChangesMadeBehindTheLayersBack)
{
    EXPECT_FALSE(DosExists("C:\\FILES\\HAM\\BEHIND.TXT"));
    WriteHostFile("drive_c/FILES/HAM/behind.txt", "x");
    DosPathForget();
    char host[4096];
    ASSERT_TRUE(DosHostPath("C:\\FILES\\HAM\\BEHIND.TXT", host, sizeof host));
    EXPECT_STREQ(host, "dosdevices/c:/FILES/HAM/behind.txt");
}

// A directory changed behind the layer's back is read again at its next
// lookup, once its time says so: the index of its names is as new as the
// directory. The times are set apart, as a change a tick later would.
TEST_F(PathTest, ADirectoryChangedBehindTheLayersBackIsReadAgain)
{
    const struct {
        const char *what;
        const char *make;    // made behind the layer's back
        const char *remove;  // removed behind its back
        const char *host;    // what C:\FILES\HAM\LATE.TXT then maps to
    } cases[] = {
        {"a name in another case appears", "late.txt", nullptr, "dosdevices/c:/FILES/HAM/late.txt"},
        {"a byte-wise earlier spelling appears", "Late.txt", nullptr, "dosdevices/c:/FILES/HAM/Late.txt"},
        {"the spelling found goes", nullptr, "Late.txt", "dosdevices/c:/FILES/HAM/late.txt"},
        {"the last spelling goes", nullptr, "late.txt", "dosdevices/c:/FILES/HAM/LATE.TXT"},
    };
    // Seen through the directory spelt otherwise, as a lower-case board has it.
    const char *dos = "C:\\files\\ham\\LATE.TXT";
    char host[4096];
    ASSERT_TRUE(DosHostPath(dos, host, sizeof host));
    EXPECT_STREQ(host, "dosdevices/c:/FILES/HAM/LATE.TXT");
    time_t at = 1000000000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.make != nullptr)
            WriteHostFile(std::string("drive_c/FILES/HAM/") + c.make, "x");
        if (c.remove != nullptr) {
            ASSERT_EQ(unlink((std::string("drive_c/FILES/HAM/") + c.remove).c_str()), 0);
        }
        at += 10;
        const struct timespec times[2] = {{at, 0}, {at, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, "drive_c/FILES/HAM", times, 0), 0);
        ASSERT_TRUE(DosHostPath(dos, host, sizeof host));
        EXPECT_STREQ(host, c.host);
    }
}

// Names compare as FAT compares them: ASCII letters without regard to case,
// every other byte as it is; over a prefix, only its bytes count.
TEST(NameCompare, AsciiLettersOnlyIgnoreCase)
{
    struct Case {
        const char *a, *b;
        size_t n;  // 0: the whole names
        int sign;
    };
    const Case cases[] = {
        {"FILES.BBS", "files.bbs", 0, 0},
        {"Doom.Zip", "DOOM.ZIP", 0, 0},
        {"A", "B", 0, -1},
        {"b", "A", 0, 1},
        {"\x84", "\x8E", 0, -1},  // a-umlaut and A-umlaut of code page 437: other bytes
        {"ABC", "AB", 0, 1},
        {"c:\\files\\ham", "C:\\FILES", 8, 0},
        {"c:\\files\\ham", "C:\\FILES", 9, 1},
        {"C:", "c", 2, 1},
        {"ab", "AB", 5, 0},
    };
    for (const Case &c : cases) {
        int got = c.n == 0 ? CompareNamesIgnoringCase(c.a, c.b) : CompareNamesIgnoringCaseN(c.a, c.b, c.n);
        int sign = got < 0 ? -1 : got > 0 ? 1 : 0;
        EXPECT_EQ(sign, c.sign) << c.a << " / " << c.b << " over " << c.n;
    }
}

// Within a bracket of held lookups each call sees what the layer's own
// calls before it changed: the steps of a list switch on a hidden
// read-only list, then the new list under the name as written.
TEST_F(PathTest, HeldLookupsFollowTheLayersOwnChanges)
{
    const std::string list = "drive_c/FILES/HAM/LIST.TXT";
    WriteHostFile(list, "old");
    SetDosAttrib(list, "0x3");
    ASSERT_EQ(chmod(list.c_str(), 0440), 0);
    const char *dos = "C:\\FILES\\HAM\\LIST.TXT";
    DosHoldLookups();
    EXPECT_TRUE(DosExists(dos));
    EXPECT_EQ(DosEntryKind(dos), ENTRY_FILE);
    errno = 0;
    EXPECT_EQ(DosDelete(dos), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(DosClearReadOnly(dos), 0);
    EXPECT_EQ(DosDelete(dos), 0);
    EXPECT_FALSE(DosExists(dos));
    EXPECT_EQ(DosEntryKind(dos), ENTRY_NONE);
    errno = 0;
    EXPECT_EQ(DosDelete(dos), -1);
    EXPECT_EQ(errno, ENOENT);
    FILE *f = DosOpen("C:\\FILES\\HAM\\list.txt", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(DosExists(dos));
    EXPECT_EQ(DosEntryKind(dos), ENTRY_FILE);
    char host[4096];
    ASSERT_TRUE(DosHostPath(dos, host, sizeof host));
    EXPECT_STREQ(host, "dosdevices/c:/FILES/HAM/list.txt");
    DosReleaseLookups();
    fputs("new\n", f);
    ASSERT_EQ(DosClose(f), 0);
    EXPECT_EQ(EntriesOf("drive_c/FILES/HAM"), (std::vector<std::string>{"X.ZIP", "list.txt"}));
    EXPECT_EQ(ReadHostFile("drive_c/FILES/HAM/list.txt"), "new\r\n");
    // The old list's mode once it was made writable, not hidden.
    EXPECT_EQ(HostMode("drive_c/FILES/HAM/list.txt"), 0640u);
    EXPECT_EQ(GetDosAttrib("drive_c/FILES/HAM/list.txt"), "<none>");
}

// Within a bracket too, the fault seam sees every lookup: a listing that
// fails once fails one call, and the next call on the same name reads it.
TEST_F(PathTest, HeldLookupsLetTheSeamSeeEveryLookup)
{
    const char *dos = "C:\\FILES\\HAM\\x.zip";
    DosHoldLookups();
    FaultInject(FAULT_LISTING, "x.zip", false);
    EXPECT_EQ(DosEntryKind(dos), ENTRY_OTHER);
    EXPECT_EQ(DosEntryKind(dos), ENTRY_FILE);
    char host[4096];
    ASSERT_TRUE(DosHostPath(dos, host, sizeof host));
    EXPECT_STREQ(host, "dosdevices/c:/FILES/HAM/X.ZIP");
    DosReleaseLookups();
}

// After the bracket every call looks at the disk again, so changes made
// behind the layer's back are seen.
TEST_F(PathTest, AfterHeldLookupsChangesBehindTheLayersBackAreSeen)
{
    const char *dos = "C:\\FILES\\HAM\\X.ZIP";
    const std::string x = "drive_c/FILES/HAM/X.ZIP";
    DosHoldLookups();
    EXPECT_TRUE(DosExists(dos));
    EXPECT_EQ(DosClearReadOnly(dos), 0);
    DosReleaseLookups();
    SetDosAttrib(x, "0x21");
    errno = 0;
    EXPECT_EQ(DosDelete(dos), -1);
    EXPECT_EQ(errno, EACCES);
    ASSERT_EQ(unlink(x.c_str()), 0);
    EXPECT_FALSE(DosExists(dos));
    EXPECT_EQ(DosEntryKind(dos), ENTRY_NONE);
}

// A directory reached through a link is the same directory: a file the
// layer makes there is found through the other path too. The directory's
// time is held still, as it stays within one tick of the clock, so that
// only the layer's own bookkeeping can keep its listing true.
TEST_F(PathTest, ACreateThroughALinkedDirectoryKeepsItsListingTrue)
{
    ASSERT_EQ(symlink("HAM", "drive_c/FILES/LINK"), 0);
    const struct timespec still[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, "drive_c/FILES/HAM", still, 0), 0);
    EXPECT_FALSE(DosExists("C:\\FILES\\HAM\\NEW.TXT"));
    FILE *f = DosOpen("C:\\FILES\\LINK\\new.txt", "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(DosClose(f), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, "drive_c/FILES/HAM", still, 0), 0);
    EXPECT_TRUE(DosExists("C:\\FILES\\HAM\\NEW.TXT"));
    char host[4096];
    ASSERT_TRUE(DosHostPath("C:\\FILES\\HAM\\NEW.TXT", host, sizeof host));
    EXPECT_STREQ(host, "dosdevices/c:/FILES/HAM/new.txt");
}

// A link that leads nowhere keeps its own name even beside a file whose
// name differs only in case: the exact spelling wins, and a delete takes
// the link, never the other file.
TEST_F(PathTest, ADanglingLinkKeepsItsNameBesideACaseVariant)
{
    ASSERT_EQ(symlink("NOWHERE", "drive_c/FILES/HAM/GONE.TXT"), 0);
    WriteHostFile("drive_c/FILES/HAM/gone.txt", "kept");
    const char *dos = "C:\\FILES\\HAM\\GONE.TXT";
    char host[4096];
    ASSERT_TRUE(DosHostPath(dos, host, sizeof host));
    EXPECT_STREQ(host, "dosdevices/c:/FILES/HAM/GONE.TXT");
    EXPECT_TRUE(DosExists(dos));
    EXPECT_EQ(DosEntryKind(dos), ENTRY_FILE);
    EXPECT_FALSE(DosLookupEntry(dos, nullptr, nullptr));
    EXPECT_EQ(DosDelete(dos), 0);
    EXPECT_EQ(EntriesOf("drive_c/FILES/HAM"), (std::vector<std::string>{"X.ZIP", "gone.txt"}));
    ASSERT_TRUE(DosHostPath(dos, host, sizeof host));
    EXPECT_STREQ(host, "dosdevices/c:/FILES/HAM/gone.txt");
    EXPECT_EQ(ReadHostFile(host), "kept");
}

}  // namespace
