// The navigation bar: its state text written and read (the stored form byte for
// byte, unknown ids, a text that tries to make or name the system item), the layout,
// activation with messages 1025 and 1026, the delimiter drag, the menu and its
// commands, the customise dialog, and a picture.
#include <gtest/gtest.h>

#include <QImage>
#include <functional>

#include "kelmirshare/controls/outlbar/OutlBar2.h"
#include "kelmirshare/controls/outlbar/OutlBar2CustomizeDlg.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/support/RecordingMenuService.h"
#include "tests/ui/UiTestSupport.h"

#include "tests/ui/ScriptedDialog.h"

namespace kel::test {
namespace {

using namespace OutlBar2;

// A host's bar: items 1 "Mail", 5 "Calendar", 6 "Contacts" (hidden), 7 "Notes"
// (small); every content window asked for is a new static child.
class TestBar : public COutlBar2 {
 public:
  // Keeps the bar's two messages in the order they arrive; tests compare the whole list and clear
  // it between steps.
  std::vector<UINT> sent;
  std::vector<HWND> contents;
  // When false, InitItems adds nothing and the test builds its own list.
  bool standardItems = true;
  // Fills the list for a new bar and again on a reset, so the order and the big, small and hidden
  // states given here are the ones a reset returns to.
  void InitItems() override {
    if (!standardItems) return;
    AddItem(1, u"Mail", -1L, -1L);
    AddItem(5, u"Calendar", -1L, -1L);
    AddItemHidden(6, u"Contacts", -1L, -1L);
    AddItemSmall(7, u"Notes", -1L, -1L);
  }
  BEGIN_MSG_MAP(TestBar)
    MESSAGE_HANDLER(WM_OUTLBAR_GETCONTENT, OnGetContent)
    MESSAGE_HANDLER(WM_OUTLBAR_STORESTATE, OnStoreState)
    CHAIN_MSG_MAP(COutlBar2)
  END_MSG_MAP()
  LRESULT OnGetContent(UINT m, WPARAM, LPARAM, BOOL&) {
    sent.push_back(m);
    // While this message runs, the bar still returns the previous content window. The host made
    // it, so the host destroys it before handing over a new one.
    if (GetContentWnd()) ::DestroyWindow(GetContentWnd());
    // Created without WS_VISIBLE and with a token size: placing and showing the window is left to
    // the bar, which the activation test checks.
    HWND w = CreateWindowExW(0, u"Static", u"", WS_CHILD, 0, 0, 10, 10, m_hWnd, nullptr, nullptr, nullptr);
    contents.push_back(w);
    return reinterpret_cast<LRESULT>(w);
  }
  LRESULT OnStoreState(UINT m, WPARAM, LPARAM, BOOL&) {
    sent.push_back(m);
    CString state;
    // The old item is still the active one when this message arrives. Going from item 1 to item 5
    // therefore writes Was 1, and the next line puts it on item 1.
    state.Format(u"<ExtraInfo><Was>%d</Was></ExtraInfo>", static_cast<int>(GetActiveItemC()->GetID()));
    SetSerializeStatusActiveItem(state);
    return 0;
  }
  // Ids in list order, hidden items and the system item included.
  std::vector<long> Order() const {
    std::vector<long> ids;
    for (const auto& i : GetItems()) ids.push_back(i.GetID());
    return ids;
  }
};

class OutlBar : public ::testing::Test {
 protected:
  TestBar bar;
  HWND parent = nullptr;

