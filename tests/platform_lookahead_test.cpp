// Batched lookups: every kind of entry a label can name, with getxattrat and
// by the full path, each against the worked-out answer, and the two against
// each other.
#include "platform/lookahead.h"
#include "platform/platform.h"
#include "platform_support.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <dirent.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <vector>

namespace {

enum { ANY_SIZE = -1 };

// One entry of the tree and what a lookup of it must find.
struct LookupCase {
    const char *what;
    bool relativeToTree;  // name relative to an open descriptor of tree/
    const char *name;     // relative to tree/, or to the board home
    int statErrno;
    mode_t type;     // S_IFMT bits when the stat succeeds
    long long size;  // ANY_SIZE for a directory
    int attrErrno;
    const char *attr;  // the value when attrErrno is 0
};

static const std::string LONG_VALUE(LOOKAHEAD_ATTR_MAX + 44, 'x');
static const std::string FULL_VALUE(LOOKAHEAD_ATTR_MAX, 'y');

static const LookupCase CASES[] = {
    {"regular file by descriptor", true, "FILE.ZIP", 0, S_IFREG, 5, ENODATA, nullptr},
    {"regular file by AT_FDCWD", false, "tree/FILE.ZIP", 0, S_IFREG, 5, ENODATA, nullptr},
    {"empty file", true, "EMPTY.TXT", 0, S_IFREG, 0, ENODATA, nullptr},
    {"directory", true, "SUB", 0, S_IFDIR, ANY_SIZE, ENODATA, nullptr},
    {"missing name", true, "GONE.ZIP", ENOENT, 0, 0, LOOKAHEAD_NOT_READ, nullptr},
    {"a file taken as a directory", true, "FILE.ZIP/X.ZIP", ENOTDIR, 0, 0, LOOKAHEAD_NOT_READ, nullptr},
    {"missing directory", false, "tree/NODIR/X.ZIP", ENOENT, 0, 0, LOOKAHEAD_NOT_READ, nullptr},
    {"hidden file by descriptor", true, "HIDDEN.ZIP", 0, S_IFREG, 3, 0, "0x2"},
    {"hidden file by AT_FDCWD", false, "tree/HIDDEN.ZIP", 0, S_IFREG, 3, 0, "0x2"},
    {"link to the hidden file", true, "LINK.ZIP", 0, S_IFREG, 3, 0, "0x2"},
    {"dangling link", true, "DANGLING.ZIP", ENOENT, 0, 0, LOOKAHEAD_NOT_READ, nullptr},
    {"named pipe", true, "PIPE", 0, S_IFIFO, 0, ENODATA, nullptr},
    {"value of exactly the limit", true, "FULL.ZIP", 0, S_IFREG, 1, 0, "<full>"},
    {"value over the limit", true, "LONG.ZIP", 0, S_IFREG, 1, ERANGE, nullptr},
    {"file in a subdirectory", false, "tree/SUB/IN.ZIP", 0, S_IFREG, 2, 0, "0x20"},
    // refused before any lookup
    {"name longer than PATH_MAX", true, "<long>", ENAMETOOLONG, 0, 0, LOOKAHEAD_NOT_READ, nullptr},
    {"regular file after the refused one", true, "FILE.ZIP", 0, S_IFREG, 5, ENODATA, nullptr},
};
static const int CASE_COUNT = (int)(sizeof CASES / sizeof CASES[0]);

class LookaheadTest : public BoardTest {
protected:
    int treeFd = -1;
    std::vector<std::string> names;
    std::vector<std::string> fullPaths;

