// The folder tree's clipboard commands and folder drag and drop over a real
// database: a cut folder pasted back where it came from, folders never moved or
// copied into their own branch, pastes from another theme, a failed move, pastes at
// the top level, and a drag with its drop on another node.
#include <gtest/gtest.h>

#include "kelmirshare/controls/transfer/VyxClipboard.h"
#include "kelmirshare/controls/trees/TreeWndBase.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/foundation/StaticTables.h"
#include "platform/ole/OleTransfer.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Keyboard.h"
#include "tests/controls/HintRecorder.h"
#include "tests/controls/FolderFixture.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Runs cut, copy, paste and drop on a folder tree and judges them by what the database holds
// afterwards, by the clipboard, the recorded message boxes and the refresh hints. Pastes take
// their articles from a clipboard block, written either by the tree's commands or directly by
// PutBlock. Drops take theirs from the drag begun just before, so each OnDrop follows a begin-drag
// notification. The Ctrl key comes from a replaceable source and chooses between moving and
// copying.
bool g_ctrl = false;
// Reports every key but Ctrl as up, so keys held on the real keyboard cannot change a result.
bool CtrlSource(int key) { return key == VK_CONTROL && g_ctrl; }

class TransferTreeParent : public ATL::CWindowImpl<TransferTreeParent> {
 public:
  DECLARE_WND_CLASS_EX(u"KelFolderTransferParent", 0, -1)
  BEGIN_MSG_MAP(TransferTreeParent)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()
};

// Lets every node be dragged and dropped on, so that refusals in the tests come from the drop
// itself and not from these earlier questions. It also opens OnDrop to the tests and notes the
// tree's state while a drag is running.
class DragTree : public MTreeWndBase {
 public:
  using MTreeWndBase::MTreeWndBase;
  using MTreeWndBase::OnDrop;
  // Both flags start with the opposite of what the drag test expects, so a drag that never begins
  // fails the test.
  bool trackSelectDuringDrag = true;
  bool draggingDuringDrag = false;
  bool IsPossibleDrag(HTREEITEM) const override { return true; }
  bool IsPossibleDrop(HTREEITEM, bool) const override { return true; }
  void OnBeginDragImpl() const override {
    // The base method is const, so the notes are written through a cast. They are taken before the
    // base call, which runs the drag.
    const_cast<DragTree*>(this)->trackSelectDuringDrag = (GetStyle() & TVS_TRACKSELECT) != 0;
    const_cast<DragTree*>(this)->draggingDuringDrag = IsDragging();
    MTreeWndBase::OnBeginDragImpl();
  }
};

struct FolderTransfer : ::testing::Test {
  std::string path = NewDatabaseFile("treetransfer");
  MManagerEx man;
  HintRecorder main;
  TransferTreeParent parent;
  DragTree tree{&man, false};
  kel::ui::RecordingMessageBoxService boxes;
  // Declared after boxes, so it is destroyed first and the service never points to a dead
  // recorder.
  kel::ui::ScopedMessageBoxService scopedBoxes{&boxes};
  kel::win::KeyStateSource oldKeys = nullptr;
  long theme = 0, a = 0, a1 = 0, a11 = 0, b = 0, doc = 0;

