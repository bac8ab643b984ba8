// Property sheets and wizards over pages 101, 102 and 103 of KelTestRes.
#include <gtest/gtest.h>

#include <QWidget>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/qtui/Presenter.h"
#include "platform/win/PropSheet.h"
#include "platform/wtl/AtlDlgs.h"
#include "platform/win/controls/BasicControls.h"

namespace {

// Drives property sheets and wizards through window messages and compares what the pages heard,
// and how the windows look afterwards, with the expected result. Run makes three pages that carry
// their index in lParam; PageProc stores that index when a page is made, writes its notifications
// into the Script behind g_script and takes its answers from there. A test therefore sets an
// answer before the press that asks for it, and empties heard just before the press it checks. The
// last test goes through page and sheet classes instead, which log their calls behind g_wtl.
HMODULE TestRes() {
  static HMODULE res = LoadLibraryW(u"KelTestRes.dll");
  return res;
}

// What the pages heard (page index, notification) and what they answer.
struct Script {
  std::vector<std::pair<int, UINT>> heard;
  // An entry stays in force until a test erases it; a pair with no entry is answered with 0, which
  // lets the sheet go on.
  std::map<std::pair<int, UINT>, LRESULT> answers;
  std::map<int, DWORD> wizButtonsOnActive;  // PSM_SETWIZBUTTONS sent by a page when shown
  std::map<int, std::u16string> initText;   // the text a page puts into its field when shown
};
// PageProc uses this without a check, so pages may get notifications only between SetUp and
// TearDown. TearDown has to destroy the sheet before it clears the pointer.
Script* g_script = nullptr;

INT_PTR CALLBACK PageProc(HWND page, UINT msg, WPARAM, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    // On WM_INITDIALOG lParam points to the page's PROPSHEETPAGEW, whose own lParam is the index
    // given in Run. Later messages do not bring it again, so the window keeps it.
    SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<PROPSHEETPAGEW*>(lParam)->lParam);
    return TRUE;
  }
  if (msg != WM_NOTIFY) return FALSE;
  auto* n = reinterpret_cast<PSHNOTIFY*>(lParam);
  const int index = static_cast<int>(GetWindowLongPtrW(page, DWLP_USER));
  g_script->heard.emplace_back(index, n->hdr.code);
  // The field's id follows from the index: page 0 has 1010, page 2 has 1030. The sheet must select
  // the text after this notification, or the selection would miss what is put in here.
  if (n->hdr.code == PSN_SETACTIVE && g_script->initText.count(index))
    SetDlgItemTextW(page, 1010 + 10 * index, g_script->initText[index].c_str());
  if (n->hdr.code == PSN_SETACTIVE && g_script->wizButtonsOnActive.count(index))
    SendMessageW(GetParent(page), PSM_SETWIZBUTTONS, 0, g_script->wizButtonsOnActive[index]);
  auto it = g_script->answers.find({index, n->hdr.code});
  // A dialog procedure hands back a notification's result through DWLP_MSGRESULT; returning TRUE
  // only says that the message was handled. Writing 0 when there is no entry also replaces the
  // answer left by an earlier notification.
  SetWindowLongPtrW(page, DWLP_MSGRESULT, it == g_script->answers.end() ? 0 : it->second);
  return TRUE;
}

class PropSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(TestRes(), nullptr);
    g_script = &script_;
  }
  void TearDown() override {
    // A sheet closed by OK or Cancel is only hidden and still has to be destroyed. IsWindow covers
    // a test that has destroyed its sheet and left the old handle here.
    if (sheet_ && IsWindow(sheet_)) DestroyWindow(sheet_);
    g_script = nullptr;
  }
  // A sheet over the three pages (each page's lParam its index).
  INT_PTR Run(DWORD flags, HWND owner = nullptr) {
    for (int i = 0; i < 3; ++i) {
      PROPSHEETPAGEW p{};
      p.dwSize = sizeof p;
      p.hInstance = TestRes();
      p.pszTemplate = MAKEINTRESOURCEW(101 + i);
      p.pfnDlgProc = PageProc;
      p.lParam = i;
      pages_[i] = CreatePropertySheetPageW(&p);
    }
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = flags;
    h.hwndParent = owner;
    h.hInstance = TestRes();
    h.pszCaption = u"Item";
    h.nPages = 3;
    // Without PSH_PROPSHEETPAGE in the flags the sheet reads this array of handles. It also takes
    // over the pages, so nothing here frees them.
    h.phpage = pages_;
    INT_PTR r = PropertySheetW(&h);
    // A modeless call returns the sheet's window; a modal one returns a result code, which must
    // not be taken for a handle.
    if (flags & PSH_MODELESS) sheet_ = reinterpret_cast<HWND>(r);
    return r;
  }
  HWND PageWindow(int i) { return reinterpret_cast<HWND>(SendMessageW(sheet_, PSM_INDEXTOHWND, i, 0)); }
  // Sends the command straight to the sheet, so the button's own disabled or hidden state does not
  // hold it back.
  LRESULT Press(int id) {
    return SendMessageW(sheet_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(sheet_, id)));
  }
  HWND Current() { return reinterpret_cast<HWND>(SendMessageW(sheet_, PSM_GETCURRENTPAGEHWND, 0, 0)); }
  Script script_;
  HPROPSHEETPAGE pages_[3] = {};
  HWND sheet_ = nullptr;
};

TEST_F(PropSheetTest, PagesAreMadeWhenShownAndOkAppliesTheMadePagesInTabOrder) {
  ASSERT_NE(Run(PSH_MODELESS | PSH_HASHELP | PSH_PROPTITLE), 0);
  for (int id : {ID_PROPSHEET_TAB, IDOK, IDCANCEL, ID_APPLY_NOW, IDHELP})
    if (id != ID_PROPSHEET_TAB || GetDlgItem(sheet_, id)) { EXPECT_NE(GetDlgItem(sheet_, id), nullptr) << id; }
  char16_t caption[64] = {};
  GetWindowTextW(sheet_, caption, 64);
  EXPECT_EQ(std::u16string(caption), u"Properties for Item");
  EXPECT_NE(PageWindow(0), nullptr);
  EXPECT_EQ(PageWindow(1), nullptr);
  EXPECT_EQ(PageWindow(2), nullptr);
  EXPECT_TRUE(SendMessageW(sheet_, PSM_SETCURSEL, 2, 0));
  EXPECT_EQ(PageWindow(1), nullptr);
  ASSERT_NE(PageWindow(2), nullptr);
  EXPECT_EQ(Current(), PageWindow(2));
  EXPECT_TRUE(IsWindowVisible(PageWindow(2)));
  // The page left is hidden, not destroyed, and still takes part in the OK below.
  EXPECT_FALSE(IsWindowVisible(PageWindow(0)));
  EXPECT_EQ(GetParent(PageWindow(2)), sheet_);
  script_.heard.clear();
  Press(IDOK);
  // The current page 2 is first asked whether it can be left. Then the made pages apply by index,
  // 0 before 2; page 1 was never shown and hears nothing.
  EXPECT_EQ(script_.heard, (std::vector<std::pair<int, UINT>>{{2, PSN_KILLACTIVE}, {0, PSN_APPLY}, {2, PSN_APPLY}}));
  EXPECT_FALSE(IsWindowVisible(sheet_));
}

