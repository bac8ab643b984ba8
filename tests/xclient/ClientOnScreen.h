// The client's frame on a real X server with a theme of its own, driven by keyboard
// and mouse through the desktop's tools as a person would.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "client/ClientProgram.h"
#include "client/FloatWnd.h"
#include "client/ArticleListWnd.h"
#include "client/MainFrame.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "kelmirshare/controls/html/HtmlEdit.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/SharedStaff.h"
#include "platform/win/PropSheet.h"
#include "platform/win/controls/BarCtrls.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Keyboard.h"
#include "tests/quandel/CallChannelTestSupport.h"
#include "tests/xserver/XServer.h"

namespace kel::xtest {

// The question of a changed article window or sheet closed away.
enum : int { kQuestionUnsaved = 2142 };

using namespace QelDataMan;

class ClientOnScreen : public kel::test::ManagerFrameTest {
 protected:
  void SetUp() override {
    KEL_REQUIRE_SCREEN();
    kel::test::ManagerFrameTest::SetUp();
    StartServer();
    KelmirWnds::RegisterRemoteMessages();
    QuietClientStart();
    oldBoxes = kel::ui::SetMessageBoxService(&boxes);
    man = std::make_unique<MManagerEx>();
    Kelmir::SetManager(man.get());
    frame = std::make_unique<CMainFrame>();
    Kelmir::SetMainFrame(frame.get());
    // Wide enough for the whole toolbar of a local theme: the bar does not fold buttons
    // that run past the window's edge.
    RECT rc{0, 0, 1000, 600};
    ASSERT_TRUE(frame->CreateFrame(rc));
    KelmirShare::InitKelmirShareMainWnd(&frame->m_hWnd);
    MThemeExPtr theme = man->GetThemes()->New();
    theme->SetName(u"Desk");
    theme->Update();
    ASSERT_EQ(frame->OpenTheme(theme->GetThemeID(), false), 1);
    ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    FrameLoop();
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
    // The service before (null: the default one) comes back: the recording service
    // goes with the case.
    kel::ui::SetMessageBoxService(oldBoxes);
    kel::test::ManagerFrameTest::TearDown();
  }

