// The notices a theme shows once when its start-up work runs: the hint that the theme
// server refused the theme's own data (status 199), and the information that the
// server suspended the theme, with a sentence on resuming it for its creator. Which
// one shows, its text and what is written afterwards, through the recording boxes;
// then the boxes on screen, pictured, with the keyboard's place after each step.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <string>

#include "client/ThemeNotices.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "platform/atl/AtlDialog.h"
#include "platform/qtui/Presenter.h"
#include "platform/qtui/QtUi.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Dialog.h"
#include "platform/win/WindowUi.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/client/ClientLogCapture.h"
#include "tests/client/ClientViewsFixture.h"
#include "tests/datamanager/ArticleTestUtil.h"
#include "tests/ui/UiTestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

const std::u16string kHint =
    u"In the last synchronisation the theme server reported an error (status 199) for the theme \"Work\" itself, "
    u"not for one of its articles.";
const std::u16string kInfo =
    u"The theme \"Work\" is suspended by its theme server. While it stays suspended, opening it does not start a "
    u"synchronisation.";
const std::u16string kCreator = u"The theme's creator can resume it through the theme server's administration.";

class ThemeNoticesTest : public ArticleTestBase {
 protected:
  ThemeNoticesTest() { facade_ = true; }
  void SetUp() override {
    ArticleTestBase::SetUp();
    Theme()->Update();  // stored as the program stores it, with its change record
    ASSERT_EQ(TrackingRows(theme, entTheme), 1) << "the theme's change record names its creator";
  }
  MThemeExPtr Theme() { return static_cast<MManagerEx*>(m.get())->GetCurrentTheme(); }
  void SetThemeCreator(long role) {
    Sql(Fmt(u"UPDATE ModInfo SET ModCreator=%d WHERE ModEntType=9 AND ModEntID=%d", static_cast<int>(role),
            static_cast<int>(theme)));
  }
  // The theme's settings of the notices, its flags, its creator and whether the user
  // has a role of their own in it, the manager logged in again to read them.
  void Prepare(long pending68, long hintOff43, long infoOff44, long flags, long creator, bool myRole) {
    Sql(Fmt(u"UPDATE Themes SET Flags=%d WHERE ThemeID=%d", static_cast<int>(flags), static_cast<int>(theme)));
    Sql(Fmt(u"UPDATE Role SET IsYours=%d WHERE RoleID=%d", myRole ? 1 : 0, static_cast<int>(me)));
    SetThemeCreator(creator);
    LoginTo(theme);
    MThemeExPtr t = Theme();
    t->SetSettingL(kThemeHintPending, pending68);
    t->SetSettingL(kThemeHintOff, hintOff43);
    t->SetSettingL(kThemeInfoOff, infoOff44);
  }
  long Setting(long key) { return Theme()->GetSettingL(key, 0); }

  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
};