    void SetUp() override
    {
        BoardTest::SetUp();
        MakeDirs("tree/SUB");
        WriteHostFile("tree/FILE.ZIP", "12345");
        WriteHostFile("tree/EMPTY.TXT", "");
        WriteHostFile("tree/HIDDEN.ZIP", "abc");
        SetDosAttrib("tree/HIDDEN.ZIP", "0x2");
        ASSERT_EQ(symlink("HIDDEN.ZIP", "tree/LINK.ZIP"), 0);
        ASSERT_EQ(symlink("NOWHERE.ZIP", "tree/DANGLING.ZIP"), 0);
        ASSERT_EQ(mkfifo("tree/PIPE", 0644), 0);
        WriteHostFile("tree/FULL.ZIP", "f");
        SetDosAttrib("tree/FULL.ZIP", FULL_VALUE);
        WriteHostFile("tree/LONG.ZIP", "l");
        SetDosAttrib("tree/LONG.ZIP", LONG_VALUE);
        WriteHostFile("tree/SUB/IN.ZIP", "12");
        SetDosAttrib("tree/SUB/IN.ZIP", "0x20");
        treeFd = open("tree", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(treeFd, 0);
        for (const LookupCase &c : CASES) {
            names.push_back(strcmp(c.name, "<long>") == 0 ? std::string(PATH_MAX + 10, 'N') : c.name);
            fullPaths.push_back(home + (c.relativeToTree ? "/tree/" : "/") + names.back());
        }
    }

    void TearDown() override
    {
        LookaheadSetForTests(nullptr);
        if (treeFd >= 0)
            close(treeFd);
        BoardTest::TearDown();
    }

    // `count` requests, cycling through the cases.
    std::vector<LookaheadRequest> Requests(int count) const
    {
        std::vector<LookaheadRequest> req((size_t)count);
        for (int i = 0; i < count; i++) {
            const LookupCase &c = CASES[i % CASE_COUNT];
            req[(size_t)i].dirfd = c.relativeToTree ? treeFd : AT_FDCWD;
            req[(size_t)i].name = names[(size_t)(i % CASE_COUNT)].c_str();
            req[(size_t)i].fullPath = fullPaths[(size_t)(i % CASE_COUNT)].c_str();
        }
        return req;
    }

    std::vector<LookaheadResult> Fetch(int count) const
    {
        std::vector<LookaheadRequest> req = Requests(count);
        std::vector<LookaheadResult> out((size_t)count);
        memset(out.data(), 0xA5, out.size() * sizeof out[0]);  // every field must be set
        LookaheadFetch(req.data(), out.data(), count);
        return out;
    }
};

// The stream's workers fixed, every other choice the machine's.
static void SetStreamWorkers(int workers)
{
    LookaheadSettings settings;
    settings.workers = workers;
    LookaheadSetForTests(&settings);
}

static void ExpectCase(const LookupCase &c, const LookaheadResult &r, int at)
{
    SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(at));
    EXPECT_EQ(r.statErrno, c.statErrno);
    EXPECT_EQ(r.attrErrno, c.attrErrno);
    if (c.statErrno != 0) {
        EXPECT_EQ(r.attrLength, 0);
        return;
    }
    EXPECT_EQ(r.st.st_mode & S_IFMT, c.type);
    if (c.size != ANY_SIZE) {
        EXPECT_EQ((long long)r.st.st_size, c.size);
    }
    if (c.attrErrno != 0) {
        EXPECT_EQ(r.attrLength, 0);
        return;
    }
    std::string expected = strcmp(c.attr, "<full>") == 0 ? FULL_VALUE : std::string(c.attr);
    ASSERT_EQ(r.attrLength, (int)expected.size());
    EXPECT_EQ(std::string(r.attr, (size_t)r.attrLength), expected);
}

static void ExpectAllCases(const std::vector<LookaheadResult> &out)
{
    for (size_t i = 0; i < out.size(); i++)
        ExpectCase(CASES[i % CASE_COUNT], out[i], (int)i);
}

// The link's stat is that of the file it names, not of the link.
static void ExpectLinkFollowed(const std::vector<LookaheadResult> &out)
{
    struct stat target;
    ASSERT_EQ(stat("tree/HIDDEN.ZIP", &target), 0);
    for (size_t i = 0; i < out.size(); i++) {
        if (strcmp(CASES[i % CASE_COUNT].name, "LINK.ZIP") == 0) {
            EXPECT_EQ(out[i].st.st_ino, target.st_ino);
            EXPECT_EQ(out[i].st.st_dev, target.st_dev);
        }
    }
}

// Everything but the access time, which a lookup may itself move.
static void ExpectSameAnswers(const std::vector<LookaheadResult> &a, const std::vector<LookaheadResult> &b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) {
        SCOPED_TRACE(std::string(CASES[i % CASE_COUNT].what) + " at " + std::to_string(i));
        EXPECT_EQ(a[i].statErrno, b[i].statErrno);
        EXPECT_EQ(a[i].st.st_dev, b[i].st.st_dev);
        EXPECT_EQ(a[i].st.st_ino, b[i].st.st_ino);
        EXPECT_EQ(a[i].st.st_mode, b[i].st.st_mode);
        EXPECT_EQ(a[i].st.st_nlink, b[i].st.st_nlink);
        EXPECT_EQ(a[i].st.st_uid, b[i].st.st_uid);
        EXPECT_EQ(a[i].st.st_gid, b[i].st.st_gid);
        EXPECT_EQ(a[i].st.st_rdev, b[i].st.st_rdev);
        EXPECT_EQ(a[i].st.st_size, b[i].st.st_size);
        EXPECT_EQ(a[i].st.st_blksize, b[i].st.st_blksize);
        EXPECT_EQ(a[i].st.st_blocks, b[i].st.st_blocks);
        EXPECT_EQ(a[i].st.st_mtim.tv_sec, b[i].st.st_mtim.tv_sec);
        EXPECT_EQ(a[i].st.st_mtim.tv_nsec, b[i].st.st_mtim.tv_nsec);
        EXPECT_EQ(a[i].st.st_ctim.tv_sec, b[i].st.st_ctim.tv_sec);
        EXPECT_EQ(a[i].st.st_ctim.tv_nsec, b[i].st.st_ctim.tv_nsec);
        EXPECT_EQ(a[i].attrErrno, b[i].attrErrno);
        EXPECT_EQ(a[i].attrLength, b[i].attrLength);
        if (a[i].attrLength == b[i].attrLength) {
            EXPECT_EQ(memcmp(a[i].attr, b[i].attr, (size_t)a[i].attrLength), 0);
        }
    }
}

