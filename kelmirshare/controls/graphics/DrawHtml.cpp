/*
 * Lays out marked-up text word by word and draws it with GDI. Reader cuts the string into tokens,
 * one for each call of Next, and DrawHTML walks them with a position x, y relative to the
 * rectangle, a set of style bits and the DC's text colour. Tags change only that state; a word is
 * measured in the font of the current style, placed, and drawn unless only the height is wanted.
 * Measuring and drawing share this walk, so with otherwise equal input both return the same
 * height.
 */
#include "kelmirshare/controls/graphics/DrawHtml.h"

#include <cwctype>

namespace {

// Bits that add up to an index into the font table of DrawHTML, 0 to 31: bold subscript is 1 + 16
// = 17.
enum Style : int { kBold = 1, kItalic = 2, kUnderline = 4, kSuper = 8, kSub = 16 };

// The trailing underscore keeps a token apart from the Style bit of the same name, as both enums
// put their names in one scope.
enum Token { kText, kSpace, kBold_, kBreak, kFont, kItalic_, kPara, kSub_, kSuper_, kUnderline_, kEnd };

// The tag names in the order they are tried ("br" before "b").
struct TagName {
  const char16_t* name;
  Token token;
};
// Names match as prefixes, so with "b" ahead of "br" a line break would turn bold on instead.
const TagName kTags[] = {{u"u", kUnderline_}, {u"sup", kSuper_}, {u"sub", kSub_},   {u"strong", kBold_},
                         {u"p", kPara},       {u"i", kItalic_},  {u"font", kFont},  {u"em", kItalic_},
                         {u"br", kBreak},     {u"b", kBold_}};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Only the text is lowered, so the prefix must be given in lower case.
bool StartsWithNoCase(const CString& s, int at, const char16_t* prefix) {
  for (int i = 0; prefix[i]; ++i)
    if (at + i >= s.GetLength() || Lower(s[at + i]) != prefix[i]) return false;
  return true;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  c = Lower(c);
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return 0;
}

struct Reader {
  const CString& s;
  int pos = 0;
  // The token read: its kind, whether it closes a tag, its text or run length, and
  // the colour of a font tag.
  Token token = kEnd;
  bool closing = false;
  CString text;
  int runLength = 0;
  bool hasColor = false;
  COLORREF color = 0;

  bool AtWordEnd(int i) const { return i >= s.GetLength() || IsBlank(s[i]) || s[i] == u'<'; }

  void Next() {
    const int n = s.GetLength();
    closing = false;
    hasColor = false;
    text.Empty();
    if (pos >= n) {
      token = kEnd;
      return;
    }
    if (IsBlank(s[pos])) {
      int start = pos;
      while (pos < n && IsBlank(s[pos])) ++pos;
      runLength = pos - start;
      token = kSpace;
      return;
    }
    if (s[pos] == u'<') {
      int nameAt = pos + 1;
      closing = nameAt < n && s[nameAt] == u'/';
      if (closing) ++nameAt;
      for (const TagName& t : kTags) {
        if (!StartsWithNoCase(s, nameAt, t.name)) continue;
        token = t.token;
        int after = nameAt + static_cast<int>(std::char_traits<char16_t>::length(t.name));
        if (token == kFont && !closing) ReadColor(after);
        // The tag's attributes run up to the next ">".
        int close = s.Find(u'>', after);
        // A tag without its end bracket takes the rest of the text with it.
        pos = close < 0 ? n : close + 1;
        return;
      }
      // Not a tag of the markup: "<" and the name are text (of a closing tag they are
      // dropped); the rest, from its ">" on, is read as text.
      int end = nameAt;
      while (end < n && !IsBlank(s[end]) && s[end] != u'>' && s[end] != u'<') ++end;
      // The position moves at least past the slash, so the nested call makes progress; it also
      // resets the closing flag for the token it reads.
      if (closing) {
        pos = end;
        Next();
        return;
      }
      // A "<" followed by a blank ends up here as a word of its own, so a plain comparison sign in
      // a text is still drawn.
      text = s.Mid(pos, end - pos);
      pos = end;
      token = kText;
      return;
    }
    int start = pos;
    while (!AtWordEnd(pos)) ++pos;
    text = s.Mid(start, pos - start);
    token = kText;
  }

  // After the name: blanks, then "color=", an optional quote and "#", six hex digits.
  void ReadColor(int at) {
    const int n = s.GetLength();
    while (at < n && IsBlank(s[at])) ++at;
    if (!StartsWithNoCase(s, at, u"color=")) return;
    at += 6;
    if (at < n && (s[at] == u'"' || s[at] == u'\'')) ++at;
    if (at < n && s[at] == u'#') ++at;
    int digits[6] = {};
    // Digits cut off by the end of the text stay zero, and a character that is not hex counts as
    // zero. FF8000 gives 255, 128, 0.
    for (int i = 0; i < 6 && at + i < n; ++i) digits[i] = HexValue(s[at + i]);
    hasColor = true;
    color = RGB(digits[0] * 16 + digits[1], digits[2] * 16 + digits[3], digits[4] * 16 + digits[5]);
  }
};

}  // namespace

