// The navigation bar's pages: the today page's kinds and options, the view it asks
// the main window to show (2372), the state texts of the today and type pages and
// what a stored text may set, and the calendar page driving a calendar window.
#include <gtest/gtest.h>

#include "kelmirshare/controls/calendar/CalendarWnd.h"
#include "kelmirshare/controls/outlbar/OutlBarPages.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/DateTime.h"
#include "tests/controls/HintRecorder.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace OutlBar2;

// The page takes the id of the view it asks for from this virtual call. The fixed 33229 lets the
// test find the same number in the recorded request.
class TestToday : public CBarTodayDlg {
 public:
  long GetViewID() override { return 33229; }
};

// The option fields are static, so they outlive each page and would carry one test's clicks into
// the next. A positive value is the id of the chosen option and means the kind is on; the same
// number negated means off with the option remembered.
void ResetPageState() {
  CBarTodayDlg::m_Events = 1368;
  CBarTodayDlg::m_Tasks = 1395;
  CBarTodayDlg::m_Documents = 1371;
  CBarTodayDlg::m_VOX = 1372;
  CBarCalendarDlg::m_Type = CBarCalendarDlg::IDC_INVITED;
}

class BarPages : public ::testing::Test {
 protected:
  // Collects the view requests in pages. As a fixture member it exists before a test body creates
  // its page, which sends the first request while opening.
  HintRecorder main;
  HWND parent = nullptr;
  void SetUp() override {
    ResetPageState();
    parent = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 240, 500, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    DestroyWindow(parent);
    ResetPageState();
  }
  // Sends the page the notification a button gives its parent, without pressing the button itself.
  // What changes afterwards therefore comes from the page's own command handler.
  static void Click(HWND page, UINT id) {
    ::SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(page, static_cast<int>(id))));
  }
};

