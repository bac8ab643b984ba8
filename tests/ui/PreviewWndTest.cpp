// The preview pane over a real database and the shipped report templates: the show
// delay, what the pane ignores, the report and its fallback, marking read, refresh
// hints, the text control's life with the pane's size, and the options dialog.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>
#include <optional>

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/html/PreviewWnd.h"
#include "kelmirshare/datamanager/ArtPropValues.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "platform/html/HtmlView.h"
#include "platform/qtui/Presenter.h"
#include "platform/time/Clock.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Dialog.h"
#include "platform/win/WindowUi.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/controls/HintRecorder.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/support/RecordingMenuService.h"
#include "tests/ui/ModalSteps.h"
#include "tests/ui/UiTestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// In microseconds, the unit the fixed clock takes; Advance converts its milliseconds to match.
constexpr int64_t kT0 = 1765800000LL * 1000000;  // 2025-12-15 12:00 UTC

// A pane whose report can be made to fail.
class Pane : public MPreviewWnd {
 public:
  using MPreviewWnd::MPreviewWnd;
  // Makes the next reports throw, which leads the pane to its fallback.
  bool failReport = false;
  int reports = 0;

 protected:
  CString MakeReportHtml(const MArticleEx& article) override {
    // Counted before the throw, so a failed attempt is counted as well.
    ++reports;
    if (failReport) throw mySTL::Error(0, u"no report");
    return MPreviewWnd::MakeReportHtml(article);
  }
};

class PreviewWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is pinned before the pane exists, so its timers start from the fixed time.
    if (PinClock()) clock.emplace(kT0);
    // The default database: the reports' object model opens it too.
    man.OpenDefaultIfNeeded();
    man.Login(AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team"), false);
    // The options are stored outside the object: a test changes them through another
    // CKelmirOptions and the pane sees it. They are set again here so that no test inherits values
    // from the one before.
    CKelmirOptions options;
    options.SetPPMarkItemAsRead(CKelmirOptions::ppmDefault, true);
    options.SetPPMarkItemAsReadTime(5);
    // The window must be visible, because a hidden pane ignores Show.
    top = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 480, 320, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(pane.Create(top), nullptr);
    ::MoveWindow(pane.m_hWnd, 0, 0, 480, 320, TRUE);
    PumpUi();
  }
  void TearDown() override {
    pane.DestroyWindow();
    ::DestroyWindow(top);
  }
  // Stores a new article with the unread mark set either way, so a test does not depend on the
  // default, and returns the id under which the pane finds it.
  long NewTask(const CString& title, bool unread) {
    MArticleExPtr a = man.GetArticles(64)->New();
    a->SetTitleUser(title);
    a->PutValue(propUnread, unread ? 1L : 0L);
    a->Update();
    return a->GetID();
  }
  // Reads into a fresh object, so the answer is what the pane has stored and not the state of an
  // article the test still holds.
  long Unread(long id) {
    MArticleEx a;
    man.GetArticles(queryAll)->Read(id, a);
    return a.GetValueL(propUnread, 0);
  }
  // Moves the fixed clock and then lets the timers that are due run. The steps add up within a
  // test: 1000, 499 and 1 reach exactly 1500. It has no place in tests that leave the clock
  // running.
  void Advance(int ms) {
    now += ms * 1000LL;
    kel::SetFixedClock(now);
    PumpUi();
  }
  std::u16string Text() { return pane.GetTextCtrl().GetPlainText().Str(); }
  std::string Utf8() { return pane.GetTextCtrl().GetPlainText().ToUtf8(); }

  // Asked from SetUp and not from a constructor, so the override in a derived fixture takes
  // effect.
  virtual bool PinClock() const { return true; }

  // Empty when the clock is to run. Declared first, it is released last, after the pane and the
  // manager are gone.
  std::optional<ScopedFixedClock> clock;
  int64_t now = kT0;
  MManagerEx man;
  // Message boxes are recorded instead of shown, so none can hold up a test. The service must be
  // declared before the scope that points to it.
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService scopedBoxes{&boxes};
  HintRecorder mainWnd;
  HWND top = nullptr;
  // Declared after the manager it refers to, so it is destroyed before it.
  Pane pane{man, WS_EX_CLIENTEDGE};
};