  // The program's loop: the frame's filter first.
  void FrameLoop() {
    SetMessageFilter([this](MSG* msg) { return frame && frame->m_hWnd && frame->PreTranslateMessage(msg); });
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
  // A folder of the theme, shown in the tree.
  long FolderInTree(const CString& title) {
    MArticleEx folder(man.get());
    man->GetArticles(queryFolders)->New(folder);
    folder.SetTitleUser(title);
    folder.Update();
    man->GetArticles(queryFolders)->Add(folder);
    Tree().MTreeWndBase::Refresh();
    PumpOnce();
    return folder.GetID();
  }
  // A folder of the theme, shown and chosen in the tree, which has the keyboard.
  long ChosenFolder(const CString& title) {
    const long folder = FolderInTree(title);
    EXPECT_TRUE(Tree().SelectFolder(folder));
    ::SetFocus(Tree().m_hWnd);
    PumpOnce();
    return folder;
  }
  // A comment "Note" filed in a new folder "Inbox", whose list is shown with the note's
  // row chosen, and another folder to drag to: the screen points of the row and of the
  // other folder's label (ids 0 when something is missing).
  struct DragScene {
    long target = 0, inbox = 0, note = 0;
    POINT row{}, folder{};
  };
  DragScene SceneForDrag(const CString& targetTitle) {
    DragScene scene;
    scene.target = ChosenFolder(targetTitle);
    scene.inbox = ChosenFolder(u"Inbox");
    MArticleEx note(man.get());
    note.SetType(artComment);
    note.SetTitleUser(u"Note");
    note.Update2(autNoAutoSharing);
    MArticleEx folder(man.get());
    man->GetArticles(queryFolders)->Read(scene.inbox, folder);
    CFolder(&folder).GetArticles(queryAllTypes)->Add(note);
    MPageParms page(33210);
    page[u"FldId"] = scene.inbox;
    frame->GetMainView().OpenPage(page);
    auto* list = dynamic_cast<CArticleListWnd*>(frame->GetMainView().GetCurrentViewPage());
    if (!list) return scene;
    while (::SendMessageW(list->m_hWnd, kMsgListPump, 0, 0) != 0) {
    }
    const int row = list->FindItemByData(note.GetID());
    RECT item{};
    if (row < 0 || ::SendMessageW(list->GetListHwnd(), LB_GETITEMRECT, row, reinterpret_cast<LPARAM>(&item)) == LB_ERR)
      return scene;
    list->UnSelectItem(-1);
    list->SelectItem(row);
    scene.row = POINT{item.left + 20, (item.top + item.bottom) / 2};
    ::ClientToScreen(list->GetListHwnd(), &scene.row);
    HTREEITEM node = Tree().SearchItemByData(scene.target, true);
    RECT label{};
    if (!node || !Tree().GetItemRect(node, &label, TRUE)) return scene;
    scene.folder = POINT{(label.left + label.right) / 2, (label.top + label.bottom) / 2};
    ::ClientToScreen(Tree().m_hWnd, &scene.folder);
    scene.note = note.GetID();
    return scene;
  }
  // The folder's list shown in the main view with its rows filled.
  CArticleListWnd* ShowFolder(long folderId, int rows) {
    frame->GetMainView().ShowFolder(folderId, 0);
    CArticleListWnd* list = nullptr;
    PumpUntil([&] {
      list = dynamic_cast<CArticleListWnd*>(frame->GetMainView().GetCurrentViewPage());
      if (!list) return false;
      while (::SendMessageW(list->m_hWnd, kMsgListPump, 0, 0) != 0) {
      }
      return list->GetItemCount() == rows;
    });
    return list;
  }
  // A screen point inside the row of the article (its title's first letters).
  static POINT RowPoint(CArticleListWnd& list, long id) {
    RECT item{};
    ::SendMessageW(list.GetListHwnd(), LB_GETITEMRECT, static_cast<WPARAM>(list.FindItemByData(id)),
                   reinterpret_cast<LPARAM>(&item));
    POINT pt{item.left + 40, (item.top + item.bottom) / 2};
    ::ClientToScreen(list.GetListHwnd(), &pt);
    return pt;
  }
  // The articles of the folder: all of them, or those of one type.
  std::vector<long> ArticlesIn(long folderId, long type = -1) {
    std::vector<long> ids;
    MArticleEx folder(man.get());
    man->GetArticles(queryFolders)->Read(folderId, folder);
    MArticleEnumPtr all = CFolder(&folder).GetArticles(queryAllTypes)->GetEnumerator();
    while (all.get() && all->MoveNext())
      if (const MArticleEx* a = all->GetCurrent(); a && (type < 0 || a->GetType() == type)) ids.push_back(a->GetID());
    return ids;
  }
  static bool Has(const std::vector<long>& ids, long id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

  // A click on the arrow of the new-item button, then E (Event) in its menu.
  std::vector<std::vector<std::string>> NewEventSteps() {
    constexpr UINT kNewItemButton = 34137;
    RECT button{};
    ::SendMessageW(frame->GetToolBar(), TB_GETRECT, kNewItemButton, reinterpret_cast<LPARAM>(&button));
    POINT arrow{button.right - 4, (button.top + button.bottom) / 2};
    ::ClientToScreen(frame->GetToolBar(), &arrow);
    return {{"xdotool", "mousemove", std::to_string(arrow.x), std::to_string(arrow.y)},
            {"xdotool", "click", "1"},
            {"sleep", "0.6"},
            {"xdotool", "key", "e"}};
  }
  // Runs the steps while the GUI thread goes on (menus and drags run loops of their own).
  void Steps(std::vector<std::vector<std::string>> steps) {
    ToolScript script(std::move(steps));
    PopupGuard guard([&] { return script.Done(); });
    PumpUntil([&] { return script.Done(); }, 20000);
    PumpOnce();
    EXPECT_FALSE(guard.Closed()) << "a menu or a drag stayed open after the steps";
  }

  std::unique_ptr<MManagerEx> man;
  std::unique_ptr<CMainFrame> frame;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* oldBoxes = nullptr;
};

inline std::vector<std::string> Key(const char* k) { return {"xdotool", "key", k}; }
inline std::vector<std::string> Type(const char* text) { return {"xdotool", "type", "--delay", "30", text}; }
inline std::vector<std::string> Wait(const char* seconds = "0.6") { return {"sleep", seconds}; }

}  // namespace kel::xtest
