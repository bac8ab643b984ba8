// The "RichEdit20W" window procedure over the text model: see RichEdit.h.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/richedit/RichEdit.h"
#include "platform/richedit/RtfText.h"
#include "platform/text/Codec.h"
#include "platform/win/Clipboard.h"
#include "platform/win/GlobalMemory.h"
#include "platform/win/Keyboard.h"
#include "platform/win/UiBackend.h"
#include "platform/win/WindowUi.h"

namespace kel::richedit {
namespace {

// Runs a rich-edit control from an in-memory model, one EditState per window handle. Window
// messages reach RichEditProc, which lets Message read or change the state and then tells the
// window's UI backend about messages that may alter the picture; a presenter fetches a copy
// through GetView and returns pointer selections through UserSelected. Text edits go through
// Replace, which keeps characters, formats and detected addresses in step. State is touched under
// one global lock, which has to be released before any call that can come back into the control,
// such as a message to the parent or a stream callback.
struct EditState {
  RichText content;
  // One flag per character, rebuilt by DetectUrls. It is kept apart from CharFormat::link so that
  // a new scan can discard old detections without losing links set by a format message or by RTF.
  std::vector<bool> autoLink;
  // Used for text inserted at position 0, where there is no preceding character to copy from, and
  // changed by EM_SETCHARFORMAT without a selection or all flag.
  CharFormat defaults;
  // Selection bounds keep 0 <= selMin <= selMax <= text length, with selMax exclusive; equal
  // values are a caret. Loops over the selection index the formats directly and depend on this.
  LONG selMin = 0;
  LONG selMax = 0;
  DWORD eventMask = 0;
  bool autoUrl = false;
  COLORREF background = RGB(255, 255, 255);
};

// Not recursive: code running inside WithState must not call WithState again, nor anything that
// sends a message to this control, or the thread deadlocks.
std::mutex g_lock;
// The function-local static is built on first use, so it does not depend on the initialization
// order of other globals.
std::map<HWND, EditState>& States() {
  static std::map<HWND, EditState> states;
  return states;
}

// Runs f on the window's state under the lock.
template <class F>
auto WithState(HWND hwnd, F&& f) {
  std::lock_guard<std::mutex> guard(g_lock);
  // Indexing creates a default state for a handle that has none, so f can rely on getting one;
  // WM_NCDESTROY therefore erases through the map instead of using this helper.
  return f(States()[hwnd]);
}

LONG Length(const EditState& s) { return static_cast<LONG>(s.content.text.size()); }

// Turns any two positions into an ordered range inside the text. Negative or too large values mean
// the end: with 5 characters, (-1, 2) becomes (5, 2) and is then swapped to (2, 5).
void Clamp(EditState& s, LONG& a, LONG& b) {
  const LONG n = Length(s);
  if (a < 0 || a > n) a = n;
  if (b < 0 || b > n) b = n;
  if (a > b) std::swap(a, b);
}

// Compares without regard to case. i must not exceed the text length, because substr throws beyond
// it.
bool IsUrlStart(const std::u16string& t, size_t i) {
  static const char16_t* const kPrefixes[] = {u"http://", u"https://", u"ftp://", u"mailto:", u"www.", u"file://"};
  for (const char16_t* p : kPrefixes)
    if (kel::StartsWithNoCase(std::u16string_view(t).substr(i), p)) return true;
  return false;
}

// Rescans the whole text, since an edit can join, split or end an address outside the edited
// range. With detection off, the flags are still resized and cleared, so autoLink stays as long as
// the text.
void DetectUrls(EditState& s) {
  const std::u16string& t = s.content.text;
  s.autoLink.assign(t.size(), false);
  if (!s.autoUrl) return;
  for (size_t i = 0; i < t.size();) {
    const bool boundary = i == 0 || kel::IsSpace(t[i - 1]) || t[i - 1] == u'\r' || t[i - 1] == u'(' ||
                          t[i - 1] == u'<' || t[i - 1] == u'"';
    if (!boundary || !IsUrlStart(t, i)) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < t.size() && !kel::IsSpace(t[end]) && t[end] != u'\r' && t[end] != u'<' && t[end] != u'>' &&
           t[end] != u'"')
      ++end;
    while (end > i && std::u16string_view(u".,;:!?)'").find(t[end - 1]) != std::u16string_view::npos) --end;
    for (size_t k = i; k < end; ++k) s.autoLink[k] = true;
    // Moves on by at least one character, so the scan ends whatever the trimming leaves.
    i = std::max(end, i + 1);
  }
}

// New text takes the format of the character before the caret. The link flag is dropped so that
// typing right after a link does not lengthen it.
CharFormat FormatAtCaret(const EditState& s, LONG cp) {
  if (cp > 0 && static_cast<size_t>(cp) <= s.content.formats.size()) {
    CharFormat f = s.content.formats[static_cast<size_t>(cp - 1)];
    f.link = false;
    return f;
  }
  return s.defaults;
}

// The common path for text changes; call it with the lock held. The new RichText needs one format
// per character, since text and formats are spliced at the same positions. It leaves the caret
// after the inserted text, so callers that want it at the start reset it afterwards.
void Replace(EditState& s, LONG a, LONG b, const RichText& with) {
  Clamp(s, a, b);
  s.content.text.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), with.text);
  s.content.formats.erase(s.content.formats.begin() + a, s.content.formats.begin() + b);
  s.content.formats.insert(s.content.formats.begin() + a, with.formats.begin(), with.formats.end());
  s.selMin = s.selMax = a + static_cast<LONG>(with.text.size());
  DetectUrls(s);
}