void CDrawHtml::PushColor(COLORREF color) {
  // Saves the colour in force, so the end of an inner font tag brings back the outer colour.
  m_colors.push_back(GetTextColor(m_hDC));
  SetTextColor(m_hDC, color);
}

void CDrawHtml::PopColor() {
  if (m_colors.empty()) return;
  SetTextColor(m_hDC, m_colors.back());
  m_colors.pop_back();
}

int CDrawHtml::DrawHTML(const CString& text, RECT* rect, UINT flags) {
  if (!m_hDC || text.IsEmpty() || !rect) return 0;
  const int saved = SaveDC(m_hDC);
  HFONT fonts[32] = {};
  fonts[0] = static_cast<HFONT>(GetCurrentObject(m_hDC, OBJ_FONT));
  LOGFONTW base{};
  GetObjectW(fonts[0], sizeof base, &base);
  auto extent = [&](const CString& s) {
    SIZE sz{};
    GetTextExtentPoint32W(m_hDC, s.GetString(), s.GetLength(), &sz);
    return sz;
  };
  const int lineHeight = extent(CString(u"Xy")).cy;
  int blank = extent(CString(u" ")).cx;
  int x = 0, y = 0;
  int w = rect->right - rect->left;
  // No style equals -1, so the first word goes through font selection even when its style is 0.
  int style = 0, selected = -1;
  const bool single = (flags & DT_SINGLELINE) != 0;
  // Each word gets its own box from x to the right edge, so centre or right alignment would move
  // it off its place. DT_NOPREFIX keeps "&" an ordinary character.
  const UINT wordFlags = (flags & ~(DT_CENTER | DT_RIGHT | DT_TABSTOP)) | DT_NOPREFIX;
  auto newLine = [&](int height) {
    y += height;
    x = 0;
  };
  auto setBit = [&](int bit, bool on) { style = on ? (style | bit) : (style & ~bit); };

  Reader r{text};
  for (r.Next(); r.token != kEnd; r.Next()) {
    switch (r.token) {
      case kSpace:
        x += r.runLength * blank;
        if (x > w) newLine(lineHeight);
        break;
      case kBold_: setBit(kBold, !r.closing); break;
      case kItalic_: setBit(kItalic, !r.closing); break;
      case kUnderline_: setBit(kUnderline, !r.closing); break;
      case kSuper_: setBit(kSuper, !r.closing); break;
      case kSub_: setBit(kSub, !r.closing); break;
      case kBreak:
        if (!single) newLine(lineHeight);
        break;
      case kPara:
        if (!r.closing && !single) newLine(lineHeight + lineHeight / 2);
        break;
      case kFont:
        if (r.closing)
          PopColor();
        else if (r.hasColor)
          PushColor(r.color);
        break;
      case kText: {
        if (style != selected) {
          if (!fonts[style]) {
            LOGFONTW lf = base;
            lf.lfWeight = (style & kBold) ? FW_BOLD : FW_NORMAL;
            lf.lfItalic = (style & kItalic) ? 1 : 0;
            lf.lfUnderline = (style & kUnderline) ? 1 : 0;
            // Sub- and superscript use 7/10 of the height, cut toward zero: -13 becomes -9.
            if (style & (kSuper | kSub)) lf.lfHeight = lf.lfHeight * 7 / 10;
            fonts[style] = CreateFontIndirectW(&lf);
          }
          SelectObject(m_hDC, fonts[style]);
          selected = style;
          blank = extent(CString(u" ")).cx;
        }
        const int ww = extent(r.text).cx;
        // A word wider than the area raises the limit for the rest of the text; at x 0 it then
        // fits exactly and causes no empty line. With w 100, x 80 and a word of 30, DT_WORDBREAK
        // moves the word to the next line, while without that flag w grows to 110.
        if (ww > w) w = ww;
        if (x + ww > w) {
          if (flags & DT_WORDBREAK)
            newLine(lineHeight);
          else
            w = x + ww;
        }
        if (!(flags & DT_CALCRECT)) {
          RECT at{rect->left + x, rect->top + y, rect->left + w, rect->top + y + lineHeight};
          DrawTextW(m_hDC, r.text.GetString(), r.text.GetLength(), &at,
                    wordFlags | ((style & kSub) ? DT_SINGLELINE | DT_BOTTOM : 0));
        }
        x += ww;
        break;
      }
      case kEnd: break;
    }
  }
  // Puts back the caller's font and colour. This has to come before the deletes, since a font
  // still selected into a DC must not be deleted.
  RestoreDC(m_hDC, saved);
  // Starts at 1 because entry 0 is the caller's own font.
  for (int i = 1; i < 32; ++i)
    if (fonts[i]) DeleteObject(fonts[i]);
  // The last line counts only if something moved x along it. At line height 16, two words split by
  // a br tag give 32, and one word followed by a br tag gives 16.
  return y + (x > 0 ? lineHeight : 0);
}
