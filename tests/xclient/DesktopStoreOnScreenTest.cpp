// A new user's try of the desktop's calendar, task list and address book in Outlook's
// place, on a real X server with the client's frame and a private desktop store
// (Evolution Data Server on a session bus of the test's own): the menus are opened by
// mouse, and what arrives on the desktop is read back through the server's own client
// libraries, as the desktop's calendar program reads it. The Outlook local sync the
// client asks for runs the background manager's own task kind, in this process in the
// manager's place.
#include <gtest/gtest.h>

#ifdef KELMIR_TEST_DESKTOP_STORE
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/ArticleCmd.h"
#include "client/FloatPage.h"
#include "client/FloatPageWnd.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "platform/win/controls/CommCtrl.h"
#include "kelmirshare/interchange/outlook/DesktopStore.h"
#include "kelmirshare/interchange/outlook/LocalSync.h"
#include "kelmirshare/interchange/outlook/OutlookWrap.h"
#include "quandel/tasks/TasksManager.h"
#include "stilmon/StilmonSource.h"
#include "tests/quandel/TaskTestSupport.h"
#include "tests/support/DesktopStoreReader.h"
#include "tests/support/DesktopStoreSession.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/ModalSteps.h"
#include "tests/xclient/ClientOnScreen.h"
#include "tests/xclient/MenuBarOnScreen.h"

