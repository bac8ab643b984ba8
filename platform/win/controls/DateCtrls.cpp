// The date-time picker and the month calendar (see DateCtrls.h).
#include "platform/win/controls/DateCtrls.h"

#include <algorithm>
#include <map>
#include <utility>

#include "platform/time/Clock.h"
#include "platform/time/Locale.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/ControlBase.h"

namespace kel::win::controls {

// ---------------------------------------------------------------- days

namespace {
// Runs the date-time picker and the month calendar, both built on day numbers that count from
// 1601-01-01 as 0. The picker splits its format picture into fields, renders them one by one to
// know where they lie, and steps the focused field by keyboard. For a drop-down it creates a
// calendar window as a popup, which reports a picked day back through WM_NOTIFY. The calendar
// keeps its selection as day numbers and its months as running month indexes. Presenters read
// finished layouts through GetDatePickView and GetMonthCalView, whose geometry must agree with the
// hit testing here.
long DaysFromCivil(long y, unsigned m, unsigned d) {
  // The year is made to start in March, which puts the leap day at its very end; January and
  // February count to the year before.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: -1 gives
  // era -1, not 0.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March becomes month 0 and February 11, and the 153/5 slope yields the days before a month: for
  // 1 May, (153 * 2 + 2) / 5 = 61, which is 31 + 30.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days; the last term moves day 0 to 1970-01-01.
  return era * 146097 + static_cast<long>(doe) - 719468;
}
// Works out to -134774. Because day 0 is a Monday, a day number modulo 7 gives the weekday with
// Monday as 0.
const long kEpoch = DaysFromCivil(1601, 1, 1);  // a Monday

int DaysInMonth(int y, int m) {
  static const int k[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Century years are leap years only when divisible by 400: 28 days for 1900, 29 for 2000.
  if (m == 2) return ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0) ? 29 : 28;
  return k[(m - 1) % 12];
}

// The month is checked before DaysInMonth uses it. The day of the week is not examined, so callers
// that store the date compute it anew.
bool ValidDate(const SYSTEMTIME& st) {
  return st.wYear >= 1601 && st.wYear <= 30827 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
         st.wDay <= DaysInMonth(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60;
}

long DayOf(const SYSTEMTIME& st) { return DayNumber(st.wYear, st.wMonth, st.wDay); }
// A running month count lets months be added and compared across years: March 2024 is 2024 * 12 +
// 2 = 24290.
int MonthIndex(int y, int m) { return y * 12 + (m - 1); }

std::u16string LocaleText(LCTYPE type) {
  char16_t buf[128] = {};
  int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buf, 128);
  return n > 0 ? std::u16string(buf) : std::u16string();
}
}  // namespace

long DayNumber(int year, int month, int day) {
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpoch;
}

// The inverse of DayNumber. It writes the date fields and the day of the week and leaves the time
// of day alone, which callers rely on to change a date in place.
void FromDayNumber(long n, SYSTEMTIME* st) {
  // Traced for n = 0: z is 584694, era 4, doe 306, yoe 0, doy 306, mp 10, d 1 and m 1; January
  // belongs to the following civil year, hence 1601.
  long z = n + kEpoch + 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days gathered within the era, so that dividing by 365 gives the year of the
  // era.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long y = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  st->wYear = static_cast<WORD>(y + (m <= 2));
  st->wMonth = static_cast<WORD>(m);
  st->wDay = static_cast<WORD>(d);
  st->wDayOfWeek = static_cast<WORD>((n % 7 + 1) % 7);  // 1601-01-01 was a Monday
}

namespace {

// ---------------------------------------------------------------- picker

struct Field {
  int start = 0, end = 0;
  char16_t kind = 0;  // d M y h H m s t X; 0 for literal text
  std::u16string picture;
};

constexpr int kDropButton = 20;

// st keeps its date while none is set, so the date is back when the box is ticked again. cal is
// non-null while the calendar is dropped down; the picker destroys that window itself. calFont is
// the program's and is not deleted. focusField indexes the parsed fields, with -1 meaning that no
// key has chosen one yet.
struct PickerState : ControlState {
  SYSTEMTIME st{};
  bool none = false;
  std::u16string format;  // DTM_SETFORMAT's picture; empty: the style's
  bool ownFormat = false;
  SYSTEMTIME rangeMin{}, rangeMax{};
  DWORD rangeFlags = 0;
  HWND cal = nullptr;
  HFONT calFont = nullptr;
  int focusField = -1;

