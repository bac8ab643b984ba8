/*
 * Serves the current time from the system clock or from an instant pinned in process-wide atomics,
 * and converts it between UTC, local time, civil dates, OLE dates and the Windows structures. The
 * conversions meet in seconds or microseconds since 1970, with floor division so that instants
 * before 1970 split correctly. The Win32 functions at the end fill and check SYSTEMTIME through
 * two private helpers, and local time comes from the C library's zone rules.
 */
#include "platform/time/Clock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>

namespace kel {
// Helpers shared with the Win32 functions at the end of this file.

static std::atomic<bool> g_fixed{false};
static std::atomic<int64_t> g_fixedMicros{0};

// Plain division truncates toward zero; this rounds down, so FloorDiv(-1, 86400) is -1 and the
// remainder left to callers is not negative.
static int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeEpochSeconds = 11644473600LL;

// One second before 1970 gives day -1 and rest 86399, hence 1969-12-31 23:59:59.
static void FillSystemTime(int64_t seconds, int millis, SYSTEMTIME* st) {
  int64_t days = FloorDiv(seconds, 86400);
  int64_t rest = seconds - days * 86400;
  int y, m, d;
  CivilFromDays(days, &y, &m, &d);
  st->wYear = static_cast<WORD>(y);
  st->wMonth = static_cast<WORD>(m);
  st->wDay = static_cast<WORD>(d);
  st->wDayOfWeek = static_cast<WORD>(WeekdayFromDays(days));
  st->wHour = static_cast<WORD>(rest / 3600);
  st->wMinute = static_cast<WORD>((rest / 60) % 60);
  st->wSecond = static_cast<WORD>(rest % 60);
  st->wMilliseconds = static_cast<WORD>(millis);
}

// Ignores wDayOfWeek and wMilliseconds; on failure *seconds stays unset.
static bool SystemTimeSeconds(const SYSTEMTIME* st, int64_t* seconds) {
  if (!st || st->wYear < 100 || st->wYear > 9999 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
      st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59)
    return false;
  *seconds = DaysFromCivil(st->wYear, st->wMonth, st->wDay) * 86400 + st->wHour * 3600 + st->wMinute * 60 +
             st->wSecond;
  return true;
}


int64_t UtcNowMicros() {
  if (g_fixed.load()) return g_fixedMicros.load();
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

static std::atomic<void (*)(bool, int64_t)> g_changed{nullptr};

// The instant is stored before the flag, so a reader that sees the flag set does not pick up an
// instant older than this one. The hook runs last, on the caller's thread, and already finds the
// clock pinned.
void SetFixedClock(int64_t utcMicros) {
  g_fixedMicros.store(utcMicros);
  g_fixed.store(true);
  if (auto hook = g_changed.load()) hook(true, utcMicros);
}

void ResetClock() {
  g_fixed.store(false);
  if (auto hook = g_changed.load()) hook(false, 0);
}

void SetClockChangedHook(void (*hook)(bool fixed, int64_t utcMicros)) { g_changed.store(hook); }

int UtcOffsetAt(int64_t utcSeconds, bool* isDst) {
  time_t t = static_cast<time_t>(utcSeconds);
  struct tm tm{};
  // If the C library cannot convert the instant, local time is taken to equal UTC.
  if (!localtime_r(&t, &tm)) {
    if (isDst) *isDst = false;
    return 0;
  }
  if (isDst) *isDst = tm.tm_isdst > 0;
  return static_cast<int>(tm.tm_gmtoff);
}

int64_t UtcToLocalSeconds(int64_t utcSeconds, bool* isDst) { return utcSeconds + UtcOffsetAt(utcSeconds, isDst); }

int64_t LocalToUtcSeconds(int64_t localSeconds, bool* isDst) {
  // The offsets in force well before and well after the local time; a zone changes its
  // offset at most once within such a window.
  constexpr int64_t kWindow = 2 * 86400;
  int before = UtcOffsetAt(localSeconds - kWindow);
  int after = UtcOffsetAt(localSeconds + kWindow);
  int64_t t1 = localSeconds - before;
  int64_t t2 = localSeconds - after;
  // A candidate counts when its own offset is the one used to compute it. Where +1h becomes +2h at
  // 01:00 UTC, local 02:30 gives 01:30 and 00:30 UTC; neither fits, so 01:30 UTC is returned,
  // which shows as 03:30.
  bool ok1 = UtcOffsetAt(t1) == before;
  bool ok2 = UtcOffsetAt(t2) == after;
  int64_t t;
  if (ok1 && ok2)
    t = t1 < t2 ? t1 : t2;  // occurs twice: the first occurrence
  else if (ok2)
    t = t2;
  else
    t = t1;  // skipped, or the only reading: the offset before the change
  // Called for isDst alone; the offset is already in t.
  UtcOffsetAt(t, isDst);
  return t;
}

void ZoneOffsetsOfYear(int64_t utcSeconds, int* standardOffset, int* daylightOffset) {
  int y, m, d;
  CivilFromDays(FloorDiv(utcSeconds, 86400), &y, &m, &d);
  bool dstJan = false, dstJul = false;
  // Noon UTC on 1 January and 1 July stand for the two halves of the year. Whichever has summer
  // time gives the daylight offset, so both hemispheres work; if both or neither has it, January's
  // offset serves for both.
  int jan = UtcOffsetAt(DaysFromCivil(y, 1, 1) * 86400 + 43200, &dstJan);
  int jul = UtcOffsetAt(DaysFromCivil(y, 7, 1) * 86400 + 43200, &dstJul);
  int std = jan, dst = jan;
  if (dstJan && !dstJul) {
    std = jul;
    dst = jan;
  } else if (dstJul && !dstJan) {
    std = jan;
    dst = jul;
  }
  if (standardOffset) *standardOffset = std;
  if (daylightOffset) *daylightOffset = dst;
}

int64_t DaysFromCivil(int year, int month, int day) {
  // Howard Hinnant's days_from_civil.
  int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
  // Years start in March here, which puts the leap day last, and 400 of them have 146097 days. For
  // 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
  int64_t era = FloorDiv(y, 400);
  int64_t yoe = y - era * 400;
  int64_t mp = (month + 9) % 12;
  int64_t doy = (153 * mp + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t days, int* year, int* month, int* day) {
  int64_t z = days + 719468;
  int64_t era = FloorDiv(z, 146097);
  int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365; doe 135080 gives 134991 / 365 = 369.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(y + (m <= 2 ? 1 : 0));
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The 0 makes a check of the form "day > DaysInMonth" reject a bad month.
  if (month < 1 || month > 12) return 0;
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

int WeekdayFromDays(int64_t days) {
  int64_t w = (days + 4) % 7;  // 1970-01-01 was a Thursday
  return static_cast<int>(w < 0 ? w + 7 : w);
}

bool OleToSeconds(double date, int64_t* seconds) {
  if (!std::isfinite(date) || date < kOleMin || date >= 2958466.0) return false;
  // Continuous days: before 1899-12-30 the fraction counts forward from the (negative) day.
  double whole = std::trunc(date);
  // Turns -1.25 into -0.75, a value that can be scaled to seconds directly: -64800, or 06:00 on
  // the day before the epoch.
  double linear = date >= 0 ? date : whole + (whole - date);
  double secs = std::nearbyint(linear * 86400.0);
  *seconds = static_cast<int64_t>(secs) - static_cast<int64_t>(kOleUnixEpoch) * 86400;
  return true;
}

double SecondsToOle(int64_t seconds) {
  int64_t s = seconds + static_cast<int64_t>(kOleUnixEpoch) * 86400;
  // The inverse: -64800 floors to day -1 with fraction 0.25, and subtracting the fraction gives
  // -1.25.
  int64_t days = FloorDiv(s, 86400);
  double frac = static_cast<double>(s - days * 86400) / 86400.0;
  if (days >= 0) return static_cast<double>(days) + frac;
  return static_cast<double>(days) - frac;
}

double OleNowLocal() {
  int64_t utc = FloorDiv(UtcNowMicros(), 1000000);
  return SecondsToOle(UtcToLocalSeconds(utc));
}

int64_t FileTimeToUnixMicros(const FILETIME& ft) {
  uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10) - kFileTimeEpochSeconds * 1000000;
}

FILETIME UnixMicrosToFileTime(int64_t micros) {
  int64_t ticks = (micros + kFileTimeEpochSeconds * 1000000) * 10;
  // Instants before 1601 have no FILETIME and become 0.
  if (ticks < 0) ticks = 0;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return ft;
}

}  // namespace kel


void GetSystemTime(SYSTEMTIME* st) {
  if (!st) return;
  int64_t us = kel::UtcNowMicros();
  int64_t secs = kel::FloorDiv(us, 1000000);
  kel::FillSystemTime(secs, static_cast<int>((us - secs * 1000000) / 1000), st);
}

void GetLocalTime(SYSTEMTIME* st) {
  if (!st) return;
  int64_t us = kel::UtcNowMicros();
  // The clock is read once, so seconds and milliseconds belong to the same instant.
  int64_t secs = kel::FloorDiv(us, 1000000);
  kel::FillSystemTime(kel::UtcToLocalSeconds(secs), static_cast<int>((us - secs * 1000000) / 1000), st);
}

void GetSystemTimeAsFileTime(FILETIME* ft) {
  if (ft) *ft = kel::UnixMicrosToFileTime(kel::UtcNowMicros());
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft) {
  int64_t secs;
  // The helper rejects a null st before its fields are read here; FILETIME begins in 1601.
  if (!ft || !kel::SystemTimeSeconds(st, &secs) || st->wMilliseconds > 999 || st->wYear < 1601) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *ft = kel::UnixMicrosToFileTime(secs * 1000000 + st->wMilliseconds * 1000);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st) {
  // With the top bit set the tick count would not fit a signed 64-bit value.
  if (!ft || !st || (ft->dwHighDateTime & 0x80000000u)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int64_t us = kel::FileTimeToUnixMicros(*ft);
  int64_t secs = kel::FloorDiv(us, 1000000);
  if (secs >= kel::DaysFromCivil(30828, 1, 1) * 86400) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  kel::FillSystemTime(secs, static_cast<int>((us - secs * 1000000) / 1000), st);
  return TRUE;
}

INT SystemTimeToVariantTime(const SYSTEMTIME* st, DATE* date) {
  int64_t secs;
  // Milliseconds are dropped, not rounded, and no last error is set.
  if (!date || !kel::SystemTimeSeconds(st, &secs)) return FALSE;
  *date = kel::SecondsToOle(secs);
  return TRUE;
}

INT VariantTimeToSystemTime(DATE date, SYSTEMTIME* st) {
  int64_t secs;
  if (!st || !kel::OleToSeconds(date, &secs)) return FALSE;
  kel::FillSystemTime(secs, 0, st);
  return TRUE;
}
