// The system's dialogs on a real X server, as a person sees them: the warnings that
// ask for no particular height show at their template's height on the screen (a
// warning the window manager never mapped kept its command waiting unseen), and the
// manager's wizards bear their own captions, take Enter on Next and go on and back
// by Alt+N and Alt+B.
#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "kelmirshare/controls/trees/CategoryDlgs.h"
#include "kelmirshare/controls/trees/ShapeImageList.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "platform/atl/AtlDialog.h"
#include "platform/qtui/QtUi.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Dialog.h"
#include "platform/win/Module.h"
#include "platform/win/ResourceTable.h"
#include "platform/win/PropSheet.h"
#include "platform/win/controls/MoreCtrls.h"
#include "quandel/FirstStartWizard.h"
#include "quandel/NewThemeWizard.h"
#include "quandel/ThemeProperties.h"
#include "tests/ui/ModalSteps.h"
#include "tests/xclient/ModalOnScreen.h"
#include "tests/xserver/XServer.h"

namespace {

using namespace kel::xtest;

// A tool's output, run to its end without pumping: for looks at the screen from
// inside a modal loop, which the X server answers on its own.
std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// A number that xwininfo prints after the label ("Height: 190"), -1 when missing.
int InfoNumber(const std::string& info, const char* label) {
  const size_t at = info.find(label);
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::string(label).size());
}

// The visible dialog window of this thread, or null.
HWND ShownDialog() {
  for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT)) {
    char16_t cls[16] = {};
    GetClassNameW(h, cls, 16);
    if (std::u16string(cls) == u"#32770" && IsWindowVisible(h) &&
        GetWindowThreadProcessId(h, nullptr) == GetCurrentThreadId())
      return h;
  }
  return nullptr;
}

// What the screen showed of a warning while it ran.
struct Seen {
  bool viewable = false;
  int height = -1;
};

// Runs the modal warning while a timer of the toolkit's loop looks at its window on
// the screen; once it is seen mapped (or after some seconds) the timer answers with
// the button given, so that a window never mapped fails its case instead of waiting.
int ShowAndLook(const std::function<int()>& show, int answer, Seen* seen) {
  const auto start = std::chrono::steady_clock::now();
  bool answered = false;
  QTimer timer;
  timer.setInterval(100);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    HWND dialog = ShownDialog();
    if (!dialog || answered) return;
    if (const unsigned long xid = XWindowOf(dialog)) {
      const std::string info = Capture("xwininfo -id " + Hex(xid));
      seen->viewable = info.find("Map State: IsViewable") != std::string::npos;
      seen->height = InfoNumber(info, "Height: ");
    }
    if (!seen->viewable && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) return;
    answered = true;
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, answer)));
  });
  timer.start();
  return show();
}

class DialogsOnScreen : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    man.OpenDefaultIfNeeded();
  }
  void TearDown() override {
    SetMessageFilter(nullptr);
    ScreenTest::TearDown();
  }
  QelDataMan::MManagerEx man;
};

// Every warning that asks for a height of no percentage, as its command shows it: the
// window is mapped, and as high as its template.
TEST_F(DialogsOnScreen, WarningsOfNoHeightPercentageShowAtTheirTemplatesHeight) {
  kel::ui::MessageBoxService* old = kel::ui::SetMessageBoxService(kel::qtui::ScreenMessageBoxService());
  const ResDialogEntry* form = kel::win::FindDialogTemplate(ATL::DialogResourceInstance(), MAKEINTRESOURCEW(CWarningDlg::IDD));
  ASSERT_NE(form, nullptr) << "no warning template in the resource library";
  struct Case {
    const char* command;
    UINT warning, buttons;
    int defaultResult, answer;
  } cases[] = {
      {"publish: documents on hold", 5020, MB_OK, IDOK, IDOK},
      {"publish", 5022, MB_OK, IDOK, IDOK},
      {"share with everyone", 5000, MB_YESNO, IDYES, IDNO},
      {"share a large folder", 5031, MB_YESNO, IDYES, IDNO},
      {"delete from the unread items", 5036, MB_OK, IDOK, IDOK},
      {"delete from the recent items", 5037, MB_OK, IDOK, IDOK},
      {"fetch the items again", 2207, MB_YESNO, IDNO, IDNO},
      {"notify without an address", 5034, MB_OK, IDOK, IDOK},
      {"dismiss every reminder", 2185, MB_YESNO, IDYES, IDNO},
      {"join themes", 5018, MB_OK, IDOK, IDOK},
  };
  for (const Case& c : cases) {
    Seen seen;
    const int result =
        ShowAndLook([&] { return ShowWarning(c.warning, c.buttons, true, 0, c.defaultResult); }, c.answer, &seen);
    EXPECT_EQ(result, c.answer) << c.command;
    EXPECT_TRUE(seen.viewable) << c.command << ": the warning's window was never mapped";
    EXPECT_EQ(seen.height, form->cy) << c.command;
    DeleteAppKey(u"ShowInfo", CString::FromUtf8(std::to_string(c.warning)));
  }
  kel::ui::SetMessageBoxService(old);
}

