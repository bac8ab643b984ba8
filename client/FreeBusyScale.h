// The time scale of the free/busy grid: the working hours of a range of days laid out
// as equal columns, one column an hour, and the working-time arithmetic the selection
// uses. Times are OLE dates (days since 1899-12-30, local time).
#pragma once

#include <vector>

#include "platform/text/CString.h"

// One period of one member.
struct FreeBusyEntry {
  enum Kind : int { kBusy = 1, kOffWork = 2, kNoInfo = 3 };
  double from = 0, until = 0;
  int kind = kBusy;
  CString text;  // the tip of a busy period
};

struct FreeBusyMember {
  long id = 0;
  CString name;
  int image = 0;
  std::vector<FreeBusyEntry> entries;
  long workDays = 127;
  int workStart = 0, workEnd = 24;
};

class CFreeBusyScale {
 public:
  static constexpr double kHour = 1.0 / 24, kHalfHour = 1.0 / 48, kMinute = 1.0 / 1440, kSecond = 1.0 / 86400;

  // Whole day numbers: the scale shows the days from firstDay up to, not including,
  // endDay, each from startHour to endHour (endHour may be 24).
  double firstDay = 0, endDay = 0;
  int startHour = 8, endHour = 18;
  int width = 60;   // pixels of a column
  int scroll = 0;   // horizontal scroll position in pixels (whole columns)

  int Hours() const { return endHour - startHour; }
  // One column per working hour of every day, and the start hour of the end day.
  int ColumnCount() const;
  double ColumnStart(int column) const;
  // The column of a time and how far into its hour it lies (0-100); a time at the
  // last shown hour (or within half a second before it) is the end of the column
  // before.
  int ColumnOf(double time, int* percent) const;
  // The left edge of a column and the position of a time in the grid's client area.
  int ColumnLeft(int column) const { return column * width - scroll; }
  int PixelOf(double time) const;
  int TotalWidth() const { return ColumnCount() * width; }
  // The last scroll position that still fills a client of that width (whole columns).
  int MaxScroll(int clientWidth) const;

  // The first time a selection may start: the start hour of the day after the first.
  double FirstSelectable() const { return firstDay + 1 + startHour * kHour; }
  // The last time a selection may end: the end hour of the last shown day (a minute
  // before midnight when that is 24).
  double LastSelectable() const;
  // The working time from the scale's start to a time (hours outside working time
  // count nothing), and back: a time at a day's boundary is the next day's start hour,
  // or with asEnd the previous day's end hour.
  double WorkOffset(double time) const;
  double FromWorkOffset(double offset, bool asEnd) const;
};