// Converts incoming line ends to the model's single '\r': a '\n' after '\r' is dropped and a lone
// '\n' becomes '\r', so "a\r\nb\n" is stored as "a\rb\r". The format is looked up at the insertion
// point, so call this before the old text is replaced.
RichText Plain(const EditState& s, LONG at, std::u16string_view text) {
  RichText r;
  const CharFormat f = FormatAtCaret(s, at);
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\n') {
      if (i > 0 && text[i - 1] == u'\r') continue;
      c = u'\r';
    }
    r.Append(c, f);
  }
  return r;
}

// Changes just the attributes named in dwMask; the others keep their values, which lets one call
// make mixed text bold without flattening its colours or faces.
void Apply(CharFormat& f, const CHARFORMATW& cf) {
  if (cf.dwMask & CFM_BOLD) f.bold = cf.dwEffects & CFE_BOLD;
  if (cf.dwMask & CFM_ITALIC) f.italic = cf.dwEffects & CFE_ITALIC;
  if (cf.dwMask & CFM_UNDERLINE) f.underline = cf.dwEffects & CFE_UNDERLINE;
  if (cf.dwMask & CFM_LINK) f.link = cf.dwEffects & CFE_LINK;
  if (cf.dwMask & CFM_COLOR) {
    // The automatic-colour effect has the same bit value as CFM_COLOR but is read from dwEffects.
    // The explicit colour is stored in either case.
    f.autoColor = cf.dwEffects & CFE_AUTOCOLOR;
    f.color = cf.crTextColor;
  }
  if (cf.dwMask & CFM_SIZE) f.height = cf.yHeight;
  if (cf.dwMask & CFM_FACE) {
    // The length is bounded by the array, so a name filling all 32 characters without a terminator
    // is still read within bounds.
    size_t n = 0;
    while (n < LF_FACESIZE && cf.szFaceName[n]) ++n;
    f.face.assign(cf.szFaceName, n);
  }
}