TEST_F(BarPages, TheTodayPageShowsTheKindsSwitchedOnWithTheirOptions) {
  TestToday page;
  ASSERT_NE(page.Create(parent), nullptr);
  ASSERT_EQ(main.pages.size(), 1u) << "the page shows its view when it opens";
  EXPECT_EQ(main.pages[0].GetViewID(), 33229u);
  // The numeric reading is -1 here and again below with all kinds off, so only the text form tells
  // which kinds are on.
  EXPECT_EQ(main.pages[0].GetValueL(u"ParamXML"), -1);
  EXPECT_EQ(main.pages[0].GetValue(u"ParamXML"),
            CString(u"<ParamXML><Event>1368</Event><Task>1395</Task><Document>1371</Document><Vox>1372</Vox></ParamXML>"));
  EXPECT_EQ(page.IsDlgButtonChecked(1368), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(page.IsDlgButtonChecked(CBarTodayDlg::IDC_TASKS), static_cast<UINT>(BST_CHECKED));

  Click(page.m_hWnd, CBarTodayDlg::IDC_TASKS);
  // Switching off negates the value instead of clearing it: 1395 becomes -1395, and the next click
  // turns it back to 1395 with the same option.
  EXPECT_EQ(CBarTodayDlg::m_Tasks, -1395);
  EXPECT_FALSE(::IsWindowEnabled(page.GetDlgItem(1396))) << "the options of a kind switched off";
  // A kind that is off is left out of the request altogether; Find gives -1 when the text is
  // absent.
  EXPECT_EQ(main.pages.back().GetValue(u"ParamXML").Find(u"Task"), -1);
  Click(page.m_hWnd, CBarTodayDlg::IDC_TASKS);
  EXPECT_EQ(CBarTodayDlg::m_Tasks, 1395) << "switched on again with its option";
  EXPECT_TRUE(::IsWindowEnabled(page.GetDlgItem(1396)));
  // Clicking an option makes its id the value of the kind, so 1395 is replaced by 1397.
  Click(page.m_hWnd, 1397);
  EXPECT_EQ(CBarTodayDlg::m_Tasks, 1397);
  EXPECT_NE(main.pages.back().GetValue(u"ParamXML").Find(u"<Task>1397</Task>"), -1);

  // All four kinds are on at this point, so one click each switches them off. Tasks goes from 1397
  // to -1397.
  for (UINT id : {CBarTodayDlg::IDC_EVENTS, CBarTodayDlg::IDC_TASKS, CBarTodayDlg::IDC_DOCUMENTS, CBarTodayDlg::IDC_VOX})
    Click(page.m_hWnd, id);
  EXPECT_EQ(main.pages.back().GetValueL(u"ParamXML"), -1);
  EXPECT_EQ(main.pages.back().GetValue(u"ParamXML"), CString(u"<ParamXML></ParamXML>")) << "all kinds off";
  // Unlike the request, the stored text keeps the kinds that are off, with their negative numbers,
  // so the chosen options survive a restart.
  EXPECT_EQ(page.Serialize(),
            CString(u"<ExtraInfo><Event>-1368</Event><Task>-1397</Task><Document>-1371</Document><Vox>-1372</Vox>"
                    u"</ExtraInfo>"));
  page.DestroyWindow();
}

TEST_F(BarPages, AStoredTodayStateSetsOnlyEachKindsOwnOptions) {
  TestToday page;
  // No window is created in this test: loading and storing work on the static fields alone. Kinds
  // the text does not name keep their values.
  page.LoadSerialize(u"<ExtraInfo><Task>-1396</Task></ExtraInfo>");
  EXPECT_EQ(CBarTodayDlg::m_Tasks, -1396);
  EXPECT_EQ(CBarTodayDlg::m_Events, 1368);
  EXPECT_EQ(CBarTodayDlg::m_Documents, 1371);
  EXPECT_EQ(CBarTodayDlg::m_VOX, 1372);
  const CString before = page.Serialize();
  // Each text must be refused as a whole: numbers no kind has, a Tasks option given to Event and
  // an Events option given to Vox, a foreign root, broken markup, and nothing at all.
  for (const char16_t* text :
       {u"<ExtraInfo><Task>0</Task></ExtraInfo>", u"<ExtraInfo><Task>9999</Task></ExtraInfo>",
        u"<ExtraInfo><Event>1395</Event><Vox>-1364</Vox></ExtraInfo>", u"<Other><Task>1397</Task></Other>",
        u"<ExtraInfo><Task 1397</Task></ExtraInfo>", u""}) {
    page.LoadSerialize(text);
    // Comparing the whole state also catches a text that is taken in part.
    EXPECT_EQ(page.Serialize(), before) << CString(text).ToUtf8();
  }
  // 1364 was refused for Vox in the loop but is valid for Event, so the check goes by kind. The
  // sign is kept: -1374 selects an option and leaves Vox off.
  page.LoadSerialize(u"<ExtraInfo><Event>1364</Event><Vox>-1374</Vox></ExtraInfo>");
  EXPECT_EQ(CBarTodayDlg::m_Events, 1364);
  EXPECT_EQ(CBarTodayDlg::m_VOX, -1374);
}

// Gives the calendar window its data manager by reference, so the manager must outlive the window.
class TestCalendarWnd : public CCalendarSimpleWnd {
 public:
  explicit TestCalendarWnd(QelDataMan::MManagerEx& man) : CCalendarSimpleWnd(thmCurrentTheme), m_man(man) {}
  QelDataMan::MManagerEx& GetDataManager() override { return m_man; }

 private:
  QelDataMan::MManagerEx& m_man;
};

// A null calendar plays a host without a calendar window. The counter shows how often the page
// asks for its view commands to be updated.
class TestCalendarPage : public CBarCalendarDlg {
 public:
  CCalendarSimpleWnd* calendar = nullptr;
  int updates = 0;
  CCalendarSimpleWnd* GetCalendarWnd() override { return calendar; }
  void UpdateViewTypeCmds() override { ++updates; }
};

TEST_F(BarPages, TheCalendarPageStoresItsTypeAndRefusesForeignOnes) {
  TestCalendarPage page;
  EXPECT_EQ(page.Serialize(), CString(u"<ExtraInfo><Type>1366</Type></ExtraInfo>"));
  // 1364 is an option of the today page, so a number known elsewhere in the bar is refused here as
  // well.
  for (const char16_t* text : {u"<ExtraInfo><Type>0</Type></ExtraInfo>", u"<ExtraInfo><Type>9999</Type></ExtraInfo>",
                               u"<ExtraInfo><Type>1364</Type></ExtraInfo>"})
    page.LoadSerialize(text);
  EXPECT_EQ(CBarCalendarDlg::m_Type, static_cast<UINT>(CBarCalendarDlg::IDC_INVITED));
  page.LoadSerialize(u"<ExtraInfo><Type>1363</Type></ExtraInfo>");
  EXPECT_EQ(CBarCalendarDlg::m_Type, static_cast<UINT>(CBarCalendarDlg::IDC_ALL));

  // Without a calendar window the commands change nothing but the type.
  ASSERT_NE(page.Create(parent), nullptr);
  // The type was loaded before the window existed; the page ticks the matching button when it is
  // created.
  EXPECT_EQ(page.IsDlgButtonChecked(CBarCalendarDlg::IDC_ALL), static_cast<UINT>(BST_CHECKED));
  page.SendMessage(WM_COMMAND, MAKEWPARAM(CBarCalendarDlg::ID_VIEW_MONTH, 0), 0);
  EXPECT_EQ(page.updates, 0);
  page.SendMessage(WM_COMMAND, MAKEWPARAM(CBarCalendarDlg::IDC_INVITED, BN_CLICKED), 0);
  EXPECT_EQ(CBarCalendarDlg::m_Type, static_cast<UINT>(CBarCalendarDlg::IDC_INVITED));
  page.DestroyWindow();
}

TEST_F(BarPages, TheCalendarPageDrivesTheHostsCalendarWindow) {
  std::string path = NewDatabaseFile("calendarpage");
  QelDataMan::MManagerEx man;
  man.Open(CString::FromUtf8(path));
  // The new theme row's id goes straight into the login, so the database must be open first.
  man.Login(AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team"), false);
  TestCalendarWnd calendar(man);
  RECT rc{0, 0, 600, 400};
  ASSERT_NE(calendar.Create(parent, rc, nullptr, WS_CHILD), nullptr);
  TestCalendarPage page;
  // Set before the page is created, so the page can find the calendar from its first message on.
  page.calendar = &calendar;
  ASSERT_NE(page.Create(parent), nullptr);
  HWND month = page.GetDlgItem(CBarCalendarDlg::IDC_MONTH);
  ASSERT_NE(month, nullptr);
  // The month control belongs to the page, so this has to wait until the page exists.
  calendar.InitCalendar(month);

  page.SendMessage(WM_COMMAND, MAKEWPARAM(CBarCalendarDlg::IDC_ALL, BN_CLICKED), 0);
  EXPECT_EQ(calendar.GetSelType(), CCalendarSimpleWnd::selAll);
  EXPECT_EQ(CBarCalendarDlg::m_Type, static_cast<UINT>(CBarCalendarDlg::IDC_ALL));
  page.SendMessage(WM_COMMAND, MAKEWPARAM(CBarCalendarDlg::ID_VIEW_WORKWEEK, 0), 0);
  EXPECT_EQ(calendar.GetViewType(), CalendarData::vtWorkWeek);
  // One update after two commands: changing the type asks for none, changing the view asks for
  // one.
  EXPECT_EQ(page.updates, 1);

  // 25569 is the day number of 1 January 1970 in the date count CDateTime takes. 20 May 2026 is
  // 20593 days later, which gives 46162, a Wednesday.
  const LONG day = static_cast<LONG>(kel::DaysFromCivil(2026, 5, 20) + 25569);
  NMSELCHANGE sel{};
  sel.nmhdr.hwndFrom = month;
  sel.nmhdr.idFrom = CBarCalendarDlg::IDC_MONTH;
  sel.nmhdr.code = MCN_SELCHANGE;
  // The structure is copied out before the temporary CDateTime ends with this statement.
  sel.stSelStart = *static_cast<SYSTEMTIME*>(CDateTime(static_cast<double>(day)));
  sel.stSelEnd = sel.stSelStart;
  page.SendMessage(WM_NOTIFY, CBarCalendarDlg::IDC_MONTH, reinterpret_cast<LPARAM>(&sel));
  // The work week view is still on, so the period starts at the beginning of that week and not on
  // the Wednesday picked.
  EXPECT_EQ(calendar.GetDayList().GetShowedPeriodFrom(), CDateTime(static_cast<double>(day)).GetWeekBegDay())
      << "the month calendar's choice reaches the calendar window";
  // The page goes first because it holds a plain pointer to the calendar window.
  page.DestroyWindow();
  calendar.DestroyWindow();
}

}  // namespace
}  // namespace kel::test