namespace {

using namespace kel::xtest;

constexpr UINT kExportTasks = 32806;
constexpr UINT kExportEvents = 32825;
constexpr UINT kLocalSync = 34021;
constexpr UINT kLocalSyncSettings = 34149;
constexpr long kLocalSyncTask = 16;
// The settings' list and its Add button; the category dialog's names and folder.
constexpr int kEntryList = 1049;
constexpr int kAddEntry = 1091;
constexpr int kCategoryEdit = 1176;
constexpr int kFolderCombo = 1175;

class DesktopStoreOnScreen : public ClientOnScreen {
 protected:
  // The store is reached from the frame's first look at its commands on: the bus
  // comes first.
  void SetUp() override {
    std::string why;
    kel::test::DesktopStoreSession* session = kel::test::DesktopStoreSession::Get(why);
    if (!session) GTEST_SKIP() << why;
    bus.emplace(session->Address());
    DesktopStore::Forget();
    ClientOnScreen::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    reader.emplace();
    for (char kind : {'T', 'E'}) reader->Clear(kind);
  }
  void TearDown() override {
    ClientOnScreen::TearDown();
    reader.reset();
    DesktopStore::Forget();
    bus.reset();
  }
  void Idle() {
    PumpOnce();
    frame->OnIdle();
  }
  int Menu(MenuBarOnScreen& bar, const char16_t* title) {
    for (int menu = 0; menu < bar.MenuCount(); ++menu)
      if (bar.MenuTitle(menu) == title) return menu;
    ADD_FAILURE() << "no menu " << CString(title).ToUtf8();
    return -1;
  }
  // The manager's part of a local sync the client asked for: the call it received,
  // handed to the manager's own task kinds, run to their end while the frame goes on.
  bool RunAskedLocalSync() {
    std::optional<kel::test::TaskCall> asked;
    PumpUntil([&] {
      for (const kel::test::TaskCall& c : tasks.Calls())
        if (c.name == "Exec" && c.b == kLocalSyncTask) asked = c;
      return asked.has_value();
    });
    if (!asked) return false;
    tasks.Clear();
    bool ran = false;
    kel::test::RunPumping([&] {
      stilmon::SetSourceFactory(stilmon::MakeSilentSource);
      {
        kel::test::RecordingTaskHost host;
        CTasksManager manager(host);
        manager.ExecTask(asked->a, asked->b, asked->c, asked->d, asked->e);
        ran = kel::test::RunDueTasks(manager) && manager.StopWithin(5000);
      }
      stilmon::SetSourceFactory(nullptr);
    });
    return ran;
  }
  static POINT Middle(HWND control) {
    RECT r{};
    ::GetWindowRect(control, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  static void Click(HWND control) {
    const POINT at = Middle(control);
    Tool({"xdotool", "mousemove", std::to_string(at.x), std::to_string(at.y)});
    Tool({"xdotool", "click", "1"});
  }
  // Tools > Outlook Local Sync Settings by mouse; in its list Add, in the category
  // dialog the category typed and the folder chosen by keys, OK by mouse in both.
  // False when a step did not show what it should.
  bool MapCategoryToFolder(MenuBarOnScreen& bar, int tools, const char* category, long folder) {
    bool added = false, chosen = false, closed = false;
    kel::test::ActiveModalStep settings(frame->m_hWnd, [&](HWND dialog) {
      SetMessageFilter([dialog](MSG* msg) { return ::IsDialogMessageW(dialog, msg) != FALSE; });
      if (Settled(dialog)) {
        kel::test::ActiveModalStep entry(dialog, [&](HWND categoryDialog) {
          SetMessageFilter([categoryDialog](MSG* msg) { return ::IsDialogMessageW(categoryDialog, msg) != FALSE; });
          HWND combo = ::GetDlgItem(categoryDialog, kFolderCombo);
          if (Settled(categoryDialog)) {
            Click(::GetDlgItem(categoryDialog, kCategoryEdit));
            Tool(Type(category));
            // Tab until the folder box has the keyboard, as a person does, and the next
            // entry by the arrow.
            auto inCombo = [combo] { return ::GetFocus() == combo || ::IsChild(combo, ::GetFocus()); };
            for (int tabs = 0; tabs < 8 && !inCombo(); ++tabs) {
              Tool(Key("Tab"));
              PumpUntil(inCombo, 300);
            }
            Tool(Key("Down"));
            chosen = PumpUntil([&] {
              const LRESULT sel = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
              return sel >= 0 && static_cast<long>(::SendMessageW(combo, CB_GETITEMDATA, sel, 0)) == folder;
            });
          }
          Click(::GetDlgItem(categoryDialog, IDOK));
          PumpUntil([&] { return !::IsWindow(categoryDialog) || !::IsWindowVisible(categoryDialog); });
        });
        Click(::GetDlgItem(dialog, kAddEntry));
        added = PumpUntil([&] { return entry.Ran() && ::SendMessageW(::GetDlgItem(dialog, kEntryList), LVM_GETITEMCOUNT, 0, 0) == 1; });
      }
      Click(::GetDlgItem(dialog, IDOK));
      closed = PumpUntil([&] { return !::IsWindow(dialog) || !::IsWindowVisible(dialog); });
      SetMessageFilter([this](MSG* msg) { return frame && frame->m_hWnd && frame->PreTranslateMessage(msg); });
    });
    if (!bar.Choose(tools, kLocalSyncSettings)) {
      ADD_FAILURE() << bar.Problem();
      return false;
    }
    PumpUntil([&] { return settings.Ran(); });
    EXPECT_TRUE(added) << "an entry added in the category dialog";
    EXPECT_TRUE(chosen) << "the folder chosen by keys";
    EXPECT_TRUE(closed) << "the settings closed by OK";
    return added && chosen && closed;
  }
  CString TitleNow(long id) {
    MArticleEx a(man.get());
    man->GetArticles(queryAll)->Read(id, a);
    return a.GetTitleUser();
  }
  std::string StatusText() {
    char16_t status[512] = {};
    ::SendMessageW(frame->GetStatusBar(), SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(status));
    return CString(status).ToUtf8();
  }

  std::optional<kel::test::ScopedSessionBus> bus;
  std::optional<kel::test::DesktopStoreReader> reader;
};

// A task of the theme, exported by the File menu chosen by mouse, is in the desktop's
// task list; an event exported so and then edited in the desktop's calendar comes back
// into its article by the Outlook local sync of the Tools menu, and the same sync takes
// in a task of the desktop by the theme's category mapping, filed in its folder.
TEST_F(DesktopStoreOnScreen, ATaskGoesToTheDesktopAndAnEventEditedThereComesBackByLocalSync) {
  MArticleEx task(man.get());
  task.SetType(artTask);
  task.SetTitleUser(u"Call the printer");
  task.Update2(autNoAutoSharing);
  MArticleEx event(man.get());
  event.SetType(artEvent);
  event.SetTitleUser(u"Team lunch");
  {
    QelDataMan::CEvent e(&event);
    e.SetStartTime(46400.5);
    e.SetEndTime(46400.5625);
  }
  event.Update2(autNoAutoSharing);
  Idle();
  ASSERT_TRUE(Settled(frame->m_hWnd));

  MenuBarOnScreen bar(frame->GetCommandBar());
  const int file = Menu(bar, u"File");
  const int tools = Menu(bar, u"Tools");
  ASSERT_TRUE(bar.Choose(file, kExportTasks)) << bar.Problem();
  EXPECT_TRUE(PumpUntil([&] { return reader->Titles('T') == std::vector<std::string>{"Call the printer"}; }, 10000))
      << "the desktop's task list holds the task";
  EXPECT_NE(StatusText().find('1'), std::string::npos) << StatusText();
  ASSERT_TRUE(bar.Choose(file, kExportEvents)) << bar.Problem();
  ASSERT_TRUE(PumpUntil([&] { return reader->Titles('E') == std::vector<std::string>{"Team lunch"}; }, 10000))
      << "the desktop's calendar holds the event";

  // Edited in the desktop's calendar a second on (both sides date changes in whole
  // seconds); a task of the desktop in a category the theme files.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  reader->Retitle('E', reader->Uids('E').at(0), "Team lunch at noon");
  reader->Add('T',
              "BEGIN:VTODO\r\nUID:order-toner\r\nDTSTAMP:20261201T100000Z\r\nSUMMARY:Order toner\r\n"
              "CATEGORIES:Office\r\nEND:VTODO\r\n");
  // The theme files the category in a folder: set in the local sync's settings.
  const long office = FolderInTree(u"Office");
  Idle();
  ASSERT_TRUE(MapCategoryToFolder(bar, tools, "Office", office));
  const std::vector<COutlookCategoryMap> map =
      ReadCategoryMap(man->GetCurrentTheme()->GetSetting(LocalSync::kSettingOutlookCategories));
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map[0].folder, office);
  EXPECT_EQ(map[0].CategoryText(), CString(u"Office"));
  Idle();

  ASSERT_TRUE(bar.Choose(tools, kLocalSync)) << bar.Problem();
  ASSERT_TRUE(RunAskedLocalSync()) << "the client asked the manager for the theme's local sync";
  EXPECT_EQ(TitleNow(event.GetID()), CString(u"Team lunch at noon"));
  EXPECT_EQ(TitleNow(task.GetID()), CString(u"Call the printer"));
  const std::vector<long> filed = ArticlesIn(office, artTask);
  ASSERT_EQ(filed.size(), 1u) << "the desktop's task filed by its category";
  EXPECT_EQ(TitleNow(filed[0]), CString(u"Order toner"));
  EXPECT_EQ(reader->Titles('T'), (std::vector<std::string>{"Call the printer", "Order toner"})) << "nothing doubled";
  EXPECT_EQ(reader->Titles('E'), std::vector<std::string>{"Team lunch at noon"});
  EXPECT_TRUE(boxes.Boxes().empty());
}

// The Outlook item button of the window of a task linked to the desktop's task list,
// clicked by the mouse: the desktop's program for task lists (a stand-in on the test's
// PATH, made the desktop's choice for them) is asked to show that item.
TEST_F(DesktopStoreOnScreen, TheOutlookItemButtonOfALinkedTaskShowsItInTheDesktopsProgram) {
  constexpr int kOutlookItemButton = 57609;
  // The desktop of the test's own comes once the store's clients are up.
  kel::test::PrivateDesktop desktop;
  const std::string bin = kel::test::NewTempDir("programs");
  const std::string asked = bin + "/asked";
  kel::test::WriteFile(bin + "/kelmir-show-task", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + asked + ".part'\nmv '" +
                                                     asked + ".part' '" + asked + "'\n");
  ASSERT_EQ(::chmod((bin + "/kelmir-show-task").c_str(), 0755), 0);
  const char* path = std::getenv("PATH");
  kel::test::ScopedEnvValue programs("PATH", bin + ":" + (path ? path : ""));
  const std::string apps = desktop.root + "/share/applications";
  std::filesystem::create_directories(apps);
  std::filesystem::create_directories(desktop.root + "/config");
  kel::test::WriteFile(apps + "/kelmir-show-task.desktop",
                       "[Desktop Entry]\nType=Application\nName=Tasks\nExec=kelmir-show-task --item %u\n"
                       "MimeType=x-scheme-handler/task;\n");

  MArticleEx task(man.get());
  task.SetType(artTask);
  task.SetTitleUser(u"Call the printer");
  task.Update2(autNoAutoSharing);
  ASSERT_TRUE(LocalSync::Export(task));
  const std::string entryId = MArticleEx(man.get(), task.GetID()).GetValue(OutlookWrap::kPropOutlookLink).ToUtf8();
  const size_t slash = entryId.find('/');
  ASSERT_NE(slash, std::string::npos) << entryId;
  Idle();

  ASSERT_TRUE(CArticleCmd(man.get(), task.GetID()).Open(frame->m_hWnd, false, false));
  ASSERT_TRUE(PumpUntil([&] { return frame->GetFloatWnds().FindWnd(task.GetID(), 6) != nullptr; }, 10000));
  auto* wnd = dynamic_cast<CFloatTaskWnd*>(frame->GetFloatWnds().FindWnd(task.GetID(), 6));
  ASSERT_NE(wnd, nullptr);
  ASSERT_TRUE(Settled(wnd->m_hWnd));
  const HWND button = ::GetDlgItem(wnd->GetBasePage().m_hWnd, kOutlookItemButton);
  ASSERT_TRUE(button && ::IsWindowVisible(button)) << "the button shows for a linked task";
  // No program of the desktop is chosen for task lists yet: the click says so.
  Click(button);
  ASSERT_TRUE(PumpUntil([&] { return boxes.Boxes().size() == 1; }, 10000)) << "the click says why nothing shows";
  EXPECT_EQ(boxes.Boxes()[0].text, CStringResource(1018).GetString());
  boxes.Clear();
  kel::test::WriteFile(desktop.root + "/config/mimeapps.list",
                       "[Default Applications]\nx-scheme-handler/task=kelmir-show-task.desktop;\n");
  Click(button);
  ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(asked); }, 10000)) << "the desktop's program was asked";
  // The uids as the store's links write them: every byte but the unreserved escaped.
  auto encode = [](const std::string& uid) {
    std::string out;
    for (unsigned char c : uid) {
      if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
        out += static_cast<char>(c);
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
      }
    }
    return out;
  };
  EXPECT_EQ(kel::test::ReadFile(asked), "--item\ntask:///?source-uid=" + encode(entryId.substr(0, slash)) +
                                            "&comp-uid=" + encode(entryId.substr(slash + 1)) + "\n");
  EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace
#endif  // KELMIR_TEST_DESKTOP_STORE
