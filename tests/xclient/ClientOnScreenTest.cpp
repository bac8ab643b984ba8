// The client's frame on a real X server, used by keyboard as a person would: the
// File menu by its mnemonics, a new folder's name typed into the label editor at
// once, a new comment window that takes the typing, F2 on a folder, Ctrl+C on a
// folder pasted by another program; a new event typed and stored by keyboard alone,
// and a changed article window closed through the window manager asking first.
#include <gtest/gtest.h>

#include <memory>

#include "client/ClientProgram.h"
#include "client/FloatPageWnd.h"
#include "client/FloatWnd.h"
#include "client/MainFrame.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "kelmirshare/services/SharedStaff.h"
#include "platform/ui/MessageBox.h"
#include "tests/quandel/CallChannelTestSupport.h"
#include "tests/xserver/XServer.h"

namespace {

using namespace QelDataMan;
using namespace kel::xtest;

// The frame's new-item button (its arrow opens the menu of the kinds).
constexpr UINT kNewItemButton = 34137;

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
  // A click on the arrow of the new-item button, then E (Event) in its menu.
  std::vector<std::vector<std::string>> NewEventSteps() {
    RECT button{};
    ::SendMessageW(frame->GetToolBar(), TB_GETRECT, kNewItemButton, reinterpret_cast<LPARAM>(&button));
    POINT arrow{button.right - 4, (button.top + button.bottom) / 2};
    ::ClientToScreen(frame->GetToolBar(), &arrow);
    return {{"xdotool", "mousemove", std::to_string(arrow.x), std::to_string(arrow.y)},
            {"xdotool", "click", "1"},
            {"sleep", "0.6"},
            {"xdotool", "key", "e"}};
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

// The question of a changed article window.
enum : int { kQuestionUnsaved = 2142 };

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
// text, without a click; the subject follows what is typed.
TEST_F(ClientOnScreen, ANewCommentWindowTakesTheTypingWithoutAClick) {
  Steps({Key("alt+f"), Wait(), Key("c")});
  ASSERT_TRUE(PumpUntil([&] { return frame->GetFloatWnds().Windows().size() == 1; }, 10000));
  HWND window = frame->GetFloatWnds().Windows().back()->m_hWnd;
  ASSERT_TRUE(Settled(window));
  Tool(Type("Minutes"));
  HWND focus = ::GetFocus();
  ASSERT_TRUE(focus && ::GetAncestor(focus, GA_ROOT) == window) << "the keyboard is in the comment window";
  CFloatWndBase& wnd = *frame->GetFloatWnds().Windows().back();
  EXPECT_TRUE(wnd.GetEditor() && ::IsChild(wnd.GetEditor()->m_hWnd, ::GetFocus())) << "the text";
  EXPECT_TRUE(PumpUntil([&] { return TextOf(wnd.GetTitleEdit()) == u"Minutes"; })) << "the subject follows it";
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

// New -> Event (the new-item button's menu, by mouse): the event window opens with the
// keyboard in its subject; the typed subject is stored by Ctrl+S, which closes it.
TEST_F(ClientOnScreen, ANewEventTypedByKeyboardIsStoredByCtrlS) {
  const long before = man->GetArticles(queryEvents)->GetEnumeratorCount();
  Steps(NewEventSteps());
  ASSERT_TRUE(PumpUntil([&] { return frame->GetFloatWnds().Windows().size() == 1; }, 10000));
  CFloatWndBase& wnd = *frame->GetFloatWnds().Windows().back();
  ASSERT_NE(dynamic_cast<CFloatEventWnd*>(&wnd), nullptr);
  ASSERT_TRUE(Settled(wnd.m_hWnd));
  EXPECT_EQ(::GetFocus(), wnd.GetTitleEdit()) << "the keyboard is in the subject";
  Tool(Type("Garden fair"));
  EXPECT_TRUE(PumpUntil([&] { return TextOf(wnd.GetTitleEdit()) == u"Garden fair"; }));
  Tool(Key("ctrl+s"));
  ASSERT_TRUE(PumpUntil([&] { return frame->GetFloatWnds().Windows().empty(); }, 10000)) << "stored and closed";
  EXPECT_TRUE(boxes.Boxes().empty()) << "nothing asked";
  ASSERT_EQ(man->GetArticles(queryEvents)->GetEnumeratorCount(), before + 1);
  bool found = false;
  for (MArticleEnumPtr all = man->GetArticles(queryEvents)->GetEnumerator(); all->MoveNext();)
    found = found || all->GetCurrent()->GetTitleUser() == CString(u"Garden fair");
  EXPECT_TRUE(found);
}

// A changed article window closed through the window manager (openbox's close, its
// Alt+F4) asks the window's own question first: Cancel keeps the window with what was
// typed, No closes it and stores nothing. For a comment and for an event.
TEST_F(ClientOnScreen, TheWindowManagersCloseOfAChangedWindowAsksFirst) {
  struct Case {
    std::vector<std::vector<std::string>> open;
    long kinds;
    const char* what;
  } cases[] = {{{Key("alt+f"), Wait(), Key("c")}, queryComments, "comment (File, New Comment)"},
               {NewEventSteps(), queryEvents, "event (New, Event)"}};
  const std::u16string question = CStringResource(kQuestionUnsaved).GetString();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const long before = man->GetArticles(c.kinds)->GetEnumeratorCount();
    Steps(c.open);
    ASSERT_TRUE(PumpUntil([&] { return frame->GetFloatWnds().Windows().size() == 1; }, 10000));
    CFloatWndBase& wnd = *frame->GetFloatWnds().Windows().back();
    const HWND window = wnd.m_hWnd;
    ASSERT_TRUE(Settled(window));
    Tool(Type("Minutes"));
    ASSERT_TRUE(PumpUntil([&] { return TextOf(wnd.GetTitleEdit()) == u"Minutes"; }));
    boxes.Clear();
    for (int answer : {IDCANCEL, IDNO}) {
      boxes.QueueAnswer(answer);
      Tool(Key("alt+F4"));
      ASSERT_TRUE(PumpUntil([&] { return boxes.Boxes().size() == 1; }, 10000)) << "the close asked";
      EXPECT_EQ(boxes.Boxes()[0].text, question) << "the window's own question";
      if (answer == IDCANCEL) {
        EXPECT_EQ(::GetAncestor(boxes.Boxes()[0].owner, GA_ROOT), window) << "asked over the window";
        PumpOnce();
        ASSERT_TRUE(::IsWindow(window)) << "Cancel keeps the window";
        EXPECT_EQ(TextOf(wnd.GetTitleEdit()), u"Minutes") << "with what was typed";
        ASSERT_TRUE(Settled(window));
        boxes.Clear();
      }
    }
    EXPECT_TRUE(PumpUntil([&] { return frame->GetFloatWnds().Windows().empty(); }, 10000)) << "No closes it";
    EXPECT_EQ(man->GetArticles(c.kinds)->GetEnumeratorCount(), before) << "and stores nothing";
  }
}

}  // namespace
