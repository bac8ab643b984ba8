// The client's frame on a real X server with a theme of its own, driven by keyboard
// and mouse through the desktop's tools as a person would.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

namespace kel::xtest {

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

inline std::vector<std::string> Key(const char* k) { return {"xdotool", "key", k}; }
inline std::vector<std::string> Type(const char* text) { return {"xdotool", "type", "--delay", "30", text}; }
inline std::vector<std::string> Wait(const char* seconds = "0.6") { return {"sleep", seconds}; }

}  // namespace kel::xtest
