// The work of the writing pass done ahead on threads of its own: the new
// label file, the list lines and index entries, and the lists looked up
// ahead, each as a run without those threads makes it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "board_fixture.h"
#include "platform/faults.h"
#include "platform/platform.h"
#include "writing_pass_fixture.h"

namespace {

// YAPPLBL.NEW is written ahead of the pass, from the sorted table, by a
// thread of its own: over more records than three of its buffers, with runs
// of one path at a buffer's edges, at the start and at the end, the new
// label file is the one that a run without any thread writes, and holds
// each path once, in order.
TEST_F(WritingRun, NewLabelsWrittenAheadAreThoseThePassWrites)
{
    const int files = 1600;
    const int copied[] = {0, 510, 511, 512, 1023, 1024, files - 1};
    std::vector<Label> labels;
    for (int i = 0; i < files; i++) {
        char host[32], dos[32];
        snprintf(host, sizeof host, "FILES/F%04d.ZIP", i);
        snprintf(dos, sizeof dos, "C:\\FILES\\F%04d.ZIP", i);
        board.MakeFile(host, (size_t)(i % 40 + 1));
        labels.push_back({dos, "File", 1000 + i, i % 40 + 1});
        for (int c : copied)
            if (c == i) {
                labels.push_back({dos, "Copy one", 1, i % 40 + 1});
                labels.push_back({dos, "Copy two", 2, i % 40 + 1});
            }
    }
    // In no order the sort could keep.
    for (size_t i = 0; i < labels.size(); i++)
        std::swap(labels[i], labels[(i * 7919) % labels.size()]);
    board.WriteLabels(labels);
    Board plain;
    plain.WriteDefaultConfig();
    for (int i = 0; i < files; i++) {
        char host[32];
        snprintf(host, sizeof host, "FILES/F%04d.ZIP", i);
        plain.MakeFile(host, (size_t)(i % 40 + 1));
    }
    plain.WriteLabels(labels);

    RunResult run = board.Run({"FDI"});
    ASSERT_EQ(run.status, 0) << run.errors;
    RunResult alone = plain.Run({"FDI"}, [] { WorkRefuseThreads(true); });
    ASSERT_EQ(alone.status, 0) << alone.errors;
    std::string written = ReadFile(board.OnC("BBS/YAPPLBL.SYS"));
    EXPECT_EQ(written, ReadFile(plain.OnC("BBS/YAPPLBL.SYS")));
    std::vector<LabelRecord> records = NewSys();
    ASSERT_EQ(records.size(), (size_t)files);
    for (int i = 0; i < files; i++) {
        char dos[32];
        snprintf(dos, sizeof dos, "C:\\FILES\\F%04d.ZIP", i);
        ASSERT_EQ(Text(records[i].path, 80), dos);
    }
    // The root's own files stand in the base directory's DESCRIPT.ION (its
    // FILES.BBS is the fallback, deleted at the end).
    std::string lines = ReadFile(board.OnC("BBS/DESCRIPT.ION"));
    EXPECT_EQ(lines, ReadFile(plain.OnC("BBS/DESCRIPT.ION")));
    size_t at = 0;
    for (int i = 0; i < files; i++) {
        char start[32];
        snprintf(start, sizeof start, "F%04d.ZIP  ", i);
        ASSERT_EQ(lines.compare(at, strlen(start), start), 0) << "line " << i << " at " << at;
        at = lines.find("\r\n", at);
        ASSERT_NE(at, std::string::npos) << "line " << i;
        at += 2;
    }
    EXPECT_EQ(at, lines.size());
}

// Where a core is free the list lines and index entries are made ahead on
// another thread: a large pass over records of every kind (names that fill
// and overflow their field, descriptions with line breaks, new and old
// dates on both sides of 2000, copies, files outside the roots, nested
// directories) gives what a pass without threads gives, line for line.
static void MakeLinesBoard(Board &board, std::vector<Label> &labels)
{
    board.WriteDefaultConfig();
    board.WriteText(board.InHome("KORVANT.DAT"), "");
    SetModifiedTime(board.InHome("KORVANT.DAT"), UtcStamp(1999, 12, 31, 12));
    labels.clear();
    const char *dirs[] = {"FILES/A", "FILES/A/NESTED", "FILES/B", "UPLOADS/NEW", "OTHER"};
    for (int d = 0; d < 5; d++) {
        std::string dos = "C:\\" + std::string(dirs[d]);
        for (char &c : dos)
            c = c == '/' ? '\\' : c;
        labels.push_back({dos, std::string("Area ") + dirs[d], 1, 0});
        for (int i = 0; i < 300; i++) {
            char name[32];
            if (i % 50 == 7)
                snprintf(name, sizeof name, "LONGNAME%04d.ZIP", i);  // past the slot
            else if (i % 50 == 8)
                snprintf(name, sizeof name, "NAME%04d.LZH", i);  // fills %-12s
            else
                snprintf(name, sizeof name, "F%04d.ZIP", i);
            board.MakeFile(std::string(dirs[d]) + "/" + name, (size_t)(i * 37 % 900 + 1));
            std::string description = "File " + std::to_string(i) + " of " + dirs[d];
            if (i % 40 == 3)
                description = "Broken\r\nline\x1A"
                              "end";
            // The days around the previous run (31-12-99 in the board's
            // zone), and years from 1985 to 2030.
            int32_t stamp = i % 4 == 0   ? UtcStamp(1999, 12, 30, 3)
                            : i % 4 == 1 ? UtcStamp(2000, 1, 1, 3)
                            : i % 4 == 2 ? UtcStamp(2000 + i % 31, 1 + i % 12, 1 + i % 28)
                                         : UtcStamp(1985 + i % 14, 1 + i % 12, 1 + i % 28);
            labels.push_back({dos + "\\" + name, description, stamp, 1});
            if (i % 97 == 5)
                labels.push_back({dos + "\\" + name, "A copy", stamp, 1});
        }
    }
    for (size_t i = 0; i < labels.size(); i++)
        std::swap(labels[i], labels[(i * 7919) % labels.size()]);
    board.WriteLabels(labels);
}

TEST(LinesMadeAhead, AreTheLinesOfAPassWithoutThreads)
{
    std::vector<Label> labels;
    Board ahead, plain;
    MakeLinesBoard(ahead, labels);
    MakeLinesBoard(plain, labels);
    RunResult run = ahead.Run({"FDI"}, [] { unsetenv("TZ"); });
    ASSERT_EQ(run.status, 0) << run.errors;
    RunResult alone = plain.Run({"FDI"}, [] {
        unsetenv("TZ");
        WorkRefuseThreads(true);
    });
    ASSERT_EQ(alone.status, 0) << alone.errors;
    for (const char *dir : {"FILES/A", "FILES/A/NESTED", "FILES/B", "UPLOADS/NEW"})
        for (const char *list : {"FILES.BBS", "DESCRIPT.ION"}) {
            std::string rel = std::string(dir) + "/" + list;
            SCOPED_TRACE(rel);
            std::string made = ReadFile(ahead.OnC(rel));
            EXPECT_EQ(made, ReadFile(plain.OnC(rel)));
            EXPECT_GE(std::count(made.begin(), made.end(), '\n'), 300);
        }
    EXPECT_FALSE(FileExists(ahead.OnC("OTHER/FILES.BBS")));
    std::string index = IndexBody(ReadFile(ahead.OnC("BBS/INDEX.TXT")));
    EXPECT_EQ(index, IndexBody(ReadFile(plain.OnC("BBS/INDEX.TXT"))));
    EXPECT_EQ(ReadFile(ahead.OnC("BBS/YAPPLBL.SYS")), ReadFile(plain.OnC("BBS/YAPPLBL.SYS")));
    EXPECT_EQ(run.rows, alone.rows);

    // A few lines as the formats spell them: a name cut to its 14 bytes and
    // past its field, one that fills it, line breaks blanked, and the new
    // mark from the previous run's day on (in EST5EDT 2000-01-01 03:00 UTC
    // is still 31-12-99, 1999-12-30 03:00 UTC the 29th).
    std::string files = ReadFile(ahead.OnC("FILES/B/FILES.BBS"));
    EXPECT_NE(files.find(Dos("\nLONGNAME0007.Z      260 08-08-92 File 7 of FILES/B\n")), std::string::npos);
    EXPECT_NE(files.find(Dos("\nNAME0008.LZH      297 29-12-99 File 8 of FILES/B\n")), std::string::npos);
    EXPECT_NE(ReadFile(ahead.OnC("FILES/B/DESCRIPT.ION")).find(Dos("\nF0003.ZIP  Broken  line end\n")),
              std::string::npos);
    EXPECT_NE(index.find(Dos(IndexEntryLine("F0001.ZIP", 38, "31-12-99", '*', "File 1 of FILES/B"))),
              std::string::npos);
    EXPECT_NE(index.find(Dos(IndexEntryLine("F0000.ZIP", 1, "29-12-99", ' ', "File 0 of FILES/B"))), std::string::npos);
}

// The lists of the directories ahead are looked up while the pass writes.
// Over old lists hidden, read-only by mode or by attribute, a pipe in a
// list's place, and a directory reached a second time through a link (its
// lists changed by the first visit), the lists and their attributes are
// those of a run that looks each one up when it comes to it.
struct ListSnapshot {
    std::string bytes, attrib;
    mode_t mode;
    bool operator==(const ListSnapshot &o) const { return bytes == o.bytes && attrib == o.attrib && mode == o.mode; }
};

static std::map<std::string, ListSnapshot> MakeListBoard(Board &board, bool lookAhead, int descriptors = 0)
{
    board.WriteDefaultConfig();
    std::vector<Label> labels;
    for (int d = 0; d < 30; d++) {
        char dir[32], dos[64], file[64];
        snprintf(dir, sizeof dir, "FILES/D%02d", d);
        board.MakeDir(dir);
        for (int f = 0; f < 5; f++) {
            snprintf(file, sizeof file, "%s/F%d.ZIP", dir, f);
            board.MakeFile(file, (size_t)(d * 5 + f + 1));
            snprintf(dos, sizeof dos, "C:\\\\FILES\\\\D%02d\\\\F%d.ZIP", d, f);
            labels.push_back({dos, "A file", 100 + f, 1});
        }
        std::string list = board.OnC(std::string(dir) + "/FILES.BBS");
        std::string descript = board.OnC(std::string(dir) + "/DESCRIPT.ION");
        board.WriteText(list, Dos(std::string(d * 7 % 200 + 1, 'x') + "\n"));
        board.WriteText(descript, Dos("old description\n"));
        EXPECT_EQ(setxattr(list.c_str(), "user.DOSATTRIB", "0x2", 3, 0), 0);
        if (d % 7 == 3) {
            EXPECT_EQ(chmod(list.c_str(), 0444), 0);
        }
        if (d % 7 == 5) {
            EXPECT_EQ(setxattr(descript.c_str(), "user.DOSATTRIB", "0x1", 3, 0), 0);
        }
    }
    EXPECT_EQ(unlink(board.OnC("FILES/D11/DESCRIPT.ION").c_str()), 0);
    EXPECT_EQ(mkfifo(board.OnC("FILES/D11/DESCRIPT.ION").c_str(), 0644), 0);
    // D05 again, through a link that sorts after it.
    EXPECT_EQ(symlink("D05", board.OnC("FILES/LINK").c_str()), 0);
    for (int f = 0; f < 3; f++) {
        char dos[64];
        snprintf(dos, sizeof dos, "C:\\\\FILES\\\\LINK\\\\F%d.ZIP", f);
        labels.push_back({dos, "Through the link", 200 + f, 1});
    }
    std::reverse(labels.begin(), labels.end());
    board.WriteLabels(labels);
    RunResult run = board.Run({"FD"}, [lookAhead, descriptors] {
        // An armed fault, even one that never fires, turns every
        // look-ahead off.
        if (!lookAhead)
            FaultInject(FAULT_STAMP, "NO-SUCH-FILE", true);
        if (descriptors > 0) {
            struct rlimit limit;
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = (rlim_t)descriptors;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
    });
    EXPECT_EQ(run.status, 0) << run.errors;
    std::map<std::string, ListSnapshot> lists;
    for (int d = 0; d < 30; d++)
        for (const char *name : {"FILES.BBS", "DESCRIPT.ION"}) {
            char rel[64];
            snprintf(rel, sizeof rel, "FILES/D%02d/%s", d, name);
            std::string host = board.OnC(rel);
            struct stat st = {};
            lstat(host.c_str(), &st);
            lists[rel] = {S_ISREG(st.st_mode) ? ReadFile(host) : "(not a file)", DosAttrib(host),
                          (mode_t)(st.st_mode & 07777)};
        }
    return lists;
}

TEST(ListLookAhead, ListsLookedUpAheadAreThoseOfOneLookupAtATime)
{
    Board plain;
    std::map<std::string, ListSnapshot> one = MakeListBoard(plain, false);
    ASSERT_EQ(one.size(), 60u);
    // With descriptors to spare, and with only 24 for the whole process: the
    // lists opened ahead never take one that the run's own opens need.
    for (int descriptors : {0, 24}) {
        SCOPED_TRACE("descriptor limit " + std::to_string(descriptors));
        Board ahead;
        std::map<std::string, ListSnapshot> batched = MakeListBoard(ahead, true, descriptors);
        for (const auto &entry : one) {
            SCOPED_TRACE(entry.first);
            const ListSnapshot &b = batched[entry.first];
            EXPECT_EQ(b.bytes, entry.second.bytes);
            EXPECT_EQ(b.attrib, entry.second.attrib);
            EXPECT_EQ(b.mode, entry.second.mode);
        }
    }
    // The second visit wrote D05's lists last.
    EXPECT_NE(one["FILES/D05/DESCRIPT.ION"].bytes.find("Through the link"), std::string::npos);
    EXPECT_EQ(one["FILES/D05/FILES.BBS"].attrib, "0x2");
}

}  // namespace