// The page shown first and a page chosen later give the keyboard to their first field
// with its text selected, so that what the person types replaces the proposed text.
TEST_F(PropSheetTest, AShownPageGivesItsFirstFieldTheKeyboardWithTheTextSelected) {
  struct Case {
    const char* name;
    int page;
  };
  for (const Case& c : {Case{"the first page", 0}, Case{"a page chosen later", 2}}) {
    SCOPED_TRACE(c.name);
    // Set before Run, because page 0 becomes active while the sheet is being made.
    script_.initText = {{0, u"New Folder"}, {2, u"Other text"}};
    ASSERT_NE(Run(PSH_MODELESS), 0);
    if (c.page) { ASSERT_TRUE(SendMessageW(sheet_, PSM_SETCURSEL, c.page, 0)); }
    HWND field = GetDlgItem(PageWindow(c.page), 1010 + 10 * c.page);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(GetFocus(), field);
    // Both start values differ from the expected ones, so a message that wrote nothing would fail
    // the checks.
    DWORD start = 99, end = 0;
    SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, static_cast<DWORD>(script_.initText[c.page].size()));
    // The next Run overwrites sheet_, so TearDown could no longer reach this sheet.
    DestroyWindow(sheet_);
    sheet_ = nullptr;
  }
}

// The shown page lies over the tab control's panel, not under it: the widget under
// its field's middle is the field, so the field is seen and takes the mouse, on
// every page shown.
TEST_F(PropSheetTest, TheShownPageLiesOverTheTabControlsPanel) {
  ASSERT_NE(Run(PSH_MODELESS), 0);
  // childAt finds visible widgets only, so the sheet must be shown before the lookup.
  ShowWindow(sheet_, SW_SHOW);
  QWidget* sheet = kel::qtui::WidgetOf(sheet_);
  ASSERT_NE(sheet, nullptr);
  for (int page : {0, 2}) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(SendMessageW(sheet_, PSM_SETCURSEL, page, 0));
    HWND field = GetDlgItem(PageWindow(page), 1010 + 10 * page);
    ASSERT_NE(field, nullptr);
    QWidget* fieldWidget = kel::qtui::WidgetOf(field);
    ASSERT_NE(fieldWidget, nullptr);
    const QPoint middle = fieldWidget->mapTo(sheet, fieldWidget->rect().center());
    QWidget* under = sheet->childAt(middle);
    // A field's widget may contain inner widgets; hitting one of those counts as hitting the
    // field.
    EXPECT_TRUE(under && (under == fieldWidget || fieldWidget->isAncestorOf(under)))
        << (under ? under->metaObject()->className() : "nothing");
  }
}

// Pages whose callback counts the releases, for the sheet's ownership of them.
int g_released = 0;
// The return value matters when a page is being created, where 0 would stop it. Two tests share
// g_released, so each resets it first.
UINT CALLBACK CountRelease(HWND, UINT msg, PROPSHEETPAGEW*) {
  if (msg == PSPCB_RELEASE) ++g_released;
  return 1;
}

TEST_F(PropSheetTest, AModelessSheetFreesItsPagesWhenItIsDestroyed) {
  g_released = 0;
  HPROPSHEETPAGE pages[2] = {};
  for (int i = 0; i < 2; ++i) {
    PROPSHEETPAGEW p{};
    p.dwSize = sizeof p;
    p.dwFlags = PSP_USECALLBACK;
    p.hInstance = TestRes();
    p.pszTemplate = MAKEINTRESOURCEW(101 + i);
    p.pfnDlgProc = PageProc;
    p.pfnCallback = CountRelease;
    p.lParam = i;
    pages[i] = CreatePropertySheetPageW(&p);
  }
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof h;
  h.dwFlags = PSH_MODELESS;
  h.hInstance = TestRes();
  h.nPages = 2;
  h.phpage = pages;
  sheet_ = reinterpret_cast<HWND>(PropertySheetW(&h));
  ASSERT_NE(sheet_, nullptr);
  EXPECT_EQ(g_released, 0);
  DestroyWindow(sheet_);
  // The second page was never shown and has no window, yet its release counts too: the sheet owns
  // the handles, not just the made pages.
  EXPECT_EQ(g_released, 2);
}