// Which notice shows for the theme's settings, flags and roles, and what the box
// leaves written with its check box ticked or not.
TEST_F(ThemeNoticesTest, TheHintOrTheSuspendedThemesInformationShowsOnceAndItsBoxSwitchesItOff) {
  enum Creator { kMe, kOther };
  enum Shows { kNone, kHintBox, kInfoBox, kInfoForCreator };
  struct Case {
    const char* name;
    long pending68, hintOff43, infoOff44;
    long flags;
    bool myRole;
    Creator creator;
    bool readOnly;
    bool tick;
    Shows shows;
    long after68, after43, after44;  // the settings written afterwards
  } cases[] = {
      {"nothing pending, not suspended", 0, 0, 0, 0, true, kMe, false, true, kNone, 0, 0, 0},
      {"a refused theme: the hint, written off", 1, 0, 0, 0, true, kMe, false, false, kHintBox, 0, 0, 0},
      {"the hint ticked off for good", 1, 0, 0, 0, true, kMe, false, true, kHintBox, 0, 1, 0},
      {"the hint comes first, the information waits", 1, 0, 0, gfSuspend, true, kMe, false, false, kHintBox, 0, 0, 0},
      {"the hint on a read-only theme: nothing written", 1, 0, 0, 0, true, kMe, true, false, kHintBox, 1, 0, 0},
      {"suspended, the user its creator", 0, 0, 0, gfSuspend, true, kMe, false, false, kInfoForCreator, 0, 0, 0},
      {"suspended, another member's theme", 0, 0, 0, gfSuspend, true, kOther, false, false, kInfoBox, 0, 0, 0},
      {"suspended with secure storage: the creator's sentence", 0, 0, 0, gfSuspend | gfSecurStor, true, kOther, false,
       false, kInfoForCreator, 0, 0, 0},
      {"secure storage alone shows nothing", 0, 0, 0, gfSecurStor, true, kMe, false, false, kNone, 0, 0, 0},
      {"the information ticked off for good", 0, 0, 0, gfSuspend, true, kOther, false, true, kInfoBox, 0, 0, 1},
      {"the information switched off", 0, 0, 1, gfSuspend, true, kMe, false, false, kNone, 0, 0, 1},
      {"suspended without a role of the user's", 0, 0, 0, gfSuspend, false, kMe, false, false, kNone, 0, 0, 0},
      {"the information on a read-only theme: nothing written", 0, 0, 0, gfSuspend, true, kOther, true, false,
       kInfoBox, 0, 0, 0},
      {"a hint switched off is not pending: the information shows", 0, 1, 0, gfSuspend, true, kOther, false, false,
       kInfoBox, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(c.pending68, c.hintOff43, c.infoOff44, c.flags, c.creator == kMe ? me : other, c.myRole);
    boxes.Clear();
    boxes.QueueWarningAnswer({IDOK, c.tick});
    const HWND owner = reinterpret_cast<HWND>(0x4711);

    ShowThemeNoticesOnce(owner, *Theme(), c.readOnly);

    const std::vector<kel::ui::WarningDialog> shown = boxes.Warnings();
    if (c.shows == kNone) {
      EXPECT_TRUE(shown.empty());
    } else {
      ASSERT_EQ(shown.size(), 1u);
      const kel::ui::WarningDialog& box = shown[0];
      const std::u16string expected =
          c.shows == kHintBox ? kHint : c.shows == kInfoBox ? kInfo : kInfo + u"\n\n" + kCreator;
      EXPECT_EQ(box.text, expected);
      EXPECT_EQ(box.owner, owner);
      EXPECT_EQ(box.templateId, 295u);
      EXPECT_EQ(box.icon, MB_ICONINFORMATION);
      EXPECT_EQ(box.buttons, (std::vector<kel::ui::DialogButton>{{IDOK, kel::ui::DialogButton::kCentred}}));
      EXPECT_EQ(box.defaultButton, IDOK);
      EXPECT_EQ(box.showCheckBox, !c.readOnly) << "a read-only theme cannot keep the choice";
    }
    EXPECT_EQ(Setting(kThemeHintPending), c.after68);
    EXPECT_EQ(Setting(kThemeHintOff), c.after43);
    EXPECT_EQ(Setting(kThemeInfoOff), c.after44);
  }
}

// The hint answers whether it showed, so that the information waits for the next time.
TEST_F(ThemeNoticesTest, TheHintAnswersWhetherItShowed) {
  EXPECT_FALSE(ShowThemeHintOnce(nullptr, *Theme(), false));
  Theme()->SetSettingL(kThemeHintPending, 1);
  EXPECT_TRUE(ShowThemeHintOnce(nullptr, *Theme(), false));
  EXPECT_FALSE(ShowThemeHintOnce(nullptr, *Theme(), false)) << "once";
  EXPECT_EQ(boxes.Warnings().size(), 1u);
}

// ---- in the frame's start-up work

using ThemeNoticesInFrame = ClientViewsFixture;

// The frame's start-up work shows the hint owned by the frame before it goes on to
// the theme's first-opening step; a data-manager error in the notices is logged and
// the work goes on with that step.
TEST_F(ThemeNoticesInFrame, TheStartUpWorkShowsTheHintOwnedByTheFrameAndGoesOnAfterAnError) {
  struct Case {
    const char* name;
    bool refuseWrite;  // the database refuses to write setting 68
    long after68;
    size_t logLines;
  } cases[] = {
      {"the hint shown and written off", false, 0, 0},
      {"the hint shown, its setting not written: logged", true, 1, 1},
  };
  WriteAppLong(u"Tip", u"StartUp", 1);
  WriteAppLong(u"Options", u"ShowStartThemeWizard", 0);
  ClientLogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CloseFrameForNextCase();
    OpenFixtureTheme();
    Pump();
    QelDataMan::MThemeExPtr theme = man->GetCurrentTheme();
    theme->SetSettingL(kThemeHintPending, 1);
    ASSERT_EQ(theme->GetSettingL(39, 0), 1) << "a new theme's first opening";
    if (c.refuseWrite)
      Trigger("CREATE TRIGGER RefuseHint BEFORE UPDATE ON Setting WHEN NEW.SetKey=68 BEGIN SELECT RAISE(ABORT, "
              "'refused'); END");
    log.Lines().clear();

    SendMessageW(Frame().m_hWnd, WM_TIMER, 1, 0);
    Pump();

    const std::vector<kel::ui::WarningDialog> shown = boxes.Warnings();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].owner, Frame().m_hWnd);
    EXPECT_EQ(shown[0].text.substr(0, 33), u"In the last synchronisation the t");
    EXPECT_EQ(theme->GetSettingL(kThemeHintPending, 0), c.after68);
    EXPECT_EQ(theme->GetSettingL(39, 0), 0) << "the first-opening step ran after the notices";
    const std::vector<std::string>& logged = log.Lines();
    ASSERT_EQ(logged.size(), c.logLines);
    if (!logged.empty()) {
      EXPECT_EQ(logged[0].rfind("Kelmir: the theme's notices at its start-up: ", 0), 0u) << logged[0];
    }
    if (c.refuseWrite) Trigger("DROP TRIGGER RefuseHint");
  }
}