  void SetUp() override {
    g_ctrl = false;
    oldKeys = kel::win::SetKeyStateSource(&CtrlSource);
    // The clipboard outlives a single test; a block left there could otherwise be pasted here or
    // spoil the checks for an empty one.
    CVyxClipboard::EmptyClipboard();
    man.Open(CString::FromUtf8(path));
    theme = AddThemeRow(Db(), u"Team");
    man.Login(theme, false);
    a = Folder(u"A");
    a1 = Folder(u"A1", a);
    a11 = Folder(u"A11", a1);
    b = Folder(u"B");
    MArticleExPtr c = man.GetArticles(queryComments)->New();
    c->SetTitleUser(u"Note");
    c->Update();
    // The note is filed in A, to give the tests an article that is not a folder.
    MArticleCol(&man, queryComments, a).Add(*c);
    doc = c->GetID();
    RECT rc{0, 0, 300, 400};
    ASSERT_NE(parent.Create(nullptr, rc, u"parent", WS_OVERLAPPEDWINDOW), nullptr);
    RECT inner{0, 0, 280, 380};
    ASSERT_NE(tree.Create(parent, inner, nullptr, TVS_HASBUTTONS | TVS_TRACKSELECT), nullptr);
    // The tree is filled only now, after the folders exist. A test that adds folders later has to
    // call this again.
    tree.OnDBChanged(-1);
  }
  void TearDown() override {
    if (tree.IsWindow()) tree.DestroyWindow();
    parent.DestroyWindow();
    CVyxClipboard::EmptyClipboard();
    kel::win::SetKeyStateSource(oldKeys);
  }
  kel::dao::Database& Db() { return *man.GetDatabase()->GetDatabase(); }
  long Folder(const CString& title, long under = 0) { return AddFolder(man, title, under); }
  HTREEITEM Node(long id) { return tree.SearchItemByData(id, true); }
  void Select(long id) { tree.SelectItem(Node(id)); }
  void Command(UINT id) { tree.SendMessage(WM_COMMAND, id, 0); }
  // Reads the parent from the database, so a node that merely moved on screen does not count. 0
  // means the top level.
  long Parent(long folder) {
    MArticleEx f;
    man.GetArticles(queryFolders)->Read(folder, f);
    return CFolder(&f).GetParentID();
  }
  long Count(const CString& sql) { return QueryValue(Db(), sql).Long(); }
  long Folders() { return Count(u"SELECT Count(*) FROM Article WHERE ArtType=11"); }
  long Relations() { return Count(u"SELECT Count(*) FROM Relation"); }
  std::vector<std::u16string> Texts() {
    std::vector<std::u16string> texts;
    for (const auto& box : boxes.Boxes()) texts.push_back(box.text);
    return texts;
  }
  bool Has(const std::vector<std::u16string>& texts, const char16_t* part) {
    for (const auto& t : texts)
      if (t.find(part) != std::u16string::npos) return true;
    return false;
  }
  // Looks for one matching hint among all those recorded; order and further hints do not matter.
  bool HintOf(MRefreshHint::Action action, long id) {
    for (const auto& h : main.hints)
      if (h && h->action == action && h->GetID() == id) return true;
    return false;
  }
  // Writes a block directly, each item being the folder it is taken from and its own id, with 0
  // for the top level. This allows blocks that the tree's commands would not produce, such as one
  // with a wrong source folder.
  void PutBlock(long themeId, std::vector<std::pair<long, long>> items, bool cut) {
    CKelmirDragSourceParams params(cut ? CKelmirDragSourceParams::Cut : CKelmirDragSourceParams::Copy);
    for (auto [from, id] : items) params.Add(from, id);
    ASSERT_TRUE(CVyxClipboard(gKelmirArtsClipFrmt).PutArticles(themeId, params));
  }
};

