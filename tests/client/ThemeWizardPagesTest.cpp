// The theme wizard's settings pages over a real theme: what they show of the theme's
// settings, the enabling rules, what they store, and the automatic sync they schedule
// with the background manager (a recording frame and call server of the test).
#include <gtest/gtest.h>

#include <cmath>

#include "client/themewizard/ThemeSettingsPages.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/PropSheet.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/client/RecordingManager.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// A sheet of the two pages, made without a modal loop.
class PagesSheet : public WTL::CPropertySheetImpl<PagesSheet> {
 public:
  // The order of the AddPage calls fixes the index that Open() takes: 0 is the notification page,
  // 1 the sync page. The sheet holds both pages as members, so they live exactly as long as it
  // does.
  explicit PagesSheet(MManagerEx& man) : notify(man), sync(man) {
    AddPage(static_cast<PROPSHEETPAGEW*>(notify));
    AddPage(static_cast<PROPSHEETPAGEW*>(sync));
  }
  BEGIN_MSG_MAP(PagesSheet)
  END_MSG_MAP()
  CNotifyPage notify;
  CSyncPage sync;
};

class ThemeWizardPagesTest : public ManLightTestBase {
 protected:
  void SetUp() override {
    ManLightTestBase::SetUp();
    manager.Up();
  }
  void TearDown() override {
    // The window goes before the page objects that handle its messages, and those go before the
    // manager and theme they work on. IsWindow covers a test that opened no sheet or whose sheet
    // is already gone.
    if (sheet && IsWindow(sheet)) DestroyWindow(sheet);
    pages.reset();
    manager.Down();
    ManLightTestBase::TearDown();
  }
  // The sheet on the theme as its settings are now, showing the page.
  HWND Open(int page) {
    // An earlier sheet is closed first, because the next line frees the page objects behind its
    // window. New pages are what make a second Open() in one test show the settings stored since
    // the first.
    if (sheet && IsWindow(sheet)) DestroyWindow(sheet);
    pages = std::make_unique<PagesSheet>(man);
    sheet = pages->Create(nullptr);
    // The page is selected before its handle is asked for, since a property sheet creates a page's
    // window when the page is first shown.
    SendMessageW(sheet, PSM_SETCURSEL, page, 0);
    return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
  }
  MThemeExPtr Theme() { return man.GetCurrentTheme(); }
  static bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
  static bool Enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }
  // BM_CLICK toggles the button and notifies the page, so its enabling rules run as they do for a
  // user. CheckDlgButton changes the mark without that notice.
  void Click(HWND page, int id) {
    SendMessageW(GetDlgItem(page, id), BM_CLICK, 0, 0);
  }

  RecordingManager manager;  // a recording frame and call server of this process
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  std::unique_ptr<PagesSheet> pages;
  HWND sheet = nullptr;
};

TEST_F(ThemeWizardPagesTest, TheNotificationPageShowsTheSettingsAndFollowsItsEnablingRules) {
  Theme()->SetSettingL(8, 1);
  // Setting 19 carries two things: its size is the minutes and its sign says whether automatic
  // sync is on. So -30 shows 30 minutes with the box unticked.
  Theme()->SetSettingL(19, -30);
  Theme()->SetSetting(11, Fmt(u"%d", static_cast<int>(me)));
  HWND page = Open(0);
  EXPECT_TRUE(Checked(page, CNotifyPage::kAllOff));
  for (int id : {CNotifyPage::kNotify, CNotifyPage::kNotifyInterval, CNotifyPage::kRoles, CNotifyPage::kIntervalDays})
    EXPECT_FALSE(Enabled(page, id)) << id << ": everything off";
  EXPECT_FALSE(Checked(page, CNotifyPage::kNotifyInterval));
  EXPECT_EQ(kel::dialogs::ControlText(page, CNotifyPage::kIntervalDays), CString(u"10")) << "unset shows 10";
  EXPECT_FALSE(Checked(page, CNotifyPage::kAutoSync)) << "a negative interval is off";
  EXPECT_EQ(kel::dialogs::ControlText(page, CNotifyPage::kSyncMinutes), CString(u"30"));
  for (int id : {CNotifyPage::kSyncMinutes, CNotifyPage::kSyncAtOnce, CNotifyPage::kMinutesSpin})
    EXPECT_FALSE(Enabled(page, id)) << id;
  // Rows carry the role id as item data, so the user's role is found by id and not by its place in
  // the list.
  WTL::CListViewCtrl roles(GetDlgItem(page, CNotifyPage::kRoles));
  bool mineChecked = false;
  for (int row = 0; row < roles.GetItemCount(); ++row)
    if (static_cast<long>(roles.GetItemData(row)) == me) mineChecked = roles.GetCheckState(row) != FALSE;
  EXPECT_TRUE(mineChecked) << "the roles of setting 11";

  // Each click flips what was asserted above: everything-off goes from ticked to clear, the
  // summary box from clear to ticked.
  Click(page, CNotifyPage::kAllOff);
  Click(page, CNotifyPage::kNotifyInterval);
  EXPECT_TRUE(Enabled(page, CNotifyPage::kRoles));
  EXPECT_TRUE(Enabled(page, CNotifyPage::kIntervalDays));
  Click(page, CNotifyPage::kAutoSync);
  EXPECT_TRUE(Enabled(page, CNotifyPage::kSyncMinutes));
  // Changing the text must be enough to run the enabling rules again. With sync ticked, 0 minutes
  // disables the at-once box and 15 enables it.
  SetDlgItemTextW(page, CNotifyPage::kSyncMinutes, u"0");
  EXPECT_FALSE(Enabled(page, CNotifyPage::kSyncAtOnce)) << "no interval, nothing at once";
  SetDlgItemTextW(page, CNotifyPage::kSyncMinutes, u"15");
  EXPECT_TRUE(Enabled(page, CNotifyPage::kSyncAtOnce));
}