  void SetUp() override {
    parent = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 500, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    // Some tests use the bar without creating its window, so there may be nothing to destroy. The
    // bar goes before its parent.
    if (bar.IsWindow()) bar.DestroyWindow();
    DestroyWindow(parent);
  }
  void Create(int height = 500) {
    // The items are added before the window exists, so the first layout already has them.
    bar.InitItems();
    RECT rc{0, 0, 220, height};
    ASSERT_NE(bar.Create(parent, rc), nullptr);
  }
  // Press and release at the same point, in client coordinates, sent directly to the bar.
  void Click(POINT p) {
    bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    bar.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
  }
  // Takes the rectangle from the current layout, so the bar must have been created and the result
  // is stale once items move. It works for the system item too.
  POINT CentreOf(long id) {
    const RECT r = bar.GetItemRect(bar.GetItems().FindByID(id));
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
};

// Only the active item has an Active element. The outer ExtraInfo is the bar's own and the inner
// one is the page's text, stored unchanged. State 4 marks a hidden item and 0 a big one.
const char16_t kThreeItems[] =
    u"<OutlBar2><Item><ID>1</ID><State>0</State></Item><Item><ID>5</ID><State>0</State><Active>1</Active>"
    u"<ExtraInfo><ExtraInfo><Type>1366</Type></ExtraInfo></ExtraInfo></Item><Item><ID>6</ID><State>4</State></Item>"
    u"</OutlBar2>";

TEST_F(OutlBar, TheStateTextIsWrittenAsStoredAndReadBack) {
  bar.standardItems = false;
  bar.AddItem(1, u"Mail", -1L, -1L);
  bar.AddItem(5, u"Calendar", -1L, -1L);
  bar.AddItemHidden(6, u"Contacts", -1L, -1L);
  // Activation comes first, because the text set next goes to whichever item is active.
  bar.GetItems().SetActiveItemByID(5);
  bar.SetSerializeStatusActiveItem(u"<ExtraInfo><Type>1366</Type></ExtraInfo>");
  EXPECT_EQ(bar.SerializeStatus(), CString(kThreeItems));

  TestBar other;
  // The second bar starts in another order and with Calendar small, so order, size and active item
  // can match only if they come from the text.
  other.standardItems = false;
  other.AddItemHidden(6, u"Contacts", -1L, -1L);
  other.AddItemSmall(5, u"Calendar", -1L, -1L);
  other.AddItem(1, u"Mail", -1L, -1L);
  other.LoadSerializedStatus(kThreeItems, false);
  // The items named in the text come first in the text's order; the system item, which the text
  // does not name, ends up behind them.
  EXPECT_EQ(other.Order(), (std::vector<long>{1, 5, 6, COutlBar2Item::kSystemId}));
  EXPECT_EQ(other.GetActiveItemC()->GetID(), 5);
  EXPECT_EQ(other.GetActiveItemC()->GetExtraInfo(), CString(u"<ExtraInfo><Type>1366</Type></ExtraInfo>"));
  EXPECT_FALSE(other.GetItems().FindByID(5)->IsSmall());
  EXPECT_TRUE(other.GetItems().FindByID(6)->IsHidden());
  EXPECT_EQ(other.SerializeStatus(), CString(kThreeItems));
}

TEST_F(OutlBar, ReadingSkipsUnknownIdsAndIgnoresEmptyOrForeignTexts) {
  bar.InitItems();
  const std::vector<long> built = bar.Order();
  const CString before = bar.SerializeStatus();
  // The second text would hide Mail with state 4 if the root were not checked; the third breaks
  // off inside an item.
  for (const char16_t* text : {u"", u"<Other><Item><ID>1</ID><State>4</State></Item></Other>", u"<OutlBar2><Item>"}) {
    bar.LoadSerializedStatus(text, false);
    EXPECT_EQ(bar.Order(), built) << CString(text).ToUtf8();
    EXPECT_EQ(bar.SerializeStatus(), before);
  }
  // Read in order: 99 is unknown and skipped, 7 moves to the front and becomes big, 5 has no state
  // and ends the reading, so the state 4 for item 1 is never applied.
  bar.LoadSerializedStatus(u"<OutlBar2><Item><ID>99</ID><State>0</State></Item><Item><ID>7</ID><State>0</State></Item>"
                           u"<Item><ID>5</ID></Item><Item><ID>1</ID><State>4</State></Item></OutlBar2>",
                           false);
  EXPECT_EQ(bar.Order()[0], 7) << "the unknown id takes no position";
  EXPECT_FALSE(bar.GetItems().FindByID(7)->IsSmall());
  EXPECT_FALSE(bar.GetItems().FindByID(1)->IsHidden()) << "reading ends at the item without a state";
}

TEST_F(OutlBar, AStoredTextNeverMakesOrMovesTheSystemItem) {
  bar.InitItems();
  // 13 is 8 + 4 + 1. The bits for hidden (4) and small (1) are taken and the 8 is dropped, so item
  // 1 is written back with state 5.
  bar.LoadSerializedStatus(u"<OutlBar2><Item><ID>1</ID><State>13</State></Item><Item><ID>-8</ID><State>0</State>"
                           u"<Active>1</Active></Item></OutlBar2>",
                           false);
  int system = 0;
  // A second system item made from the text would raise the sum to 2.
  for (const auto& item : bar.GetItems()) system += item.IsSystem() ? 1 : 0;
  EXPECT_EQ(system, 1);
  auto one = bar.GetItems().FindByID(1);
  EXPECT_FALSE(one->IsSystem()) << "bit 8 is not taken from a stored state";
  EXPECT_TRUE(one->IsHidden());
  EXPECT_TRUE(one->IsSmall());
  auto sys = bar.GetItems().FindByID(COutlBar2Item::kSystemId);
  // State 0 would have made the item visible if the text applied to it, so staying hidden shows
  // that its entry was ignored.
  EXPECT_TRUE(sys->IsSystem() && sys->IsHidden());
  EXPECT_NE(bar.GetActiveItemC(), sys) << "the system item is not activated by a text";
  EXPECT_NE(bar.SerializeStatus().Find(u"<ID>1</ID><State>5</State>"), -1);
  EXPECT_EQ(bar.SerializeStatus().Find(u"<ID>-8</ID>"), -1);
}

TEST_F(OutlBar, ItemsMovedByResizeAreStoredAsBigAndHiddenAppendsAreNeverActive) {
  bar.standardItems = false;
  bar.AddItemHidden(3, u"Tasks", -1L, -1L);
  // A hidden item does not become active even when it is the only one, so no Active element is
  // written.
  EXPECT_EQ(bar.SerializeStatus(), CString(u"<OutlBar2><Item><ID>3</ID><State>4</State></Item></OutlBar2>"));
  // The first item added that is not hidden becomes active by itself, without a call to
  // SetActiveItem.
  bar.AddItem(4, u"Files", -1L, -1L);
  // Being small for lack of room is kept apart from being small by choice. Files is still written
  // with state 0 and the hidden Tasks with 4, so a low window does not change the stored
  // arrangement.
  bar.GetItems().FindByID(4)->SetSmallResize();
  bar.GetItems().FindByID(3)->SetSmallResize();
  EXPECT_EQ(bar.SerializeStatus(), CString(u"<OutlBar2><Item><ID>3</ID><State>4</State></Item><Item><ID>4</ID>"
                                           u"<State>0</State><Active>1</Active></Item></OutlBar2>"));
}

TEST_F(OutlBar, LayoutStacksHeaderContentDelimiterButtonsAndSmallRow) {
  Create();
  const int h = bar.GetDraw().GetBtnHeight();
  ASSERT_GT(h, 0);
  // Mail, Calendar and the row for small items make three heights, less one pixel.
  EXPECT_EQ(bar.GetButtonsAreaHeight(), 3 * h - 1) << "two big buttons and the small row";
  RECT content{};
  bar.GetContentRect(content);
  EXPECT_EQ(content.top, 1 + bar.GetDraw().GetHeaderHeight());
  EXPECT_EQ(content.bottom, bar.GetDelimiterRect().top);
  EXPECT_EQ(bar.GetDelimiterRect().bottom - bar.GetDelimiterRect().top, COutlBar2::kDelimiter);
  const RECT mail = bar.GetItemRect(bar.GetItems().FindByID(1));
  const RECT calendar = bar.GetItemRect(bar.GetItems().FindByID(5));
  EXPECT_EQ(mail.top, bar.GetDelimiterRect().bottom);
  EXPECT_EQ(calendar.top, mail.bottom);
  // The bar is 500 high, so its last pixel row is 499. With a button height of 30 the last big
  // button would end at 470, leaving 30 for the small row.
  EXPECT_EQ(calendar.bottom, 499 - h + 1) << "the small row starts where the last button ends";
  const RECT hidden = bar.GetItemRect(bar.GetItems().FindByID(6));
  // A hidden item gets a rectangle without width, so no point can fall inside it.
  EXPECT_EQ(hidden.right, hidden.left);
  EXPECT_EQ(bar.HitTest(CentreOf(7))->GetID(), 7);
  EXPECT_EQ(bar.HitTest(POINT{100, 40}), bar.GetItems().end()) << "the content area hits nothing";
}

TEST_F(OutlBar, ActivationAsksForContentAndStoresTheOldPage) {
  Create();
  // Mail is already active as the first visible item but has no content window yet. The bar asks
  // for one and has no old page to store.
  bar.SetActiveItem(1);
  EXPECT_EQ(bar.sent, (std::vector<UINT>{COutlBar2::WM_OUTLBAR_GETCONTENT})) << "the first content of the active item";
  bar.sent.clear();
  bar.SetActiveItem(1);
  EXPECT_TRUE(bar.sent.empty()) << "already active with a content window";

  Click(CentreOf(5));
  // The order matters: the old page's state has to be stored before the request for new content,
  // because the host destroys the old window while answering it.
  EXPECT_EQ(bar.sent, (std::vector<UINT>{COutlBar2::WM_OUTLBAR_STORESTATE, COutlBar2::WM_OUTLBAR_GETCONTENT}));
  EXPECT_EQ(bar.GetActiveItemC()->GetID(), 5);
  EXPECT_EQ(bar.GetItems().FindByID(1)->GetExtraInfo(), CString(u"<ExtraInfo><Was>1</Was></ExtraInfo>"));
  RECT content{}, placed{};
  bar.GetContentRect(content);
  ::GetWindowRect(bar.GetContentWnd(), &placed);
  POINT origin{0, 0};
  ::ClientToScreen(bar.m_hWnd, &origin);
  // The content window sits one pixel inside the content area at top and bottom. Its rectangle is
  // in screen coordinates, hence the subtraction of the client origin.
  EXPECT_EQ(placed.top - origin.y, content.top + 1);
  EXPECT_EQ(placed.bottom - origin.y, content.bottom - 1);
  EXPECT_TRUE(::GetWindowLongW(bar.GetContentWnd(), GWL_STYLE) & WS_VISIBLE);

  bar.sent.clear();
  Click(CentreOf(5));
  EXPECT_TRUE(bar.sent.empty()) << "a click on the active item";
  bar.SetActiveItem(42);
  EXPECT_TRUE(bar.sent.empty()) << "an unknown id";
}

TEST_F(OutlBar, TheDelimiterMovesOneButtonPerButtonHeight) {
  Create();
  const int h = bar.GetDraw().GetBtnHeight();
  const RECT d = bar.GetDelimiterRect();
  // The press lands two pixels below the delimiter's top edge, inside the delimiter, which starts
  // the drag.
  bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, d.top + 2));
  bar.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, d.top + h - 1));
  EXPECT_EQ(bar.GetItems().GetNormalVisItems(), 2) << "less than one button height";
  // This point is h + 1 below the delimiter's old top but only h - 1 below the press, and that is
  // enough to move one button.
  bar.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, d.top + h + 1));
  EXPECT_EQ(bar.GetItems().GetNormalVisItems(), 1);
  EXPECT_TRUE(bar.GetItems().FindByID(5)->IsSmall()) << "the last big button goes first";
  // The delimiter has moved with the button, so its position is read again. One full height above
  // it brings the button back.
  const int top = bar.GetDelimiterRect().top;
  bar.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, top - h));
  EXPECT_EQ(bar.GetItems().GetNormalVisItems(), 2);
  EXPECT_FALSE(bar.GetItems().FindByID(5)->IsSmall()) << "the first small item comes back";
  bar.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(100, top - h));
  // Three heights down would move buttons if the drag were still on.
  bar.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(100, top + 3 * h));
  EXPECT_EQ(bar.GetItems().GetNormalVisItems(), 2) << "the drag has ended";
}