TEST_F(FolderTransfer, AFolderCutAndPastedWhereItCameFromOnlyLosesItsCutMark) {
  Select(a1);
  Command(MTreeWndBase::ID_CUT);
  EXPECT_TRUE(tree.GetItemState(Node(a1), TVIS_CUT) & TVIS_CUT);
  // The cut has only marked the folder; the count taken here must be unchanged after the paste, so
  // no second filing was added and none was lost.
  const long relations = Relations();
  Select(a);
  Command(MTreeWndBase::ID_PASTE);
  EXPECT_FALSE(tree.GetItemState(Node(a1), TVIS_CUT) & TVIS_CUT);
  EXPECT_EQ(Parent(a1), a);
  EXPECT_EQ(Relations(), relations);
  EXPECT_FALSE(CVyxClipboard(gKelmirArtsClipFrmt).IsDataSet()) << "a cut block is used up";
  EXPECT_TRUE(HintOf(MRefreshHint::Changed, a));
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(FolderTransfer, AFolderIsNeverPastedIntoItselfOrItsOwnBranch) {
  struct Case {
    bool cut;
    long target;
    const char16_t* message;
  };
  const Case cases[] = {
      {true, a, u"cannot be moved into one of its own subfolders"},
      {true, a11, u"cannot be moved into one of its own subfolders"},
      {false, a, u"cannot be copied into itself"},
      {false, a11, u"cannot be copied into itself"},
  };
  for (const Case& c : cases) {
    // Messages of the case before would otherwise satisfy the text check of this one.
    boxes.Clear();
    // Each case needs its own block, as a paste may use up a cut one.
    PutBlock(theme, {{0, a}}, c.cut);
    const long folders = Folders(), relations = Relations();
    Select(c.target);
    Command(MTreeWndBase::ID_PASTE);
    // A wrong copy would raise the folder count, a wrong move would change the relations or A's
    // parent, so the three checks cover both kinds.
    EXPECT_EQ(Folders(), folders) << c.target;
    EXPECT_EQ(Relations(), relations) << c.target;
    EXPECT_EQ(Parent(a), 0);
    EXPECT_TRUE(Has(Texts(), c.message)) << c.target << " cut " << c.cut;
  }
}

TEST_F(FolderTransfer, AFolderIsNeverDroppedIntoItselfOrItsOwnBranch) {
  struct Case {
    long dragged;
    long target;
    bool copy;
    const char16_t* message;
  };
  const Case cases[] = {
      {a1, a, false, u"into itself or into the folder that holds it"},  // its parent
      {a1, a1, true, u"into itself or into the folder that holds it"},
      {a, a11, false, u"into one of its own subfolders"},
      {a, a1, true, u"into one of its own subfolders"},
  };
  for (const Case& c : cases) {
    boxes.Clear();
    // The queued step stands in for the mouse and lets the drag finish at once. The drop is then
    // called by hand, so the target does not depend on screen positions.
    kel::ole::DragDropService::QueueSteps({kel::ole::DragStep{nullptr, {0, 0}, 0, true}});
    NMTREEVIEWW begin{};
    begin.hdr = {tree.m_hWnd, 0, static_cast<UINT>(TVN_BEGINDRAGW)};
    begin.itemNew.hItem = Node(c.dragged);
    // This tells the tree which folder is being dragged; OnDrop itself is given only the target.
    tree.SendMessage(OCM__BASE + WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&begin));
    // Ctrl is pressed only after the drag has begun, so it is its state at the drop that decides
    // on copying.
    g_ctrl = c.copy;
    const long folders = Folders(), relations = Relations();
    POINT p{};
    tree.OnDrop(Node(c.target), p);
    g_ctrl = false;
    EXPECT_EQ(Folders(), folders);
    EXPECT_EQ(Relations(), relations);
    EXPECT_TRUE(Has(Texts(), c.message)) << c.dragged << " on " << c.target;
  }
}

TEST_F(FolderTransfer, ADragTurnsHotTrackingOffAndADropMovesOrCopiesTheFolder) {
  kel::ole::DragDropService::QueueSteps({kel::ole::DragStep{nullptr, {0, 0}, 0, true}});
  NMTREEVIEWW begin{};
  begin.hdr = {tree.m_hWnd, 0, static_cast<UINT>(TVN_BEGINDRAGW)};
  begin.itemNew.hItem = Node(a1);
  tree.SendMessage(OCM__BASE + WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&begin));
  EXPECT_FALSE(tree.trackSelectDuringDrag);
  EXPECT_TRUE(tree.draggingDuringDrag);
  EXPECT_TRUE(tree.GetStyle() & TVS_TRACKSELECT) << "back after the drag";
  // The drag loop is over by now, yet the drop below must still know the dragged folder.
  EXPECT_FALSE(tree.IsDragging());

  POINT p{};
  tree.OnDrop(Node(b), p);
  EXPECT_EQ(Parent(a1), b);
  EXPECT_EQ(tree.GetParentItem(Node(a1)), Node(b)) << "the node moved with it";
  EXPECT_EQ(Parent(a11), a1);

  kel::ole::DragDropService::QueueSteps({kel::ole::DragStep{nullptr, {0, 0}, 0, true}});
  // The node is looked up again because the move gave A1 a new place in the tree, and the earlier
  // handle may no longer be valid.
  begin.itemNew.hItem = Node(a1);
  tree.SendMessage(OCM__BASE + WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&begin));
  g_ctrl = true;
  const long folders = Folders();
  tree.OnDrop(Node(a), p);
  EXPECT_EQ(Folders(), folders + 2) << "A1 and A11 copied";
  EXPECT_EQ(Parent(a1), b) << "the original stays";
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(FolderTransfer, APasteFromAnotherThemeImportsCopiesAndUsesUpACutBlock) {
  const long other = AddThemeRow(Db(), u"Other");
  // A folder belongs to the theme logged in when it is added, so the test switches to the other
  // theme and back before pasting.
  man.Login(other, false);
  const long foreign = Folder(u"Foreign");
  man.Login(theme, false);
  PutBlock(other, {{0, foreign}}, true);
  const long folders = Folders();
  Select(b);
  Command(MTreeWndBase::ID_PASTE);
  EXPECT_EQ(Folders(), folders + 1);
  // Two folders of that name: the import adds a copy, and the original stays in its theme although
  // the block was cut.
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article WHERE ArtTitle='Foreign' AND ArtType=11"), 2);
  EXPECT_FALSE(CVyxClipboard(gKelmirArtsClipFrmt).IsDataSet());
  EXPECT_TRUE(HintOf(MRefreshHint::Changed, b));
}

