// Clock and local time.
// Divisions, in order:
//   1. The zone
//   2. The test seam for "now"
//   3. Current time and conversions
#include "platform/clock.h"
#include "work/work.h"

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

// A UTC day whose first and last second have one offset from UTC has it
// all day: no zone changes its offset twice within a day. Its stamps' dates
// then come from the offset alone, without the C library's conversion (its
// lock and its search of the zone's transitions, for every label).
enum { DAY_SLOTS = 1024, SECONDS_A_DAY = 86400 };
enum DayState { DAY_UNKNOWN, DAY_STEADY, DAY_CHANGES };

struct DayOffset {
    int64_t day;  // days since 1970, UTC
    long offset;  // seconds east of UTC, all day long
    DayState state;
};

// Each lane of the work-ahead module keeps its own days (a pass may convert
// stamps on several threads), made at its first stamp, only while a pass
// runs; they go when the pass ends, once no helper runs.
static bool DatesInPass;
static DayOffset *DayOffsets[WORK_LANES];

void LocalDatesInPass(bool on)
{
    for (DayOffset *&days : DayOffsets) {
        free(days);
        days = nullptr;
    }
    DatesInPass = on;
}

// All DAY_UNKNOWN; without the table the library converts every stamp.
static DayOffset *LaneDays()
{
    if (!DatesInPass)
        return nullptr;
    DayOffset *&days = DayOffsets[WorkLane()];
    if (days == nullptr)
        days = (DayOffset *)calloc(DAY_SLOTS, sizeof *days);
    return days;
}

static int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

static void CivilDate(int64_t days, int *day, int *month, int *year1900);

// True when the library's local time of `secs` is `secs` moved by `offset`:
// not so in a zone that counts leap seconds, whose days are then converted
// by the library alone.
static bool MovedByOffset(int64_t secs, long offset, const struct tm *tm)
{
    int64_t local = secs + offset;
    int64_t days = FloorDiv(local, SECONDS_A_DAY);
    int day = 0, month = 0, year1900 = 0;
    CivilDate(days, &day, &month, &year1900);
    return day == tm->tm_mday && month == tm->tm_mon + 1 && year1900 == tm->tm_year &&
           local - days * SECONDS_A_DAY == tm->tm_hour * 3600 + tm->tm_min * 60 + tm->tm_sec;
}

static const DayOffset *OffsetOfDay(DayOffset *days, int64_t day)
{
    DayOffset *d = &days[(uint64_t)day % DAY_SLOTS];
    if (d->state != DAY_UNKNOWN && d->day == day)
        return d;
    int64_t start = day * SECONDS_A_DAY, end = start + SECONDS_A_DAY - 1;
    struct tm first, last;
    d->day = day;
    d->state = DAY_CHANGES;
    if (ToLocal(start, &first) && ToLocal(end, &last) && first.tm_gmtoff == last.tm_gmtoff &&
        MovedByOffset(start, first.tm_gmtoff, &first) && MovedByOffset(end, first.tm_gmtoff, &last)) {
        d->offset = first.tm_gmtoff;
        d->state = DAY_STEADY;
    }
    return d;
}

// The civil date of a day counted from 1970-01-01, in the proleptic
// Gregorian calendar: eras of 400 years from 1 March 0000.
static void CivilDate(int64_t days, int *day, int *month, int *year1900)
{
    int64_t z = days + 719468;
    int64_t era = FloorDiv(z, 146097);
    int64_t dayOfEra = z - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t fromMarch = (5 * dayOfYear + 2) / 153;
    int m = (int)(fromMarch < 10 ? fromMarch + 3 : fromMarch - 9);
    *day = (int)(dayOfYear - (153 * fromMarch + 2) / 5 + 1);
    *month = m;
    *year1900 = (int)(yearOfEra + era * 400 + (m <= 2 ? 1 : 0) - 1900);
}

bool LocalDateOf(int32_t stamp, int *day, int *month, int *year1900)
{
    DayOffset *days = LaneDays();
    if (days != nullptr) {
        const DayOffset *d = OffsetOfDay(days, FloorDiv(stamp, SECONDS_A_DAY));
        if (d->state == DAY_STEADY) {
            CivilDate(FloorDiv((int64_t)stamp + d->offset, SECONDS_A_DAY), day, month, year1900);
            return true;
        }
    }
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
        *dosDate = (1 << 5) | 1;  // 1 January 1980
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
