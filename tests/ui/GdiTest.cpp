// Drawing through the GDI layer: DrawText layout and drawing, mapping modes, memory
// DCs and blits, DIB sections, regions and the DC state stack.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/qtui/DrawTextLayout.h"

namespace {

// A memory DC with a white w x h bitmap and a font selected; cleans up after itself.
class Canvas {
 public:
  // Each step uses what the one before it made: the bitmap has to be in the DC before the white
  // fill, or the fill would miss it. White paper under the default black text is what lets the
  // tests tell ink from background by darkness alone.
  Canvas(int w, int h, const char16_t* face = u"Arial", int height = -12) : w_(w), h_(h) {
    dc_ = CreateCompatibleDC(nullptr);
    bmp_ = CreateCompatibleBitmap(dc_, w, h);
    // The DC's first bitmap is kept because the destructor has to put it back: a bitmap still
    // selected into a DC cannot be deleted.
    old_ = SelectObject(dc_, bmp_);
    LOGFONTW lf{};
    lf.lfHeight = height;
    std::u16string f(face);
    // The copy brings no terminator. The zeroed LOGFONTW supplies it, so a face name has to stay
    // shorter than the lfFaceName array.
    std::copy(f.begin(), f.end(), lf.lfFaceName);
    font_ = CreateFontIndirectW(&lf);
    SelectObject(dc_, font_);
    RECT all{0, 0, w, h};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Canvas() {
    SelectObject(dc_, old_);
    // The font that was there before ours was not kept, so the stock system font takes its place.
    // Both selections have to come before the deletions, since objects still in use by a DC are
    // not to be deleted.
    SelectObject(dc_, GetStockObject(SYSTEM_FONT));
    DeleteObject(font_);
    DeleteObject(bmp_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bmp_; }
  // Top-down 32-bit pixels 0x00RRGGBB.
  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> px(static_cast<size_t>(w_) * h_);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w_;
    // A negative height asks for rows from the top down, so the pixel at (x, y) is px[y * w + x],
    // the index the tests use.
    bi.bmiHeader.biHeight = -h_;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    EXPECT_EQ(GetDIBits(dc_, bmp_, 0, static_cast<UINT>(h_), px.data(), &bi, DIB_RGB_COLORS), h_);
    // The top byte of a 32-bit pixel carries no colour. Clearing it makes two pictures equal
    // whenever their colours are.
    for (auto& p : px) p &= 0x00FFFFFFu;
    return px;
  }
  int LineHeight() const {
    TEXTMETRICW tm{};
    GetTextMetricsW(dc_, &tm);
    return tm.tmHeight;
  }
  // Tests build their rectangles from these widths rather than from fixed pixel counts, so a case
  // such as "room for three four" holds whatever the font measures.
  int Width(const std::u16string& s) const {
    SIZE sz{};
    GetTextExtentPoint32W(dc_, s.c_str(), static_cast<int>(s.size()), &sz);
    return sz.cx;
  }

 private:
  int w_, h_;
  HDC dc_;
  HBITMAP bmp_;
  HGDIOBJ old_;
  HFONT font_;
};

// Only the low byte, blue, is looked at. That is enough for black text on white, where the three
// channels move together; pure blue ink would count as light.
int CountDark(const std::vector<uint32_t>& px) {
  int n = 0;
  for (uint32_t p : px)
    if ((p & 0xFF) < 128) ++n;
  return n;
}

}  // namespace

TEST(GdiFonts, LogicalFontsMapToTheFixedFaces) {
  Canvas c(10, 10);
  char16_t face[64] = {};
  GetTextFaceW(c.dc(), 64, face);
  EXPECT_EQ(std::u16string(face), u"Liberation Sans");
  struct Case {
    const char16_t* asked;
    const char16_t* got;
  } cases[] = {{u"Tahoma", u"DejaVu Sans"},        {u"MS Shell Dlg", u"DejaVu Sans"},
               {u"MS Sans Serif", u"DejaVu Sans"}, {u"Segoe UI", u"DejaVu Sans"},
               {u"No Such Face", u"DejaVu Sans"},  {u"Courier New", u"Liberation Mono"}};
  for (const auto& k : cases) {
    Canvas d(10, 10, k.asked);
    GetTextFaceW(d.dc(), 64, face);
    // The name is narrowed character by character for the failure message, which works because the
    // names asked for are plain ASCII.
    EXPECT_EQ(std::u16string(face), k.got) << std::string(k.asked, k.asked + std::u16string(k.asked).size());
  }
  // A negative height is the character height; a positive one the cell height.
  Canvas neg(10, 10, u"Arial", -20), pos(10, 10, u"Arial", 20);
  TEXTMETRICW a{}, b{};
  GetTextMetricsW(neg.dc(), &a);
  GetTextMetricsW(pos.dc(), &b);
  // Taking the internal leading off the cell leaves the character height, exactly the 20 asked
  // for. The other font has to fit its whole cell into about 20 pixels, so its cell comes out
  // smaller.
  EXPECT_EQ(a.tmHeight - a.tmInternalLeading, 20);
  EXPECT_NEAR(b.tmHeight, 20, 1);
  EXPECT_LT(b.tmHeight, a.tmHeight);
}

TEST(GdiDrawText, LayoutTable) {
  Canvas c(400, 200);
  const int lh = c.LineHeight();
  ASSERT_GT(lh, 0);
  struct Case {
    const char* name;
    UINT flags;
    std::u16string text;
    int width;  // rectangle width; 0: wide
    std::vector<std::u16string> lines;
    int underlineLine;  // line with the underline, -1 none
    // The index counts in the shown text, after the '&' is gone: "Sa&ve as" is shown as "Save as"
    // with the mark under index 2, the v.
    int underlineAt;
  };
  const std::u16string path = u"C:\\folder\\sub\\file.txt";
  // Narrow cases take their width from the text expected to fit it exactly, so one pixel lost in
  // the layout would move a break or shorten the text further. The edit control case has one pixel
  // to spare: "abc" fits and the d has to go to the next line.
  std::vector<Case> cases = {
      {"single line", DT_SINGLELINE, u"Hello", 0, {u"Hello"}, -1, 0},
      {"prefix underlines", DT_SINGLELINE, u"&File", 0, {u"File"}, 0, 0},
      {"prefix inside", DT_SINGLELINE, u"Sa&ve as", 0, {u"Save as"}, 0, 2},
      {"double ampersand", DT_SINGLELINE, u"a&&b", 0, {u"a&b"}, -1, 0},
      {"no prefix", DT_SINGLELINE | DT_NOPREFIX, u"&File", 0, {u"&File"}, -1, 0},
      {"hidden prefix", DT_SINGLELINE | DT_HIDEPREFIX, u"&File", 0, {u"File"}, -1, 0},
      {"line breaks", 0, u"a\nb\r\nc", 0, {u"a", u"b", u"c"}, -1, 0},
      {"line breaks single", DT_SINGLELINE, u"a\nb\r\nc", 0, {u"abc"}, -1, 0},
      {"word break", DT_WORDBREAK, u"one two three four", c.Width(u"three four"), {u"one two", u"three four"}, -1, 0},
      {"long word stays whole", DT_WORDBREAK, u"a extraordinarily b", c.Width(u"extra"),
       {u"a", u"extraordinarily", u"b"}, -1, 0},
      {"edit control breaks words", DT_WORDBREAK | DT_EDITCONTROL, u"abcdef", c.Width(u"abc") + 1,
       {u"abc", u"def"}, -1, 0},
      {"end ellipsis", DT_SINGLELINE | DT_END_ELLIPSIS, u"Long text here", c.Width(u"Long te..."), {u"Long te..."},
       -1, 0},
      {"fits without ellipsis", DT_SINGLELINE | DT_END_ELLIPSIS, u"Short", 0, {u"Short"}, -1, 0},
      {"word ellipsis", DT_SINGLELINE | DT_WORD_ELLIPSIS, u"alpha beta gamma", c.Width(u"alpha beta g"),
       {u"alpha beta..."}, -1, 0},
      {"path ellipsis", DT_SINGLELINE | DT_PATH_ELLIPSIS, path, c.Width(u"C:\\...\\file.txt"),
       {u"C:\\...\\file.txt"}, -1, 0},
      {"prefix cut by ellipsis", DT_SINGLELINE | DT_END_ELLIPSIS, u"Open the fil&e", c.Width(u"Open..."),
       {u"Open..."}, -1, 0},
  };
  for (const auto& k : cases) {
    // The corner is away from the origin so that a layout forgetting to add the rectangle's left
    // or top shows up. A width of 0 stands for 380, which ends at 390 on the 400-pixel canvas.
    RECT r{10, 20, 10 + (k.width ? k.width : 380), 180};
    auto layout = kel::qtui::LayoutDrawText(c.dc(), k.text.c_str(), -1, r, k.flags);
    // This has to stop the test on failure, because the loop below indexes the layout's lines by
    // the expected count.
    ASSERT_EQ(layout.lines.size(), k.lines.size()) << k.name;
    for (size_t i = 0; i < k.lines.size(); ++i) {
      EXPECT_EQ(layout.lines[i].text, k.lines[i]) << k.name << " line " << i;
      EXPECT_EQ(layout.lines[i].y, 20 + static_cast<int>(i) * lh) << k.name;
      EXPECT_EQ(layout.lines[i].x, 10) << k.name;
      // A word is not split without DT_EDITCONTROL, so "extraordinarily" runs past a rectangle as
      // wide as "extra". That case alone gets 400 pixels of slack.
      EXPECT_LE(layout.lines[i].width, r.right - r.left + (std::string(k.name) == "long word stays whole" ? 400 : 0))
          << k.name;
      EXPECT_EQ(layout.lines[i].underline, static_cast<int>(i) == k.underlineLine ? k.underlineAt : -1) << k.name;
    }
    EXPECT_EQ(layout.height, lh * static_cast<int>(k.lines.size())) << k.name;
    // DrawTextW answers the same height and draws exactly these lines (unclipped
    // here: glyphs may reach past their advance; clipping has its own test).
    RECT draw = r;
    // Both canvases have the same default font as the one that measured the layout, so its
    // positions hold on them too. They are new for each case, so no earlier text is left in the
    // comparison.
    Canvas a(400, 200), b(400, 200);
    EXPECT_EQ(DrawTextW(a.dc(), k.text.c_str(), -1, &draw, k.flags | DT_NOCLIP), layout.height) << k.name;
    // Replays the layout through TextOutW, which knows nothing of prefixes or wrapping. Equal
    // pictures then mean that DrawTextW put the same lines in the same places.
    for (const auto& l : layout.lines) {
      TextOutW(b.dc(), l.x, l.y, l.text.c_str(), static_cast<int>(l.text.size()));
    }
    if (k.underlineLine < 0) {
      EXPECT_EQ(a.Pixels(), b.Pixels()) << k.name;
    } else {
      // TextOutW draws no underline, so the pictures cannot be equal here. The extra dark pixels
      // of DrawTextW are the underline.
      EXPECT_GT(CountDark(a.Pixels()), CountDark(b.Pixels())) << k.name << ": the underline is drawn";
    }
  }
}

TEST(GdiDrawText, AlignmentCalcRectAndVerticalCentre) {
  Canvas c(400, 200);
  const int lh = c.LineHeight();
  const int w = c.Width(u"Hi there");
  RECT r{0, 0, 200, 100};
  auto right = kel::qtui::LayoutDrawText(c.dc(), u"Hi there", -1, r, DT_SINGLELINE | DT_RIGHT);
  EXPECT_EQ(right.lines[0].x, 200 - w);
  auto centre = kel::qtui::LayoutDrawText(c.dc(), u"Hi there", -1, r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  EXPECT_EQ(centre.lines[0].x, (200 - w) / 2);
  EXPECT_EQ(centre.lines[0].y, (100 - lh) / 2);
  // With DT_VCENTER the answer is the distance from the top to the text's bottom.
  RECT d = r;
  EXPECT_EQ(DrawTextW(c.dc(), u"Hi there", -1, &d, DT_SINGLELINE | DT_VCENTER), (100 - lh) / 2 + lh);
  auto bottom = kel::qtui::LayoutDrawText(c.dc(), u"Hi there", -1, r, DT_SINGLELINE | DT_BOTTOM);
  EXPECT_EQ(bottom.lines[0].y, 100 - lh);

  // DT_CALCRECT fits the rectangle to the text and draws nothing.
  RECT calc{5, 7, 5 + c.Width(u"three four"), 8};
  const auto before = c.Pixels();
  EXPECT_EQ(DrawTextW(c.dc(), u"one two three four", -1, &calc, DT_WORDBREAK | DT_CALCRECT), 2 * lh);
  EXPECT_EQ(calc.left, 5);
  EXPECT_EQ(calc.top, 7);
  EXPECT_EQ(calc.bottom, 7 + 2 * lh);
  // The right edge moves to the widest wrapped line, while left and top stay where the caller put
  // them.
  EXPECT_EQ(calc.right, 5 + std::max(c.Width(u"one two"), c.Width(u"three four")));
  RECT single{0, 0, 1, 1};
  EXPECT_EQ(DrawTextW(c.dc(), u"Wide text", -1, &single, DT_SINGLELINE | DT_CALCRECT), lh);
  EXPECT_EQ(single.right, c.Width(u"Wide text"));
  EXPECT_EQ(c.Pixels(), before);

  // Tabs expand to stops of eight average characters.
  TEXTMETRICW tm{};
  GetTextMetricsW(c.dc(), &tm);
  auto tabs = kel::qtui::LayoutDrawText(c.dc(), u"a\tb", -1, r, DT_SINGLELINE | DT_EXPANDTABS);
  // The "a" is narrower than eight average characters, so the tab goes to the first stop and "b"
  // starts there.
  EXPECT_EQ(tabs.lines[0].width, 8 * tm.tmAveCharWidth + c.Width(u"b"));

  // DT_MODIFYSTRING writes the shortened text back.
  char16_t buffer[64] = u"Long text here";
  RECT narrow{0, 0, c.Width(u"Long te..."), 20};
  // The text is changed in place, so the buffer has to be writable and terminated, with room to
  // spare, as DT_MODIFYSTRING may add characters past the old end. Here it shrinks from 14
  // characters to 10.
  DrawTextExW(c.dc(), buffer, -1, &narrow, DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING, nullptr);
  EXPECT_EQ(std::u16string(buffer), u"Long te...");
  // Empty text: nothing, height 0.
  RECT e{0, 0, 100, 100};
  EXPECT_EQ(DrawTextW(c.dc(), u"", -1, &e, DT_CALCRECT), 0);
}

// Word wrapping breaks where measuring the line with each further word would first
// exceed the width: at widths a pixel either side of a line's exact width, in text of
// repeated blanks, letters beyond ASCII and a word wider than the rectangle.
TEST(GdiDrawText, WrappedLinesAreThoseOfMeasuringWordByWord) {
  Canvas c(400, 200);
  // Blanks at a line's end belong to no line's text, so they are dropped before lines are
  // compared.
  auto trim = [](std::u16string s) {
    while (!s.empty() && s.back() == u' ') s.pop_back();
    return s;
  };
  // The lines of adding one word at a time and breaking before the word that makes
  // the line too wide (a line's first word always stays on it).
  auto wordByWord = [&](const std::u16string& text, int width) {
    std::vector<std::u16string> out;
    std::u16string line;
    for (size_t i = 0; i < text.size();) {
      size_t end = i;
      while (end < text.size() && text[end] != u' ') ++end;
      size_t next = end;
      while (next < text.size() && text[next] == u' ') ++next;
      // The whole line is measured again with each word, because with kerning a string's width
      // need not be the sum of its parts. Blanks before the new word count, those after it do not,
      // so a word is never pushed down by blanks that follow it.
      if (!trim(line).empty() && c.Width(line + text.substr(i, end - i)) > width) {
        out.push_back(trim(line));
        line.clear();
      }
      // The word goes in with all its following blanks, so doubled blanks inside a line survive
      // and only those at its end are trimmed.
      line += text.substr(i, next - i);
      i = next;
    }
    out.push_back(trim(line));
    return out;
  };
  const std::vector<std::u16string> texts = {
      u"The quick brown fox jumps over the lazy dog and keeps running far beyond the hills of the valley",
      u"Straße  über   Größe, Ärger, Öl: naïve Café-Besuche — und währenddessen ein längerer Satz dazu",
      u"WWWW iiii WWWW iiii AVAVAVA To Ty Yo LTA WAW fi fl www iii mmm lll WWW ...",
      u"short Geschwindigkeitsbegrenzungsüberwachungsanlagenbetreiber short words here",
  };
  for (const std::u16string& text : texts) {
    std::vector<int> widths = {60, 97, 150, 213, 390};
    // The text up to the first blank at or after index 30. For the first text that is "The quick
    // brown fox jumps over".
    const std::u16string head = text.substr(0, text.find(u' ', 30));
    // One pixel below the exact width the last word of this head no longer fits beside the others;
    // at the exact width and one above it does. An off-by-one in the width comparison shows here.
    for (int d : {-1, 0, 1}) widths.push_back(c.Width(head) + d);
    for (int width : widths) {
      RECT r{0, 0, width, 1000};
      const auto layout = kel::qtui::LayoutDrawText(c.dc(), text.c_str(), -1, r, DT_WORDBREAK | DT_NOPREFIX);
      const auto want = wordByWord(text, width);
      std::vector<std::u16string> got;
      for (const auto& line : layout.lines) got.push_back(line.text);
      EXPECT_EQ(got, want) << "width " << width;
      // The reported width has to be that of the trimmed text, without the blanks at the break.
      for (const auto& line : layout.lines) EXPECT_EQ(line.width, c.Width(line.text)) << "width " << width;
    }
  }
}

TEST(GdiDrawText, ClipsToTheRectangleUnlessNoClip) {
  Canvas a(200, 60), b(200, 60);
  RECT r{0, 0, 20, 30};
  DrawTextW(a.dc(), u"WWWWWWWW", -1, &r, DT_SINGLELINE);
  DrawTextW(b.dc(), u"WWWWWWWW", -1, &r, DT_SINGLELINE | DT_NOCLIP);
  auto pa = a.Pixels(), pb = b.Pixels();
  int outsideA = 0, outsideB = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 20; x < 200; ++x) {
      // The comparison adds 1 for each dark pixel. Only columns from 20 on are visited, those to
      // the right of the rectangle.
      outsideA += (pa[static_cast<size_t>(y * 200 + x)] & 0xFF) < 128;
      outsideB += (pb[static_cast<size_t>(y * 200 + x)] & 0xFF) < 128;
    }
  EXPECT_EQ(outsideA, 0);
  EXPECT_GT(outsideB, 0);

  // Wrapped text taller than its rectangle: inside, exactly what the whole text drawn
  // unclipped leaves there (the last line cut or whole); outside, nothing.
  Canvas probe(10, 10);
  const int lh = probe.LineHeight();
  const std::u16string text = u"one two three four five six seven eight nine ten eleven twelve";
  // Heights in half lines put the bottom edge through a line for odd values and between two lines
  // for even ones. With a 15-pixel line the boxes are 7, 15, 22, 30 and 37 pixels high.
  for (int shownHalves : {1, 2, 3, 4, 5}) {
    const RECT box{4, 6, 4 + probe.Width(u"three four"), 6 + shownHalves * lh / 2};
    Canvas clipped(200, 300), whole(200, 300);
    RECT rc = box, all = box;
    // The returned height is that of the whole text, including the lines clipped away, so it
    // equals the unclipped answer below.
    const int height = DrawTextW(clipped.dc(), text.c_str(), -1, &rc, DT_WORDBREAK | DT_NOPREFIX);
    EXPECT_EQ(DrawTextW(whole.dc(), text.c_str(), -1, &all, DT_WORDBREAK | DT_NOPREFIX | DT_NOCLIP), height);
    EXPECT_GT(height, 4 * lh) << "the text is taller than every box";
    const auto pc = clipped.Pixels(), pw = whole.Pixels();
    int inside = 0, differing = 0, outside = 0;
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 200; ++x) {
        const size_t at = static_cast<size_t>(y * 200 + x);
        if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) {
          differing += pc[at] != pw[at];
          inside += (pc[at] & 0xFF) < 128;
        } else {
          outside += (pc[at] & 0xFF) < 128;
        }
      }
    EXPECT_EQ(differing, 0) << shownHalves;
    EXPECT_EQ(outside, 0) << shownHalves;
    // Without this, a box with nothing drawn in it on either canvas would pass the two checks
    // above.
    EXPECT_GT(inside, 0) << shownHalves;
  }
}

