// Removing a theme from the manager's themes list: the question (dialog 1076) as it
// opens for each kind of theme, its keyboard and its picture, and what each answer does
// to the theme, its folder, the theme server's delete page, the list and the frame,
// over a real database. A folder outside "My Kelmir", one another theme uses and one
// holding another theme's folder are never deleted with the theme.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kelmirshare/controls/lists/BaseListWnd.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Keyboard.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/wininet/WinInet.h"
#include "quandel/ManagerFrame.h"
#include "quandel/ManagerMessages.h"
#include "quandel/RemoveThemeDlg.h"
#include "quandel/ThemesWnd.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/ModalSteps.h"
#include "tests/ui/UiTestSupport.h"

namespace remove_theme_test {
namespace {

namespace fs = std::filesystem;
using namespace QelDataMan;
using kel::test::ModalSteps;

std::vector<WPARAM> g_deleted;  // 1526 as the frame heard it

LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == quandel::kMsgItemDeleted) g_deleted.push_back(wParam);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void Press(HWND d, int id) {
  ::SendMessageW(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(d, id)));
}
bool Visible(HWND d, int id) { return ::IsWindowVisible(::GetDlgItem(d, id)) != FALSE; }
bool Ticked(HWND d, int id) { return ::IsDlgButtonChecked(d, id) == BST_CHECKED; }
int FocusedId() { return ::GetFocus() ? ::GetDlgCtrlID(::GetFocus()) : 0; }
// A key as the modal loop hands it on: to the focused control, through the dialog.
void Key(HWND d, UINT message, WPARAM key) {
  MSG m{::GetFocus() ? ::GetFocus() : d, message, key, 0, 0, {0, 0}};
  ::IsDialogMessageW(d, &m);
}
// The dialog once it is the active window: the focus its activation gives back is in place.
void WaitActive(HWND d) {
  kel::test::PumpUiUntil([d] { return ::GetActiveWindow() == d; }, 1000);
  kel::test::PumpUi();
}

class RemoveTheme : public ::testing::Test {
 protected:
  std::string path = kel::test::NewDatabaseFile("removetheme");
  MManagerEx man;
  HWND parent = nullptr;
  HWND frame = nullptr;
  std::unique_ptr<CThemesWnd> list;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  kel::test::RecordingLauncher launcher;

  void SetUp() override {
    g_deleted.clear();
    m_oldProbe = kel::SetInternetConnectionProbe([] { return true; });
    m_oldDialer = kel::SetInternetDialer([] { return true; });
    m_oldFetcher = KelmirOnWeb::SetOnlineKeyFetcher([](long) { return CString(u"K3y"); });
    KelmirOnWeb::ClearOnlineKeyCache();
    launcher.answer = true;
    man.Open(CString::FromUtf8(path));
    parent = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 700, 400, nullptr, nullptr, nullptr, nullptr);
    frame = CreateWindowExW(0, kel::test::WindowClass(u"RemoveThemeFrame", FrameProc), u"", 0, 0, 0, 0, 0, nullptr,
                            nullptr, nullptr, nullptr);
    SetFrameWnd(frame);
  }
  void TearDown() override {
    list.reset();
    SetFrameWnd(nullptr);
    DestroyWindow(frame);
    DestroyWindow(parent);
    KelmirOnWeb::SetOnlineKeyFetcher(m_oldFetcher);
    kel::SetInternetConnectionProbe(m_oldProbe);
    kel::SetInternetDialer(m_oldDialer);
    KelmirOnWeb::ClearOnlineKeyCache();
  }
  kel::dao::Database& Db() { return *man.GetDatabase()->GetDatabase(); }
  // A theme of the type, titled "T <name>", with its data folder (holding a document):
  // the given one, or its own below "My Kelmir".
  long Theme(const CString& name, int type, CString dir = CString()) {
    if (dir.IsEmpty()) dir = MakeMyKelmirPath(CString(u"RemoveTheme ") + name);
    fs::create_directories(kel::ToPosixPath(dir));
    kel::test::WriteFile(kel::ToPosixPath(dir) + "/notes.txt", "kept?");
    const long id = kel::test::AddThemeRow(Db(), name, dir);
    CString sql;
    sql.Format(u"UPDATE Themes SET Type=%d, Title='T %s', Server='https://srv.example/kelmir/sync' WHERE ThemeID=%d",
               type, name.GetString(), static_cast<int>(id));
    Db().Execute(sql);
    return id;
  }
  std::string FolderOf(long theme) {
    MThemeExPtr t = man.GetThemes()->Read(theme);
    CString dir = static_cast<const MThemeBinder&>(*t).GetDataDir();
    dir.TrimRight(u"\\/");
    return kel::ToPosixPath(dir);
  }
  bool Exists(long theme) {
    MThemeEx t;
    return man.GetThemes()->Read(theme, t);
  }
  CThemesWnd& Make() {
    list = std::make_unique<CThemesWnd>(&man);
    RECT rc{0, 0, 660, 360};
    EXPECT_TRUE(list->Create(parent, rc, nullptr, WS_CHILD | WS_VISIBLE, 0, 32795U));
    list->Open(MPageParms(32795));
    list->FillRows();
    while (SendMessageW(list->m_hWnd, kMsgListPump, 0, 0) != 0) {
    }
    return *list;
  }

 private:
  kel::InternetStateProbe m_oldProbe;
  kel::InternetStateProbe m_oldDialer;
  KelmirOnWeb::OnlineKeyFetcher m_oldFetcher;
};

