// A folder's article list on a real X server, worked as a person works it: a right
// click on a row opens its menu on the screen and its Rename edits the title in place;
// F2 renames; Ctrl+C on a row and Ctrl+V in another folder's list file the article
// there through the drop menu; Delete asks and deletes. The find dialog opens by its
// key (from today too, after the window manager's Alt+F4 closed a window) and by the
// search button's drop-down, and what it finds shows in the main view. F6 and Tab move
// the keyboard between the panes; Enter opens a row.
#include <functional>
#include <string>

#include "client/ArticleListWnd.h"
#include "client/views/ClientFindDlg.h"
#include "client/MainView.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/dialogs/find/FindDlg.h"
#include "kelmirshare/controls/lists/BaseListWnd.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/BarCtrls.h"
#include "tests/xclient/ClientOnScreen.h"

namespace {

using namespace kel::xtest;

class ListsOnScreen : public ClientOnScreen {
 protected:
  long NewFolder(const CString& title) {
    MArticleEx f(man.get());
    man->GetArticles(queryFolders)->New(f);
    f.SetTitleUser(title);
    f.Update();
    man->GetArticles(queryFolders)->Add(f);
    return f.GetID();
  }
  long NewTask(const CString& title, long folderId) {
    MArticleEx t(man.get());
    man->GetArticles(queryTasks)->New(t);
    t.SetTitleUser(title);
    t.Update();
    MArticleEx f(man.get());
    man->GetArticles(queryFolders)->Read(folderId, f);
    CFolder(&f).GetArticles(queryAllTypes)->Add(t);
    return t.GetID();
  }
  bool Filed(long id, long folderId) {
    MArticleEx f(man.get());
    if (!man->GetArticles(queryFolders)->Read(folderId, f)) return false;
    CString text;
    text.Format(u"%ld", id);
    MArticleEnumPtr found = CFolder(&f).GetArticles(queryAllTypes)->Find(text, fndID);
    return found.get() && found->MoveNext();
  }
  bool Exists(long id) {
    MArticleEx a(man.get());
    return man->GetArticles(queryAll)->Read(id, a);
  }
  // The pointer moved into the row (its title's first letters).
  std::vector<std::string> PointOfRow(CArticleListWnd& list, long id) {
    const POINT pt = RowPoint(list, id);
    return {"xdotool", "mousemove", std::to_string(pt.x), std::to_string(pt.y)};
  }
  static std::vector<std::string> Click(const char* button) { return {"xdotool", "click", button}; }
  // The find dialog's search for tasks, submitted: the list of its hits (null when it
  // did not show them).
  CArticleListWnd* FindTasks(int rows) {
    CMainView& view = frame->GetMainView();
    if (!view.IsFindPageShown()) view.ShowFindPage(0);
    CClientFindDlg* dlg = view.GetFindDlg();
    if (!dlg) return nullptr;
    dlg->Navigate2(FindDlg::CFindDlg::GetHtmlResUrl(u"find_datatype.htm"));
    if (!PumpUntil([&] { return static_cast<bool>(dlg->GetElement(u"chkArtTypeTask")); })) return nullptr;
    dlg->GetElement(u"chkArtTypeTask")->click();
    dlg->GetElement(u"cmdSubmit")->click();
    CArticleListWnd* results = nullptr;
    PumpUntil([&] {
      results = dynamic_cast<CArticleListWnd*>(view.GetCurrentViewPage());
      if (!results) return false;
      while (::SendMessageW(results->m_hWnd, kMsgListPump, 0, 0) != 0) {
      }
      return results->GetItemCount() == rows;
    });
    return results;
  }
  // Whether the keyboard is in the window (or a window inside it) for the program.
  static bool KeyboardIn(HWND hwnd) {
    const HWND focus = ::GetFocus();
    return hwnd && focus && (focus == hwnd || ::IsChild(hwnd, focus));
  }
};

TEST_F(ListsOnScreen, ARowIsRenamedCopiedIntoAnotherFolderAndDeletedByMouseAndKeys) {
  const long plans = NewFolder(u"Plans");
  const long archive = NewFolder(u"Archive");
  const long plan = NewTask(u"Write the plan", plans);
  const long room = NewTask(u"Book the room", plans);
  CArticleListWnd* list = ShowFolder(plans, 2);
  ASSERT_NE(list, nullptr);

  // A right click on the row: its menu on the screen, whose Rename edits in place.
  // A menu and a dialog run loops of their own: the steps wait for them to show.
  Steps({PointOfRow(*list, plan), Click("3"), Wait("1.5"), Key("n")});
  ASSERT_TRUE(PumpUntil([&] { return list->GetLabelEditor() != nullptr; }, 10000)) << "the menu's Rename edits";
  EXPECT_EQ(::GetFocus(), list->GetLabelEditor()) << "the editor has the keyboard";
  Steps({Key("ctrl+a"), Type("Renamed by menu"), Key("Return")});
  EXPECT_TRUE(PumpUntil([&] { return TitleOf(plan) == CString(u"Renamed by menu"); })) << TitleOf(plan).ToUtf8();
  EXPECT_EQ(::GetFocus(), list->GetListHwnd()) << "the keyboard back in the list";

  // F2 on the chosen row.
  Steps({PointOfRow(*list, plan), Click("1"), Wait("0.3"), Key("F2")});
  ASSERT_TRUE(PumpUntil([&] { return list->GetLabelEditor() != nullptr; }, 10000)) << "F2 edits";
  EXPECT_EQ(::GetFocus(), list->GetLabelEditor());
  Steps({Key("ctrl+a"), Type("Renamed by F2"), Key("Return")});
  EXPECT_TRUE(PumpUntil([&] { return TitleOf(plan) == CString(u"Renamed by F2"); })) << TitleOf(plan).ToUtf8();

  // Ctrl+C on the row, Ctrl+V in the other folder's list: the drop menu's "Add to This
  // Folder" files it there too.
  Steps({PointOfRow(*list, plan), Click("1"), Wait("0.3"), Key("ctrl+c")});
  list = ShowFolder(archive, 0);
  ASSERT_NE(list, nullptr);
  ::SetFocus(list->GetListHwnd());
  PumpOnce();
  ASSERT_EQ(::GetFocus(), list->GetListHwnd());
  Steps({Key("ctrl+v"), Wait("1.5"), Key("a")});
  EXPECT_TRUE(PumpUntil([&] { return Filed(plan, archive); })) << "filed in the other folder";
  EXPECT_TRUE(Filed(plan, plans)) << "and still where it was";

  // Delete on a row asks (the delete dialog, its first choice deletes) and deletes.
  list = ShowFolder(plans, 2);
  ASSERT_NE(list, nullptr);
  Steps({PointOfRow(*list, room), Click("1"), Wait("0.3"), Key("Delete"), Wait("1.5"), Key("Return")});
  EXPECT_TRUE(PumpUntil([&] { return !Exists(room); }, 10000)) << "deleted";
  EXPECT_TRUE(Exists(plan));
  EXPECT_TRUE(PumpUntil([&] { return list->FindItemByData(room) < 0; })) << "its row gone";
}

// F3 and the search button's drop-down open the find dialog with the keyboard in it; a
// criterion set there finds the task, shown in the main view's results.
TEST_F(ListsOnScreen, TheFindDialogOpensByItsKeyAndTheSearchButtonsMenuAndShowsWhatItFinds) {
  const long plans = NewFolder(u"Plans");
  NewTask(u"Quarterly plan", plans);
  CMainView& view = frame->GetMainView();
  struct Case {
    const char* how;
    bool byKey;
  };
  for (const Case& c : {Case{"F3", true}, Case{"the search button's drop-down", false}}) {
    SCOPED_TRACE(c.how);
    ::SendMessageW(frame->m_hWnd, WM_COMMAND, 33000, 0);  // the theme top page
    ASSERT_FALSE(view.IsFindPageShown());
    ::SetFocus(Tree().m_hWnd);
    PumpOnce();
    if (c.byKey) {
      Steps({Key("F3")});
    } else {
      // The arrow at the right end of the search button.
      HWND bar = frame->GetToolBar();
      const LRESULT index = ::SendMessageW(bar, TB_COMMANDTOINDEX, 32782, 0);
      RECT r{};
      ASSERT_TRUE(::SendMessageW(bar, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)));
      POINT pt{r.right - 4, (r.top + r.bottom) / 2};
      ::ClientToScreen(bar, &pt);
      Steps({{"xdotool", "mousemove", std::to_string(pt.x), std::to_string(pt.y)}, Click("1"), Wait(), Key("f")});
    }
    ASSERT_TRUE(PumpUntil([&] { return view.IsFindPageShown(); }, 10000));
    CClientFindDlg* dlg = view.GetFindDlg();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(PumpUntil([&] {
      HWND focus = ::GetFocus();
      return focus && (focus == dlg->m_hWnd || ::IsChild(dlg->m_hWnd, focus));
    })) << "the keyboard in the find dialog";
  }
  CArticleListWnd* results = FindTasks(1);
  ASSERT_NE(results, nullptr);
  ASSERT_EQ(results->GetItemCount(), 1);
  EXPECT_EQ(TitleOf(static_cast<long>(results->GetItemData(0))), CString(u"Quarterly plan"));
  EXPECT_TRUE(::IsWindowVisible(results->m_hWnd));
}

