// The client's frame on a real X server, used by keyboard as a person would: the
// File menu by its mnemonics, a new folder named in its sheet and then in its label
// editor, new article windows that take the typing, F2 on a folder, Ctrl+C on a
// folder pasted by another program.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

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
#include "platform/ui/MessageBox.h"
#include "tests/quandel/CallChannelTestSupport.h"
#include "tests/ui/ModalSteps.h"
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
    if (oldBoxes) kel::ui::SetMessageBoxService(oldBoxes);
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

std::vector<std::string> Key(const char* k) { return {"xdotool", "key", k}; }
std::vector<std::string> Type(const char* text) { return {"xdotool", "type", "--delay", "30", text}; }
std::vector<std::string> Wait(const char* seconds = "0.6") { return {"sleep", seconds}; }
std::u16string ToU16(const char* ascii) { return std::u16string(ascii, ascii + std::strlen(ascii)); }
// The name field of a folder's sheet (its general page).
constexpr int kSheetTitle = 1003;

// File -> New Folder by keyboard. The folder's sheet opens with the keyboard in its
// name field; Enter there stores the folder under the typed name (Escape stores none)
// and the tree then opens the new folder's label editor with the keyboard: Enter takes
// the name typed there, Escape keeps the sheet's.
TEST_F(ClientOnScreen, ANewFolderIsNamedInItsSheetAndThenInItsLabelEditor) {
  struct Case {
    const char* name;
    const char* sheetName;
    const char* sheetKey;
    const char* editorName;  // null: the sheet stores no folder
    const char* editorKey;
    const char16_t* title;
  };
  const Case cases[] = {
      {"sheet Escape", "Unsaved", "Escape", nullptr, nullptr, nullptr},
      {"sheet Enter, editor Enter", "Plans", "Return", "Budget", "Return", u"Budget"},
      {"sheet Enter, editor Escape", "Travel", "Return", "Trips", "Escape", u"Travel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::SetFocus(Tree().m_hWnd);
    ASSERT_TRUE(Settled(frame->m_hWnd));
    const long foldersBefore = man->GetArticles(queryFolders)->GetEnumeratorCount();
    // The sheet runs a loop of its own: the step runs inside it, and whatever happens
    // there the sheet ends, so the case never hangs on it.
    HWND sheetField = nullptr, sheetFocus = nullptr;
    std::u16string typedInSheet;
    bool sheetSettled = false, sheetEnded = false;
    kel::test::ActiveModalStep step(frame->m_hWnd, [&](HWND sheet) {
      // The pumps of the step stand for the sheet's loop: keys pass the sheet first.
      SetMessageFilter([sheet](MSG* msg) { return ::IsDialogMessageW(sheet, msg) != FALSE; });
      sheetSettled = Settled(sheet);
      HWND page = reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
      sheetField = page ? ::GetDlgItem(page, kSheetTitle) : nullptr;
      sheetFocus = ::GetFocus();
      if (sheetSettled) {
        Tool(Type(c.sheetName));
        PumpUntil([&] { return TextOf(sheetField) == ToU16(c.sheetName); });
        typedInSheet = TextOf(sheetField);
        Tool(Key(c.sheetKey));
        // The sheet gives its owner back once it ends.
        sheetEnded = PumpUntil([&] { return ::IsWindowEnabled(frame->m_hWnd) != FALSE; }, 10000);
      }
      if (!sheetEnded) ::EndDialog(sheet, IDCANCEL);
      FrameLoop();
    });
    Steps({Key("alt+f"), Wait(), Key("f")});
    ASSERT_TRUE(PumpUntil([&] { return step.Ran(); }, 15000)) << "the folder's sheet opened";
    EXPECT_TRUE(sheetSettled) << "the sheet is active on the screen";
    ASSERT_NE(sheetField, nullptr);
    EXPECT_EQ(sheetFocus, sheetField) << "the sheet opens with the keyboard in the name field";
    EXPECT_EQ(typedInSheet, ToU16(c.sheetName));
    EXPECT_TRUE(sheetEnded) << c.sheetKey << " ended the sheet";

    if (!c.editorName) {
      Pump(300);
      EXPECT_EQ(Tree().GetEditControl(), nullptr) << "no label editor";
      EXPECT_EQ(man->GetArticles(queryFolders)->GetEnumeratorCount(), foldersBefore) << "no folder stored";
      EXPECT_EQ(::GetFocus(), Tree().m_hWnd) << "the tree has the keyboard again";
      continue;
    }
    ASSERT_TRUE(PumpUntil([&] { return Tree().GetEditControl() != nullptr; }, 10000)) << "the label editor opened";
    EXPECT_EQ(::GetFocus(), Tree().GetEditControl()) << "the label editor has the keyboard";
    const long folder = EditedFolder();
    ASSERT_GT(folder, 0);
    EXPECT_EQ(TitleOf(folder), CString(ToU16(c.sheetName).c_str())) << "stored under the sheet's name";
    EXPECT_EQ(man->GetArticles(queryFolders)->GetEnumeratorCount(), foldersBefore + 1);
    Steps({Type(c.editorName), Key(c.editorKey)});
    EXPECT_TRUE(PumpUntil([&] { return Tree().GetEditControl() == nullptr; })) << "the editor closed";
    EXPECT_TRUE(PumpUntil([&] { return TitleOf(folder) == CString(c.title); }));
    EXPECT_EQ(TitleOf(folder), CString(c.title));
    EXPECT_EQ(::GetFocus(), Tree().m_hWnd) << "the tree has the keyboard again";
  }
}

// File -> New Comment and New Task by keyboard: the window opens with the keyboard
// where writing starts, without a click: a comment in its text (the subject follows
// the text's first line), a task in its title.
TEST_F(ClientOnScreen, ANewArticleWindowTakesTheTypingWithoutAClick) {
  struct Case {
    const char* name;
    // The keys after Alt+F: "&Themes" shares the task's T, so T only chooses it.
    std::vector<const char*> keys;
    std::function<HWND(CFloatWndBase&)> field;
    std::function<CString(CFloatWndBase&)> typed;
  };
  const Case cases[] = {
      {"comment", {"c"}, [](CFloatWndBase& w) { return w.GetEditor()->GetInnerWindow(); },
       [](CFloatWndBase& w) { return CStringTrim(w.GetBodyText()); }},
      {"task", {"t", "Return"}, [](CFloatWndBase& w) { return w.GetTitleEdit(); },
       [](CFloatWndBase& w) { return w.GetTitleText(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Settled(frame->m_hWnd));
    std::vector<std::vector<std::string>> steps{Key("alt+f"), Wait()};
    for (const char* key : c.keys) steps.push_back(Key(key));
    Steps(steps);
    ASSERT_TRUE(PumpUntil([&] { return frame->GetFloatWnds().Windows().size() == 1; }, 10000));
    CFloatWndBase& window = *frame->GetFloatWnds().Windows().back();
    ASSERT_TRUE(Settled(window.m_hWnd));
    HWND field = c.field(window);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return ::GetFocus() == field; })) << "the field has the keyboard before typing";
    Tool(Type("Minutes"));
    EXPECT_TRUE(PumpUntil([&] { return c.typed(window) == CString(u"Minutes"); })) << c.typed(window);
    EXPECT_EQ(::GetFocus(), field) << "the field keeps the keyboard";
    if (CHtmlEditDlgItem* editor = window.GetEditor(); editor && field == editor->GetInnerWindow()) {
      EXPECT_EQ(window.GetTitleText(), CString(u"Minutes")) << "the subject follows the text";
    }
    frame->GetFloatWnds().CloseAll();
    PumpOnce();
  }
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

// A row of a folder's list dragged with the mouse onto another folder of the tree: the
// drag runs on the screen (the window manager and the X server between the windows),
// and the article is filed in the folder it was dropped on.
TEST_F(ClientOnScreen, ARowDraggedOntoAnotherFolderIsFiledThere) {
  const long archive = ChosenFolder(u"Archive");
  const long inbox = ChosenFolder(u"Inbox");
  MArticleEx note(man.get());
  note.SetType(artComment);
  note.SetTitleUser(u"Note");
  note.Update2(autNoAutoSharing);
  {
    MArticleEx folder(man.get());
    man->GetArticles(queryFolders)->Read(inbox, folder);
    CFolder(&folder).GetArticles(queryAllTypes)->Add(note);
  }
  frame->GetMainView().OpenPage([&] {
    MPageParms page(33210);
    page[u"FldId"] = inbox;
    return page;
  }());
  auto* list = dynamic_cast<CArticleListWnd*>(frame->GetMainView().GetCurrentViewPage());
  ASSERT_NE(list, nullptr);
  while (::SendMessageW(list->m_hWnd, kMsgListPump, 0, 0) != 0) {
  }
  const int row = list->FindItemByData(note.GetID());
  ASSERT_GE(row, 0);
  list->UnSelectItem(-1);
  list->SelectItem(row);
  ASSERT_TRUE(Settled(frame->m_hWnd));

  RECT item{};
  ASSERT_NE(::SendMessageW(list->GetListHwnd(), LB_GETITEMRECT, row, reinterpret_cast<LPARAM>(&item)), LB_ERR);
  POINT from{item.left + 20, (item.top + item.bottom) / 2};
  ::ClientToScreen(list->GetListHwnd(), &from);
  HTREEITEM node = Tree().SearchItemByData(archive, true);
  ASSERT_TRUE(node);
  RECT label{};
  ASSERT_TRUE(Tree().GetItemRect(node, &label, TRUE));
  POINT to{(label.left + label.right) / 2, (label.top + label.bottom) / 2};
  ::ClientToScreen(Tree().m_hWnd, &to);
  auto move = [](POINT p) {
    return std::vector<std::string>{"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y)};
  };
  Steps({move(from), Wait("0.3"), {"xdotool", "mousedown", "1"}, Wait("0.2"), move({from.x + 8, from.y + 6}),
         Wait("0.2"), move({from.x + 30, from.y + 10}), Wait("0.3"), move({(from.x + to.x) / 2, (from.y + to.y) / 2}),
         Wait("0.3"), move(to), Wait("0.4"), move({to.x + 2, to.y}), Wait("0.4"), {"xdotool", "mouseup", "1"},
         Wait("0.3")});
  auto filedIn = [&](long folderId) {
    MArticleEx folder(man.get());
    man->GetArticles(queryFolders)->Read(folderId, folder);
    CString id;
    id.Format(u"%ld", note.GetID());
    MArticleEnumPtr found = CFolder(&folder).GetArticles(queryAllTypes)->Find(id, fndID);
    return found.get() && found->MoveNext();
  };
  EXPECT_TRUE(PumpUntil([&] { return filedIn(archive); })) << "filed in the folder it was dropped on";
  EXPECT_FALSE(filedIn(inbox)) << "a drag within the theme moves";
}

}  // namespace