// On its start the dialog shows the question icon, beeps the warning, asks with the
// theme's title and the note, and offers the server's delete page only to the role
// administrator of a shared theme. A box it did not show never counts.
TEST_F(RemoveTheme, TheQuestionOpensByTheThemesType) {
  struct Case {
    const char16_t* name;
    int type;
    bool serverPage;
  } cases[] = {
      {u"Local", stLocal, false},
      {u"LocalWithAdminBit", stLocal | stIsRoleAdmin, false},
      {u"Shared", stGlobal, false},
      {u"SharedAdmin", stGlobal | stIsRoleAdmin, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CString(c.name).ToUtf8());
    const long id = Theme(c.name, c.type);
    CRemoveThemeDlg dialog(*man.GetThemes()->Read(id));
    boxes.Clear();
    HICON icon = nullptr;
    bool serverPageShown = true, folderShown = false;
    CString question;
    int focus = 0;
    LRESULT defId = 0;
    std::vector<UINT> beeps;
    ModalSteps steps([&](HWND d) {
      WaitActive(d);
      icon = reinterpret_cast<HICON>(::SendDlgItemMessageW(d, 1061, STM_GETICON, 0, 0));
      beeps = boxes.PendingBeeps();
      question = kel::dialogs::ControlText(d, 1002);
      folderShown = Visible(d, 1091);
      serverPageShown = Visible(d, 1090);
      focus = FocusedId();
      defId = ::SendMessageW(d, DM_GETDEFID, 0, 0);
      ::CheckDlgButton(d, 1091, BST_CHECKED);
      ::CheckDlgButton(d, 1090, BST_CHECKED);  // hidden or not: only a shown one counts
      Press(d, IDYES);
    });
    EXPECT_EQ(dialog.DoModal(nullptr), IDYES);
    EXPECT_EQ(icon, ::LoadIconW(nullptr, IDI_QUESTION));
    EXPECT_EQ(beeps, std::vector<UINT>{MB_ICONWARNING});
    CString expected;
    expected.Format(CStringResource(1515).GetString(), (CString(u"T ") + c.name).GetString(),
                    CStringResource(2066).GetString());
    EXPECT_EQ(question, expected);
    EXPECT_TRUE(folderShown);
    EXPECT_EQ(serverPageShown, c.serverPage);
    EXPECT_EQ(focus, IDNO) << "the keyboard starts on No";
    EXPECT_EQ(LOWORD(defId), IDNO) << "No is the default button";
    EXPECT_TRUE(dialog.IsDeleteFolder());
    EXPECT_EQ(dialog.IsDeleteOnServer(), c.serverPage);
  }
}