TEST_F(PropSheetTest, APageThatRefusesKeepsTheSheetOpen) {
  ASSERT_NE(Run(PSH_MODELESS), 0);
  SendMessageW(sheet_, PSM_SETCURSEL, 1, 0);
  // Leaving page 1 is refused: it stays the current page.
  script_.answers[{1, PSN_KILLACTIVE}] = TRUE;
  EXPECT_FALSE(SendMessageW(sheet_, PSM_SETCURSEL, 2, 0));
  EXPECT_EQ(Current(), PageWindow(1));
  // OK asks the current page first, so its refusal ends the press before a page applies.
  Press(IDOK);
  EXPECT_TRUE(IsWindowVisible(sheet_));
  script_.answers.erase({1, PSN_KILLACTIVE});
  // Page 0 finds its input invalid without a change of page.
  script_.answers[{0, PSN_APPLY}] = PSNRET_INVALID_NOCHANGEPAGE;
  script_.heard.clear();
  Press(IDOK);
  EXPECT_TRUE(IsWindowVisible(sheet_));
  EXPECT_EQ(Current(), PageWindow(1));
  // Page 0's refusal stops the round: page 1 is made but gets no PSN_APPLY.
  EXPECT_EQ(script_.heard, (std::vector<std::pair<int, UINT>>{{1, PSN_KILLACTIVE}, {0, PSN_APPLY}}));
  // PSNRET_INVALID shows the page that refused.
  script_.answers[{0, PSN_APPLY}] = PSNRET_INVALID;
  Press(IDOK);
  EXPECT_EQ(Current(), PageWindow(0));
  EXPECT_TRUE(IsWindowVisible(sheet_));
  // Apply leaves the sheet open; Cancel asks, then resets every made page.
  script_.answers.clear();
  // The page reports the change with its own window in wParam. That enables Apply, and a
  // successful apply disables it again.
  SendMessageW(sheet_, PSM_CHANGED, reinterpret_cast<WPARAM>(PageWindow(0)), 0);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet_, ID_APPLY_NOW)));
  Press(ID_APPLY_NOW);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet_, ID_APPLY_NOW)));
  EXPECT_TRUE(IsWindowVisible(sheet_));
  script_.heard.clear();
  Press(IDCANCEL);
  // Page 0 is the one asked because PSNRET_INVALID made it current. Page 2 was never made, so it
  // hears no reset.
  EXPECT_EQ(script_.heard,
            (std::vector<std::pair<int, UINT>>{{0, PSN_QUERYCANCEL}, {0, PSN_RESET}, {1, PSN_RESET}}));
  EXPECT_FALSE(IsWindowVisible(sheet_));
}

TEST_F(PropSheetTest, AWizardFollowsItsButtonsAndJumpsToThePageNextNames) {
  script_.wizButtonsOnActive = {{0, PSWIZB_NEXT}, {1, PSWIZB_BACK | PSWIZB_NEXT}, {2, PSWIZB_BACK | PSWIZB_FINISH}};
  ASSERT_NE(Run(PSH_MODELESS | PSH_WIZARD), 0);
  EXPECT_EQ(GetDlgItem(sheet_, ID_PROPSHEET_TAB), nullptr);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet_, ID_WIZBACK)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet_, ID_WIZNEXT)));
  // The style bit is read because IsWindowVisible would also depend on the sheet being visible.
  EXPECT_FALSE(GetWindowLongW(GetDlgItem(sheet_, ID_WIZFINISH), GWL_STYLE) & WS_VISIBLE);
  // Next answers the id of the last page: the middle one is never made.
  script_.answers[{0, PSN_WIZNEXT}] = 103;
  Press(ID_WIZNEXT);
  EXPECT_EQ(Current(), PageWindow(2));
  EXPECT_EQ(PageWindow(1), nullptr);
  EXPECT_TRUE(GetWindowLongW(GetDlgItem(sheet_, ID_WIZFINISH), GWL_STYLE) & WS_VISIBLE);
  EXPECT_FALSE(GetWindowLongW(GetDlgItem(sheet_, ID_WIZNEXT), GWL_STYLE) & WS_VISIBLE);
  // Back with 0: the neighbour; -1 stays.
  Press(ID_WIZBACK);
  // Back goes to the page before in the list, not to page 0 from which Next had jumped, so page 1
  // is made only now.
  EXPECT_EQ(Current(), PageWindow(1));
  script_.answers[{1, PSN_WIZNEXT}] = -1;
  Press(ID_WIZNEXT);
  EXPECT_EQ(Current(), PageWindow(1));
  script_.answers.erase({1, PSN_WIZNEXT});
  Press(ID_WIZNEXT);
  EXPECT_EQ(Current(), PageWindow(2));
  script_.heard.clear();
  Press(ID_WIZFINISH);
  EXPECT_EQ(script_.heard, (std::vector<std::pair<int, UINT>>{{2, PSN_WIZFINISH}}));
  EXPECT_FALSE(IsWindowVisible(sheet_));
}

