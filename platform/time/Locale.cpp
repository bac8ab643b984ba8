/*
 * Formats and reads dates, times and numbers by a locale's conventions, and offers this through
 * the Win32 locale functions at the end. A locale id is first resolved to a shared, immutable
 * locale: the ISO one, the current user's or US English. Date and time pictures are split into
 * pieces, which are then rendered from a SYSTEMTIME, while numbers are rounded and grouped as
 * decimal text. The user locale is replaced as a whole under a mutex, so work in progress keeps
 * the locale it started with. Results reach Win32 callers through one copy routine that also
 * answers size queries.
 */
#include "platform/time/Locale.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/text/Codec.h"

namespace kel {
namespace {

// Guards the pointer g_user. The locale behind it is const, so readers use it after releasing the
// lock.
std::mutex g_mutex;
std::shared_ptr<const LocaleData> g_user;
std::atomic<unsigned> g_generation{1};

// Creates the US English locale on first use, without raising the generation. The returned pointer
// keeps its locale alive even if another is set meanwhile.
std::shared_ptr<const LocaleData> CurrentUser() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_user) g_user = std::make_shared<const LocaleData>(EnglishUsLocale());
  return g_user;
}

LocaleData MakeIsoLocale() {
  LocaleData l;
  l.lcid = 29;
  l.shortDate = u"yyyy-MM-dd";
  // The quotes are needed: without them the d of "den" would be read as a day element.
  l.longDate = u"'den 'd MMMM yyyy";
  l.timeFormat = u"HH:mm:ss";
  l.dateSeparator = u"-";
  l.timeSeparator = u":";
  l.am = u"";
  l.pm = u"";
  l.decimalSeparator = u",";
  l.thousandSeparator = u"\u00A0";
  l.grouping = u"3;0";
  l.digits = 2;
  l.leadingZero = true;
  l.negativeOrder = 1;
  // Monday comes first, the order RenderPicture and GetLocaleInfoW index by.
  l.dayNames = {u"m\u00E5ndag", u"tisdag", u"onsdag", u"torsdag", u"fredag", u"l\u00F6rdag", u"s\u00F6ndag"};
  l.abbrevDayNames = {u"m\u00E5", u"ti", u"on", u"to", u"fr", u"l\u00F6", u"s\u00F6"};
  l.monthNames = {u"januari", u"februari", u"mars",      u"april",   u"maj",      u"juni",
                  u"juli",    u"augusti",  u"september", u"oktober", u"november", u"december"};
  l.abbrevMonthNames = {u"jan", u"feb", u"mar", u"apr", u"maj", u"jun",
                        u"jul", u"aug", u"sep", u"okt", u"nov", u"dec"};
  return l;
}

// Sizes count the terminating zero: a five-character text needs 6. A cch of 0 asks for that size
// without touching out; a buffer that is too small gets nothing written, and the call returns 0.
int CopyOut(const std::u16string& s, LPWSTR out, int cch) {
  int need = static_cast<int>(s.size()) + 1;
  if (cch == 0) return need;
  if (!out || cch < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  for (size_t i = 0; i < s.size(); ++i) out[i] = s[i];
  out[s.size()] = 0;
  return need;
}

int Fail() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

// The width is a minimum, not a limit: Num(7, 2) is "07" and Num(2024, 1) is "2024". A minus sign
// is added after padding and does not count toward the width.
std::u16string Num(int v, int width) {
  std::u16string s;
  unsigned u = static_cast<unsigned>(v < 0 ? -v : v);
  do {
    s.insert(s.begin(), static_cast<char16_t>(u'0' + u % 10));
    u /= 10;
  } while (u);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), u'0');
  if (v < 0) s.insert(s.begin(), u'-');
  return s;
}

// One piece of a date or time picture: a format element (a run of one letter) or literal text.
struct Piece {
  // When true, letter and count are meaningful; when false, text is.
  bool element;
  char16_t letter;
  int count;
  std::u16string text;
};

