// Shared by the platform tests: a board in a temporary folder that the test
// works in, and small helpers that touch the host directly.
#pragma once
#include "platform/attributes.h"
#include "platform/clock.h"
#include "platform/dospath.h"
#include "platform/faults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// The lookup as a yes or no: found, or not found for whatever reason.
static inline bool DosLookupEntry(const char *dosPath, uint8_t *attr, int32_t *size)
{
    return DosFindEntry(dosPath, attr, size) == LOOKUP_FOUND;
}

// Gives each platform test a throwaway board folder, and helpers that read and change files with
// plain host calls, so a test can check the layer's work from outside. BoardTest::SetUp makes the
// folder, enters it and resets the layer's paths, faults and clock. Helpers given a relative path
// therefore work below the board home until TearDown leaves the folder and removes it. ZoneGuard
// stands apart and holds the time zone for one scope.
static inline int RemoveOne(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

static inline void RemoveTree(const std::string &path)
{
    // FTW_DEPTH visits the contents before their directory, so remove() finds each directory
    // empty. FTW_PHYS removes links such as dosdevices/c: themselves instead of walking through
    // them.
    nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

static inline void WriteHostFile(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(fclose(f), 0);
}

static inline std::string ReadHostFile(const std::string &path)
{
    std::string bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return "<missing>";
    int c;
    while ((c = fgetc(f)) != EOF)
        bytes.push_back((char)c);
    fclose(f);
    return bytes;
}

static inline bool HostExists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

static inline void SetDosAttrib(const std::string &path, const std::string &value)
{
    ASSERT_EQ(setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0), 0) << path;
}

static inline std::string GetDosAttrib(const std::string &path)
{
    char v[256];
    ssize_t n = getxattr(path.c_str(), "user.DOSATTRIB", v, sizeof v);
    return n < 0 ? "<none>" : std::string(v, (size_t)n);
}

static inline mode_t HostMode(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A board home in /tmp: dosdevices/c: -> ../drive_c (a relative link), and
// the test's current directory for its duration.
class BoardTest : public ::testing::Test {
protected:
    std::string home;
    std::string driveC;
    char savedCwd[4096];

    void SetUp() override
    {
        char pattern[] = "/tmp/korvant-platform-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home = pattern;
        driveC = home + "/drive_c";
        ASSERT_NE(getcwd(savedCwd, sizeof savedCwd), nullptr);
        ASSERT_EQ(chdir(home.c_str()), 0);
        ASSERT_EQ(mkdir("drive_c", 0755), 0);
        ASSERT_EQ(mkdir("dosdevices", 0755), 0);
        ASSERT_EQ(symlink("../drive_c", "dosdevices/c:"), 0);
        unsetenv("WINEPREFIX");
        // Paths the layer looked up under an earlier board home must not answer for this one.
        DosPathForget();
        FaultClearAll();
        ClockRelease();
    }

    void TearDown() override
    {
        FaultClearAll();
        ClockRelease();
        DosPathForget();
        ASSERT_EQ(chdir(savedCwd), 0);
        RemoveTree(home);
    }

    // Makes a directory (and its parents) below the board home.
    void MakeDirs(const std::string &relative)
    {
        std::string path;
        size_t at = 0;
        while (at != std::string::npos) {
            // For "a/b/c" the passes make "a", "a/b" and, once find gives npos, the whole path. A
            // directory that exists already makes mkdir fail, which is ignored.
            at = relative.find('/', at + 1);
            path = relative.substr(0, at);
            mkdir(path.c_str(), 0755);
        }
    }
};

// Sets TZ for one test and puts the old value back.
class ZoneGuard {
public:
    explicit ZoneGuard(const char *zone)
    {
        const char *old = getenv("TZ");
        hadZone = old != nullptr;
        // Copied, because the setenv below may invalidate the pointer from getenv.
        if (hadZone)
            saved = old;
        if (zone != nullptr)
            setenv("TZ", zone, 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ~ZoneGuard()
    {
        if (hadZone)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadZone;
    std::string saved;
};
