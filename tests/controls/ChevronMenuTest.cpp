// The frames' menu behind a rebar chevron: the buttons the band cuts off, each with
// its command, its text (label, else the frame's menu, else the command's string) and
// the button's greyed and checked states; the chosen command goes to the frame.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "kelmirshare/controls/bars/ChevronMenu.h"
#include "platform/text/CString.h"
#include "platform/win/Menu.h"
#include "platform/wtl/BarWrappers.h"
#include "tests/controls/Recorder.h"
#include "tests/support/RecordingMenuService.h"

namespace kel::test {
namespace {

constexpr UINT kThemeTop = 33000;  // "Theme top page\nTheme Top" in the strings
constexpr int kNoCommand = 1;      // a message of the strings, without a tooltip part

struct MenuLine {
  UINT id;
  std::u16string text;
  bool separator, grayed, checked;
  bool operator==(const MenuLine&) const = default;
};
void PrintTo(const MenuLine& l, std::ostream* os) {
  *os << l.id << " \"" << CString(l.text.c_str()).ToUtf8() << "\"" << (l.separator ? " separator" : "")
      << (l.grayed ? " greyed" : "") << (l.checked ? " checked" : "");
}
std::vector<MenuLine> Lines(const std::vector<kel::ui::MenuItemSnapshot>& items) {
  std::vector<MenuLine> out;
  for (const auto& i : items) out.push_back({i.id, i.text, i.separator, i.grayed, i.checked});
  return out;
}

// A frame (the recording window, with a menu) whose rebar holds one band with a
// toolbar of 30-pixel buttons and a chevron.
struct ChevronFrame {
  Recorder rec;
  RecordingMenuService menus;
  WTL::CReBarCtrl rebar;
  WTL::CToolBarCtrl toolbar;
  HMENU menu = CreateMenu();

