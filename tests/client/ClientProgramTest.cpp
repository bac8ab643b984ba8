// The client program: the reading of its command line, the view ids, the view-init
// document, and the program itself started as real child processes against a
// recording manager frame of this test (so that no background manager is started)
// and, where a second client is involved, a second real client.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "client/ClientProgram.h"
#include "client/ViewFactory.h"
#include "client/ViewInit.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/dialogs/find/FindDlg.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "kelmirshare/services/QuandelClient.h"
#include "platform/kernel/Kernel.h"
#include "platform/shell/ShellRun.h"
#include "platform/win/RemoteWindows.h"
#include "quandel/ManagerFrame.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/quandel/CallChannelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using QelDataMan::MManagerEx;

TEST(ClientCommandLine, NumbersAreReadAsTheSystemReadsThem) {
  struct Case {
    const char16_t* text;
    long value;
  };
  const Case cases[] = {{u"12", 12},   {u"12abc", 12}, {u"  7", 7},     {u"-3x", -3}, {u"+5", 5},
                        {u"abc", 0},   {u"", 0},       {u" - 4", 0},    {u"0012", 12}, {u"99999999999", 2147483647},
                        {u"\t42 1", 42}};
  for (const Case& c : cases) EXPECT_EQ(Kelmir::ParseDecimalLong(CString(c.text)), c.value) << CString(c.text);
}

TEST(ClientCommandLine, ATitleNamesItsThemeElseTheLineIsANumber) {
  kel::test::Manager m = kel::test::OpenManager();
  MManagerEx man;
  man.Open(CString::FromUtf8(m.path));
  m.man.reset();
  auto& db = *man.GetDatabase()->GetDatabase();
  const long notes = kel::test::AddThemeRow(db, u"Notes");
  const long digits = kel::test::AddThemeRow(db, u"7");
  Kelmir::SetManager(&man);
  EXPECT_EQ(Kelmir::ThemeIdFromCommandLine(u"Notes"), notes);
  EXPECT_EQ(Kelmir::ThemeIdFromCommandLine(u"7"), digits) << "a title made of digits names its theme";
  EXPECT_EQ(Kelmir::ThemeIdFromCommandLine(u"12abc"), 12) << "no theme of that title: read as a number";
  EXPECT_EQ(Kelmir::ThemeIdFromCommandLine(u""), 0);
  EXPECT_EQ(Kelmir::FindThemeIdByTitle(u"Nobody"), 0);
  Kelmir::SetManager(nullptr);
}

TEST(ClientPlacement, AStoredMaximizedFrameStaysMinimizedWhenAskedToBe) {
  EXPECT_EQ(Kelmir::FirstShowCommand(true, SW_MINIMIZE), SW_MINIMIZE);
  EXPECT_EQ(Kelmir::FirstShowCommand(true, SW_SHOWNORMAL), SW_SHOWMAXIMIZED);
  EXPECT_EQ(Kelmir::FirstShowCommand(true, SW_SHOWMINNOACTIVE), SW_SHOWMAXIMIZED);
  EXPECT_EQ(Kelmir::FirstShowCommand(false, SW_MINIMIZE), SW_MINIMIZE);
  EXPECT_EQ(Kelmir::FirstShowCommand(false, SW_SHOWNORMAL), SW_SHOWNORMAL);
}

TEST(ViewIds, MiniTitleAndFolderViewsFollowTheirTables) {
  struct Mini {
    UINT view, mini;
  };
  for (const Mini& c : {Mini{33205, 33305}, Mini{33112, 33412}, Mini{32782, 32783}, Mini{33049, 33099},
                        Mini{33002, 33052}, Mini{33200, 33300}, Mini{33299, 33399}, Mini{33000, 33000}}) {
    EXPECT_EQ(ViewIds::GetMiniViewID(c.view), c.mini) << c.view;
    EXPECT_EQ(ViewIds::GetViewTitleCmdID(c.mini), c.view) << c.mini;
  }
  EXPECT_EQ(ViewIds::GetViewTitleCmdID(33400), 33100u);
  EXPECT_EQ(MakeViewItem(33052, nullptr), nullptr) << "the mini form of 33002 has no view";
  const UINT kinds[] = {0, 33000, 33001, 33202, 33200, 33201, 33204, 33205, 33203, 33207, 33206, 33209, 33221, 33222, 0};
  for (long kind = 0; kind <= 14; ++kind) EXPECT_EQ(ViewIds::GetFolderViewID(kind), kinds[kind]) << kind;
  EXPECT_EQ(ViewIds::GetFolderViewID(-1), 0u);
}

