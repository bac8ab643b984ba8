// Dialogs from templates and the dialog manager, on dialog 100 of KelTestRes: a
// label "&Name:", edit 1001, group box 1002 with radio buttons 1003 (tab stop) and
// 1004, check box 1005, multi-line edit 1006 (keeps Enter), OK (default), Cancel,
// Help (9) and a hidden pane 1007 of the test's own class.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/atl/AtlDialog.h"
#include "platform/win/Dialog.h"
#include "platform/win/Keyboard.h"
#include "platform/win/controls/BasicControls.h"

namespace {

HMODULE DialogTestRes() {
  static HMODULE res = LoadLibraryW(u"KelTestRes.dll");
  return res;
}

LRESULT CALLBACK DialogPaneProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

void RegisterPane() {
  static const bool once = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DialogPaneProc;
    wc.lpszClassName = u"KelTestPane";
    return RegisterClassW(&wc) != 0;
  }();
  (void)once;
}

// What the dialog procedure saw.
struct DialogSeen {
  std::vector<UINT> messages;
  std::vector<int> commands;
  std::vector<int> helpIds;
  bool fontBeforeInit = false;
  int childrenAtInit = 0;
  HWND owner = nullptr;
  bool ownerEnabledWhileRunning = true;
  INT_PTR endWith = 0;
};

DialogSeen* g_seen = nullptr;

INT_PTR CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DialogSeen& s = *g_seen;
  if (msg == WM_SETFONT || msg == WM_INITDIALOG || msg == WM_HELP || msg == WM_APP) s.messages.push_back(msg);
  switch (msg) {
    case WM_SETFONT:
      s.fontBeforeInit = std::count(s.messages.begin(), s.messages.end(), WM_INITDIALOG) == 0;
      return TRUE;
    case WM_INITDIALOG:
      for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) ++s.childrenAtInit;
      if (s.endWith) PostMessageW(hwnd, WM_APP, 0, 0);
      return TRUE;
    case WM_APP:
      s.ownerEnabledWhileRunning = s.owner && IsWindowEnabled(s.owner);
      EndDialog(hwnd, s.endWith);
      return TRUE;
    case WM_APP + 1:
      SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 77);
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) s.commands.push_back(LOWORD(wParam));
      return TRUE;
    case WM_HELP:
      s.helpIds.push_back(reinterpret_cast<HELPINFO*>(lParam)->iCtrlId);
      return TRUE;
    default:
      return FALSE;
  }
}

class DialogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(DialogTestRes(), nullptr);
    RegisterPane();
    g_seen = &seen_;
  }
  void TearDown() override {
    if (dialog_ && IsWindow(dialog_)) DestroyWindow(dialog_);
    kel::win::SetKeyStateSource(nullptr);
    g_seen = nullptr;
  }
  HWND Modeless() {
    dialog_ = CreateDialogParamW(DialogTestRes(), MAKEINTRESOURCEW(100), nullptr, RecordingProc, 0);
    return dialog_;
  }
  // Hands a key message to the dialog manager as the loop would.
  bool Key(UINT message, WPARAM key) {
    MSG m{GetFocus() ? GetFocus() : dialog_, message, key, 0, 0, {0, 0}};
    return IsDialogMessageW(dialog_, &m) != FALSE;
  }
  int FocusId() { return GetFocus() ? GetDlgCtrlID(GetFocus()) : 0; }
  DialogSeen seen_;
  HWND dialog_ = nullptr;
};

std::u16string ClassOf(HWND h) {
  char16_t buf[64] = {};
  GetClassNameW(h, buf, 64);
  return buf;
}