TEST_F(LookaheadTest, PlainPathFindsEveryKindOfEntry)
{
    std::vector<LookaheadResult> out = Fetch(CASE_COUNT);
    ExpectAllCases(out);
    ExpectLinkFollowed(out);
}

TEST_F(LookaheadTest, PlainPathByFullPathGivesTheSameAnswers)
{
    std::vector<LookaheadResult> withGetxattrat = Fetch(CASE_COUNT);
    LookaheadSettings forgone;
    forgone.forgoGetxattrat = true;
    LookaheadSetForTests(&forgone);
    EXPECT_FALSE(LookaheadNow().getxattrat);
    std::vector<LookaheadResult> byFullPath = Fetch(CASE_COUNT);
    ExpectAllCases(byFullPath);
    ExpectSameAnswers(withGetxattrat, byFullPath);
}

TEST_F(LookaheadTest, LargeBatchKeepsItsOrder)
{
    ExpectAllCases(Fetch(1000));
}

// A stream over a few places, published in pieces of every size and waited
// for in order: with no worker, one, or many, every answer is the plain
// batch's, in its own place, however often the places come round.
TEST_F(LookaheadTest, StreamGivesThePlainAnswersInOrderWithAnyWorkers)
{
    enum { TOTAL = 1000, PLACES = 64 };
    std::vector<LookaheadResult> plain = Fetch(TOTAL);
    std::vector<LookaheadRequest> all = Requests(TOTAL);
    // The last: four workers asked for, where no thread can be started.
    for (int workers : {0, 1, 4, (int)LOOKAHEAD_WORKERS_MOST, -4}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        SetStreamWorkers(workers < 0 ? -workers : workers);
        WorkRefuseThreads(workers < 0);
        std::vector<LookaheadRequest> req(PLACES);
        std::vector<LookaheadResult> out(PLACES), got(TOTAL);
        LookaheadStreamStart(req.data(), out.data(), PLACES, nullptr);
        int published = 0, piece = 1;
        for (int seq = 0; seq < TOTAL; seq++) {
            // Publish what the free places allow, in pieces of 1, 2, 3, ...
            while (published < TOTAL && published - seq < PLACES) {
                int end = published + piece;
                if (end > TOTAL)
                    end = TOTAL;
                if (end - seq > PLACES)
                    end = seq + PLACES;
                for (int k = published; k < end; k++)
                    req[k % PLACES] = all[k];
                LookaheadStreamPublish(end);
                published = end;
                piece = piece % 37 + 1;
            }
            got[seq] = *LookaheadStreamWait(seq);
        }
        LookaheadStreamStop();
        ExpectSameAnswers(plain, got);

        // Stopped with answers published and never waited for: no hang.
        LookaheadStreamStart(req.data(), out.data(), PLACES, nullptr);
        for (int k = 0; k < PLACES; k++)
            req[k] = all[k];
        LookaheadStreamPublish(PLACES);
        LookaheadStreamStop();
    }
    WorkRefuseThreads(false);
}