TEST(GdiMapping, AnisotropicZoomRoundTrips) {
  // The mind map's zoom mapping: window = the map's extent, viewport scaled by the
  // zoom and centred, origin moved by the scroll offset.
  Canvas c(800, 600);
  const RECT extent{-100, -50, 1100, 850};
  for (double zoom : {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0}) {
    SCOPED_TRACE(zoom);
    // At zoom 0.5 this is 1100 - 0.5 * 1200 = 500. The window extent below is the right
    // coordinate, 1100, so the horizontal scale is 500 / 1100, about 0.45; the checks therefore
    // use this ratio and not the zoom. At zoom 1 both are 1100 and the scale is 1.
    const int scaledRight = static_cast<int>(extent.right - (1 - zoom) * (extent.right - extent.left));
    const int scaledBottom = static_cast<int>(extent.bottom - (1 - zoom) * (extent.bottom - extent.top));
    // SetMapMode answers the mode before the call, which is MM_TEXT only on the first pass, so
    // 0.25 has to stay first in the list. The mode also has to be set before the extents, which
    // MM_TEXT ignores.
    ASSERT_EQ(SetMapMode(c.dc(), MM_ANISOTROPIC), zoom == 0.25 ? MM_TEXT : MM_ANISOTROPIC);
    SetWindowOrgEx(c.dc(), extent.left, extent.top, nullptr);
    SetWindowExtEx(c.dc(), extent.right, extent.bottom, nullptr);
    // The centring offset less the scroll offset, giving the 33 and 25 that the expected device
    // points add.
    SetViewportOrgEx(c.dc(), 40 - 7, 30 - 5, nullptr);
    SetViewportExtEx(c.dc(), scaledRight, scaledBottom, nullptr);
    const double sx = static_cast<double>(scaledRight) / extent.right;
    const double sy = static_cast<double>(scaledBottom) / extent.bottom;
    for (int lx = -100; lx <= 1100; lx += 97)
      for (int ly = -50; ly <= 850; ly += 89) {
        POINT p{lx, ly};
        LPtoDP(c.dc(), &p, 1);
        // Device points are whole pixels, so rounding to the nearest is off by at most half of
        // one. The tiny addition absorbs floating-point error at exact halves.
        EXPECT_NEAR(p.x, (lx - extent.left) * sx + 33, 0.5 + 1e-9);
        EXPECT_NEAR(p.y, (ly - extent.top) * sy + 25, 0.5 + 1e-9);
        POINT back = p;
        DPtoLP(c.dc(), &back, 1);
        // Half a device pixel is worth 0.5 / sx logical units. At zoom 0.25 sx is 200 / 1100, so
        // the way back may miss by 2.75, taken as 3; at large zooms the limit stays at 1.
        EXPECT_LE(std::abs(back.x - lx), std::max(1, static_cast<int>(std::ceil(0.5 / sx))));
        EXPECT_LE(std::abs(back.y - ly), std::max(1, static_cast<int>(std::ceil(0.5 / sy))));
        POINT again = back;
        LPtoDP(c.dc(), &again, 1);
        EXPECT_LE(std::abs(again.x - p.x), 1);
        EXPECT_LE(std::abs(again.y - p.y), 1);
      }
    // What is drawn at a logical point lands at its device point.
    RECT all{extent.left, extent.top, extent.right, extent.bottom};
    FillRect(c.dc(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetPixel(c.dc(), 0, 0, RGB(255, 0, 0));
    POINT d{0, 0};
    LPtoDP(c.dc(), &d, 1);
    // The pixel has to be on the canvas before it is used as an index. Even at zoom 4 the logical
    // origin lands at about (460, 234).
    ASSERT_TRUE(d.x >= 0 && d.x < 800 && d.y >= 0 && d.y < 600);
    // Pixels holds red in the high colour byte while a COLORREF holds it in the lowest, so the
    // same red reads 0x00FF0000 here and RGB(255, 0, 0) from GetPixel.
    EXPECT_EQ(c.Pixels()[static_cast<size_t>(d.y * 800 + d.x)], 0x00FF0000u);
    EXPECT_EQ(GetPixel(c.dc(), 0, 0), RGB(255, 0, 0));
  }
  // Going back to MM_TEXT resets the extents but not the origins, so both origins are cleared by
  // hand before logical and device points agree again.
  SetMapMode(c.dc(), MM_TEXT);
  SetWindowOrgEx(c.dc(), 0, 0, nullptr);
  SetViewportOrgEx(c.dc(), 0, 0, nullptr);
  POINT p{12, 34};
  LPtoDP(c.dc(), &p, 1);
  EXPECT_EQ(p.x, 12);
  EXPECT_EQ(p.y, 34);
  // MM_TEXT keeps its extents fixed.
  SetWindowExtEx(c.dc(), 10, 10, nullptr);
  SIZE ext{};
  GetWindowExtEx(c.dc(), &ext);
  EXPECT_EQ(ext.cx, 1);
}

namespace {
// Draws the same picture on each call for equal, fresh DCs, which lets tests compare canvases
// pixel by pixel. The text colour and background mode stay changed afterwards; pen and brush are
// put back, as they could not be deleted while selected.
void DrawScene(HDC dc) {
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 128));
  HBRUSH brush = CreateSolidBrush(RGB(200, 100, 50));
  HGDIOBJ op = SelectObject(dc, pen);
  HGDIOBJ ob = SelectObject(dc, brush);
  Rectangle(dc, 5, 5, 60, 40);
  Ellipse(dc, 70, 10, 120, 50);
  POINT tri[] = {{130, 40}, {150, 5}, {170, 40}};
  Polygon(dc, tri, 3);
  MoveToEx(dc, 0, 59, nullptr);
  LineTo(dc, 179, 45);
  POINT bez[] = {{10, 50}, {40, 20}, {80, 80}, {110, 50}};
  PolyBezier(dc, bez, 4);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 128, 0));
  TextOutW(dc, 20, 15, u"GDI", 3);
  RECT f{120, 45, 170, 58};
  DrawFocusRect(dc, &f);
  SelectObject(dc, op);
  SelectObject(dc, ob);
  DeleteObject(pen);
  DeleteObject(brush);
}
}  // namespace

