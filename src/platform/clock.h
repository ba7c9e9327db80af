// Clock and local time. The zone is TZ as the C library reads it; without TZ
// it is EST5EDT. Tests fix "now" through the seam below, never by sleeping.
#pragma once
#include <cstdint>

struct DosClock {
    int year;   // four digits
    int month;  // 1 to 12
    int day;
    int hour;
    int minute;
    int second;
};

// Sets TZ to EST5EDT when it is unset. Called once at start.
void ClockInit();

// The current local date and time.
void ClockNow(DosClock *now);

// Local calendar date of `stamp` (seconds since 1970): day, month 1 to 12,
// years since 1900. False when the C library cannot convert it.
bool LocalDateOf(int32_t stamp, int *day, int *month, int *year1900);

// While on, the zone must stay as it is: LocalDateOf then keeps the offset of
// each UTC day it has met, for a pass that converts thousands of stamps.
// Turning it on or off forgets them. It holds for the calling thread alone:
// each thread of a pass turns it on and off for itself.
void LocalDatesInPass(bool on);

// Packs seconds since 1970 into DOS time and date words in local time
// (years before 1980 count as 1980).
void DosPackStamp(int64_t secs, uint16_t *dosTime, uint16_t *dosDate);

// Test seam: while set, "now" is `secs` since 1970, and a file that the layer
// closes after writing takes that time as its modification time.
void ClockFix(int64_t secs);
void ClockRelease();
bool ClockIsFixed(int64_t *secs);