// ---- on screen

HINSTANCE SarvineRes() {
  static HMODULE res = LoadLibraryW(u"SarvineRes.dll");
  return res;
}

class ThemeNoticesOnScreen : public ThemeNoticesTest {
 protected:
  void SetUp() override {
    ThemeNoticesTest::SetUp();
    ASSERT_NE(SarvineRes(), nullptr);
    ASSERT_NE(kel::qtui::ScreenMessageBoxService(), nullptr);
    previousSource_ = ATL::GetDialogInstanceSource();
    ATL::SetDialogInstanceSource(&SarvineRes);
    previousService_ = kel::ui::SetMessageBoxService(kel::qtui::ScreenMessageBoxService());
    owner_ = CreateWindowExW(0, WindowClass(u"KelNoticeOwner", DefWindowProcW), u"Kelmir", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                             100, 100, 700, 500, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override {
    DestroyWindow(owner_);
    kel::ui::SetMessageBoxService(previousService_);
    ATL::SetDialogInstanceSource(previousSource_);
    ThemeNoticesTest::TearDown();
  }
  // Presses the key in the window that has the keyboard, as the user does.
  static void Press(Qt::Key key) {
    if (QWidget* w = kel::qtui::WidgetOf(GetFocus())) QTest::keyClick(w, key);
  }

  HWND owner_ = nullptr;
  ATL::DialogInstanceSource previousSource_ = nullptr;
  kel::ui::MessageBoxService* previousService_ = nullptr;
};

// Each box opens owned by the frame with the keyboard on OK, its default button; Tab
// goes to the check box, Space ticks it and Escape closes the box, which then keeps
// the choice.
TEST_F(ThemeNoticesOnScreen, EachBoxHasTheKeyboardOnOkAndEscapeClosesItKeepingTheTickedBox) {
  struct Case {
    const char* name;
    long flags;
    long pending68;
    const char* golden;
    long switchedOff;  // the setting the ticked box writes
  } cases[] = {
      {"the hint", 0, 1, "goldens/theme_hint_notice.png", kThemeHintOff},
      {"the information for the creator", gfSuspend, 0, "goldens/theme_info_notice.png", kThemeInfoOff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(c.pending68, 0, 0, c.flags, me, true);

    enum Step { kOpened, kOnCheckBox, kTicked, kDone };
    Step step = kOpened;
    HWND dialog = nullptr, ok = nullptr, check = nullptr, ownerSeen = nullptr;
    bool ownerDisabled = false;
    std::vector<std::string> keyboard;  // where the keyboard is after each step
    auto place = [&] {
      const HWND focus = GetFocus();
      return focus == ok ? "OK" : focus == check ? "check box" : focus ? "elsewhere" : "nowhere";
    };
    AnswerWhenShown([&] {
      switch (step) {
        case kOpened:
          if (!(dialog = ShownDialog())) return false;
          ok = GetDlgItem(dialog, IDOK);
          check = GetDlgItem(dialog, kel::ui::kCheckBoxControl);
          ownerSeen = GetWindow(dialog, GW_OWNER);
          ownerDisabled = !IsWindowEnabled(owner_);
          keyboard.push_back(place());
          EXPECT_EQ(LOWORD(SendMessageW(dialog, DM_GETDEFID, 0, 0)), IDOK);
          EXPECT_TRUE(IsWindowVisible(check));
          ExpectWindowMatchesGolden(dialog, c.golden);
          Press(Qt::Key_Tab);
          step = kOnCheckBox;
          return false;
        case kOnCheckBox:
          if (GetFocus() == ok) return false;
          keyboard.push_back(place());
          Press(Qt::Key_Space);
          step = kTicked;
          return false;
        case kTicked:
          if (IsDlgButtonChecked(dialog, kel::ui::kCheckBoxControl) != BST_CHECKED) return false;
          keyboard.push_back(place());
          Press(Qt::Key_Escape);
          step = kDone;
          return true;
        default:
          return true;
      }
    });
    ShowThemeNoticesOnce(owner_, *Theme(), false);
    EXPECT_EQ(step, kDone);
    EXPECT_EQ(ownerSeen, owner_);
    EXPECT_TRUE(ownerDisabled) << "modal";
    EXPECT_EQ(keyboard, (std::vector<std::string>{"OK", "check box", "check box"}));
    EXPECT_EQ(Setting(c.switchedOff), 1);
    EXPECT_EQ(Setting(kThemeHintPending), 0);
    EXPECT_TRUE(IsWindowEnabled(owner_));
  }
}

}  // namespace
}  // namespace kel::test