  std::u16string Picture() const {
    // A separate flag decides, so a picture set by the program wins over the style whatever it
    // contains.
    if (ownFormat) return format;
    LONG style = Style();
    if ((style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT) return LocaleText(LOCALE_STIMEFORMAT);
    // The format styles share bits, so the masked value is compared as a whole; testing for
    // nonzero would mistake the century style for the long one.
    if ((style & DTS_SHORTDATECENTURYFORMAT) == DTS_LONGDATEFORMAT) return LocaleText(LOCALE_SLONGDATE);
    std::u16string s = LocaleText(LOCALE_SSHORTDATE);
    // A picture with four-digit years is left as it is, since widening its first two letters would
    // make six; d/M/yy becomes d/M/yyyy.
    if ((style & DTS_SHORTDATECENTURYFORMAT) == DTS_SHORTDATECENTURYFORMAT && s.find(u"yyyy") == std::u16string::npos) {
      size_t y = s.find(u"yy");
      if (y != std::u16string::npos) s.replace(y, 2, u"yyyy");
    }
    return s;
  }
};

bool IsElement(char16_t c) {
  return c == u'd' || c == u'M' || c == u'y' || c == u'g' || c == u'h' || c == u'H' || c == u'm' || c == u's' ||
         c == u't' || c == u'X';
}

// The picture in runs: elements, quoted or plain literal text.
std::vector<Field> Parse(const std::u16string& picture) {
  // For dd/MM/yyyy the result is five fields: dd, a slash, MM, a slash and yyyy. Each branch
  // consumes at least one character, so the loop ends.
  std::vector<Field> out;
  size_t i = 0;
  while (i < picture.size()) {
    char16_t c = picture[i];
    Field f;
    if (IsElement(c)) {
      size_t j = i;
      while (j < picture.size() && picture[j] == c) ++j;
      f.kind = c == u'g' ? 0 : c;
      f.picture = picture.substr(i, j - i);
      i = j;
    } else if (c == u'\'') {
      // Starts after the opening quote; without a closing one the literal runs to the end of the
      // picture.
      size_t j = i + 1;
      while (j < picture.size()) {
        if (picture[j] == u'\'') {
          // Two quotes in a row inside a literal stand for one, so 'it''s' yields it's.
          if (j + 1 < picture.size() && picture[j + 1] == u'\'') {
            f.picture += u'\'';
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        f.picture += picture[j++];
      }
      i = j;
    } else {
      size_t j = i;
      while (j < picture.size() && !IsElement(picture[j]) && picture[j] != u'\'') f.picture += picture[j++];
      i = j;
    }
    out.push_back(std::move(f));
  }
  return out;
}

// Formats a single run, sending hours, minutes, seconds and the day half to the time formatter and
// the rest to the date formatter. Case matters: m is the minute, M the month. A failed call gives
// empty text.
std::u16string Element(const Field& f, const SYSTEMTIME& st) {
  char16_t buf[128] = {};
  bool time = f.kind == u'h' || f.kind == u'H' || f.kind == u'm' || f.kind == u's' || f.kind == u't';
  int n = time ? GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, f.picture.c_str(), buf, 128)
               : GetDateFormatW(LOCALE_USER_DEFAULT, 0, &st, f.picture.c_str(), buf, 128);
  return n > 0 ? std::u16string(buf) : std::u16string();
}

std::u16string CallbackText(PickerState& s, const std::u16string& field) {
  NMDATETIMEFORMATW nm{};
  nm.pszFormat = field.c_str();
  nm.st = s.st;
  // The owner may write into szDisplay or point pszDisplay at a buffer of its own; both ways are
  // read below.
  nm.pszDisplay = nm.szDisplay;
  Notify(s.hwnd, &nm.nmhdr, DTN_FORMATW);
  if (!nm.pszDisplay) return std::u16string();
  if (nm.pszDisplay == nm.szDisplay) {
    // Ends the text even if the owner filled the whole buffer.
    nm.szDisplay[63] = 0;
    return std::u16string(nm.szDisplay);
  }
  return std::u16string(nm.pszDisplay);
}

// The display text and where each field lies in it.
std::u16string MakeText(PickerState& s, std::vector<Field>* fieldsOut) {
  // For dd/MM and 5 March the text is 05/03, with the fields at 0 to 2, 2 to 3 and 3 to 5.
  // Callback fields notify the owner on each call, also when the caller wants just the fields.
  std::vector<Field> fields = Parse(s.Picture());
  std::u16string text;
  for (Field& f : fields) {
    f.start = static_cast<int>(text.size());
    if (f.kind == u'X')
      text += CallbackText(s, f.picture);
    else if (f.kind)
      text += Element(f, s.st);
    else
      text += f.picture;
    f.end = static_cast<int>(text.size());
  }
  if (fieldsOut) *fieldsOut = std::move(fields);
  return text;
}

void QueryFieldSizes(PickerState& s) {
  for (const Field& f : Parse(s.Picture())) {
    if (f.kind != u'X') continue;
    NMDATETIMEFORMATQUERYW nm{};
    nm.pszFormat = f.picture.c_str();
    Notify(s.hwnd, &nm.nmhdr, DTN_FORMATQUERYW);
  }
}

void Changed(PickerState& s) {
  NMDATETIMECHANGE nm{};
  nm.dwFlags = s.none ? GDT_NONE : GDT_VALID;
  nm.st = s.st;
  // The owner hears first and may answer by setting another date; the presenter is told afterwards
  // and so reads the final state.
  Notify(s.hwnd, &nm.nmhdr, DTN_DATETIMECHANGE);
  s.Emit(StoreEvent::Reset);
}

int Wrap(int v, int lo, int hi) {
  int span = hi - lo + 1;
  // The second modulo handles a negative remainder: in 1 to 31, 32 wraps to 1, while 0 gives -1,
  // then 30, and so 31.
  return lo + ((v - lo) % span + span) % span;
}

// Steps the field by delta, rolling within the field as the platform does.
bool StepField(SYSTEMTIME& st, char16_t kind, int delta) {
  // Works on a copy, so a kind that cannot be stepped leaves the caller's time as it was.
  SYSTEMTIME t = st;
  switch (kind) {
    case u'd':
      // Rolls within the month and does not carry: one day after 31 January is 1 January.
      t.wDay = static_cast<WORD>(Wrap(t.wDay + delta, 1, DaysInMonth(t.wYear, t.wMonth)));
      break;
    case u'M':
      t.wMonth = static_cast<WORD>(Wrap(t.wMonth + delta, 1, 12));
      // The day is cut to the new month's length: 31 January stepped to February 2024 becomes the
      // 29th.
      t.wDay = static_cast<WORD>(std::min<int>(t.wDay, DaysInMonth(t.wYear, t.wMonth)));
      break;
    case u'y':
      // Years stop at the ends instead of wrapping, and 29 February is then cut to the 28th in a
      // common year.
      t.wYear = static_cast<WORD>(std::clamp(t.wYear + delta, 1601, 9999));
      t.wDay = static_cast<WORD>(std::min<int>(t.wDay, DaysInMonth(t.wYear, t.wMonth)));
      break;
    case u'h':
    case u'H':
      t.wHour = static_cast<WORD>(Wrap(t.wHour + delta, 0, 23));
      break;
    case u'm':
      t.wMinute = static_cast<WORD>(Wrap(t.wMinute + delta, 0, 59));
      break;
    case u's':
      t.wSecond = static_cast<WORD>(Wrap(t.wSecond + delta, 0, 59));
      break;
    case u't':
      // Both directions switch the half of the day, 9 to 21 and 21 to 9, so delta is not used.
      t.wHour = static_cast<WORD>((t.wHour + 12) % 24);
      break;
    default:
      return false;
  }
  long n = DayOf(t);
  FromDayNumber(n, &t);  // the day of the week follows
  st = t;
  return true;
}

// Gives the indexes of the non-literal fields, which the arrow keys move among; dd/MM/yyyy gives
// 0, 2 and 4.
std::vector<int> Editable(const std::vector<Field>& fields) {
  std::vector<int> out;
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].kind) out.push_back(static_cast<int>(i));
  return out;
}

void CloseUp(PickerState& s) {
  // The handle is cleared before the window goes, so messages sent back during the destruction or
  // the notification find the picker closed, and a nested CloseUp does nothing.
  HWND cal = std::exchange(s.cal, nullptr);
  if (!cal) return;
  if (IsWindow(cal)) DestroyWindow(cal);
  NMHDR hdr{};
  Notify(s.hwnd, &hdr, DTN_CLOSEUP);
  s.Emit(StoreEvent::Reset);
}

// Does nothing when a calendar is open already, or in the up-down style, which has none.
void DropDown(PickerState& s) {
  if (s.cal || (s.Style() & DTS_UPDOWN)) return;
  RECT rc{};
  GetWindowRect(s.hwnd, &rc);
  // The place is just under the picker in screen coordinates; 180 by 160 is one month plus the
  // today line, 140 + 20. The picker is passed as owner, which is how the calendar's notifications
  // find it.
  s.cal = CreateWindowExW(0, MONTHCAL_CLASSW, nullptr, WS_POPUP | WS_BORDER, rc.left, rc.bottom, 180, 160, s.hwnd,
                          nullptr, nullptr, nullptr);
  if (!s.cal) return;
  if (s.calFont) SendMessageW(s.cal, WM_SETFONT, reinterpret_cast<WPARAM>(s.calFont), 0);
  // Without a date the calendar keeps the selection it made at creation, which is today.
  if (!s.none) SendMessageW(s.cal, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&s.st));
  NMHDR hdr{};
  Notify(s.hwnd, &hdr, DTN_DROPDOWN);
  // Looked at again because the owner may have closed the calendar while handling DTN_DROPDOWN.
  if (s.cal) {
    ShowWindow(s.cal, SW_SHOW);
    SetFocus(s.cal);
  }
  s.Emit(StoreEvent::Reset);
}

void OnKey(PickerState& s, WPARAM key) {
  std::vector<Field> fields;
  MakeText(s, &fields);
  std::vector<int> editable = Editable(fields);
  if (editable.empty()) return;
  // A remembered index that no longer names an editable field falls back to the first one.
  if (s.focusField < 0 || std::find(editable.begin(), editable.end(), s.focusField) == editable.end())
    s.focusField = editable.front();
  // The position among the editable fields, not among the parsed ones, so that left and right jump
  // over literals; both stop at the ends.
  auto pos = std::find(editable.begin(), editable.end(), s.focusField) - editable.begin();
  switch (key) {
    case VK_LEFT:
      s.focusField = editable[static_cast<size_t>(std::max<std::ptrdiff_t>(0, pos - 1))];
      s.Emit(StoreEvent::Reset);
      return;
    case VK_RIGHT:
      s.focusField = editable[static_cast<size_t>(std::min<std::ptrdiff_t>(pos + 1, std::ssize(editable) - 1))];
      s.Emit(StoreEvent::Reset);
      return;
    case VK_F4:
      DropDown(s);
      return;
    case VK_UP:
    case VK_DOWN: {
      if (s.none) return;
      const Field& f = fields[static_cast<size_t>(s.focusField)];
      if (f.kind == u'X') {
        // A callback field is the owner's to step.
        NMDATETIMEWMKEYDOWNW nm{};
        nm.nVirtKey = static_cast<int>(key);
        nm.pszFormat = f.picture.c_str();
        nm.st = s.st;
        Notify(s.hwnd, &nm.nmhdr, DTN_WMKEYDOWNW);
        // The owner steps its own copy of the time; the result is taken when it is valid and falls
        // on another day.
        if (ValidDate(nm.st) && DayOf(nm.st) != DayOf(s.st)) {
          s.st = nm.st;
          Changed(s);
        }
        return;
      }
      if (StepField(s.st, f.kind, key == VK_UP ? 1 : -1)) Changed(s);
      return;
    }
    default:
      return;
  }
}

// Serves the program's own setting of the date, so the presenter is told but no change
// notification goes to the owner. False means the request was refused and the state is untouched.
bool SetTime(PickerState& s, WPARAM flag, const SYSTEMTIME* st) {
  if (flag == GDT_NONE) {
    // An empty date is possible just in the style that shows a check box.
    if (!(s.Style() & DTS_SHOWNONE)) return false;
    s.none = true;
  } else if (flag == GDT_VALID) {
    if (!st || !ValidDate(*st)) return false;
    s.st = *st;
    FromDayNumber(DayOf(s.st), &s.st);  // a consistent day of the week
    s.none = false;
    // Keeps an open calendar on the same day as the picker.
    if (s.cal) SendMessageW(s.cal, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&s.st));
  } else {
    return false;
  }
  s.Emit(StoreEvent::Reset);
  return true;
}

}  // namespace