TEST_F(DialogFixture, EveryControlOfTheTemplateExistsBeforeInitDialogInTemplateOrder) {
  ASSERT_NE(Modeless(), nullptr);
  EXPECT_EQ(ClassOf(dialog_), u"#32770");
  EXPECT_TRUE(seen_.fontBeforeInit);
  EXPECT_EQ(seen_.childrenAtInit, 11);
  struct Expect {
    int id;
    const char16_t* cls;
    LONG styleBits;
  } expected[] = {
      {-1, u"Static", WS_CHILD | WS_VISIBLE | WS_GROUP},
      {1001, u"Edit", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
      {1002, u"Button", BS_GROUPBOX},
      {1003, u"Button", BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP},
      {1004, u"Button", BS_AUTORADIOBUTTON},
      {1005, u"Button", BS_AUTOCHECKBOX | WS_TABSTOP},
      {1006, u"Edit", ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL},
      {IDOK, u"Button", BS_DEFPUSHBUTTON | WS_TABSTOP},
      {IDCANCEL, u"Button", WS_TABSTOP},
      {IDHELP, u"Button", WS_TABSTOP},
      {1007, u"KelTestPane", WS_BORDER},
  };
  HWND c = GetWindow(dialog_, GW_CHILD);
  for (const Expect& e : expected) {
    ASSERT_NE(c, nullptr) << e.id;
    EXPECT_EQ(GetDlgCtrlID(c), e.id);
    EXPECT_EQ(ClassOf(c), e.cls) << e.id;
    EXPECT_EQ(GetWindowLongW(c, GWL_STYLE) & e.styleBits, e.styleBits) << e.id;
    c = GetWindow(c, GW_HWNDNEXT);
  }
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog_, 1007)));  // NOT WS_VISIBLE in the form
  RECT rc;
  GetClientRect(dialog_, &rc);
  EXPECT_EQ(rc.right, 300);
  EXPECT_EQ(rc.bottom, 200);
  RECT radio;
  GetWindowRect(GetDlgItem(dialog_, 1004), &radio);
  POINT topLeft{radio.left, radio.top};
  ScreenToClient(dialog_, &topLeft);
  EXPECT_EQ(topLeft.x, 20);  // group box 10,40 + 10,42 inside it
  EXPECT_EQ(topLeft.y, 82);
  EXPECT_EQ(FocusId(), 1001);  // TRUE from WM_INITDIALOG: the first tab stop
  char16_t caption[32] = {};
  GetWindowTextW(dialog_, caption, 32);
  EXPECT_EQ(std::u16string(caption), u"Test dialog");
}

bool g_shift = false;
bool ShiftSource(int vk) { return vk == VK_SHIFT && g_shift; }

TEST_F(DialogFixture, TabGoesIntoAChildDialogOfControlsAndOutAgain) {
  ASSERT_NE(Modeless(), nullptr);
  // Page 101 (an edit 1010) as a child of the dialog, after its own controls.
  HWND page = CreateDialogParamW(DialogTestRes(), MAKEINTRESOURCEW(101), dialog_, nullptr, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(GetWindowLongW(page, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
  ShowWindow(page, SW_SHOWNA);
  SetFocus(GetDlgItem(dialog_, IDHELP));
  Key(WM_KEYDOWN, VK_TAB);
  EXPECT_EQ(GetFocus(), GetDlgItem(page, 1010));
  Key(WM_KEYDOWN, VK_TAB);
  EXPECT_EQ(FocusId(), 1001) << "round to the dialog's first tab stop";
  g_shift = true;
  kel::win::SetKeyStateSource(&ShiftSource);
  Key(WM_KEYDOWN, VK_TAB);
  EXPECT_EQ(GetFocus(), GetDlgItem(page, 1010)) << "back into the page";
  kel::win::SetKeyStateSource(nullptr);
  g_shift = false;
  // A hidden page gives no tab stops.
  ShowWindow(page, SW_HIDE);
  SetFocus(GetDlgItem(dialog_, IDHELP));
  Key(WM_KEYDOWN, VK_TAB);
  EXPECT_EQ(FocusId(), 1001);
}

TEST_F(DialogFixture, TabFollowsTabStopsAndArrowsStayInTheirGroup) {
  ASSERT_NE(Modeless(), nullptr);
  std::vector<int> order;
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(Key(WM_KEYDOWN, VK_TAB));
    order.push_back(FocusId());
  }
  EXPECT_EQ(order, (std::vector<int>{1003, 1005, 1006, IDOK, IDCANCEL, IDHELP, 1001, 1003}));
  g_shift = true;
  kel::win::SetKeyStateSource(&ShiftSource);
  Key(WM_KEYDOWN, VK_TAB);
  EXPECT_EQ(FocusId(), 1001);
  kel::win::SetKeyStateSource(nullptr);
  g_shift = false;

  // From the first radio button, Down moves within the group and checks the button.
  SetFocus(GetDlgItem(dialog_, 1003));
  Key(WM_KEYDOWN, VK_DOWN);
  EXPECT_EQ(FocusId(), 1004);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, 1004), static_cast<UINT>(BST_CHECKED));
  Key(WM_KEYDOWN, VK_DOWN);  // round to the start of the group
  EXPECT_EQ(FocusId(), 1003);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, 1003), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(dialog_, 1004), static_cast<UINT>(BST_UNCHECKED));
  // An edit keeps its arrows.
  SetFocus(GetDlgItem(dialog_, 1001));
  Key(WM_KEYDOWN, VK_DOWN);
  EXPECT_EQ(FocusId(), 1001);
}