// ---- The options dialog (first: the other cases move the timers' clock ahead,
// and a running clock never goes back behind it)

struct OptionsCase {
  const char* name;
  bool check;            // 1154 after the user
  const char16_t* text;  // typed into 1157
  bool ok;
  bool markRead;         // stored
  int seconds;           // stored
};

// The dialog's steps run on a timer of its loop: the clock runs.
class PreviewOptionsTest : public PreviewWndTest {
 protected:
  // With a pinned clock the timer for the steps would never come due and the modal dialog would
  // stay open.
  bool PinClock() const override { return false; }
};

TEST_F(PreviewOptionsTest, TheDialogStoresWhatItShows) {
  // The stored time starts at 7. Typed numbers are clamped to 1 to 999. With marking off, the 40
  // typed is dropped and 7 stays; cancel leaves both values alone.
  const OptionsCase cases[] = {
      {"typed seconds", true, u"12", true, true, 12},
      {"zero clamped", true, u"0", true, true, 1},
      {"too many clamped", true, u"99999999", true, true, 999},
      {"unchecked stores no time", false, u"40", true, false, 7},
      {"cancel stores nothing", false, u"40", false, true, 7},
  };
  for (const OptionsCase& c : cases) {
    // Set for each case, because the case before has changed the stored values.
    CKelmirOptions options;
    options.SetPPMarkItemAsRead(CKelmirOptions::ppmDefault, true);
    options.SetPPMarkItemAsReadTime(7);
    // CS and SK start with different values, so a dialog that mixed up the two boxes would show
    // the wrong tick for SK.
    options.SetPPMarkItemAsRead(CKelmirOptions::ppmCS, false);
    options.SetPPMarkItemAsRead(CKelmirOptions::ppmSK, true);
    bool enabledWhileChecked = false, disabledWhileUnchecked = false;
    CString shown;
    // Prepared before the command is sent, because that call does not return until the dialog has
    // closed.
    ModalSteps steps([&](HWND dialog) {
      WCHAR buffer[16] = {};
      ::GetDlgItemTextW(dialog, CPreviewOptionsDlg::kSeconds, buffer, 16);
      shown = CString(buffer);
      enabledWhileChecked = ::IsWindowEnabled(::GetDlgItem(dialog, CPreviewOptionsDlg::kSeconds)) &&
                            ::IsWindowEnabled(::GetDlgItem(dialog, CPreviewOptionsDlg::kSpin));
      EXPECT_EQ(::IsDlgButtonChecked(dialog, CPreviewOptionsDlg::kMarkReadSK), static_cast<UINT>(BST_CHECKED));
      ::SetDlgItemTextW(dialog, CPreviewOptionsDlg::kSeconds, c.text);
      // CheckDlgButton changes the tick without telling the dialog, so the click notification is
      // sent by hand; without it the seconds field would stay enabled.
      if (!c.check) {
        ::CheckDlgButton(dialog, CPreviewOptionsDlg::kMarkRead, BST_UNCHECKED);
        ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(CPreviewOptionsDlg::kMarkRead, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(dialog, CPreviewOptionsDlg::kMarkRead)));
        disabledWhileUnchecked = !::IsWindowEnabled(::GetDlgItem(dialog, CPreviewOptionsDlg::kSeconds));
      }
      ::CheckDlgButton(dialog, CPreviewOptionsDlg::kMarkReadCS, BST_CHECKED);
      ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(c.ok ? IDOK : IDCANCEL, BN_CLICKED), 0);
    });
    ::SendMessageW(pane.GetTextCtrl().m_hWnd, WM_COMMAND, MAKEWPARAM(34140, 0), 0);
    // If the steps never ran, the values they gather mean nothing, so the test stops here.
    ASSERT_TRUE(steps.Ran()) << c.name;
    EXPECT_EQ(shown, u"7") << c.name;
    EXPECT_TRUE(enabledWhileChecked) << c.name;
    if (!c.check) {
      EXPECT_TRUE(disabledWhileUnchecked) << c.name;
    }
    EXPECT_EQ(options.GetPPMarkItemAsRead(CKelmirOptions::ppmDefault), c.markRead) << c.name;
    EXPECT_EQ(options.GetPPMarkItemAsReadTime(), c.seconds) << c.name;
    // The steps tick CS every time, so it ends up on after OK and keeps its false after cancel.
    // Hence it equals ok.
    EXPECT_EQ(options.GetPPMarkItemAsRead(CKelmirOptions::ppmCS), c.ok) << c.name;
  }
}

