// Every command of the manager's frame and of its themes list, sent to a frame in this
// process with the themes list showing: each has its effect (a dialog, a page or file
// for the desktop's opener, a started program, a background task, a setting, a
// question) or is greyed with the reason in the table. None is taken silently.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/HttpRec.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/paths/Folders.h"
#include "platform/shell/Tray.h"
#include "tests/ui/ShownTray.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/MessageBox.h"
#include "platform/wininet/WinInet.h"
#include "quandel/AutoGroom.h"
#include "quandel/CallServer.h"
#include "quandel/InstThread.h"
#include "quandel/ManagerFrameWnd.h"
#include "quandel/QuandelBar.h"
#include "quandel/ManagerProgram.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/RecordingHelpViewer.h"
#include "tests/support/TestSupport.h"
#include "platform/win/PropSheet.h"

namespace {

using kel::test::ShownTray;

// Runs a real manager frame against recording services and judges a command by what the recorders
// gained. The fixture puts the recorders in place, opens the default database with one local and
// one syncing theme, and creates the frame; a test then takes a snapshot, sends a command and
// compares. ModalCancel closes dialogs from a timer, because the sending call does not return
// while a modal loop runs. The hooks and settings are shared by the whole process, so what set-up
// or a test changes has to be put back.
struct TaskCall {
  long theme, type, priority, item, argument;
  bool operator==(const TaskCall&) const = default;
};

// The task manager's local interface, recording.
class RecordingTasks : public AutoGroom::ILocalInterface {
 public:
  // Constructing the recorder installs it and keeps the interface it replaces, which the
  // destructor puts back. In the fixture it is declared before the frame, so it outlives the frame
  // and can still take its calls.
  RecordingTasks() : m_previous(AutoGroom::SetLocalInterface(this)) {}
  ~RecordingTasks() override { AutoGroom::SetLocalInterface(m_previous); }
  void ExecTask(long theme, long type, long priority, long item, long argument) override {
    // The call is only noted and no task runs, so a test sees exactly what the command asked for,
    // for example {shared, 5, 10, 0, 1} for a sync of the shared theme.
    calls.push_back({theme, type, priority, item, argument});
  }
  void AddTask(long, long, double, long) override {}
  void RemoveTask(long theme, long type, long) override { removed.push_back({theme, type, 0, 0, 0}); }
  void LockTasks(long, long, long) override {}
  // A caller that asks first is told that nothing is queued, so a call recorded by an earlier case
  // cannot hold back a later one.
  bool IsExistTask(long, long, long, long) override { return false; }
  std::vector<TaskCall> calls, removed;