// Turns "HH:mm" into H twice, the text ":" and m twice. Letters are case-sensitive, and those of
// the other mode are plain text, so an M in a time picture is copied as it stands.
std::vector<Piece> SplitPicture(std::u16string_view pic, bool dateMode) {
  auto isElement = [dateMode](char16_t c) {
    if (dateMode) return c == u'd' || c == u'M' || c == u'y' || c == u'g';
    return c == u'h' || c == u'H' || c == u'm' || c == u's' || c == u't';
  };
  std::vector<Piece> out;
  auto literal = [&out](char16_t c) {
    // Neighbouring literal characters join into one piece.
    if (out.empty() || out.back().element) out.push_back(Piece{false, 0, 0, std::u16string()});
    out.back().text.push_back(c);
  };
  for (size_t i = 0; i < pic.size();) {
    char16_t c = pic[i];
    if (c == u'\'') {
      ++i;
      while (i < pic.size()) {
        if (pic[i] == u'\'') {
          // Inside quotes a doubled quote stands for one quote character. A quote left open runs
          // to the end of the picture.
          if (i + 1 < pic.size() && pic[i + 1] == u'\'') {
            literal(u'\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        literal(pic[i++]);
      }
      continue;
    }
    if (isElement(c)) {
      size_t j = i;
      while (j < pic.size() && pic[j] == c) ++j;
      out.push_back(Piece{true, c, static_cast<int>(j - i), std::u16string()});
      i = j;
      continue;
    }
    literal(c);
    ++i;
  }
  return out;
}

// Drops the elements of the given letters and the literal text that leads up to each.
void DropElements(std::vector<Piece>& pieces, std::u16string_view letters) {
  // Dropping s from "h:mm:ss tt" removes the colon before the seconds but keeps the space after
  // them, giving "h:mm tt".
  std::vector<Piece> kept;
  for (Piece& p : pieces) {
    if (p.element && letters.find(p.letter) != std::u16string_view::npos) {
      while (!kept.empty() && !kept.back().element) kept.pop_back();
      continue;
    }
    kept.push_back(std::move(p));
  }
  // A leading literal left without any element after it is dropped too.
  while (!kept.empty() && !kept.back().element) {
    // While an element remains, text at the end stays, such as the quoted unit in "HH 'h'".
    bool anyElement = false;
    for (const Piece& p : kept) anyElement |= p.element;
    if (anyElement) break;
    kept.pop_back();
  }
  pieces.swap(kept);
}

// Month and weekday index the name arrays unchecked, so callers must pass a valid date when the
// picture has date elements. force24 makes h count like H but does not remove a t marker.
std::u16string RenderPicture(const std::vector<Piece>& pieces, const SYSTEMTIME& st, const LocaleData& loc,
                             bool force24) {
  std::u16string out;
  // SYSTEMTIME counts from Sunday as 0: Monday 1 becomes index 0 and Sunday becomes 6.
  int weekdayMondayFirst = (st.wDayOfWeek + 6) % 7;
  for (const Piece& p : pieces) {
    if (!p.element) {
      out += p.text;
      continue;
    }
    switch (p.letter) {
      case u'd':
        // One or two letters give the number (5 or 05), three the short name, and more the full
        // name.
        if (p.count <= 2)
          out += Num(st.wDay, p.count);
        else
          out += p.count == 3 ? loc.abbrevDayNames[weekdayMondayFirst] : loc.dayNames[weekdayMondayFirst];
        break;
      case u'M':
        if (p.count <= 2)
          out += Num(st.wMonth, p.count);
        else
          out += p.count == 3 ? loc.abbrevMonthNames[st.wMonth - 1] : loc.monthNames[st.wMonth - 1];
        break;
      case u'y':
        // For 2005, "y" gives 5, "yy" gives 05 and longer runs give 2005; the year 812 is padded
        // to 0812.
        if (p.count <= 2)
          out += Num(st.wYear % 100, p.count);
        else
          out += Num(st.wYear, 4);
        break;
      // Recognised as an element so that the letter is not printed, but it yields no text.
      case u'g':
        break;
      case u'h':
      case u'H': {
        int h = st.wHour;
        if (p.letter == u'h' && !force24) {
          // Hours 0 and 12 both show as 12, and 13 shows as 1.
          h %= 12;
          if (h == 0) h = 12;
        }
        out += Num(h, p.count >= 2 ? 2 : 1);
        break;
      }
      case u'm':
        out += Num(st.wMinute, p.count >= 2 ? 2 : 1);
        break;
      case u's':
        out += Num(st.wSecond, p.count >= 2 ? 2 : 1);
        break;
      case u't': {
        const std::u16string& marker = st.wHour < 12 ? loc.am : loc.pm;
        out += p.count == 1 ? marker.substr(0, 1) : marker;
        break;
      }
      default:
        break;
    }
  }
  return out;
}

// Checks just the fields the mode prints, so a time can be formatted from a structure whose date
// is unset.
bool ValidSystemTime(const SYSTEMTIME& st, bool dateMode) {
  if (dateMode)
    return st.wYear >= 1 && st.wYear <= 9999 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
           st.wDay <= DaysInMonth(st.wYear, st.wMonth);
  return st.wHour <= 23 && st.wMinute <= 59 && st.wSecond <= 59;
}

SYSTEMTIME NowLocal() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return st;
}

std::u16string FormatDateWith(const LocaleData& loc, DWORD flags, const SYSTEMTIME& st,
                              std::u16string_view format) {
  std::u16string_view pic = format;
  if (pic.empty()) pic = (flags & DATE_LONGDATE) ? loc.longDate : loc.shortDate;
  SYSTEMTIME s = st;
  // The weekday is worked out from the date; the caller's wDayOfWeek is ignored, which also keeps
  // the name index in range.
  s.wDayOfWeek = static_cast<WORD>(WeekdayFromDays(DaysFromCivil(s.wYear, s.wMonth, s.wDay)));
  return RenderPicture(SplitPicture(pic, true), s, loc, false);
}

std::u16string FormatTimeWith(const LocaleData& loc, DWORD flags, const SYSTEMTIME& st,
                              std::u16string_view format) {
  std::u16string_view pic = format.empty() ? std::u16string_view(loc.timeFormat) : format;
  std::vector<Piece> pieces = SplitPicture(pic, false);
  // This flag outranks TIME_NOSECONDS. "h:mm:ss tt" becomes "h tt".
  if (flags & TIME_NOMINUTESORSECONDS)
    DropElements(pieces, u"ms");
  else if (flags & TIME_NOSECONDS)
    DropElements(pieces, u"s");
  if (flags & TIME_NOTIMEMARKER) DropElements(pieces, u"t");
  return RenderPicture(pieces, st, loc, (flags & TIME_FORCE24HOURFORMAT) != 0);
}

// Grouping text ("3;0", "3;2;0", "3") to the NUMBERFMT value (3, 32, 30).
UINT GroupingValue(std::u16string_view text) {
  std::vector<int> parts;
  // -1 means no digit since the last semicolon; an empty item before a semicolon counts as 0.
  int cur = -1;
  for (char16_t c : text) {
    if (c >= u'0' && c <= u'9') {
      cur = (cur < 0 ? 0 : cur * 10) + (c - u'0');
    } else if (c == u';') {
      parts.push_back(cur < 0 ? 0 : cur);
      cur = -1;
    }
  }
  if (cur >= 0) parts.push_back(cur);
  if (parts.empty()) return 0;
  UINT v = 0;
  bool repeat = parts.back() == 0;
  if (repeat) parts.pop_back();
  for (int p : parts) v = v * 10 + static_cast<UINT>(p % 10);
  // The final zero means opposite things in the two notations: in the text it says the last group
  // repeats, in the number that it does not. So "3;0" gives 3, and "3" gives 30.
  if (!repeat && !parts.empty()) v *= 10;
  return v;
}

// Applies the NUMBERFMT grouping to a string of integer digits.
std::u16string GroupDigits(const std::u16string& digits, UINT grouping, const std::u16string& sep) {
  if (grouping == 0) return digits;
  std::vector<int> sizes;
  std::u16string g = Num(static_cast<int>(grouping), 1);
  for (char16_t c : g) sizes.push_back(c - u'0');
  // With 3, 1234567 becomes 1,234,567; with 30 it becomes 1234,567; with 32, 123456789 becomes
  // 12,34,56,789.
  bool repeat = sizes.back() != 0;
  if (!repeat) sizes.pop_back();
  std::u16string out;
  size_t end = digits.size();
  size_t idx = 0;
  while (end > 0) {
    int size;
    if (idx < sizes.size())
      size = sizes[idx++];
    else if (repeat)
      size = sizes.back();
    else
      size = 0;
    // The remaining digits go out without a separator, so a number of exactly one group does not
    // start with one.
    if (size <= 0 || static_cast<size_t>(size) >= end) {
      out.insert(0, digits.substr(0, end));
      break;
    }
    out.insert(0, digits.substr(end - static_cast<size_t>(size), static_cast<size_t>(size)));
    out.insert(0, sep);
    end -= static_cast<size_t>(size);
  }
  return out;
}

// Works on the decimal text itself, so long values lose no precision to floating point. Accepts an
// optional minus, digits and at most one dot; a plus sign, spaces or an exponent fail. On failure
// *out is left alone.
bool FormatNumber(std::u16string_view value, UINT numDigits, UINT leadingZero, UINT grouping,
                  const std::u16string& decimalSep, const std::u16string& thousandSep, UINT negOrder,
                  std::u16string* out) {
  size_t i = 0;
  bool negative = false;
  if (i < value.size() && value[i] == u'-') {
    negative = true;
    ++i;
  }
  std::u16string intPart, fracPart;
  bool dot = false;
  for (; i < value.size(); ++i) {
    char16_t c = value[i];
    if (c >= u'0' && c <= u'9') {
      (dot ? fracPart : intPart).push_back(c);
    } else if (c == u'.' && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  // ".5" and "5." pass, while a lone "-" or "." does not.
  if (intPart.empty() && fracPart.empty()) return false;
  if (numDigits > 9 || negOrder > 4) return false;
  // Round half away from zero at numDigits decimals.
  bool roundUp = fracPart.size() > numDigits && fracPart[numDigits] >= u'5';
  // The rounding digit had to be looked at before this cut removes it.
  if (fracPart.size() > numDigits) fracPart.resize(numDigits);
  while (fracPart.size() < numDigits) fracPart.push_back(u'0');
  if (roundUp) {
    // The carry may cross the decimal point, so both parts are handled as one digit string. 9.995
    // at two decimals: "999" turns to "000", a 1 goes in front, and "1000" splits into 10 and 00.
    std::u16string all = intPart + fracPart;
    int k = static_cast<int>(all.size()) - 1;
    for (; k >= 0; --k) {
      if (all[static_cast<size_t>(k)] == u'9') {
        all[static_cast<size_t>(k)] = u'0';
      } else {
        ++all[static_cast<size_t>(k)];
        break;
      }
    }
    if (k < 0) all.insert(all.begin(), u'1');
    intPart = all.substr(0, all.size() - numDigits);
    fracPart = all.substr(all.size() - numDigits);
  }
  // Leading zeros go before grouping, so that "0001234" is not given extra separators.
  size_t nz = intPart.find_first_not_of(u'0');
  intPart = nz == std::u16string::npos ? std::u16string() : intPart.substr(nz);
  // A value that rounds to zero loses its sign: -0.004 at two decimals prints without the minus.
  bool allZero = intPart.empty() && fracPart.find_first_not_of(u'0') == std::u16string::npos;
  std::u16string body;
  if (intPart.empty()) {
    // With decimals and no leading zero, 0.5 starts at the separator; without decimals the 0
    // stays, or nothing would be printed.
    if (leadingZero || numDigits == 0) body = u"0";
  } else {
    body = GroupDigits(intPart, grouping, thousandSep);
  }
  if (numDigits > 0) body += decimalSep + fracPart;
  if (negative && !allZero) {
    switch (negOrder) {
      case 0: body = u"(" + body + u")"; break;
      case 1: body = u"-" + body; break;
      case 2: body = u"- " + body; break;
      case 3: body += u"-"; break;
      // Reached for order 4 alone, as larger values were rejected above.
      default: body += u" -"; break;
    }
  }
  *out = body;
  return true;
}

bool SameNoCase(std::u16string_view a, std::u16string_view b) { return !a.empty() && CompareNoCase(a, b) == 0; }

}  // namespace

// The US settings are whatever a default-constructed LocaleData holds.
LocaleData EnglishUsLocale() { return LocaleData(); }

// Built once on first use; the reference stays valid until static objects are destroyed at exit.
const LocaleData& IsoLocale() {
  static const LocaleData iso = MakeIsoLocale();
  return iso;
}

// The caller gets its own copy, which later changes to the user locale do not affect.
LocaleData UserLocale() { return *CurrentUser(); }

// Installs a new object instead of editing the old one, which others may still be reading. A cache
// keyed by the generation should read the number before the locale; a change in between then shows
// up as a mismatch at the next check.
void SetUserLocale(const LocaleData& locale) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_user = std::make_shared<const LocaleData>(locale);
  ++g_generation;
}

void ResetUserLocale() { SetUserLocale(EnglishUsLocale()); }

unsigned UserLocaleGeneration() { return g_generation.load(); }

namespace {

// The locale of an id, shared rather than copied (null for an id of no known locale):
// dates travel as ISO texts, formatted and read one by one, and a copy of a locale's
// names cost more than the formatting itself.
std::shared_ptr<const LocaleData> SharedLocaleForId(LCID lcid) {
  // Tested before the user locale, so id 29 gives the fixed ISO locale even if the user locale
  // carries the same id.
  if (lcid == 29) {
    // This pointer has no owner and frees nothing; it points at the static object, so it still
    // tests as non-null.
    static const std::shared_ptr<const LocaleData> iso(std::shared_ptr<const LocaleData>(), &IsoLocale());
    return iso;
  }
  std::shared_ptr<const LocaleData> user = CurrentUser();
  // The user locale comes before the built-in US one, so customised settings under id 0x0409 take
  // effect.
  if (lcid == LOCALE_USER_DEFAULT || lcid == LOCALE_SYSTEM_DEFAULT || lcid == 0 || lcid == user->lcid) return user;
  if (lcid == 0x0409) {
    static const std::shared_ptr<const LocaleData> english = std::make_shared<const LocaleData>(EnglishUsLocale());
    return english;
  }
  return nullptr;
}

}  // namespace

// On an unknown id, *out keeps its old value.
bool LocaleForId(LCID lcid, LocaleData* out) {
  std::shared_ptr<const LocaleData> found = SharedLocaleForId(lcid);
  if (!found) return false;
  *out = *found;
  return true;
}

// Returns an empty string for an unknown locale or a date out of range.
std::u16string FormatOleDate(double date, LCID lcid, DWORD flags) {
  const std::shared_ptr<const LocaleData> shared = SharedLocaleForId(lcid);
  SYSTEMTIME st;
  if (!shared || !VariantTimeToSystemTime(date, &st)) return std::u16string();
  const LocaleData& loc = *shared;
  bool wantDate = true, wantTime = true;
  // If both flags are given, the date wins.
  if (flags & VAR_DATEVALUEONLY) {
    wantTime = false;
  } else if (flags & VAR_TIMEVALUEONLY) {
    wantDate = false;
  } else {
    // Day 0 of OLE dates marks a bare time: 0.25 prints as 06:00 without a date, and 0 prints
    // midnight. A date at midnight prints without a time.
    wantDate = !(st.wYear == 1899 && st.wMonth == 12 && st.wDay == 30);
    wantTime = st.wHour || st.wMinute || st.wSecond || !wantDate;
  }
  std::u16string out;
  if (wantDate) out = FormatDateWith(loc, DATE_SHORTDATE, st, std::u16string_view());
  if (wantTime) {
    if (!out.empty()) out.push_back(u' ');
    out += FormatTimeWith(loc, 0, st, std::u16string_view());
  }
  return out;
}

// Splits the text into tokens, takes the time and the AM/PM marker out first, then reads the date
// from what is left. The used flags keep a token from serving twice. *date is written on success
// alone.
bool ParseOleDate(std::u16string_view text, LCID lcid, double* date) {
  const std::shared_ptr<const LocaleData> shared = date ? SharedLocaleForId(lcid) : nullptr;
  if (!shared) return false;
  const LocaleData& loc = *shared;
  struct Tok {
    int kind;  // 0 number, 1 word, 2 separator
    int value;
    // Length as written, leading zeros included; it separates two-digit years from full ones.
    int digits;
    std::u16string text;
  };
  std::vector<Tok> toks;
  for (size_t i = 0; i < text.size();) {
    char16_t c = text[i];
    if (IsSpace(c)) {
      ++i;
    } else if (c >= u'0' && c <= u'9') {
      size_t j = i;
      int v = 0;
      while (j < text.size() && text[j] >= u'0' && text[j] <= u'9') {
        // Stops adding digits once the value has six, which prevents overflow; such a value is
        // still too large for a valid hour, day or year.
        if (v < 100000) v = v * 10 + (text[j] - u'0');
        ++j;
      }
      toks.push_back(Tok{0, v, static_cast<int>(j - i), std::u16string(text.substr(i, j - i))});
      i = j;
    } else if (IsAlpha(c)) {
      size_t j = i;
      while (j < text.size() && (IsAlpha(text[j]) || text[j] == u'.')) ++j;
      // Trailing dots go, so "jan." matches "jan".
      std::u16string w(text.substr(i, j - i));
      while (!w.empty() && w.back() == u'.') w.pop_back();
      toks.push_back(Tok{1, 0, 0, w});
      i = j;
    } else {
      toks.push_back(Tok{2, 0, 0, std::u16string(1, c)});
      ++i;
    }
  }
  // The time: h:m[:s[.fraction]] and an AM/PM marker.
  bool haveTime = false;
  int hour = 0, minute = 0, second = 0;
  std::vector<bool> used(toks.size(), false);
  // Both helpers check the index, so looking ahead past the last token is harmless.
  auto isSep = [&](size_t k, char16_t ch) {
    return k < toks.size() && toks[k].kind == 2 && toks[k].text[0] == ch;
  };
  auto isNum = [&](size_t k) { return k < toks.size() && toks[k].kind == 0; };
  for (size_t k = 0; k < toks.size() && !haveTime; ++k) {
    if (isNum(k) && isSep(k + 1, u':') && isNum(k + 2)) {
      haveTime = true;
      hour = toks[k].value;
      minute = toks[k + 2].value;
      used[k] = used[k + 1] = used[k + 2] = true;
      size_t next = k + 3;
      if (isSep(next, u':') && isNum(next + 1)) {
        second = toks[next + 1].value;
        used[next] = used[next + 1] = true;
        next += 2;
        // The fraction is consumed but not used: 10:20:30.750 reads as 10:20:30.
        if (isSep(next, u'.') && isNum(next + 1)) used[next] = used[next + 1] = true;
      }
    }
  }
  int marker = 0;  // 1 AM, 2 PM
  for (size_t k = 0; k < toks.size(); ++k) {
    if (toks[k].kind != 1) continue;
    const std::u16string& w = toks[k].text;
    if (SameNoCase(w, loc.am) || SameNoCase(w, u"AM")) {
      marker = 1;
    } else if (SameNoCase(w, loc.pm) || SameNoCase(w, u"PM")) {
      marker = 2;
    } else {
      continue;
    }
    used[k] = true;
    // Without a colon, the number right before the marker is the hour, as in "3 PM".
    if (!haveTime && k > 0 && isNum(k - 1) && !used[k - 1]) {
      haveTime = true;
      hour = toks[k - 1].value;
      used[k - 1] = true;
    }
  }
  if (marker) {
    // A marker needs an hour from 1 to 12. 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15.
    if (!haveTime || hour < 1 || hour > 12) return false;
    if (marker == 1 && hour == 12) hour = 0;
    if (marker == 2 && hour != 12) hour += 12;
  }
  if (hour > 23 || minute > 59 || second > 59) return false;
  // The date: numbers, a month name, separators; weekday names are passed over.
  std::vector<const Tok*> nums;
  int monthByName = 0;
  for (size_t k = 0; k < toks.size(); ++k) {
    if (used[k]) continue;
    const Tok& t = toks[k];
    if (t.kind == 0) {
      // Pointing into toks is allowed because the vector no longer grows.
      nums.push_back(&t);
    } else if (t.kind == 1) {
      bool known = false;
      for (int m = 0; m < 12 && !known; ++m) {
        if (SameNoCase(t.text, loc.monthNames[m]) || SameNoCase(t.text, loc.abbrevMonthNames[m])) {
          if (monthByName) return false;
          monthByName = m + 1;
          known = true;
        }
      }
      for (int d = 0; d < 7 && !known; ++d)
        known = SameNoCase(t.text, loc.dayNames[d]) || SameNoCase(t.text, loc.abbrevDayNames[d]);
      // The T between date and time in ISO texts, as in 2024-05-01T10:20:30.
      if (!known && (t.text == u"T" || t.text == u"t")) known = true;
      if (!known) return false;
    } else {
      char16_t s = t.text[0];
      // Checks which separators occur, not where or how often.
      if (s != u'/' && s != u'-' && s != u'.' && s != u',' && s != loc.dateSeparator.c_str()[0]) return false;
    }
  }
  bool haveDate = !nums.empty() || monthByName;
  if (!haveDate && !haveTime) return false;
  // A time alone keeps day 0, so the result is just the fraction of a day.
  int year = 1899, month = 12, day = 30;
  if (haveDate) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    auto isYear = [](const Tok* t) { return t->digits >= 3 || t->value > 31; };
    auto fullYear = [](const Tok* t) {
      // Two-digit years run from 1930 to 2029: 29 is 2029 and 30 is 1930.
      if (t->digits <= 2) return t->value < 30 ? 2000 + t->value : 1900 + t->value;
      return t->value;
    };
    // The order of day, month and year in the locale's short date.
    std::u16string order;
    for (char16_t c : loc.shortDate) {
      char16_t k = c == u'd' ? u'd' : c == u'M' ? u'M' : c == u'y' ? u'y' : 0;
      if (k && order.find(k) == std::u16string::npos) order.push_back(k);
    }
    // A picture that lacks one of the three falls back to month, day, year.
    if (order.size() != 3) order = u"Mdy";
    if (monthByName) {
      month = monthByName;
      // A single number beside a month name is the day, in the current year of the clock in force.
      if (nums.size() == 1) {
        day = nums[0]->value;
        year = now.wYear;
      } else if (nums.size() == 2) {
        // "2024 March 5" has its year first; otherwise the first number is the day, so "5 March
        // 24" is 5 March 2024.
        bool firstIsYear = isYear(nums[0]) && !isYear(nums[1]);
        day = nums[firstIsYear ? 1 : 0]->value;
        year = fullYear(nums[firstIsYear ? 0 : 1]);
      } else {
        return false;
      }
    } else if (nums.size() == 3) {
      // Three or more digits in front mean year, month, day in whatever locale; otherwise the
      // locale's order decides, and 05/01/24 with "Mdy" is 1 May 2024.
      if (nums[0]->digits >= 3) {
        year = fullYear(nums[0]);
        month = nums[1]->value;
        day = nums[2]->value;
      } else {
        for (size_t k = 0; k < 3; ++k) {
          if (order[k] == u'd') day = nums[k]->value;
          if (order[k] == u'M') month = nums[k]->value;
          if (order[k] == u'y') year = fullYear(nums[k]);
        }
      }
    } else if (nums.size() == 2) {
      bool dayFirst = order.find(u'd') < order.find(u'M');
      day = nums[dayFirst ? 0 : 1]->value;
      month = nums[dayFirst ? 1 : 0]->value;
      year = now.wYear;
    } else {
      return false;
    }
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
      return false;
  }
  int64_t secs = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  *date = SecondsToOle(secs);
  return true;
}

}  // namespace kel