// F6 and Tab move the keyboard round the panes: the folder tree, the folder's list, the
// preview, and round again; with Shift backwards. Each move is checked where the
// program keeps the keyboard and on the screen.
TEST_F(ListsOnScreen, F6AndTabMoveTheKeyboardRoundThePanes) {
  const long plans = NewFolder(u"Plans");
  NewTask(u"Write the plan", plans);
  CArticleListWnd* list = ShowFolder(plans, 1);
  ASSERT_NE(list, nullptr);
  CMainView& view = frame->GetMainView();
  ASSERT_TRUE(view.IsPreviewShown());
  ASSERT_NE(view.GetPreview(), nullptr);
  const HWND tree = Tree().m_hWnd, rows = list->m_hWnd, preview = view.GetPreview()->m_hWnd;
  ::SetFocus(tree);
  ASSERT_TRUE(Settled(frame->m_hWnd));
  struct Step {
    const char* key;
    HWND pane;
    const char* name;
  } steps[] = {{"F6", rows, "list"},         {"F6", preview, "preview"}, {"F6", tree, "tree"},
               {"shift+F6", preview, "preview"}, {"Tab", tree, "tree"},  {"Tab", rows, "list"},
               {"shift+Tab", tree, "tree"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.key) + " to the " + s.name);
    Tool(Key(s.key));
    EXPECT_TRUE(PumpUntil([&] { return KeyboardIn(s.pane); }, 3000)) << "the program's keyboard";
    EXPECT_TRUE(PumpUntil([&] { return ScreenKeyboardIn(::GetFocus()); }, 3000)) << "the screen's keyboard";
  }
}

