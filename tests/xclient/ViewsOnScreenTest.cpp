// The client's views and bars on a real X server, used by mouse and keyboard: after a
// click in a window of the theme top page, a tree item and the View menu still open
// their views; a right click on a row of a top window opens its menu at the pointer
// and runs nothing; the search box takes the typing whichever bars are shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "client/ShortcutBar.h"
#include "client/ThemeTopView.h"
#include "kelmirshare/controls/bars/ReBarEx.h"
#include "tests/xclient/ClientOnScreen.h"

namespace {

using namespace kel::xtest;

class ViewsOnScreen : public ClientOnScreen {
 protected:
  UINT CurrentView() {
    IViewContainerItem* view = frame->GetMainView().GetCurrentViewPage();
    return view ? view->GetViewID() : 0;
  }
  static std::vector<std::string> MoveTo(POINT p) {
    return {"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y)};
  }
  static std::vector<std::string> Click() { return {"xdotool", "click", "1"}; }
  static POINT CentreOf(HWND hwnd) {
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  // The screen point of a tree item's label (found by its data), or {-1, -1}.
  POINT TreeItemPoint(long data) {
    HTREEITEM node = Tree().SearchItemByData(data, false);
    RECT label{};
    if (!node || !Tree().GetItemRect(node, &label, TRUE)) return POINT{-1, -1};
    POINT p{(label.left + label.right) / 2, (label.top + label.bottom) / 2};
    ::ClientToScreen(Tree().m_hWnd, &p);
    return p;
  }
  // The theme top page over a folder with one window child showing a special view
  // (the unread items unless said otherwise); its window.
  CThemeTopWnd* TopPageWindow(UINT view = 33105, const CString& title = u"Unread items") {
    frame->GetMainView().OpenView(33000);
    auto* page = dynamic_cast<CThemeTopView*>(frame->GetMainView().GetCurrentViewPage());
    if (!page) return nullptr;
    if (page->GetCanvas().Windows().empty()) {
      const long top = FolderInTree(u"Desk");
      MArticleEx folder(man.get(), top);
      MArticleEx item(man.get());
      CFolder(&folder).GetChildren()->New(item);
      item.SetTitleUser(title);
      item.Update();
      CFolder(&folder).GetArticles(queryAll | queryHidden)->Add(item, MArticleCol::addShare);
      CThemeTopItem(man.get(), top, item).SetQueryFromView(view, CString());
      page->GetCanvas().SwitchFolder(top);
      PumpOnce();
    }
    return page->GetCanvas().Windows().empty() ? nullptr : page->GetCanvas().Windows().front().get();
  }
  // The same, the window's list holding the keyboard after a click in it.
  bool TopPageWithAClickedWindow() {
    CThemeTopWnd* window = TopPageWindow();
    if (!window) return false;
    const HWND inner = window->GetInnerView()->getWindow().m_hWnd;
    if (!Settled(frame->m_hWnd)) return false;
    Steps({MoveTo(CentreOf(inner)), Click(), Wait("0.3")});
    return PumpUntil([&] {
      const HWND focus = ::GetFocus();
      return focus && (focus == inner || ::IsChild(inner, focus));
    });
  }
};

// A click in a window of the top page puts the keyboard there; a command that window
// does not run (a view of the folder tree's groups, a view of the View menu) goes on
// to the frame and opens its view.
TEST_F(ViewsOnScreen, AfterAClickInATopWindowTreeItemsAndTheViewMenuOpenTheirViews) {
  struct Case {
    const char* name;
    UINT view;
    std::function<std::vector<std::vector<std::string>>()> steps;
  };
  const Case cases[] = {
      {"the tree's Events under its item views", 33201,
       [&] {
         // The group opens on its click; its items are there once it has.
         Steps({MoveTo(TreeItemPoint(CFolderTreeView::kItemTypeViews)), Click(), Wait("0.4")});
         return std::vector<std::vector<std::string>>{MoveTo(TreeItemPoint(-33201)), Click()};
       }},
      {"View, Calendar by its keys", 34240, [] { return std::vector<std::vector<std::string>>{Key("alt+v"), Wait(), Key("c")}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(TopPageWithAClickedWindow()) << "the keyboard in the top window's list";
    Steps(c.steps());
    EXPECT_TRUE(PumpUntil([&] { return CurrentView() == c.view; }, 5000)) << "the view shown: " << CurrentView();
  }
}

// A right click on a row of a top window (the recently used articles) opens the
// list's menu at the pointer, its corner there, so the button's release over it
// chooses nothing: nothing is deleted or asked, whether the button is clicked or held
// while the menu comes. (The menu opened up and to the left of the pointer with an
// item under it, and the release ran that item: Delete.)
TEST_F(ViewsOnScreen, ARightClickOnARowOfATopWindowOpensItsMenuAtThePointerAndRunsNothing) {
  std::vector<long> notes;
  for (const char16_t* title : {u"One", u"Two", u"Three"}) {
    MArticleEx note(man.get());
    note.SetType(artComment);
    note.SetTitleUser(title);
    note.Update2(autNoAutoSharing);
    note.SetUsedNow();
    note.Update();
    notes.push_back(note.GetID());
  }
  CThemeTopWnd* window = TopPageWindow(33049, u"Recently used");
  ASSERT_NE(window, nullptr);
  auto* list = dynamic_cast<CArticleListWnd*>(window->GetInnerView());
  ASSERT_NE(list, nullptr);
  list->Refresh(nullptr);
  ASSERT_TRUE(PumpUntil([&] {
    while (::SendMessageW(list->m_hWnd, kMsgListPump, 0, 0) != 0) {
    }
    return list->FindItemByData(notes[1]) >= 0;
  }, 10000)) << "the row of the note among the recently used; rows: "
             << ::SendMessageW(list->GetListHwnd(), LB_GETCOUNT, 0, 0);
  ASSERT_TRUE(Settled(frame->m_hWnd));
  const int row = list->FindItemByData(notes[1]);
  RECT item{};
  ASSERT_NE(::SendMessageW(list->GetListHwnd(), LB_GETITEMRECT, row, reinterpret_cast<LPARAM>(&item)), LB_ERR);
  POINT at{item.left + 30, (item.top + item.bottom) / 2};
  ::ClientToScreen(list->GetListHwnd(), &at);
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> press;
  };
  const Case cases[] = {
      {"a click", {{"xdotool", "click", "3"}}},
      {"the button held while the menu comes", {{"xdotool", "mousedown", "3"}, Wait("0.8"), {"xdotool", "mouseup", "3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // What the menu's loop shows while it runs: the popup and where the pointer is.
    QRect menu;
    QPoint pointer;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (QWidget* popup = QApplication::activePopupWidget(); popup && menu.isNull()) {
        menu = popup->geometry();
        pointer = QCursor::pos();
      }
    });
    watch.start();
    std::vector<std::vector<std::string>> steps{MoveTo(at), Wait("0.3")};
    steps.insert(steps.end(), c.press.begin(), c.press.end());
    steps.push_back(Wait("0.8"));
    steps.push_back(Key("Escape"));
    Steps(steps);
    watch.stop();
    ASSERT_FALSE(menu.isNull()) << "no menu";
    // At the pointer: its corner there, or (too tall for the screen above and below)
    // beside it; never over it.
    const QPoint p(at.x, at.y);
    const std::string where = "the menu at " + std::to_string(menu.left()) + "," + std::to_string(menu.top()) + " " +
                              std::to_string(menu.width()) + "x" + std::to_string(menu.height()) + ", the pointer at " +
                              std::to_string(at.x) + "," + std::to_string(at.y);
    EXPECT_FALSE(menu.adjusted(1, 1, -1, -1).contains(p)) << where;
    EXPECT_TRUE(menu.adjusted(-3, -3, 3, 3).contains(p)) << where;
    EXPECT_EQ(pointer, QPoint(at.x, at.y));
    EXPECT_TRUE(boxes.Boxes().empty()) << "a command asked something";
    for (long id : notes) {
      MArticleEx note(man.get());
      EXPECT_NO_THROW(man->GetArticles(queryAllTypes)->Read(id, note)) << "note " << id << " was deleted";
    }
    EXPECT_GE(list->FindItemByData(notes[1]), 0) << "the row went";
  }
}

// The search box lies on the main toolbar, or on the shortcut bar while that shows:
// shown over its bar, a click puts the keyboard into it and what is typed is its text.
TEST_F(ViewsOnScreen, TheSearchBoxTakesTheTypingWhicheverBarsAreShown) {
  constexpr UINT kToggleToolbar = 59392, kToggleShortcuts = 34360;
  constexpr UINT kToolbarBand = 60162, kShortcutBand = 60163;
  struct Case {
    const char* name;
    bool toolbar, shortcuts;
    const char* typed;
  };
  const Case cases[] = {
      {"toolbar", true, false, "plans"},
      {"toolbar and shortcut bar", true, true, "budget"},
      {"shortcut bar alone", false, true, "minutes"},
  };
  CQelFindCboToolbar& box = frame->GetSearchBox();
  const HWND rebar = frame->GetReBar();
  auto shown = [&](UINT band) { return CReBarCtrlEx(rebar).IsVisibleBandByID(band); };
  auto setBars = [&](bool toolbar, bool shortcuts) {
    if (shown(kToolbarBand) != toolbar) ::SendMessageW(frame->m_hWnd, WM_COMMAND, kToggleToolbar, 0);
    if (shown(kShortcutBand) != shortcuts) ::SendMessageW(frame->m_hWnd, WM_COMMAND, kToggleShortcuts, 0);
    PumpOnce();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::SetFocus(Tree().m_hWnd);
    setBars(c.toolbar, c.shortcuts);
    ASSERT_EQ(shown(kShortcutBand), c.shortcuts);
    ASSERT_EQ(shown(kToolbarBand), c.toolbar);
    ::SetWindowTextW(box.m_hWnd, u"");
    ASSERT_TRUE(Settled(frame->m_hWnd));
    // Its field over the bar that holds it.
    const HWND field = ::GetWindow(box.m_hWnd, GW_CHILD);
    ASSERT_NE(field, nullptr);
    RECT fieldRect{}, barRect{};
    ::GetWindowRect(field, &fieldRect);
    ::GetWindowRect(c.shortcuts ? frame->GetShortcutBar().GetToolBar() : frame->GetToolBar(), &barRect);
    EXPECT_TRUE(::IsWindowVisible(field));
    EXPECT_TRUE(fieldRect.top >= barRect.top && fieldRect.bottom <= barRect.bottom && fieldRect.left >= barRect.left &&
                fieldRect.right <= barRect.right)
        << "field " << fieldRect.left << "," << fieldRect.top << "-" << fieldRect.right << "," << fieldRect.bottom
        << " bar " << barRect.left << "," << barRect.top << "-" << barRect.right << "," << barRect.bottom;
    Steps({MoveTo(CentreOf(field)), Click(), Wait("0.3"), Type(c.typed)});
    const std::u16string typed(c.typed, c.typed + std::strlen(c.typed));
    EXPECT_TRUE(PumpUntil([&] { return TextOf(box.m_hWnd) == typed; })) << "the box's text";
    const HWND focus = ::GetFocus();
    EXPECT_TRUE(focus == box.m_hWnd || ::IsChild(box.m_hWnd, focus)) << "the box has the keyboard";
  }
  // The next case finds the bars as a new user does.
  ::SetFocus(Tree().m_hWnd);
  setBars(true, false);
}

}  // namespace