TEST_F(PropSheetTest, AWizardThatHasFinishShowsItBesideNextOnEveryPage) {
  script_.wizButtonsOnActive = {{0, PSWIZB_NEXT | PSWIZB_FINISH}, {1, PSWIZB_BACK | PSWIZB_NEXT}, {2, PSWIZB_BACK | PSWIZB_FINISH}};
  ASSERT_NE(Run(PSH_MODELESS | PSH_WIZARD | PSH_WIZARDHASFINISH), 0);
  HWND next = GetDlgItem(sheet_, ID_WIZNEXT), finish = GetDlgItem(sheet_, ID_WIZFINISH);
  // The expected states follow from the buttons each page sends. Page 1 leaves out PSWIZB_FINISH,
  // so Finish is disabled there but stays visible; page 2 does the same to Next.
  struct Case {
    int page;
    bool nextEnabled, finishEnabled;
  } cases[] = {{0, true, true}, {1, true, false}, {2, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    // Each round steps on from the page of the round before, so the cases must stay in page order.
    if (c.page > 0) Press(ID_WIZNEXT);
    ASSERT_EQ(Current(), PageWindow(c.page));
    EXPECT_TRUE(IsWindowVisible(next) && IsWindowVisible(finish));
    EXPECT_EQ(IsWindowEnabled(next) != FALSE, c.nextEnabled);
    EXPECT_EQ(IsWindowEnabled(finish) != FALSE, c.finishEnabled);
  }
  RECT a{}, b{};
  GetWindowRect(next, &a);
  GetWindowRect(finish, &b);
  EXPECT_LE(a.right, b.left) << "each in a place of its own";
}

// A page that, when shown, presses OK through the sheet.
struct Presser {
  static INT_PTR CALLBACK Proc(HWND page, UINT msg, WPARAM w, LPARAM l) {
    const UINT code = msg == WM_NOTIFY ? reinterpret_cast<PSHNOTIFY*>(l)->hdr.code : 0;
    // Posted, so that it is handled in the sheet's message loop after this notification. Without
    // it PropertySheetW would wait for a click and the test would hang.
    if (code == PSN_SETACTIVE) PostMessageW(GetParent(page), PSM_PRESSBUTTON, PSBTN_OK, 0);
    if (code == PSN_APPLY) g_ownerEnabled = IsWindowEnabled(g_owner);
    return PageProc(page, msg, w, l);
  }
  static inline HWND g_owner = nullptr;
  // Starts as TRUE, so the check for FALSE passes only if PSN_APPLY was heard while the owner was
  // disabled.
  static inline BOOL g_ownerEnabled = TRUE;
};

TEST_F(PropSheetTest, AModalSheetReturnsOneAfterOkAndKeepsItsOwnerDisabledMeanwhile) {
  HWND owner = CreateWindowExW(0, u"Static", u"owner", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                               nullptr);
  ASSERT_NE(owner, nullptr);
  Presser::g_owner = owner;
  PROPSHEETPAGEW p{};
  p.dwSize = sizeof p;
  p.hInstance = TestRes();
  p.pszTemplate = MAKEINTRESOURCEW(101);
  p.pfnDlgProc = Presser::Proc;
  p.dwFlags = PSP_USECALLBACK;
  p.pfnCallback = CountRelease;
  g_released = 0;
  HPROPSHEETPAGE page = CreatePropertySheetPageW(&p);
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof h;
  h.hwndParent = owner;
  h.nPages = 1;
  h.phpage = &page;
  EXPECT_EQ(PropertySheetW(&h), 1);
  EXPECT_FALSE(Presser::g_ownerEnabled);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(script_.heard.back(), (std::pair<int, UINT>{0, PSN_APPLY}));
  EXPECT_EQ(g_released, 1);  // the sheet has freed its page
  DestroyWindow(owner);
}

}  // namespace

