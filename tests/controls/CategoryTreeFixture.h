// The category tree over a real database, in a parent that reflects the tree's
// notifications: a theme with the categories B, A > A1 > A11 and the built-in
// "Shared" (500), the tree loaded, message boxes and menus recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelmirshare/controls/trees/CategoryTree.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "platform/ui/MessageBox.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/support/RecordingMenuService.h"

namespace kel::test {

// Sets up a category tree that tests can drive like a user would. The parent window sends
// notifications back to the tree, which handles them itself. SetUp fills the database first and
// then creates and loads the tree, so later changes to the tables show up after a reload or an
// explicit insert. Message boxes and menus go to recorders, so a test queues its answer before it
// sends a command.
class CategoryTreeParent : public ATL::CWindowImpl<CategoryTreeParent> {
 public:
  DECLARE_WND_CLASS_EX(u"KelCategoryTreeParent", 0, -1)
  BEGIN_MSG_MAP(CategoryTreeParent)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()
};

// The recorder is declared before the saved pointer because that pointer's initializer already
// installs it. The destructor puts the former service back, so nothing calls into a recorder that
// is gone.
struct CategoryTreeBoxes {
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* previous = kel::ui::SetMessageBoxService(&boxes);
  ~CategoryTreeBoxes() { kel::ui::SetMessageBoxService(previous); }
};

// Member order counts: the tree takes the manager's address and is destroyed before it, and the
// boxes reference needs sb to exist.
struct CategoryTreeFixture : ::testing::Test {
  std::string path = NewDatabaseFile("cattree");
  QelDataMan::MManagerEx man;
  CategoryTreeParent parent;
  Category::MTreeCategory tree{&man};
  CategoryTreeBoxes sb;
  kel::ui::RecordingMessageBoxService& boxes = sb.boxes;
  RecordingMenuService menus;
  long theme = 0;
  long a = 0, a1 = 0, a11 = 0, b = 0, shared = 500;

  void SetUp() override {
    man.Open(CString::FromUtf8(path));
    theme = AddThemeRow(Db(), u"Team");
    man.Login(theme, false);
    // Written with SQL to fix the id at 500; the other categories get theirs from the manager.
    Db().Execute(u"INSERT INTO Category (CatID, CatName, CatType) VALUES (500, \"Shared\", 0)");
    // B is created before A, so a tree that lists A first has sorted by name.
    b = NewCat(u"B");
    a = NewCat(u"A");
    a1 = NewCat(u"A1", a);
    a11 = NewCat(u"A11", a1);
    RECT rc{0, 0, 300, 400};
    ASSERT_NE(parent.Create(nullptr, rc, u"parent", WS_OVERLAPPEDWINDOW), nullptr);
    RECT inner{0, 0, 280, 380};
    ASSERT_NE(tree.Create(parent, inner, nullptr, TVS_HASBUTTONS | TVS_EDITLABELS | TVS_CHECKBOXES), nullptr);
    tree.Init();
    tree.LoadData();
  }
  void TearDown() override {
    // A test may have destroyed the tree already; otherwise it goes before its parent.
    if (tree.IsWindow()) tree.DestroyWindow();
    parent.DestroyWindow();
  }
  kel::dao::Database& Db() { return *man.GetDatabase()->GetDatabase(); }
  long NewCat(const CString& name, long under = 0, long type = QelDataMan::ctyGeneric) {
    QelDataMan::MCategoryEx c;
    man.GetCategories(type)->New(c);
    c.SetName(name);
    c.SetParentID(under);
    c.Update();
    return c.GetID();
  }
  // Reads the table directly, so the answer does not depend on what the tree shows.
  bool Exists(long id) {
    CString sql;
    sql.Format(u"SELECT Count(*) FROM Category WHERE CatID = %d", static_cast<int>(id));
    return QueryValue(Db(), sql).Long() == 1;
  }
  long ParentOf(long id) {
    CString sql;
    sql.Format(u"SELECT CatParent FROM Category WHERE CatID = %d", static_cast<int>(id));
    return QueryValue(Db(), sql).Long();
  }
  // The new type takes effect through the second Login; the assertion confirms that the tree sees
  // it.
  void MakeNonAdmin() {
    CString sql;
    sql.Format(u"UPDATE Themes SET Type = 32 WHERE ThemeID = %d", static_cast<int>(theme));
    Db().Execute(sql);
    man.Login(theme, false);
    ASSERT_FALSE(tree.IsCatAdmin());
  }
  // Null for a deleted category, but also for one whose branch has not been loaded, so expand the
  // parents before drawing conclusions.
  HTREEITEM Item(long id) { return tree.SearchItemByData(id, false); }
  std::vector<CString> ChildTexts(HTREEITEM node) {
    std::vector<CString> texts;
    for (HTREEITEM c = tree.GetChildItem(node); c; c = tree.GetNextSiblingItem(c)) {
      CString t;
      tree.GetItemText(c, t);
      texts.push_back(t);
    }
    return texts;
  }
  void Command(UINT id) { tree.SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0); }
  // A collapse by the user: the control notifies after it (a program's TVM_EXPAND on an
  // item expanded before does not).
  void CollapseByUser(HTREEITEM item) {
    tree.Expand(item, TVE_COLLAPSE);
    NMTREEVIEWW done{};
    done.hdr.hwndFrom = tree.m_hWnd;
    done.hdr.code = TVN_ITEMEXPANDEDW;
    done.action = TVE_COLLAPSE;
    done.itemNew.hItem = item;
    // This is the reflected form of WM_NOTIFY, sent straight to the tree without passing through
    // the parent.
    tree.SendMessage(OCM__BASE + WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&done));
  }
  // A null text stands for a cancelled edit. The result is the tree's answer: nonzero refuses the
  // start of an edit, but accepts the text at its end.
  LRESULT Notify(UINT code, HTREEITEM item, const char16_t* text = nullptr) {
    NMTVDISPINFOW info{};
    info.hdr.hwndFrom = tree.m_hWnd;
    info.hdr.code = code;
    info.item.hItem = item;
    info.item.pszText = const_cast<LPWSTR>(text);
    return tree.SendMessage(OCM__BASE + WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
  }
  // Looks in the latest menu, so one must have been shown before; null means the command is not in
  // it.
  const kel::ui::MenuItemSnapshot* MenuItem(UINT id) { return FindItem(menus.shown.back().items, id); }
};

}  // namespace kel::test