// The wizards show their pages' captions (not the program's name); Next is the default
// button, so Enter goes on from the welcome page, and the mnemonics of Next and Back
// (Alt+N, Alt+B) go on and back.
TEST_F(DialogsOnScreen, WizardsBearTheirCaptionsAndGoOnAndBackByTheirKeys) {
  // A wizard of the manager made modeless over the database: the object (kept alive
  // while its window lives) and its window.
  struct Opened {
    std::shared_ptr<void> wizard;
    HWND sheet = nullptr;
  };
  struct Case {
    const char* wizard;
    std::function<Opened(QelDataMan::MManagerEx&)> open;
    const char* caption;
    bool welcome;  // the first-start wizard's welcome page, with no field of its own
  } cases[] = {
      {"first start",
       [](QelDataMan::MManagerEx& m) {
         auto w = std::make_shared<CFirstStartWizard>(m);
         return Opened{w, w->Create(nullptr)};
       },
       "Kelmir", true},
      {"new theme",
       [](QelDataMan::MManagerEx& m) {
         auto w = std::make_shared<CNewThemeWizard>(m);
         return Opened{w, w->Create(nullptr)};
       },
       "New Theme", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wizard);
    WriteAppLong(u"Initial", u"FirstStart", 1);
    const Opened opened = c.open(man);
    HWND sheet = opened.sheet;
    ASSERT_NE(sheet, nullptr);
    SetMessageFilter([sheet](MSG* msg) { return IsWindow(sheet) && IsDialogMessageW(sheet, msg); });
    ShowWindow(sheet, SW_SHOWNORMAL);
    ASSERT_TRUE(Settled(sheet));
    const std::string title = XProperty(XWindowOf(sheet), "_NET_WM_NAME");
    EXPECT_NE(title.find(std::string("\"") + c.caption + "\""), std::string::npos) << title;
    EXPECT_EQ(LOWORD(SendMessageW(sheet, DM_GETDEFID, 0, 0)), ID_WIZNEXT);
    auto page = [sheet] {
      return SendMessageW(sheet, PSM_HWNDTOINDEX, SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0), 0);
    };
    if (c.welcome) {
      EXPECT_EQ(GetFocus(), GetDlgItem(sheet, ID_WIZNEXT)) << "the keyboard is not on Next";
      for (const char* key : {"alt+n", "alt+b", "Return"}) {
        const LRESULT before = page();
        Tool({"xdotool", "key", "--clearmodifiers", key});
        EXPECT_TRUE(PumpUntil([&] { return page() != before; }, 5000)) << key << " did nothing";
      }
      EXPECT_EQ(page(), 1);
    }
    DestroyWindow(sheet);
    SetMessageFilter(nullptr);
    Pump(50);
  }
  DeleteAppKey(u"Initial", u"FirstStart");
}

