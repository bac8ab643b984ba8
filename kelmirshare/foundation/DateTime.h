// Dates and times of the system. Dates are OLE dates (double days since 1899-12-30 00:00,
// local time, the fraction being the time of day).
//   CDateTime     one date with calendar, conversion and locale formatting operations
//   CDateTimeISO  the fixed text form "yyyy-MM-dd HH:mm:ss" of stored XML and the server
//                 protocol, and local/UTC conversion by the tz rules of the date itself
//   CTime         a time of day in hours and minutes, as typed into time fields
//   CLocaleInfo   a few settings of the user's locale
// Formatting operations keep their result in the object and return a reference to it.
#pragma once

#include "platform/text/CString.h"
#include "platform/time/Clock.h"
#include "platform/time/Locale.h"

// True for dates strictly between 1970-01-01 (25569) and 2038-01-01 (50406): only such
// dates are converted between local time and UTC.
bool IsValidDate(double date);

class CDateTime {
 public:
  // The current local date and time, whole seconds.
  CDateTime();
  CDateTime(double date);  // NOLINT(google-explicit-constructor)
  // Seconds since 1970-01-01 UTC, as local time; 0 when it cannot be converted.
  explicit CDateTime(long seconds);
  explicit CDateTime(int seconds) : CDateTime(static_cast<long>(seconds)) {}
  CDateTime(const SYSTEMTIME& st);  // NOLINT(google-explicit-constructor)
  // No zone conversion.
  CDateTime(const FILETIME& ft);  // NOLINT(google-explicit-constructor)
  // Parsed in the user's locale; 0 when the text is no date.
  explicit CDateTime(const char16_t* text);
  CDateTime(const CDateTime&) = default;

  operator double() const { return m_dt; }  // NOLINT(google-explicit-constructor)
  CDateTime& operator=(double date);
  CDateTime& operator=(const SYSTEMTIME& st);
  CDateTime& operator=(const FILETIME& ft);
  CDateTime& operator=(const CDateTime& other);
  // Subtracts the other date from this one and returns this one.
  CDateTime& operator-(const CDateTime& other);
  void AddDays(double days) { m_dt += days; }
  // Dates up to 1970-01-02 00:00 (25570) count as empty.
  bool IsEmpty() const { return m_dt <= 25570.0; }

  // The date in a SYSTEMTIME or FILETIME (no zone conversion) of the calling thread,
  // valid until the thread's next such call; zeroed when the date cannot be converted.
  operator SYSTEMTIME*() const;  // NOLINT(google-explicit-constructor)
  operator FILETIME*() const;    // NOLINT(google-explicit-constructor)

  // The weekday as a bit: Monday 1, Tuesday 2, ... Sunday 64; 0 when not convertible.
  int GetDay() const;
  // Hour (0-23) and minute (0-59) after rounding to the nearest second.
  int GetHours() const;
  int GetMinutes() const;
  // Whole-day numbers of the month's first and last day, the week's Monday and Sunday,
  // and the work week's Friday.
  long GetMonthBegDay() const;
  long GetMonthEndDay() const;
  long GetWeekBegDay() const;
  long GetWeekEndDay() const;
  long GetWorkWeekEndDay() const;

  const CString& FormatDate() const;
  const CString& FormatLongDate() const;
  const CString& FormatTime() const;
  const CString& FormatTimeWithoutSec() const;
  const CString& Format() const;
  const CString& FormatWithoutSec() const;
  operator const char16_t*() const { return Format(); }  // NOLINT(google-explicit-constructor)
  // The value read as a duration: days with the texts of string 2182, then the time of
  // day without seconds. One string per thread, valid until the thread's next call.
  const CString& FormatDuration() const;

  // The locale's name of a weekday (1 Monday .. 7 Sunday) and of a month (1-12).
  static CString GetDayWeekName(int day, bool shortName);
  static CString GetMonthName(int month, bool shortName);

 protected:
  double m_dt = 0;
  mutable CString m_str;
};

