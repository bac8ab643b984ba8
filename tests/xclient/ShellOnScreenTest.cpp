// The client's frame on a real X server, in the ways a person moves about it: Back and
// Forward (the toolbar's buttons and Alt+Left, Alt+Right) between folders with the
// folder tree following; a folder's property sheet from the tree's context menu by
// keyboard; F10 from the tree; files a file manager drags onto a folder of the tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/Document.h"
#include "platform/paths/PathText.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/ModalSteps.h"
#include "tests/xclient/ClientOnScreen.h"

namespace {

using namespace kel::xtest;

// The frame's history commands.
enum : UINT { kBack = 32776, kForward = 32777 };
// The name field of a folder's sheet (its general page).
constexpr int kShellSheetTitle = 1003;

class ShellOnScreen : public ClientOnScreen {
 protected:
  // The screen point of the middle of a tree entry's label.
  POINT EntryPoint(long data) {
    HTREEITEM node = Tree().SearchItemByData(data, true);
    RECT label{};
    if (!node || !Tree().GetItemRect(node, &label, TRUE)) return POINT{-1, -1};
    POINT p{(label.left + label.right) / 2, (label.top + label.bottom) / 2};
    ::ClientToScreen(Tree().m_hWnd, &p);
    return p;
  }
  // The screen point of the middle of a toolbar button.
  POINT ButtonPoint(UINT id) {
    RECT button{};
    ::SendMessageW(frame->GetToolBar(), TB_GETRECT, id, reinterpret_cast<LPARAM>(&button));
    POINT p{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
    ::ClientToScreen(frame->GetToolBar(), &p);
    return p;
  }
  static std::vector<std::vector<std::string>> ClickAt(POINT p) {
    return {{"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y)}, Wait("0.2"), {"xdotool", "click", "1"}};
  }
  // What the program's loop does once the queue is empty: the toolbar's buttons follow
  // what the frame can do.
  void Idle() {
    PumpOnce();
    frame->OnIdle();
  }
  bool ButtonEnabled(UINT id) { return ::SendMessageW(frame->GetToolBar(), TB_ISBUTTONENABLED, id, 0) != 0; }
  // The folder of the page shown (0 for a page of no folder).
  long ShownFolder() {
    IViewContainerItem* page = frame->GetMainView().GetCurrentViewPage();
    return page ? page->GetParams().GetValueL(u"FldId") : 0;
  }
  long ChosenEntry() {
    HTREEITEM node = Tree().GetSelectedItem();
    return node ? static_cast<long>(Tree().GetItemData(node)) : 0;
  }
};

// Three folders opened one after another by clicks in the tree; then Back and Forward by
// the toolbar and by Alt+Left and Alt+Right: each shows the folder before (after), the
// tree chooses it, the keyboard stays in the tree, and a button is greyed where the
// history ends (the top page the theme opened with comes first).
TEST_F(ShellOnScreen, BackAndForwardMoveBetweenFoldersWithTheTreeFollowing) {
  const long plans = FolderInTree(u"Plans"), trips = FolderInTree(u"Trips"), notes = FolderInTree(u"Notes");
  for (long folder : {plans, trips, notes}) {
    const POINT at = EntryPoint(folder);
    ASSERT_GE(at.x, 0);
    Steps(ClickAt(at));
    ASSERT_TRUE(PumpUntil([&] { return ShownFolder() == folder; })) << "a click on the folder shows it";
  }
  ASSERT_EQ(::GetFocus(), Tree().m_hWnd) << "the tree has the keyboard";
  struct Case {
    const char* how;
    std::vector<std::vector<std::string>> steps;
    long shown;   // 0: the top page
    long chosen;  // the tree's chosen entry
    bool back, forward;  // the buttons enabled after it
  };
  const Case cases[] = {
      {"toolbar Back", ClickAt(ButtonPoint(kBack)), trips, trips, true, true},
      {"Alt+Left", {Key("alt+Left")}, plans, plans, true, true},
      {"Alt+Left to the top page", {Key("alt+Left")}, 0, CFolderTreeView::kTopPage, false, true},
      {"Alt+Left at the start", {Key("alt+Left")}, 0, CFolderTreeView::kTopPage, false, true},
      {"toolbar Forward", ClickAt(ButtonPoint(kForward)), plans, plans, true, true},
      {"Alt+Right", {Key("alt+Right")}, trips, trips, true, true},
      {"toolbar Forward to the end", ClickAt(ButtonPoint(kForward)), notes, notes, true, false},
      {"Alt+Right at the end", {Key("alt+Right")}, notes, notes, true, false},
  };
  Idle();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Steps(c.steps);
    EXPECT_TRUE(PumpUntil([&] { return ShownFolder() == c.shown; })) << "shown: " << ShownFolder();
    EXPECT_EQ(ChosenEntry(), c.chosen) << "the tree follows the page";
    EXPECT_EQ(::GetFocus(), Tree().m_hWnd) << "the keyboard stays in the tree";
    Idle();
    EXPECT_EQ(ButtonEnabled(kBack), c.back);
    EXPECT_EQ(ButtonEnabled(kForward), c.forward);
  }
  EXPECT_EQ(frame->GetMainView().HistorySize(), 4u) << "moving in the history adds nothing to it";
}

// The tree's context menu by keyboard (Shift+F10, the menu key) on the chosen folder,
// then R (P&roperties): the folder's property sheet opens above the frame with the
// keyboard in the folder's name; a name typed there and Escape ask about the typed
// name, and No closes the sheet changing nothing, and the keyboard is in the tree again.
TEST_F(ShellOnScreen, AFoldersPropertiesOpenFromTheTreesMenuByKeyboard) {
  const long folder = ChosenFolder(u"Plans");
  for (const char* menuKey : {"shift+F10", "Menu"}) {
    SCOPED_TRACE(menuKey);
    ASSERT_TRUE(Settled(frame->m_hWnd));
    ASSERT_EQ(::GetFocus(), Tree().m_hWnd);
    HWND owner = nullptr;
    bool settled = false, above = false, typed = false, ended = false, focusInSheet = false;
    int focusId = 0;
    CString named;
    kel::test::ActiveModalStep step(frame->m_hWnd, [&](HWND sheet) {
      SetMessageFilter([sheet](MSG* msg) { return ::IsDialogMessageW(sheet, msg) != FALSE; });
      settled = Settled(sheet);
      focusInSheet = ::IsChild(sheet, ::GetFocus()) != FALSE;
      focusId = ::GetDlgCtrlID(::GetFocus());
      owner = ::GetWindow(sheet, GW_OWNER);
      const std::vector<unsigned long> stacking = XStacking();
      const auto sheetAt = std::find(stacking.begin(), stacking.end(), XWindowOf(sheet));
      const auto frameAt = std::find(stacking.begin(), stacking.end(), XWindowOf(frame->m_hWnd));
      above = sheetAt != stacking.end() && frameAt != stacking.end() && sheetAt > frameAt;
      HWND page = reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
      HWND name = page ? ::GetDlgItem(page, kShellSheetTitle) : nullptr;
      named = CString(TextOf(name).c_str());
      if (settled) {
        Tool(Type("Budget"));
        typed = PumpUntil([&] { return TextOf(name).find(u"Budget") != std::u16string::npos; });
        boxes.Clear();
        boxes.QueueAnswer(IDNO);
        Tool(Key("Escape"));
        ended = PumpUntil([&] { return ::IsWindowEnabled(frame->m_hWnd) != FALSE; }, 10000);
      }
      if (!ended) ::EndDialog(sheet, IDCANCEL);
      FrameLoop();
    });
    Steps({Key(menuKey), Wait(), Key("r")});
    ASSERT_TRUE(PumpUntil([&] { return step.Ran(); }, 15000)) << "the folder's sheet opened";
    EXPECT_TRUE(settled) << "the sheet is active on the screen";
    EXPECT_EQ(owner, frame->m_hWnd) << "owned by the frame";
    EXPECT_TRUE(above) << "stacked above the frame";
    EXPECT_TRUE(focusInSheet) << "the keyboard is in the sheet";
    EXPECT_EQ(focusId, kShellSheetTitle) << "in the folder's name";
    EXPECT_EQ(named, CString(u"Plans")) << "the folder's own sheet";
    EXPECT_TRUE(typed) << "the typing reached the name";
    EXPECT_TRUE(ended) << "Escape closed the sheet";
    Pump(200);
    EXPECT_EQ(TitleOf(folder), CString(u"Plans")) << "nothing stored";
    EXPECT_EQ(::GetFocus(), Tree().m_hWnd) << "the tree has the keyboard again";
    ASSERT_EQ(boxes.Boxes().size(), 1u) << "Escape asked about the typed name";
    EXPECT_EQ(boxes.Boxes()[0].text, std::u16string(CStringResource(kQuestionUnsaved).GetString()));
    boxes.Clear();
  }
}

// F10 from the tree gives the keyboard to the menu bar (F10 is a system key that the
// tree leaves alone): Down opens the first menu, File, and its C a new comment.
TEST_F(ShellOnScreen, F10FromTheTreeOpensTheFirstMenu) {
  ChosenFolder(u"Plans");
  ASSERT_TRUE(Settled(frame->m_hWnd));
  Steps({Key("F10"), Key("Down"), Wait(), Key("c")});
  ASSERT_TRUE(PumpUntil([&] { return frame->GetFloatWnds().Windows().size() == 1; }, 10000))
      << "File, New Comment chosen";
  CFloatWndBase& window = *frame->GetFloatWnds().Windows().back();
  EXPECT_EQ(window.GetKind(), 2);
  frame->GetFloatWnds().CloseAll();
  PumpOnce();
}

// The program beside the test program that drags to the client.
std::string ShellPeerProgram() {
  return std::filesystem::path(kel::test::SelfPath()).parent_path().string() + "/XDndPeer";
}

// Files a file manager drags (their addresses as text/uri-list, and as text too) onto a
// folder of the tree become documents of that folder that refer to the files; onto an
// entry that is no folder (the group of special views) they are refused.
TEST_F(ShellOnScreen, FilesDroppedFromAFileManagerOntoAFolderBecomeItsDocuments) {
  const std::string disk = kel::test::NewTempDir("file-manager");
  const std::vector<std::string> paths{disk + "/Budget 2027.txt", disk + "/Z\xc3\xbcrich notes.txt"};
  for (const std::string& p : paths) kel::test::WriteFile(p, "written on disk");
  const long inbox = FolderInTree(u"Inbox");
  struct Case {
    const char* where;
    long entry;
    bool taken;
  } cases[] = {{"onto a folder", inbox, true}, {"onto the special views", CFolderTreeView::kSpecialViews, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const long documentsBefore = man->GetArticles(queryDocuments)->GetEnumeratorCount();
    const POINT at = EntryPoint(c.entry);
    ASSERT_GE(at.x, 0);
    ASSERT_TRUE(Settled(frame->m_hWnd));
    std::vector<std::string> peer{ShellPeerProgram(), "files", "620", "640"};
    peer.insert(peer.end(), paths.begin(), paths.end());
    ToolScript dragger({peer});
    Steps({{"xdotool", "search", "--sync", "--name", "^XDnd.peer$", "mousemove", "--window", "%1", "60", "50"},
           Wait("0.3"), {"xdotool", "mousedown", "1"}, Wait("0.2"), {"xdotool", "mousemove_relative", "10", "8"},
           Wait("0.2"), {"xdotool", "mousemove_relative", "20", "-20"}, Wait("0.3"),
           {"xdotool", "mousemove", std::to_string(at.x), std::to_string(at.y)}, Wait("0.4"),
           {"xdotool", "mousemove_relative", "2", "0"}, Wait("0.4"), {"xdotool", "mouseup", "1"}, Wait("0.3")});
    ASSERT_TRUE(PumpUntil([&] { return dragger.Done(); }, 40000));
    const std::string said = dragger.Outputs().empty() ? "" : dragger.Outputs().front();
    if (!c.taken) {
      Pump(300);
      EXPECT_EQ(said, "none\n") << "the drop was refused";
      EXPECT_EQ(man->GetArticles(queryDocuments)->GetEnumeratorCount(), documentsBefore);
      continue;
    }
    ASSERT_TRUE(PumpUntil([&] { return ArticlesIn(inbox, artDocument).size() == paths.size(); }, 10000)) << said;
    EXPECT_NE(said, "none\n") << "the drop was taken";
    std::vector<std::string> links;
    for (long id : ArticlesIn(inbox, artDocument)) links.push_back(kel::ToPosixPath(MArticleEx(man.get(), id).GetDocLink()));
    std::sort(links.begin(), links.end());
    EXPECT_EQ(links, paths) << "documents of the files where they lie";
    EXPECT_EQ(man->GetArticles(queryDocuments)->GetEnumeratorCount(), documentsBefore + 2);
    EXPECT_TRUE(boxes.Boxes().empty());
  }
}

}  // namespace