// A person's way through the dialog by keyboard, with where the keyboard is after each
// step: Tab goes round the boxes and buttons (past a hidden box), Space ticks the box
// in focus, Escape and Enter on No answer No with nothing recorded, Enter on Yes
// answers Yes with the ticked boxes.
TEST_F(RemoveTheme, TheKeyboardWalksTheBoxesAndButtonsAndLeavesOnNoUnlessYesIsChosen) {
  const long admin = Theme(u"Admin", stGlobal | stIsRoleAdmin);
  const long local = Theme(u"Home", stLocal);
  struct Step {
    UINT message;
    WPARAM key;
    int focusAfter;
    bool folderTicked;
  };
  struct Run {
    const char* what;
    long theme;
    std::vector<Step> steps;
    int result;
    bool deleteFolder, deleteOnServer;
  } runs[] = {
      {"Escape after ticking answers No",
       admin,
       {{WM_KEYDOWN, VK_TAB, 1091, false},
        {WM_KEYDOWN, VK_SPACE, 1091, false},
        {WM_KEYUP, VK_SPACE, 1091, true},
        {WM_KEYDOWN, VK_TAB, 1090, true},
        {WM_KEYDOWN, VK_TAB, IDYES, true},
        {WM_KEYDOWN, VK_TAB, IDNO, true},
        {WM_KEYDOWN, VK_ESCAPE, 0, true}},
       IDNO,
       false,
       false},
      {"Enter at once answers No", local, {{WM_KEYDOWN, VK_RETURN, 0, false}}, IDNO, false, false},
      {"a hidden box is passed; Enter on Yes answers Yes with the folder",
       local,
       {{WM_KEYDOWN, VK_TAB, 1091, false},
        {WM_KEYDOWN, VK_SPACE, 1091, false},
        {WM_KEYUP, VK_SPACE, 1091, true},
        {WM_KEYDOWN, VK_TAB, IDYES, true},
        {WM_KEYDOWN, VK_RETURN, 0, true}},
       IDYES,
       true,
       false},
      {"Space on the server's box, Yes", admin,
       {{WM_KEYDOWN, VK_TAB, 1091, false},
        {WM_KEYDOWN, VK_TAB, 1090, false},
        {WM_KEYDOWN, VK_SPACE, 1090, false},
        {WM_KEYUP, VK_SPACE, 1090, false},
        {WM_KEYDOWN, VK_TAB, IDYES, false},
        {WM_KEYDOWN, VK_RETURN, 0, false}},
       IDYES,
       false,
       true},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.what);
    CRemoveThemeDlg dialog(*man.GetThemes()->Read(r.theme));
    std::vector<int> focus;
    std::vector<bool> folder;
    int start = 0;
    ModalSteps steps([&](HWND d) {
      WaitActive(d);
      start = FocusedId();
      for (const Step& s : r.steps) {
        if (!::IsWindow(d)) break;
        Key(d, s.message, s.key);
        if (s.focusAfter == 0) continue;  // the key ended the dialog
        focus.push_back(FocusedId());
        folder.push_back(Ticked(d, 1091));
      }
    });
    EXPECT_EQ(dialog.DoModal(nullptr), r.result);
    EXPECT_EQ(start, IDNO);
    std::vector<int> expectedFocus;
    std::vector<bool> expectedFolder;
    for (const Step& s : r.steps)
      if (s.focusAfter != 0) {
        expectedFocus.push_back(s.focusAfter);
        expectedFolder.push_back(s.folderTicked);
      }
    EXPECT_EQ(focus, expectedFocus);
    EXPECT_EQ(folder, expectedFolder);
    EXPECT_EQ(dialog.IsDeleteFolder(), r.deleteFolder);
    EXPECT_EQ(dialog.IsDeleteOnServer(), r.deleteOnServer);
  }
}

// The dialog as the window layer paints it, for a shared theme the user administers.
TEST_F(RemoveTheme, Golden) {
  const long id = Theme(u"Design Team", stGlobal | stIsRoleAdmin);
  CRemoveThemeDlg dialog(*man.GetThemes()->Read(id));
  QImage picture;
  ModalSteps steps([&](HWND d) {
    kel::test::ClearFocusOnceActive(d);
    picture = kel::test::GrabWindow(d);
    Press(d, IDNO);
  });
  EXPECT_EQ(dialog.DoModal(nullptr), IDNO);
  kel::test::ExpectMatchesGolden(picture, "goldens/remove_theme1076.png");
}