TEST_F(OutlBar, TheMenuGreysWhatCannotChangeAndListsTheItems) {
  Create();
  // Has to exist before the menu opens, since it records the menu and gives the answer in place of
  // a user.
  RecordingMenuService menus;
  const POINT chevron = CentreOf(COutlBar2Item::kSystemId);
  // Commands for single items are the negated ids, so -6 is Contacts. The answer is set before the
  // click because the menu runs inside it.
  menus.Answer(static_cast<UINT>(-6));
  Click(chevron);
  ASSERT_EQ(menus.shown.size(), 1u);
  const auto& items = menus.shown[0].items;
  EXPECT_FALSE(FindItem(items, COutlBar2::ID_SHOW_MORE)->grayed) << "Notes is small";
  EXPECT_FALSE(FindItem(items, COutlBar2::ID_SHOW_FEWER)->grayed);
  const auto* contacts = FindItem(items, static_cast<UINT>(-6));
  ASSERT_NE(contacts, nullptr);
  EXPECT_FALSE(contacts->checked) << "hidden";
  EXPECT_TRUE(FindItem(items, static_cast<UINT>(-1))->checked);
  EXPECT_EQ(FindItem(items, 34297), nullptr) << "the placeholder is gone";
  EXPECT_FALSE(bar.GetItems().FindByID(6)->IsHidden()) << "the chosen item is shown";
  // Contacts joins Mail and Calendar as a big button, which makes three.
  EXPECT_EQ(bar.GetItems().GetNormalVisItems(), 3);

  // No small item: "more" is greyed; no big one: "fewer" is.
  bar.OnMenuCommand(COutlBar2::ID_SHOW_MORE);
  EXPECT_FALSE(bar.GetItems().IsVisSmallPresent());
  bar.ShowMenu(chevron);
  EXPECT_TRUE(FindItem(menus.shown.back().items, COutlBar2::ID_SHOW_MORE)->grayed);
  // The host has four items, so four rounds are enough to leave no big button, whatever the state
  // before.
  for (int i = 0; i < 4; ++i) bar.OnMenuCommand(COutlBar2::ID_SHOW_FEWER);
  EXPECT_FALSE(bar.GetItems().IsVisBigPresent());
  bar.ShowMenu(chevron);
  EXPECT_TRUE(FindItem(menus.shown.back().items, COutlBar2::ID_SHOW_FEWER)->grayed);
  EXPECT_FALSE(FindItem(menus.shown.back().items, COutlBar2::ID_SHOW_MORE)->grayed);
}