 private:
  AutoGroom::ILocalInterface* m_previous;
};

bool EndsWith(const std::string& text, const std::string& end) {
  // The length is compared first because the subtraction is unsigned: for a text shorter than the
  // ending it would wrap to a huge position and compare would throw.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class ManagerCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The probe and the dialer both answer yes at once, so commands that need a connection go
    // ahead whatever the machine's network is. The old hooks are kept for TearDown.
    m_oldProbe = kel::SetInternetConnectionProbe([] { return true; });
    m_oldDialer = kel::SetInternetDialer([] { return true; });
    m_oldFetcher = KelmirOnWeb::SetOnlineKeyFetcher([](long) { return CString(u"K3y"); });
    // A key cached earlier in the process would be used in place of the fetcher's, so the cache is
    // emptied here and again in TearDown, where the made-up key must not reach later tests.
    KelmirOnWeb::ClearOnlineKeyCache();
    // The attempt is still recorded when the launcher answers false; the opened and started counts
    // rest on that.
    launcher.answer = false;  // nothing really starts
    ASSERT_TRUE(CreateManager());
    QelDataMan::MManagerEx& man = *GetManager();
    man.OpenDefaultIfNeeded();  // the default database: the properties sheet opens its own on it
    kel::dao::Database& db = *man.GetDatabase()->GetDatabase();
    local = kel::test::AddThemeRow(db, u"Home");
    shared = kel::test::AddThemeRow(db, u"Team");
    db.Execute(Fmt(u"UPDATE Themes SET Type=1, DoSync=0 WHERE ThemeID=%d", local));
    // Of the two themes added here this is the one that syncs, so the commands for syncing all
    // themes are expected to name it in their last task.
    db.Execute(Fmt(u"UPDATE Themes SET Type=8, DoSync=1, Server='https://srv.example/kelmir/sync' WHERE ThemeID=%d",
                   shared));
    // The address is handed over while the handle is still null, as the frame does not exist yet;
    // the handle is filled in once the frame is created. TearDown withdraws the address before the
    // fixture's member goes away.
    KelmirShare::InitKelmirShareMainWnd(&mainWnd);
    ASSERT_NE(frame.CreateFrame(), nullptr);
    mainWnd = frame.m_hWnd;
    // IsWindowVisible is false for a child of a hidden parent, so the frame has to show or the
    // check that the status bar hides would pass without the command doing anything.
    ShowWindow(frame.m_hWnd, SW_SHOWNORMAL);
    ASSERT_NE(frame.GetViewContainer().GetThemesWnd(), nullptr);
  }
  void TearDown() override {
    // The window may not exist if set-up stopped early. It is destroyed before the manager is
    // released, since its views work on the manager's data.
    if (IsWindow(frame.m_hWnd)) DestroyWindow(frame.m_hWnd);
    KelmirShare::InitKelmirShareMainWnd(nullptr);
    ReleaseManager();
    KelmirOnWeb::SetOnlineKeyFetcher(m_oldFetcher);
    kel::SetInternetConnectionProbe(m_oldProbe);
    kel::SetInternetDialer(m_oldDialer);
    KelmirOnWeb::ClearOnlineKeyCache();
    // Install the Local Help put the program's own copy in the user's data folder.
    std::error_code error;
    // The overload with an error code does not throw, so tests that never installed the help get
    // through when the folder is not there.
    std::filesystem::remove_all(kel::DataHomeFolder() + "/Kelmir/KelmirHelp", error);
  }
  static CString Fmt(const char16_t* format, long value) {
    CString s;
    // %d reads an int, while a long may be wider and a variadic call does not convert it, hence
    // the cast.
    s.Format(format, static_cast<int>(value));
    return s;
  }
  void Select(long theme) {
    CThemesWnd* list = frame.GetViewContainer().GetThemesWnd();
    // Other rows are cleared first so that exactly one theme is chosen; a row left over from the
    // last case would make the command act on two. The theme's ID is the row's data, from which
    // the row is found.
    for (int row = 0; row < list->GetItemCount(); ++row) list->UnSelectItem(row);
    list->SelectItem(list->FindItemByData(theme));
  }
  // What the user sees or the system does, as one record per command.
  struct Seen {
    // Counts, not contents: a question answered with No raises boxes by one and leaves the rest
    // equal. Comparing two whole records shows that nothing in any of the six changed.
    size_t boxes = 0, opened = 0, started = 0, tasks = 0, files = 0, help = 0;
    bool operator==(const Seen&) const = default;
  };
  Seen Now() const {
    // Plain boxes and warnings are added together, so a command passes whichever of the two kinds
    // it uses.
    return {boxes.Boxes().size() + boxes.Warnings().size(), launcher.opened.size(), launcher.started.size(),
            tasks.calls.size(), dialogs.FileRequests().size(), help.Shown().size()};
  }

  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  kel::ui::RecordingCommonDialogService dialogs;
  kel::ui::ScopedCommonDialogService useDialogs{&dialogs};
  kel::test::RecordingLauncher launcher;
  kel::test::RecordingHelpViewer help;
  RecordingTasks tasks;
  ShownTray tray;
  HWND mainWnd = nullptr;
  // Declared after the recorders and their scopes, so it is destroyed before them and never
  // outlives a service it may call.
  CManagerFrame frame;
  long local = 0, shared = 0;

 private:
  kel::InternetStateProbe m_oldProbe;
  kel::InternetStateProbe m_oldDialer;
  KelmirOnWeb::OnlineKeyFetcher m_oldFetcher;
};

// A modal dialog or sheet that comes up over the frame: noted (its title) and
// cancelled from inside its own loop.
class ModalCancel {
 public:
  explicit ModalCancel(HWND frame) {
    s_frame = frame;
    s_title.clear();
    s_seen = nullptr;
    // The timer belongs to no window, so whichever loop is running dispatches it, a dialog's own
    // modal loop included. The callback must be a plain function pointer and so cannot capture,
    // which is why the state is static and only the latest instance's results count.
    m_timer = SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR, DWORD) {
      HWND active = GetActiveWindow();
      // The frame itself and a window already noted are passed over, so each window is cancelled
      // once. If a second dialog follows the first, it is noted in turn and its title replaces the
      // first one.
      if (!active || active == s_frame || active == s_seen) return;
      s_seen = active;
      char16_t title[256] = {};
      GetWindowTextW(active, title, 256);
      s_title = title;
      // A property sheet answers to the first message and a plain dialog to the second, so both go
      // out without finding out which kind it is. They are posted so that the callback returns
      // before the window starts to close.
      PostMessageW(active, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
      PostMessageW(active, WM_COMMAND, IDCANCEL, 0);
    });
  }
  ~ModalCancel() { KillTimer(nullptr, m_timer); }
  bool Ran() const { return s_seen != nullptr; }
  std::u16string Title() const { return s_title; }

 private:
  static inline HWND s_frame = nullptr;
  static inline HWND s_seen = nullptr;
  static inline std::u16string s_title;
  UINT_PTR m_timer = 0;
};