TEST_F(FolderTransfer, AFailedMoveEndsThePasteButStillUsesUpTheBlockAndRefreshesTheTarget) {
  // A1 does not lie in B: its move fails; A11 after it is not moved.
  const long c = Folder(u"C");
  // C was added after SetUp had filled the tree, so the tree is reloaded to have a node to select.
  tree.OnDBChanged(-1);
  // The block claims that A1 comes from B, while it lies in A. The second item is correct, so only
  // the stop after the first failure can keep A11 in place.
  PutBlock(theme, {{b, a1}, {a1, a11}}, true);
  Select(c);
  Command(MTreeWndBase::ID_PASTE);
  EXPECT_EQ(Parent(a1), a);
  EXPECT_EQ(Parent(a11), a1);
  // A single message shows that the second item was not even tried.
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_FALSE(CVyxClipboard(gKelmirArtsClipFrmt).IsDataSet());
  EXPECT_TRUE(HintOf(MRefreshHint::Changed, c));
}

TEST_F(FolderTransfer, APasteOnTheThemeRootMovesFoldersToTheTopAndSkipsOtherArticles) {
  // The block mixes a folder with a note; only the folder can go to the top level.
  PutBlock(theme, {{a, a1}, {a, doc}}, true);
  // The root node carries -1 as its data, not a folder id.
  tree.SelectItem(tree.SearchItemByData(-1, false));
  Command(MTreeWndBase::ID_PASTE);
  EXPECT_EQ(Parent(a1), 0);
  // The hint concerns A1's old place; the folder itself still exists, now with parent 0.
  EXPECT_TRUE(HintOf(MRefreshHint::Deleted, a1));
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Relation WHERE ArtID2=" + CString(std::to_string(doc).c_str())), 1)
      << "the note stays where it was";
}

TEST_F(FolderTransfer, CopyAndCutOfTheRootNodeDoNothing) {
  tree.SelectItem(tree.SearchItemByData(-1, false));
  Command(MTreeWndBase::ID_COPY);
  Command(MTreeWndBase::ID_CUT);
  EXPECT_FALSE(CVyxClipboard(gKelmirArtsClipFrmt).IsDataSet());
  // The same copy command on a real folder does fill the clipboard, which shows that the empty
  // result above came from the root node.
  Select(b);
  Command(MTreeWndBase::ID_COPY);
  VyxClipboard::CRetItems block;
  ASSERT_TRUE(CVyxClipboard(gKelmirArtsClipFrmt).GetArticles(block));
  ASSERT_EQ(block.m_Items.size(), 1u);
  EXPECT_EQ(block.m_Items[0].m_lID, b);
  EXPECT_FALSE(block.m_bCut);
  EXPECT_EQ(block.m_lThemeID, theme);
}

}  // namespace
}  // namespace kel::test