TEST_F(ThemeWizardPagesTest, TheNotificationPageStoresItsSettingsAndSchedulesTheSync) {
  struct Case {
    const char* what;
    bool interval;
    const char16_t* days;
    // Setting 10 as text: the days typed while the summary is ticked, otherwise 0, whatever the
    // days field holds. In the first case 7 is typed and 0 stored.
    const char* stored10;
    bool autoSync;
    const char16_t* minutes;
    long stored19;
    // The task interval is in days, so 60 minutes is 60/1440. In the first case 3 minutes are
    // stored as 3 in setting 19 but scheduled as 5.
    double scheduledDays;  // -1: the sync task removed
  } cases[] = {
      {"no summary stores 0", false, u"7", "0", true, u"3", 3, 5.0 / 1440},
      {"a summary every day", true, u"1", "1", true, u"60", 60, 60.0 / 1440},
      {"a summary every week", true, u"7", "7", false, u"60", -60, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, so that the single call expected below comes from this Store().
    manager.tasks.Clear();
    HWND page = Open(0);
    // Each page opens with what the case before it stored, so every control the case depends on is
    // set outright; a click would toggle the leftover state.
    CheckDlgButton(page, CNotifyPage::kAllOff, BST_UNCHECKED);
    CheckDlgButton(page, CNotifyPage::kNotifyInterval, c.interval ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemTextW(page, CNotifyPage::kIntervalDays, c.days);
    CheckDlgButton(page, CNotifyPage::kAutoSync, c.autoSync ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemTextW(page, CNotifyPage::kSyncMinutes, c.minutes);
    ASSERT_TRUE(pages->notify.Store());
    EXPECT_EQ(Theme()->GetSetting(10).ToUtf8(), c.stored10);
    EXPECT_EQ(Theme()->GetSettingL(19), c.stored19);
    // The manager takes the request on its worker thread.
    EXPECT_TRUE(PumpUntil([&] { return !manager.tasks.Calls().empty(); }, 5000));
    const std::vector<TaskCall> calls = manager.tasks.Calls();
    // This must stop the test on failure, since calls[0] is read next. In both kinds of call, b
    // holds the task type.
    ASSERT_EQ(calls.size(), 1u);
    if (c.scheduledDays < 0) {
      EXPECT_EQ(calls[0].name, "Remove");
      EXPECT_EQ(calls[0].b, Quandel::ttSync);
    } else {
      EXPECT_EQ(calls[0].name, "Add");
      EXPECT_EQ(calls[0].b, Quandel::ttSync);
      EXPECT_EQ(calls[0].c, 5) << "priority";
      EXPECT_NEAR(calls[0].interval, c.scheduledDays, 1e-9);
    }
  }
}

TEST_F(ThemeWizardPagesTest, TheSyncPageWantsAProxyAddressAndStoresItsChoices) {
  // The program's own proxy comes from these options, and the page adds its address in brackets to
  // the text of the program proxy choice.
  WriteAppLong(u"Options", u"UseKeProxy", 1);
  WriteAppString(u"Options", u"KeProxy", u"cache:3128");
  Theme()->SetSettingL(37, 1);
  HWND page = Open(1);
  EXPECT_TRUE(Checked(page, CSyncPage::kOwnProxy));
  EXPECT_TRUE(Enabled(page, CSyncPage::kProxy));
  EXPECT_NE(kel::dialogs::ControlText(page, CSyncPage::kProgramProxy).Find(u" (cache:3128)"), -1);
  // Blanks count as no address. Check() then refuses, shows one message and puts the focus into
  // the proxy field.
  SetDlgItemTextW(page, CSyncPage::kProxy, u"   ");
  EXPECT_FALSE(pages->sync.Check());
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(CString(boxes.Boxes()[0].text.c_str()), CStringResource(CSyncPage::kProxyMissing));
  EXPECT_EQ(GetFocus(), GetDlgItem(page, CSyncPage::kProxy));

  struct Case {
    int radio;
    // Setting 37 by choice: 0 for the program's proxy, 1 for the theme's own, 2 for none.
    long stored37;
  } cases[] = {{CSyncPage::kProgramProxy, 0}, {CSyncPage::kOwnProxy, 1}, {CSyncPage::kNoProxy, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radio);
    page = Open(1);
    Click(page, c.radio);
    EXPECT_EQ(Enabled(page, CSyncPage::kProxy), c.radio == CSyncPage::kOwnProxy);
    // The address is set even where the field is disabled, as setting 38 must keep it for all
    // three choices. For the own proxy it is also what lets Check() pass.
    SetDlgItemTextW(page, CSyncPage::kProxy, u"gate:8080");
    CheckDlgButton(page, CSyncPage::kDoSync, BST_CHECKED);
    ASSERT_TRUE(pages->sync.Check());
    pages->sync.Store();
    EXPECT_EQ(Theme()->GetSettingL(37), c.stored37);
    EXPECT_EQ(Theme()->GetSetting(38), CString(u"gate:8080"));
    EXPECT_TRUE(Theme()->IsDoSync());
  }
  WriteAppLong(u"Options", u"UseKeProxy", 0);
}

}  // namespace
}  // namespace kel::test
