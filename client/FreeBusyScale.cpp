/*
 * Converts between times, hour columns, pixels and working-time offsets for a grid that shows the
 * same hours of each day. ColumnOf is the base of PixelOf, and ColumnCount the base of the scroll
 * range; WorkOffset and FromWorkOffset take the nights out and put them back.
 */
#include "client/FreeBusyScale.h"

#include <algorithm>
#include <cmath>

int CFreeBusyScale::ColumnCount() const {
  // Five days of 8 to 18 give 5 * 10 + 1 = 51 columns.
  return std::max(0, static_cast<int>(std::lround(endDay - firstDay))) * Hours() + 1;
}

double CFreeBusyScale::ColumnStart(int column) const {
  const int hours = std::max(1, Hours());
  return firstDay + column / hours + (startHour + column % hours) * kHour;
}

int CFreeBusyScale::ColumnOf(double time, int* percent) const {
  const int hours = std::max(1, Hours());
  const double days = std::trunc(time - firstDay + 1e-7);
  const double h = (time - firstDay - days - startHour * kHour) * 24 + 1.0 / 172800;
  int column = static_cast<int>(std::trunc(h)) + hours * static_cast<int>(days);
  int pct = static_cast<int>(std::trunc((h - std::trunc(h)) * 100));
  const double lastHour = endDay - 1 + endHour * kHour;
  // At the last shown hour (or within half a second before it) the time is the end of
  // the last working column, whatever the rounding gave.
  if (time >= lastHour - 0.5 * kSecond) {
    column = ColumnCount() - 2;
    pct = 100;
  }
  if (percent) *percent = pct;
  return column;
}

int CFreeBusyScale::PixelOf(double time) const {
  int percent = 0;
  const int column = ColumnOf(time, &percent);
  return ColumnLeft(column) + width * percent / 100;
}

int CFreeBusyScale::MaxScroll(int clientWidth) const {
  const int over = TotalWidth() - clientWidth;
  if (over <= 0 || width <= 0) return 0;
  // Rounds up to whole columns: 2060 pixels over at a width of 60 give 2100.
  return (over + width - 1) / width * width;
}

double CFreeBusyScale::LastSelectable() const {
  const double last = endDay - 1 + endHour * kHour;
  return endHour >= 24 ? last - kMinute : last;
}

double CFreeBusyScale::WorkOffset(double time) const {
  const double day = std::floor(time + 1e-9);
  const double inDay = std::clamp(time - day - startHour * kHour, 0.0, Hours() * kHour);
  return (day - firstDay) * Hours() * kHour + inDay;
}

double CFreeBusyScale::FromWorkOffset(double offset, bool asEnd) const {
  const double perDay = Hours() * kHour;
  if (perDay <= 0) return firstDay;
  double days = std::floor(offset / perDay + 1e-9);
  double rest = offset - days * perDay;
  if (rest < 1e-9) rest = 0;
  // With ten-hour days an offset of ten hours is 18:00 of the first day as an end, 08:00 of the
  // second as a start.
  if (asEnd && rest == 0 && days > 0) {
    days -= 1;
    rest = perDay;
  }
  return firstDay + days + startHour * kHour + rest;
}
