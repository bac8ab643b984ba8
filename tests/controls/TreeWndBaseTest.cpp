// The folder tree window over a real database: stored expanded states, the context
// menu on empty space and on the theme root, rename, delete through the services,
// the mind map page, info tips.
#include <gtest/gtest.h>

#include "kelmirshare/controls/trees/TreeWndBase.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "platform/ui/MessageBox.h"
#include "tests/controls/HintRecorder.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/support/RecordingMenuService.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// A tree view sends WM_NOTIFY to its parent, not to itself. REFLECT_NOTIFICATIONS returns each one
// to the child as OCM__BASE + WM_NOTIFY, which is how the tree's own handlers get to see what the
// control reports, such as a folder opened by key.
class BaseTreeParent : public ATL::CWindowImpl<BaseTreeParent> {
 public:
  DECLARE_WND_CLASS_EX(u"KelFolderTreeWndParent", 0, -1)
  BEGIN_MSG_MAP(BaseTreeParent)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()
};

// Makes the popup initialisation public and lets a test choose the clicked node directly, so no
// mouse position has to be worked out.
class TestTree : public MTreeWndBase {
 public:
  using MTreeWndBase::MTreeWndBase;
  using MTreeWndBase::OnPopupMnuInit;
  // A null hit stands for a click on empty space. The handled flag is there because the handler
  // takes it by reference; its final value is dropped.
  void RightClick(HTREEITEM hit) {
    BOOL handled = FALSE;
    OnRClick(hit, handled);
  }
};

// Records the ids it is asked to delete and returns the preset answer without touching the
// database. Whether a node disappears therefore depends on the returned number alone: 0 keeps it,
// 1 removes it.
struct FakeServices : IFolderTreeServices {
  std::vector<long> asked;
  long answer = 1;
  long Folder_Delete(long id, MManagerEx&) override {
    asked.push_back(id);
    return answer;
  }
  // Adds nothing, so no menu item found by a test comes from here.
  void ArtOnPopupMnuInit_Sharing(HMENU, long, MManagerEx&) override {}
};

// Member order matters: the tree holds a pointer to man and scopedBoxes one to boxes. Members are
// destroyed in reverse order, so each pointer's target outlives its user.
struct FolderTreeWnd : ::testing::Test {
  std::string path = NewDatabaseFile("treewnd");
  MManagerEx man;
  HintRecorder main;
  BaseTreeParent parent;
  TestTree tree{&man, true};
  RecordingMenuService menus;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService scopedBoxes{&boxes};
  FakeServices services;
  long a = 0, a1 = 0, b = 0;

  void SetUp() override {
    // The services pointer is shared by the whole class, not held per tree. It points into this
    // fixture, so TearDown resets it to null; otherwise it would outlive the object.
    MTreeWndBase::SetServices(&services);
    man.Open(CString::FromUtf8(path));
    // The theme row must exist before the login, which takes its id; the folders are created
    // afterwards, inside that session.
    man.Login(AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team"), false);
    a = Folder(u"A");
    a1 = Folder(u"A1", a);
    b = Folder(u"B");
    RECT rc{0, 0, 300, 400};
    ASSERT_NE(parent.Create(nullptr, rc, u"parent", WS_OVERLAPPEDWINDOW), nullptr);
    RECT inner{0, 0, 280, 380};
    ASSERT_NE(tree.Create(parent, inner, nullptr, TVS_HASBUTTONS | TVS_EDITLABELS), nullptr);
  }
  void TearDown() override {
    // A fatal assertion in SetUp can leave the tree without a window, hence the check. The child
    // goes before its parent, which would otherwise destroy it.
    if (tree.IsWindow()) tree.DestroyWindow();
    parent.DestroyWindow();
    MTreeWndBase::SetServices(nullptr);
  }
  // Saves the folder before linking it, so the relation refers to a stored row. An under of 0 puts
  // it at the top level.
  long Folder(const CString& title, long under = 0) {
    MArticleExPtr f = man.GetArticles(queryFolders)->New();
    f->SetTitleUser(title);
    f->Update();
    MArticleCol(&man, queryFolders, under).Add(*f);
    return f->GetID();
  }
  // Asks the database, not the tree. The default of -1 tells a state that was never stored from a
  // stored 0 (collapsed) or 1 (expanded).
  long StoredState(long id) {
    MArticleEx folder;
    man.GetArticles(queryFolders)->Read(id, folder);
    return folder.GetValueL(MTreeWndBase::kPropExpanded, -1);
  }
  void StoreState(long id, long value) {
    MArticleEx folder;
    man.GetArticles(queryFolders)->Read(id, folder);
    folder.PutValue(MTreeWndBase::kPropExpanded, value);
    folder.UpdateProps();
  }
  // Sends the notification in its reflected form straight to the tree, so the result is the
  // handler's own answer.
  LRESULT Notify(NMHDR& hdr) { return tree.SendMessage(OCM__BASE + WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&hdr)); }
  // Builds what the control sends when a label edit ends. A null text is how a tree view reports a
  // cancelled edit. The const_cast is needed because the structure's text pointer is not const.
  LRESULT EndEdit(HTREEITEM node, LPCWSTR text) {
    NMTVDISPINFOW info{};
    info.hdr = {tree.m_hWnd, 0, static_cast<UINT>(TVN_ENDLABELEDITW)};
    info.item.hItem = node;
    info.item.lParam = tree.GetData(node);
    info.item.pszText = const_cast<LPWSTR>(text);
    return Notify(info.hdr);
  }
  CString Text(HTREEITEM node) {
    CString text;
    tree.GetItemText(node, text);
    return text;
  }
};

