// The shared drawing objects, the markup text drawing and the category shape lists.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kelmirshare/controls/graphics/DrawHtml.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/controls/trees/ShapeImageList.h"

namespace {

// A memory DC on a white bitmap with a 12-pixel Arial font.
class Paper {
 public:
  // The bitmap goes into the DC before the fill, since a new memory DC holds just a 1 by 1 bitmap.
  // The objects selected out are kept for the destructor.
  Paper(int w, int h) : w_(w), h_(h) {
    dc_ = CreateCompatibleDC(nullptr);
    bmp_ = CreateCompatibleBitmap(dc_, w, h);
    old_ = SelectObject(dc_, bmp_);
    // A negative height asks for a character height of 12 rather than a cell height. Zeroing the
    // struct also ends the copied face name with a null.
    LOGFONTW lf{};
    lf.lfHeight = -12;
    std::u16string face = u"Arial";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    font_ = CreateFontIndirectW(&lf);
    oldFont_ = SelectObject(dc_, font_);
    RECT all{0, 0, w, h};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(dc_, TRANSPARENT);
  }
  // The original objects go back first, because a GDI object must not be deleted while it is
  // selected into a DC.
  ~Paper() {
    SelectObject(dc_, old_);
    SelectObject(dc_, oldFont_);
    DeleteObject(font_);
    DeleteObject(bmp_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  // Right and bottom are exclusive, so RECT{0, 0, 300, 40} reads x from 0 to 299 and y from 0 to
  // 39.
  int Count(bool (*pred)(COLORREF), RECT r) const {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += pred(GetPixel(dc_, x, y)) ? 1 : 0;
    return n;
  }
  // Blue is ignored and red must be low, so black text counts and pure red (255, 0, 0) does not.
  // That lets a test count black and red words apart.
  int Ink(RECT r) const {
    return Count([](COLORREF c) { return GetRValue(c) < 128 && GetGValue(c) < 128; }, r);
  }
  // The tight limits leave out blended glyph edges: red half mixed with white is about (255, 128,
  // 128) and fails the green limit.
  int Red(RECT r) const {
    return Count([](COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) < 80 && GetBValue(c) < 80; }, r);
  }
  // Tests state heights as multiples of this value, so they hold whatever height the system gives
  // the font.
  int LineHeight() const {
    SIZE sz{};
    GetTextExtentPoint32W(dc_, u"Xy", 2, &sz);
    return sz.cy;
  }
  int Width(const char16_t* s) const {
    SIZE sz{};
    GetTextExtentPoint32W(dc_, s, static_cast<int>(std::u16string(s).size()), &sz);
    return sz.cx;
  }

 private:
  int w_, h_;
  HDC dc_;
  HBITMAP bmp_;
  HGDIOBJ old_, oldFont_;
  HFONT font_;
};

// Answers the height DrawHTML returns and checks on each call that the right edge comes back as
// passed. The drawing stays on the paper for later ink counts.
int Html(Paper& p, const char16_t* text, UINT flags = 0, int width = 300) {
  RECT r{0, 0, width, 200};
  CDrawHtml html(p.dc());
  int h = html.DrawHTML(CString(text), &r, flags);
  EXPECT_EQ(r.right, width) << "the rectangle is not changed";
  return h;
}

}  // namespace

TEST(DrawHtml, BoldWordThenNormalWordOneBlankApart) {
  Paper marked(300, 40), plain(300, 40), bold(300, 40);
  const int lh = marked.LineHeight();
  EXPECT_EQ(Html(marked, u"<b>bold</b> text"), lh);
  Html(plain, u"bold text");
  // The same text drawn: the bold word is darker, the plain word starts one blank
  // after the bold word's width.
  HFONT heavy = CreateFontW(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  // This paper is used for measuring alone. The bold width needs the bold font selected, while the
  // blank is measured on the plain paper in normal weight.
  HGDIOBJ old = SelectObject(bold.dc(), heavy);
  const int boldWidth = bold.Width(u"bold"), blank = plain.Width(u" ");
  SelectObject(bold.dc(), old);
  DeleteObject(heavy);
  const int split = boldWidth;
  // Each word is counted over its own width, so the wider bold word is not cut off at the plain
  // word's end.
  EXPECT_GT(marked.Ink(RECT{0, 0, split, 40}), plain.Ink(RECT{0, 0, plain.Width(u"bold"), 40}));
  Paper expect(300, 40);
  // Draws the second word alone where it should start. Equal ink right of that point means the
  // marked text lost nothing to the left of it.
  TextOutW(expect.dc(), boldWidth + blank, 0, u"text", 4);
  const RECT tail{boldWidth + blank, 0, 300, 40};
  EXPECT_EQ(marked.Ink(tail), expect.Ink(tail));
}

TEST(DrawHtml, FontColourPushesAndPops) {
  // Three spellings must give the same red: bare digits, double quotes with a hash sign, and upper
  // case with single quotes.
  for (const char16_t* tag : {u"<font color=FF0000>", u"<font color=\"#FF0000\">", u"<FONT COLOR='FF0000'>"}) {
    Paper p(300, 40);
    CString text = CString(tag) + u"red</font> black";
    RECT r{0, 0, 300, 40};
    CDrawHtml(p.dc()).DrawHTML(text, &r, 0);
    const int redWidth = p.Width(u"red");
    EXPECT_GT(p.Red(RECT{0, 0, redWidth, 40}), 0);
    // One pixel is skipped after the word so that a glyph edge reaching past its measured width is
    // not counted. The blank that follows keeps the black word clear of it.
    EXPECT_EQ(p.Red(RECT{redWidth + 1, 0, 300, 40}), 0);
    EXPECT_GT(p.Ink(RECT{redWidth + 1, 0, 300, 40}), 0);
    EXPECT_EQ(GetTextColor(p.dc()), RGB(0, 0, 0)) << "the DC is left as it was";
  }
  // A closing font tag without an opening one changes nothing.
  Paper stray(300, 40);
  // The caller's own text colour is red here, so a stray closing tag that reset the colour would
  // leave no red ink.
  SetTextColor(stray.dc(), RGB(255, 0, 0));
  Html(stray, u"</font>still red");
  EXPECT_GT(stray.Red(RECT{0, 0, 300, 40}), 0);
}

TEST(DrawHtml, LinesParagraphsAndWrapping) {
  Paper p(300, 200);
  const int lh = p.LineHeight();
  EXPECT_EQ(Html(p, u"one<br>two"), 2 * lh);
  EXPECT_EQ(Html(p, u"one<br>two", DT_SINGLELINE), lh);
  // A paragraph adds a gap of half a line, rounded down: with a line height of 15 the sum is 15 +
  // 7 + 15 = 37.
  EXPECT_EQ(Html(p, u"one<p>two"), lh + lh / 2 + lh);
  EXPECT_EQ(Html(p, u"one</p>two"), lh) << "a closing p does nothing";
  EXPECT_EQ(Html(p, u"one<p>two", DT_SINGLELINE), lh);
  EXPECT_EQ(Html(p, u"<big>big</big> and <pre>pre"), lh + lh / 2 + lh) << "big is b, pre is p";
  // Wrapping at the width with DT_WORDBREAK; a wide word widens the line instead.
  const int w = p.Width(u"alpha beta");
  // The width holds "alpha beta" and two pixels more, so "gamma" goes to a second line.
  EXPECT_EQ(Html(p, u"alpha beta gamma", DT_WORDBREAK, w + 2), 2 * lh);
  // A blank that runs past the width starts a new line even without DT_WORDBREAK;
  // without it a word that does not fit widens the line.
  EXPECT_EQ(Html(p, u"alpha beta gamma", 0, w + 2), 2 * lh);
  // No blank stands before "gamma" here, so nothing triggers a new line without the flag. The next
  // check adds DT_WORDBREAK and the same text takes two lines.
  EXPECT_EQ(Html(p, u"alpha beta<b>gamma</b>", 0, w + 2), lh);
  EXPECT_EQ(Html(p, u"alpha beta<b>gamma</b>", DT_WORDBREAK, w + 2), 2 * lh);
  // A word too wide for the line must not leave an empty line above itself, hence one line and not
  // two.
  EXPECT_EQ(Html(p, u"extraordinarily", DT_WORDBREAK, 10), lh);
  // With DT_CALCRECT nothing is drawn, the height is still answered.
  Paper calc(300, 40);
  EXPECT_EQ(Html(calc, u"<b>x</b> y", DT_CALCRECT), lh);
  EXPECT_EQ(calc.Ink(RECT{0, 0, 300, 40}), 0);
  // Nothing to draw.
  RECT r{0, 0, 10, 10};
  // Empty text, a missing rectangle and a missing DC each answer height 0.
  EXPECT_EQ(CDrawHtml(p.dc()).DrawHTML(CString(), &r, 0), 0);
  EXPECT_EQ(CDrawHtml(p.dc()).DrawHTML(CString(u"x"), nullptr, 0), 0);
  EXPECT_EQ(CDrawHtml(nullptr).DrawHTML(CString(u"x"), &r, 0), 0);
}

TEST(DrawHtml, UnknownTagsAreText) {
  Paper a(300, 40), b(300, 40);
  // The unknown tag is expected as two pieces, "<x" and ">". The copy below is placed by the sum
  // of the separate widths, as one measured string could round differently.
  Html(a, u"<x> y");
  TextOutW(b.dc(), 0, 0, u"<x", 2);
  TextOutW(b.dc(), b.Width(u"<x"), 0, u">", 1);
  TextOutW(b.dc(), b.Width(u"<x") + b.Width(u">") + b.Width(u" "), 0, u"y", 1);
  EXPECT_EQ(a.Ink(RECT{0, 0, 300, 40}), b.Ink(RECT{0, 0, 300, 40}));
  Paper c(300, 40), d(300, 40);
  Html(c, u"a</x>b");
  TextOutW(d.dc(), 0, 0, u"a", 1);
  TextOutW(d.dc(), d.Width(u"a"), 0, u">b", 2);
  EXPECT_EQ(c.Ink(RECT{0, 0, 300, 40}), d.Ink(RECT{0, 0, 300, 40})) << "an unknown closing tag's name is dropped";
}

TEST(GuiPrimitives, SharedObjectsAndHolders) {
  // The lists come from the resource library's bitmaps, made once.
  EXPECT_FALSE(KelmirGUIPrimitives::GetImlListView().IsNull());
  EXPECT_EQ(KelmirGUIPrimitives::GetImlListView().GetHandle(), KelmirGUIPrimitives::GetImlListView().GetHandle());
  EXPECT_EQ(&KelmirGUIPrimitives::GetImlTools(), &KelmirGUIPrimitives::GetImlTools());
  LOGBRUSH lb{};
  // GetObjectW answers 0 on failure, so the fatal check keeps an unfilled struct from being
  // compared.
  ASSERT_GT(GetObjectW(KelmirGUIPrimitives::GetKelmirBrush(), sizeof lb, &lb), 0);
  EXPECT_EQ(lb.lbColor, RGB(255, 210, 110));
  LOGFONTW caption{}, small{};
  ASSERT_GT(GetObjectW(KelmirGUIPrimitives::GetCaptionFont(), sizeof caption, &caption), 0);
  ASSERT_GT(GetObjectW(KelmirGUIPrimitives::GetSmCaptionFont(), sizeof small, &small), 0);
  EXPECT_EQ(caption.lfWeight, FW_NORMAL);
  EXPECT_EQ(small.lfWeight, FW_BOLD) << "the small caption font as the system has it";

  // A list from a bitmap strip, masked by its colour.
  HBITMAP strip = CreateCompatibleBitmap(nullptr, 30, 10);
  // A strip 30 pixels wide cut into cells of 10 gives 3 images.
  HIMAGELIST made = KelmirGUIPrimitives::CreateImlFromBitmap(strip, 10, 10, RGB(0, 128, 128));
  EXPECT_EQ(ImageList_GetImageCount(made), 3);
  EXPECT_EQ(KelmirGUIPrimitives::CreateImlFromBitmap(static_cast<HBITMAP>(nullptr), 10, 10, 0), nullptr);
  DeleteObject(strip);

  // Holders: copies share the list; it goes when the last holder lets it go.
  {
    // Ownership step by step: a takes the raw handle, b shares it, a lets go and b alone keeps it
    // alive, and the closing brace releases b. The handle must then be dead, so the destroy call
    // after the block fails.
    MImageListT<1> a;
    a = made;
    MImageListT<1> b(a);
    EXPECT_EQ(b.GetHandle(), made);
    a = static_cast<HIMAGELIST>(nullptr);
    EXPECT_EQ(ImageList_GetImageCount(made), 3) << "b still holds it";
  }
  EXPECT_FALSE(ImageList_Destroy(made)) << "destroyed with its last holder";

  KelmirIcon::CAssociateIml<CString, 1> assoc;
  // The list starts empty, so the first icon added gets index 0 and the second index 1. Each key
  // is remembered with the index its icon received.
  assoc = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 0);
  HBITMAP cell = CreateCompatibleBitmap(nullptr, 16, 16);
  ICONINFO ii{TRUE, 0, 0, nullptr, cell};
  HICON icon = CreateIconIndirect(&ii);
  EXPECT_EQ(assoc.AddIcon(icon, CString(u"a.ico,0")), 0);
  EXPECT_EQ(assoc.AddIcon(icon, CString(u"b.ico,1")), 1);
  EXPECT_EQ(assoc.AssociateFind(CString(u"b.ico,1")), 1);
  EXPECT_EQ(assoc.AssociateFind(CString(u"c.ico,0")), -1);
  assoc.AssociateAdd(CString(u"a.ico,0"), 7);
  EXPECT_EQ(assoc.AssociateFind(CString(u"a.ico,0")), 0) << "a known key keeps its first index";
  // A null icon answers -1 and must not leave its key behind, or a later search would find an
  // image that does not exist.
  EXPECT_EQ(assoc.AddIcon(nullptr, CString(u"bad")), -1);
  EXPECT_EQ(assoc.AssociateFind(CString(u"bad")), -1);
  DestroyIcon(icon);
  DeleteObject(cell);

  // Theme icons: a missing file gives no icon and no key.
  EXPECT_EQ(KelmirGUIPrimitives::GetImlThemeIcons().GetIconNum(CString(u"/no/such/file.ico,0")), -1);
}

namespace {
// Draws one image on a 16 by 16 ground and reads a single pixel back. Transparent parts leave the
// ground as it was, so a caller can tell them from painted ones.
COLORREF CellPixel(HIMAGELIST list, int index, int x, int y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(dc, 16, 16);
  HGDIOBJ old = SelectObject(dc, bmp);
  RECT all{0, 0, 16, 16};
  HBRUSH grey = CreateSolidBrush(RGB(1, 2, 3));
  FillRect(dc, &all, grey);
  ImageList_Draw(list, index, dc, 0, 0, ILD_TRANSPARENT);
  COLORREF c = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteObject(grey);
  DeleteDC(dc);
  return c;
}
// Must equal the brush colour in CellPixel. It is close to black but not equal to it, so a
// transparent pixel is not taken for a black outline.
const COLORREF kBack = RGB(1, 2, 3);
}  // namespace

TEST(ShapeImageList, PairsAreDrawnOnceAndLookAsSpecified) {
  CVariegatedShapeIml list;
  // A COLORREF is laid out as 0x00BBGGRR, so this colour has red FE, green C6 and blue 66.
  const int circle = list.GetIconNum(QelDataMan::shpCircle, 0x0066C6FE);
  EXPECT_EQ(circle, 0);
  // Asking again for the same pair must find the first image: the index repeats and the count
  // stays at 1.
  EXPECT_EQ(list.GetIconNum(QelDataMan::shpCircle, 0x0066C6FE), circle);
  EXPECT_EQ(list.GetImageCount(), 1);
  EXPECT_TRUE(list.IsSet(QelDataMan::shpCircle, 0x0066C6FE));
  EXPECT_EQ(CellPixel(list, circle, 8, 8), 0x0066C6FEu);
  EXPECT_EQ(CellPixel(list, circle, 8, 3), RGB(0, 0, 0)) << "black outline";
  EXPECT_EQ(CellPixel(list, circle, 0, 0), kBack) << "transparent corner";

  const int square = list.GetIconNum(QelDataMan::shpSquare, 0x007D85FF);
  // The outline lies on 3 and 12 in both directions: (4, 4) is already fill and (2, 2) is still
  // outside.
  EXPECT_EQ(CellPixel(list, square, 3, 3), RGB(0, 0, 0));
  EXPECT_EQ(CellPixel(list, square, 12, 12), RGB(0, 0, 0));
  EXPECT_EQ(CellPixel(list, square, 4, 4), 0x007D85FFu);
  EXPECT_EQ(CellPixel(list, square, 2, 2), kBack);
  const int plus = list.GetIconNum(QelDataMan::shpPlus, 0x006DEABA);
  // One point on the horizontal bar, one on the vertical bar and one in the empty corner between
  // them. The minus below lacks the vertical bar, so its (7, 2) stays background.
  EXPECT_EQ(CellPixel(list, plus, 2, 7), 0x006DEABAu);
  EXPECT_EQ(CellPixel(list, plus, 7, 2), 0x006DEABAu);
  EXPECT_EQ(CellPixel(list, plus, 2, 2), kBack);
  const int minus = list.GetIconNum(QelDataMan::shpMinus, 0x006DEABA);
  EXPECT_EQ(CellPixel(list, minus, 7, 2), kBack);
  const int tri = list.GetIconNum(QelDataMan::shpTriangle, 0x00E5BADF);
  EXPECT_EQ(CellPixel(list, tri, 8, 10), 0x00E5BADFu);
  EXPECT_EQ(CellPixel(list, tri, 3, 4), kBack);
  const int rhomb = list.GetIconNum(QelDataMan::shpRhomb, 0);
  EXPECT_EQ(CellPixel(list, rhomb, 8, 8), RGB(0, 0, 0)) << "colour 0 is black";

  // shpEmpty: a window-coloured square, last row and column transparent; one image
  // per colour.
  const int e1 = list.GetIconNum(QelDataMan::shpEmpty, 0x007D85FF);
  const int e2 = list.GetIconNum(QelDataMan::shpEmpty, 0x00C2C2C2);
  EXPECT_NE(e1, e2);
  EXPECT_EQ(CellPixel(list, e1, 7, 7), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(CellPixel(list, e2, 14, 14), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(CellPixel(list, e2, 15, 15), kBack);

  // An unknown shape: -1, nothing added, nothing remembered.
  const int count = list.GetImageCount();
  EXPECT_EQ(list.GetIconNum(static_cast<QelDataMan::Shape>(7), 0x007D85FF), -1);
  EXPECT_EQ(list.GetImageCount(), count);
  EXPECT_FALSE(list.IsSet(static_cast<QelDataMan::Shape>(7), 0x007D85FF));

  // Outside icons: a drawn pair keeps its image; the reserved key -1 takes the icon.
  HBITMAP cell = CreateCompatibleBitmap(nullptr, 16, 16);
  ICONINFO ii{TRUE, 0, 0, nullptr, cell};
  HICON icon = CreateIconIndirect(&ii);
  EXPECT_EQ(list.AddIcon(QelDataMan::shpCircle, 0x0066C6FE, icon), circle);
  EXPECT_EQ(list.GetImageCount(), count);
  const int top = list.AddIcon(static_cast<QelDataMan::Shape>(-1), 0, icon);
  EXPECT_EQ(top, count);
  EXPECT_EQ(list.GetIconNum(static_cast<QelDataMan::Shape>(-1), 0), top);
  // The icon's bitmap was never painted and is expected to show as black.
  EXPECT_EQ(CellPixel(list, top, 8, 8), RGB(0, 0, 0));
  DestroyIcon(icon);
  DeleteObject(cell);

  // A category is looked up by its shape and colour, so it must reach the image drawn for that
  // pair at the start.
  QelDataMan::MCategoryEx cat;
  cat.SetShape(QelDataMan::shpCircle);
  cat.SetColor(0x0066C6FE);
  EXPECT_EQ(list.GetIcon(cat), circle);
}

TEST(ShapeImageList, SharedListsAndThreads) {
  CShapeColorIml& colours = Category::GetShapeColorIml();
  EXPECT_EQ(&colours, &Category::GetShapeColorIml());
  ASSERT_EQ(colours.GetImageCount(), 7);
  EXPECT_EQ(CellPixel(colours, 4, 8, 8), 0x00FFB879u);
  // Image i carries colour i of the table, and the colour reaches the corner pixel, unlike the
  // circle, whose corner is transparent.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(CellPixel(colours, i, 0, 0), Category::gShapeColors[i]);

  // Several threads asking for the same pairs get one image per pair.
  CVariegatedShapeIml& shared = Category::GetVariegatedShapeIml();
  // The list is shared by the whole process, so the test checks growth and not a fixed count. Both
  // numbers must be taken before the threads start.
  const int before = shared.GetImageCount();
  int fresh = 0;  // pairs that earlier cases of this process have not drawn yet
  for (COLORREF colour : Category::gShapeColors) fresh += shared.IsSet(QelDataMan::shpSquare, colour) ? 0 : 1;
  std::vector<std::thread> threads;
  // Thread t owns the slots from t * 7 to t * 7 + 6, for example 17 for thread 2 and colour 3. No
  // two threads write the same slot, so the vector needs no lock. The start value -2 differs from
  // the -1 of a failed lookup.
  std::vector<int> got(8 * 7, -2);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int c = 0; c < 7; ++c)
        got[static_cast<size_t>(t * 7 + c)] = shared.GetIconNum(QelDataMan::shpSquare, Category::gShapeColors[c]);
    });
  // The threads hold references to locals, and the checks below read their results, so all of them
  // must end first.
  for (auto& th : threads) th.join();
  // If no square was drawn before, 56 calls add 7 images.
  EXPECT_EQ(shared.GetImageCount(), before + fresh);
  for (int t = 1; t < 8; ++t)
    for (int c = 0; c < 7; ++c) EXPECT_EQ(got[static_cast<size_t>(t * 7 + c)], got[static_cast<size_t>(c)]);
}