bool GetDatePickView(HWND picker, DatePickView* view) {
  auto* s = StateOf<PickerState>(picker);
  if (!s || !view) return false;
  std::vector<Field> fields;
  view->text = MakeText(*s, &fields);
  view->none = s->none;
  view->showNone = (s->Style() & DTS_SHOWNONE) != 0;
  view->upDown = (s->Style() & DTS_UPDOWN) != 0;
  view->droppedDown = s->cal != nullptr;
  // Stays -1 unless the picker has the focus and the index still lies within the current fields,
  // which a change of style can make fewer.
  view->focusStart = view->focusEnd = -1;
  if (s->focused && s->focusField >= 0 && s->focusField < static_cast<int>(fields.size())) {
    view->focusStart = fields[static_cast<size_t>(s->focusField)].start;
    view->focusEnd = fields[static_cast<size_t>(s->focusField)].end;
  }
  return true;
}

LRESULT CALLBACK DateTimePickProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  auto* s = ControlStateFor<PickerState>(hwnd, msg, wParam, lParam, DATETIMEPICK_CLASSW, &result);
  if (!s) return result;
  CommonMessage(*s, msg, wParam, lParam);
  switch (msg) {
    case WM_CREATE:
      GetLocalTime(&s->st);
      // Dropped so that the time starts on a whole second.
      s->st.wMilliseconds = 0;
      return 0;
    case WM_DESTROY:
      // Destroyed directly and not through CloseUp, so no close-up notification is sent for a
      // picker that is itself going away.
      if (s->cal && IsWindow(s->cal)) DestroyWindow(s->cal);
      s->cal = nullptr;
      break;
    case DTM_GETSYSTEMTIME:
      // The stored date is written even when the answer is GDT_NONE, so callers must look at the
      // answer.
      if (auto* out = reinterpret_cast<SYSTEMTIME*>(lParam)) *out = s->st;
      return s->none ? GDT_NONE : GDT_VALID;
    case DTM_SETSYSTEMTIME:
      return SetTime(*s, wParam, reinterpret_cast<const SYSTEMTIME*>(lParam)) ? TRUE : FALSE;
    case DTM_SETFORMATW:
      // A null pointer returns the picker to the picture of its style.
      s->ownFormat = lParam != 0;
      s->format = lParam ? std::u16string(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string();
      QueryFieldSizes(*s);
      // The old index referred to the fields of the previous picture.
      s->focusField = -1;
      s->Emit(StoreEvent::Reset);
      return TRUE;
    case DTM_SETRANGE: {
      const auto* r = reinterpret_cast<const SYSTEMTIME*>(lParam);
      // Null removes both limits by clearing the flags; otherwise element 0 is the minimum and
      // element 1 the maximum, and a limit whose flag is missing keeps its stored value.
      s->rangeFlags = r ? static_cast<DWORD>(wParam) : 0;
      if (r && (wParam & GDTR_MIN)) s->rangeMin = r[0];
      if (r && (wParam & GDTR_MAX)) s->rangeMax = r[1];
      return TRUE;
    }
    case DTM_GETRANGE:
      if (auto* r = reinterpret_cast<SYSTEMTIME*>(lParam)) {
        r[0] = s->rangeMin;
        r[1] = s->rangeMax;
      }
      return s->rangeFlags;
    case DTM_GETMONTHCAL:
      return reinterpret_cast<LRESULT>(s->cal);
    case DTM_SETMCFONT:
      s->calFont = reinterpret_cast<HFONT>(wParam);
      return 0;
    case DTM_GETMCFONT:
      return reinterpret_cast<LRESULT>(s->calFont);
    case DTM_SETMCCOLOR:
      return static_cast<LRESULT>(CLR_DEFAULT);
    // Comes from programs and also from the calendar, which posts it when Escape is pressed.
    case DTM_FIRST + 13:  // DTM_CLOSEMONTHCAL
      CloseUp(*s);
      return 0;
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lParam);
      if (hdr && s->cal && hdr->hwndFrom == s->cal && hdr->code == MCN_SELECT) {
        // A day picked in the calendar: the date changes, the time of day stays.
        const auto* sel = reinterpret_cast<const NMSELCHANGE*>(lParam);
        SYSTEMTIME t = s->st;
        t.wYear = sel->stSelStart.wYear;
        t.wMonth = sel->stSelStart.wMonth;
        t.wDay = sel->stSelStart.wDay;
        FromDayNumber(DayOf(t), &t);
        s->st = t;
        s->none = false;
        // Must precede CloseUp, so that the owner learns of the new date before the close-up
        // notification. CloseUp destroys the calendar while it is still inside its own
        // notification.
        Changed(*s);
        CloseUp(*s);
      }
      return 0;
    }
    case WM_GETDLGCODE:
      // Without this a dialog would use the arrow keys to move between its controls.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS: {
      s->focused = true;
      NMHDR hdr{};
      Notify(hwnd, &hdr, NM_SETFOCUS);
      s->Emit(StoreEvent::Reset);
      return 0;
    }
    case WM_KILLFOCUS: {
      s->focused = false;
      NMHDR hdr{};
      Notify(hwnd, &hdr, NM_KILLFOCUS);
      s->Emit(StoreEvent::Reset);
      return 0;
    }
    case WM_KEYDOWN:
      OnKey(*s, wParam);
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == VK_DOWN) {
        DropDown(*s);
        return 0;
      }
      break;
    case WM_LBUTTONDOWN: {
      POINT pt = PointOf(lParam);
      if (GetFocus() != hwnd) SetFocus(hwnd);
      // The drop button is the rightmost 20 pixels, from x = 80 in a picker 100 wide; a second
      // click closes what the first one opened.
      if (!(s->Style() & DTS_UPDOWN) && pt.x >= s->cx() - kDropButton) {
        if (s->cal)
          CloseUp(*s);
        else
          DropDown(*s);
        return 0;
      }
      if ((s->Style() & DTS_SHOWNONE) && pt.x < 16) {
        // Toggles the flag alone; the date in st is kept.
        s->none = !s->none;
        Changed(*s);
      }
      return 0;
    }
    case WM_SETFONT:
      s->Emit(StoreEvent::Reset);
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------- month calendar