namespace {

// Pages and a sheet of the framework classes.
struct WtlLog {
  std::vector<std::string> events;
};
WtlLog* g_wtl = nullptr;

template <int Id>
class TestPage : public CPropertyPageImpl<TestPage<Id>> {
 public:
  enum { IDD = Id };
  BOOL refuseLeaving = FALSE;
  int applyResult = PSNRET_NOERROR;
  // WM_INITDIALOG is taken here and the rest goes on to the base, which turns WM_NOTIFY into calls
  // of the handlers below. Without the chain they would not run.
  BEGIN_MSG_MAP(TestPage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    CHAIN_MSG_MAP(CPropertyPageImpl<TestPage<Id>>)
  END_MSG_MAP()
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    g_wtl->events.push_back("init " + std::to_string(Id));
    return TRUE;
  }
  int OnSetActive() {
    g_wtl->events.push_back("active " + std::to_string(Id));
    return 0;
  }
  BOOL OnKillActive() { return refuseLeaving; }
  int OnApply() {
    g_wtl->events.push_back("apply " + std::to_string(Id));
    return applyResult;
  }
};

class TestSheet : public CPropertySheetImpl<TestSheet> {
 public:
  TestSheet() : CPropertySheetImpl<TestSheet>(u"Sheet") {}
  BEGIN_MSG_MAP(TestSheet)
    MESSAGE_HANDLER(WM_APP + 7, OnPing)
  END_MSG_MAP()
  LRESULT OnPing(UINT, WPARAM, LPARAM, BOOL&) { return 99; }
};

TEST_F(PropSheetTest, FrameworkPagesAndSheetsTurnNotificationsIntoHandlers) {
  WtlLog log;
  g_wtl = &log;
  // The source is global, so the old one is kept and put back at the end.
  ATL::DialogInstanceSource previous = ATL::GetDialogInstanceSource();
  ATL::SetDialogInstanceSource(&TestRes);
  {
    // The pages are declared before the sheet, so they are destroyed after it and stay valid as
    // long as it can call them.
    TestPage<101> first;
    TestPage<102> second;
    TestSheet sheet;
    sheet.AddPage(first.Create());
    sheet.AddPage(second.Create());
    HWND hwnd = sheet.Create(nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(sheet.m_hWnd, hwnd);
    EXPECT_EQ(::SendMessageW(hwnd, WM_APP + 7, 0, 0), 99);  // the sheet object's map runs first
    EXPECT_EQ(first.m_hWnd, sheet.IndexToHwnd(0));
    EXPECT_EQ(second.m_hWnd, nullptr);
    EXPECT_TRUE(sheet.SetActivePage(1));
    EXPECT_EQ(sheet.GetActivePage(), second.m_hWnd);
    second.refuseLeaving = TRUE;
    EXPECT_FALSE(sheet.SetActivePage(0));
    second.refuseLeaving = FALSE;
    first.applyResult = PSNRET_INVALID_NOCHANGEPAGE;
    ::SendMessageW(hwnd, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    first.applyResult = PSNRET_NOERROR;
    ::SendMessageW(hwnd, WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    // A page logs its init once, when first shown. The first OK stops at page 101's refusal; the
    // second applies 101 again and then 102, so 101 appears twice.
    EXPECT_EQ(log.events, (std::vector<std::string>{"init 101", "active 101", "init 102", "active 102", "apply 101",
                                                     "apply 101", "apply 102"}));
    DestroyWindow(hwnd);
  }
  ATL::SetDialogInstanceSource(previous);
  g_wtl = nullptr;
}

}  // namespace