// A drop-down list clicked by mouse: its arrow, then a row of the list it opens below
// its field.
std::vector<std::vector<std::string>> ChooseByMouse(HWND combo, int row) {
  RECT r{};
  ::GetWindowRect(combo, &r);
  const int height = static_cast<int>(::SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
  return {MoveTo(combo, r.right - r.left - 8, (r.bottom - r.top) / 2),
          {"xdotool", "click", "1"},
          {"sleep", "0.5"},
          MoveTo(combo, 40, r.bottom - r.top + 1 + row * height + height / 2),
          {"sleep", "0.2"},
          {"xdotool", "click", "1"},
          {"sleep", "0.5"}};
}

// The category dialog's Colour and Shape, and the theme properties' Shortcut, chosen by
// mouse and stored. (Their combo boxes were as tall as their open lists: Colour and
// Shape showed empty boxes whose texts lay below the dialog, so nothing could be
// chosen and every category was stored without colour or shape; the Shortcut lay over
// three check boxes, and a click on its arrow ticked one of them.)
TEST_F(DialogsOnScreen, DropDownListsAreChosenByMouseAndStored) {
  QelDataMan::MThemeExPtr theme = man.GetThemes()->New();
  theme->SetName(u"Lists");
  theme->Update();
  const long themeId = theme->GetThemeID();
  man.Login(themeId, false);

  QelDataMan::MCategoryEx category;
  man.GetCategories(QelDataMan::ctyGeneric)->New(category);
  category.SetName(u"Urgent");
  bool leftOpen = false;
  bool stored = false;
  WorkInModal([&] { stored = Category::ShowCategoryProp(category, man, nullptr); },
              [](HWND dialog) {
                // Colour: the third of the colours (after "none"); then the shape
                // list the colour filled: its second shape.
                auto steps = ChooseByMouse(::GetDlgItem(dialog, 1300), 3);
                for (auto& s : ChooseByMouse(::GetDlgItem(dialog, 1301), 2)) steps.push_back(s);
                for (auto& s : ClickCentre(::GetDlgItem(dialog, IDOK))) steps.push_back(s);
                return steps;
              },
              &leftOpen);
  EXPECT_FALSE(leftOpen) << "the category dialog stayed open";
  ASSERT_TRUE(stored);
  QelDataMan::MCategoryExPtr read = man.GetCategories(QelDataMan::ctyGeneric)->Read(category.GetID());
  EXPECT_EQ(read->GetColor(), static_cast<long>(Category::gShapeColors[2])) << "the colour chosen";
  EXPECT_EQ(static_cast<long>(read->GetShape()), 2) << "the shape chosen";

  leftOpen = false;
  WorkInModal([&] { stored = ShowThemeProperties(themeId); },
              [](HWND sheet) {
                HWND page = reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
                auto steps = ChooseByMouse(::GetDlgItem(page, CThemeGeneralPage::kShortcut), 3);
                for (auto& s : ClickCentre(::GetDlgItem(sheet, IDOK))) steps.push_back(s);
                return steps;
              },
              &leftOpen);
  EXPECT_FALSE(leftOpen) << "the theme properties stayed open";
  EXPECT_TRUE(stored);
  EXPECT_EQ(CKelmirOptions().GetThemeShortCut(themeId), 3) << "the shortcut chosen";
  QelDataMan::MThemeExPtr after = man.GetThemes()->Read(themeId);
  EXPECT_FALSE(after->IsFavorite()) << "a check box below the list was ticked";
  EXPECT_EQ(after->GetSettingL(34), 0) << "a check box below the list was ticked (mobility)";
}

// The theme properties' Views page: choosing another view in its list, by mouse, only
// shows that view's kinds; it changes nothing, so Apply stays grey (choosing made the
// page changed).
TEST_F(DialogsOnScreen, ChoosingAViewOnTheViewsPageOffersNoApply) {
  QelDataMan::MThemeExPtr theme = man.GetThemes()->New();
  theme->SetName(u"Views");
  theme->Update();
  const long themeId = theme->GetThemeID();
  int phase = 0;
  bool applyOffered = true;
  LRESULT chosen = -1;
  HWND sheet = nullptr;
  std::unique_ptr<ToolScript> script;
  const auto start = std::chrono::steady_clock::now();
  kel::test::ActiveModalStep found(nullptr, [&](HWND active) { sheet = active; });
  // The hand's steps from inside the sheet's loop: the Views tab, then the page's list.
  QTimer hand;
  hand.setInterval(100);
  QObject::connect(&hand, &QTimer::timeout, [&] {
    if (!sheet || !IsWindow(sheet) || (script && !script->Done())) return;
    HWND page = reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    HWND views = page ? ::GetDlgItem(page, CThemeViewsPage::kView) : nullptr;
    if (phase == 0) {
      HWND tabs = ::GetDlgItem(sheet, 0x3020);
      RECT tab{};
      ::SendMessageW(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&tab));
      script = std::make_unique<ToolScript>(std::vector<std::vector<std::string>>{
          MoveTo(tabs, (tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2), {"xdotool", "click", "1"}});
      phase = 1;
    } else if (phase == 1 && views) {
      script = std::make_unique<ToolScript>(ChooseByMouse(views, 2));
      phase = 2;
    } else if (phase == 2 && views) {
      chosen = ::SendMessageW(views, CB_GETCURSEL, 0, 0);
      applyOffered = ::IsWindowEnabled(::GetDlgItem(sheet, 0x3021)) != FALSE;
      phase = 3;
      PostMessageW(sheet, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    } else if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) {
      PostMessageW(sheet, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
  });
  hand.start();
  PopupGuard guard([&] { return phase == 3; });
  ShowThemeProperties(themeId);
  hand.stop();
  ASSERT_EQ(phase, 3) << "the steps did not reach the Views page's list";
  EXPECT_EQ(chosen, 2) << "the view chosen by mouse";
  EXPECT_FALSE(applyOffered) << "choosing a view offers Apply";
}

}  // namespace