TEST_F(PreviewOptionsTest, TheContextMenuOffersCopySelectAllAndTheOptions) {
  RecordingMenuService menus;
  // The recorded menu answers with the options command, so the dialog opens as if the user had
  // chosen it.
  menus.Answer(34140);
  bool dialogShown = false;
  // The dialog is recognised by its mark-read box and cancelled at once, which lets the command
  // return.
  ModalSteps steps([&](HWND dialog) {
    dialogShown = ::GetDlgItem(dialog, CPreviewOptionsDlg::kMarkRead) != nullptr;
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  });
  HWND text = pane.GetTextCtrl().m_hWnd;
  ::SendMessageW(text, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(text), MAKELPARAM(20, 20));
  PumpUi();
  ASSERT_EQ(menus.shown.size(), 1u);
  EXPECT_EQ(menus.shown[0].owner, text);
  EXPECT_TRUE(menus.shown[0].flags & TPM_RIGHTBUTTON);
  for (UINT id : {57634u, 57642u, 34140u}) EXPECT_NE(FindItem(menus.shown[0].items, id), nullptr) << id;
  EXPECT_TRUE(steps.Ran());
  EXPECT_TRUE(dialogShown);
}

// ---- The pane

TEST_F(PreviewWndTest, TheReportComesOnceAfterTheDelayEvenWhenShownTwice) {
  const long id = NewTask(u"Write the plan", false);
  pane.Show(id);
  Advance(1000);
  // A restarted delay would end at 2500 ms. The report comes at 1500, counted from the first Show.
  pane.Show(id);  // the same article: the running delay is kept, not restarted
  Advance(499);
  EXPECT_EQ(pane.reports, 0);
  Advance(1);
  EXPECT_EQ(pane.reports, 1);
  EXPECT_FALSE(pane.IsShowTimerRunning());
  EXPECT_NE(Text().find(u"Write the plan"), std::u16string::npos) << Utf8();
  // The timer does not repeat: three more seconds bring no second report.
  Advance(3000);
  EXPECT_EQ(pane.reports, 1);
}

TEST_F(PreviewWndTest, ALaterReportReplacesTheBodyWithTheReportsBody) {
  pane.Show(NewTask(u"First task", false));
  Advance(1500);
  pane.Show(NewTask(u"Second task", false));
  Advance(1500);
  const std::u16string text = Text();
  EXPECT_NE(text.find(u"Second task"), std::u16string::npos) << Utf8();
  EXPECT_EQ(text.find(u"First task"), std::u16string::npos) << Utf8();
  // A report is a whole document, but only its body replaces the one shown. Title or meta tags
  // here would mean that the whole document had been put inside the body.
  const CString body = pane.GetTextCtrl().GetText(false);
  EXPECT_EQ(body.Find(u"<TITLE"), -1) << body.ToUtf8();
  EXPECT_EQ(body.Find(u"<META"), -1) << body.ToUtf8();
}

TEST_F(PreviewWndTest, ShowingNothingAfterAnArticleEmptiesThePaneAndStartsNoTimer) {
  const long id = NewTask(u"Shown first", false);
  pane.Show(id);
  Advance(1500);
  ASSERT_NE(Text().find(u"Shown first"), std::u16string::npos);
  pane.Show(0);
  // No time passes after Show(0): the pane is emptied within the call and not after the delay.
  EXPECT_EQ(pane.GetShownArticle(), 0);
  EXPECT_FALSE(pane.IsShowTimerRunning());
  EXPECT_EQ(Text().find(u"Shown first"), std::u16string::npos);
  Advance(1500);
  EXPECT_EQ(pane.reports, 1);
}

TEST_F(PreviewWndTest, AHiddenOrFlatPaneIgnoresShow) {
  const long id = NewTask(u"Hidden", false);
  ::ShowWindow(pane.m_hWnd, SW_HIDE);
  pane.Show(id);
  EXPECT_EQ(pane.GetShownArticle(), 0);
  ::ShowWindow(pane.m_hWnd, SW_SHOW);
  ::MoveWindow(pane.m_hWnd, 0, 0, 480, 0, TRUE);
  PumpUi();
  // The window is shown again but has no height, and the pane counts that as not visible.
  EXPECT_FALSE(pane.IsVisible());
  pane.Show(id);
  EXPECT_EQ(pane.GetShownArticle(), 0);
  EXPECT_FALSE(pane.IsShowTimerRunning());
}