TEST_F(ManagerCommandsTest, EveryFrameCommandHasItsEffectOrIsGreyedWithAReason) {
  // The presence commands work on this thread's state, and the case for 34223 reads it through
  // Get, so it has to exist before the loop and is deleted after it.
  InstThread::Create();
  WriteAppString(u"Options", u"VerXmlHttpPath", u"http://127.0.0.1:1/kelmir.xml");  // nothing answers there
  struct Case {
    UINT id;
    const char* effect;          // what the user gets
    const char* greyedBecause;   // null: enabled
    std::function<void()> before;
    std::function<bool(const Seen& was, const Seen& now)> done;
  };
  // Shared by the lambdas below: expectModal fills it just before a command that opens a dialog,
  // and dialogCame reads it afterwards. It is empty in the other cases.
  std::unique_ptr<ModalCancel> modal;
  auto dialogCame = [&](const Seen&, const Seen&) { return modal && modal->Ran(); };
  auto expectModal = [&] { modal = std::make_unique<ModalCancel>(frame.m_hWnd); };
  // Each flag is cleared inside its case's check, by a comma expression reached only when the bar
  // really is hidden. The two checks after the loop therefore fail if either case did not get that
  // far.
  bool toolbarShown = true;
  bool statusShown = true;
  const LONG state = GetWorkingState();
  // The order matters, as cases build on each other. Presence goes from 0 to 1 with 34232, to 0
  // with 34233 and back to 1 with 34234; the members pane is shown before it is hidden; and the
  // help must still be missing when 57666 asks about installing it, so 34254 comes later.
  const Case cases[] = {
      {57600, "the new-theme wizard", nullptr, expectModal, dialogCame},
      {57601, "a file dialog; the chosen theme file opens in a client", nullptr,
       [&] {
         kel::ui::FileDialogAnswer answer;
         answer.ok = true;
         answer.paths = {u"/tmp/theme copy.mdb"};
         dialogs.QueueFile(answer);
       },
       [&](const Seen& was, const Seen& now) {
         // The path holds a space on purpose: it must reach the client as a single argument, not
         // split in two.
         return now.files == was.files + 1 && now.started == was.started + 1 &&
                EndsWith(launcher.started.back().program, "/Kelmir") &&
                launcher.started.back().args == std::vector<std::string>{"/tmp/theme copy.mdb"};
       }},
      {57664, "the about box", nullptr, expectModal, dialogCame},
      {57666, "the help is not installed yet: the user is asked to install the program's own copy (here: No)",
       nullptr, [&] { boxes.QueueAnswer(IDNO); },
       [&](const Seen& was, const Seen& now) { return now.boxes == was.boxes + 1 && now.help == was.help; }},
      {33500, "the product's web site", nullptr, nullptr,
       [&](const Seen& was, const Seen& now) { return now.opened == was.opened + 1; }},
      {33501, "the downloads page", nullptr, nullptr,
       [&](const Seen& was, const Seen& now) { return now.opened == was.opened + 1; }},
      {33503, "the support page", nullptr, nullptr,
       [&](const Seen& was, const Seen& now) { return now.opened == was.opened + 1; }},
      {59392, "the toolbar hides", nullptr, nullptr,
       [&](const Seen&, const Seen&) { return !(frame.UIGetState(59392) & UPDUI_CHECKED) && (toolbarShown = false, true); }},
      {59393, "the status bar hides", nullptr, nullptr,
       [&](const Seen&, const Seen&) {
         return !IsWindowVisible(frame.GetStatusBar()) && (statusShown = false, true);
       }},
      {32840, "the frame shows", nullptr, [&] { ShowWindow(frame.m_hWnd, SW_HIDE); },
       [&](const Seen&, const Seen&) { return IsWindowVisible(frame.m_hWnd) != FALSE; }},
      {32774, "a sync of every theme that syncs", nullptr, nullptr,
       [&](const Seen&, const Seen&) { return tasks.calls.back() == TaskCall{shared, 5, 10, 0, 1}; }},
      {34283, "a full sync of every theme that syncs", nullptr, nullptr,
       [&](const Seen&, const Seen&) { return tasks.calls.back() == TaskCall{shared, 25, 10, 0, 1}; }},
      {34013, "the join-themes dialog", nullptr, expectModal, dialogCame},
      {34143, "the sync window on its progress page", nullptr, expectModal,
       [&](const Seen&, const Seen&) { return modal->Ran() && modal->Title() == CStringResource(2061).View(); }},
      {34148, "the version check asks the update site", nullptr,
       [] { WriteAppString(u"Options", u"LastNewClientVerCheck", u""); },
       [](const Seen&, const Seen&) { return !ReadAppString(u"Options", u"LastNewClientVerCheck", u"").IsEmpty(); }},
      {34254, "the program's own copy of the help is installed and its contents shown, then the command is greyed",
       nullptr, nullptr,
       [&](const Seen& was, const Seen& now) {
         // The count is compared first, so back() is only reached when something was shown. The
         // last part reads the command's state after it ran, since a successful install greys it.
         return now.help == was.help + 1 && now.started == was.started &&
                EndsWith(help.Shown().back(), "/index.html") && (frame.UIGetState(34254) & UPDUI_DISABLED);
       }},
      {34265, "online support: its module is fetched first (the download window), here in vain, said in a box",
       nullptr, [] { WriteAppString(u"Options", u"SupportHttpPath", u"http://127.0.0.1:1/support"); },
       [&](const Seen& was, const Seen& now) {
         // The download window may be closed again by the time this runs, so the log of created
         // windows is searched for its template instead of looking for a live window.
         const auto events = boxes.UiEvents();
         return now.boxes == was.boxes + 1 &&
                std::any_of(events.begin(), events.end(), [](const kel::ui::RecordingMessageBoxService::UiEvent& e) {
                  return e.kind == e.kCreate && e.created.templateId == 358;
                });
       }},
      {32838, "the options sheet", nullptr, expectModal, dialogCame},
      {34232, "presence on", nullptr, [] { WriteAppLong(u"Options", u"Instant", 0); },
       [](const Seen&, const Seen&) { return ReadAppLong(u"Options", u"Instant", -1) == 1; }},
      {34233, "presence off", nullptr, nullptr,
       [](const Seen&, const Seen&) { return ReadAppLong(u"Options", u"Instant", -1) == 0; }},
      {34234, "presence toggled", nullptr, nullptr,
       [](const Seen&, const Seen&) { return ReadAppLong(u"Options", u"Instant", -1) == 1; }},
      {34223, "the own presence state: away", nullptr, nullptr,
       [](const Seen&, const Seen&) { return InstThread::Get()->GetOwnState() == 2; }},
      {34235, "the members pane shows", nullptr, nullptr,
       [&](const Seen&, const Seen&) { return frame.GetViewContainer().MembersPaneShown(); }},
      {34219, "the members pane hides", nullptr, nullptr,
       [&](const Seen&, const Seen&) { return !frame.GetViewContainer().MembersPaneShown(); }},
      {34261, "the working state turns offline", nullptr, nullptr,
       [&](const Seen&, const Seen&) { return GetWorkingState() != state; }},
      {34323, "the documents on hold are looked for; nothing is pending here, which is said", nullptr, nullptr,
       [&](const Seen& was, const Seen& now) {
         // Two traces are needed: the wait window with template 285 was created at some point, and
         // exactly one new box came up, whose text is string 5099.
         const auto events = boxes.UiEvents();
         return std::any_of(events.begin(), events.end(),
                            [](const kel::ui::RecordingMessageBoxService::UiEvent& e) {
                              return e.kind == e.kCreate && e.created.templateId == 285;
                            }) &&
                now.boxes == was.boxes + 1 && boxes.Boxes().back().text == CStringResource(5099).View();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << ": " << (c.effect ? c.effect : c.greyedBecause));
    // Ends the previous case's timer, so it cannot cancel a window of this case, and leaves
    // dialogCame false unless this case expects a dialog.
    modal.reset();
    if (c.before) c.before();
    // Taken after the preparation step, so that whatever the preparation itself causes is not
    // counted as the command's effect.
    const Seen was = Now();
    EXPECT_EQ((frame.UIGetState(static_cast<int>(c.id)) & UPDUI_DISABLED) != 0, c.greyedBecause != nullptr);
    // Sending returns only when the command has finished, including a modal loop inside it that
    // the timer ends, so the result can be checked straight away.
    SendMessageW(frame.m_hWnd, WM_COMMAND, c.id, 0);
    if (c.greyedBecause)
      EXPECT_EQ(Now(), was) << "a greyed command does nothing";
    else
      EXPECT_TRUE(c.done(was, Now()));
  }
  EXPECT_FALSE(toolbarShown);
  EXPECT_FALSE(statusShown);
  // The case for 34261 changed the working state, which is not part of the fixture, so the value
  // read before the loop is written back.
  SetWorkingState(state);
  InstThread::Delete();
  DeleteAppKey(u"Options", u"VerXmlHttpPath");
  DeleteAppKey(u"Options", u"SupportHttpPath");
}

TEST_F(ManagerCommandsTest, EveryThemesListCommandHasItsEffectOrIsGreyedWithAReason) {
  struct Case {
    UINT id;
    long* theme;                // the selected row's theme
    const char* effect;
    const char* greyedBecause;  // null: enabled
    std::function<bool(const Seen& was, const Seen& now)> done;
  };
  auto task = [&](long type, long priority, long item, long argument) {
    // The four numbers are captured by copy because they are parameters of the outer lambda and
    // are gone when the check runs. task(5, 15, 0, 1) expects {shared, 5, 15, 0, 1} as the last
    // call.
    return [&, type, priority, item, argument](const Seen&, const Seen&) {
      return !tasks.calls.empty() && tasks.calls.back() == TaskCall{shared, type, priority, item, argument};
    };
  };
  auto started = [&](const Seen& was, const Seen& now) {
    return now.started == was.started + 1 && EndsWith(launcher.started.back().program, "/Kelmir") &&
           launcher.started.back().args == std::vector<std::string>{std::to_string(shared)};
  };
  auto opened = [&](const Seen& was, const Seen& now) { return now.opened == was.opened + 1; };
  auto asked = [&](const Seen& was, const Seen& now) { return now.boxes == was.boxes + 1; };
  const Case cases[] = {
      {32835, &shared, "the theme opens in a client", nullptr, started},
      {34205, &shared, "the theme opens in a new client", nullptr, started},
      {32804, &shared, "the theme properties sheet", nullptr, nullptr},
      {32798, &shared, "the removal is asked first (its dialog)", nullptr, nullptr},
      {34210, &shared, "making it local is asked first", nullptr, asked},
      {34030, &shared, "an urgent sync", nullptr, task(5, 15, 0, 1)},
      {34284, &shared, "an urgent full sync", nullptr, task(25, 15, 0, 1)},
      {34243, &shared, "task 11", nullptr, task(11, 10, -1, 0)},
      {34244, &shared, "task 2", nullptr, task(2, 10, -1, 0)},
      {34245, &shared, "task 1", nullptr, task(1, 10, -1, 0)},
      {34246, &shared, "task 4", nullptr, task(4, 10, -1, 0)},
      {34248, &shared, "task 13", nullptr, task(13, 10, -1, 0)},
      {34272, &shared, "task 3", nullptr, task(3, 10, -1, 0)},
      {34273, &shared, "task 12", nullptr, task(12, 10, -1, 0)},
      {34275, &shared, "task 18", nullptr, task(18, 10, -1, 0)},
      {34356, &shared, "task 27", nullptr, task(27, 10, -1, 0)},
      {34276, &shared, "tasks 22, 23 and 24", nullptr,
       [&](const Seen& was, const Seen& now) {
         // The old count is the index of the first new call: with 11 calls before, the types 22,
         // 23 and 24 are at 11, 12 and 13. The count is tested first, so the indexing stays in
         // range.
         return now.tasks == was.tasks + 3 && tasks.calls[was.tasks].type == 22 &&
                tasks.calls[was.tasks + 1].type == 23 && tasks.calls.back() == TaskCall{shared, 24, 10, -1, 0};
       }},
      {33504, &shared, "the theme's settings page", nullptr, opened},
      {33505, &shared, "the theme's page", nullptr, opened},
      {33507, &shared, "the theme's roles page", nullptr, opened},
      {33509, &shared, "the theme's publishing page", nullptr, opened},
      {33599, &shared, "the theme's navigator page", nullptr, opened},
      {34262, &shared, "the database file goes to the desktop's opener", nullptr,
       [&](const Seen& was, const Seen& now) {
         return now.opened == was.opened + 1 && EndsWith(launcher.opened.back(), "/Kelmir.mdb");
       }},
      {34263, &shared, "no sync trace yet: nothing to show", nullptr,
       [&](const Seen& was, const Seen& now) { return now == was; }},
      {34013, &shared, "the join-themes dialog (through the frame)", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << ": " << (c.effect ? c.effect : c.greyedBecause));
    Select(*c.theme);
    // Queued before each command: any question is answered No, so the theme is neither removed nor
    // made local and the later cases still find it as it was.
    boxes.QueueAnswer(IDNO);
    // These three have no check in the table and leave the loop early below. A new case without a
    // check must be listed here too, because calling an empty std::function throws.
    const bool modalCommand = c.id == 34013 || c.id == 32804 || c.id == 32798;
    std::unique_ptr<ModalCancel> modal = modalCommand ? std::make_unique<ModalCancel>(frame.m_hWnd) : nullptr;
    frame.OnIdle();  // the list's states reach the frame
    const Seen was = Now();
    if (c.id != 34013) {
      EXPECT_EQ((frame.UIGetState(static_cast<int>(c.id)) & UPDUI_DISABLED) != 0, c.greyedBecause != nullptr);
    }
    SendMessageW(frame.m_hWnd, WM_COMMAND, c.id, 0);
    if (modalCommand) {  // the sheet ran in the command; 34013 is posted on to the frame
      MSG msg;
      // At most 100 waits of 20 ms, about two seconds. When the sheet already ran inside the
      // command, Ran is true and the loop is skipped; for 34013 the pumping is what delivers the
      // posted command.
      for (int i = 0; i < 100 && !modal->Ran(); ++i) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      }
      EXPECT_TRUE(modal->Ran());
      continue;
    }
    if (c.greyedBecause)
      EXPECT_EQ(Now(), was) << "a greyed command does nothing";
    else
      EXPECT_TRUE(c.done(was, Now()));
  }
  // The theme's web pages are greyed for a local theme: it has none.
  Select(local);
  // The frame learns the new selection's states at idle time; without this call the loop below
  // would read those of the shared theme.
  frame.OnIdle();
  for (UINT id : {33504u, 33505u, 33507u, 33509u, 33599u})
    EXPECT_TRUE(frame.UIGetState(static_cast<int>(id)) & UPDUI_DISABLED) << id;
}

