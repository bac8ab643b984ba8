// The setup rules over the registry stand-in (one table of the rules' cases), where
// the rules come from (the package's file, the update site's with its signature),
// and CloseQuandel: in this process over frames that refuse or take their WM_CLOSE,
// and over a real background manager started by the test.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <functional>
#include <string>
#include <vector>

#include "deploy/common/Settings.h"
#include "deploy/qelsetup/SetupExports.h"
#include "deploy/qelsetup/SetupRules.h"
#include "platform/kernel/Kernel.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/Folders.h"
#include "platform/registry/Registry.h"
#include "platform/shell/ShellRun.h"
#include "platform/win/Message.h"
#include "platform/win/Module.h"
#include "platform/win/RemoteWindows.h"
#include "platform/win/Window.h"
#include "platform/wininet/WinInet.h"
#include "tests/deploy/DeployTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// The rules write their settings below this key of HKEY_CURRENT_USER, some into the key itself and
// others into its Options and Initial subkeys. Clear deletes the whole tree, so a setting that a
// rules case reads back was written by that case.
const char16_t kProgramKey[] = u"Software\\Kelmir Ltd\\Kelmir";
const char16_t kTestKey[] = u"Software\\SetupTest";
const char16_t kOrgKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Creates the key when it is absent and stores the text in it. When the key cannot be created, the
// ASSERT leaves only this helper: the calling test goes on without the value.
void SetText(HKEY root, const char16_t* key, const char16_t* name, const std::u16string& text, DWORD type = REG_SZ) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
  // The size is in bytes and counts the terminator: "Acme Widgets Ltd" has 16 characters, so 17 *
  // 2 = 34 bytes are stored.
  RegSetValueExW(k, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  RegCloseKey(k);
}

// Stores the number as REG_DWORD. The type matters to the rules: a DWORD condition is false over a
// string value, which the table checks with Site, and true over Count when the numbers agree.
void SetNumber(HKEY root, const char16_t* key, const char16_t* name, DWORD number) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
  RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  RegCloseKey(k);
}

// A program setting as "s:<text>", "d:<number>", or "" when it is absent.
std::string Stored(const char16_t* section, const char16_t* name) {
  std::u16string key = kProgramKey;
  // An empty section stands for the program key itself: Stored(u"", ...) reads from Kelmir,
  // Stored(u"Options", ...) from Kelmir\Options.
  if (*section) key += std::u16string(u"\\") + section;
  HKEY k = nullptr;
  // A key that does not open and a value that cannot be read both give "", so "" in a table means
  // that no rule stored the setting. A stored empty text would give "s:" and can be told apart.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "";
  BYTE data[1024];
  DWORD type = 0, size = sizeof data;
  const LONG rc = RegQueryValueExW(k, name, nullptr, &type, data, &size);
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS) return "";
  // The four bytes are read as signed, so a rule that stores -3 shows as "d:-3" and not as
  // 4294967293.
  if (type == REG_DWORD) return "d:" + std::to_string(*reinterpret_cast<const int32_t*>(data));
  return "s:" + CString(reinterpret_cast<const char16_t*>(data)).ToUtf8();
}

std::string Rules(const std::string& body) { return "<?xml version=\"1.0\"?>\n<setup>" + body + "</setup>"; }

// Both parts go in as they are, without escaping, so callers pass finished XML elements. Several
// rules are joined as strings before Rules puts the one root element around them.
std::string Rule(const std::string& condition, const std::string& then) {
  return "<rule><if>" + condition + "</if><then>" + then + "</then></rule>";
}

// Every test starts and ends with the keys of the rules removed. The table tests also call Clear
// between their cases, because a setting left by one case would satisfy the expectation of the
// next.
class SetupRulesTest : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    RegDeleteTreeW(HKEY_CURRENT_USER, kProgramKey);
    RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
    // This takes kOrgKey with it, so after Clear no organization is registered until a test sets
    // one.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft");
  }
};