TEST_F(PreviewWndTest, AFailedReportShowsTheTitleAsWritten) {
  const long id = NewTask(u"<b>x", false);
  pane.failReport = true;
  pane.Show(id);
  Advance(1500);
  // The title stands in for the report as plain text. Taken as markup, it would leave only x on
  // the page and a B element in the body.
  EXPECT_EQ(Text(), u"<b>x");
  EXPECT_EQ(pane.GetTextCtrl().GetText(false).Find(u"<B>"), -1);
}

TEST_F(PreviewWndTest, AnUnreadArticleIsMarkedReadAfterTheConfiguredSeconds) {
  // Set before the article is shown, so that the read timer starts with two seconds instead of the
  // five from SetUp.
  CKelmirOptions().SetPPMarkItemAsReadTime(2);
  const long id = NewTask(u"Unread", true);
  pane.Show(id);
  Advance(1500);
  EXPECT_TRUE(pane.IsReadTimerRunning());
  // The two seconds count from the moment the report appears, not from Show: the mark changes at
  // 1500 + 2000 ms.
  Advance(1999);
  EXPECT_EQ(Unread(id), 1);
  Advance(1);
  EXPECT_EQ(Unread(id), 0);
  ASSERT_FALSE(mainWnd.hints.empty());
  // A recorded hint may be empty, so this is checked before its fields are read.
  ASSERT_TRUE(mainWnd.hints.back().has_value());
  EXPECT_EQ(mainWnd.hints.back()->action, MRefreshHint::Changed);
  EXPECT_EQ(mainWnd.hints.back()->GetID(), id);
}

TEST_F(PreviewWndTest, TheReadTimerStartsOnlyForUnreadArticlesWithMarkingOn) {
  struct Case {
    bool markingOn;
    bool unread;
    bool timer;
  };
  CKelmirOptions().SetPPMarkItemAsReadTime(1);
  // The timer needs both marking switched on and an unread article; each of the other two cases
  // lacks one of them.
  for (const Case& c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
    CKelmirOptions().SetPPMarkItemAsRead(CKelmirOptions::ppmDefault, c.markingOn);
    const long id = NewTask(u"Case", c.unread);
    pane.Show(id);
    Advance(1500);
    EXPECT_EQ(pane.IsReadTimerRunning(), c.timer) << c.markingOn << c.unread;
    Advance(1000);
    // Without a timer the mark stays as the article was created, even after the second has passed.
    EXPECT_EQ(Unread(id), c.timer ? 0 : (c.unread ? 1 : 0)) << c.markingOn << c.unread;
  }
}

TEST_F(PreviewWndTest, AnOutOfRangeStoredDelayIsClamped) {
  CKelmirOptions options;
  // Writes the value past the dialog and its clamping, so the limits must hold on reading too:
  // 99999999 gives 999, and both 0 and -4 give 1.
  options.SetPPMarkItemAsReadTime(99999999);
  EXPECT_EQ(MPreviewWnd::GetReadDelaySeconds(), 999);
  options.SetPPMarkItemAsReadTime(0);
  EXPECT_EQ(MPreviewWnd::GetReadDelaySeconds(), 1);
  options.SetPPMarkItemAsReadTime(-4);
  EXPECT_EQ(MPreviewWnd::GetReadDelaySeconds(), 1);
}