// A search folder saved from the find dialog's result list takes a view kind; the
// client opens a folder of that kind in a list of the same items. Tasks and events come
// back in the client's own task and event views (33200, 33201) rather than the plain
// result lists (33225, 33226); results without a kind open as folder contents.
TEST(ViewIds, ASearchFolderSavedFromAResultListOpensAListOfTheSameItems) {
  struct Case {
    unsigned result;
    unsigned kind;
    UINT view;
  } cases[] = {{33202, 3, 33202}, {33203, 8, 33203}, {33204, 6, 33204}, {33205, 7, 33205}, {33206, 10, 33206},
               {33209, 11, 33209}, {33225, 4, 33200}, {33226, 5, 33201}, {33198, 0, 0},     {33002, 0, 0},
               {33207, 0, 0},      {33221, 0, 0},      {33222, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    const unsigned kind = FindDlg::CFindDlg::FolderViewTypeByViewID(c.result);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(ViewIds::GetFolderViewID(static_cast<long>(kind)), c.view);
  }
}

// The view kinds a folder's property sheet offers (list 2110: name, then key) are named
// after the list the client opens for that kind.
TEST(ViewIds, EachOfferedFolderViewKindIsNamedAfterTheViewItOpens) {
  const std::map<UINT, std::u16string> names = {
      {0, u"Items"},      {33000, u"Theme top page"}, {33001, u"Mind map"},   {33202, u"Links"},
      {33200, u"Tasks"},  {33201, u"Events"},         {33204, u"Contacts"},   {33205, u"Documents"},
      {33203, u"E-mails"}, {33207, u"Folders"},       {33206, u"Comments"},   {33209, u"Messages"},
      {33221, u"Business cases"}, {33222, u"Business tickets"}};
  const CStringResArray list(2110, true);
  ASSERT_EQ(list.size(), 28u);
  for (size_t i = 0; i + 1 < list.size(); i += 2) {
    const long kind = std::stol(list[i + 1].ToUtf8());
    SCOPED_TRACE(kind);
    const auto view = names.find(ViewIds::GetFolderViewID(kind));
    ASSERT_NE(view, names.end());
    EXPECT_EQ(list[i].Str(), view->second);
  }
}

// Each document's steps in order: other elements (and names in other letter case)
// are ignored, numbers are read as far as they go, a new message without its role
// ends the document there, and a document with another root or broken XML runs
// nothing.
TEST(ViewInit, ElementsRunInOrderAndAnythingElseIsIgnored) {
  using Kind = ViewInitStep::Kind;
  struct Case {
    const char16_t* document;
    std::vector<std::pair<Kind, long>> steps;
  } cases[] = {
      {u"<KelmirViewInit><ShowView>33111</ShowView><ShowItem>abc</ShowItem><Other>1</Other>"
       u"<NewItem><Type>23</Type></NewItem><ShowFolder>5</ShowFolder></KelmirViewInit>",
       {{ViewInitStep::ShowView, 33111}, {ViewInitStep::ShowItem, 0}}},
      {u"<KelmirViewInit><NewItem><Type>23</Type><Share> 17</Share></NewItem>"
       u"<ShowFolder>-4</ShowFolder><showview>5</showview></KelmirViewInit>",
       {{ViewInitStep::NewItem, 17}, {ViewInitStep::ShowFolder, -4}}},
      {u"<Other><ShowView>1</ShowView></Other>", {}},
      {u"<KelmirViewInit><ShowView>1</Other></KelmirViewInit>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CString(c.document).ToUtf8());
    std::vector<std::pair<Kind, long>> steps;
    for (const ViewInitStep& step : ParseViewInit(c.document)) steps.emplace_back(step.kind, step.value);
    EXPECT_EQ(steps, c.steps);
  }
}

// ---- the program as child processes.

std::string ClientPath() {
  std::string self = kel::test::SelfPath();
  return self.substr(0, self.rfind('/')) + "/Kelmir";
}

// A started client; one still running when the case ends (a failed check returns
// early) is killed, so no orphan keeps the test's output open.
struct Child {
  HANDLE process = nullptr;
  DWORD pid = 0;
  Child() = default;
  Child(Child&& other) noexcept : process(other.process), pid(other.pid) { other.process = nullptr; }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (!process) return;
    if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) kill(static_cast<pid_t>(pid), SIGKILL);
    CloseHandle(process);
  }
};