namespace {

constexpr int kMonthW = 180, kMonthH = 140, kTodayH = 20;
// Across, 6 + 7 * 24 leaves 6 of the 180 pixels on the right; down, 24 + 16 and six weeks of 16
// make 136 of the 140.
constexpr int kTitleH = 24, kDayNamesH = 16, kCellW = 24, kCellH = 16, kGridLeft = 6;

// Selected days run from selStart to selEnd, both included and in that order. anchor is the end
// that stays put while Shift extends the selection. While todaySet is false, today is read from
// the clock again by FillToday. dayStates holds a mask per month, with bit 0 for day 1.
struct CalState : ControlState {
  SYSTEMTIME today{};
  bool todaySet = false;
  long selStart = 0, selEnd = 0;
  long anchor = 0;
  int maxSel = 7;
  int firstDay = 0;  // 0 Monday .. 6 Sunday
  bool firstDaySet = false;
  int first = 0;     // MonthIndex of the first month shown
  int delta = 0;     // 0: the number of months shown
  std::map<int, MONTHDAYSTATE> dayStates;  // by MonthIndex
  SYSTEMTIME rangeMin{}, rangeMax{};
  DWORD rangeFlags = 0;

  bool Multi() const { return (Style() & MCS_MULTISELECT) != 0; }
  int TodayH() const { return (Style() & MCS_NOTODAY) ? 0 : kTodayH; }
  // One column or row is kept however small the window is; a client area 400 wide shows 400 / 180
  // = 2 columns.
  int Cols() const { return std::max(1, cx() / kMonthW); }
  int Rows() const { return std::max(1, (cy() - TodayH()) / kMonthH); }
  int Count() const { return Cols() * Rows(); }
  static void YM(int index, int* y, int* m) {
    *y = index / 12;
    *m = index % 12 + 1;
  }
  long GridStart(int index) const {
    int y, m;
    YM(index, &y, &m);
    long n1 = DayNumber(y, m, 1);
    // The number of cells before the 1st: with weeks starting on Sunday (firstDay 6) and a 1st on
    // a Monday, (0 - 6 + 7) % 7 = 1.
    int lead = static_cast<int>((n1 % 7 - firstDay + 7) % 7);
    // A month starting on the first weekday gets a full week of the previous month above it. The
    // lead is thus 1 to 7, and at most 7 + 31 = 38 of the 42 cells are used before the next month
    // begins.
    if (lead == 0) lead = 7;
    return n1 - lead;
  }
  long MonthFirst(int index) const {
    int y, m;
    YM(index, &y, &m);
    return DayNumber(y, m, 1);
  }
  long MonthLast(int index) const {
    int y, m;
    YM(index, &y, &m);
    return DayNumber(y, m, DaysInMonth(y, m));
  }
  // The whole range of days shown: from the first grid day to the last.
  long ShownStart() const { return GridStart(first); }
  // The grid of the last month has 42 cells, so its last day is 41 after its first.
  long ShownEnd() const { return GridStart(first + Count() - 1) + 41; }
  static int IndexOfDay(long n) {
    SYSTEMTIME st{};
    FromDayNumber(n, &st);
    return MonthIndex(st.wYear, st.wMonth);
  }
  RECT MonthRect(int k) const {
    // Months fill the rows from left to right: with 3 columns, month 4 is in column 1 of row 1.
    int col = k % Cols(), row = k / Cols();
    return RECT{col * kMonthW, row * kMonthH, (col + 1) * kMonthW, (row + 1) * kMonthH};
  }
  RECT CellRect(int k, int cell) const {
    RECT m = MonthRect(k);
    // Cell 8 of the month at the top left is column 1, week 1, so it starts at x = 6 + 24 = 30 and
    // y = 24 + 16 + 16 = 56.
    int x = m.left + kGridLeft + (cell % 7) * kCellW;
    int y = m.top + kTitleH + kDayNamesH + (cell / 7) * kCellH;
    return RECT{x, y, x + kCellW, y + kCellH};
  }
  // Whether month k shows the grid day at cell (edge months show their neighbours'
  // days, the months between do not).
  bool Shows(int k, long day) const {
    int idx = IndexOfDay(day);
    if (idx == first + k) return true;
    if (k == 0 && idx < first) return true;
    return k == Count() - 1 && idx > first + k;
  }
};

void FillToday(CalState& s) {
  // Leaves a date set by the program alone.
  if (!s.todaySet) GetLocalTime(&s.today);
}

void RequestDayState(CalState& s) {
  // Returns without telling the presenter, which is why Scroll and the size handling emit a reset
  // of their own.
  if (!(s.Style() & MCS_DAYSTATE)) return;
  int firstIdx = CalState::IndexOfDay(s.ShownStart());
  int lastIdx = CalState::IndexOfDay(s.ShownEnd());
  // Counts the partly shown neighbour months too: a calendar showing March alone asks for
  // February, March and April, 3 masks.
  int count = lastIdx - firstIdx + 1;
  std::vector<MONTHDAYSTATE> masks(static_cast<size_t>(count), 0);
  NMDAYSTATE nm{};
  int y, m;
  CalState::YM(firstIdx, &y, &m);
  FromDayNumber(DayNumber(y, m, 1), &nm.stStart);
  nm.cDayState = count;
  // The owner fills the masks in place during the notification; months it leaves at zero have no
  // bold days.
  nm.prgDayState = masks.data();
  Notify(s.hwnd, &nm.nmhdr, MCN_GETDAYSTATE);
  for (int i = 0; i < count; ++i) s.dayStates[firstIdx + i] = masks[static_cast<size_t>(i)];
  s.Emit(StoreEvent::Reset);
}

void Scroll(CalState& s, int months) {
  if (!months) return;
  s.first += months;
  // Asked for before the reset, so the presenter repaints with the marks of the months now shown.
  RequestDayState(s);
  s.Emit(StoreEvent::Reset);
}

// Shows the month of the day: one month on when it follows the last month shown (a
// step by keyboard), else with that month first.
void EnsureVisible(CalState& s, long day) {
  int idx = CalState::IndexOfDay(day);
  int last = s.first + s.Count() - 1;
  if (idx >= s.first && idx <= last) return;
  // With months 24288 and 24289 shown, a day in 24290 scrolls by 1, while one in 24295 scrolls by
  // 7 and puts its month first.
  Scroll(s, idx == last + 1 ? 1 : idx - s.first);
}

void NotifySel(CalState& s, UINT code) {
  NMSELCHANGE nm{};
  FromDayNumber(s.selStart, &nm.stSelStart);
  FromDayNumber(s.selEnd, &nm.stSelEnd);
  Notify(s.hwnd, &nm.nmhdr, code);
}

// Both limits belong to the range and are compared as whole days, whatever their time of day.
bool InRange(const CalState& s, long day) {
  if ((s.rangeFlags & GDTR_MIN) && day < DayOf(s.rangeMin)) return false;
  return !((s.rangeFlags & GDTR_MAX) && day > DayOf(s.rangeMax));
}

// The user chose a day (extend: Shift held in a multi-selection calendar).
void UserSelect(CalState& s, long day, bool extend, bool pick) {
  // A day outside the range is ignored altogether, with no move and no notification.
  if (!InRange(s, day)) return;
  if (extend && s.Multi()) {
    long a = s.anchor;
    long lo = std::min(a, day), hi = std::max(a, day);
    // Too long a stretch is trimmed at the far end, so the anchor stays selected: anchor 10, day
    // 20 and a maximum of 7 select 10 to 16.
    if (hi - lo + 1 > s.maxSel) {
      if (day < a) lo = a - (s.maxSel - 1);
      else hi = a + (s.maxSel - 1);
    }
    s.selStart = lo;
    s.selEnd = hi;
  } else {
    // A plain choice also moves the anchor, from which a later Shift selection extends.
    s.selStart = s.selEnd = s.anchor = day;
  }
  EnsureVisible(s, day);
  s.Emit(StoreEvent::Reset);
  NotifySel(s, MCN_SELCHANGE);
  // Must stay the last step: a picker answers MCN_SELECT by destroying this calendar, after which
  // s is gone.
  if (pick) NotifySel(s, MCN_SELECT);
}

UINT HitTest(CalState& s, POINT pt, SYSTEMTIME* st) {
  int count = s.Count();
  // The today line lies below the month rectangles, so it is tested apart from them.
  if (s.TodayH() && pt.y >= s.Rows() * kMonthH && pt.y < s.Rows() * kMonthH + kTodayH) {
    FillToday(s);
    if (st) *st = s.today;
    return MCHT_TODAYLINK;
  }
  for (int k = 0; k < count; ++k) {
    RECT m = s.MonthRect(k);
    if (!PtIn(m, pt)) continue;
    if (pt.y < m.top + kTitleH) {
      if (k == 0 && pt.x < m.left + 20) return MCHT_TITLEBTNPREV;
      // The next button sits in the last month of the top row, the previous one in the first
      // month; GetMonthCalView reports the same 20 pixel areas.
      if (k == s.Cols() - 1 && pt.x >= m.right - 20) return MCHT_TITLEBTNNEXT;
      return MCHT_TITLEBK;
    }
    if (pt.y < m.top + kTitleH + kDayNamesH) return MCHT_CALENDARDAY;
    long start = s.GridStart(s.first + k);
    for (int cell = 0; cell < 42; ++cell) {
      if (!PtIn(s.CellRect(k, cell), pt)) continue;
      long day = start + cell;
      // Neighbours' days hidden between two months count as background, so they cannot be picked.
      if (!s.Shows(k, day)) return MCHT_CALENDARBK;
      if (st) FromDayNumber(day, st);
      int idx = CalState::IndexOfDay(day);
      // Days of neighbouring months at the edges get codes of their own, yet st holds their true
      // date, so a click selects them.
      return idx < s.first + k ? MCHT_CALENDARDATEPREV : idx > s.first + k ? MCHT_CALENDARDATENEXT : MCHT_CALENDARDATE;
    }
    return MCHT_CALENDARBK;
  }
  return MCHT_NOWHERE;
}

void InitFirstDay(CalState& s) {
  // The answer is a digit and its terminator; anything other than 0 to 6 leaves the week starting
  // on Monday.
  char16_t buf[4] = {};
  // LOCALE_IFIRSTDAYOFWEEK: "0" Monday .. "6" Sunday; Monday when the locale has none.
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, 0x100C, buf, 4) > 0 && buf[0] >= u'0' && buf[0] <= u'6')
    s.firstDay = buf[0] - u'0';
}

}  // namespace