TEST_F(PreviewWndTest, OnlyAPageChangeOrANullHintClearsThePane) {
  const long id = NewTask(u"Kept", true);
  pane.Show(id);
  Advance(1500);
  ASSERT_TRUE(pane.IsReadTimerRunning());
  // Marking an article read sends this very kind of hint. A pane that cleared itself on it would
  // empty the report its user is reading.
  MRefreshHint changed(MRefreshHint::Changed, id, entArticle);
  pane.Refresh(&changed);
  EXPECT_EQ(pane.GetShownArticle(), id);
  EXPECT_TRUE(pane.IsReadTimerRunning());
  EXPECT_NE(Text().find(u"Kept"), std::u16string::npos);
  MRefreshHint page(MRefreshHint::PageChanged);
  pane.Refresh(&page);
  EXPECT_EQ(pane.GetShownArticle(), 0);
  EXPECT_FALSE(pane.IsReadTimerRunning());
  EXPECT_EQ(Text().find(u"Kept"), std::u16string::npos);
  pane.Show(id);
  // Comes while the show delay is still running, so clearing has to stop that timer as well, or
  // the report would appear later in an emptied pane.
  pane.Refresh(nullptr);
  EXPECT_EQ(pane.GetShownArticle(), 0);
  EXPECT_FALSE(pane.IsShowTimerRunning());
}

TEST_F(PreviewWndTest, TheTextLivesWhileThePaneHasASizeAndIsThenLoadedWhole) {
  ASSERT_NE(pane.GetTextCtrl().m_hWnd, nullptr);
  const long first = NewTask(u"First", false), second = NewTask(u"Second", false);
  pane.Show(first);
  Advance(1500);
  EXPECT_FALSE(pane.IsFirstShow());
  ::MoveWindow(pane.m_hWnd, 0, 0, 480, 0, TRUE);
  PumpUi();
  // Without a height the pane destroys its text control, and with it the loaded document. The next
  // report then counts as a first show and is loaded whole instead of replacing a body.
  EXPECT_EQ(pane.GetTextCtrl().m_hWnd, nullptr);
  EXPECT_TRUE(pane.IsFirstShow());
  ::MoveWindow(pane.m_hWnd, 0, 0, 480, 320, TRUE);
  PumpUi();
  ASSERT_NE(pane.GetTextCtrl().m_hWnd, nullptr);
  RECT rc{};
  ::GetWindowRect(pane.GetTextCtrl().m_hWnd, &rc);
  // The new control fills the pane again, 480 by 320, without a further call.
  EXPECT_EQ(rc.right - rc.left, 480);
  EXPECT_EQ(rc.bottom - rc.top, 320);
  // The focus stays where it was while the whole document loads.
  HWND edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, nullptr, nullptr, nullptr);
  ::SetFocus(edit);
  pane.Show(second);
  Advance(1500);
  EXPECT_FALSE(pane.IsFirstShow());
  EXPECT_NE(Text().find(u"Second"), std::u16string::npos);
  // Loading a whole document could draw the focus to the page; the edit field must still have it.
  EXPECT_EQ(::GetFocus(), edit);
}

// A click where the report shows, as a pointer gives it (to the widget on top there):
// the page takes the keyboard and keeps it once the load's hold on the focus is over.
TEST_F(PreviewWndTest, AClickIntoTheShownReportGivesItTheKeyboard) {
  HWND edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, nullptr, nullptr, nullptr);
  ::SetFocus(edit);
  pane.Show(NewTask(u"Plan the release", false));
  Advance(1500);
  // Lets the load's hold on the focus end before the click, so the click alone decides where the
  // focus goes.
  Advance(100);
  ASSERT_EQ(::GetFocus(), edit);
  QWidget* topWidget = kel::qtui::WidgetOf(top);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(topWidget));
  const QPoint place(240, 200);
  QWidget* hit = topWidget->childAt(place);
  ASSERT_NE(hit, nullptr);
  // The click goes to the topmost child at that point, with the place converted to that child's
  // own coordinates, as a real pointer would deliver it.
  QTest::mouseClick(hit, Qt::LeftButton, Qt::NoModifier, hit->mapFrom(topWidget, place));
  Advance(100);
  // The focus lands on the document window inside the text control, not on the control itself.
  EXPECT_EQ(::GetFocus(), kel::html::DocumentWindow(pane.GetTextCtrl().m_hWnd));
}

TEST_F(PreviewWndTest, TheReportLooksAsTheTemplateMakesIt) {
  pane.Show(NewTask(u"Plan the release", false));
  Advance(1500);
  // Lets pending layout and painting finish before the picture is taken. The clock is fixed, so
  // any current time in the report is the same in each run.
  PumpUi();
  ExpectMatchesGolden(GrabWindow(pane.m_hWnd), "preview_pane_task.png");
}

}  // namespace
}  // namespace kel::test