// Fills the CHARFORMATW part only; the extra fields of a CHARFORMAT2W stay as the caller set them.
// dwEffects describes f even for attributes missing from the mask, so a caller has to check dwMask
// first.
void Describe(const CharFormat& f, bool autoLink, DWORD agree, CHARFORMATW& cf) {
  cf.dwMask = agree;
  cf.dwEffects = (f.bold ? CFE_BOLD : 0) | (f.italic ? CFE_ITALIC : 0) | (f.underline ? CFE_UNDERLINE : 0) |
                 ((f.link || autoLink) ? CFE_LINK : 0) | (f.autoColor ? CFE_AUTOCOLOR : 0);
  cf.yHeight = f.height;
  cf.crTextColor = f.color;
  cf.bCharSet = 0;
  std::fill(std::begin(cf.szFaceName), std::end(cf.szFaceName), u'\0');
  // At most 31 characters are copied over the zeroed array, which leaves room for the terminator.
  std::copy_n(f.face.begin(), std::min<size_t>(f.face.size(), LF_FACESIZE - 1), cf.szFaceName);
}

// Gives the mask bits for attributes equal in both formats. Combining the results with AND over a
// selection leaves the attributes that are uniform throughout it.
DWORD Agreement(const CharFormat& a, const CharFormat& b) {
  DWORD m = 0;
  if (a.bold == b.bold) m |= CFM_BOLD;
  if (a.italic == b.italic) m |= CFM_ITALIC;
  if (a.underline == b.underline) m |= CFM_UNDERLINE;
  if (a.link == b.link) m |= CFM_LINK;
  if (a.autoColor == b.autoColor && a.color == b.color) m |= CFM_COLOR;
  if (a.height == b.height) m |= CFM_SIZE;
  if (a.face == b.face) m |= CFM_FACE;
  return m;
}

constexpr DWORD kAllMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_LINK | CFM_COLOR | CFM_SIZE | CFM_FACE;

// The header has to be the first member of the structure it belongs to, because the parent gets
// its address and casts it back to the full structure. The parent's procedure may query the
// control while handling this, so call it without the lock.
LRESULT Notify(HWND hwnd, NMHDR& header, UINT code) {
  header.hwndFrom = hwnd;
  header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
  header.code = code;
  HWND parent = GetParent(hwnd);
  return parent ? SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header)) : 0;
}

// Sends EN_CHANGE if the event mask asks for it. The mask is copied out first so that the lock is
// free when the parent reacts, for example by reading the text.
void Changed(HWND hwnd) {
  const DWORD mask = WithState(hwnd, [](EditState& s) { return s.eventMask; });
  HWND parent = GetParent(hwnd);
  if ((mask & ENM_CHANGE) && parent)
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), EN_CHANGE), reinterpret_cast<LPARAM>(hwnd));
}

// The flag lives in the window style, not in EditState. It guards the user's editing messages;
// WM_SETTEXT, EM_REPLACESEL and EM_STREAMIN work on a read-only control too.
bool ReadOnly(HWND hwnd) { return (GetWindowLongW(hwnd, GWL_STYLE) & ES_READONLY) != 0; }

// Pulls blocks of up to 4096 bytes until the callback reports an error or delivers nothing. Bytes
// received before an error are kept, and the error stays in dwError for the caller.
std::string CollectStream(EDITSTREAM* es) {
  std::string bytes;
  if (!es || !es->pfnCallback) return bytes;
  BYTE buffer[4096];
  for (;;) {
    LONG done = 0;
    es->dwError = es->pfnCallback(es->dwCookie, buffer, sizeof buffer, &done);
    if (es->dwError != 0 || done <= 0) break;
    bytes.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(std::min<LONG>(done, sizeof buffer)));
    // Ends a stream that would not stop by itself once more than 64 MiB have been collected.
    if (bytes.size() > (size_t{64} << 20)) break;
  }
  return bytes;
}

