// Clock, zone and DOS stamps: local dates under TZ, the EST5EDT default,
// the packing of time and date words, and the seam that fixes "now".
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform_support.h"

namespace {

// 1997-03-15 21:30:14 UTC, 1997-07-01 03:30:00 UTC, 2001-01-01 04:59:59 UTC.
const int64_t MARCH_1997 = 858461414;
const int64_t JULY_1997 = 867727800;
const int64_t NEW_YEAR_2001 = 978325199;

struct DateCase {
    const char *zone;
    int32_t stamp;
    int day, month, year1900;
};

TEST(ClockTest, LocalDateFollowsTheZone)
{
    const DateCase cases[] = {
        {"EST5EDT", 0, 31, 12, 69},
        {"UTC0", 0, 1, 1, 70},
        {"EST5EDT", (int32_t)JULY_1997, 30, 6, 97},  // EDT, four hours west
        {"EST5", (int32_t)JULY_1997, 30, 6, 97},
        {"UTC0", (int32_t)JULY_1997, 1, 7, 97},
        {"EST5EDT", (int32_t)NEW_YEAR_2001, 31, 12, 100},
        {"UTC0", (int32_t)NEW_YEAR_2001, 1, 1, 101},
        {"CET-1", (int32_t)NEW_YEAR_2001, 1, 1, 101},
    };
    for (bool inPass : {false, true})
        for (const DateCase &c : cases) {
            ZoneGuard zone(c.zone);
            LocalDatesInPass(inPass);
            int day = 0, month = 0, year = 0;
            ASSERT_TRUE(LocalDateOf(c.stamp, &day, &month, &year)) << c.zone;
            EXPECT_EQ(day, c.day) << c.zone << " " << c.stamp << (inPass ? " in a pass" : "");
            EXPECT_EQ(month, c.month) << c.zone << " " << c.stamp << (inPass ? " in a pass" : "");
            EXPECT_EQ(year, c.year1900) << c.zone << " " << c.stamp << (inPass ? " in a pass" : "");
            LocalDatesInPass(false);
        }
}

// In a pass the dates of a day come from its offset: they must be the C
// library's dates of the same stamps in every zone, on the days its clocks
// change, at half and three-quarter hours, before 1970 and at both ends of
// the stamps, in whatever order the stamps come.
TEST(ClockTest, LocalDatesInAPassAreTheLibrarysDates)
{
    std::vector<int32_t> stamps = {INT32_MIN, INT32_MIN + 1, -86401, -86400,        -1,       0,
                                   1,         86399,         86400,  INT32_MAX - 1, INT32_MAX};
    for (int64_t s = INT32_MIN; s <= INT32_MAX; s += 7 * 86400 + 3607)
        stamps.push_back((int32_t)s);
    // Every quarter hour of 1997, of 2037 and of 1969 into 1970.
    const int64_t from[] = {852076800, 2114380800, -31536000};
    for (int64_t start : from)
        for (int64_t s = start; s < start + 366 * 86400 && s <= INT32_MAX; s += 900)
            stamps.push_back((int32_t)s);
    // The first seconds of days, where a count of leap seconds moves the date.
    for (int64_t s = 852076800; s < 852076800 + 40 * 86400; s += 86400)
        for (int64_t at : {s, s + 10, s + 26, s + 27, s + 30, s + 82800, s + 82810, s + 82830})
            stamps.push_back((int32_t)at);
    std::vector<int32_t> shuffled = stamps;
    uint32_t seed = 12345;
    for (size_t i = shuffled.size() - 1; i > 0; i--) {
        seed = seed * 1103515245u + 12345u;
        std::swap(shuffled[i], shuffled[(seed >> 8) % (i + 1)]);
    }

    std::vector<std::string> zones = {
        "EST5EDT",  "UTC0",     "CET-1CEST,M3.5.0,M10.5.0/3", "NZST-12NZDT,M9.5.0,M4.1.0/3",
        "IST-5:30", "NPT-5:45", "NST3:30NDT,M3.2.0,M11.1.0",  "LHST-10:30LHDT-11,M10.1.0,M4.1.0/2"};
    // Zones of the time-zone database where the machine has it: an island
    // that skipped a day, offsets changed for good, clocks changed twice a
    // year around a month of fasting, and zones that count leap seconds.
    for (const char *name : {"Pacific/Apia", "Europe/Moscow", "Africa/Casablanca", "America/St_Johns", "right/UTC",
                             "right/Europe/Amsterdam"})
        if (access((std::string("/usr/share/zoneinfo/") + name).c_str(), R_OK) == 0)
            zones.push_back(std::string(":") + name);
    for (const std::string &z : zones) {
        ZoneGuard zone(z.c_str());
        for (const std::vector<int32_t> *order : {&stamps, &shuffled}) {
            LocalDatesInPass(true);
            int wrong = 0;
            for (int32_t stamp : *order) {
                time_t t = stamp;
                struct tm tm;
                ASSERT_NE(localtime_r(&t, &tm), nullptr);
                int day = 0, month = 0, year = 0;
                ASSERT_TRUE(LocalDateOf(stamp, &day, &month, &year));
                if (day != tm.tm_mday || month != tm.tm_mon + 1 || year != tm.tm_year) {
                    ADD_FAILURE() << z << " " << stamp << ": " << day << "-" << month << "-" << year;
                    if (++wrong > 5)
                        break;
                }
            }
            LocalDatesInPass(false);
        }
    }
}

TEST(ClockTest, WithoutTzTheZoneIsEst5Edt)
{
    ZoneGuard zone(nullptr);
    PlatformStart();
    ASSERT_NE(getenv("TZ"), nullptr);
    EXPECT_STREQ(getenv("TZ"), "EST5EDT");
    int day = 0, month = 0, year = 0;
    ASSERT_TRUE(LocalDateOf(0, &day, &month, &year));
    EXPECT_EQ(day, 31);
    EXPECT_EQ(month, 12);
    EXPECT_EQ(year, 69);
}

TEST(ClockTest, AGivenTzIsKept)
{
    ZoneGuard zone("UTC0");
    ClockInit();
    EXPECT_STREQ(getenv("TZ"), "UTC0");
}

struct PackCase {
    const char *zone;
    int64_t secs;
    uint16_t time, date;
};

TEST(ClockTest, PacksDosTimeAndDateWords)
{
    const PackCase cases[] = {
        // 21:30:14 -> 21<<11 | 30<<5 | 14/2; 15-03-1997 -> 17<<9 | 3<<5 | 15
        {"UTC0", MARCH_1997, 43975, 8815},
        // 16:30:14 EST
        {"EST5EDT", MARCH_1997, 33735, 8815},
        // 1970 counts as 1980: 00:00:00, day 1, month 1, year field 0
        {"UTC0", 0, 0, 33},
        // 19:00:00 on 31-12-1969 -> 19<<11; 12<<5 | 31, year field 0
        {"EST5EDT", 0, 38912, 415},
        // 23:59:59 on 31-12-2000 EST -> 23<<11 | 59<<5 | 29; 20<<9 | 12<<5 | 31
        {"EST5EDT", NEW_YEAR_2001, 49021, 10655},
    };
    for (const PackCase &c : cases) {
        ZoneGuard zone(c.zone);
        uint16_t t = 0, d = 0;
        DosPackStamp(c.secs, &t, &d);
        EXPECT_EQ(t, c.time) << c.zone << " " << c.secs;
        EXPECT_EQ(d, c.date) << c.zone << " " << c.secs;
    }
}

TEST(ClockTest, FixedClockGivesNow)
{
    ZoneGuard zone("EST5EDT");
    ClockFix(MARCH_1997);
    DosClock now;
    ClockNow(&now);
    int64_t fixed = 0;
    EXPECT_TRUE(ClockIsFixed(&fixed));
    ClockRelease();
    EXPECT_EQ(fixed, MARCH_1997);
    EXPECT_EQ(now.year, 1997);
    EXPECT_EQ(now.month, 3);
    EXPECT_EQ(now.day, 15);
    EXPECT_EQ(now.hour, 16);
    EXPECT_EQ(now.minute, 30);
    EXPECT_EQ(now.second, 14);
    EXPECT_FALSE(ClockIsFixed(&fixed));
    ClockNow(&now);
    EXPECT_GE(now.year, 2024);
}

class ClockFileTest : public BoardTest {};

TEST_F(ClockFileTest, FilesWrittenWhileTheClockIsFixedTakeItsTime)
{
    ZoneGuard zone("UTC0");
    WriteHostFile("READ.TXT", "r");
    struct stat before;
    ASSERT_EQ(stat("READ.TXT", &before), 0);

    ClockFix(MARCH_1997);
    const char *modes[] = {"w", "wb", "w+"};
    for (const char *mode : modes) {
        FILE *f = DosOpen("KORVANT.DAT", mode);
        ASSERT_NE(f, nullptr);
        fprintf(f, "File-date is date of last korvant run\n");
        ASSERT_EQ(DosClose(f), 0);
        struct stat st;
        ASSERT_EQ(stat("KORVANT.DAT", &st), 0);
        EXPECT_EQ((int64_t)st.st_mtime, MARCH_1997) << mode;
    }
    FILE *f = DosOpen("KORVANT.DAT", "rb");
    ASSERT_NE(f, nullptr);
    uint16_t t = 0, d = 0;
    ASSERT_EQ(DosFileStamp(f, &t, &d), 0);
    EXPECT_EQ(t, 43975);
    EXPECT_EQ(d, 8815);
    EXPECT_EQ(DosClose(f), 0);

    // A file only read keeps its time.
    f = DosOpen("READ.TXT", "r");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(DosClose(f), 0);
    struct stat after;
    ASSERT_EQ(stat("READ.TXT", &after), 0);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
    ClockRelease();

    // Released: a new write takes the real time.
    f = DosOpen("KORVANT.DAT", "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(DosClose(f), 0);
    struct stat st;
    ASSERT_EQ(stat("KORVANT.DAT", &st), 0);
    EXPECT_GT((int64_t)st.st_mtime, MARCH_1997);
}

TEST_F(ClockFileTest, StampOfAnOpenFileIsItsModificationTimeInLocalTime)
{
    WriteHostFile("MARKER.DAT", "m");
    struct timespec times[2] = {{0, UTIME_OMIT}, {(time_t)MARCH_1997, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, "MARKER.DAT", times, 0), 0);
    const struct {
        const char *zone;
        uint16_t time, date;
    } cases[] = {
        {"UTC0", 43975, 8815},
        {"EST5EDT", 33735, 8815},
    };
    for (const auto &c : cases) {
        ZoneGuard zone(c.zone);
        FILE *f = DosOpen("marker.dat", "rb");
        ASSERT_NE(f, nullptr);
        uint16_t t = 0, d = 0;
        ASSERT_EQ(DosFileStamp(f, &t, &d), 0);
        EXPECT_EQ(t, c.time) << c.zone;
        EXPECT_EQ(d, c.date) << c.zone;
        EXPECT_EQ(DosClose(f), 0);
    }
}

}  // namespace