TEST_F(FolderTreeWnd, StoredExpandedFoldersComeUpExpandedUnderTheThemeRoot) {
  // Must come before Refresh, which reads the stored state while it builds the nodes.
  StoreState(a, 1);
  tree.Refresh();
  HTREEITEM root = tree.GetRootItem();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(tree.GetData(root), -1);
  EXPECT_TRUE(tree.IsSpecialFolder(root));
  EXPECT_FALSE(tree.GetChildFlag(root));
  HTREEITEM na = tree.SearchItemByData(a, false);
  ASSERT_NE(na, nullptr);
  EXPECT_TRUE(tree.GetItemState(na, TVIS_EXPANDED) & TVIS_EXPANDED);
  EXPECT_NE(tree.SearchItemByData(a1, false), nullptr) << "loaded with its expanded parent";
  tree.Refresh();
  int roots = 0;
  // Walks the top-level siblings and adds 1 for each node whose data is -1, the mark of the theme
  // root.
  for (HTREEITEM n = tree.GetRootItem(); n; n = tree.GetNextSiblingItem(n)) roots += tree.GetData(n) == -1;
  EXPECT_EQ(roots, 1) << "the root node survives a refresh, once";
}

TEST_F(FolderTreeWnd, HandExpansionIsStoredAnExpandingSearchIsNot) {
  tree.Refresh();
  EXPECT_EQ(StoredState(a), -1);
  EXPECT_NE(tree.SearchItemByData(a1, true), nullptr);
  EXPECT_EQ(StoredState(a), -1) << "a search that loads branches writes nothing";
  HTREEITEM na = tree.SearchItemByData(a, false);
  // The arrow keys act on the selected node, so A has to be selected first. Right opens it and
  // stores 1, left closes it and stores 0, not -1.
  tree.SelectItem(na);
  tree.SendMessage(WM_KEYDOWN, VK_RIGHT, 0);  // the user opens the folder
  EXPECT_EQ(StoredState(a), 1);
  tree.SendMessage(WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_EQ(StoredState(a), 0);
}

TEST_F(FolderTreeWnd, RightClickOnEmptySpaceGreysNodeCommandsAndReselects) {
  tree.Refresh();
  HTREEITEM nb = tree.SearchItemByData(b, false);
  tree.SelectItem(nb);
  tree.RightClick(nullptr);
  ASSERT_EQ(menus.shown.size(), 1u);
  const auto& items = menus.shown[0].items;
  // These commands stay in the menu but are greyed, while 34311 and 34319 below are left out
  // altogether. The ASSERT keeps the next line from dereferencing null.
  for (UINT id : {32798u, 34341u, 57634u, 57635u, 57637u}) {
    ASSERT_NE(FindItem(items, id), nullptr) << id;
    EXPECT_TRUE(FindItem(items, id)->grayed) << id;
  }
  EXPECT_EQ(FindItem(items, 34311), nullptr);
  EXPECT_EQ(FindItem(items, 34319), nullptr);
  EXPECT_EQ(tree.GetSelectedItemId(), b) << "the node selected before is selected again";

  tree.RightClick(tree.GetRootItem());
  EXPECT_EQ(menus.shown.size(), 1u) << "the theme root gets no menu";
  // The answer is set before the click because the recording service gives it while the menu is
  // being shown, inside RightClick.
  menus.Answer(MTreeWndBase::ID_MIND_MAP);
  tree.RightClick(nb);
  ASSERT_EQ(menus.shown.size(), 2u);
  EXPECT_FALSE(FindItem(menus.shown[1].items, 34341)->grayed);
  ASSERT_NE(FindItem(menus.shown[1].items, 34319), nullptr);
  ASSERT_EQ(main.pages.size(), 1u) << "the mind map of the folder";
  EXPECT_EQ(main.pages[0].GetViewID(), 33001u);
  EXPECT_EQ(main.pages[0].GetValueL(u"FldId"), b);
}

TEST_F(FolderTreeWnd, RenameRefusesAnEmptyTextAndTellsTheChange) {
  tree.Refresh();
  HTREEITEM na = tree.SearchItemByData(a, false);
  NMTVDISPINFOW begin{};
  begin.hdr = {tree.m_hWnd, 0, static_cast<UINT>(TVN_BEGINLABELEDITW)};
  // The handler goes by the id in lParam: -1 is the theme root. For TVN_BEGINLABELEDIT, TRUE
  // cancels the edit and FALSE lets it start.
  begin.item.lParam = -1;
  EXPECT_EQ(Notify(begin.hdr), TRUE) << "the theme root cannot be renamed";
  begin.item.lParam = a;
  EXPECT_EQ(Notify(begin.hdr), FALSE);

  EXPECT_EQ(EndEdit(na, u""), FALSE);
  EXPECT_EQ(EndEdit(na, nullptr), FALSE);
  EXPECT_TRUE(main.hints.empty());
  EXPECT_EQ(EndEdit(na, u"Renamed"), TRUE);
  // Read again from the database, which shows that the new title was saved and not just drawn in
  // the tree.
  MArticleEx folder;
  man.GetArticles(queryFolders)->Read(a, folder);
  EXPECT_EQ(folder.GetTitle(), CString(u"Renamed"));
  ASSERT_EQ(main.hints.size(), 1u);
  EXPECT_EQ(main.hints[0]->action, MRefreshHint::Changed);
  EXPECT_EQ(main.hints[0]->GetID(), a);
  EXPECT_EQ(main.hints[0]->sourceWnd, tree.m_hWnd);
}

TEST_F(FolderTreeWnd, DeleteGoesThroughTheServicesAndRemovesTheNodeOnlyWhenDeleted) {
  tree.Refresh();
  HTREEITEM nb = tree.SearchItemByData(b, false);
  tree.SelectItem(nb);
  // The refused delete must leave both the node and its selection in place: the second command,
  // sent without selecting again, asks for b once more.
  services.answer = 0;
  tree.SendMessage(WM_COMMAND, MTreeWndBase::ID_DELETE, 0);
  EXPECT_NE(tree.SearchItemByData(b, false), nullptr);
  services.answer = 1;
  tree.SendMessage(WM_COMMAND, MTreeWndBase::ID_DELETE, 0);
  EXPECT_EQ(tree.SearchItemByData(b, false), nullptr);
  EXPECT_EQ(services.asked, (std::vector<long>{b, b}));
}

TEST_F(FolderTreeWnd, InfoTipsFitTheBufferAndAZeroBufferIsLeftAlone) {
  tree.Refresh();
  char16_t buffer[8];
  // The filler makes every untouched position visible, including those past the stated size.
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  NMTVGETINFOTIPW tip{};
  tip.hdr = {tree.m_hWnd, 0, static_cast<UINT>(TVN_GETINFOTIPW)};
  tip.pszText = buffer;
  tip.cchTextMax = 0;
  tip.lParam = a;
  Notify(tip.hdr);
  EXPECT_EQ(buffer[0], u'#') << "no room: nothing written";
  // Four characters of room in a buffer of eight: three of text at 0 to 2, the terminator at 3,
  // and position 4 must still hold the filler.
  tip.cchTextMax = 4;
  Notify(tip.hdr);
  EXPECT_EQ(buffer[3], 0) << "cut to the buffer and terminated";
  EXPECT_EQ(buffer[4], u'#');
}

}  // namespace
}  // namespace kel::test