// Builds the complete output under the lock and then feeds it to the callback unlocked, so the
// callback may use the control and later edits do not affect what is written.
LRESULT StreamOut(HWND hwnd, WPARAM format, EDITSTREAM* es) {
  if (!es || !es->pfnCallback) return 0;
  std::string bytes = WithState(hwnd, [&](EditState& s) {
    RichText part = s.content;
    if (format & SFF_SELECTION) {
      LONG a = s.selMin, b = s.selMax;
      Clamp(s, a, b);
      part.text = s.content.text.substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
      part.formats.assign(s.content.formats.begin() + a, s.content.formats.begin() + b);
    }
    if (format & SF_RTF) return WriteRtf(part);
    std::u16string text;
    for (char16_t c : part.text) text += c == u'\r' ? std::u16string(u"\r\n") : std::u16string(1, c);
    return (format & SF_UNICODE) ? kel::Utf16ToLeBytes(text) : kel::Utf16ToAnsi(text);
  });
  size_t at = 0;
  while (at < bytes.size()) {
    const LONG chunk = static_cast<LONG>(std::min<size_t>(4096, bytes.size() - at));
    LONG done = 0;
    es->dwError = es->pfnCallback(es->dwCookie, reinterpret_cast<BYTE*>(bytes.data() + at), chunk, &done);
    if (es->dwError != 0 || done <= 0) break;
    // Advances by what the callback took, so a partial write is continued: if it accepts 1000 of
    // the first 4096 bytes, the next call starts at byte 1000.
    at += static_cast<size_t>(done);
  }
  return static_cast<LRESULT>(at);
}

// Key and mouse messages are offered to the parent first (EN_MSGFILTER); true when it
// swallowed the message.
bool Filtered(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const DWORD mask = WithState(hwnd, [](EditState& s) { return s.eventMask; });
  const bool key = msg >= WM_KEYFIRST && msg <= WM_KEYLAST;
  const bool mouse = msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST;
  // Both the message group and its mask bit have to match; a key message with just ENM_MOUSEEVENTS
  // set goes straight to the control.
  if (!((key && (mask & ENM_KEYEVENTS)) || (mouse && (mask & ENM_MOUSEEVENTS)))) return false;
  MSGFILTER filter{};
  filter.msg = msg;
  filter.wParam = wParam;
  filter.lParam = lParam;
  return Notify(hwnd, filter.nmhdr, EN_MSGFILTER) != 0;
}