TEST(GdiBlit, MemoryDcBitBltEqualsDirectDrawing) {
  Canvas direct(180, 60), staged(180, 60), target(180, 60);
  DrawScene(direct.dc());
  DrawScene(staged.dc());
  ASSERT_TRUE(BitBlt(target.dc(), 0, 0, 180, 60, staged.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(target.Pixels(), direct.Pixels());
  // The scene has to differ from blank paper, or the copy would be compared with nothing drawn.
  EXPECT_NE(direct.Pixels(), Canvas(180, 60).Pixels());

  // StretchBlt by 2 doubles each pixel.
  Canvas big(360, 120);
  ASSERT_TRUE(StretchBlt(big.dc(), 0, 0, 360, 120, staged.dc(), 0, 0, 180, 60, SRCCOPY));
  // Source pixel (x, y) becomes the block from (2x, 2y) to (2x + 1, 2y + 1). The loop samples the
  // block's lower right pixel, where a stretch that is off by one would show first.
  auto small = direct.Pixels(), large = big.Pixels();
  for (int y = 0; y < 60; y += 7)
    for (int x = 0; x < 180; x += 5)
      EXPECT_EQ(large[static_cast<size_t>((2 * y + 1) * 360 + 2 * x + 1)], small[static_cast<size_t>(y * 180 + x)]);

  // SRCINVERT twice gives back the destination, still opaque.
  Canvas x(180, 60);
  DrawScene(x.dc());
  // The canvas already holds the same scene as the source, so the exclusive-or turns each pixel
  // black. The second one brings the source's own colours back.
  BitBlt(x.dc(), 0, 0, 180, 60, staged.dc(), 0, 0, SRCINVERT);
  EXPECT_EQ(GetPixel(x.dc(), 30, 20), RGB(0, 0, 0));
  BitBlt(x.dc(), 0, 0, 180, 60, staged.dc(), 0, 0, SRCINVERT);
  EXPECT_EQ(x.Pixels(), direct.Pixels());
}

TEST(GdiBlit, AlphaBlendAndTransparentBlt) {
  Canvas dst(10, 10), src(10, 10);
  RECT all{0, 0, 10, 10};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(src.dc(), &all, red);
  SetPixel(src.dc(), 0, 0, RGB(0, 255, 0));
  // The 128 is a constant alpha out of 255 for the whole source, with no alpha per pixel. Red over
  // white keeps red at 255 and leaves green at 255 * 127 / 255 = 127.
  BLENDFUNCTION half{AC_SRC_OVER, 0, 128, 0};
  ASSERT_TRUE(AlphaBlend(dst.dc(), 0, 0, 10, 10, src.dc(), 0, 0, 10, 10, half));
  COLORREF c = GetPixel(dst.dc(), 5, 5);
  EXPECT_EQ(GetRValue(c), 255);
  EXPECT_NEAR(GetGValue(c), 127, 2);
  Canvas t(10, 10);
  // Red is the colour left out, so the one green pixel is copied and the rest of the target stays
  // white.
  ASSERT_TRUE(TransparentBlt(t.dc(), 0, 0, 10, 10, src.dc(), 0, 0, 10, 10, RGB(255, 0, 0)));
  EXPECT_EQ(GetPixel(t.dc(), 5, 5), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(t.dc(), 0, 0), RGB(0, 255, 0));
  DeleteObject(red);
}

TEST(GdiBitmaps, DibSectionBitsFollowDrawingBothWays) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 5;
  bi.bmiHeader.biHeight = 3;  // bottom-up
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  ASSERT_NE(bits, nullptr);
  DIBSECTION ds{};
  ASSERT_EQ(GetObjectW(dib, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmWidthBytes, 16);  // 15 bytes padded to 4
  EXPECT_EQ(ds.dsBm.bmBits, bits);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, dib);
  SetPixel(dc, 1, 0, RGB(10, 20, 30));  // top row = last row in memory
  auto* b = static_cast<uint8_t*>(bits);
  // Row 0 on screen is row 2 in memory, at byte 2 * 16, and column 1 starts 3 bytes further. The
  // bytes lie in the order blue, green, red, so RGB(10, 20, 30) reads 30, 20, 10.
  EXPECT_EQ(b[2 * 16 + 3], 30);
  EXPECT_EQ(b[2 * 16 + 4], 20);
  EXPECT_EQ(b[2 * 16 + 5], 10);
  // Bits written directly show in the next GDI call.
  b[0] = 255;  // bottom-left blue
  EXPECT_EQ(GetPixel(dc, 0, 2), RGB(0, 0, 255));
  // A bitmap in a DC cannot be deleted; after deselecting it can.
  EXPECT_FALSE(DeleteObject(dib));
  SelectObject(dc, old);
  EXPECT_TRUE(DeleteObject(dib));
  DeleteDC(dc);
}

TEST(GdiState, SaveRestoreClipAndObjects) {
  Canvas c(40, 40);
  HDC dc = c.dc();
  SetTextColor(dc, RGB(1, 2, 3));
  int level = SaveDC(dc);
  EXPECT_EQ(level, 1);
  SetTextColor(dc, RGB(4, 5, 6));
  IntersectClipRect(dc, 10, 10, 20, 20);
  RECT box{};
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.right, 20);
  RECT all{0, 0, 40, 40};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 15, 15), RGB(0, 0, 0));
  // Cutting a hole out of the clip leaves a shape that is no longer one rectangle, hence the
  // complex region.
  ExcludeClipRect(dc, 12, 12, 14, 14);
  EXPECT_EQ(GetClipBox(dc, &box), COMPLEXREGION);
  // The value -1 means the state saved last. Colour and clip come back together: the grey fill
  // below reaches (5, 5), which the clip had kept white, and a second restore finds the stack
  // empty.
  EXPECT_TRUE(RestoreDC(dc, -1));
  EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(128, 128, 128));
  EXPECT_FALSE(RestoreDC(dc, -1));

  // The third region is empty but has to exist, because CombineRgn writes its result into a region
  // already made.
  HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), d = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(d, a, b, RGN_AND), SIMPLEREGION);
  EXPECT_TRUE(PtInRegion(d, 7, 7));
  EXPECT_FALSE(PtInRegion(d, 2, 2));
  // The overlap of the two squares was one rectangle, from 5 to 10. Their union has steps at two
  // corners, so it is complex and its bounding box runs from 0 to 15.
  EXPECT_EQ(CombineRgn(d, a, b, RGN_OR), COMPLEXREGION);
  EXPECT_EQ(GetRgnBox(d, &box), COMPLEXREGION);
  EXPECT_EQ(box.right, 15);
  for (HRGN r : {a, b, d}) DeleteObject(r);

  // Stock objects survive DeleteObject; garbage handles are refused.
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), OBJ_BRUSH);
  int junk = 0;
  EXPECT_FALSE(DeleteObject(&junk));
  EXPECT_EQ(SelectObject(dc, &junk), nullptr);
}

