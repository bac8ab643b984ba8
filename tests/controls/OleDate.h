// A calendar date and time as an automation date, for tests of date controls.
#pragma once

#include "platform/time/Clock.h"

namespace kel::test {

inline double OleDate(int year, int month, int day, int hour = 0, int minute = 0) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  double date = 0;
  SystemTimeToVariantTime(&st, &date);
  return date + (hour * 60 + minute) / 1440.0;
}

}  // namespace kel::test
