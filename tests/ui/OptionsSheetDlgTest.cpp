// The options sheet over its four pages: values loaded when a page is shown and stored
// when it is left, the HTTP page's enable rule and proxy placeholder, the relay check
// that keeps the connection page, and the account page's password placeholder.
#include <gtest/gtest.h>

#include "kelmirshare/dialogs/OptionsSheetDlg.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "platform/dao/Dao.h"
#include "platform/ui/MessageBox.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/platform/RecordingLauncher.h"

namespace {

// Show and Press make the sheet load and store its pages through its own messages, and the tests
// then compare the stored settings.
class OptionsSheetDlgTest : public kel::test::ManLightTestBase {
 protected:
  // Start requests are refused and kept in started, where a test can look for them.
  OptionsSheetDlgTest() { noManager.answer = false; }
  void SetUp() override {
    ManLightTestBase::SetUp();
    sheet = std::make_unique<COptionsSheet>(man);
    hwnd = sheet->Create(nullptr);
    ASSERT_NE(hwnd, nullptr);
  }
  void TearDown() override {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    sheet.reset();
    // These settings lie outside the test's database and would carry over to the next test.
    // Several tests also rely on their absence, for instance to see the proxy placeholder.
    for (const char16_t* name : {u"DeleteDocsAtShutDown", u"AllowEditWithoutOriginal", u"HTTPProxyType", u"HTTPProxy",
                                 u"HTTPNewConnection", u"UserID"})
      DeleteAppKey(u"Initial", name);
    DeleteAppKey(u"Options", u"UseKeProxy");
    DeleteAppKey(u"Options", u"KeProxy");
    ManLightTestBase::TearDown();
  }
  HWND Page(int i) { return reinterpret_cast<HWND>(SendMessageW(hwnd, PSM_INDEXTOHWND, i, 0)); }
  // False when the current page refuses to be left, so this also tests a page's own check.
  bool Show(int i) { return SendMessageW(hwnd, PSM_SETCURSEL, i, 0) != 0; }
  // Storing the connection page asks the background manager to reschedule a task: no
  // manager program is started from a test (it would stay behind, waiting in its
  // first-start wizard).
  kel::test::RecordingLauncher noManager;
  void Press(int id) {
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hwnd, id)));
  }
  static bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
  static CString Text(HWND page, int id) {
    char16_t text[256] = {};
    GetDlgItemTextW(page, id, text, 256);
    return CString(text);
  }
  // Tells the page about a click without changing the control, so callers set the check mark
  // first.
  static void Click(HWND page, int id) {
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
  }

  std::unique_ptr<COptionsSheet> sheet;
  HWND hwnd = nullptr;
  // Declared before useBoxes, which points to it and is therefore taken down first.
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
};

TEST_F(OptionsSheetDlgTest, ThePagesShowTheStoredValuesAndStoreThemWhenLeft) {
  char16_t caption[64] = {};
  GetWindowTextW(hwnd, caption, 64);
  EXPECT_EQ(CString(caption), CString(CStringResource(2038)));
  EXPECT_NE(GetDlgItem(hwnd, IDHELP), nullptr);
  // Written after the sheet was created but before page 3 is shown: the box comes up checked
  // because a page reads its values on being shown.
  WriteAppLong(u"Initial", u"DeleteDocsAtShutDown", 1);
  ASSERT_TRUE(Show(3));
  HWND docs = Page(3);
  EXPECT_TRUE(Checked(docs, COptionsDocumentsPage::kDeleteAtShutdown));
  EXPECT_FALSE(Checked(docs, COptionsDocumentsPage::kEditWithoutOriginal));
  CheckDlgButton(docs, COptionsDocumentsPage::kDeleteAtShutdown, BST_UNCHECKED);
  CheckDlgButton(docs, COptionsDocumentsPage::kEditWithoutOriginal, BST_CHECKED);
  Press(IDOK);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  // The default 7 is neither 0 nor 1, so a value that was never stored cannot pass for a stored
  // one.
  EXPECT_EQ(ReadAppLong(u"Initial", u"DeleteDocsAtShutDown", 7), 0);
  EXPECT_EQ(ReadAppLong(u"Initial", u"AllowEditWithoutOriginal", 7), 1);
}