TEST_F(DialogFixture, EnterEscapeMnemonicsAndHelpReachTheirControls) {
  ASSERT_NE(Modeless(), nullptr);
  struct Step {
    int focus;       // the control focused before the key
    UINT message;
    WPARAM key;
    int command;     // the command the dialog hears, 0 for none
    int focusAfter;  // 0: unchanged
  } steps[] = {
      {1001, WM_KEYDOWN, VK_RETURN, IDOK, 0},         // the default button
      {IDCANCEL, WM_KEYDOWN, VK_RETURN, IDCANCEL, 0},  // the focused push button
      {1006, WM_KEYDOWN, VK_RETURN, 0, 1006},          // DLGC_WANTALLKEYS keeps Enter
      {1006, WM_KEYDOWN, VK_TAB, 0, IDOK},             // but not Tab
      {1005, WM_KEYDOWN, VK_ESCAPE, IDCANCEL, 0},
      {1006, WM_KEYDOWN, VK_ESCAPE, IDCANCEL, 0},
      {IDOK, WM_SYSCHAR, u'n', 0, 1001},               // a label hands on to the next control
      {1001, WM_SYSCHAR, u'c', 1005, 1005},            // a check box is clicked and focused
      {1001, WM_SYSCHAR, u'h', IDHELP, 0},             // a push button is clicked
      {1005, WM_CHAR, u's', 1004, 1004},               // no control wants the character
  };
  for (const Step& s : steps) {
    SetFocus(GetDlgItem(dialog_, s.focus));
    seen_.commands.clear();
    ASSERT_TRUE(Key(s.message, s.key));
    EXPECT_EQ(seen_.commands, s.command ? std::vector<int>{s.command} : std::vector<int>{}) << s.focus << " " << s.key;
    EXPECT_EQ(FocusId(), s.focusAfter ? s.focusAfter : s.focus) << s.focus << " " << s.key;
  }
  EXPECT_EQ(IsDlgButtonChecked(dialog_, 1005), static_cast<UINT>(BST_CHECKED));
  SetFocus(GetDlgItem(dialog_, 1005));
  Key(WM_KEYDOWN, VK_F1);
  EXPECT_EQ(seen_.helpIds, std::vector<int>{1005});
  // A message for another window is not the dialog's.
  MSG other{nullptr, WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
  EXPECT_FALSE(IsDialogMessageW(dialog_, &other));
}

TEST_F(DialogFixture, TheDefaultButtonFollowsTheFocusAndDmSetDefId) {
  ASSERT_NE(Modeless(), nullptr);
  auto kind = [&](int id) { return GetWindowLongW(GetDlgItem(dialog_, id), GWL_STYLE) & BS_TYPEMASK; };
  EXPECT_EQ(SendMessageW(dialog_, DM_GETDEFID, 0, 0), MAKELRESULT(IDOK, DC_HASDEFID));
  SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog_, IDCANCEL)), TRUE);
  EXPECT_EQ(FocusId(), IDCANCEL);
  EXPECT_EQ(kind(IDCANCEL), BS_DEFPUSHBUTTON);
  EXPECT_EQ(kind(IDOK), BS_PUSHBUTTON);
  SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog_, 1001)), TRUE);
  EXPECT_EQ(kind(IDOK), BS_DEFPUSHBUTTON);
  EXPECT_EQ(kind(IDCANCEL), BS_PUSHBUTTON);
  SendMessageW(dialog_, DM_SETDEFID, IDHELP, 0);
  EXPECT_EQ(kind(IDHELP), BS_DEFPUSHBUTTON);
  EXPECT_EQ(kind(IDOK), BS_PUSHBUTTON);
  seen_.commands.clear();
  Key(WM_KEYDOWN, VK_RETURN);
  EXPECT_EQ(seen_.commands, std::vector<int>{IDHELP});
  // WM_NEXTDLGCTL without a handle: the next and the previous tab stop.
  SendMessageW(dialog_, WM_NEXTDLGCTL, 0, FALSE);
  EXPECT_EQ(FocusId(), 1003);
  SendMessageW(dialog_, WM_NEXTDLGCTL, 1, FALSE);
  EXPECT_EQ(FocusId(), 1001);
  // A handled message answers DWLP_MSGRESULT.
  EXPECT_EQ(SendMessageW(dialog_, WM_APP + 1, 0, 0), 77);
}