LCID GetUserDefaultLCID() { return kel::UserLocale().lcid; }

int GetLocaleInfoW(LCID lcid, LCTYPE type, LPWSTR data, int cch) {
  kel::LocaleData loc;
  if (!kel::LocaleForId(lcid, &loc) || cch < 0) return kel::Fail();
  // The flag is masked off so the type can be compared; it does not change which values are
  // returned.
  type &= ~LOCALE_NOUSEROVERRIDE;
  std::u16string v;
  // The name types are consecutive, so the distance from the first one is the array index.
  if (type >= LOCALE_SDAYNAME1 && type < LOCALE_SDAYNAME1 + 7) {
    v = loc.dayNames[type - LOCALE_SDAYNAME1];
  } else if (type >= LOCALE_SABBREVDAYNAME1 && type < LOCALE_SABBREVDAYNAME1 + 7) {
    v = loc.abbrevDayNames[type - LOCALE_SABBREVDAYNAME1];
  } else if (type >= LOCALE_SMONTHNAME1 && type < LOCALE_SMONTHNAME1 + 12) {
    v = loc.monthNames[type - LOCALE_SMONTHNAME1];
  } else if (type >= LOCALE_SABBREVMONTHNAME1 && type < LOCALE_SABBREVMONTHNAME1 + 12) {
    v = loc.abbrevMonthNames[type - LOCALE_SABBREVMONTHNAME1];
  } else {
    switch (type) {
      case LOCALE_IDIGITS: v = kel::Num(loc.digits, 1); break;
      case LOCALE_ILZERO: v = loc.leadingZero ? u"1" : u"0"; break;
      case LOCALE_SDECIMAL: v = loc.decimalSeparator; break;
      case LOCALE_STHOUSAND: v = loc.thousandSeparator; break;
      case LOCALE_SGROUPING: v = loc.grouping; break;
      case LOCALE_INEGNUMBER: v = kel::Num(loc.negativeOrder, 1); break;
      case LOCALE_SDATE: v = loc.dateSeparator; break;
      case LOCALE_STIME: v = loc.timeSeparator; break;
      case LOCALE_SSHORTDATE: v = loc.shortDate; break;
      case LOCALE_SLONGDATE: v = loc.longDate; break;
      case LOCALE_STIMEFORMAT: v = loc.timeFormat; break;
      case LOCALE_ITLZERO: {
        // From the time format: a two-letter hour element means leading zeros.
        v = u"0";
        // Going through SplitPicture keeps an h inside quotes from being taken for the hour.
        for (const kel::Piece& p : kel::SplitPicture(loc.timeFormat, false))
          if (p.element && (p.letter == u'h' || p.letter == u'H')) {
            v = p.count >= 2 ? u"1" : u"0";
            break;
          }
        break;
      }
      case LOCALE_S1159: v = loc.am; break;
      case LOCALE_S2359: v = loc.pm; break;
      default: return kel::Fail();
    }
  }
  return kel::CopyOut(v, data, cch);
}