TEST_F(OptionsSheetDlgTest, TheHttpPageEnablesByTheProxyChoiceAndStoresThePlaceholderEmpty) {
  ASSERT_TRUE(Show(2));
  HWND http = Page(2);
  // No proxy is stored yet, so the field shows its placeholder, disabled while the system's proxy
  // is chosen.
  EXPECT_EQ(Text(http, COptionsHttpPage::kProxy), CString(u"proxy:8080"));
  EXPECT_TRUE(Checked(http, COptionsHttpPage::kSystem));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(http, COptionsHttpPage::kProxy)));
  // CheckDlgButton changes one button at a time, so the old choice is cleared by hand before the
  // new one is set.
  CheckDlgButton(http, COptionsHttpPage::kSystem, BST_UNCHECKED);
  CheckDlgButton(http, COptionsHttpPage::kDirect, BST_CHECKED);
  Click(http, COptionsHttpPage::kDirect);
  // A direct connection uses no proxy, so the three reuse choices have no effect and are disabled.
  for (int id : {COptionsHttpPage::kReuse0, COptionsHttpPage::kReuse1, COptionsHttpPage::kReuse2})
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(http, id))) << id;
  CheckDlgButton(http, COptionsHttpPage::kDirect, BST_UNCHECKED);
  CheckDlgButton(http, COptionsHttpPage::kThisProxy, BST_CHECKED);
  Click(http, COptionsHttpPage::kThisProxy);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(http, COptionsHttpPage::kProxy)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(http, COptionsHttpPage::kReuse1)));
  // The placeholder is recognised in capitals too, and is then stored as an empty string instead
  // of as an address.
  SetDlgItemTextW(http, COptionsHttpPage::kProxy, u"PROXY:8080");
  Press(IDOK);
  EXPECT_EQ(ReadAppLong(u"Initial", u"HTTPProxyType", 7), 1);
  // With "unset" as the default, an empty result proves that the value was stored empty and not
  // left out.
  EXPECT_EQ(ReadAppString(u"Initial", u"HTTPProxy", u"unset"), CString());
}

TEST_F(OptionsSheetDlgTest, ARelayWithoutAddressKeepsTheConnectionPage) {
  ASSERT_TRUE(Show(1));
  HWND connection = Page(1);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(connection, COptionsConnectionPage::kRelay)));
  CheckDlgButton(connection, COptionsConnectionPage::kUseRelay, BST_CHECKED);
  Click(connection, COptionsConnectionPage::kUseRelay);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(connection, COptionsConnectionPage::kRelay)));
  // Blanks alone count as no address, so the page refuses to be left.
  SetDlgItemTextW(connection, COptionsConnectionPage::kRelay, u"   ");
  EXPECT_FALSE(Show(2));
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(hwnd, PSM_GETCURRENTPAGEHWND, 0, 0)), connection);
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(GetFocus(), GetDlgItem(connection, COptionsConnectionPage::kRelay));
  // Reading back the default 7 means that the key was never written.
  EXPECT_EQ(ReadAppLong(u"Options", u"UseKeProxy", 7), 7);  // nothing stored
  Press(IDCANCEL);
}

TEST_F(OptionsSheetDlgTest, TheConnectionPageListsTheServersAndOffersChangesOnlyForASelectedOne) {
  QelDataMan::MServerEx server(&man);
  man.GetServers()->New(server);
  server.SetName(u"Extra");
  server.SetServer(u"https://extra.example");
  server.Update();
  // Counted from the database, since it may hold servers besides the one added here.
  long servers = 0;
  for (QelDataMan::MServerEnumPtr all = man.GetServers()->GetEnumerator(); all->MoveNext();) ++servers;
  ASSERT_TRUE(Show(1));
  HWND connection = Page(1);
  CServersList& list = sheet->m_connection.Servers();
  EXPECT_EQ(list.GetItemCount(), servers);
  EXPECT_GE(list.FindItemByData(server.GetServerID()), 0);
  // Hands the page the NM_CLICK that a mouse click in the list would bring. The row is picked with
  // SelectItem beforehand, and the page then decides which buttons to show.
  auto click = [&] {
    NMHDR n{list.m_hWnd, static_cast<UINT_PTR>(COptionsConnectionPage::kServers), static_cast<UINT>(NM_CLICK)};
    SendMessageW(connection, WM_NOTIFY, COptionsConnectionPage::kServers, reinterpret_cast<LPARAM>(&n));
  };
  // -1 takes the selection away: changing and deleting need a server, adding does not.
  list.SelectItem(-1);
  click();
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(connection, COptionsConnectionPage::kModifyServer)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(connection, COptionsConnectionPage::kDeleteServer)));
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(connection, COptionsConnectionPage::kAddServer)));
  list.SelectItem(0);
  click();
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(connection, COptionsConnectionPage::kModifyServer)));
  Press(IDCANCEL);
}

