// A board whose names are in lower case on disk, while its labels spell them
// as DOS does, runs as its twin whose names match the labels: the same label
// file, lists, index and screen, apart from the names on disk.
#include <gtest/gtest.h>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>

#include "board_fixture.h"
#include "platform/clock.h"

namespace {

// One spelling: a label of C:\FILES\AREA, the entries that stand for it on
// each board (name and size), and the size the run gives the label (-1:
// dropped).
struct Spelling {
    const char *what;
    const char *label;
    std::vector<std::pair<const char *, size_t>> matched;
    std::vector<std::pair<const char *, size_t>> lower;
    int32_t size;
};

const Spelling SPELLINGS[] = {
    {"the exact name in a directory spelt otherwise", "EXACT.ZIP", {{"EXACT.ZIP", 10}}, {{"EXACT.ZIP", 10}}, 10},
    {"the name in another case", "OTHER.ZIP", {{"OTHER.ZIP", 20}}, {{"other.zip", 20}}, 20},
    {"two entries differing only in case, one exact",
     "TWIN.ZIP",
     {{"TWIN.ZIP", 30}, {"twin.zip", 35}},
     {{"twin.zip", 35}, {"TWIN.ZIP", 30}},
     30},
    // Neither is exact: the byte-wise first, "Pair.zip" before "pair.zip".
    {"two entries differing only in case, neither exact",
     "PAIR.ZIP",
     {{"PAIR.ZIP", 40}},
     {{"pair.zip", 45}, {"Pair.zip", 40}},
     40},
    {"no entry in any case", "GONE.ZIP", {}, {}, -1},
};

const int32_t STAMP = 852076800;  // 1 January 1997, 00:00 UTC

// The board with its names as written (`lower` false), or its twin with
// every directory under the drive root in lower case and the entries of the
// table as the twin spells them. On the twin, old lists in lower case stand
// where the run makes FILES.BBS and DESCRIPT.ION: it replaces them, a delete
// and a create in another case than the entry that stood there.
void LayOut(Board &board, bool lower)
{
    const std::string bbs = lower ? "bbs" : "BBS";
    const std::string files = lower ? "files" : "FILES";
    const std::string area = files + (lower ? "/area" : "/AREA");
    const std::string deep = area + (lower ? "/deep" : "/DEEP");
    if (lower)
        rename(board.OnC("BBS").c_str(), board.OnC("bbs").c_str());
    board.MakeDir(lower ? "uploads" : "UPLOADS");
    board.WriteDefaultConfig();
    std::vector<Label> labels = {
        {"C:\\FILES\\AREA", "The area", STAMP, 0},
        {"C:\\FILES\\AREA\\DEEP", "Deeper down", STAMP, 0},
        {"C:\\FILES\\AREA\\DEEP\\DOWN.ZIP", "Two directories down", STAMP + 60, 1},
    };
    board.MakeFile(deep + (lower ? "/down.zip" : "/DOWN.ZIP"), 50);
    int minute = 2;
    for (const Spelling &s : SPELLINGS) {
        labels.push_back({std::string("C:\\FILES\\AREA\\") + s.label, s.what, STAMP + 60 * minute++, 1});
        for (const auto &entry : lower ? s.lower : s.matched)
            board.MakeFile(area + "/" + entry.first, entry.second);
    }
    if (lower) {
        board.WriteText(board.OnC(area + "/files.bbs"), "old list, longer than the new one will be\r\n");
        board.WriteText(board.OnC(deep + "/descript.ion"), "old\r\n");
    }
    // Shuffled: the run sorts them.
    std::reverse(labels.begin(), labels.end());
    board.WriteLabels(labels, bbs + "/YAPPLBL.SYS");
}

RunResult RunAt1997(const Board &board)
{
    return board.Run({"FDI"}, [] {
        setenv("TZ", "UTC0", 1);
        tzset();
        ClockFix(STAMP + 86400 * 40);
    });
}

std::vector<std::string> Entries(const std::string &hostDir)
{
    std::vector<std::string> names;
    DIR *dir = opendir(hostDir.c_str());
    while (struct dirent *e = dir != nullptr ? readdir(dir) : nullptr)
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    if (dir != nullptr)
        closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OtherCaseBoard, RunsAsItsTwinWhoseCaseMatches)
{
    Board matched, lower;
    LayOut(matched, false);
    LayOut(lower, true);
    RunResult a = RunAt1997(matched);
    RunResult b = RunAt1997(lower);
    ASSERT_EQ(a.status, 0) << a.errors;
    ASSERT_EQ(b.status, 0) << b.errors;
    EXPECT_EQ(b.screen, a.screen);
    EXPECT_EQ(b.errors, a.errors);

    // The labels: each spelling's size as the table gives it, on both.
    std::string sys = ReadFile(matched.OnC("BBS/YAPPLBL.SYS"));
    EXPECT_EQ(ReadFile(lower.OnC("bbs/YAPPLBL.SYS")), sys);
    std::map<std::string, int32_t> sizes;
    for (const LabelRecord &r : ReadRecords(matched.OnC("BBS/YAPPLBL.SYS")))
        sizes[r.path] = r.size;
    std::map<std::string, int32_t> expected = {
        {"C:\\FILES\\AREA", 0}, {"C:\\FILES\\AREA\\DEEP", 0}, {"C:\\FILES\\AREA\\DEEP\\DOWN.ZIP", 50}};
    for (const Spelling &s : SPELLINGS)
        if (s.size >= 0)
            expected[std::string("C:\\FILES\\AREA\\") + s.label] = s.size;
    EXPECT_EQ(sizes, expected);

    // The index and the lists, byte for byte.
    EXPECT_EQ(ReadFile(lower.OnC("bbs/INDEX.TXT")), ReadFile(matched.OnC("BBS/INDEX.TXT")));
    const struct {
        const char *matched;
        const char *lower;
    } lists[] = {
        {"FILES/AREA/FILES.BBS", "files/area/FILES.BBS"},
        {"FILES/AREA/DESCRIPT.ION", "files/area/DESCRIPT.ION"},
        {"FILES/AREA/DEEP/FILES.BBS", "files/area/deep/FILES.BBS"},
        {"FILES/AREA/DEEP/DESCRIPT.ION", "files/area/deep/DESCRIPT.ION"},
    };
    for (const auto &l : lists) {
        SCOPED_TRACE(l.matched);
        ASSERT_TRUE(FileExists(matched.OnC(l.matched)));
        EXPECT_EQ(ReadFile(lower.OnC(l.lower)), ReadFile(matched.OnC(l.matched)));
    }
    // The lists that stood in another case were replaced by the lists under
    // their names as written; no second entry of a name was made.
    EXPECT_EQ(Entries(lower.OnC("files/area")),
              (std::vector<std::string>{"DESCRIPT.ION", "EXACT.ZIP", "FILES.BBS", "Pair.zip", "TWIN.ZIP", "deep",
                                        "other.zip", "pair.zip", "twin.zip"}));
    EXPECT_EQ(Entries(lower.OnC("files/area/deep")),
              (std::vector<std::string>{"DESCRIPT.ION", "FILES.BBS", "down.zip"}));
}

// A second night on the twin, after the first one made its lists, and with
// each label's directory read by the look-ahead of the first: the same again.
TEST(OtherCaseBoard, ASecondNightRunsAsTheFirst)
{
    Board matched, lower;
    LayOut(matched, false);
    LayOut(lower, true);
    for (int night = 1; night <= 2; night++) {
        SCOPED_TRACE(night);
        RunResult a = RunAt1997(matched);
        RunResult b = RunAt1997(lower);
        ASSERT_EQ(a.status, 0) << a.errors;
        ASSERT_EQ(b.status, 0) << b.errors;
        EXPECT_EQ(b.screen, a.screen);
        EXPECT_EQ(ReadFile(lower.OnC("bbs/YAPPLBL.SYS")), ReadFile(matched.OnC("BBS/YAPPLBL.SYS")));
        EXPECT_EQ(ReadFile(lower.OnC("bbs/INDEX.TXT")), ReadFile(matched.OnC("BBS/INDEX.TXT")));
        EXPECT_EQ(ReadFile(lower.OnC("files/area/FILES.BBS")), ReadFile(matched.OnC("FILES/AREA/FILES.BBS")));
    }
}

}  // namespace