TEST(GdiSystem, FixedColoursMetricsAndDeviceCaps) {
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(212, 208, 200));
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(10, 36, 106));
  LOGBRUSH lb{};
  GetObjectW(GetSysColorBrush(COLOR_BTNSHADOW), sizeof lb, &lb);
  EXPECT_EQ(lb.lbColor, GetSysColor(COLOR_BTNSHADOW));
  NONCLIENTMETRICSW ncm{};
  // The call reads the structure's size from this field, so it has to be filled in first.
  ncm.cbSize = sizeof ncm;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0));
  EXPECT_EQ(std::u16string(ncm.lfCaptionFont.lfFaceName), u"Tahoma");
  EXPECT_EQ(ncm.lfCaptionFont.lfWeight, FW_BOLD);
  EXPECT_EQ(ncm.lfSmCaptionFont.lfHeight, -11);
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
  SIZE sz{};
  EXPECT_TRUE(GetTextExtentPoint32W(screen, u"abc", 3, &sz));
  EXPECT_GT(sz.cx, 0);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  // Missing resources are null, as the callers expect.
  EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(215)), nullptr);
  EXPECT_EQ(LoadImageW(nullptr, MAKEINTRESOURCEW(215), IMAGE_BITMAP, 0, 0, 0), nullptr);
}