static LookaheadRequest *RetriedRequests;
static std::atomic<int> Retries;

// The missing name is there as "FILE.ZIP"; the others that found nothing
// have no other spelling.
static bool AimAtTheOtherSpelling(int place)
{
    Retries.fetch_add(1);
    LookaheadRequest *r = &RetriedRequests[place];
    if (strcmp(r->name, "tree/GONE.ZIP") != 0)
        return false;
    r->name = "tree/FILE.ZIP";
    r->fullPath = "tree/FILE.ZIP";
    return true;
}

// A place whose stat found nothing (ENOENT, ENOTDIR) is asked about again by
// whichever thread serves it: aimed at another entry, it gives that entry's
// answer; left as it was, its own. A place that found something, or failed
// otherwise, is never asked about.
TEST_F(LookaheadTest, StreamRetriesAMissWhereItIsAimedElsewhere)
{
    enum { TOTAL = 600, PLACES = 64 };
    std::vector<LookaheadResult> plain = Fetch(TOTAL);
    std::vector<LookaheadRequest> all = Requests(TOTAL);
    int missed = 0;
    for (const LookaheadResult &r : plain)
        missed += r.statErrno == ENOENT || r.statErrno == ENOTDIR ? 1 : 0;
    size_t file = 0, gone = 0;
    while (strcmp(CASES[file].name, "FILE.ZIP") != 0)
        file++;
    while (strcmp(CASES[gone].name, "GONE.ZIP") != 0)
        gone++;
    for (size_t i = 0; i < all.size(); i++)
        if (i % CASE_COUNT == gone) {
            all[i].dirfd = AT_FDCWD;
            all[i].name = all[i].fullPath = "tree/GONE.ZIP";
            plain[i] = plain[file];
        }
    for (int workers : {0, 1, 4, -4}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        SetStreamWorkers(workers < 0 ? -workers : workers);
        WorkRefuseThreads(workers < 0);
        Retries.store(0);
        std::vector<LookaheadRequest> req(PLACES);
        std::vector<LookaheadResult> out(PLACES), got(TOTAL);
        RetriedRequests = req.data();
        LookaheadStreamStart(req.data(), out.data(), PLACES, nullptr, LOOKAHEAD_WORKERS_MOST, AimAtTheOtherSpelling);
        int published = 0;
        for (int seq = 0; seq < TOTAL; seq++) {
            if (published - seq < PLACES / 2) {
                int end = std::min((int)TOTAL, seq + PLACES);
                for (int k = published; k < end; k++)
                    req[k % PLACES] = all[k];
                LookaheadStreamPublish(end);
                published = end;
            }
            got[seq] = *LookaheadStreamWait(seq);
        }
        LookaheadStreamStop();
        ExpectSameAnswers(plain, got);
        EXPECT_EQ(Retries.load(), missed);
    }
    WorkRefuseThreads(false);
}

static LookaheadRequest *HeldRequests;

static void FromHeldDirectory(int place)
{
    LookaheadInHeldDirectory(&HeldRequests[place]);
}

// The process's open descriptors, the one that lists them left out. It is
// opened once, so that the listing works with the table full.
static std::vector<int> OpenDescriptors()
{
    static DIR *d = opendir("/proc/self/fd");
    std::vector<int> open;
    if (d == nullptr)
        return open;
    rewinddir(d);
    for (struct dirent *e; (e = readdir(d)) != nullptr;)
        if (e->d_name[0] != '.' && atoi(e->d_name) != dirfd(d))
            open.push_back(atoi(e->d_name));
    return open;
}

// The highest descriptor open now that was not in `before`; -1 for none.
static int HighestNew(const std::vector<int> &before)
{
    int highest = -1;
    for (int fd : OpenDescriptors())
        if (std::find(before.begin(), before.end(), fd) == before.end() && fd > highest)
            highest = fd;
    return highest;
}

