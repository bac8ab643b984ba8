// The options sheet's values: what each page loads, checks and stores, and the task
// calls the connection page makes to the background manager (a call server on a
// frame of this test).
#include <gtest/gtest.h>

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "kelmirshare/services/OptionsSheet.h"
#include "kelmirshare/sync/SyncSession.h"
#include "platform/ui/MessageBox.h"
#include "tests/quandel/CallChannelTestSupport.h"

namespace {

using namespace OptionsSheet;

TEST(OptionsSheet, AccountIsStoredOnlyWhenANewPasswordWasTyped) {
  QelDataMan::SetStoredAccount(u"anna@example.org", PasswordToString(u"old"));
  CAccountValues values = CAccountValues::Load();
  EXPECT_EQ(values.userId, CString(u"anna@example.org"));
  EXPECT_EQ(values.password, CString(u"????"));
  EXPECT_TRUE(values.Check(nullptr));  // unchanged: no server asked
  values.userId = u"Someone@else";    // typed, but the page keeps the placeholder
  values.Save();
  EXPECT_EQ(ReadAppString(u"Initial", u"UserID"), CString(u"anna@example.org"));
  EXPECT_EQ(QelDataMan::GetStoredAccountPassword(), PasswordToString(u"old"));

  values.OnUserIdChanged();  // a changed name needs the password again
  EXPECT_TRUE(values.password.IsEmpty());
  values.userId = u"  Bob@Example.ORG ";
  values.password = u"secret";
  values.Save();
  EXPECT_EQ(ReadAppString(u"Initial", u"UserID"), CString(u"bob@example.org"));
  EXPECT_EQ(QelDataMan::GetStoredAccountPassword(), PasswordToString(u"secret"));
  EXPECT_TRUE(ReadAppString(u"Initial", u"Serial").IsEmpty());  // never in the registry
  // Even the placeholder put back by hand is emptied by a change of name, so it cannot pass for a
  // password of the new account.
  values.password = u"????";
  values.OnUserIdChanged();
  EXPECT_TRUE(values.password.IsEmpty());
}

// UseSSL chooses the scheme only for a server given without one. A scheme in the server text wins
// over the setting, is recognised in upper case too, and is kept as typed.
TEST(OptionsSheet, AccountPageAddressTakesTheSchemeFromUseSSL) {
  struct Case {
    long useSSL;
    const char16_t* server;
    const char16_t* url;
  } cases[] = {
      {1, u"themes.example", u"https://themes.example/kelmir/themes?dia=editaccount1&auth=x"},
      {0, u"themes.example", u"http://themes.example/kelmir/themes?dia=editaccount1&auth=x"},
      {1, u"http://a.example", u"http://a.example/kelmir/themes?dia=editaccount1&auth=x"},
      {0, u"HTTPS://b.example", u"HTTPS://b.example/kelmir/themes?dia=editaccount1&auth=x"},
  };
  for (const Case& c : cases) {
    WriteAppLong(u"Options", u"UseSSL", c.useSSL);
    EXPECT_EQ(AccountEditUrl(c.server), CString(c.url));
  }
  DeleteAppKey(u"Options", u"UseSSL");
}

// The page shows "proxy:8080" when no proxy is stored. Saving that sample text must not turn it
// into a real proxy, so it is stored as empty.
TEST(OptionsSheet, HttpPageStoresThePlaceholderProxyAsEmpty) {
  WriteAppLong(u"Initial", u"HTTPProxyType", 7);
  WriteAppLong(u"Initial", u"HTTPNewConnection", 1);
  DeleteAppKey(u"Initial", u"HTTPProxy");
  CHttpValues values = CHttpValues::Load();
  // UseSSL is not written here and the address test above removes it, so a missing value loads as
  // true.
  EXPECT_TRUE(values.useSSL);
  EXPECT_EQ(values.proxyType, 2);  // any other value is "direct"
  EXPECT_FALSE(values.IsProxyEnabled());
  EXPECT_FALSE(values.IsReuseEnabled());
  EXPECT_EQ(values.newConnection, 1);
  EXPECT_EQ(values.proxy, CString(u"proxy:8080"));
  // The comparison with the placeholder ignores case, so this spelling is stored as empty as well.
  values.proxy = u"PROXY:8080";
  values.proxyType = 1;
  values.Save();
  EXPECT_TRUE(ReadAppString(u"Initial", u"HTTPProxy").IsEmpty());
  EXPECT_EQ(ReadAppLong(u"Initial", u"HTTPProxyType", -1), 1);
  values.proxy = u"cache.example:3128";
  values.Save();
  EXPECT_EQ(CHttpValues::Load().proxy, CString(u"cache.example:3128"));
  EXPECT_TRUE(CHttpValues::Load().IsProxyEnabled());
}

TEST(OptionsSheet, DocumentsPageStoresBothBoxes) {
  CDocumentsValues values = CDocumentsValues::Load();
  values.deleteDocsAtShutDown = true;
  values.Save();
  // Each default passed here is the opposite of the expected value, so a setting that was not
  // written at all would fail the test.
  EXPECT_EQ(ReadAppLong(u"Initial", u"DeleteDocsAtShutDown", 0), 1);
  EXPECT_EQ(ReadAppLong(u"Initial", u"AllowEditWithoutOriginal", 1), 0);
}

class ConnectionPageTest : public kel::test::ManagerFrameTest {
 protected:
  void SetUp() override {
    ManagerFrameTest::SetUp();
    // The call server needs the frame that the base class sets up, so it starts after it.
    StartServer();
  }
  std::vector<kel::test::TaskCall> WaitForCalls(size_t n) {
    // The calls arrive through the message loop, so the test has to pump it. When the limit passes
    // first, the calls so far are returned, which is why callers check the count before indexing.
    kel::test::PumpUntil([&] { return tasks.Calls().size() >= n; }, 5000);
    return tasks.Calls();
  }
};

// Switching the sync off keeps the chosen period by storing it negated: 3 hours become -180
// minutes, and switching it on again stores 180. Each save also sends one call to the manager,
// Remove or Add.
TEST_F(ConnectionPageTest, OutlookSyncPeriodIsStoredAndScheduledOrRemoved) {
  SetTaskPeriod(10, 90);
  CConnectionValues values = CConnectionValues::Load();
  // The page holds whole hours and the division rounds down, so the half hour of the 90 minutes is
  // not shown.
  EXPECT_EQ(values.hours, 1);  // 90 minutes show as one hour
  EXPECT_TRUE(values.outlookSync);

  values.hours = 3;
  values.outlookSync = false;
  values.Save();
  EXPECT_EQ(GetTaskPeriod(10, 0), -180);
  auto calls = WaitForCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(kel::test::ToString(calls[0]), kel::test::ToString({"Remove", -1, 10, 0, -1, 0, 0.0}));

  // Without clearing, the Remove call would already satisfy the wait and the Add call might be
  // missed.
  tasks.Clear();
  values.outlookSync = true;
  values.Save();
  EXPECT_EQ(GetTaskPeriod(10, 0), 180);
  calls = WaitForCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  // The task call takes its period as a fraction of a day: 180 of 1440 minutes is 0.125.
  EXPECT_EQ(kel::test::ToString(calls[0]), kel::test::ToString({"Add", -1, 10, 5, 0, 0, 180 / 1440.0}));
}

// An address of blanks counts as missing and brings one box. With the relay switched off an empty
// address is fine, and the final count shows that neither accepted state added a box.
TEST(OptionsSheet, ConnectionPageNeedsARelayAddressWhenTheRelayIsUsed) {
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService scoped(&boxes);
  CConnectionValues values;
  values.useKeProxy = true;
  values.keProxy = u"   ";
  EXPECT_FALSE(values.Check());
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  values.keProxy = u" relay.example";
  EXPECT_TRUE(values.Check());
  values.useKeProxy = false;
  values.keProxy.Empty();
  EXPECT_TRUE(values.Check());
  EXPECT_EQ(boxes.Boxes().size(), 1u);
}

}  // namespace