bool GetMonthCalView(HWND calendar, MonthCalView* view) {
  auto* s = StateOf<CalState>(calendar);
  if (!s || !view) return false;
  FillToday(*s);
  // Emptied first, so a caller may pass the same view again.
  view->months.clear();
  long todayN = DayOf(s->today);
  for (int k = 0; k < s->Count(); ++k) {
    CalendarMonthView mv;
    mv.rc = s->MonthRect(k);
    mv.title = RECT{mv.rc.left, mv.rc.top, mv.rc.right, mv.rc.top + kTitleH};
    int y, m;
    CalState::YM(s->first + k, &y, &m);
    const std::string year = std::to_string(y);
    mv.caption = LocaleText(LOCALE_SMONTHNAME1 + static_cast<LCTYPE>(m - 1)) + u" " +
                 std::u16string(year.begin(), year.end());
    // The names start at Monday, as firstDay counts: 6 gives Sunday first and then wraps to
    // Monday.
    for (int d = 0; d < 7; ++d)
      mv.dayNames[d] = LocaleText(LOCALE_SABBREVDAYNAME1 + static_cast<LCTYPE>((s->firstDay + d) % 7));
    long start = s->GridStart(s->first + k);
    for (int cell = 0; cell < 42; ++cell) {
      long day = start + cell;
      // Hidden cells are left out, so days can hold fewer than 42 entries and a position in it is
      // not a cell number.
      if (!s->Shows(k, day)) continue;
      CalendarDayView dv;
      dv.rc = s->CellRect(k, cell);
      FromDayNumber(day, &dv.st);
      int idx = MonthIndex(dv.st.wYear, dv.st.wMonth);
      dv.inMonth = idx == s->first + k;
      auto it = s->dayStates.find(idx);
      // Day 1 is bit 0, so the 15th tests bit 14; a month without a stored mask has no bold days.
      dv.bold = it != s->dayStates.end() && (it->second & (1u << (dv.st.wDay - 1)));
      dv.selected = day >= s->selStart && day <= s->selEnd;
      dv.today = day == todayN && !(s->Style() & MCS_NOTODAYCIRCLE);
      mv.days.push_back(dv);
    }
    view->months.push_back(std::move(mv));
  }
  RECT first = s->MonthRect(0), lastTop = s->MonthRect(s->Cols() - 1);
  view->prev = RECT{first.left, first.top, first.left + 20, first.top + kTitleH};
  view->next = RECT{lastTop.right - 20, lastTop.top, lastTop.right, lastTop.top + kTitleH};
  if (s->TodayH()) {
    int top = s->Rows() * kMonthH;
    view->todayLine = RECT{0, top, s->Cols() * kMonthW, top + kTodayH};
    char16_t buf[64] = {};
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &s->today, nullptr, buf, 64);
    view->todayText = buf;
  } else {
    view->todayLine = RECT{0, 0, 0, 0};
    view->todayText.clear();
  }
  return true;
}

