// The platform layer on its own, beside an outside folder: outside the
// drives, the base directory and the current directory every write fails and
// nothing changes, a drive-less path never climbs above the current
// directory, and a link in a file's place is never written through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "board_fixture.h"
#include "confinement_fixture.h"
#include "platform/attributes.h"
#include "platform/dospath.h"
#include "platform/files.h"
#include "platform_support.h"

namespace {

class ConfinedLayer : public BoardTest {
protected:
    OutsideFolder outside;
    void SetUp() override
    {
        BoardTest::SetUp();
        ASSERT_FALSE(outside.path.empty());
        MakeDirs("drive_c/BBS");
        MakeDirs("drive_c/FILES");
        WriteHostFile("drive_c/FILES/IN.TXT", "inside");
        DosSetBaseDirectory("C:\\BBS\\");
    }
    void TearDown() override
    {
        DosSetBaseDirectory("");
        BoardTest::TearDown();
    }
    std::string Out(const std::string &name) const { return "\\tmp\\" + outside.name + "\\" + name; }
};

TEST_F(ConfinedLayer, DriveLessRelativePathsNeverClimbAboveTheCurrentDirectory)
{
    const std::string o = outside.name;
    const struct {
        std::string dos;
        std::string host;
    } cases[] = {
        {"..\\KORVANT.CFG", "KORVANT.CFG"},
        {"..\\..\\..\\tmp\\" + o + "\\X.ZIP", "tmp/" + o + "/X.ZIP"},
        {"../../../tmp/" + o + "/X.ZIP", "tmp/" + o + "/X.ZIP"},
        {"..\\../..\\tmp/" + o + "\\FILES/..\\X.ZIP", "tmp/" + o + "/X.ZIP"},
        {"sub\\..\\..\\..\\X", "X"},
        {"..\\..", "."},
        {"\\..\\..\\tmp\\" + o, "/tmp/" + o},
        {"C:\\..\\..\\tmp\\" + o, "dosdevices/c:/tmp/" + o},
    };
    for (const auto &c : cases) {
        char host[4096];
        ASSERT_TRUE(DosHostPath(c.dos.c_str(), host, sizeof host)) << c.dos;
        EXPECT_EQ(std::string(host), c.host) << c.dos;
    }
    // A create that climbs lands in the current directory, or fails there.
    const std::map<std::string, std::string> before = TreeSnapshot(outside.path);
    EXPECT_EQ(DosOpen(("..\\..\\..\\tmp\\" + o + "\\NEW.TXT").c_str(), "w"), nullptr);
    FILE *f = DosOpen("..\\..\\NEW.TXT", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(DosClose(f), 0);
    EXPECT_TRUE(HostExists(home + "/NEW.TXT"));
    EXPECT_EQ(TreeSnapshot(outside.path), before);
}

// Outside the drives, the base directory and the current directory every
// write fails as a DOS call refused access, and nothing there changes;
// reading there is no write and works.
TEST_F(ConfinedLayer, WritesOutsideTheWriteAreaFailWithEaccesAndChangeNothing)
{
    const std::map<std::string, std::string> before = TreeSnapshot(outside.path);
    const struct {
        const char *what;
        std::function<bool()> call;  // true when the call failed
    } calls[] = {
        {"create a new file", [&] { return DosOpen(Out("X.TXT").c_str(), "w") == nullptr; }},
        {"empty a file", [&] { return DosOpen(Out("victim.txt").c_str(), "wb") == nullptr; }},
        {"empty a file for reading back", [&] { return DosOpen(Out("victim.txt").c_str(), "w+") == nullptr; }},
        {"create over a name in another case", [&] { return DosOpen(Out("DESCRIPT.ION").c_str(), "w") == nullptr; }},
        {"delete", [&] { return DosDelete(Out("victim.txt").c_str()) == -1; }},
        {"delete in another case", [&] { return DosDelete(Out("DESCRIPT.ION").c_str()) == -1; }},
        {"rename from outside", [&] { return DosRename(Out("victim.txt").c_str(), "C:\\FILES\\MOVED.TXT") == -1; }},
        {"rename to outside", [&] { return DosRename("C:\\FILES\\IN.TXT", Out("IN.TXT").c_str()) == -1; }},
        {"hide", [&] { return DosSetHiddenOnly(Out("victim.txt").c_str()) == -1; }},
        {"clear read-only", [&] { return DosClearReadOnly(Out("readonly.txt").c_str()) == -1; }},
        {"keep as old outside", [&] { return DosKeepAsOld("C:\\FILES\\IN.TXT", Out("OLD.TXT").c_str()) == -1; }},
        {"replace outside", [&] { return DosReplace("C:\\FILES\\IN.TXT", Out("victim.txt").c_str()) == -1; }},
    };
    for (const auto &c : calls) {
        errno = 0;
        EXPECT_TRUE(c.call()) << c.what;
        EXPECT_EQ(errno, EACCES) << c.what;
        EXPECT_EQ(TreeSnapshot(outside.path), before) << c.what;
    }
    EXPECT_EQ(ReadHostFile("drive_c/FILES/IN.TXT"), "inside");
    EXPECT_FALSE(HostExists("drive_c/FILES/MOVED.TXT"));
    FILE *f = DosOpen(Out("victim.txt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char bytes[32] = "";
    EXPECT_EQ(DosRead(bytes, 1, 14, f), 14u);
    EXPECT_EQ(std::string(bytes, 14), "victim bytes\r\n");
    EXPECT_EQ(DosClose(f), 0);
}

// Through a drive whose root is the host's root nothing is written, except
// where the path really ends in the board's own places.
TEST_F(ConfinedLayer, TheHostRootDriveIsNoWriteArea)
{
    ASSERT_EQ(symlink("/", "dosdevices/z:"), 0);
    const std::map<std::string, std::string> before = TreeSnapshot(outside.path);
    const std::string z = "Z:\\tmp\\" + outside.name + "\\";
    EXPECT_TRUE(DosOnHostRootDrive(z.c_str()));
    EXPECT_FALSE(DosOnHostRootDrive("C:\\FILES\\FILES.BBS"));
    EXPECT_FALSE(DosOnHostRootDrive("\\tmp\\FILES.BBS"));
    const struct {
        const char *what;
        std::function<bool()> call;  // true when the call failed
    } calls[] = {
        {"create", [&] { return DosOpen((z + "FILES.BBS").c_str(), "w") == nullptr; }},
        {"empty", [&] { return DosOpen((z + "victim.txt").c_str(), "wb") == nullptr; }},
        {"delete", [&] { return DosDelete((z + "victim.txt").c_str()) == -1; }},
        {"hide", [&] { return DosSetHiddenOnly((z + "victim.txt").c_str()) == -1; }},
        {"clear read-only", [&] { return DosClearReadOnly((z + "readonly.txt").c_str()) == -1; }},
    };
    for (const auto &c : calls) {
        errno = 0;
        EXPECT_TRUE(c.call()) << c.what;
        EXPECT_EQ(errno, EACCES) << c.what;
        EXPECT_EQ(TreeSnapshot(outside.path), before) << c.what;
    }
    // The same drive into the board's own file area.
    std::string inside = "Z:" + home + "/drive_c/FILES/Z.TXT";
    for (char &ch : inside)
        if (ch == '/')
            ch = '\\';
    FILE *f = DosOpen(inside.c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(DosClose(f), 0);
    EXPECT_TRUE(HostExists("drive_c/FILES/Z.TXT"));
}

// Inside the area a link in a file's place is never written through: a
// create replaces the link, a delete or rename takes the link itself,
// attributes never reach the target.
TEST_F(ConfinedLayer, ALinkInAFilesPlaceIsNeverFollowedForAWrite)
{
    const std::map<std::string, std::string> before = TreeSnapshot(outside.path);
    const std::string dir = "drive_c/FILES/";
    ASSERT_EQ(symlink(outside.At("victim.txt").c_str(), (dir + "LIVE.TXT").c_str()), 0);
    ASSERT_EQ(symlink(outside.At("gone.txt").c_str(), (dir + "GONE.TXT").c_str()), 0);
    ASSERT_EQ(symlink(outside.At("readonly.txt").c_str(), (dir + "RO.TXT").c_str()), 0);
    ASSERT_EQ(symlink(outside.At("victim.txt").c_str(), (dir + "HIDE.TXT").c_str()), 0);
    ASSERT_EQ(symlink(outside.At("victim.txt").c_str(), (dir + "DEL.TXT").c_str()), 0);
    ASSERT_EQ(symlink(outside.At("victim.txt").c_str(), (dir + "REN.TXT").c_str()), 0);

    for (const char *name : {"LIVE.TXT", "GONE.TXT"}) {
        FILE *f = DosOpen((std::string("C:\\FILES\\") + name).c_str(), "w");
        ASSERT_NE(f, nullptr) << name;
        fputs("new\n", f);
        EXPECT_EQ(DosClose(f), 0);
        EXPECT_EQ(TypeOf(dir + name), (mode_t)S_IFREG) << name;
        EXPECT_EQ(ReadHostFile(dir + name), "new\r\n") << name;
    }
    EXPECT_EQ(DosClearReadOnly("C:\\FILES\\RO.TXT"), 0);
    EXPECT_EQ(HostMode(outside.At("readonly.txt")), (mode_t)0444);
    EXPECT_EQ(DosSetHiddenOnly("C:\\FILES\\HIDE.TXT"), -1);
    EXPECT_EQ(DosDelete("C:\\FILES\\DEL.TXT"), 0);
    EXPECT_FALSE(HostExists(dir + "DEL.TXT"));
    EXPECT_EQ(DosRename("C:\\FILES\\REN.TXT", "C:\\FILES\\MOVED.TXT"), 0);
    EXPECT_EQ(TypeOf(dir + "MOVED.TXT"), (mode_t)S_IFLNK);
    EXPECT_EQ(TreeSnapshot(outside.path), before);
}

// A writable file outside the area, with nothing to change, still refuses
// the change of read-only as one with something to change does.
TEST_F(ConfinedLayer, ClearingReadOnlyOutsideTheAreaFailsEvenWithNothingToChange)
{
    const std::map<std::string, std::string> before = TreeSnapshot(outside.path);
    for (const char *name : {"victim.txt", "X.ZIP"}) {
        errno = 0;
        EXPECT_EQ(DosClearReadOnly(Out(name).c_str()), -1) << name;
        EXPECT_EQ(errno, EACCES) << name;
    }
    EXPECT_EQ(TreeSnapshot(outside.path), before);
    EXPECT_EQ(HostMode(outside.At("victim.txt")), (mode_t)0644);
    EXPECT_EQ(GetDosAttrib(outside.At("victim.txt")), "0x20");
}

}  // namespace