TEST_F(DialogFixture, AModalDialogDisablesItsOwnerAndReturnsEndDialogsValue) {
  HWND owner = CreateWindowExW(0, u"KelTestPane", u"owner", WS_OVERLAPPEDWINDOW, 10, 10, 400, 300, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  seen_.owner = owner;
  seen_.endWith = 42;
  EXPECT_EQ(DialogBoxParamW(DialogTestRes(), MAKEINTRESOURCEW(100), owner, RecordingProc, 0), 42);
  EXPECT_FALSE(seen_.ownerEnabledWhileRunning);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(std::count(seen_.messages.begin(), seen_.messages.end(), WM_APP), 1);
  // A template the module lacks: -1 and nothing disabled.
  EXPECT_EQ(DialogBoxParamW(DialogTestRes(), MAKEINTRESOURCEW(4711), owner, RecordingProc, 0), -1);
  EXPECT_TRUE(IsWindowEnabled(owner));
  DestroyWindow(owner);
}

// Radio buttons chosen from the keyboard: the arrows within a group and a mnemonic tell
// the button's parent as a click does (BN_CLICKED), for automatic buttons (which check
// themselves) and plain ones (whose parent checks them), in the dialog and in a page of
// it (a child dialog of controls, as a wizard's page lies in its sheet).
enum : int { kAlpha = 1101, kBeta, kGamma, kDelta };
std::vector<std::pair<HWND, int>>* g_radioClicks = nullptr;

INT_PTR CALLBACK RadioParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
  const int id = LOWORD(wParam);
  if (id < kAlpha || id > kDelta) return FALSE;
  if (g_radioClicks) g_radioClicks->emplace_back(hwnd, id);
  // The plain buttons are the parent's to check.
  if (id == kGamma || id == kDelta) CheckRadioButton(hwnd, kGamma, kDelta, id);
  return TRUE;
}