// A client's frame can take long to show on a loaded machine or under a sanitizer.
constexpr unsigned kShowWaitMs = 60000;

Child StartClient(const std::vector<std::string>& args, int showCommand = SW_SHOWNORMAL) {
  kel::shell::StartOptions options;
  options.showCommand = showCommand;
  kel::shell::StartedProcess started;
  Child c;
  if (kel::shell::GetLauncher().StartProcess(ClientPath(), args, options, &started)) {
    c.process = started.process;
    c.pid = static_cast<DWORD>(started.pid);
  }
  return c;
}

// Waits for the end while this thread answers its messages; -101 on a time-out.
int WaitExit(Child& c, unsigned waitMs = 30000) {
  if (!c.process) return -100;
  const bool ended = kel::test::PumpUntil([&] { return WaitForSingleObject(c.process, 0) == WAIT_OBJECT_0; }, waitMs);
  if (!ended) {
    kill(static_cast<pid_t>(c.pid), SIGKILL);
    CloseHandle(c.process);
    c.process = nullptr;
    return -101;
  }
  DWORD code = 0;
  GetExitCodeProcess(c.process, &code);
  CloseHandle(c.process);
  c.process = nullptr;
  return static_cast<int>(code);
}

std::vector<HWND> g_foreground;
void RecordForeground(HWND hwnd) { g_foreground.push_back(hwnd); }

class ClientProgramTest : public kel::test::ManagerFrameTest {
 protected:
  void SetUp() override {
    kel::test::ManagerFrameTest::SetUp();
    KelmirWnds::RegisterRemoteMessages();
    g_foreground.clear();
    kel::win::SetForegroundHandler(RecordForeground);
    StartServer();
  }
  void TearDown() override {
    kel::win::SetForegroundHandler(nullptr);
    kel::test::ManagerFrameTest::TearDown();
  }
  // A user past the first start with a theme in the user's database.
  long MakeTheme(const CString& name) {
    WriteAppLong(u"Initial", u"FirstStart", 0);
    // The programs of the tests show no tip of the day (nor a new theme's settings) and
    // check no version on the net.
    WriteAppLong(u"Tip", u"StartUp", 1);
    WriteAppLong(u"Options", u"ShowStartThemeWizard", 0);
    WriteAppLong(u"Initial", u"CheckNewVer", 0);
    MManagerEx man;
    QelDataMan::MThemeExPtr theme = man.GetThemes()->New();
    theme->SetName(name);
    theme->Update();
    const long id = theme->GetThemeID();
    man.Logout(QelDataMan::ltFullClose);
    return id;
  }
};

// The background managers running on this test program's data folder (its root).
std::vector<pid_t> ManagersOfThisRoot() {
  std::vector<pid_t> pids;
  const std::string root = std::string("KELMIR_ROOT=") + (std::getenv("KELMIR_ROOT") ? std::getenv("KELMIR_ROOT") : "");
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    const std::string exe = std::filesystem::read_symlink(entry.path() / "exe", ec).filename().string();
    if (ec || exe != "Quandel") continue;
    std::ifstream env(entry.path() / "environ", std::ios::binary);
    std::string var;
    while (std::getline(env, var, '\0'))
      if (var == root) pids.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return pids;
}