class CDateTimeISO : public CDateTime {
 public:
  CDateTimeISO() = default;
  CDateTimeISO(double date) : CDateTime(date) {}  // NOLINT(google-explicit-constructor)
  // Parses the ISO text; 0 when it is no date.
  explicit CDateTimeISO(const char16_t* isoText);
  CDateTimeISO(const CDateTimeISO&) = default;
  CDateTimeISO& operator=(double date) {
    m_dt = date;
    return *this;
  }
  CDateTimeISO& operator=(const CDateTimeISO& other) = default;

  // "yyyy-MM-dd HH:mm:ss"; empty for the date 0.
  const CString& FormatISO() const;
  // Convert the held value between local time and UTC by the zone's rules for that
  // date; dates outside IsValidDate stay as they are.
  void ConvertToUTC();
  void ConvertToLocal();

  // The ISO text of a local date converted to UTC.
  static CString ToUTC(double localDate);
  // The local date of a UTC ISO text.
  static double ToLocal(const char16_t* isoText);
  static CDateTime ToLocalDT(const char16_t* isoText);

  // The zone's standard bias (UTC minus local standard time) and daylight bias, in days,
  // for the current year; set by InitBias.
  static double m_dtBias;
  static double m_dtDaylightBias;
  static const LCID ISOID = 29;
  static void InitBias();
  // The bias in force now, in minutes (UTC minus local time).
  static long GetCurrentDaylightBias();

 protected:
  // Whether a local date lies outside daylight-saving time.
  static bool IsWinterTime(double localDate);
};

class CTime {
 public:
  CTime();
  CTime(int hours, int minutes);
  explicit CTime(int hours);
  CTime(const CTime& other);
  CTime& operator=(const CTime& other);
  CTime& operator=(int hours);

  // Takes a typed text ("7", "7:30", "00:00"); always true.
  bool FromStr(const char16_t* text);
  const CString& StrRep() const;
  CString StrHours() const;
  CString StrMins() const;
  // The display text, with " (1 h 30 mins)" after it when asked and both times are valid.
  CString StrRepWithDuring(const CTime& start, bool withDuration) const;
  bool Check(int firstHour, int lastHour);

  bool IsValid() const { return m_valid; }
  bool IsEmpty() const { return m_empty; }
  bool IsAllowEmpty() const { return m_allowEmpty; }
  void AllowEmpty(bool allow);
  void SetEmpty(bool empty);
  bool IsLimitTime() const;
  void Layout();
  int GetHours() const { return m_hours; }
  int GetMinutes() const { return m_minutes; }

  bool operator==(const CTime& o) const { return m_hours == o.m_hours && m_minutes == o.m_minutes; }
  bool operator!=(const CTime& o) const { return !(*this == o); }
  bool operator<(const CTime& o) const {
    return m_hours < o.m_hours || (m_hours == o.m_hours && m_minutes < o.m_minutes);
  }
  bool operator<=(const CTime& o) const { return !(o < *this); }
  bool operator>(const CTime& o) const { return o < *this; }
  bool operator>=(const CTime& o) const { return !(*this < o); }
  explicit operator bool() const { return m_hours != 0 || m_minutes != 0; }
  bool operator!() const { return m_hours == 0 && m_minutes == 0; }
  operator double() const;  // NOLINT(google-explicit-constructor)

  CTime& operator+=(int minutes);
  CTime& operator-=(int minutes);
  friend CTime operator+(const CTime& a, const CTime& b);
  friend CTime operator-(const CTime& a, const CTime& b);
  friend CTime operator+(const CTime& a, int minutes);
  friend CTime operator-(const CTime& a, int minutes);

 private:
  void LoadFormat();

  CString m_text;
  CString m_format;
  mutable CString m_display;
  bool m_valid = true;
  bool m_empty = true;
  bool m_allowEmpty = true;
  int m_hours = 0;
  int m_minutes = 0;
};

class CLocaleInfo {
 public:
  CLocaleInfo();
  bool IsTimeLeadingZero() const;
  CString GetTimeSeparator() const;
  CString GetShortDateFormat() const;

 private:
  CString Info(LCTYPE type, int maxChars) const;
  LCID m_lcid;
};