TEST_F(DialogFixture, ARadioButtonChosenByKeysTellsItsParentAsAClickDoes) {
  enum class How { Arrow, Mnemonic, Click };
  struct Case {
    const char* name;
    How how;
    bool plain;   // the plain pair (Gamma, Delta) rather than the automatic one (Alpha, Beta)
    bool inPage;  // the buttons lie in a page of the dialog
  };
  const Case cases[] = {
      {"Down, automatic", How::Arrow, false, false},       {"Down, plain", How::Arrow, true, false},
      {"Alt+B, automatic", How::Mnemonic, false, false},   {"Alt+D, plain", How::Mnemonic, true, false},
      {"click, automatic", How::Click, false, false},      {"click, plain", How::Click, true, false},
      {"Down in a page, automatic", How::Arrow, false, true}, {"Down in a page, plain", How::Arrow, true, true},
      {"Alt+B in a page, automatic", How::Mnemonic, false, true},
      {"Alt+D in a page, plain", How::Mnemonic, true, true},
      {"click in a page, automatic", How::Click, false, true}, {"click in a page, plain", How::Click, true, true},
  };
  std::vector<std::pair<HWND, int>> clicks;
  g_radioClicks = &clicks;
  struct Forget {
    ~Forget() { g_radioClicks = nullptr; }
  } forget;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialog_ = CreateDialogParamW(DialogTestRes(), MAKEINTRESOURCEW(100), nullptr, RadioParentProc, 0);
    ASSERT_NE(dialog_, nullptr);
    HWND page = CreateDialogParamW(DialogTestRes(), MAKEINTRESOURCEW(101), dialog_, RadioParentProc, 0);
    ASSERT_NE(page, nullptr);
    ShowWindow(page, SW_SHOWNA);
    HWND parent = c.inPage ? page : dialog_;
    struct Radio {
      int id;
      const char16_t* text;
      LONG style;
    } radios[] = {{kAlpha, u"&Alpha", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP},
                  {kBeta, u"&Beta", BS_AUTORADIOBUTTON},
                  {kGamma, u"&Gamma", BS_RADIOBUTTON | WS_GROUP | WS_TABSTOP},
                  {kDelta, u"&Delta", BS_RADIOBUTTON}};
    for (const Radio& r : radios)
      ASSERT_NE(CreateWindowExW(0, u"Button", r.text, WS_CHILD | WS_VISIBLE | r.style, 10, 10, 80, 16, parent,
                                reinterpret_cast<HMENU>(static_cast<intptr_t>(r.id)), nullptr, nullptr),
                nullptr);
    CheckDlgButton(parent, kAlpha, BST_CHECKED);
    CheckDlgButton(parent, kGamma, BST_CHECKED);
    const int from = c.plain ? kGamma : kAlpha, to = c.plain ? kDelta : kBeta;
    HWND target = GetDlgItem(parent, to);
    clicks.clear();
    switch (c.how) {
      case How::Arrow:
        SetFocus(GetDlgItem(parent, from));
        ASSERT_TRUE(Key(WM_KEYDOWN, VK_DOWN));
        break;
      case How::Mnemonic:
        SetFocus(GetDlgItem(dialog_, 1001));
        ASSERT_TRUE(Key(WM_SYSCHAR, c.plain ? u'd' : u'b'));
        break;
      case How::Click:
        SendMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        SendMessageW(target, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
        break;
    }
    EXPECT_EQ(clicks, (std::vector<std::pair<HWND, int>>{{parent, to}})) << "the parent hears of the choice once";
    EXPECT_EQ(IsDlgButtonChecked(parent, to), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(parent, from), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(GetFocus(), target) << "the chosen button has the keyboard";
    DestroyWindow(dialog_);
    dialog_ = nullptr;
  }
}

// A dialog class over template 100 (or another chosen at run time).
class TestDialog : public CDialogImpl<TestDialog> {
 public:
  int IDD = 100;
  int initialised = 0;
  LPARAM param = 0;

  BEGIN_MSG_MAP(TestDialog)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_APP, OnApp)
    COMMAND_ID_HANDLER(IDOK, OnCloseCmd)
    COMMAND_ID_HANDLER(IDCANCEL, OnCloseCmd)
  END_MSG_MAP()

  LRESULT OnInitDialog(UINT, WPARAM, LPARAM lParam, BOOL&) {
    ++initialised;
    param = lParam;
    SetDlgItemText(1001, u"typed");
    PostMessage(WM_APP);
    return TRUE;
  }
  LRESULT OnApp(UINT, WPARAM, LPARAM, BOOL&) {
    // Enter in the edit runs the default button through the message loop.
    ::PostMessageW(GetDlgItem(1001), WM_KEYDOWN, VK_RETURN, 0);
    return 0;
  }
  LRESULT OnCloseCmd(WORD, WORD id, HWND, BOOL&) {
    char16_t text[32] = {};
    GetDlgItemText(1001, text, 32);
    typed = text;
    EndDialog(id);
    return 0;
  }
  std::u16string typed;
};

TEST_F(DialogFixture, ADialogClassRunsItsMessageMapAsTheDialogProcedure) {
  ATL::DialogInstanceSource previous = ATL::GetDialogInstanceSource();
  ATL::SetDialogInstanceSource(&DialogTestRes);
  TestDialog dlg;
  EXPECT_EQ(dlg.DoModal(nullptr, 5), IDOK);
  EXPECT_EQ(dlg.initialised, 1);
  EXPECT_EQ(dlg.param, 5);
  EXPECT_EQ(dlg.typed, u"typed");
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  // The same object runs again, here with a template chosen at run time.
  dlg.IDD = 4711;
  EXPECT_EQ(dlg.DoModal(nullptr), -1);
  ATL::SetDialogInstanceSource(previous);
}

}  // namespace
