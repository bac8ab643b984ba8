// The up-down, tab, link and animation controls (see MoreCtrls.h).
#include "platform/win/controls/MoreCtrls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/ControlBase.h"
#include "platform/win/Module.h"

namespace kel::win::controls {
namespace {

// ---------------------------------------------------------------- up-down

struct UpDownState : ControlState {
  int lower = 100, upper = 0;  // the platform's default range runs backwards
  int pos = 0;
  // Only a reference: nothing here destroys the buddy, and a null handle means the position is
  // shown nowhere.
  HWND buddy = nullptr;
  int base = 10;
  // Step multiplies by the first entry's nInc; the whole list is kept so that UDM_GETACCEL can
  // hand it back.
  std::vector<UDACCEL> accel{{0, 1}};
  // +1 while the upper half, or the right half with UDS_HORZ, is held; -1 for the other half; 0
  // when released.
  int pressed = 0;
};

// Base 16 keeps just the low 16 bits, so -1 becomes 0xFFFF and takes no separators. Other bases
// print signed decimal.
std::u16string NumberText(int v, int base, bool thousands) {
  if (base == 16) {
    char buf[16];
    snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(v) & 0xFFFFu);
    return std::u16string(buf, buf + strlen(buf));
  }
  // Widened before the negation, because the smallest int has no positive counterpart in int.
  std::string digits = std::to_string(v < 0 ? -static_cast<long long>(v) : v);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits remains: 1234567 gets one at i = 1 (six
    // left) and i = 4 (three left), giving 1,234,567. The sign is added afterwards so that it
    // doesn't disturb the count.
    if (thousands && i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  if (v < 0) out.insert(out.begin(), '-');
  return std::u16string(out.begin(), out.end());
}

void ShowInBuddy(UpDownState& s) {
  if (!s.buddy || !(s.Style() & UDS_SETBUDDYINT)) return;
  std::u16string t = NumberText(s.pos, s.base, !(s.Style() & UDS_NOTHOUSANDS));
  SetWindowTextW(s.buddy, t.c_str());
}

// The buddy's number, as the platform reads it (thousands separators skipped); false
// when it holds no number.
bool ReadBuddy(const UpDownState& s, int* value) {
  // Without UDS_SETBUDDYINT the buddy's text is not ours to interpret, so callers fall back on the
  // stored position.
  if (!s.buddy || !(s.Style() & UDS_SETBUDDYINT)) return false;
  char16_t buf[64] = {};
  GetWindowTextW(s.buddy, buf, 64);
  std::u16string t(buf);
  long long v = 0;
  bool neg = false, any = false;
  size_t i = 0;
  while (i < t.size() && t[i] == u' ') ++i;
  if (i < t.size() && t[i] == u'-') {
    neg = true;
    ++i;
  }
  for (; i < t.size(); ++i) {
    // Commas are skipped wherever they stand, so both "1,234" and "12,34" read as 1234.
    if (t[i] == u',') continue;
    if (t[i] < u'0' || t[i] > u'9') return false;
    v = v * 10 + (t[i] - u'0');
    // Checked after each digit, so v cannot overflow however long the text is, and both v and -v
    // fit an int at the end.
    if (v > 0x7FFFFFFF) return false;
    any = true;
  }
  // An empty text or a lone "-" is no number. On every failure *value is left as it was, which
  // Step and the UDM_GETPOS cases rely on.
  if (!any) return false;
  *value = static_cast<int>(neg ? -v : v);
  return true;
}

// The range may run backwards, and std::clamp requires its low bound not to exceed its high one,
// so the ends are sorted first.
int Clamp(const UpDownState& s, int v) {
  return std::clamp(v, std::min(s.lower, s.upper), std::max(s.lower, s.upper));
}

// One step of the arrow towards the upper end (up) or the lower end.
void Step(UpDownState& s, bool up) {
  // Starts from the stored position; a number typed into the buddy replaces it, so the step
  // continues from what the user sees.
  int cur = s.pos;
  ReadBuddy(s, &cur);
  // Up means towards the upper end, whichever way the range runs. With the default range of 100 to
  // 0, an up step has delta -1 and moves 50 to 49.
  int towardsUpper = s.upper >= s.lower ? 1 : -1;
  int delta = static_cast<int>(s.accel.empty() ? 1 : s.accel[0].nInc) * (up ? towardsUpper : -towardsUpper);
  NMUPDOWN nm{};
  nm.iPos = cur;
  nm.iDelta = delta;
  // Asked before anything changes, so a refusal needs no undoing. iDelta is read again after the
  // call, so the parent can also alter the size of the step.
  if (Notify(s.hwnd, &nm.hdr, UDN_DELTAPOS)) return;  // the parent refused the step
  int lo = std::min(s.lower, s.upper), hi = std::max(s.lower, s.upper);
  int next = cur + nm.iDelta;
  // In a range of 0 to 100, stepping up from 100 gives 101, which becomes 0 with UDS_WRAP and
  // stays 100 without it. An overshoot lands on the end itself; the excess is not carried over.
  if (next > hi) next = (s.Style() & UDS_WRAP) ? lo : hi;
  if (next < lo) next = (s.Style() & UDS_WRAP) ? hi : lo;
  // The position and the buddy's text are updated before the parent hears of the step, so a
  // handler that asks for the position gets the new one.
  s.pos = next;
  ShowInBuddy(s);
  HWND parent = s.Parent();
  // The message carries the position in a 16-bit word; for larger ranges the parent has to ask
  // with UDM_GETPOS32.
  if (parent)
    SendMessageW(parent, (s.Style() & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, s.pos),
                 reinterpret_cast<LPARAM>(s.hwnd));
}

// Puts the control beside its buddy, which gives up that much of its width.
void Align(UpDownState& s) {
  LONG style = s.Style();
  if (!s.buddy || !(style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) return;
  HWND parent = s.Parent();
  // Both windows are placed in this parent's client coordinates, which is right only if they are
  // siblings.
  if (!parent || GetParent(s.buddy) != parent) return;
  RECT b{}, me{};
  GetWindowRect(s.buddy, &b);
  GetWindowRect(s.hwnd, &me);
  // From screen to parent coordinates; the two points are the rectangle's corners.
  MapWindowPoints(nullptr, parent, reinterpret_cast<LPPOINT>(&b), 2);
  int w = me.right - me.left;
  // A control created without a width still gets a usable strip.
  if (w <= 0) w = 16;
  int h = b.bottom - b.top;
  // With a buddy from x = 10 to 110 and w = 16, the buddy shrinks to 10..94 and the control takes
  // 94..110.
  if (style & UDS_ALIGNRIGHT) {
    SetWindowPos(s.buddy, nullptr, b.left, b.top, b.right - b.left - w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(s.hwnd, nullptr, b.right - w, b.top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    // On the left side the buddy also moves right by w, so its right edge stays where it was.
    SetWindowPos(s.buddy, nullptr, b.left + w, b.top, b.right - b.left - w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(s.hwnd, nullptr, b.left, b.top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// A null buddy detaches the current one, since both calls then return at once. A new buddy's text
// is overwritten with the position, not read from.
void SetBuddy(UpDownState& s, HWND buddy) {
  s.buddy = buddy;
  Align(s);
  ShowInBuddy(s);
}

// ---------------------------------------------------------------- tab

constexpr int kTabH = 20;

struct TabItem {
  std::u16string text;
  int image = -1;
  LPARAM lParam = 0;
  DWORD state = 0;
};

struct TabState : ControlState {
  std::vector<TabItem> items;
  // -1 when no tab is selected: while the control is empty, or after the selected tab was deleted.
  int cur = -1;
  int focus = -1;
  // The caller's list: TCM_SETIMAGELIST returns the previous handle, and nothing here destroys
  // either.
  HIMAGELIST images = nullptr;
  int fixedW = 96, fixedH = kTabH;

  bool Valid(int i) const { return i >= 0 && i < static_cast<int>(items.size()); }
  // Worked out afresh on each call, so changes to items, style or images need no cache update. The
  // result has one rectangle per item in the same order. Labels 30 and 40 pixels wide without
  // images give 2..44 and 44..96; an image adds 18 when an image list is set.
  std::vector<RECT> Layout() const {
    std::vector<RECT> out;
    int x = 2;
    bool fixed = (Style() & TCS_FIXEDWIDTH) != 0;
    for (const TabItem& it : items) {
      int w = fixed ? fixedW : TextWidth(hwnd, it.text) + 12 + (it.image >= 0 && images ? 18 : 0);
      out.push_back(RECT{x, 0, x + w, kTabH});
      x += w;
    }
    return out;
  }
  int HitTest(POINT pt) const {
    std::vector<RECT> rcs = Layout();
    for (size_t i = 0; i < rcs.size(); ++i)
      if (PtIn(rcs[i], pt)) return static_cast<int>(i);
    return -1;
  }
};

// The user chose a tab: TCN_SELCHANGING may refuse, TCN_SELCHANGE follows.
void UserSelectTab(TabState& s, int i) {
  // Choosing the current tab again is silent: the parent gets neither notification.
  if (!s.Valid(i) || i == s.cur) return;
  NMHDR hdr{};
  if (Notify(s.hwnd, &hdr, TCN_SELCHANGING)) return;
  // The selection is in place before TCN_SELCHANGE goes out, so a handler calling TCM_GETCURSEL
  // sees the new tab.
  s.cur = s.focus = i;
  s.Emit(StoreEvent::Reset);
  NMHDR hdr2{};
  Notify(s.hwnd, &hdr2, TCN_SELCHANGE);
}

// Fills only the fields named in the caller's mask and leaves the rest of the structure alone. The
// caller supplies the text buffer and its size.
void ReadTab(const TabItem& it, TCITEMW* out) {
  if (out->mask & TCIF_TEXT) CopyText(it.text, out->pszText, out->cchTextMax);
  if (out->mask & TCIF_IMAGE) out->iImage = it.image;
  if (out->mask & TCIF_PARAM) out->lParam = it.lParam;
  if (out->mask & TCIF_STATE) out->dwState = it.state & out->dwStateMask;
}

// Serves both insertion and change: fields outside the mask keep their values, which for a new tab
// are the defaults.
void WriteTab(TabItem& it, const TCITEMW& in) {
  if (in.mask & TCIF_TEXT) it.text = TextOf(in.pszText);
  if (in.mask & TCIF_IMAGE) it.image = in.iImage;
  if (in.mask & TCIF_PARAM) it.lParam = in.lParam;
  // Only bits in dwStateMask change: a state of 1 with mask 2 and new state 2 becomes 3.
  if (in.mask & TCIF_STATE) it.state = (it.state & ~in.dwStateMask) | (in.dwState & in.dwStateMask);
}

// ---------------------------------------------------------------- link

struct LinkItem {
  // Half-open range: end is one past the label's last character.
  int start = 0, end = 0;  // in the shown text
  std::u16string url, id;
  // Holds no LIS_FOCUSED; that bit is derived from LinkState::focus whenever an item is reported.
  UINT state = LIS_ENABLED;
};

struct LinkState : ControlState {
  std::u16string shown;
  // In text order and without overlap, as ParseLinks appends them; GetLinkView depends on this
  // order.
  std::vector<LinkItem> links;
  int focus = -1;
};

// Folds ASCII letters only, which is enough for the tag and attribute names compared here.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Only the text is folded, so what must be given in lower case or it can never match.
bool StartsWithNoCase(const std::u16string& s, size_t at, std::u16string_view what) {
  if (at + what.size() > s.size()) return false;
  for (size_t i = 0; i < what.size(); ++i)
    if (Lower(s[at + i]) != what[i]) return false;
  return true;
}

// An attribute's value inside a tag's text (quoted with " or '), empty when absent.
std::u16string Attribute(const std::u16string& tag, std::u16string_view name) {
  // The bound leaves at least one character after the name, where the equals sign or a blank could
  // stand.
  for (size_t i = 0; i + name.size() < tag.size(); ++i) {
    if (!StartsWithNoCase(tag, i, name)) continue;
    // A name must start the text or follow a blank, so that "id" is not found at the end of
    // "grid".
    if (i > 0 && tag[i - 1] != u' ' && tag[i - 1] != u'\t') continue;
    size_t j = i + name.size();
    while (j < tag.size() && tag[j] == u' ') ++j;
    if (j >= tag.size() || tag[j] != u'=') continue;
    ++j;
    while (j < tag.size() && tag[j] == u' ') ++j;
    if (j >= tag.size()) return {};
    char16_t q = tag[j];
    // An unquoted value runs to the next blank or to the end of the tag.
    if (q != u'"' && q != u'\'') {
      size_t e = tag.find_first_of(u" \t", j);
      return tag.substr(j, e == std::u16string::npos ? std::u16string::npos : e - j);
    }
    size_t e = tag.find(q, j + 1);
    // A quote that is never closed counts as no value.
    if (e == std::u16string::npos) return {};
    return tag.substr(j + 1, e - j - 1);
  }
  return {};
}

// Splits the markup into the text to show and the links' ranges in it. 'See <a href="x">here</a>.'
// gives "See here." with one link from 4 to 8. Anything that is not a complete link is kept as
// plain text.
void ParseLinks(LinkState& s, const std::u16string& markup) {
  s.shown.clear();
  s.links.clear();
  size_t i = 0;
  while (i < markup.size()) {
    // The character after "<a" must end the name, or tags such as "<abbr>" would be taken for
    // links.
    if (markup[i] == u'<' && StartsWithNoCase(markup, i, u"<a") &&
        (i + 2 < markup.size() && (markup[i + 2] == u'>' || markup[i + 2] == u' '))) {
      size_t close = markup.find(u'>', i);
      // The search for the closing tag passes over other ones, such as "</b>" inside a label.
      // Those tags stay in the label as visible text, since only the link's own markup is removed.
      size_t end = close == std::u16string::npos ? close : markup.find(u"</", close);
      while (end != std::u16string::npos && !StartsWithNoCase(markup, end, u"</a>")) end = markup.find(u"</", end + 2);
      if (close != std::u16string::npos && end != std::u16string::npos) {
        std::u16string tag = markup.substr(i + 2, close - i - 2);
        LinkItem l;
        l.url = Attribute(tag, u"href");
        l.id = Attribute(tag, u"id");
        // Offsets are taken from the shown text before and after the label is appended, so the
        // removed markup doesn't shift them.
        l.start = static_cast<int>(s.shown.size());
        s.shown += markup.substr(close + 1, end - close - 1);
        l.end = static_cast<int>(s.shown.size());
        s.links.push_back(std::move(l));
        // Continues after the four characters of "</a>".
        i = end + 4;
        continue;
      }
    }
    // Also reached by a "<a" without its ">" or "</a>", which then appears literally.
    s.shown += markup[i++];
  }
  // New text may have fewer links; a focus index that still fits is kept, any other would point
  // past the end.
  if (s.focus >= static_cast<int>(s.links.size())) s.focus = -1;
}

// Finds the link whose label covers the point, or -1. Only the line on which a label starts is
// tested.
int LinkAt(const LinkState& s, POINT pt) {
  if (pt.y < 0) return -1;
  const std::u16string_view shown(s.shown);
  for (size_t i = 0; i < s.links.size(); ++i) {
    const LinkItem& l = s.links[i];
    // The line the link starts on (a line feed begins a new line of kLinkLineHeight).
    const size_t start = static_cast<size_t>(l.start), end = static_cast<size_t>(l.end);
    // Searching from start - 1 finds the last line feed before the label. At start 0 the
    // subtraction would wrap round, so it is skipped.
    const size_t feed = start ? shown.rfind(u'\n', start - 1) : std::u16string_view::npos;
    const size_t lineStart = feed == std::u16string_view::npos ? 0 : feed + 1;
    // The line number is the count of feeds before the line's start. For a link at 3 in "ab\ncd",
    // the feed is at 2, lineStart is 3 and the line is 1, covering y from 16 to 31.
    const int line = static_cast<int>(std::count(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(lineStart), u'\n'));
    if (pt.y < line * kLinkLineHeight || pt.y >= (line + 1) * kLinkLineHeight) continue;
    // Both edges are measured from the start of the line, so the plain text and other labels
    // before this one are included.
    int x0 = start > lineStart ? TextWidth(s.hwnd, shown.substr(lineStart, start - lineStart)) - 4 : 0;
    int x1 = TextWidth(s.hwnd, shown.substr(lineStart, end - lineStart)) - 4;
    if (pt.x >= x0 && pt.x < x1) return static_cast<int>(i);
  }
  return -1;
}

// The index must be valid, which every caller checks or guarantees. The item's mask is left for
// the caller to set, and LIS_FOCUSED is added here from the control's focus index.
void FillItem(const LinkState& s, int i, LITEM* item) {
  const LinkItem& l = s.links[static_cast<size_t>(i)];
  item->iLink = i;
  item->state = l.state | (i == s.focus ? LIS_FOCUSED : 0);
  CopyText(l.id, item->szID, MAX_LINKID_TEXT);
  CopyText(l.url, item->szUrl, L_MAX_URL_LENGTH);
}

void NotifyLink(LinkState& s, int i, UINT code) {
  NMLINK nm{};
  nm.item.mask = LIF_ITEMINDEX | LIF_STATE | LIF_ITEMID | LIF_URL;
  FillItem(s, i, &nm.item);
  Notify(s.hwnd, &nm.hdr, code);
}

// ---------------------------------------------------------------- animation

struct AnimateState : ControlState {
  AnimateView view;
};

// Restarting with the same arguments leaves the other fields equal, so the raised generation is
// what tells the viewer to start over. The parent is told last, once the state is complete.
void Play(AnimateState& s, int repeat, int from, int to) {
  s.view.playing = true;
  s.view.repeat = repeat;
  s.view.from = from;
  s.view.to = to;
  ++s.view.generation;
  s.Emit(StoreEvent::Reset);
  Command(s.hwnd, ACN_START);
}

// Raises the generation even when nothing was playing, but sends ACN_STOP only if playback was
// really under way.
void Stop(AnimateState& s) {
  bool was = s.view.playing;
  s.view.playing = false;
  ++s.view.generation;
  s.Emit(StoreEvent::Reset);
  if (was) Command(s.hwnd, ACN_STOP);
}

}  // namespace

// Like the other view functions, returns false for a window without this control's state or for a
// null view, leaving the view untouched.
bool GetUpDownView(HWND upDown, UpDownView* view) {
  auto* s = StateOf<UpDownState>(upDown);
  if (!s || !view) return false;
  view->horizontal = (s->Style() & UDS_HORZ) != 0;
  view->pressed = s->pressed;
  return true;
}

bool GetTabView(HWND tab, TabView* view) {
  auto* s = StateOf<TabState>(tab);
  if (!s || !view) return false;
  // Cleared first so that a view object can be reused from one call to the next.
  view->tabs.clear();
  std::vector<RECT> rcs = s->Layout();
  for (size_t i = 0; i < s->items.size(); ++i)
    view->tabs.push_back({rcs[i], s->items[i].text, s->items[i].image, static_cast<int>(i) == s->cur});
  view->images = s->images;
  view->display = RECT{0, kTabH, s->cx(), s->cy()};
  return true;
}

bool GetLinkView(HWND link, LinkView* view) {
  auto* s = StateOf<LinkState>(link);
  if (!s || !view) return false;
  view->runs.clear();
  int at = 0;
  for (size_t i = 0; i < s->links.size(); ++i) {
    const LinkItem& l = s->links[i];
    // Adjacent links have no text between them, and no empty run is added for the gap.
    if (l.start > at) view->runs.push_back({s->shown.substr(static_cast<size_t>(at), static_cast<size_t>(l.start - at)), -1, 0});
    view->runs.push_back({s->shown.substr(static_cast<size_t>(l.start), static_cast<size_t>(l.end - l.start)),
                          static_cast<int>(i), l.state | (static_cast<int>(i) == s->focus ? LIS_FOCUSED : 0)});
    at = l.end;
  }
  if (at < static_cast<int>(s->shown.size())) view->runs.push_back({s->shown.substr(static_cast<size_t>(at)), -1, 0});
  return true;
}

bool GetAnimateView(HWND animate, AnimateView* view) {
  auto* s = StateOf<AnimateState>(animate);
  if (!s || !view) return false;
  *view = s->view;
  // Taken from the window style at each request, so a later style change shows without a message
  // to the control.
  view->center = (s->Style() & ACS_CENTER) != 0;
  return true;
}

LRESULT CALLBACK UpDownProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  auto* s = ControlStateFor<UpDownState>(hwnd, msg, wParam, lParam, UPDOWN_CLASSW, &result);
  // With no state to work on, result already holds the answer to return.
  if (!s) return result;
  switch (msg) {
    case WM_CREATE:
      if (s->Style() & UDS_AUTOBUDDY) SetBuddy(*s, GetWindow(hwnd, GW_HWNDPREV));
      return 0;
    case UDM_SETRANGE:
      // The upper end is in the low word and the lower end in the high word. The casts to short
      // keep the sign, so 0xFFFF reads as -1.
      s->upper = static_cast<short>(LOWORD(lParam));
      s->lower = static_cast<short>(HIWORD(lParam));
      s->pos = Clamp(*s, s->pos);
      return 0;
    case UDM_GETRANGE:
      return MAKELONG(static_cast<WORD>(s->upper), static_cast<WORD>(s->lower));
    case UDM_SETRANGE32:
      // Here the lower end comes first, in wParam, unlike the packed form of UDM_SETRANGE.
      s->lower = static_cast<int>(wParam);
      s->upper = static_cast<int>(lParam);
      s->pos = Clamp(*s, s->pos);
      return 0;
    case UDM_GETRANGE32:
      if (auto* lo = reinterpret_cast<int*>(wParam)) *lo = s->lower;
      if (auto* hi = reinterpret_cast<int*>(lParam)) *hi = s->upper;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      // Both forms return the previous position; the 16-bit one takes its value and gives its
      // answer as a signed short.
      int old = s->pos;
      int v = msg == UDM_SETPOS ? static_cast<short>(LOWORD(lParam)) : static_cast<int>(lParam);
      s->pos = Clamp(*s, v);
      ShowInBuddy(*s);
      return msg == UDM_SETPOS ? static_cast<short>(old) : old;
    }
    case UDM_GETPOS: {
      int v = s->pos;
      // Failing to read is an error only when the buddy is supposed to hold the number; otherwise
      // the stored position is the answer. A number that was read is clamped and becomes the
      // position, so asking also takes in what the user typed. The error flag goes in the high
      // word.
      bool error = s->buddy && (s->Style() & UDS_SETBUDDYINT) && !ReadBuddy(*s, &v);
      if (!error) s->pos = Clamp(*s, v);
      return MAKELONG(static_cast<WORD>(s->pos), error ? 1 : 0);
    }
    case UDM_GETPOS32: {
      int v = s->pos;
      bool error = s->buddy && (s->Style() & UDS_SETBUDDYINT) && !ReadBuddy(*s, &v);
      if (!error) s->pos = Clamp(*s, v);
      // The full 32 bits are needed for the position, so the error goes through the caller's
      // pointer, which may be null.
      if (auto* e = reinterpret_cast<BOOL*>(lParam)) *e = error ? TRUE : FALSE;
      return s->pos;
    }
    case UDM_SETBUDDY: {
      HWND old = s->buddy;
      SetBuddy(*s, reinterpret_cast<HWND>(wParam));
      return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY:
      return reinterpret_cast<LRESULT>(s->buddy);
    case UDM_SETBASE: {
      // 0 signals refusal; it cannot be mistaken for the previous base, which is 10 or 16.
      if (wParam != 10 && wParam != 16) return 0;
      int old = s->base;
      s->base = static_cast<int>(wParam);
      ShowInBuddy(*s);
      return old;
    }
    case UDM_GETBASE:
      return s->base;
    case UDM_SETACCEL: {
      const auto* a = reinterpret_cast<const UDACCEL*>(lParam);
      if (!a || wParam == 0) return FALSE;
      s->accel.assign(a, a + wParam);
      return TRUE;
    }
    case UDM_GETACCEL: {
      auto* a = reinterpret_cast<UDACCEL*>(lParam);
      // Copies at most wParam entries but returns the full count, so a call with a null pointer
      // tells how much room is needed.
      for (size_t i = 0; a && i < s->accel.size() && i < wParam; ++i) a[i] = s->accel[i];
      return static_cast<LRESULT>(s->accel.size());
    }
    case WM_LBUTTONDOWN: {
      POINT pt = PointOf(lParam);
      bool up = (s->Style() & UDS_HORZ) ? pt.x >= s->cx() / 2 : pt.y < s->cy() / 2;
      // Published before the step, so the arrow can be shown pressed while the parent handles the
      // step's messages.
      s->pressed = up ? 1 : -1;
      s->Emit(StoreEvent::Reset);
      Step(*s, up);
      return 0;
    }
    case WM_LBUTTONUP:
      // Only a press that began on this control ends with SB_ENDSCROLL; a stray button release is
      // ignored.
      if (s->pressed) {
        s->pressed = 0;
        s->Emit(StoreEvent::Reset);
        if (HWND parent = s->Parent())
          SendMessageW(parent, (s->Style() & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, s->pos),
                       reinterpret_cast<LPARAM>(hwnd));
      }
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_UP || wParam == VK_DOWN) Step(*s, wParam == VK_UP);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK TabProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  auto* s = ControlStateFor<TabState>(hwnd, msg, wParam, lParam, WC_TABCONTROLW, &result);
  if (!s) return result;
  CommonMessage(*s, msg, wParam, lParam);
  switch (msg) {
    case TCM_INSERTITEMW: {
      const auto* in = reinterpret_cast<const TCITEMW*>(lParam);
      if (!in) return -1;
      TabItem it;
      WriteTab(it, *in);
      // An index past the end appends, and a negative one inserts at the front.
      int at = std::clamp(static_cast<int>(wParam), 0, static_cast<int>(s->items.size()));
      s->items.insert(s->items.begin() + at, std::move(it));
      // With no selection, the first tab becomes current. Otherwise the index follows its tab:
      // with tab 1 selected, an insertion at 1 moves the selection to 2.
      if (s->cur < 0) s->cur = 0;
      else if (at <= s->cur) ++s->cur;
      s->Emit(StoreEvent::Reset);
      return at;
    }
    case TCM_SETITEMW: {
      const auto* in = reinterpret_cast<const TCITEMW*>(lParam);
      if (!s->Valid(static_cast<int>(wParam)) || !in) return FALSE;
      WriteTab(s->items[wParam], *in);
      s->Emit(StoreEvent::Reset);
      return TRUE;
    }
    case TCM_GETITEMW: {
      auto* out = reinterpret_cast<TCITEMW*>(lParam);
      if (!s->Valid(static_cast<int>(wParam)) || !out) return FALSE;
      ReadTab(s->items[wParam], out);
      return TRUE;
    }
    case TCM_GETITEMCOUNT:
      return static_cast<LRESULT>(s->items.size());
    case TCM_DELETEITEM: {
      int i = static_cast<int>(wParam);
      if (!s->Valid(i)) return FALSE;
      s->items.erase(s->items.begin() + i);
      // Deleting the selected tab leaves none selected; deleting one before it moves the index
      // down so that the same tab stays selected.
      if (s->cur == i) s->cur = -1;
      else if (s->cur > i) --s->cur;
      s->Emit(StoreEvent::Reset);
      return TRUE;
    }
    case TCM_DELETEALLITEMS:
      s->items.clear();
      s->cur = s->focus = -1;
      s->Emit(StoreEvent::Reset);
      return TRUE;
    case TCM_GETCURSEL:
      return s->cur;
    // A selection made by the program sends no notifications; TCM_SETCURFOCUS goes through
    // UserSelectTab and does.
    case TCM_SETCURSEL: {
      int i = static_cast<int>(wParam);
      if (!s->Valid(i)) return -1;
      int old = s->cur;
      s->cur = s->focus = i;
      s->Emit(StoreEvent::Reset);
      return old;
    }
    case TCM_GETCURFOCUS:
      return s->focus;
    case TCM_SETCURFOCUS:
      UserSelectTab(*s, static_cast<int>(wParam));
      return 0;
    case TCM_GETITEMRECT: {
      auto* rc = reinterpret_cast<RECT*>(lParam);
      if (!s->Valid(static_cast<int>(wParam)) || !rc) return FALSE;
      *rc = s->Layout()[wParam];
      return TRUE;
    }
    case TCM_HITTEST: {
      auto* info = reinterpret_cast<TCHITTESTINFO*>(lParam);
      if (!info) return -1;
      int i = s->HitTest(info->pt);
      info->flags = i < 0 ? TCHT_NOWHERE : TCHT_ONITEMLABEL;
      return i;
    }
    case TCM_ADJUSTRECT: {
      auto* rc = reinterpret_cast<RECT*>(lParam);
      if (!rc) return 0;
      // The two directions are exact inverses. A display area of (0, 0, 200, 100) needs the window
      // (-2, -22, 202, 102): 2 pixels all round plus the 20-pixel tab row on top.
      if (wParam) {  // the window rectangle for a display area
        rc->left -= 2;
        rc->right += 2;
        rc->bottom += 2;
        rc->top -= kTabH + 2;
      } else {
        rc->left += 2;
        rc->right -= 2;
        rc->bottom -= 2;
        rc->top += kTabH + 2;
      }
      return 0;
    }
    case TCM_SETITEMSIZE: {
      LRESULT old = MAKELONG(s->fixedW, s->fixedH);
      s->fixedW = LOWORD(lParam);
      s->fixedH = HIWORD(lParam);
      s->Emit(StoreEvent::Reset);
      return old;
    }
    case TCM_GETROWCOUNT:
      return 1;
    case TCM_SETIMAGELIST: {
      HIMAGELIST old = std::exchange(s->images, reinterpret_cast<HIMAGELIST>(lParam));
      s->Emit(StoreEvent::Reset);
      return reinterpret_cast<LRESULT>(old);
    }
    case TCM_GETIMAGELIST:
      return reinterpret_cast<LRESULT>(s->images);
    case TCM_SETITEMEXTRA:
      return TRUE;
    case WM_LBUTTONDOWN: {
      int i = s->HitTest(PointOf(lParam));
      if (i >= 0) {
        NMHDR hdr{};
        // Sent for a click on any tab, the current one included. UserSelectTab checks the index
        // afterwards, which covers a handler that removed tabs.
        Notify(hwnd, &hdr, NM_CLICK);
        UserSelectTab(*s, i);
      }
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_LEFT || wParam == VK_RIGHT) {
        int n = static_cast<int>(s->items.size());
        // Clamping stops at the ends without wrapping: Right on the last tab yields the same
        // index, which UserSelectTab ignores. With no selection, either key picks tab 0.
        if (n) UserSelectTab(*s, std::clamp(s->cur + (wParam == VK_LEFT ? -1 : 1), 0, n - 1));
      }
      return 0;
    case WM_GETDLGCODE:
      // Without this a dialog would use the arrow keys to move between controls, and WM_KEYDOWN
      // would not see them.
      return DLGC_WANTARROWS;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK LinkProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  auto* s = ControlStateFor<LinkState>(hwnd, msg, wParam, lParam, WC_LINK, &result);
  if (!s) return result;
  switch (msg) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      ParseLinks(*s, cs && cs->lpszName ? std::u16string(cs->lpszName) : std::u16string());
      return 0;
    }
    case WM_SETTEXT: {
      // The default handling gets the raw markup; the text without tags lives only in the
      // control's state.
      LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
      ParseLinks(*s, TextOf(reinterpret_cast<LPCWSTR>(lParam)));
      s->Emit(StoreEvent::Reset);
      return r;
    }
    case LM_GETIDEALHEIGHT:
      return 16;
    case LM_HITTEST: {
      auto* info = reinterpret_cast<LHITTESTINFO*>(lParam);
      if (!info) return FALSE;
      int i = LinkAt(*s, info->pt);
      if (i < 0) return FALSE;
      FillItem(*s, i, &info->item);
      return TRUE;
    }
    case LM_GETITEM: {
      auto* item = reinterpret_cast<LITEM*>(lParam);
      if (!item || !(item->mask & LIF_ITEMINDEX) || item->iLink < 0 ||
          item->iLink >= static_cast<int>(s->links.size()))
        return FALSE;
      UINT mask = item->mask;
      // FillItem writes every field, so it works on a scratch item and only the fields the
      // caller's mask asks for are copied over.
      LITEM full{};
      FillItem(*s, item->iLink, &full);
      if (mask & LIF_STATE) item->state = full.state & item->stateMask;
      if (mask & LIF_ITEMID) std::copy(std::begin(full.szID), std::end(full.szID), item->szID);
      if (mask & LIF_URL) std::copy(std::begin(full.szUrl), std::end(full.szUrl), item->szUrl);
      return TRUE;
    }
    case LM_SETITEM: {
      const auto* item = reinterpret_cast<const LITEM*>(lParam);
      if (!item || !(item->mask & LIF_ITEMINDEX) || item->iLink < 0 ||
          item->iLink >= static_cast<int>(s->links.size()))
        return FALSE;
      LinkItem& l = s->links[static_cast<size_t>(item->iLink)];
      if (item->mask & LIF_STATE) {
        // The focus bit is kept out of the link's own state: the control has a single focus index,
        // so focusing one link takes it from the other.
        l.state = (l.state & ~item->stateMask) | (item->state & item->stateMask & ~LIS_FOCUSED);
        if (item->stateMask & LIS_FOCUSED) s->focus = (item->state & LIS_FOCUSED) ? item->iLink : -1;
      }
      if (item->mask & LIF_ITEMID) l.id = item->szID;
      if (item->mask & LIF_URL) l.url = item->szUrl;
      s->Emit(StoreEvent::Reset);
      return TRUE;
    }
    case WM_LBUTTONUP: {
      int i = LinkAt(*s, PointOf(lParam));
      if (i >= 0 && (s->links[static_cast<size_t>(i)].state & LIS_ENABLED)) {
        // Set before the notification, so the item sent with NM_CLICK already carries LIS_FOCUSED.
        s->focus = i;
        s->Emit(StoreEvent::Reset);
        NotifyLink(*s, i, NM_CLICK);
      }
      return 0;
    }
    case WM_GETDLGCODE:
      // With links present the control claims Tab and Enter from the dialog so that it can move
      // between and activate them; plain text behaves like a static label.
      return s->links.empty() ? DLGC_STATIC : (DLGC_WANTCHARS | DLGC_WANTTAB);
    case WM_SETFOCUS:
      // A focus index from an earlier visit is kept; only a control without one starts at its
      // first link.
      if (s->focus < 0 && !s->links.empty()) s->focus = 0;
      s->Emit(StoreEvent::Reset);
      return 0;
    case WM_KEYDOWN: {
      int n = static_cast<int>(s->links.size());
      if (wParam == VK_RETURN && s->focus >= 0 && !(s->Style() & LWS_IGNORERETURN)) {
        NotifyLink(*s, s->focus, NM_RETURN);
        return 0;
      }
      if (wParam == VK_TAB && n) {
        bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
        // With two links and the focus on 1, Tab gives 2 and leaves the control, while Shift+Tab
        // gives 0 and stays.
        int next = s->focus + (back ? -1 : 1);
        if (next < 0 || next >= n) {
          // Past the last link the dialog's next control takes the focus.
          if (HWND parent = s->Parent()) PostMessageW(parent, WM_NEXTDLGCTL, back ? 1 : 0, 0);
          return 0;
        }
        s->focus = next;
        s->Emit(StoreEvent::Reset);
      }
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK AnimateProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  auto* s = ControlStateFor<AnimateState>(hwnd, msg, wParam, lParam, ANIMATE_CLASSW, &result);
  if (!s) return result;
  switch (msg) {
    case ACM_OPENW: {
      // Comes before the source is cleared, so a running animation is reported as stopped even
      // when the new one fails to open.
      Stop(*s);
      s->view.path.clear();
      s->view.data = nullptr;
      s->view.size = 0;
      if (!lParam) return TRUE;  // closes the animation
      // A value that fits in 16 bits is a resource id, as MAKEINTRESOURCE makes it; anything
      // larger is a pointer to a path.
      if ((static_cast<uintptr_t>(lParam) >> 16) == 0) {
        // By id: the "GIF" resource of the module named, else of the control's own.
        HMODULE module = wParam ? reinterpret_cast<HMODULE>(wParam)
                                : reinterpret_cast<HMODULE>(GetWindowLongPtrW(hwnd, GWLP_HINSTANCE));
        HRSRC res = module ? FindResourceW(module, reinterpret_cast<LPCWSTR>(lParam), u"GIF") : nullptr;
        // Resource memory belongs to the loaded module, so the bytes are neither copied nor freed.
        const void* bytes = res ? LockResource(LoadResource(module, res)) : nullptr;
        if (!bytes) return FALSE;
        s->view.data = static_cast<const unsigned char*>(bytes);
        s->view.size = SizeofResource(module, res);
      } else {
        // The path is only stored, not opened, so TRUE here doesn't mean that the file exists.
        s->view.path = reinterpret_cast<LPCWSTR>(lParam);
      }
      ++s->view.generation;
      s->Emit(StoreEvent::Reset);
      // By the platform's convention -1 repeats without end and, as the last frame, means the end
      // of the clip.
      if (s->Style() & ACS_AUTOPLAY) Play(*s, -1, 0, -1);
      return TRUE;
    }
    case ACM_PLAY:
      if (s->view.path.empty() && !s->view.data) return FALSE;
      // The first frame is in the low word and the last in the high word, read as signed so that
      // 0xFFFF arrives as -1.
      Play(*s, static_cast<int>(static_cast<INT_PTR>(static_cast<int>(wParam))), static_cast<short>(LOWORD(lParam)),
           static_cast<short>(HIWORD(lParam)));
      return TRUE;
    case ACM_STOP:
      Stop(*s);
      return TRUE;
    case ACM_ISPLAYING:
      return s->view.playing;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace kel::win::controls