TEST(GdiShapes, EdgesGradientsAndShapesLandOnTheirPixels) {
  Canvas c(40, 40);
  HDC dc = c.dc();
  RECT r{2, 2, 20, 20};
  // BF_ADJUST shrinks the rectangle by the two-pixel edge, moving left from 2 to 4 and bottom from
  // 20 to 18. The pixels read next are the outer left column, 2, the outer right one, 19, and the
  // inner left one, 3.
  DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  EXPECT_EQ(r.left, 4);
  EXPECT_EQ(r.bottom, 18);
  EXPECT_EQ(GetPixel(dc, 2, 10), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(GetPixel(dc, 19, 10), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(GetPixel(dc, 3, 10), GetSysColor(COLOR_3DDKSHADOW));
  // Each colour channel has 16 bits with the intensity in the high byte, so 0xff00 is full
  // strength.
  TRIVERTEX v[2] = {{20, 20, 0, 0, 0, 0}, {40, 40, 0xff00, 0xff00, 0xff00, 0}};
  GRADIENT_RECT g{0, 1};
  ASSERT_TRUE(GradientFill(dc, v, 2, &g, 1, GRADIENT_FILL_RECT_H));
  // The ramp runs over 20 pixels. One pixel in, red is roughly 255 / 20, about 13; at 38 it is
  // roughly 255 * 18 / 20, about 230. The limits leave room for how the steps are rounded.
  EXPECT_LT(GetRValue(GetPixel(dc, 21, 30)), 30);
  EXPECT_GT(GetRValue(GetPixel(dc, 38, 30)), 220);
  // Rectangle: the pen on the edge pixels, the brush inside, right/bottom excluded.
  Canvas s(20, 20);
  SelectObject(s.dc(), GetStockObject(BLACK_PEN));
  SelectObject(s.dc(), GetStockObject(GRAY_BRUSH));
  Rectangle(s.dc(), 2, 2, 10, 10);
  EXPECT_EQ(GetPixel(s.dc(), 2, 2), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(s.dc(), 9, 9), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(s.dc(), 5, 5), RGB(128, 128, 128));
  EXPECT_EQ(GetPixel(s.dc(), 10, 10), RGB(255, 255, 255));
  // The square ends before (2, 2), so it lies on blank paper beside the rectangle, and inverting
  // white gives black.
  RECT inv{0, 0, 2, 2};
  InvertRect(s.dc(), &inv);
  EXPECT_EQ(GetPixel(s.dc(), 1, 1), RGB(0, 0, 0));
}

namespace {

// A window DC draws into an image of the window's client area; the screen's DC into
// one of the screen.
TEST(GdiWindowDc, BackingImageIsTheClientArea) {
  HWND w = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 120, 80, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(w);
  RECT client{};
  GetClientRect(w, &client);
  HDC dc = GetDC(w);
  ASSERT_TRUE(dc);
  RECT box{};
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, client.right);
  EXPECT_EQ(box.bottom, client.bottom);
  SetPixel(dc, client.right - 1, client.bottom - 1, RGB(10, 20, 30));
  EXPECT_EQ(GetPixel(dc, client.right - 1, client.bottom - 1), RGB(10, 20, 30));
  // The column at client.right is the first one outside the clip, where GetPixel answers
  // CLR_INVALID instead of a colour.
  EXPECT_EQ(GetPixel(dc, client.right, 0), CLR_INVALID);
  // The DC goes back before its window is destroyed, as it belongs to that window.
  ReleaseDC(w, dc);
  DestroyWindow(w);

  HDC screen = GetDC(nullptr);
  GetClipBox(screen, &box);
  EXPECT_EQ(box.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(box.bottom, GetSystemMetrics(SM_CYSCREEN));
  ReleaseDC(nullptr, screen);
}

}  // namespace