// The appointment button works only while the Outlook sync is on. No leaves the busy
// plans alone; Yes empties them under the wait window and sends the user's own busy
// plan; when the server cannot be reached, its error is shown and the background
// manager is not asked for the appointment sync.
std::u16string Res(UINT id) {
  CString text;
  text.LoadString(id);
  return std::u16string(text.View());
}

TEST_F(OptionsSheetDlgTest, SyncingAppointmentsNowAsksFirstAndStopsAtAServerError) {
  ASSERT_TRUE(Show(1));
  HWND connection = Page(1);
  HWND button = GetDlgItem(connection, COptionsConnectionPage::kSyncAppointments);
  ASSERT_NE(button, nullptr);
  CheckDlgButton(connection, COptionsConnectionPage::kOutlookSync, BST_UNCHECKED);
  Click(connection, COptionsConnectionPage::kOutlookSync);
  EXPECT_FALSE(IsWindowEnabled(button));
  CheckDlgButton(connection, COptionsConnectionPage::kOutlookSync, BST_CHECKED);
  Click(connection, COptionsConnectionPage::kOutlookSync);
  EXPECT_TRUE(IsWindowEnabled(button));

  // The default server on a loopback port where nothing listens.
  QelDataMan::MServerEx server(&man);
  ASSERT_TRUE(man.GetServers()->Read(man.GetDefServer(), server));
  // Kept so that the default server gets its real address back at the end of the test.
  const CString address = server.GetServer();
  server.SetServer(u"http://127.0.0.1:9");
  server.Update();
  kel::dao::Database& db = *man.GetDatabase()->GetDatabase();
  // One row is enough to tell whether the busy plans were left alone (1) or emptied (0).
  db.Execute(u"INSERT INTO BusyPlan (BPlanOutlookID, BPlanChanged) VALUES ('a', 1)");
  auto rows = [&] { return db.OpenRecordset(u"SELECT COUNT(*) FROM BusyPlan")->GetValue(0).Long(); };
  // The answer has to be queued before the click, because the question is asked and answered while
  // Click is still running.
  boxes.QueueAnswer(IDNO);
  Click(connection, COptionsConnectionPage::kSyncAppointments);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, Res(2279));
  EXPECT_EQ(rows(), 1);

  // Starts the record afresh, so that box 0 is the question again and box 1 the server error.
  boxes.Clear();
  boxes.QueueAnswer(IDYES);
  Click(connection, COptionsConnectionPage::kSyncAppointments);
  // The plans are emptied before the server is contacted, so they are gone although sending the
  // user's own plan fails.
  EXPECT_EQ(rows(), 0);
  bool waited = false;
  // The wait window is no message box; its text is found among the recorded UI events.
  for (const auto& e : boxes.UiEvents())
    if (e.kind == kel::ui::RecordingMessageBoxService::UiEvent::kText && e.text == Res(2280))
      waited = true;
  EXPECT_TRUE(waited) << "the wait window shows 2280";
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_NE(boxes.Boxes()[1].text.find(u"12504"), std::u16string::npos) << CString(boxes.Boxes()[1].text).ToUtf8();
  // The error ends the work before the background manager is asked for anything, so no start was
  // requested.
  EXPECT_TRUE(noManager.started.empty());
  server.SetServer(address);
  server.Update();
  Press(IDCANCEL);
}

TEST_F(OptionsSheetDlgTest, ANewUserNameAsksForThePasswordAgain) {
  WriteAppString(u"Initial", u"UserID", u"anna");
  // Leaving page 0 and returning to it makes the page load again, now with the user name written
  // above.
  ASSERT_TRUE(Show(1));
  ASSERT_TRUE(Show(0));
  HWND account = Page(0);
  EXPECT_EQ(Text(account, COptionsAccountPage::kUser), CString(u"anna"));
  EXPECT_EQ(Text(account, COptionsAccountPage::kPassword), CString(u"????"));
  // Setting the text is enough to make the page react: the placeholder belongs to the old user, so
  // it is emptied and a password must be typed for the new one.
  SetDlgItemTextW(account, COptionsAccountPage::kUser, u"bert");
  EXPECT_EQ(Text(account, COptionsAccountPage::kPassword), CString());
  Press(IDCANCEL);
  // Cancel stores nothing, so the old name is still there.
  EXPECT_EQ(ReadAppString(u"Initial", u"UserID"), CString(u"anna"));
}

}  // namespace
