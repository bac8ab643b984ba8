// Locales that tests pin: a German one (day first, comma decimals, 24-hour times with
// leading zeros), and a scope that sets the user locale and restores the default.
#pragma once

#include "platform/time/Locale.h"

namespace kel::test {

inline LocaleData GermanLocale() {
  LocaleData l;
  l.lcid = 0x0407;
  l.shortDate = u"dd.MM.yyyy";
  l.longDate = u"dddd, d. MMMM yyyy";
  l.timeFormat = u"HH:mm:ss";
  l.dateSeparator = u".";
  l.decimalSeparator = u",";
  l.thousandSeparator = u".";
  l.am = u"";
  l.pm = u"";
  l.monthNames = {u"Januar", u"Februar", u"M\u00E4rz", u"April",   u"Mai",      u"Juni",
                  u"Juli",   u"August",  u"September", u"Oktober", u"November", u"Dezember"};
  l.abbrevMonthNames = {u"Jan", u"Feb", u"Mrz", u"Apr", u"Mai", u"Jun", u"Jul", u"Aug", u"Sep", u"Okt", u"Nov", u"Dez"};
  l.dayNames = {u"Montag", u"Dienstag", u"Mittwoch", u"Donnerstag", u"Freitag", u"Samstag", u"Sonntag"};
  l.abbrevDayNames = {u"Mo", u"Di", u"Mi", u"Do", u"Fr", u"Sa", u"So"};
  return l;
}

class ScopedUserLocale {
 public:
  explicit ScopedUserLocale(const LocaleData& l) { SetUserLocale(l); }
  ~ScopedUserLocale() { ResetUserLocale(); }
  ScopedUserLocale(const ScopedUserLocale&) = delete;
  ScopedUserLocale& operator=(const ScopedUserLocale&) = delete;
};

}  // namespace kel::test