int GetNumberFormatW(LCID lcid, DWORD flags, LPCWSTR value, const NUMBERFMTW* format, LPWSTR out, int cch) {
  // An explicit format cannot be combined with LOCALE_NOUSEROVERRIDE. When a format is given, lcid
  // is not looked up.
  if (!value || cch < 0 || (format && (flags & LOCALE_NOUSEROVERRIDE))) return kel::Fail();
  std::u16string result;
  bool ok;
  if (format) {
    if (!format->lpDecimalSep || !format->lpThousandSep) return kel::Fail();
    ok = kel::FormatNumber(value, format->NumDigits, format->LeadingZero, format->Grouping,
                           std::u16string(format->lpDecimalSep), std::u16string(format->lpThousandSep),
                           format->NegativeOrder, &result);
  } else {
    kel::LocaleData loc;
    if (!kel::LocaleForId(lcid, &loc)) return kel::Fail();
    ok = kel::FormatNumber(value, static_cast<UINT>(loc.digits), loc.leadingZero ? 1 : 0,
                           kel::GroupingValue(loc.grouping), loc.decimalSeparator, loc.thousandSeparator,
                           static_cast<UINT>(loc.negativeOrder), &result);
  }
  if (!ok) return kel::Fail();
  return kel::CopyOut(result, out, cch);
}