// Each case applies one rules text to the same prepared registry and reads the settings back. The
// table also fixes how texts become numbers: an HTTPProxyType of "abc" gives 0 and "  -3x" gives
// -3, while a 2 is stored as 0 for UseSSL but as 1 for SearchAssistant. Rules that stop at a
// malformed rule keep what the earlier ones wrote.
TEST_F(SetupRulesTest, Rules) {
  // The action that the condition cases share. It writes FirstStartDefServer, so the presence of
  // that value tells whether the condition held.
  const std::string server = "<DefaultServer>themes.example.com</DefaultServer>";
  // Holds over the registered "Acme Widgets Ltd", because Contain ignores letter case; other cases
  // use it as a condition that is true.
  const std::string org = "<WindowsOrganization><Compare>Contain</Compare>widgets</WindowsOrganization>";
  // One setting to read back; the value has the form that Stored returns, with "" for a setting
  // that must be absent.
  struct Expect {
    const char16_t* section;
    const char16_t* name;
    std::string value;
  };
  // The number of problems is compared exactly. A condition that is merely false, such as an
  // unknown comparison or a key that does not exist, counts as none; a root name that cannot be
  // used counts once for each rule.
  struct Case {
    const char* name;
    std::string rules;
    std::vector<Expect> expect;
    size_t problems;
    const char* problemText;  // a part of the first problem
  } cases[] = {
      {"the organization contains the text in other letter case", Rules(Rule(org, server)),
       {{u"", u"FirstStartDefServer", "s:themes.example.com"}}, 0, ""},
      {"the organization equals it",
       Rules(Rule("<WindowsOrganization><Compare>Equal</Compare>ACME WIDGETS LTD</WindowsOrganization>", server)),
       {{u"", u"FirstStartDefServer", "s:themes.example.com"}}, 0, ""},
      {"a line break before the closing tag is part of the text",
       Rules(Rule("<WindowsOrganization><Compare>Equal</Compare>Acme Widgets Ltd\n</WindowsOrganization>", server)),
       {{u"", u"FirstStartDefServer", ""}}, 0, ""},
      {"an unknown comparison is false",
       Rules(Rule("<WindowsOrganization><Compare>Like</Compare>Acme</WindowsOrganization>", server)),
       {{u"", u"FirstStartDefServer", ""}}, 0, ""},
      {"a DWORD condition on a string value is false",
       Rules(Rule("<RegistryKey><Key>HKEY_CURRENT_USER\\Software\\SetupTest</Key><Name>Site</Name>"
                  "<DWORD>0</DWORD></RegistryKey>",
                  server)),
       {{u"", u"FirstStartDefServer", ""}}, 0, ""},
      {"a DWORD condition that matches",
       Rules(Rule("<RegistryKey><Key>hkey_current_user\\Software\\SetupTest</Key><Name>Count</Name>"
                  "<DWORD>42</DWORD></RegistryKey>",
                  server)),
       {{u"", u"FirstStartDefServer", "s:themes.example.com"}}, 0, ""},
      {"a key with neither DWORD nor String holds once the key exists",
       Rules(Rule("<RegistryKey><Key>HKEY_CURRENT_USER\\Software\\SetupTest</Key><Name>None</Name></RegistryKey>",
                  server)),
       {{u"", u"FirstStartDefServer", "s:themes.example.com"}}, 0, ""},
      {"a string condition over an expandable value, unexpanded",
       Rules(Rule("<RegistryKey><Key>HKEY_CURRENT_USER\\Software\\SetupTest</Key><Name>Path</Name>"
                  "<String><Compare>Equal</Compare>%HOME%\\Data</String></RegistryKey>",
                  server)),
       {{u"", u"FirstStartDefServer", "s:themes.example.com"}}, 0, ""},
      {"a string condition that does not hold",
       Rules(Rule("<RegistryKey><Key>HKEY_CURRENT_USER\\Software\\SetupTest</Key><Name>Site</Name>"
                  "<String><Compare>Contain</Compare>Paris</String></RegistryKey>",
                  server)),
       {{u"", u"FirstStartDefServer", ""}}, 0, ""},
      {"an existing key", Rules(Rule("<RegistryKeyExists>HKEY_CURRENT_USER\\Software\\SetupTest</RegistryKeyExists>",
                                     server)),
       {{u"", u"FirstStartDefServer", "s:themes.example.com"}}, 0, ""},
      {"a missing key",
       Rules(Rule("<RegistryKeyExists>HKEY_CURRENT_USER\\Software\\NoSuchKey</RegistryKeyExists>", server)),
       {{u"", u"FirstStartDefServer", ""}}, 0, ""},
      {"an abbreviated root opens nothing and is reported",
       Rules(Rule("<RegistryKeyExists>HKCU\\Software\\SetupTest</RegistryKeyExists>", server)),
       {{u"", u"FirstStartDefServer", ""}}, 1, "\"HKCU\""},
      {"a root this registry does not keep is refused with its name",
       Rules(Rule("<RegistryKey><Key>HKEY_USERS\\.DEFAULT\\Software</Key><Name>x</Name></RegistryKey>", server) +
             Rule("<RegistryKeyExists>HKEY_CURRENT_CONFIG\\Software</RegistryKeyExists>", server)),
       {{u"", u"FirstStartDefServer", ""}}, 2, "\"HKEY_USERS\""},
      {"an unknown condition is false and the next rule still counts",
       Rules(Rule("<ComputerName>x</ComputerName>", server) +
             Rule(org, "<HTTPProxy>proxy:8080</HTTPProxy>")),
       {{u"", u"FirstStartDefServer", ""}, {u"Initial", u"HTTPProxy", "s:proxy:8080"}}, 0, ""},
      {"every setting and the numbers its text gives",
       Rules(Rule(org,
                  "<DefaultDataLocation>/srv/kelmir</DefaultDataLocation><UseKelmirProxy>1</UseKelmirProxy>"
                  "<KelmirProxy>kp:1</KelmirProxy><HTTPProxyType>abc</HTTPProxyType><HTTPProxy>hp:2</HTTPProxy>"
                  "<Presence>2</Presence>" + server +
                  "<UseSSL>2</UseSSL><SearchAssistant>2</SearchAssistant><Unknown>1</Unknown>")),
       {{u"", u"DefaultDataPath", "s:/srv/kelmir"},
        {u"Options", u"UseKeProxy", "d:1"},
        {u"Options", u"KeProxy", "s:kp:1"},
        {u"Initial", u"HTTPProxyType", "d:0"},
        {u"Initial", u"HTTPProxy", "s:hp:2"},
        {u"Options", u"Instant", "d:0"},
        {u"", u"FirstStartDefServer", "s:themes.example.com"},
        {u"Options", u"UseSSL", "d:0"},
        {u"Options", u"FindShowCreature", "d:1"}},
       0, ""},
      {"numbers with blanks and a sign", Rules(Rule(org, "<HTTPProxyType>  -3x</HTTPProxyType><UseSSL> 1</UseSSL>")),
       {{u"Initial", u"HTTPProxyType", "d:-3"}, {u"Options", u"UseSSL", "d:1"}}, 0, ""},
      {"the later of two rules wins",
       Rules(Rule(org, "<HTTPProxy>first:1</HTTPProxy>") + Rule(org, "<HTTPProxy>second:2</HTTPProxy>")),
       {{u"Initial", u"HTTPProxy", "s:second:2"}}, 0, ""},
      {"a rule without its then ends the rules; what came before stays",
       Rules(Rule(org, "<HTTPProxy>first:1</HTTPProxy>") + "<rule><if>" + org + "</if></rule>" +
             Rule(org, "<KelmirProxy>third</KelmirProxy>")),
       {{u"Initial", u"HTTPProxy", "s:first:1"}, {u"Options", u"KeProxy", ""}}, 1, "setup rules stop"},
      {"a rule without if ends the rules", Rules("<rule><then>" + server + "</then></rule>"),
       {{u"", u"FirstStartDefServer", ""}}, 1, "setup rules stop"},
      {"a condition without its Compare ends the rules",
       Rules(Rule("<WindowsOrganization>Acme</WindowsOrganization>", server)),
       {{u"", u"FirstStartDefServer", ""}}, 1, "setup rules stop"},
      {"children that are no rules are passed over", Rules("<note>x</note>" + Rule(org, server)),
       {{u"", u"FirstStartDefServer", "s:themes.example.com"}}, 0, ""},
      {"a comment before the rules element is passed over", "<!-- presets -->" + Rules(Rule(org, server)),
       {{u"", u"FirstStartDefServer", "s:themes.example.com"}}, 0, ""},
      {"text that is no XML applies nothing", "DefaultServer=themes.example.com",
       {{u"", u"FirstStartDefServer", ""}}, 1, "setup rules stop"},
      {"an empty file applies nothing", "", {{u"", u"FirstStartDefServer", ""}}, 1, "setup rules stop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    SetText(HKEY_LOCAL_MACHINE, kOrgKey, u"RegisteredOrganization", u"Acme Widgets Ltd");
    SetText(HKEY_CURRENT_USER, kTestKey, u"Site", u"Berlin Office");
    // Stored as an expandable value with %HOME% in it. The case over Path compares with the same
    // unexpanded text, so a rule that expanded the value first would not match.
    SetText(HKEY_CURRENT_USER, kTestKey, u"Path", u"%HOME%\\Data", REG_EXPAND_SZ);
    SetNumber(HKEY_CURRENT_USER, kTestKey, u"Count", 42);
    // A new outcome for each case, since its problems are counted and the first one is read.
    SetupRulesOutcome outcome;
    ApplySetupRulesText(c.rules, outcome);
    for (const Expect& e : c.expect)
      EXPECT_EQ(Stored(e.section, e.name), e.value) << CString(e.name).ToUtf8();
    // An ASSERT, because the text of problems[0] is read next. When it fails the whole test ends,
    // and the cases after this one do not run.
    ASSERT_EQ(outcome.problems.size(), c.problems);
    if (c.problems) {
      EXPECT_NE(outcome.problems[0].ToUtf8().find(c.problemText), std::string::npos) << outcome.problems[0].ToUtf8();
    }
  }
}

TEST_F(SetupRulesTest, WithoutARegisteredOrganizationTheNameIsEmpty) {
  SetupRulesOutcome outcome;
  // The two rules write different settings, so each comparison with the empty name shows its
  // result by itself.
  ApplySetupRulesText(Rules(Rule("<WindowsOrganization><Compare>Equal</Compare></WindowsOrganization>",
                                 "<UseSSL>1</UseSSL>") +
                            Rule("<WindowsOrganization><Compare>Contain</Compare></WindowsOrganization>",
                                 "<Presence>1</Presence>")),
                      outcome);
  // Here no organization is recorded: it equals the empty text, and contains it.
  EXPECT_EQ(Stored(u"Options", u"UseSSL"), "d:1");
  // The Presence element is stored under the name Instant in Options.
  EXPECT_EQ(Stored(u"Options", u"Instant"), "d:1");
  EXPECT_EQ(GetWindowsOrganization(), u"");
}

// ---- where the rules come from

class SetupRulesSourceTest : public SetupRulesTest {
 protected:
  // The order counts: the test certificate authority is set before anything is fetched over TLS,
  // and the site must exist before its address can become the default update site. The package
  // folder starts without a rules file.
  void SetUp() override {
    SetupRulesTest::SetUp();
    kel::SetInternetTestCaFile(kel::test::MakeTestCertificates().caCert);
    site = std::make_unique<kel::test::UpdateSite>();
    Deploy::SetDefaultUpdateSite(CString::FromUtf8(site->Url("/maker/")));
    folder = kel::test::NewTempDir("package");
  }
  // Undoes SetUp in reverse order: the default address is emptied before the site it points to
  // goes away, and the registry is cleared last.
  void TearDown() override {
    Deploy::SetDefaultUpdateSite(CString());
    site.reset();
    kel::SetInternetTestCaFile("");
    SetupRulesTest::TearDown();
  }
  // Held by pointer so that a case can replace the site with a new one, which has recorded no
  // requests yet.
  std::unique_ptr<kel::test::UpdateSite> site;
  std::string folder;
};

// Each case fills the package folder and the site, applies the rules once, and checks four things:
// which source was used, which server was stored, how many problems were noted, and exactly which
// paths the site was asked for.
TEST_F(SetupRulesSourceTest, PackageFileElseTheSitesSignedRules) {
  const std::string rules = Rules(Rule("<RegistryKeyExists>HKEY_CURRENT_USER\\Software</RegistryKeyExists>",
                                       "<DefaultServer>from.site</DefaultServer>"));
  // Both rule texts have the same condition and differ only in the server name, so the stored name
  // tells which of the two files was applied.
  const std::string packageRules = Rules(Rule("<RegistryKeyExists>HKEY_CURRENT_USER\\Software</RegistryKeyExists>",
                                              "<DefaultServer>from.package</DefaultServer>"));
  // "from.site" and "evil.site" both have 9 characters, so the changed rules keep their length and
  // stay well-formed. Only the signature can tell them from the signed text.
  std::string tampered = rules;
  tampered.replace(tampered.find("from.site"), 9, "evil.site");
  struct Case {
    const char* name;
    std::function<void(kel::test::UpdateSite&, const std::string&)> put;
    SetupRulesOutcome::Source source;
    std::string server;
    size_t problems;
    // The paths in the order in which they were asked for. The signature is asked for after the
    // rules, and not at all when the site has no rules or its rules are too long.
    std::vector<std::string> requested;
  } cases[] = {
      {"the package's rules come first",
       [&](kel::test::UpdateSite& s, const std::string& f) {
         kel::test::WriteFile(f + "/setupinit.xml", packageRules);
         s.PutSigned("/maker/setupinit.xml", rules);
       },
       SetupRulesOutcome::package, "s:from.package", 0, {}},
      {"without them, the site's signed rules",
       [&](kel::test::UpdateSite& s, const std::string&) { s.PutSigned("/maker/setupinit.xml", rules); },
       SetupRulesOutcome::site, "s:from.site", 0, {"/maker/setupinit.xml", "/maker/setupinit.xml.sig"}},
      {"the site's rules changed after signing",
       [&](kel::test::UpdateSite& s, const std::string&) {
         // The signed pair goes in first and the changed text then replaces the rules alone, so
         // the signature on the site still belongs to the original text.
         s.PutSigned("/maker/setupinit.xml", rules);
         s.Put("/maker/setupinit.xml", tampered);
       },
       SetupRulesOutcome::none, "", 1, {"/maker/setupinit.xml", "/maker/setupinit.xml.sig"}},
      {"the site's rules without a signature",
       [&](kel::test::UpdateSite& s, const std::string&) { s.Put("/maker/setupinit.xml", rules); },
       SetupRulesOutcome::none, "", 1, {"/maker/setupinit.xml", "/maker/setupinit.xml.sig"}},
      {"no rules anywhere", [](kel::test::UpdateSite&, const std::string&) {}, SetupRulesOutcome::none, "", 0,
       {"/maker/setupinit.xml"}},
      {"package rules longer than the limit are refused whole",
       [&](kel::test::UpdateSite& s, const std::string& f) {
         // The blanks alone fill the limit, so the file is over it by the length of the rules. The
         // site offers good rules here, yet the expected request list is empty: package rules that
         // are refused do not lead to the site.
         kel::test::WriteFile(f + "/setupinit.xml", packageRules + std::string(kMaxSetupRulesBytes, ' '));
         s.PutSigned("/maker/setupinit.xml", rules);
       },
       SetupRulesOutcome::none, "", 1, {}},
      {"site rules longer than the limit are refused whole",
       [&](kel::test::UpdateSite& s, const std::string&) {
         // These rules are signed, so their length is the only ground for refusing them; the
         // signature is then not asked for.
         s.PutSigned("/maker/setupinit.xml", rules + std::string(kMaxSetupRulesBytes, ' '));
       },
       SetupRulesOutcome::none, "", 1, {"/maker/setupinit.xml"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    // A new site has its own address, so the default update site must be set again after it. The
    // new folder keeps the rules file of an earlier case out of this one.
    site = std::make_unique<kel::test::UpdateSite>();
    Deploy::SetDefaultUpdateSite(CString::FromUtf8(site->Url("/maker/")));
    folder = kel::test::NewTempDir("package");
    c.put(*site, folder);
    const SetupRulesOutcome outcome = ApplySetupRules(folder);
    EXPECT_EQ(outcome.source, c.source);
    EXPECT_EQ(Stored(u"", u"FirstStartDefServer"), c.server);
    EXPECT_EQ(outcome.problems.size(), c.problems);
    EXPECT_EQ(site->Requested(), c.requested);
  }
}

TEST_F(SetupRulesSourceTest, RulesAreFetchedOverHttpsOnlyAndNotWhenOffline) {
  // Signed rules are in place, so an empty request list shows that the site was not asked, and not
  // that it had nothing to give.
  site->PutSigned("/maker/setupinit.xml", Rules(""));
  std::string plain = site->Url("/maker/");
  plain.replace(0, 5, "http");
  Deploy::SetDefaultUpdateSite(CString::FromUtf8(plain));
  SetupRulesOutcome outcome = ApplySetupRules(folder);
  EXPECT_EQ(outcome.problems.size(), 1u);
  EXPECT_TRUE(site->Requested().empty());

  Deploy::SetDefaultUpdateSite(CString::FromUtf8(site->Url("/maker/")));
  // The probe reports no connection while the offline setting is on. The earlier probe is kept and
  // put back, because it is shared by the whole process.
  kel::InternetStateProbe previous = kel::SetInternetConnectionProbe([] { return false; });
  {
    kel::test::ScopedInternetSetting offline(u"GlobalUserOffline", 1);
    outcome = ApplySetupRules(folder);
  }
  kel::SetInternetConnectionProbe(previous);
  // Being offline is no problem to report, unlike the plain HTTP address above: the rules are just
  // left out.
  EXPECT_TRUE(outcome.problems.empty());
  EXPECT_EQ(outcome.source, SetupRulesOutcome::none);
  EXPECT_TRUE(site->Requested().empty());
}

// ---- closing the programs

// Client frames of this process: each counts its WM_CLOSE; a refusing one stays.
struct ClientFrames {
  // Counts by frame number, which each frame carries in its user data: 0 is the refusing frame, 1
  // the one that closes.
  static inline int closes[2] = {0, 0};
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CLOSE) {
      const int index = static_cast<int>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      ++closes[index];
      // The message counts as handled but the window stays, so a search for client frames finds it
      // again.
      if (index == 0) return 0;  // refuses
      DestroyWindow(hwnd);
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
};

// Two frames in this process play the clients. A refusing frame must neither keep the other from
// being closed nor hold CloseQuandel in an endless search.
TEST(CloseQuandel, AClientThatRefusesIsAskedAgainAndTheOthersClose) {
  kel::test::ClientFrameClass frameClass(&ClientFrames::Proc);
  ASSERT_TRUE(frameClass.Registered());
  HWND frames[2];
  for (int i = 0; i < 2; ++i) {
    frames[i] = frameClass.Create();
    ASSERT_NE(frames[i], nullptr);
    SetWindowLongPtrW(frames[i], GWLP_USERDATA, i);
  }
  // The window order puts the newest first: make the refusing one come first.
  SetForegroundWindow(frames[0]);
  // Frame 0 is asked and stays, frame 1 closes, the search starts again and asks frame 0 once
  // more, then gives up. The result is 0 although one frame is still open.
  EXPECT_EQ(CloseQuandel(0), 0u);
  EXPECT_TRUE(IsWindow(frames[0]));
  EXPECT_FALSE(IsWindow(frames[1]));
  EXPECT_EQ(ClientFrames::closes[1], 1);
  // Asked before the other closed, and again once the search began anew.
  EXPECT_EQ(ClientFrames::closes[0], 2);
  // Frame 0 refused both times, so the test has to remove it itself; frame 1 was destroyed by its
  // own procedure.
  DestroyWindow(frames[0]);
}

TEST(CloseQuandel, ClosesARunningManager) {
  // A user past the first start, as the demo run sets one up.
  SetNumber(HKEY_CURRENT_USER, u"Software\\Kelmir Ltd\\Kelmir\\Initial", u"FirstStart", 0);
  SetText(HKEY_CURRENT_USER, u"Software\\Kelmir Ltd\\Kelmir\\Initial", u"UserID", u"demo@kelmir.invalid");
  kel::shell::StartOptions options;
  options.showCommand = SW_SHOWNORMAL;
  kel::shell::StartedProcess manager;
  ASSERT_TRUE(kel::shell::GetLauncher().StartProcess(kel::ProgramFolder() + "/Quandel", {}, options, &manager));
  HWND frame = nullptr;
  // Waits at most 600 * 50 ms = 30 seconds for the frame and stops as soon as it is there.
  // CloseQuandel looks for windows, so it must not be called before one exists.
  for (int i = 0; i < 600 && !frame; ++i) {
    frame = FindWindowExW(nullptr, nullptr, u"QEL_ThemeFrame", nullptr);
    if (!frame) ::Sleep(50);
  }
  ASSERT_NE(frame, nullptr) << "the manager did not show its frame";

  // The installer's call, through the library as it loads it.
  HMODULE library = LoadLibraryW(CString::FromUtf8(kel::ProgramFolder() + "/QelSetup.dll").GetString());
  ASSERT_NE(library, nullptr);
  auto close = reinterpret_cast<uint32_t (*)(uint32_t)>(GetProcAddress(library, "CloseQuandel"));
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close(0), 0u);
  // Waits for the process and not just for the frame, since a program can go on shutting down
  // after its window has closed.
  const bool ended = WaitForSingleObject(manager.process, 30000) == WAIT_OBJECT_0;
  // A manager that did not end is killed, so that it does not run on into later tests; the
  // expectation below still reports it.
  if (!ended) kill(static_cast<pid_t>(manager.pid), SIGKILL);
  EXPECT_TRUE(ended) << "the manager is still running";
  // Starts at a value other than the expected 0, so a query that fails to fill it in cannot pass
  // as a clean exit.
  DWORD code = 99;
  GetExitCodeProcess(manager.process, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(manager.process);
  FreeLibrary(library);
  // This test has no fixture, so it removes the first-start settings it wrote, along with what the
  // manager stored beside them.
  RegDeleteTreeW(HKEY_CURRENT_USER, kProgramKey);
}

}  // namespace