// A stream whose requests go by whole path, each made relative to its
// directory held open as it is served: the answers of the whole paths,
// with any descriptor limit, and every directory closed at the stop.
TEST_F(LookaheadTest, StreamFromHeldDirectoriesGivesTheAnswersOfTheWholePaths)
{
    enum { MANY = 800, PLACES = 256 };
    // Past the directories that a stream holds; and one reached through a link.
    for (int i = 0; i < MANY; i++) {
        MakeDirs("many/D" + std::to_string(i));
        if (i % 3 != 1)
            WriteHostFile("many/D" + std::to_string(i) + "/F.ZIP", std::string((size_t)i % 7, 'z'));
    }
    ASSERT_EQ(symlink("SUB", "tree/VIA"), 0);
    std::vector<std::string> extra;
    for (int i = 0; i < MANY; i++)
        extra.push_back(home + "/many/D" + std::to_string(i) + "/F.ZIP");
    extra.push_back(home + "/tree/VIA/IN.ZIP");
    extra.push_back("tree/SUB/IN.ZIP");  // relative to the board home
    extra.push_back("FILE.ZIP");         // no directory to hold
    extra.push_back(home + "/tree/FILE.ZIP/X.ZIP");
    extra.push_back(home + "/tree/NODIR/X.ZIP");
    extra.push_back(home + "/tree/");
    std::vector<LookaheadRequest> all;
    for (const std::string &path : fullPaths)
        all.push_back({AT_FDCWD, path.c_str(), path.c_str(), false, false});
    for (const std::string &path : extra)
        all.push_back({AT_FDCWD, path.c_str(), path.c_str(), false, false});
    for (int i = 0; i < CASE_COUNT; i++)  // the cases once more, their directories held by now
        all.push_back(all[(size_t)i]);
    int total = (int)all.size();
    std::vector<LookaheadResult> plain((size_t)total);
    LookaheadFetch(all.data(), plain.data(), total);

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::vector<int> before = OpenDescriptors();
    int highest = *std::max_element(before.begin(), before.end());
    // No limit of ours; room for some directories; room for none; and, as on
    // many cores, no directory held at all.
    for (int limit : {0, 2 * highest + 80, 24, -1}) {
        SCOPED_TRACE("descriptor limit " + std::to_string(limit));
        struct rlimit lowered = saved;
        if (limit > 0 && (rlim_t)limit < saved.rlim_cur)
            lowered.rlim_cur = (rlim_t)limit;
        // Room for every directory a stream holds, where the hard limit allows.
        bool roomForAll = true;
        if (limit == 0 && saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < 4096) {
            lowered.rlim_cur = saved.rlim_max == RLIM_INFINITY || saved.rlim_max >= 4096 ? 4096 : saved.rlim_max;
            roomForAll = lowered.rlim_cur >= 2048;
        }
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
        // The directories closed by runs of numbers, and one by one as
        // without close_range.
        struct Run {
            int workers;
            bool byRuns;
        };
        for (Run run : {Run{0, true}, Run{4, true}, Run{4, false}}) {
            int workers = run.workers;
            SCOPED_TRACE(std::to_string(workers) + (run.byRuns ? " workers, closed by runs" : " workers"));
            LookaheadSettings settings;
            settings.workers = workers;
            settings.holdDirectories = limit >= 0 ? 1 : 0;
            settings.forgoCloseRange = !run.byRuns;
            LookaheadSetForTests(&settings);
            std::vector<LookaheadRequest> req(PLACES);
            std::vector<LookaheadResult> out(PLACES), got((size_t)total);
            HeldRequests = req.data();
            LookaheadStreamStart(req.data(), out.data(), PLACES, FromHeldDirectory);
            int published = 0, most = 0, highestHeld = -1;
            for (int seq = 0; seq < total; seq++) {
                if (seq == published) {
                    int end = seq + PLACES / 2 < total ? seq + PLACES / 2 : total;
                    for (int k = published; k < end; k++)
                        req[(size_t)(k % PLACES)] = all[(size_t)k];
                    LookaheadStreamPublish(end);
                    published = end;
                }
                got[(size_t)seq] = *LookaheadStreamWait(seq);
                int held = LookaheadNow().heldDirectories;
                most = held > most ? held : most;
                // Once every answer is in, only the held directories are open.
                if (seq == total - 1)
                    highestHeld = HighestNew(before);
            }
            LookaheadStreamStop();
            EXPECT_EQ(LookaheadNow().heldDirectories, 0);
            EXPECT_EQ(HighestNew(before), -1);
            for (int i = 0; i < total; i++) {
                SCOPED_TRACE(all[(size_t)i].fullPath);
                EXPECT_EQ(got[(size_t)i].statErrno, plain[(size_t)i].statErrno);
                EXPECT_EQ(got[(size_t)i].st.st_ino, plain[(size_t)i].st.st_ino);
                EXPECT_EQ(got[(size_t)i].st.st_size, plain[(size_t)i].st.st_size);
                EXPECT_EQ(got[(size_t)i].st.st_mode, plain[(size_t)i].st.st_mode);
                EXPECT_EQ(got[(size_t)i].attrErrno, plain[(size_t)i].attrErrno);
                EXPECT_EQ(got[(size_t)i].attrLength, plain[(size_t)i].attrLength);
                EXPECT_EQ(memcmp(got[(size_t)i].attr, plain[(size_t)i].attr,
                                 (size_t)std::min(got[(size_t)i].attrLength, plain[(size_t)i].attrLength)),
                          0);
            }
            // Held where the limit leaves room, never past half of it, nor past
            // what a stream holds.
            if (limit == 0) {
                EXPECT_GT(most, roomForAll ? 700 : 20) << workers << " workers";
            } else if (limit < 0) {
                EXPECT_EQ(most, 0) << workers << " workers";
            } else {
                EXPECT_LT(highestHeld, limit / 2) << workers << " workers";
            }
            if (limit == 2 * highest + 80) {
                EXPECT_GT(most, 20) << workers << " workers";
            }
            EXPECT_LE(most, 768);
        }
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    }
}