// The customise dialog driven step by step after it opened.
class ScriptedCustomizeDlg : public ScriptedDialog<COutlBar2CustomizeDlg> {
 public:
  using ScriptedDialog::ScriptedDialog;
  // Opens the dialog's list to the steps, which read rows and set ticks as a user would.
  MListViewCtrl& List() { return m_list; }
  void Command(UINT id) { SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  bool Enabled(int id) { return ::IsWindowEnabled(GetDlgItem(id)); }
};

TEST_F(OutlBar, TheCustomiseDialogReordersShowsAndHidesKeepingTheActiveItem) {
  Create();
  bar.SetActiveItem(5);
  std::vector<CString> rows;
  // Both start with the opposite of what is expected, so the test fails if the first step never
  // runs.
  bool upAtFirst = true, downAtFirst = false;
  ScriptedCustomizeDlg dialog(bar);
  // The steps run while DoModal holds the test below. They only gather values, and the checks
  // follow once the dialog has closed.
  dialog.steps = {
      [&](auto&) {
        // The step's own argument is ignored, because List, Command and Enabled belong to the
        // derived class.
        ScriptedCustomizeDlg& d = dialog;
        for (int i = 0; i < d.List().GetItemCount(); ++i) rows.push_back(d.List().GetItemText(i, 0));
        upAtFirst = d.Enabled(COutlBar2CustomizeDlg::IDC_UP);
        downAtFirst = d.Enabled(COutlBar2CustomizeDlg::IDC_DOWN);
        d.List().SelectItem(1);  // Calendar
        // Swaps Calendar with Mail, giving Calendar, Mail, Contacts, Notes. The row numbers in the
        // next two lines count in this new order.
        d.Command(COutlBar2CustomizeDlg::IDC_UP);
        d.List().SetCheckState(2, TRUE);   // Contacts
        d.List().SetCheckState(1, FALSE);  // Mail, now second
      },
      [&](auto&) {
        ScriptedCustomizeDlg& d = dialog; d.Command(IDOK); },
  };
  EXPECT_EQ(dialog.DoModal(parent), IDOK);
  EXPECT_EQ(rows, (std::vector<CString>{u"Mail", u"Calendar", u"Contacts", u"Notes"}));
  EXPECT_FALSE(upAtFirst);
  EXPECT_TRUE(downAtFirst);
  const std::vector<long> order = bar.Order();
  // Only the host's four items are compared; the list also holds the system item, which the dialog
  // does not show.
  EXPECT_EQ(std::vector<long>(order.begin(), order.begin() + 4), (std::vector<long>{5, 1, 6, 7}));
  EXPECT_TRUE(bar.GetItems().FindByID(1)->IsHidden());
  EXPECT_FALSE(bar.GetItems().FindByID(6)->IsHidden());
  EXPECT_EQ(bar.GetActiveItemC()->GetID(), 5);
}

TEST_F(OutlBar, ResetGoesBackToTheHostsItems) {
  Create();
  bar.SetActiveItem(5);
  bar.GetItems().FindByID(1)->SetHidden(true);
  bar.GetItems().FindByID(7)->SetBig();
  bar.RunResetItems();
  // A reset puts the system item in front and the host's items behind it in the order InitItems
  // adds them, while reading a text leaves it at the back.
  EXPECT_EQ(bar.Order(), (std::vector<long>{COutlBar2Item::kSystemId, 1, 5, 6, 7}));
  EXPECT_FALSE(bar.GetItems().FindByID(1)->IsHidden());
  EXPECT_TRUE(bar.GetItems().FindByID(7)->IsSmall());
  // The active item is kept across the rebuild, although a fresh list would start with Mail.
  EXPECT_EQ(bar.GetActiveItemC()->GetID(), 5);
}

TEST_F(OutlBar, Picture) {
  Create(420);
  // The picture assumes that both big buttons still fit at this height; if not, the test stops
  // here instead of failing on an unclear image.
  ASSERT_EQ(bar.GetItems().GetNormalVisItems(), 2);
  bar.SetActiveItem(5);
  // The pointer rests on Mail while Calendar is active, so one picture covers both looks.
  bar.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(CentreOf(1).x, CentreOf(1).y));
  ExpectMatchesGolden(GrabWindow(bar.m_hWnd), "outlbar.png");
}

}  // namespace
}  // namespace kel::test