// Enter on the chosen row opens it as a double click does: in a folder's list and among
// the find dialog's hits.
TEST_F(ListsOnScreen, EnterOpensTheChosenRow) {
  const long plans = NewFolder(u"Plans");
  const long task = NewTask(u"Quarterly plan", plans);
  struct Case {
    const char* name;
    std::function<CArticleListWnd*()> show;
  } cases[] = {{"a folder's list", [&] { return ShowFolder(plans, 1); }},
               {"the find dialog's hits", [&] { return FindTasks(1); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CArticleListWnd* list = c.show();
    ASSERT_NE(list, nullptr);
    const int row = list->FindItemByData(task);
    ASSERT_GE(row, 0);
    list->UnSelectItem(-1);
    list->SelectItem(row);
    ::SetFocus(list->GetListHwnd());
    ASSERT_TRUE(Settled(frame->m_hWnd));
    Tool(Key("Return"));
    ASSERT_TRUE(PumpUntil([&] { return frame->GetFloatWnds().Windows().size() == 1; }, 10000)) << "a window opened";
    EXPECT_EQ(frame->GetFloatWnds().Windows().front()->GetArticleId(), task) << "the row's";
    frame->GetFloatWnds().CloseAll();
    PumpOnce();
  }
}

// F3 shows the find dialog with the keyboard in it from the today page too, wherever
// the keyboard is there: in the page's choices or in its list. Before, a comment window
// was closed by the window manager's Alt+F4, which took Alt's release: the program must
// not take Alt for held still, since F3 with Alt is no key of the frame's.
TEST_F(ListsOnScreen, F3ShowsTheFindDialogFromTodayAfterAWindowClosedByAltF4) {
  ASSERT_TRUE(Settled(frame->m_hWnd));
  Steps({Key("alt+f"), Wait(), Key("c")});
  ASSERT_TRUE(PumpUntil([&] { return frame->GetFloatWnds().Windows().size() == 1; }, 10000));
  ASSERT_TRUE(Settled(frame->GetFloatWnds().Windows().back()->m_hWnd));
  Tool(Key("alt+F4"));
  ASSERT_TRUE(PumpUntil([&] { return frame->GetFloatWnds().Windows().empty(); }, 10000)) << "closed unchanged";
  CMainView& view = frame->GetMainView();
  CNavigationPane* nav = view.GetNavigation();
  ASSERT_NE(nav, nullptr);
  struct Case {
    const char* name;
    std::function<HWND()> keyboard;  // where the keyboard is before F3
  } cases[] = {{"the page's choices",
                [&] { return ::GetNextDlgTabItem(nav->GetContentWnd(), nullptr, FALSE); }},
               {"the today list", [&] {
                  auto* list = dynamic_cast<CArticleListWnd*>(view.GetCurrentViewPage());
                  return list ? list->GetListHwnd() : nullptr;
                }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nav->SetActiveItem(CNavigationPane::kToday);
    ASSERT_TRUE(PumpUntil([&] { return nav->GetActiveID() == CNavigationPane::kToday && !view.IsFindPageShown(); }));
    PumpUntil([&] { return view.GetCurrentViewPage() != nullptr; });
    const HWND start = c.keyboard();
    ASSERT_NE(start, nullptr);
    ::SetFocus(start);
    ASSERT_TRUE(Settled(frame->m_hWnd));
    ASSERT_EQ(::GetFocus(), start);
    Tool(Key("F3"));
    ASSERT_TRUE(PumpUntil([&] { return view.IsFindPageShown(); }, 10000)) << "the find dialog shows";
    EXPECT_TRUE(PumpUntil([&] { return KeyboardIn(view.GetFindDlg()->m_hWnd); })) << "with the keyboard";
  }
}

}  // namespace
