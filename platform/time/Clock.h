// Time for the system: an injectable clock, the local time zone from the system's tz
// database (TZ / tzset), the civil calendar, OLE dates (double days since 1899-12-30)
// and the Windows time structures the system's code is written against.
//
// All zone decisions are taken by the tz rules for the instant in question, never by a
// fixed table, so every year and every zone converts right.
#pragma once

#include <cstdint>

#include "platform/win/WinTypes.h"

// SYSTEMTIME and FILETIME are defined with the other Windows types.

// The current time from the clock in force (UTC and local).
void GetSystemTime(SYSTEMTIME* st);
void GetLocalTime(SYSTEMTIME* st);
void GetSystemTimeAsFileTime(FILETIME* ft);
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft);
BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st);
// OLE date <-> SYSTEMTIME, rounded to whole seconds; years 100 to 9999. Both return
// TRUE on success.
INT SystemTimeToVariantTime(const SYSTEMTIME* st, DATE* date);
INT VariantTimeToSystemTime(DATE date, SYSTEMTIME* st);

namespace kel {

// ---- Clock -------------------------------------------------------------------------
// The current instant in UTC, microseconds since 1970-01-01 00:00:00 UTC.
int64_t UtcNowMicros();
// Tests pin the clock at an instant; ResetClock returns to the system clock.
void SetFixedClock(int64_t utcMicros);
void ResetClock();
// Called after every SetFixedClock and ResetClock (the window layer's timers follow a
// fixed clock). One hook per process.
void SetClockChangedHook(void (*hook)(bool fixed, int64_t utcMicros));

// Pins the clock for a scope (tests).
class ScopedFixedClock {
 public:
  explicit ScopedFixedClock(int64_t utcMicros) { SetFixedClock(utcMicros); }
  ~ScopedFixedClock() { ResetClock(); }
  ScopedFixedClock(const ScopedFixedClock&) = delete;
  ScopedFixedClock& operator=(const ScopedFixedClock&) = delete;
};

// ---- Time zone -----------------------------------------------------------------------
// Offset of local time from UTC in seconds (east positive) at a UTC instant, and
// whether daylight-saving time is in force then.
int UtcOffsetAt(int64_t utcSeconds, bool* isDst = nullptr);
// Local wall-clock seconds (seconds since 1970 as if the local time were UTC).
int64_t UtcToLocalSeconds(int64_t utcSeconds, bool* isDst = nullptr);
// The UTC instant of a local wall-clock time. A local time that occurs twice (clocks
// set back) is taken at its first occurrence; one that does not occur (clocks set
// forward) is read with the offset in force before the change.
int64_t LocalToUtcSeconds(int64_t localSeconds, bool* isDst = nullptr);
// The zone's standard offset and its daylight-saving offset (both seconds east of UTC)
// in the year of the given UTC instant; equal when the zone keeps no summer time.
void ZoneOffsetsOfYear(int64_t utcSeconds, int* standardOffset, int* daylightOffset);

// ---- Civil calendar (proleptic Gregorian) --------------------------------------------
int64_t DaysFromCivil(int year, int month, int day);  // days since 1970-01-01
void CivilFromDays(int64_t days, int* year, int* month, int* day);
int DaysInMonth(int year, int month);
// 0 Sunday .. 6 Saturday
int WeekdayFromDays(int64_t days);

// ---- OLE dates -------------------------------------------------------------------------
// An OLE date counts days since 1899-12-30 00:00; before that day the whole part is
// negative and the fraction still counts forward from midnight (-1.25 is 1899-12-29 06:00).
constexpr double kOleUnixEpoch = 25569.0;  // 1970-01-01 00:00
constexpr double kOleMin = -657434.0;      // 0100-01-01
constexpr double kOleMax = 2958465.99999;  // 9999-12-31 23:59:59
// Seconds since 1970 (wall clock, no zone) of an OLE date, rounded to the nearest second;
// false when the date lies outside the years 100 to 9999.
bool OleToSeconds(double date, int64_t* seconds);
double SecondsToOle(int64_t seconds);
// OLE date (local) of the current clock time, whole seconds.
double OleNowLocal();

// FILETIME <-> microseconds since 1970 (UTC, no zone).
int64_t FileTimeToUnixMicros(const FILETIME& ft);
FILETIME UnixMicrosToFileTime(int64_t micros);

}  // namespace kel
