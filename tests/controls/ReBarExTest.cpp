// The rebar's band layout text and the toolbar makers, over real rebar and toolbar
// controls and the resource library's strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelmirshare/controls/bars/ReBarEx.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "platform/win/Module.h"
#include "platform/gdi/Gdi.h"
#include "tests/controls/Recorder.h"
#include "tests/support/CaughtErrorCapture.h"

namespace kel::test {
namespace {

// Checks that a rebar's layout survives a trip through text, and that toolbars are built correctly
// from button tables and from toolbar resources. The rebar tests add bands with AddBand, change or
// load a layout, and read the result back through Order and Info. The toolbar tests need no rebar:
// they use a recorder as parent and ask the finished control for its buttons, sizes and texts.
// Tooltips are tested without a window, by handing the handler a request structure directly.
struct ReBarFixture : ::testing::Test {
  Recorder rec;
  CReBarCtrlEx rb;
  void SetUp() override { rb = rec.Create(REBARCLASSNAMEW, CCS_NORESIZE | CCS_NOPARENTALIGN, 59647, 600, 80); }
  // A band whose child is a toolbar with the control id.
  void AddBand(UINT bandId, int childId, UINT cx, UINT style = 0) {
    // For a child window the menu argument carries the control id. Band id and child id are
    // separate numbers: band 59648 holds toolbar 59392 in these tests.
    HWND child = CreateWindowExW(0, TOOLBARCLASSNAMEW, u"", WS_CHILD | CCS_NORESIZE, 0, 0, 0, 0, rb,
                                 reinterpret_cast<HMENU>(static_cast<intptr_t>(childId)), nullptr, nullptr);
    REBARBANDINFOW b{};
    b.cbSize = sizeof b;
    b.fMask = RBBIM_ID | RBBIM_CHILD | RBBIM_SIZE | RBBIM_STYLE | RBBIM_CHILDSIZE;
    b.wID = bandId;
    b.hwndChild = child;
    b.cx = cx;
    b.fStyle = style;
    b.cyMinChild = 22;
    // A failing ASSERT here leaves only AddBand, not the calling test, which goes on without the
    // band.
    ASSERT_TRUE(rb.InsertBand(-1, &b));
  }
  std::vector<UINT> Order() const {
    std::vector<UINT> ids;
    for (int i = 0; i < static_cast<int>(rb.GetBandCount()); ++i) ids.push_back(rb.GetBandID(i));
    return ids;
  }
  // GetBandInfo fills just the fields named in fMask, so only the style and the width of the
  // result mean anything.
  REBARBANDINFOW Info(int index) const {
    REBARBANDINFOW b{};
    b.cbSize = sizeof b;
    b.fMask = RBBIM_STYLE | RBBIM_SIZE;
    rb.GetBandInfo(index, &b);
    return b;
  }
};

TEST_F(ReBarFixture, SerializeWritesTheFramesBandsOnly) {
  AddBand(59648, 59392, 300, RBBS_BREAK);  // the toolbar, starting a row
  AddBand(7, 1234, 200);                    // a band of someone else's
  EXPECT_EQ(rb.Serialize(),
            CString(u"<ReBarInfo><Item><id>59648</id><cx>300</cx><BreakLine>true</BreakLine></Item></ReBarInfo>"));
}

TEST_F(ReBarFixture, LoadSerializeRestoresOrderWidthsAndBreaks) {
  AddBand(59648, 59392, 200);
  AddBand(59649, 59649, 150);
  AddBand(59650, 59650, 100);
  // The first item moves 59649 to position 0. Id 4711 matches no band and is passed over, as is
  // the Other element, so 59648 gets position 1. Band 59650 is not named and ends up last.
  rb.LoadSerialize(CString(
      u"<ReBarInfo>"
      u"<Item><id>59649</id><cx>250</cx><BreakLine>false</BreakLine></Item>"
      u"<Item><id>4711</id><cx>99</cx><BreakLine>false</BreakLine></Item>"
      u"<Other/>"
      u"<Item><id>59648</id><cx>120</cx><BreakLine>true</BreakLine></Item>"
      u"</ReBarInfo>"));
  EXPECT_EQ(Order(), (std::vector<UINT>{59649, 59648, 59650})) << "an unknown id uses up no position";
  EXPECT_EQ(Info(0).cx, 250u);
  EXPECT_EQ(Info(1).cx, 120u);
  EXPECT_TRUE(Info(1).fStyle & RBBS_BREAK);
  EXPECT_FALSE(Info(0).fStyle & RBBS_BREAK);

  // What Serialize writes, LoadSerialize restores on a rebar arranged otherwise.
  rb.ShowBand(59650, false);
  CString saved = rb.Serialize();
  // This makes the order 59650, 59649, 59648, so index 1 below is 59649. Its width drops from 250
  // to 10, which leaves both order and width for the load to put back.
  rb.MoveBand(2, 0);
  REBARBANDINFOW b = Info(1);
  b.fMask = RBBIM_STYLE | RBBIM_SIZE;
  b.cx = 10;
  b.fStyle &= ~RBBS_BREAK;
  rb.SetBandInfo(1, &b);
  rb.LoadSerialize(saved);
  EXPECT_EQ(rb.Serialize(), saved);
  EXPECT_EQ(Order(), (std::vector<UINT>{59649, 59648, 59650}));
  EXPECT_FALSE(rb.IsVisibleBandByID(59650)) << "visibility is the frame's own setting, not part of the text";
}

// A damaged layout is logged and stops the load; no layout stored yet (the first start)
// is nothing to load and nothing to log.
TEST_F(ReBarFixture, ForeignOrDamagedTextsChangeNothingMore) {
  AddBand(59648, 59392, 200);
  AddBand(59649, 59649, 150);
  // The bands start as 59648, 59649. Every text but the empty one and the plain non-XML names
  // 59649 with a break, so a load that went ahead by mistake would show in the order.
  const std::vector<UINT> before = Order();
  struct Case {
    const char16_t* text;
    std::vector<UINT> order;
    bool logged;
  } cases[] = {
      {u"", before, false},
      {u"<rebarinfo><Item><id>59649</id><cx>1</cx><BreakLine>true</BreakLine></Item></rebarinfo>", before, false},
      {u"<ReBarInfo><Item><id>59649</id><cx>1</cx><BreakLine>true</BreakLine></Item", before, true},
      {u"not xml", before, true},
      // The move happens before the missing width stops the load.
      {u"<ReBarInfo><Item><id>59649</id><BreakLine>true</BreakLine></Item></ReBarInfo>", {59649, 59648}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CString(c.text).ToUtf8());
    kel::test::CaughtErrorCapture log;
    rb.LoadSerialize(CString(c.text));
    EXPECT_EQ(Order(), c.order);
    EXPECT_EQ(!kel::test::CaughtErrorCapture::Lines().empty(), c.logged);
  }
  // Band 0 is now 59649, moved there by the last case, and 150 is the width AddBand gave it.
  EXPECT_EQ(Info(0).cx, 150u) << "the width of the stopped item stays";
}

TEST_F(ReBarFixture, BandsAreFoundShownAndHiddenById) {
  AddBand(59648, 59392, 200);
  AddBand(59649, 59649, 150);
  EXPECT_EQ(rb.FindByID(59649), 1);
  // A missing band gives -1, since 0 is a valid index.
  EXPECT_EQ(rb.FindByID(1), -1);
  EXPECT_TRUE(rb.IsVisibleBandByID(59649));
  rb.ShowBand(59649, false);
  EXPECT_FALSE(rb.IsVisibleBand(1));
  EXPECT_FALSE(rb.IsVisibleBandByID(59649));
  EXPECT_FALSE(rb.IsVisibleBandByID(1)) << "no such band";
  rb.ShowBand(1, true);  // no such band: nothing happens
  rb.ShowBand(59649, true);
  EXPECT_TRUE(rb.IsVisibleBandByID(59649));
}

TEST(ToolBarEx, CreateToolBarMakesSeparatorsLabelsAndHiddenButtons) {
  Recorder rec;
  // The bitmap is 48 by 16 pixels, room for three images of 16 by 16, which the buttons below use
  // as 0, 1 and 2.
  std::vector<DWORD> pixels(static_cast<size_t>(48 * 16), 0xFF336699u);
  HBITMAP strip = CreateBitmap(48, 16, 1, 32, pixels.data());
  // A negative id makes a separator: -5 becomes command 5, and an image index of 0 becomes the
  // default width of 8. The label flag asks for text from the string with the button's id.
  const ToolBarEx::MBUTTON buttons[] = {
      {501, 0, BTNS_BUTTON, 0},
      {-5, 0, 0, 0},
      {2182, 1, BTNS_DROPDOWN, ToolBarEx::kLabelFlag},  // a string with line feeds
      {2224, 2, BTNS_BUTTON, ToolBarEx::kLabelFlag | ToolBarEx::kHiddenFlag},  // one without
  };
  WTL::CToolBarCtrl tb;
  ASSERT_NE(ToolBarEx::CreateToolBar(tb, 4, buttons, strip, rec.hwnd(), 16, 16, 59392), nullptr);
  EXPECT_EQ(GetWindowLongW(tb, GWL_STYLE), static_cast<LONG>(0x5600194C));
  EXPECT_EQ(GetDlgCtrlID(tb), 59392);
  EXPECT_EQ(tb.GetExtendedStyle(), static_cast<DWORD>(TBSTYLE_EX_DRAWDDARROWS));
  ASSERT_EQ(tb.GetButtonCount(), 4);
  TBBUTTON b{};
  tb.GetButton(1, &b);
  EXPECT_EQ(b.fsStyle, BTNS_SEP);
  EXPECT_EQ(b.idCommand, 5) << "the negated id";
  EXPECT_EQ(b.iBitmap, 8) << "8 pixels wide";
  tb.GetButton(3, &b);
  EXPECT_TRUE(b.fsState & TBSTATE_HIDDEN);

  char16_t text[128] = {};
  // TB_GETBUTTONTEXTW is given no buffer size, so the buffer must be large enough for the longest
  // label.
  SendMessageW(tb, TB_GETBUTTONTEXTW, 2182, reinterpret_cast<LPARAM>(text));
  EXPECT_EQ(std::u16string(text).substr(0, 9), u"%d minute") << "the part after the first line feed";
  SendMessageW(tb, TB_GETBUTTONTEXTW, 2224, reinterpret_cast<LPARAM>(text));
  EXPECT_EQ(std::u16string(text), u"");
  SendMessageW(tb, TB_GETBUTTONTEXTW, 501, reinterpret_cast<LPARAM>(text));
  EXPECT_EQ(std::u16string(text), u"");

  kel::win::controls::ToolBarView view;
  ASSERT_TRUE(kel::win::controls::GetToolBarView(tb, &view));
  ASSERT_EQ(view.strips.size(), 1u);
  EXPECT_EQ(view.strips[0].first, strip);
  EXPECT_EQ(view.strips[0].second, 4);
  EXPECT_EQ(view.bitmap.cx, 16);
  // The toolbar goes first because it still refers to the strip. The bitmap stays the test's own
  // to delete.
  DestroyWindow(tb);
  DeleteObject(strip);
}

TEST(ToolBarEx, LoadToolBarBuildsButtonsFromAToolbarResource) {
  Recorder rec;
  // Version 1, 16x15 images, items 301, separator, 302.
  const unsigned char data[] = {1, 0, 16, 0, 15, 0, 3, 0, 0x2D, 0x01, 0, 0, 0x2E, 0x01};
  WTL::CToolBarCtrl tb;
  // The data are little-endian words: four of header, then three items, so 0x2D, 0x01 reads as
  // 0x012D = 301. The true argument asks for a leading separator, which turns the three items into
  // four buttons.
  ASSERT_NE(ToolBarEx::LoadToolBar(tb, rec.hwnd(), data, sizeof data, nullptr, true, WS_CHILD | TBSTYLE_FLAT), nullptr);
  ASSERT_EQ(tb.GetButtonCount(), 4);
  TBBUTTON b{};
  tb.GetButton(0, &b);
  EXPECT_EQ(b.fsStyle, BTNS_SEP);
  EXPECT_EQ(b.iBitmap, 4) << "the leading separator";
  tb.GetButton(3, &b);
  EXPECT_EQ(b.idCommand, 302);
  EXPECT_EQ(b.iBitmap, 1) << "images count real buttons only";
  EXPECT_EQ(b.fsStyle, TBSTYLE_AUTOSIZE);
  // The button is the image plus 7 pixels each way: 16 + 7 = 23 and 15 + 7 = 22.
  EXPECT_EQ(SendMessageW(tb, TB_GETBUTTONSIZE, 0, 0), MAKELONG(23, 22));

  WTL::CToolBarCtrl cut;
  // The header takes 8 bytes and three items take 6 more, so 14 are needed. Ten bytes hold one
  // item only, and not even that one is added.
  ToolBarEx::LoadToolBar(cut, rec.hwnd(), data, 10, nullptr, false, WS_CHILD);
  EXPECT_EQ(cut.GetButtonCount(), 0) << "a resource shorter than its item count leaves the toolbar empty";
  WTL::CToolBarCtrl byId;
  ToolBarEx::LoadToolBar(byId, rec.hwnd(), 4711, false, WS_CHILD);
  EXPECT_EQ(byId.GetButtonCount(), 0);
}

TEST(ToolBarEx, LoadToolBarByIdFindsTheToolbarResourceOfTheResourceLibrary) {
  HMODULE res = LoadLibraryW(u"KelTestRes.dll");
  ASSERT_NE(res, nullptr);
  auto& base = GetShareBaseModule();
  // The resource instance belongs to the shared module, so the previous one is put back after the
  // load. Otherwise later string and toolbar lookups would go to this test library.
  HINSTANCE previous = base.SetResourceInstance(res);
  Recorder rec;
  WTL::CToolBarCtrl tb;
  ASSERT_NE(ToolBarEx::LoadToolBar(tb, rec.hwnd(), 300, false, WS_CHILD | TBSTYLE_FLAT), nullptr);
  base.SetResourceInstance(previous);
  ASSERT_EQ(tb.GetButtonCount(), 3);
  TBBUTTON b{};
  tb.GetButton(0, &b);
  EXPECT_EQ(b.idCommand, 301);
  tb.GetButton(1, &b);
  EXPECT_EQ(b.fsStyle, BTNS_SEP);
  tb.GetButton(2, &b);
  EXPECT_EQ(b.idCommand, 302);
  EXPECT_EQ(b.iBitmap, 1);
  EXPECT_EQ(SendMessageW(tb, TB_GETBUTTONSIZE, 0, 0), MAKELONG(23, 22));
  DestroyWindow(tb);
}

TEST(ToolBarEx, TooltipTextIsTheCommandStringsSecondPart) {
  NMTTDISPINFOW info{};
  // The handler receives only the header, but NMHDR is the first member of the request, so it can
  // reach the text buffer and flags behind it.
  ToolBarEx::OnDefToolTipTextW(2182, &info.hdr);
  std::u16string tip(info.szText);
  EXPECT_EQ(tip.substr(0, 9), u"%d minute");
  // szText holds 80 characters, one of them for the terminating null.
  EXPECT_LE(tip.size(), 79u);
  EXPECT_TRUE(info.uFlags & TTF_DI_SETITEM);

  struct Case {
    UINT id;
    UINT flags;
  } empty[] = {{2224, 0}, {0, 0}, {2182, TTF_IDISHWND}, {99999, 0}};
  for (const Case& c : empty) {
    NMTTDISPINFOW e{};
    // The buffer starts with an x, so an empty tip passes only if the handler writes the
    // terminator itself.
    e.szText[0] = u'x';
    e.uFlags = c.flags;
    EXPECT_EQ(ToolBarEx::OnDefToolTipTextW(c.id, &e.hdr), 0);
    EXPECT_EQ(e.szText[0], 0) << c.id;
    EXPECT_FALSE(e.uFlags & TTF_DI_SETITEM) << c.id;
  }
  ToolBarEx::NMTTDISPINFOA_ narrow{};
  ToolBarEx::OnDefToolTipTextA(2182, &narrow.hdr);
  EXPECT_EQ(std::string(narrow.szText).substr(0, 9), "%d minute");
}

}  // namespace
}  // namespace kel::test