LRESULT CALLBACK MonthCalProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  auto* s = ControlStateFor<CalState>(hwnd, msg, wParam, lParam, MONTHCAL_CLASSW, &result);
  if (!s) return result;
  switch (msg) {
    case WM_CREATE: {
      FillToday(*s);
      InitFirstDay(*s);
      // today must be filled before this, and first and firstDay must be set before the day states
      // are asked for, since the shown range depends on them.
      s->selStart = s->selEnd = s->anchor = DayOf(s->today);
      s->first = MonthIndex(s->today.wYear, s->today.wMonth);
      RequestDayState(*s);
      return 0;
    }
    case WM_SIZE: {
      // A new size can change the number of months shown and with it the months whose marks are
      // needed.
      RequestDayState(*s);
      s->Emit(StoreEvent::Reset);
      return 0;
    }
    case MCM_GETCURSEL: {
      auto* st = reinterpret_cast<SYSTEMTIME*>(lParam);
      if (!st || s->Multi()) return FALSE;
      FromDayNumber(s->selStart, st);
      return TRUE;
    }
    case MCM_SETCURSEL: {
      const auto* st = reinterpret_cast<const SYSTEMTIME*>(lParam);
      // Refused in a multi-selection calendar, which has its own range messages. A valid day is
      // selected without notifying the parent.
      if (!st || s->Multi() || !ValidDate(*st) || !InRange(*s, DayOf(*st))) return FALSE;
      s->selStart = s->selEnd = s->anchor = DayOf(*st);
      EnsureVisible(*s, s->selStart);
      s->Emit(StoreEvent::Reset);
      return TRUE;
    }
    case MCM_GETMAXSELCOUNT:
      return s->maxSel;
    case MCM_SETMAXSELCOUNT:
      if (!s->Multi() || static_cast<int>(wParam) < 1) return FALSE;
      s->maxSel = static_cast<int>(wParam);
      return TRUE;
    case MCM_GETSELRANGE: {
      auto* st = reinterpret_cast<SYSTEMTIME*>(lParam);
      if (!st || !s->Multi()) return FALSE;
      FromDayNumber(s->selStart, &st[0]);
      FromDayNumber(s->selEnd, &st[1]);
      return TRUE;
    }
    case MCM_SETSELRANGE: {
      const auto* st = reinterpret_cast<const SYSTEMTIME*>(lParam);
      if (!st || !s->Multi() || !ValidDate(st[0]) || !ValidDate(st[1])) return FALSE;
      long a = DayOf(st[0]), b = DayOf(st[1]);
      // The two ends may come in either order; the length check that follows counts both, so 10 to
      // 16 is 7 days.
      if (a > b) std::swap(a, b);
      if (b - a + 1 > s->maxSel || !InRange(*s, a) || !InRange(*s, b)) return FALSE;
      s->selStart = s->anchor = a;
      s->selEnd = b;
      EnsureVisible(*s, a);
      s->Emit(StoreEvent::Reset);
      return TRUE;
    }
    case MCM_GETMONTHRANGE: {
      auto* st = reinterpret_cast<SYSTEMTIME*>(lParam);
      long from, to;
      // The day-state range takes in the neighbours' days at the edges, the other whole months
      // alone: one month shown answers 3 and 1.
      if (wParam == GMR_DAYSTATE) {
        from = s->ShownStart();
        to = s->ShownEnd();
      } else {
        from = s->MonthFirst(s->first);
        to = s->MonthLast(s->first + s->Count() - 1);
      }
      if (st) {
        FromDayNumber(from, &st[0]);
        FromDayNumber(to, &st[1]);
      }
      return CalState::IndexOfDay(to) - CalState::IndexOfDay(from) + 1;
    }
    case MCM_SETDAYSTATE: {
      const auto* masks = reinterpret_cast<const MONTHDAYSTATE*>(lParam);
      int firstIdx = CalState::IndexOfDay(s->ShownStart());
      int count = CalState::IndexOfDay(s->ShownEnd()) - firstIdx + 1;
      // The array must match the count that MCM_GETMONTHRANGE gives for GMR_DAYSTATE; otherwise
      // nothing is stored.
      if (!masks || static_cast<int>(wParam) != count) return FALSE;
      for (int i = 0; i < count; ++i) s->dayStates[firstIdx + i] = masks[i];
      s->Emit(StoreEvent::Reset);
      return TRUE;
    }
    case MCM_GETMINREQRECT: {
      auto* rc = reinterpret_cast<RECT*>(lParam);
      if (!rc) return FALSE;
      *rc = RECT{0, 0, kMonthW, kMonthH + s->TodayH()};
      return TRUE;
    }
    case MCM_SETTODAY:
      if (const auto* st = reinterpret_cast<const SYSTEMTIME*>(lParam); st && ValidDate(*st)) {
        s->today = *st;
        s->todaySet = true;
      } else {
        // A null or invalid date hands today back to the clock.
        s->todaySet = false;
        FillToday(*s);
      }
      s->Emit(StoreEvent::Reset);
      return 0;
    case MCM_GETTODAY:
      if (auto* st = reinterpret_cast<SYSTEMTIME*>(lParam)) {
        FillToday(*s);
        *st = s->today;
        return TRUE;
      }
      return FALSE;
    case MCM_HITTEST: {
      auto* info = reinterpret_cast<MCHITTESTINFO*>(lParam);
      if (!info) return -1;
      info->uHit = HitTest(*s, info->pt, &info->st);
      return info->uHit;
    }
    case MCM_SETFIRSTDAYOFWEEK: {
      // Taken before the change: the low word is the previous first day, the high word whether a
      // program had set it.
      LRESULT old = MAKELONG(s->firstDay, s->firstDaySet);
      s->firstDay = std::clamp(static_cast<int>(lParam), 0, 6);
      s->firstDaySet = true;
      RequestDayState(*s);
      return old;
    }
    case MCM_GETFIRSTDAYOFWEEK:
      return MAKELONG(s->firstDay, s->firstDaySet);
    case MCM_GETMONTHDELTA:
      // Without a step of its own the calendar pages by the number of months shown.
      return s->delta ? s->delta : s->Count();
    case MCM_SETMONTHDELTA:
      return std::exchange(s->delta, static_cast<int>(wParam));
    case MCM_SETRANGE: {
      const auto* r = reinterpret_cast<const SYSTEMTIME*>(lParam);
      s->rangeFlags = r ? static_cast<DWORD>(wParam) : 0;
      if (r && (wParam & GDTR_MIN)) s->rangeMin = r[0];
      if (r && (wParam & GDTR_MAX)) s->rangeMax = r[1];
      return TRUE;
    }
    case MCM_GETRANGE:
      if (auto* r = reinterpret_cast<SYSTEMTIME*>(lParam)) {
        r[0] = s->rangeMin;
        r[1] = s->rangeMax;
      }
      return s->rangeFlags;
    case MCM_SETCOLOR:
      return static_cast<LRESULT>(CLR_DEFAULT);
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN: {
      SYSTEMTIME st{};
      UINT hit = HitTest(*s, PointOf(lParam), &st);
      int step = s->delta ? s->delta : s->Count();
      // The previous and next month date codes contain the bits of MCHT_CALENDARDATE, so the
      // masked comparison accepts these days too. UserSelect may end with the calendar destroyed,
      // so s must not be used after it.
      if (hit == MCHT_TITLEBTNPREV) Scroll(*s, -step);
      else if (hit == MCHT_TITLEBTNNEXT) Scroll(*s, step);
      else if ((hit & MCHT_CALENDARDATE) == MCHT_CALENDARDATE || hit == MCHT_TODAYLINK)
        UserSelect(*s, DayOf(st), (GetKeyState(VK_SHIFT) & 0x8000) != 0, true);
      return 0;
    }
    case WM_KEYDOWN: {
      // Takes the end that moves, opposite the anchor: with the anchor at 10 and 10 to 14
      // selected, the right arrow goes to 15.
      long day = s->selStart == s->anchor ? s->selEnd : s->selStart;
      bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
      switch (wParam) {
        case VK_LEFT: UserSelect(*s, day - 1, shift, false); return 0;
        case VK_RIGHT: UserSelect(*s, day + 1, shift, false); return 0;
        case VK_UP: UserSelect(*s, day - 7, shift, false); return 0;
        case VK_DOWN: UserSelect(*s, day + 7, shift, false); return 0;
        // Paging moves the view by a month and leaves the selection where it is.
        case VK_PRIOR: Scroll(*s, -1); return 0;
        case VK_NEXT: Scroll(*s, 1); return 0;
        case VK_RETURN: NotifySel(*s, MCN_SELECT); return 0;
        case VK_ESCAPE:
          // A calendar dropped down from a picker closes.
          if ((s->Style() & WS_POPUP) && s->Parent()) PostMessageW(s->Parent(), DTM_FIRST + 13, 0, 0);
          return 0;
        default:
          return 0;
      }
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace kel::win::controls
