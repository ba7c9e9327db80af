// Clock and local time.
// Divisions, in order:
//   1. The zone
//   2. The test seam for "now"
//   3. Current time and conversions
#include "platform/clock.h"

#include <cstdlib>
#include <ctime>

// ---- 1. The zone ---------------------------------------------------------

static const char DEFAULT_ZONE[] = "EST5EDT";

void ClockInit()
{
    if (getenv("TZ") == nullptr)
        setenv("TZ", DEFAULT_ZONE, 1);
    tzset();
}

// localtime_r does not look at TZ again: the zone is the one that ClockInit
// (or a later tzset) read. A run converts a stamp for every label, and
// reading the environment each time cost more than the conversion.
static bool ToLocal(int64_t secs, struct tm *out)
{
    time_t t = (time_t)secs;
    return localtime_r(&t, out) != nullptr;
}

// ---- 2. The test seam for "now" ---------------------------------------------

static bool ClockFixed;
static int64_t FixedSeconds;

void ClockFix(int64_t secs)
{
    ClockFixed = true;
    FixedSeconds = secs;
}

void ClockRelease()
{
    ClockFixed = false;
}

bool ClockIsFixed(int64_t *secs)
{
    if (ClockFixed && secs != nullptr)
        *secs = FixedSeconds;
    return ClockFixed;
}

// ---- 3. Current time and conversions ----------------------------------------

void ClockNow(DosClock *now)
{
    int64_t secs = ClockFixed ? FixedSeconds : (int64_t)time(nullptr);
    struct tm tm = {};
    ToLocal(secs, &tm);
    now->year = tm.tm_year + 1900;
    now->month = tm.tm_mon + 1;
    now->day = tm.tm_mday;
    now->hour = tm.tm_hour;
    now->minute = tm.tm_min;
    now->second = tm.tm_sec;
}

bool LocalDateOf(int32_t stamp, int *day, int *month, int *year1900)
{
    struct tm tm;
    if (!ToLocal(stamp, &tm))
        return false;
    *day = tm.tm_mday;
    *month = tm.tm_mon + 1;
    *year1900 = tm.tm_year;
    return true;
}

void DosPackStamp(int64_t secs, uint16_t *dosTime, uint16_t *dosDate)
{
    struct tm tm = {};
    if (!ToLocal(secs, &tm)) {
        *dosTime = 0;
        *dosDate = (1 << 5) | 1;         // 1 January 1980
        return;
    }
    int years = tm.tm_year - 80;
    if (years < 0)
        years = 0;
    if (years > 127)
        years = 127;
    *dosTime = (uint16_t)((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    *dosDate = (uint16_t)((years << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}
