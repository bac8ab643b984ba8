// The client's frame on a real X server, used by keyboard as a person would: the
// File menu by its mnemonics, a new folder's name typed into the label editor at
// once, a new comment window that takes the typing, F2 on a folder, Ctrl+C on a
// folder pasted by another program.
#include <gtest/gtest.h>

#include <memory>

#include "client/ClientProgram.h"
#include "client/FloatWnd.h"
#include "client/MainFrame.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "kelmirshare/services/SharedStaff.h"
#include "platform/ui/MessageBox.h"
#include "tests/quandel/CallChannelTestSupport.h"
#include "tests/xserver/XServer.h"

namespace {

using namespace QelDataMan;
using namespace kel::xtest;

class ClientOnScreen : public kel::test::ManagerFrameTest {
 protected:
  void SetUp() override {
    KEL_REQUIRE_SCREEN();
    kel::test::ManagerFrameTest::SetUp();
    StartServer();
    KelmirWnds::RegisterRemoteMessages();
    WriteAppLong(u"Initial", u"FirstStart", 0);
    oldBoxes = kel::ui::SetMessageBoxService(&boxes);
    man = std::make_unique<MManagerEx>();
    Kelmir::SetManager(man.get());
    frame = std::make_unique<CMainFrame>();
    Kelmir::SetMainFrame(frame.get());
    RECT rc{0, 0, 900, 600};
    ASSERT_TRUE(frame->CreateFrame(rc));
    KelmirShare::InitKelmirShareMainWnd(&frame->m_hWnd);
    MThemeExPtr theme = man->GetThemes()->New();
    theme->SetName(u"Desk");
    theme->Update();
    ASSERT_EQ(frame->OpenTheme(theme->GetThemeID(), false), 1);
    ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    // The program's loop: the frame's filter first.
    SetMessageFilter([this](MSG* msg) { return frame && frame->m_hWnd && frame->PreTranslateMessage(msg); });
    ASSERT_TRUE(Settled(frame->m_hWnd));
  }
  void TearDown() override {
    SetMessageFilter(nullptr);
    if (frame) {
      KelmirShare::InitKelmirShareMainWnd(nullptr);
      frame.reset();
      Kelmir::SetMainFrame(nullptr);
    }
    Kelmir::SetManager(nullptr);
    if (man) {
      try {
        man->Logout(ltFullClose);
      } catch (...) {
      }
      man.reset();
    }
    if (oldBoxes) kel::ui::SetMessageBoxService(oldBoxes);
    kel::test::ManagerFrameTest::TearDown();
  }