int GetDateFormatW(LCID lcid, DWORD flags, const SYSTEMTIME* st, LPCWSTR format, LPWSTR out, int cch) {
  kel::LocaleData loc;
  if (!kel::LocaleForId(lcid, &loc) || cch < 0) return kel::Fail();
  // A picture and a short or long date flag exclude each other.
  if (format && (flags & (DATE_SHORTDATE | DATE_LONGDATE))) return kel::Fail();
  // A null st means the current local time, which follows a pinned clock.
  SYSTEMTIME t = st ? *st : kel::NowLocal();
  if (!kel::ValidSystemTime(t, true)) return kel::Fail();
  // A null format and an empty one both select the locale's own picture.
  std::u16string s = kel::FormatDateWith(loc, flags, t, format ? std::u16string_view(format) : std::u16string_view());
  return kel::CopyOut(s, out, cch);
}

int GetTimeFormatW(LCID lcid, DWORD flags, const SYSTEMTIME* st, LPCWSTR format, LPWSTR out, int cch) {
  kel::LocaleData loc;
  if (!kel::LocaleForId(lcid, &loc) || cch < 0) return kel::Fail();
  SYSTEMTIME t = st ? *st : kel::NowLocal();
  // The date fields are not checked, since a time picture has no date elements.
  if (!kel::ValidSystemTime(t, false)) return kel::Fail();
  std::u16string s = kel::FormatTimeWith(loc, flags, t, format ? std::u16string_view(format) : std::u16string_view());
  return kel::CopyOut(s, out, cch);
}