// Syncing all themes is offered while a theme syncs with a server: with only local
// themes (or none that syncs) both commands are greyed in the menu bar, the tray's
// menu and the sync button's drop-down, and come back as soon as a theme syncs again.
TEST_F(ManagerCommandsTest, SyncingAllThemesIsOfferedOnlyWhileAThemeSyncs) {
  kel::dao::Database& db = *GetManager()->GetDatabase()->GetDatabase();
  struct Case {
    const char* name;
    int sharedSyncs;  // DoSync of the theme on the server
    bool offered;
  } cases[] = {{"a theme on a server syncs", 1, true},
               {"only a local theme and one that does not sync", 0, false},
               {"the theme syncs again", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The default database may hold other themes, so syncing is turned off for the whole table
    // first; then the shared theme alone decides whether the commands are offered.
    db.Execute(u"UPDATE Themes SET DoSync=0");
    db.Execute(Fmt(u"UPDATE Themes SET DoSync=%d WHERE ThemeID=", c.sharedSyncs) + Fmt(u"%d", shared));
    // Any menu of the frame opening reads the state anew.
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 32774, u"Sync All Themes");
    AppendMenuW(menu, MF_STRING, 34283, u"Full Sync");
    // The frame sets the items' states when a popup is about to open, matching them by command ID,
    // so a menu holding just these two is enough to read the result.
    SendMessageW(frame.m_hWnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    for (UINT id : {32774u, 34283u}) {
      SCOPED_TRACE(id);
      EXPECT_EQ((frame.UIGetState(static_cast<int>(id)) & UPDUI_DISABLED) == 0, c.offered);
      EXPECT_EQ((GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) == 0, c.offered);
      // The command is sent even when greyed: being greyed has to stop it from running, not just
      // change its look, so the number of recorded tasks must stay the same then.
      const size_t calls = tasks.calls.size();
      SendMessageW(frame.m_hWnd, WM_COMMAND, id, 0);
      EXPECT_EQ(tasks.calls.size() > calls, c.offered);
    }
    DestroyMenu(menu);
    // The toolbar's button follows once the themes list hears of a change.
    MRefreshHint hint(MRefreshHint::Changed, shared, QelDataMan::entTheme);
    // The hint is a local passed by address, so it must be sent and not posted: the call returns
    // once the frame has handled it, while the hint is still alive.
    SendMessageW(frame.m_hWnd, CManagerFrame::kMsgRefreshHint, 0, reinterpret_cast<LPARAM>(&hint));
    EXPECT_EQ(SendMessageW(frame.GetToolBar(), TB_ISBUTTONENABLED, 32774, 0) != 0, c.offered);
  }
}

// Every item of the manager's menu bar, as the menu service would post it: each
// enabled one shows that it ran (a dialog, a box, a wait window, a page or program of
// the desktop, a background task, a file dialog, a bar or check mark, the frame), with
// the few whose effect cannot show here listed with the reason.
TEST_F(ManagerCommandsTest, EveryEnabledMenuBarItemShowsThatItRan) {
  WriteAppString(u"Options", u"VerXmlHttpPath", u"http://127.0.0.1:1/kelmir.xml");  // nothing answers there
  WriteAppString(u"Options", u"SupportHttpPath", u"http://127.0.0.1:1/support");
  // Left out of the run below. A new menu command whose effect does not appear in the snapshot has
  // to be added here with its reason, or the test fails on it.
  const std::map<UINT, const char*> exceptions = {
      {57665, "closes the manager (tested with the frame's commands)"},
      {59395, "reads the lists again: with nothing changed they look the same"},
  };
  kel::ui::FileDialogAnswer cancelled;
  cancelled.ok = false;
  // Broader than Now, since some items only flip a check mark, hide a bar or change the working
  // state and leave the counts alone. Any difference in the text counts as an effect, and the text
  // also serves as the failure message.
  auto now = [&] {
    std::ostringstream out;
    out << "boxes " << boxes.Boxes().size() + boxes.Warnings().size() << " windows " << boxes.UiEvents().size()
        << " opened " << launcher.opened.size() << " started " << launcher.started.size() << " tasks "
        << tasks.calls.size() << " files " << dialogs.FileRequests().size() << " shown "
        << IsWindowVisible(frame.m_hWnd) << IsWindowVisible(frame.GetStatusBar()) << " working " << GetWorkingState()
        << " checks";
    for (int id : {59392, 59393, 34254, 34261}) out << ' ' << frame.UIGetState(id);
    return out.str();
  };
  // The items come from the menu resource itself, so one added to the menu later is covered
  // without changing a list here.
  HMENU bar = LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(131));
  ASSERT_NE(bar, nullptr);
  std::vector<UINT> items;
  // A std::function because the lambda has to call itself for submenus. Separators give ID 0 and
  // items without a command give -1; both are skipped.
  std::function<void(HMENU)> walk = [&](HMENU menu) {
    for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
      if (HMENU sub = GetSubMenu(menu, i))
        walk(sub);
      else if (const UINT id = GetMenuItemID(menu, i); id != 0 && id != static_cast<UINT>(-1))
        items.push_back(id);
    }
  };
  walk(bar);
  DestroyMenu(bar);
  const LONG state = GetWorkingState();
  size_t chosen = 0;
  for (UINT id : items) {
    SCOPED_TRACE(testing::Message() << "command " << id);
    frame.OnIdle();
    // The states are brought up to date just before this, as an earlier command can grey a later
    // one: installing the help greys 34254.
    if ((frame.UIGetState(static_cast<int>(id)) & UPDUI_DISABLED) || exceptions.count(id)) continue;
    // This command shows the frame, which would change nothing while the frame is visible. It is
    // hidden before the snapshot, so its return shows as a difference.
    if (id == 32840) ShowWindow(frame.m_hWnd, SW_HIDE);
    dialogs.QueueFile(cancelled);
    ModalCancel modal(frame.m_hWnd);
    const std::string before = now();
    PostMessageW(frame.m_hWnd, WM_COMMAND, id, 0);
    MSG msg;
    // The command was posted, so this loop both delivers it and waits for its first sign, a dialog
    // or a changed snapshot, giving up after about two seconds.
    for (int i = 0; i < 100 && !modal.Ran() && now() == before; ++i) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    EXPECT_TRUE(modal.Ran() || now() != before) << "nothing showed: " << before;
    ShowWindow(frame.m_hWnd, SW_SHOWNORMAL);
    ++chosen;
  }
  // Keeps the test from passing with little or nothing run, as it would if the menu came up empty
  // or nearly all items were greyed.
  EXPECT_GT(chosen, 15u);
  SetWorkingState(state);
  DeleteAppKey(u"Options", u"VerXmlHttpPath");
  DeleteAppKey(u"Options", u"SupportHttpPath");
}