// What each answer does: the theme, its folder, the theme server's delete page, the
// row and the frame's message.
TEST_F(RemoveTheme, EachAnswerRemovesWhatItSaysAndNothingElse) {
  enum Place {
    kOwn,          // its own folder below "My Kelmir"
    kElsewhere,    // a folder of the user's own, outside "My Kelmir"
    kSharedWith,   // below "My Kelmir", the folder of another theme too
    kHoldsOther,   // below "My Kelmir", holding another theme's folder
  };
  struct Case {
    const char* what;
    int type;
    Place place;
    int button;
    bool folderBox, serverBox;
    bool vanishes;     // the theme is removed behind the dialog's back (a data-manager error)
    bool themeGone, folderGone, pageOpened;
  } cases[] = {
      {"No", stLocal, kOwn, IDNO, true, false, false, false, false, false},
      {"Yes: the theme goes, its folder stays", stLocal, kOwn, IDYES, false, false, false, true, false, false},
      {"Yes with the folder", stLocal, kOwn, IDYES, true, false, false, true, true, false},
      {"Yes with a folder of the user's own elsewhere: kept", stLocal, kElsewhere, IDYES, true, false, false, true,
       false, false},
      {"Yes with a folder another theme uses: kept", stLocal, kSharedWith, IDYES, true, false, false, true, false,
       false},
      {"Yes with a folder holding another theme's: kept", stLocal, kHoldsOther, IDYES, true, false, false, true, false,
       false},
      {"Yes with the server's page on an administered shared theme", stGlobal | stIsRoleAdmin, kOwn, IDYES, false,
       true, false, true, false, true},
      {"a theme already gone: the error is shown, the row stays", stLocal, kOwn, IDYES, true, false, true, true, false,
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CString name;
    name.Format(u"Case%d", ++n);
    CString dir;
    if (c.place == kElsewhere) dir = CString::FromUtf8(kel::test::NewTempDir("userfolder"));
    if (c.place == kSharedWith || c.place == kHoldsOther) {
      dir = MakeMyKelmirPath(CString(u"RemoveTheme ") + name);
      Theme(name + u" other", stLocal, c.place == kSharedWith ? dir : kel::AppendPath(dir, u"Inner"));
    }
    const long id = Theme(name, c.type, dir);
    const std::string folder = FolderOf(id);
    ASSERT_TRUE(fs::exists(folder + "/notes.txt"));
    Make();
    list->SelectItem(list->FindItemByData(id));
    g_deleted.clear();
    boxes.Clear();
    launcher.opened.clear();
    ModalSteps steps([&](HWND d) {
      ::CheckDlgButton(d, 1091, c.folderBox ? BST_CHECKED : BST_UNCHECKED);
      ::CheckDlgButton(d, 1090, c.serverBox ? BST_CHECKED : BST_UNCHECKED);
      if (c.vanishes) {
        CString sql;
        sql.Format(u"DELETE FROM Themes WHERE ThemeID=%d", static_cast<int>(id));
        Db().Execute(sql);
      }
      Press(d, c.button);
    });
    SendMessageW(list->m_hWnd, WM_COMMAND, 32798, 0);
    EXPECT_TRUE(steps.Ran());
    EXPECT_EQ(!Exists(id), c.themeGone);
    EXPECT_EQ(!fs::exists(folder), c.folderGone);
    const bool removed = c.button == IDYES && !c.vanishes;
    EXPECT_EQ(list->FindItemByData(id) < 0, removed) << "the row goes with the theme";
    EXPECT_EQ(g_deleted, removed ? std::vector<WPARAM>{static_cast<WPARAM>(id)} : std::vector<WPARAM>{});
    EXPECT_EQ(boxes.Boxes().size(), c.vanishes ? 1u : 0u) << "only the error is shown";
    if (c.pageOpened) {
      ASSERT_EQ(launcher.opened.size(), 1u);
      EXPECT_NE(launcher.opened[0].find("https://srv.example/"), std::string::npos) << launcher.opened[0];
      EXPECT_NE(launcher.opened[0].find("dia=deletegroup"), std::string::npos) << launcher.opened[0];
      EXPECT_NE(launcher.opened[0].find("auth=K3y"), std::string::npos) << launcher.opened[0];
    } else {
      EXPECT_TRUE(launcher.opened.empty());
    }
  }
}

}  // namespace
}  // namespace remove_theme_test