LRESULT Message(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (((msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST)) &&
      Filtered(hwnd, msg, wParam, lParam))
    return 0;
  switch (msg) {
    case WM_NCCREATE: {
      // Starts from defaults even if the map still holds an entry under the same handle value.
      WithState(hwnd, [](EditState& s) { s = EditState{}; });
      const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      if (cs) kel::win::AttachPresenter(hwnd, RICHEDIT_CLASSW, *cs);
      const LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
      // The initial text goes in after default processing. Replace puts the caret behind it, hence
      // the reset to 0.
      if (cs && cs->lpszName)
        WithState(hwnd, [&](EditState& s) { Replace(s, 0, 0, Plain(s, 0, cs->lpszName)); s.selMin = s.selMax = 0; });
      return r;
    }
    case WM_NCDESTROY: {
      // The guard ends with this block, so DefWindowProcW below runs without the lock.
      std::lock_guard<std::mutex> guard(g_lock);
      States().erase(hwnd);
      break;
    }
    case WM_SETTEXT:
      WithState(hwnd, [&](EditState& s) {
        Replace(s, 0, Length(s), Plain(s, 0, lParam ? reinterpret_cast<const char16_t*>(lParam) : u""));
        s.selMin = s.selMax = 0;
      });
      return TRUE;
    case WM_GETTEXTLENGTH:
    case WM_GETTEXT: {
      // Breaks are expanded before measuring, so both messages count "\r\n" as two. For the stored
      // text "a\rb" the length is 4, and a buffer of 3 receives "a\r" plus the terminator and
      // answers 2.
      std::u16string text = WithState(hwnd, [](EditState& s) {
        std::u16string t;
        for (char16_t c : s.content.text) t += c == u'\r' ? std::u16string(u"\r\n") : std::u16string(1, c);
        return t;
      });
      if (msg == WM_GETTEXTLENGTH) return static_cast<LRESULT>(text.size());
      if (!lParam || wParam == 0) return 0;
      const size_t n = std::min(text.size(), static_cast<size_t>(wParam) - 1);
      std::copy_n(text.data(), n, reinterpret_cast<char16_t*>(lParam));
      reinterpret_cast<char16_t*>(lParam)[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case EM_EXSETSEL:
    case EM_SETSEL: {
      LONG a = static_cast<LONG>(wParam), b = static_cast<LONG>(lParam);
      if (msg == EM_EXSETSEL) {
        if (!lParam) return 0;
        a = reinterpret_cast<const CHARRANGE*>(lParam)->cpMin;
        b = reinterpret_cast<const CHARRANGE*>(lParam)->cpMax;
      }
      return WithState(hwnd, [&](EditState& s) {
        // (0, -1) selects everything, while a start of -1 collapses the selection to its end.
        // Other negative positions fall to Clamp, so (3, -1) selects from 3 to the end.
        if (a == 0 && b == -1) b = Length(s);
        if (a == -1) a = b = s.selMax;
        Clamp(s, a, b);
        s.selMin = a;
        s.selMax = b;
        return static_cast<LRESULT>(b);
      });
    }
    case EM_EXGETSEL:
    case EM_GETSEL:
      return WithState(hwnd, [&](EditState& s) {
        if (msg == EM_EXGETSEL) {
          if (lParam) *reinterpret_cast<CHARRANGE*>(lParam) = CHARRANGE{s.selMin, s.selMax};
          return LRESULT{0};
        }
        if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(s.selMin);
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(s.selMax);
        // The packed answer holds 16 bits per position; larger positions are complete only through
        // the pointers.
        return static_cast<LRESULT>(MAKELONG(s.selMin, s.selMax));
      });
    case EM_REPLACESEL:
      WithState(hwnd, [&](EditState& s) {
        Replace(s, s.selMin, s.selMax,
                Plain(s, s.selMin, lParam ? reinterpret_cast<const char16_t*>(lParam) : u""));
      });
      Changed(hwnd);
      return 0;
    case EM_GETTEXTRANGE: {
      auto* range = reinterpret_cast<TEXTRANGEW*>(lParam);
      if (!range || !range->lpstrText) return 0;
      return WithState(hwnd, [&](EditState& s) {
        // The caller's buffer must hold the range plus a terminator. Breaks are copied as the
        // single '\r', so the answer matches the control's positions, unlike WM_GETTEXT.
        LONG a = range->chrg.cpMin, b = range->chrg.cpMax;
        if (b == -1) b = Length(s);
        Clamp(s, a, b);
        std::copy(s.content.text.begin() + a, s.content.text.begin() + b, range->lpstrText);
        range->lpstrText[b - a] = 0;
        return static_cast<LRESULT>(b - a);
      });
    }
    case EM_SETCHARFORMAT: {
      const auto* cf = reinterpret_cast<const CHARFORMATW*>(lParam);
      if (!cf) return 0;
      WithState(hwnd, [&](EditState& s) {
        // SCF_ALL wins over SCF_SELECTION and leaves the defaults alone. With an empty selection,
        // SCF_SELECTION changes nothing.
        if (wParam & SCF_ALL) {
          for (CharFormat& f : s.content.formats) Apply(f, *cf);
        } else if (wParam & SCF_SELECTION) {
          for (LONG i = s.selMin; i < s.selMax; ++i) Apply(s.content.formats[static_cast<size_t>(i)], *cf);
        } else {
          Apply(s.defaults, *cf);
        }
      });
      return 1;
    }
    case EM_GETCHARFORMAT: {
      auto* cf = reinterpret_cast<CHARFORMATW*>(lParam);
      if (!cf) return 0;
      return WithState(hwnd, [&](EditState& s) {
        if (!(wParam & SCF_SELECTION)) {
          Describe(s.defaults, false, kAllMask, *cf);
          return static_cast<LRESULT>(cf->dwMask);
        }
        if (s.selMin == s.selMax) {
          Describe(FormatAtCaret(s, s.selMin), false, kAllMask, *cf);
          return static_cast<LRESULT>(cf->dwMask);
        }
        const CharFormat& first = s.content.formats[static_cast<size_t>(s.selMin)];
        DWORD agree = kAllMask;
        bool link = s.autoLink[static_cast<size_t>(s.selMin)];
        for (LONG i = s.selMin; i < s.selMax; ++i) {
          agree &= Agreement(first, s.content.formats[static_cast<size_t>(i)]);
          // Agreement knows just the explicit link flag. For a selection of one detected-address
          // character and one ordinary one, both explicit flags are false and CFM_LINK would
          // survive, so the combined state is compared here as well.
          if ((s.content.formats[static_cast<size_t>(i)].link || s.autoLink[static_cast<size_t>(i)]) !=
              (first.link || link))
            agree &= ~static_cast<DWORD>(CFM_LINK);
        }
        Describe(first, link, agree, *cf);
        return static_cast<LRESULT>(agree);
      });
    }
    case EM_SETEVENTMASK:
      // The previous mask is the answer, so a caller can silence notifications and restore them
      // later.
      return WithState(hwnd, [&](EditState& s) { return static_cast<LRESULT>(std::exchange(s.eventMask, static_cast<DWORD>(lParam))); });
    case EM_GETEVENTMASK:
      return WithState(hwnd, [](EditState& s) { return static_cast<LRESULT>(s.eventMask); });
    case EM_AUTOURLDETECT:
      WithState(hwnd, [&](EditState& s) {
        s.autoUrl = wParam != 0;
        DetectUrls(s);
      });
      return 0;
    case EM_GETAUTOURLDETECT:
      return WithState(hwnd, [](EditState& s) { return static_cast<LRESULT>(s.autoUrl); });
    case EM_SETBKGNDCOLOR:
      return WithState(hwnd, [&](EditState& s) {
        const COLORREF old = s.background;
        s.background = wParam ? RGB(255, 255, 255) : static_cast<COLORREF>(lParam);  // the system window colour
        return static_cast<LRESULT>(old);
      });
    case EM_SETREADONLY: {
      const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
      SetWindowLongW(hwnd, GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~ES_READONLY));
      return TRUE;
    }
    case EM_STREAMIN: {
      // The whole stream is read before the lock is taken, because the callback is foreign code.
      // The range to replace is therefore the selection as it stands after the last callback.
      const std::string bytes = CollectStream(reinterpret_cast<EDITSTREAM*>(lParam));
      WithState(hwnd, [&](EditState& s) {
        const bool selection = (wParam & SFF_SELECTION) != 0;
        const LONG a = selection ? s.selMin : 0;
        const LONG b = selection ? s.selMax : Length(s);
        RichText in;
        if (wParam & SF_RTF)
          in = ReadRtf(bytes, FormatAtCaret(s, a));
        else if (wParam & SF_UNICODE)
          in = Plain(s, a, kel::LeBytesToUtf16(bytes));
        else
          in = Plain(s, a, kel::AnsiToUtf16(bytes));
        Replace(s, a, b, in);
        // A full load puts the caret at the start; loading into the selection leaves it after the
        // inserted text.
        if (!selection) s.selMin = s.selMax = 0;
      });
      return static_cast<LRESULT>(bytes.size());
    }
    case EM_STREAMOUT:
      return StreamOut(hwnd, wParam, reinterpret_cast<EDITSTREAM*>(lParam));
    case WM_CHAR: {
      if (ReadOnly(hwnd)) return 0;
      const char16_t c = static_cast<char16_t>(wParam);
      if (c == 8) {
        WithState(hwnd, [](EditState& s) {
          // Backspace without a selection first widens it by one character to the left, so one
          // Replace serves both cases. At position 0 there is nothing to remove.
          if (s.selMin == s.selMax && s.selMin > 0) --s.selMin;
          Replace(s, s.selMin, s.selMax, RichText{});
        });
      } else if (c == 13 || c == 9 || c >= 32) {
        WithState(hwnd, [&](EditState& s) { Replace(s, s.selMin, s.selMax, Plain(s, s.selMin, std::u16string(1, c == 13 ? u'\r' : c))); });
      } else {
        // Other control characters, such as the 3 that Ctrl+C produces, are not inserted.
        return 0;
      }
      Changed(hwnd);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_DELETE && !ReadOnly(hwnd)) {
        WithState(hwnd, [](EditState& s) {
          if (s.selMin == s.selMax && s.selMax < Length(s)) ++s.selMax;
          Replace(s, s.selMin, s.selMax, RichText{});
        });
        Changed(hwnd);
      } else if (wParam == VK_LEFT || wParam == VK_RIGHT || wParam == VK_HOME || wParam == VK_END) {
        WithState(hwnd, [&](EditState& s) {
          // With a selection, Left and Right collapse it to the nearer edge: from 3..7 they give 3
          // and 7. From a caret at 5 they give 4 and 6. Home and End go to the ends of the whole
          // text, not of the line.
          LONG at = wParam == VK_LEFT ? std::max<LONG>(0, s.selMin - (s.selMin == s.selMax ? 1 : 0))
                  : wParam == VK_RIGHT ? std::min(Length(s), s.selMax + (s.selMin == s.selMax ? 1 : 0))
                  : wParam == VK_HOME ? 0 : Length(s);
          s.selMin = s.selMax = at;
        });
      }
      return 0;
    case WM_COPY:
    case WM_CUT: {
      std::u16string text = WithState(hwnd, [](EditState& s) {
        std::u16string t;
        for (LONG i = s.selMin; i < s.selMax; ++i) {
          const char16_t c = s.content.text[static_cast<size_t>(i)];
          t += c == u'\r' ? std::u16string(u"\r\n") : std::u16string(1, c);
        }
        return t;
      });
      if (text.empty() || !OpenClipboard(hwnd)) return 0;
      EmptyClipboard();
      HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
      if (block) {
        std::memcpy(GlobalLock(block), text.c_str(), (text.size() + 1) * sizeof(char16_t));
        GlobalUnlock(block);
        // After a successful SetClipboardData the system owns the block, so it is freed here only
        // on failure.
        if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
      }
      CloseClipboard();
      if (msg == WM_CUT && !ReadOnly(hwnd)) {
        WithState(hwnd, [](EditState& s) { Replace(s, s.selMin, s.selMax, RichText{}); });
        Changed(hwnd);
      }
      return 0;
    }
    case WM_PASTE: {
      if (ReadOnly(hwnd) || !OpenClipboard(hwnd)) return 0;
      std::u16string text;
      if (HGLOBAL block = GetClipboardData(CF_UNICODETEXT)) {
        const auto* p = static_cast<const char16_t*>(GlobalLock(block));
        const size_t max = GlobalSize(block) / sizeof(char16_t);
        // The search stops at the block's size, so data without a terminator is not read past its
        // end. The text is copied out before the clipboard closes, and the block is not freed
        // because the clipboard owns it.
        if (p) text.assign(p, std::find(p, p + max, u'\0'));
        GlobalUnlock(block);
      }
      CloseClipboard();
      WithState(hwnd, [&](EditState& s) { Replace(s, s.selMin, s.selMax, Plain(s, s.selMin, text)); });
      Changed(hwnd);
      return 0;
    }
    case WM_CLEAR:
      if (ReadOnly(hwnd)) return 0;
      WithState(hwnd, [](EditState& s) { Replace(s, s.selMin, s.selMax, RichText{}); });
      Changed(hwnd);
      return 0;
    case WM_UNDO:
      return 0;  // no undo history is kept
    case WM_GETDLGCODE:
      // A multiline control claims all keys, so that a dialog does not take Enter and the like for
      // its own navigation.
      return DLGC_WANTARROWS | DLGC_WANTCHARS | ((GetWindowLongW(hwnd, GWL_STYLE) & ES_MULTILINE) ? DLGC_WANTALLKEYS : 0);
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Messages after which the presenter shows the model again.
bool ChangesView(UINT msg) {
  switch (msg) {
    case WM_NCCREATE: case WM_SETTEXT: case EM_EXSETSEL: case EM_SETSEL: case EM_REPLACESEL:
    case EM_SETCHARFORMAT: case EM_AUTOURLDETECT: case EM_SETBKGNDCOLOR: case EM_SETREADONLY: case EM_STREAMIN:
    case WM_CHAR: case WM_KEYDOWN: case WM_CUT: case WM_PASTE: case WM_CLEAR: case WM_STYLECHANGED:
      return true;
    default:
      return false;
  }
}

// The backend is told after Message has returned and the lock is free, so a presenter can call
// GetView from within the notification.
LRESULT CALLBACK RichEditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = Message(hwnd, msg, wParam, lParam);
  if (ChangesView(msg))
    if (kel::win::UiBackend* backend = kel::win::BackendOf(hwnd)) backend->Changed(hwnd, kel::win::kChangeControl, 0, 0);
  return result;
}

bool Register() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
  wc.lpfnWndProc = &RichEditProc;
  wc.lpszClassName = RICHEDIT_CLASSW;
  return RegisterClassExW(&wc) != 0;
}

// Registers the class during static initialization, before main creates windows; the variable
// exists for that side effect.
[[maybe_unused]] const bool g_richEditClassRegistered = Register();

}  // namespace