// A request with no directory to hold is left as it was.
TEST_F(LookaheadTest, RequestWithoutADirectoryToHoldStaysAsItWas)
{
    const char *paths[] = {"FILE.ZIP", "/FILE.ZIP", "tree/", "tree/NODIR/X.ZIP", nullptr};
    std::vector<LookaheadRequest> req(1);
    std::vector<LookaheadResult> out(1);
    LookaheadSettings hold;
    hold.holdDirectories = 1;
    LookaheadSetForTests(&hold);
    LookaheadStreamStart(req.data(), out.data(), 1, nullptr, 0);
    for (const char *path : paths) {
        LookaheadRequest r = {AT_FDCWD, path, path, false, false};
        EXPECT_FALSE(LookaheadInHeldDirectory(&r)) << (path != nullptr ? path : "null");
        EXPECT_EQ(r.dirfd, AT_FDCWD);
        EXPECT_EQ(r.name, path);
    }
    std::string in = home + "/tree/SUB/IN.ZIP";
    LookaheadRequest r = {AT_FDCWD, in.c_str(), in.c_str(), false, false};
    ASSERT_TRUE(LookaheadInHeldDirectory(&r));
    EXPECT_STREQ(r.name, "IN.ZIP");
    LookaheadRequest again = {AT_FDCWD, in.c_str(), in.c_str(), false, false};
    ASSERT_TRUE(LookaheadInHeldDirectory(&again));
    EXPECT_EQ(again.dirfd, r.dirfd);
    EXPECT_EQ(LookaheadNow().heldDirectories, 1);
    LookaheadStreamStop();
    EXPECT_EQ(LookaheadNow().heldDirectories, 0);
}

// A full path too long for the kernel still gives the stat by the
// descriptor (the read by the descriptor finds no attribute; by the full
// path the name is too long).
TEST_F(LookaheadTest, FullPathTooLongStillGivesTheStat)
{
    std::string longPath = home + "/tree";
    while (longPath.size() <= PATH_MAX)
        longPath += "/.";
    longPath += "/FILE.ZIP";
    LookaheadRequest req[2] = {{treeFd, "FILE.ZIP", longPath.c_str(), false, false},
                               {treeFd, "HIDDEN.ZIP", fullPaths[7].c_str(), false, false}};
    LookaheadResult plain[2];
    LookaheadFetch(req, plain, 2);
    EXPECT_EQ(plain[0].statErrno, 0);
    EXPECT_EQ(plain[0].st.st_size, 5);
    EXPECT_EQ(plain[0].attrErrno, LookaheadNow().getxattrat ? ENODATA : ENAMETOOLONG);
    EXPECT_EQ(plain[1].attrLength, 3);
}

TEST_F(LookaheadTest, EmptyBatchTouchesNothing)
{
    LookaheadResult untouched;
    memset(&untouched, 0x5A, sizeof untouched);
    LookaheadResult out = untouched;
    LookaheadRequest req = {AT_FDCWD, "tree/FILE.ZIP", "tree/FILE.ZIP", false, false};
    LookaheadFetch(&req, &out, 0);
    EXPECT_EQ(memcmp(&out, &untouched, sizeof out), 0);
}

}  // namespace