// The keyboard given to the frame (as at its first activation) reaches the themes list;
// there Enter opens the one chosen theme as a double click does, and does nothing with
// no theme chosen. A person's way through, with where the keyboard is after each step.
TEST_F(ManagerCommandsTest, TheFramesKeyboardReachesTheThemesListWhereEnterOpensTheChosenTheme) {
  CThemesWnd* list = frame.GetViewContainer().GetThemesWnd();
  // The focus may be on the themes window or on a child of it, so both count as being in the list.
  auto inList = [&] {
    HWND focus = GetFocus();
    return focus == list->m_hWnd || IsChild(list->m_hWnd, focus);
  };
  // The program's loop: the frame's filter, then the focused window.
  auto press = [&](WPARAM key) {
    MSG msg{GetFocus(), WM_KEYDOWN, key, 0};
    // The frame's filter sees the key first, as in the real loop; only a key it does not take is
    // translated and dispatched to the focused window.
    if (!frame.PreTranslateMessage(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  };
  struct Case {
    long* theme;  // the chosen row's theme; null: none
    size_t started;
  } cases[] = {{nullptr, 0}, {&shared, 1}, {&local, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theme ? *c.theme : 0);
    for (int row = 0; row < list->GetItemCount(); ++row) list->UnSelectItem(row);
    if (c.theme) Select(*c.theme);
    // Each round starts with no window holding the keyboard, so what the frame does with it is
    // seen anew and not left over from the round before.
    SetFocus(nullptr);
    SetFocus(frame.m_hWnd);
    EXPECT_TRUE(inList()) << "the keyboard stayed on the frame";
    const size_t was = launcher.started.size();
    press(VK_RETURN);
    // An assertion that stops the test, because back() below needs at least one started program.
    ASSERT_EQ(launcher.started.size(), was + c.started);
    if (c.started) {
      EXPECT_TRUE(EndsWith(launcher.started.back().program, "/Kelmir"));
      EXPECT_EQ(launcher.started.back().args, std::vector<std::string>{std::to_string(*c.theme)});
    }
  }
}

// The views come after the frame's first activation: once they are there, a keyboard
// left where a person cannot type (the frame itself, a hidden window, a pane's dialog
// rather than one of its controls) goes to the current view; one on a control of the
// navigation bar stays.
TEST_F(ManagerCommandsTest, AKeyboardLeftAdriftGoesToTheCurrentViewOneOnTheBarStays) {
  CManagerViewContainer& views = frame.GetViewContainer();
  HWND list = views.GetCurrentViewWnd();
  ASSERT_NE(list, nullptr);
  ASSERT_NE(views.GetBar(), nullptr);
  HWND bar = views.GetBar()->m_hWnd;
  HWND hidden = CreateWindowExW(0, u"Static", u"", WS_CHILD, 0, 0, 10, 10, views.m_hWnd, nullptr, nullptr, nullptr);
  // The pane and the field are both visible children of the bar and differ only in window class: a
  // dialog cannot take typing, while an edit control can. So the first must lose the keyboard and
  // the second keep it.
  HWND pane = CreateWindowExW(0, u"#32770", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, bar, nullptr, nullptr, nullptr);
  HWND field = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 10, 10, bar, nullptr,
                               nullptr, nullptr);
  auto inView = [&](HWND h) { return h == list || IsChild(list, h); };
  struct Case {
    const char* where;
    HWND focus;
    bool toView;  // else it stays
  } cases[] = {
      {"the frame", frame.m_hWnd, true},
      {"a hidden window", hidden, true},
      {"a pane's dialog", pane, true},
      {"a field of the bar", field, false},
      {"the view", list, true},
  };
  for (const Case& c : cases) {
    ::SetFocus(c.focus);
    // Read back instead of taken from the table, since a window can pass the focus on as soon as
    // it gets it, as the frame does to the themes list.
    const HWND before = GetFocus();
    views.TakeKeyboardIfAdrift();
    if (c.toView)
      EXPECT_TRUE(inView(GetFocus())) << c.where;
    else
      EXPECT_EQ(GetFocus(), before) << c.where;
    // With no focus at all, the case that must stay would compare null with null and pass without
    // testing anything.
    EXPECT_NE(before, nullptr) << c.where;
  }
  for (HWND h : {hidden, pane, field}) DestroyWindow(h);
}

}  // namespace