View GetView(HWND edit) {
  // The style is read before entering WithState, which keeps window calls outside the lock. The
  // result is a full copy that stays usable while the model changes.
  const bool readOnly = ReadOnly(edit);
  return WithState(edit, [&](EditState& s) {
    View v;
    v.content = s.content;
    v.autoLink = s.autoLink;
    v.selMin = s.selMin;
    v.selMax = s.selMax;
    v.background = s.background;
    v.readOnly = readOnly;
    return v;
  });
}

// Stores the range in ascending order, so a drag from 7 back to 3 becomes 3..7 and its direction
// is not kept. The presenter is not notified, as the selection came from it.
void UserSelected(HWND edit, LONG anchor, LONG active) {
  WithState(edit, [&](EditState& s) {
    LONG a = anchor, b = active;
    Clamp(s, a, b);
    s.selMin = a;
    s.selMax = b;
  });
}

LRESULT LinkMouse(HWND edit, LONG cp, UINT mouseMessage) {
  CHARRANGE range{-1, -1};
  const bool wanted = WithState(edit, [&](EditState& s) {
    if (!(s.eventMask & ENM_LINK) || cp < 0 || cp >= Length(s)) return false;
    auto isLink = [&](LONG i) {
      return s.content.formats[static_cast<size_t>(i)].link || s.autoLink[static_cast<size_t>(i)];
    };
    if (!isLink(cp)) return false;
    LONG a = cp, b = cp;
    while (a > 0 && isLink(a - 1)) --a;
    while (b < Length(s) && isLink(b)) ++b;
    range = CHARRANGE{a, b};
    return true;
  });
  if (!wanted) return 0;
  ENLINK link{};
  link.msg = mouseMessage;
  link.chrg = range;
  return Notify(edit, link.nmhdr, EN_LINK);
}

}  // namespace kel::richedit