TEST_F(ClientProgramTest, FirstStartStartsOnlyTheManagerAndEndsWithTwo) {
  // No manager frame: the client starts the real manager, visibly, which opens its
  // first-start wizard; the test ends that manager itself.
  SetFrameWnd(nullptr);
  DestroyWindow(frame);
  frame = nullptr;
  DeleteAppKey(u"Initial", u"FirstStart");  // a user who never finished the first start
  // The output goes to a file: the manager keeps what it inherited open.
  const std::string out = kel::test::NewTempDir("client-out") + "/out.txt";
  const int rc = kel::test::RunCommand("timeout 60 '" + ClientPath() + "' > '" + out + "' 2>&1");
  EXPECT_EQ(rc, 2);
  std::vector<pid_t> managers;
  for (int i = 0; i < 1000 && managers.empty(); ++i) {
    managers = ManagersOfThisRoot();
    if (managers.empty()) ::Sleep(10);
  }
  EXPECT_FALSE(managers.empty()) << "the manager was started";
  for (pid_t pid : managers) kill(pid, SIGKILL);
  for (int i = 0; i < 500 && !ManagersOfThisRoot().empty(); ++i) ::Sleep(10);
  EXPECT_EQ(KelmirWnds::CKelmirWnds::GetWnd(nullptr), nullptr);
  EXPECT_EQ(ReadAppLong(u"Initial", u"FirstStart", 1), 1) << "nothing of the start is recorded";
}

TEST_F(ClientProgramTest, NoThemeNamedOrUsedShowsTheManagerAndEnds) {
  WriteAppLong(u"Initial", u"FirstStart", 0);
  WriteAppLong(u"Themes", u"LastUsed", -1);
  Child c = StartClient({});
  EXPECT_EQ(WaitExit(c), 0);
  EXPECT_TRUE(IsManagerFrameVisible()) << "the manager was asked to show itself";
  EXPECT_EQ(KelmirWnds::CKelmirWnds::GetWnd(nullptr), nullptr);
}

TEST_F(ClientProgramTest, ATitleOfDigitsAndLettersWithoutSuchThemeOpensThatNumber) {
  const long id = MakeTheme(u"Alpha");
  CString arg;
  arg.Format(u"%dzz", static_cast<int>(id));
  Child c = StartClient({arg.ToUtf8()});
  HWND shown = nullptr;
  EXPECT_TRUE(kel::test::PumpUntil([&] { return (shown = KelmirWnds::CKelmirWnds(id, nullptr).GetHwnd()) != nullptr; }, kShowWaitMs));
  if (shown) PostMessageW(shown, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitExit(c), 0);
}

TEST_F(ClientProgramTest, ASecondClientForAShownThemeBringsTheFirstForwardAndEnds) {
  const long id = MakeTheme(u"Shared");
  Child first = StartClient({"Shared"});
  HWND shown = nullptr;
  ASSERT_TRUE(kel::test::PumpUntil([&] { return (shown = KelmirWnds::CKelmirWnds(id, nullptr).GetHwnd()) != nullptr; }, kShowWaitMs));
  Child second = StartClient({std::to_string(id)});
  EXPECT_EQ(WaitExit(second), 0);
  // The first client still shows the theme, and is the only client window.
  EXPECT_EQ(KelmirWnds::CKelmirWnds(id, nullptr).GetHwnd(), shown);
  EXPECT_EQ(KelmirWnds::CKelmirWnds::GetWnd(shown), nullptr);
  EXPECT_EQ(FindWindowExW(nullptr, nullptr, KelmirWnds::kMainFrameClass, nullptr), shown) << "brought forward";
  PostMessageW(shown, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitExit(first), 0);
}

TEST_F(ClientProgramTest, AClientAnswersWhichThemeItShowsAndIgnoresOtherDataCodes) {
  const long id = MakeTheme(u"Kept");
  Child c = StartClient({"Kept"});
  HWND shown = nullptr;
  ASSERT_TRUE(kel::test::PumpUntil([&] { return (shown = KelmirWnds::CKelmirWnds(id, nullptr).GetHwnd()) != nullptr; }, kShowWaitMs));
  DWORD_PTR answer = 0;
  // A view-init document is taken; another data code never reaches the frame.
  const std::u16string text = u"<KelmirViewInit><ShowView>33207</ShowView></KelmirViewInit>";
  COPYDATASTRUCT data{13, static_cast<DWORD>(text.size() * 2), const_cast<char16_t*>(text.data())};
  EXPECT_TRUE(SendMessageTimeoutW(shown, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 10000, &answer));
  EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
  data.dwData = 12;
  EXPECT_FALSE(SendMessageTimeoutW(shown, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 10000, &answer));
  EXPECT_TRUE(SendMessageTimeoutW(shown, 2361, 0, 0, SMTO_NORMAL, 10000, &answer));
  EXPECT_EQ(static_cast<long>(static_cast<LRESULT>(answer)), id);
  PostMessageW(shown, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitExit(c), 0);
}

}  // namespace