  CFolderTreeView& Tree() { return frame->GetMainView().GetFolderTree(); }
  // The folder whose label the tree's editor lies over, or 0.
  long EditedFolder() {
    RECT r{};
    ::GetWindowRect(Tree().GetEditControl(), &r);
    TVHITTESTINFO hit{};
    hit.pt = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ::ScreenToClient(Tree().m_hWnd, &hit.pt);
    HTREEITEM item = reinterpret_cast<HTREEITEM>(::SendMessageW(Tree().m_hWnd, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    return item ? static_cast<long>(Tree().GetItemData(item)) : 0;
  }
  CString TitleOf(long id) { return MArticleEx(man.get(), id).GetTitleUser(); }
  // A folder of the theme, shown and chosen in the tree, which has the keyboard.
  long ChosenFolder(const CString& title) {
    MArticleEx folder(man.get());
    man->GetArticles(queryFolders)->New(folder);
    folder.SetTitleUser(title);
    folder.Update();
    man->GetArticles(queryFolders)->Add(folder);
    Tree().MTreeWndBase::Refresh();
    EXPECT_TRUE(Tree().SelectFolder(folder.GetID()));
    ::SetFocus(Tree().m_hWnd);
    PumpOnce();
    return folder.GetID();
  }
  // Runs the steps while the GUI thread goes on (menus run loops of their own).
  void Steps(std::vector<std::vector<std::string>> steps) {
    ToolScript script(std::move(steps));
    PumpUntil([&] { return script.Done(); }, 20000);
    PumpOnce();
  }

  std::unique_ptr<MManagerEx> man;
  std::unique_ptr<CMainFrame> frame;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* oldBoxes = nullptr;
};

std::vector<std::string> Key(const char* k) { return {"xdotool", "key", k}; }
std::vector<std::string> Type(const char* text) { return {"xdotool", "type", "--delay", "30", text}; }
std::vector<std::string> Wait(const char* seconds = "0.6") { return {"sleep", seconds}; }

// File -> New Folder by keyboard: the new folder's label editor has the keyboard at
// once; Enter keeps the typed name, Escape the folder's first name.
TEST_F(ClientOnScreen, ANewFoldersNameTypedAtOnceLandsInItsLabelEditor) {
  struct Case {
    const char* name;
    const char* endKey;
    const char16_t* title;
  };
  for (const Case& c : {Case{"Enter", "Return", u"Plans"}, Case{"Escape", "Escape", u"New Folder"}}) {
    SCOPED_TRACE(c.name);
    Steps({Key("alt+f"), Wait(), Key("f")});
    ASSERT_TRUE(PumpUntil([&] { return Tree().GetEditControl() != nullptr; }, 10000)) << "the label editor opened";
    EXPECT_EQ(::GetFocus(), Tree().GetEditControl());
    const long folder = EditedFolder();
    ASSERT_GT(folder, 0);
    Steps({Type("Plans"), Key(c.endKey)});
    EXPECT_TRUE(PumpUntil([&] { return Tree().GetEditControl() == nullptr; })) << "the editor closed";
    EXPECT_TRUE(PumpUntil([&] { return TitleOf(folder) == CString(c.title); }));
    EXPECT_EQ(TitleOf(folder), CString(c.title));
    EXPECT_EQ(::GetFocus(), Tree().m_hWnd) << "the tree has the keyboard again";
  }
}

// File -> New Comment by keyboard: the comment window opens with the keyboard in its
// first field, without a click.
TEST_F(ClientOnScreen, ANewCommentWindowTakesTheTypingWithoutAClick) {
  Steps({Key("alt+f"), Wait(), Key("c")});
  ASSERT_TRUE(PumpUntil([&] { return frame->GetFloatWnds().Windows().size() == 1; }, 10000));
  HWND window = frame->GetFloatWnds().Windows().back()->m_hWnd;
  ASSERT_TRUE(Settled(window));
  Tool(Type("Minutes"));
  HWND focus = ::GetFocus();
  ASSERT_TRUE(focus && ::GetAncestor(focus, GA_ROOT) == window) << "the keyboard is in the comment window";
  EXPECT_TRUE(PumpUntil([&] { return TextOf(::GetFocus()) == u"Minutes"; }));
  EXPECT_EQ(::GetFocus(), frame->GetFloatWnds().Windows().back()->GetTitleEdit()) << "the title field";
}

// The frame's keys on the chosen folder: F2 renames it, Ctrl+C copies it for other
// programs too.
TEST_F(ClientOnScreen, F2RenamesTheChosenFolderAndCtrlCCopiesItsTitle) {
  const long folder = ChosenFolder(u"Plans");
  ASSERT_TRUE(Settled(frame->m_hWnd));
  Tool(Key("F2"));
  ASSERT_TRUE(PumpUntil([&] { return Tree().GetEditControl() != nullptr; })) << "F2 opened the label editor";
  Steps({Type("Budget"), Key("Return")});
  EXPECT_TRUE(PumpUntil([&] { return TitleOf(folder) == CString(u"Budget"); }));

  Tool(Key("ctrl+c"));
  std::string pasted;
  EXPECT_TRUE(PumpUntil([&] { return (pasted = Tool({"xclip", "-o", "-selection", "clipboard"})) == "Budget"; }))
      << pasted;
}

}  // namespace