  explicit ChevronFrame(int width) {
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, 104, u"&Fourth\tF4");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
    SetMenu(rec.hwnd(), menu);
    rebar = rec.Create(REBARCLASSNAMEW, CCS_NORESIZE | CCS_NOPARENTALIGN, 59648, width, 40);
    toolbar = CreateWindowExW(0, TOOLBARCLASSNAMEW, u"", WS_CHILD | WS_VISIBLE | CCS_NORESIZE | CCS_NOPARENTALIGN, 0, 0,
                              0, 0, rebar, nullptr, nullptr, nullptr);
    SendMessageW(toolbar, TB_SETBUTTONSIZE, 0, MAKELPARAM(30, 22));
    const struct {
      int id;
      BYTE state, style;
      const char16_t* label;
    } buttons[] = {
        {101, TBSTATE_ENABLED, BTNS_BUTTON, u"Open"},
        // Cut off from here. The first separator leads nothing: it makes no line.
        {0, 0, BTNS_SEP, nullptr},
        {static_cast<int>(kThemeTop), TBSTATE_ENABLED, BTNS_BUTTON, nullptr},  // text from its string
        {0, 0, BTNS_SEP, nullptr},  // two in a row make one line
        {0, 0, BTNS_SEP, nullptr},
        {104, TBSTATE_ENABLED, BTNS_BUTTON, nullptr},         // text from the frame's menu
        {kNoCommand, TBSTATE_ENABLED, BTNS_BUTTON, nullptr},  // no command's string: no item
        {105, TBSTATE_CHECKED, BTNS_CHECK, u"Five"},          // greyed and checked
        {106, TBSTATE_ENABLED | TBSTATE_HIDDEN, BTNS_BUTTON, u"Hidden"},
    };
    for (const auto& b : buttons) {
      TBBUTTON tb{};
      tb.iBitmap = I_IMAGENONE;
      tb.idCommand = b.id;
      tb.fsState = b.state;
      tb.fsStyle = b.style;
      tb.iString = b.label ? reinterpret_cast<INT_PTR>(b.label) : -1;
      toolbar.AddButtons(1, &tb);
    }
    REBARBANDINFOW band{};
    band.cbSize = sizeof band;
    band.fMask = RBBIM_CHILD | RBBIM_STYLE | RBBIM_CHILDSIZE | RBBIM_ID;
    band.fStyle = ToolBarEx::ChevronStyleFor(toolbar);
    band.hwndChild = toolbar;
    band.cyMinChild = 22;
    band.wID = 7;
    rebar.InsertBand(-1, &band);
    rec.answers[RBN_CHEVRONPUSHED] = [this](NMHDR* hdr) -> LRESULT {
      shownMenu = ToolBarEx::ShowChevronMenu(rec.hwnd(), reinterpret_cast<NMREBARCHEVRON*>(hdr));
      return 0;
    };
  }
  // Dispatches what the menu posted.
  void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  bool shownMenu = false;
};

TEST(ChevronMenu, OffersTheCutOffButtonsWithTheirTextsAndStatesAndSendsTheChosenCommandToTheFrame) {
  // The band's toolbar has room for "Open" only, once the chevron takes its place.
  ChevronFrame f(10 + 14 + 40);
  EXPECT_EQ(ToolBarEx::ChevronStyleFor(f.toolbar), static_cast<UINT>(RBBS_USECHEVRON));
  f.menus.Answer(104);
  f.rec.Clear();
  SendMessageW(f.rebar, RB_PUSHCHEVRON, 0, 0);
  ASSERT_TRUE(f.shownMenu);
  ASSERT_EQ(f.menus.shown.size(), 1u);
  const kel::ui::PopupMenuRequest& shown = f.menus.shown[0];
  const std::vector<MenuLine> expected = {
      {kThemeTop, u"Theme Top", false, false, false},
      {0, u"", true, false, false},
      {104, u"&Fourth\tF4", false, false, false},
      {105, u"Five", false, true, true},
  };
  EXPECT_EQ(Lines(shown.items), expected);
  EXPECT_EQ(shown.owner, f.rec.hwnd());
  // Under the chevron, which it leaves uncovered.
  RECT chevron{};
  std::vector<kel::win::controls::ReBarBandView> bands;
  kel::win::controls::GetReBarView(f.rebar, &bands);
  ASSERT_EQ(bands.size(), 1u);
  chevron = bands[0].chevron;
  MapWindowPoints(f.rebar, nullptr, reinterpret_cast<POINT*>(&chevron), 2);
  EXPECT_TRUE(shown.hasExclude);
  EXPECT_TRUE(EqualRect(&shown.exclude, &chevron));
  EXPECT_EQ(shown.pt.x, chevron.left);
  EXPECT_EQ(shown.pt.y, chevron.bottom);

  f.Pump();
  const auto commands = f.rec.Codes(WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(f.rec.events.back().item, 104);
}

TEST(ChevronMenu, AGreyedChoiceOrABandWithNothingCutOffSendsNothing) {
  {
    ChevronFrame f(10 + 14 + 40);
    f.menus.Answer(105);  // greyed: the menu does not take it
    f.rec.Clear();
    SendMessageW(f.rebar, RB_PUSHCHEVRON, 0, 0);
    EXPECT_TRUE(f.shownMenu);
    f.Pump();
    EXPECT_TRUE(f.rec.Codes(WM_COMMAND).empty());
  }
  {
    // Only the hidden button lies beyond: no chevron, and asked anyway nothing shows.
    ChevronFrame f(10 + 400);
    SendMessageW(f.rebar, RB_PUSHCHEVRON, 0, 0);
    EXPECT_FALSE(f.shownMenu);
    NMREBARCHEVRON nm{};
    nm.hdr.hwndFrom = f.rebar;
    nm.hdr.code = RBN_CHEVRONPUSHED;
    EXPECT_FALSE(ToolBarEx::ShowChevronMenu(f.rec.hwnd(), &nm));
    EXPECT_TRUE(f.menus.shown.empty());
  }
  {
    Recorder rec;
    HWND empty = rec.Create(TOOLBARCLASSNAMEW, CCS_NORESIZE | CCS_NOPARENTALIGN, 5, 100, 30);
    EXPECT_EQ(ToolBarEx::ChevronStyleFor(empty), 0u) << "a bar without buttons gets no chevron";
  }
}

}  // namespace
}  // namespace kel::test
