// The mind map: the node style text (written and read back, the face name limit,
// malformed records), sibling positions, items and their expansion, the options word
// and node styles in a real database, the map built from a theme's folders, and
// printing to a PDF file (one page, fitted, or tiles down each column first).
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "client/mindmap/MindMapCtrl.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "platform/text/Codec.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/win/WindowUi.h"
#include "platform/wtl/BarWrappers.h"
#include "tests/controls/FolderFixture.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using namespace QelDataMan;

std::string Root() { return std::getenv("KELMIR_ROOT"); }

// The pages of a PDF file as its page objects ("/Type /Page", not "/Pages").
int PdfPageCount(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return -1;
  std::stringstream bytes;
  bytes << file.rdbuf();
  const std::string text = bytes.str();
  const std::regex page("/Type\\s*/Page(?![a-zA-Z])");
  return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), page), std::sregex_iterator()));
}

std::unique_ptr<CMindMapNode> Node(CMindMapCtrl& ctrl, const char16_t* title, long id = 0) {
  return std::make_unique<CMindMapNode>(CString(title), &ctrl, id);
}

// A small garden map; its last node ("Seeds").
CMindMapNode* Garden(CMindMapCtrl& ctrl) {
  CMindMapNode* root = ctrl.SetRoot(u"Garden", 1);
  CMindMapNode* beds = root->AddChild(Node(ctrl, u"Beds", 2));
  beds->AddChild(Node(ctrl, u"Roses", 3));
  beds->AddChild(Node(ctrl, u"Herbs", 4));
  CMindMapNode* tools = root->AddChild(Node(ctrl, u"Tools", 5));
  tools->ReadStyle(u"TextColor 255 BkColor 65535 ");
  return root->AddChild(Node(ctrl, u"Seeds", 6));
}

LONG LevelFontHeight() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return -static_cast<LONG>(std::lround(13.0 * dpi / 72.0));
}

// ---------------------------------------------------------------- style text

TEST(MindMapStyle, DefaultsWriteNothingAndAnEmptyTextChangesNothing) {
  CMindMapCtrl ctrl;
  CMindMapNode* root = ctrl.SetRoot(u"Root", 5);
  EXPECT_EQ(root->WriteStyle(), CString(u""));
  ctrl.LayoutAll({0, 0});
  ASSERT_FALSE(ctrl.IsRelayoutDue());
  root->ReadStyle(u"");
  root->ReadStyle(u"   ");
  EXPECT_FALSE(ctrl.IsRelayoutDue());
  EXPECT_EQ(root->WriteStyle(), CString(u""));
  root->ReadStyle(u"TextColor 1 ");
  EXPECT_TRUE(ctrl.IsRelayoutDue());
}

TEST(MindMapStyle, TextsReadAreAppliedAndWrittenBackTokenByToken) {
  struct Case {
    const char16_t* read;
    const char16_t* written;  // WriteStyle afterwards
    COLORREF text, background;
    long siblingPos;
  };
  const Case cases[] = {
      {u"TextColor 255 BkColor 65535 SiblingPos 2 ", u"TextColor 255 BkColor 65535 SiblingPos 2 ", 255, 65535, 2},
      // Any order is read; the written order is fixed.
      {u"SiblingPos 7 TextColor 16711680", u"TextColor 16711680 SiblingPos 7 ", 0xFF0000, 0xFFFFFF, 7},
      // A token that is no key ends the reading: later records are ignored.
      {u"BkColor 65535 Bogus TextColor 255 ", u"BkColor 65535 ", 0, 65535, 0},
      // Keys compare with case.
      {u"textcolor 255 ", u"", 0, 0xFFFFFF, 0},
      // A malformed number: that record is not applied and the reading ends.
      {u"BkColor 12 TextColor 0x10 SiblingPos 3 ", u"BkColor 12 ", 0, 12, 0},
      {u"TextColor -5 ", u"", 0, 0xFFFFFF, 0},
      {u"TextColor", u"", 0, 0xFFFFFF, 0},
      {u"TextColor 4294967296 ", u"", 0, 0xFFFFFF, 0},
      // Defaults written as values are not written back.
      {u"TextColor 0 BkColor 16777215 SiblingPos 0 ", u"", 0, 0xFFFFFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kel::Utf16ToUtf8(c.read));
    CMindMapCtrl ctrl;
    CMindMapNode* root = ctrl.SetRoot(u"Root", 5);
    root->ReadStyle(c.read);
    EXPECT_EQ(root->GetTextColor(), c.text);
    EXPECT_EQ(root->GetBkColor(), c.background);
    EXPECT_EQ(root->GetSiblingPos(), c.siblingPos);
    EXPECT_EQ(root->WriteStyle(), CString(c.written));
  }
}

TEST(MindMapStyle, AnOwnFontIsWrittenFieldByFieldAndReadBackWhole) {
  CMindMapCtrl ctrl;
  CMindMapNode* root = ctrl.SetRoot(u"Root", 1);
  CMindMapNode* child = root->AddChild(Node(ctrl, u"Child", 2));
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(child->level, 1);
  // Bold over the level font (Arial, 13 points, normal weight) is a font of its own.
  child->SetBold(true);
  ASSERT_NE(child->GetOwnFont(), nullptr);
  const std::string height = std::to_string(LevelFontHeight());
  EXPECT_EQ(kel::Utf16ToUtf8(child->WriteStyle().GetString()), "Font " + height + " 0 0 0 700 0 0 0 0 0 0 0 32 Arial ");

  // A face of several words, with colours after it.
  const CString style = u"Font -21 0 0 0 400 1 0 0 0 0 0 0 0 Times New Roman Extra TextColor 255 Place 40 -30 ";
  CMindMapNode* other = root->AddChild(Node(ctrl, u"Other", 3));
  other->ReadStyle(style);
  ASSERT_NE(other->GetOwnFont(), nullptr);
  LOGFONTW lf{};
  GetObjectW(other->GetOwnFont(), sizeof lf, &lf);
  EXPECT_EQ(std::u16string(lf.lfFaceName), u"Times New Roman Extra");
  EXPECT_EQ(lf.lfHeight, -21);
  EXPECT_EQ(lf.lfItalic, 1);
  EXPECT_EQ(other->GetTextColor(), 255u);
  EXPECT_TRUE(other->IsPlaced());
  EXPECT_EQ(other->x, 40);
  EXPECT_EQ(other->y, -30);
  EXPECT_EQ(other->WriteStyle(), style);
}

TEST(MindMapStyle, AFaceNameLongerThan31CharactersIsCut) {
  CMindMapCtrl ctrl;
  CMindMapNode* root = ctrl.SetRoot(u"Root", 1);
  CMindMapNode* node = root->AddChild(Node(ctrl, u"Child", 2));
  node->ReadStyle(u"Font -16 0 0 0 400 0 0 0 0 0 0 0 0 Abcdefghij Klmnopqrst Uvwxyz0123 456789 BkColor 5 ");
  ASSERT_NE(node->GetOwnFont(), nullptr);
  LOGFONTW lf{};
  GetObjectW(node->GetOwnFont(), sizeof lf, &lf);
  EXPECT_EQ(std::u16string(lf.lfFaceName), u"Abcdefghij Klmnopqrst Uvwxyz012");
  EXPECT_EQ(node->GetBkColor(), 5u);  // the record after the face is still read
  EXPECT_EQ(node->WriteStyle(), CString(u"Font -16 0 0 0 400 0 0 0 0 0 0 0 0 Abcdefghij Klmnopqrst Uvwxyz012 BkColor 5 "));
  // A byte field outside 0-255 spoils the record: no font.
  CMindMapNode* bad = root->AddChild(Node(ctrl, u"Bad", 3));
  bad->ReadStyle(u"Font -16 0 0 0 400 0 0 0 300 0 0 0 0 Arial TextColor 9 ");
  EXPECT_EQ(bad->GetOwnFont(), nullptr);
  EXPECT_EQ(bad->GetTextColor(), 0u);
}

TEST(MindMapStyle, AFontEqualToTheLevelFontIsNoOwnFont) {
  CMindMapCtrl ctrl;
  CMindMapNode* root = ctrl.SetRoot(u"Root", 1);
  CMindMapNode* child = root->AddChild(Node(ctrl, u"Child", 2));
  LOGFONTW level{};
  GetObjectW(ctrl.GetLevelFont(1), sizeof level, &level);
  EXPECT_FALSE(child->SetFont(level));
  EXPECT_EQ(child->GetOwnFont(), nullptr);
  child->SetBold(true);
  ASSERT_NE(child->GetOwnFont(), nullptr);
  child->SetBold(false);  // back to the level font's description
  EXPECT_EQ(child->GetOwnFont(), nullptr);
  EXPECT_EQ(child->WriteStyle(), CString(u""));
  // The root's level font is bold: bold there is no own font either.
  root->SetBold(true);
  EXPECT_EQ(root->GetOwnFont(), nullptr);
}

TEST(MindMapStyle, AStoredPlaceFixesTheNodeAloneWhileTheMapIsRead) {
  CMindMapCtrl ctrl;
  CMindMapNode* root = ctrl.SetRoot(u"Root", 1);
  CMindMapNode* first = root->AddChild(Node(ctrl, u"First", 2));
  CMindMapNode* second = root->AddChild(Node(ctrl, u"Second", 3));
  second->ReadStyle(u"Place 300 200 ");
  EXPECT_TRUE(second->IsPlaced());
  EXPECT_FALSE(first->IsPlaced());
  ASSERT_EQ(root->Children().size(), 2u);
  EXPECT_EQ(root->Children()[0].get(), first);
  ctrl.LayoutAll({400, 300});
  EXPECT_EQ(second->x, 300);
  EXPECT_EQ(second->y, 200);
  EXPECT_NE(first->x, 0);  // laid out normally
}

// ---------------------------------------------------------------- siblings and items

TEST(MindMapNodes, ANewLastChildFollowsANumberedSibling) {
  CMindMapCtrl ctrl;
  CMindMapNode* root = ctrl.SetRoot(u"Root", 1);
  CMindMapNode* a = root->AddChild(Node(ctrl, u"A"));
  a->SetSiblingPos(4);
  CMindMapNode* b = root->AddChild(Node(ctrl, u"B"));
  EXPECT_EQ(b->GetSiblingPos(), 5);
  CMindMapNode* plain = b->AddChild(Node(ctrl, u"Plain"));
  CMindMapNode* next = b->AddChild(Node(ctrl, u"Next"));
  EXPECT_EQ(plain->GetSiblingPos(), 0);
  EXPECT_EQ(next->GetSiblingPos(), 0);
  // A number sorts the siblings.
  next->SetSiblingPos(1);
  plain->SetSiblingPos(2);
  EXPECT_EQ(b->Children()[0].get(), next);
  // A node of another control is refused.
  CMindMapCtrl other;
  EXPECT_EQ(root->AddChild(Node(other, u"Stranger")), nullptr);
  EXPECT_EQ(ctrl.FindNode(1), root);
}

// ---------------------------------------------------------------- layout

TEST(MindMapLayout, FewChildrenSpreadInMindMapStyleAndPackInTreeStyle) {
  for (DWORD style : {kMindMapCurvedStyle, kMindMapTreeStyle}) {
    SCOPED_TRACE(style);
    CMindMapCtrl ctrl;
    ctrl.SetOptions((kMindMapLoadedOptions & ~(kMindMapCurvedStyle | kMindMapTreeStyle)) | style);
    CMindMapNode* root = ctrl.SetRoot(u"Root", 1);
    CMindMapNode* a = root->AddChild(Node(ctrl, u"A"));
    CMindMapNode* b = root->AddChild(Node(ctrl, u"B"));
    CMindMapNode* c = root->AddChild(Node(ctrl, u"C"));
    ctrl.LayoutAll({300, 300});
    // Sorted by height (all equal), the first two go right, the third left.
    ASSERT_FALSE(a->IsLeft());
    ASSERT_FALSE(b->IsLeft());
    ASSERT_TRUE(c->IsLeft());
    EXPECT_GT(a->x, root->x + root->boxWidth);
    EXPECT_LT(c->x + c->boxWidth, root->x);
    const LONG gap = b->y - (a->y + a->boxHeight);
    if (style == kMindMapCurvedStyle) {
      // Two children spread over 8 box heights of the root.
      EXPECT_GT(gap, root->boxHeight);
    } else {
      EXPECT_EQ(gap, 4);
      // A single child on its side sits level with the root.
      EXPECT_EQ(c->y + c->boxHeight / 2, root->y + root->boxHeight / 2);
    }
    // The extent starts at (0, 0) or more and holds every box.
    const RECT e = ctrl.GetExtent();
    EXPECT_GE(e.left, 0);
    EXPECT_GE(e.top, 0);
    for (const CMindMapNode* n : {root, a, b, c}) {
      EXPECT_GE(n->x, e.left);
      EXPECT_LE(n->x + n->boxWidth, e.right);
      EXPECT_GE(n->y, e.top);
      EXPECT_LE(n->y + n->boxHeight, e.bottom);
    }
  }
}

TEST(MindMapLayout, ATreeReachingNegativeCoordinatesIsMovedButPlacedNodesStay) {
  CMindMapCtrl ctrl;
  CMindMapNode* root = ctrl.SetRoot(u"Root", 1);
  for (int i = 0; i < 6; ++i) root->AddChild(Node(ctrl, u"A child with a long title"));
  CMindMapNode* placed = root->Children()[1].get();
  placed->ReadStyle(u"Place 900 700 ");
  ctrl.LayoutAll({0, 0});  // centred on the corner: half the tree lies above and left
  const RECT e = ctrl.GetExtent();
  EXPECT_EQ(e.left, 0);
  EXPECT_EQ(e.top, 0);
  EXPECT_GT(root->x, 0);
  EXPECT_EQ(placed->x, 900);
  EXPECT_EQ(placed->y, 700);
  EXPECT_GE(e.right, 900 + placed->boxWidth);
}

TEST(MindMapLayout, ANodePlacedBetweenTwoSiblingsMovesBetweenThemAndAllAreNumbered) {
  CMindMapCtrl ctrl;
  CMindMapNode* root = ctrl.SetRoot(u"Root", 1);
  CMindMapNode* a = root->AddChild(Node(ctrl, u"A"));
  CMindMapNode* b = root->AddChild(Node(ctrl, u"B"));
  CMindMapNode* c = root->AddChild(Node(ctrl, u"C"));
  CMindMapNode* d = root->AddChild(Node(ctrl, u"D"));
  ctrl.LayoutAll({400, 300});
  ASSERT_TRUE(!a->IsLeft() && !b->IsLeft() && !c->IsLeft() && d->IsLeft());
  const LONG ax = a->x, by = b->y;
  // Dropped inside the band from A's bottom to B's bottom: C goes before B.
  c->PlaceAt(a->x + 2, a->y + a->boxHeight + 1);
  ASSERT_EQ(root->Children().size(), 4u);
  EXPECT_EQ(root->Children()[0].get(), a);
  EXPECT_EQ(root->Children()[1].get(), c);
  EXPECT_EQ(root->Children()[2].get(), b);
  EXPECT_EQ(root->Children()[3].get(), d);
  EXPECT_EQ(a->GetSiblingPos(), 1);
  EXPECT_EQ(c->GetSiblingPos(), 2);
  EXPECT_EQ(b->GetSiblingPos(), 3);
  EXPECT_EQ(d->GetSiblingPos(), 4);
  // The same side keeps its places; the other side is laid out as before.
  EXPECT_TRUE(a->IsPlaced() && b->IsPlaced() && c->IsPlaced());
  EXPECT_FALSE(d->IsPlaced());
  ctrl.LayoutAll({400, 300});
  EXPECT_EQ(a->x, ax);
  EXPECT_EQ(b->y, by);
  EXPECT_EQ(c->WriteStyle().Find(u"Place "), c->WriteStyle().Find(u"SiblingPos 2 ") + 13);
}

struct ItemParent : ATL::CWindowImpl<ItemParent> {
  DECLARE_WND_CLASS_EX(u"KelMindMapTestParent", 0, -1)
  BEGIN_MSG_MAP(ItemParent)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  END_MSG_MAP()
  LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL&) {
    auto* nm = reinterpret_cast<NMMINDMAPITEMNODE*>(lParam);
    if (nm->hdr.code != MMN_GETITEMNODE) return 0;
    const long id = nm->node->Items()[static_cast<size_t>(nm->item)].articleId;
    if (id <= 0) return 1;
    titles.push_back(u"Article " + std::u16string(CString::FromUtf8(std::to_string(id)).GetString()));
    nm->text = titles.back().c_str();
    nm->makeItem = nm->move = 1;
    return 0;
  }
  std::deque<std::u16string> titles;
};

TEST(MindMapNodes, ItemsExpandIntoNodesAndCollapseBackInTheirOrderOnEitherSide) {
  ItemParent parent;
  RECT rc{0, 0, 600, 400};
  ASSERT_NE(parent.Create(nullptr, rc, u"parent", WS_OVERLAPPEDWINDOW), nullptr);
  CMindMapCtrl ctrl;
  RECT inner{0, 0, 580, 380};
  ASSERT_NE(ctrl.Create(parent, inner, nullptr, WS_CHILD | WS_VISIBLE), nullptr);
  HIMAGELIST icons = ImageList_Create(16, 16, ILC_COLOR32, 4, 0);
  ImageList_SetImageCount(icons, 4);
  ASSERT_EQ(ctrl.AddImageList(icons), 0);
  CMindMapNode* root = ctrl.SetRoot(u"Root", 1);
  // Equal subtrees: the first two go right, the third (past half the height) left.
  CMindMapNode* right = root->AddChild(Node(ctrl, u"Right", 2));
  root->AddChild(Node(ctrl, u"Middle", 4));
  CMindMapNode* left = root->AddChild(Node(ctrl, u"Left", 3));
  ctrl.LayoutAll({290, 190});
  ASSERT_FALSE(right->IsLeft());
  ASSERT_TRUE(left->IsLeft());
  // Refused: a list that is not there, an image outside the list.
  EXPECT_FALSE(right->AddItem(0, 10, CString(), 3));
  EXPECT_FALSE(right->AddItem(4, 10, CString(), 0));
  EXPECT_FALSE(right->AddItem(-1, 10, CString(), 0));
  auto ids = [](const CMindMapNode* n) {
    std::vector<long> out;
    for (const CMindMapItem& i : n->Items()) out.push_back(i.articleId);
    return out;
  };
  for (long id : {10, 11, 12}) ASSERT_TRUE(right->AddItem(id % 4, id, CString(), 0));
  for (long id : {20, 21, 22}) ASSERT_TRUE(left->AddItem(id % 4, id, CString(), 0));
  EXPECT_EQ(ids(right), (std::vector<long>{10, 11, 12}));  // appended on the right
  EXPECT_EQ(ids(left), (std::vector<long>{22, 21, 20}));   // put in front on the left
  for (CMindMapNode* n : {right, left}) {
    const std::vector<long> before = ids(n);
    n->Expand();
    EXPECT_TRUE(n->IsExpanded());
    EXPECT_TRUE(n->Items().empty());
    ASSERT_EQ(n->Children().size(), 3u);
    EXPECT_TRUE(n->Children()[0]->IsItemNode());
    EXPECT_EQ(n->Children()[0]->GetArticleId(), before[0]);
    EXPECT_EQ(ctrl.FindArticle(before[1]).first, n->Children()[1].get());
    n->Collapse();
    EXPECT_FALSE(n->IsExpanded());
    EXPECT_TRUE(n->Children().empty());
    EXPECT_EQ(ids(n), before);
  }
  auto found = ctrl.FindArticle(11);
  ASSERT_NE(found.second, nullptr);
  EXPECT_EQ(found.first, right);
  EXPECT_EQ(found.second->position, 1);
  EXPECT_EQ(ctrl.FindArticle(99).first, nullptr);
  ctrl.DestroyWindow();
  parent.DestroyWindow();
  ImageList_Destroy(icons);
}

// ---------------------------------------------------------------- the data store

struct MindMapStore : ::testing::Test {
  std::string path = kel::test::NewDatabaseFile("mindmap");
  MManagerEx man;
  long theme = 0;

  HIMAGELIST types = nullptr;  // the shared article type icons, as the view gives them (number 0)

  void SetUp() override {
    man.Open(CString::FromUtf8(path));
    theme = kel::test::AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Garden");
    man.Login(theme, false);
    types = KelmirGUIPrimitives::GetImlListView();
  }
  long Folder(const CString& title, long under = 0) { return kel::test::AddFolder(man, title, under); }
  // The map of the folder (0: the whole theme) with the type icons.
  void Show(CMindMapCtrl& ctrl, long folder) {
    ctrl.AddImageList(types);
    ctrl.SetManager(&man);
    ctrl.SetFolderId(folder);
    ctrl.LoadMap();
  }
  long Comment(const CString& title, long folder) { return kel::test::AddComment(man, title, folder); }
  long StoredLong(long folder, long prop, long def) { return MArticleEx(&man, folder).GetValueL(prop, def); }
};

TEST_F(MindMapStore, TheOptionsWordStoresItsLowBitsAndReadsBackWithTheFixedOnes) {
  const long folder = Folder(u"Plans");
  for (long shown : {0L, folder}) {
    SCOPED_TRACE(shown);
    CMindMapCtrl ctrl;
    ctrl.SetManager(&man);
    ctrl.SetFolderId(shown);
    EXPECT_EQ(ctrl.ReadOptions(), 906u);  // nothing stored
    ctrl.SetOptions(0x38B | 0x400 | 0x40);
    ctrl.SaveOptions();
    const long stored = shown > 0 ? StoredLong(folder, kPropMindMapOptions, -1)
                                  : man.GetThemeSettingL(kSettingMindMapOptions, -1);
    EXPECT_EQ(stored, 0x203);
    EXPECT_EQ(ctrl.ReadOptions(), 0x38Bu);
    // Stored 1 reads as 0x389; stored 0 as 906.
    ctrl.SetOptions(kMindMapTreeStyle);
    ctrl.SaveOptions();
    EXPECT_EQ(ctrl.ReadOptions(), 0x389u);
    ctrl.SetOptions(0x400);
    ctrl.SaveOptions();
    EXPECT_EQ(ctrl.ReadOptions(), 906u);
  }
  // A folder that is gone reads as nothing stored.
  CMindMapCtrl gone;
  gone.SetManager(&man);
  gone.SetFolderId(999999);
  EXPECT_EQ(gone.ReadOptions(), 906u);
}

TEST(MindMapStoreless, WithoutACurrentThemeTheMapIsEmptyAndNothingIsStored) {
  MManagerEx man;
  man.Open(CString::FromUtf8(kel::test::NewDatabaseFile("nothemes")));
  ASSERT_FALSE(man.IsLoggedToTheme());
  CMindMapCtrl ctrl;
  ctrl.SetManager(&man);
  ctrl.LoadMap();
  EXPECT_EQ(ctrl.GetRoot(), nullptr);
  EXPECT_EQ(ctrl.GetOptions(), 906u);
  ctrl.SetOptions(kMindMapTreeStyle);
  ctrl.SaveOptions();
  EXPECT_EQ(ctrl.ReadOptions(), 906u);
  ctrl.SaveNodeStyles({});
}

TEST_F(MindMapStore, StylesSavedOnFoldersComeBackWhenTheMapIsLoaded) {
  const long top = Folder(u"Top");
  const long a = Folder(u"Alpha", top);
  const long b = Folder(u"Beta", top);
  Folder(u"Gamma", a);
  {
    CMindMapCtrl ctrl;
    ctrl.SetManager(&man);
    ctrl.LoadMap();
    // One top-level folder: it is the root, not the theme.
    ASSERT_NE(ctrl.GetRoot(), nullptr);
    EXPECT_EQ(ctrl.GetRoot()->GetArticleId(), top);
    EXPECT_EQ(ctrl.GetOptions(), 906u);
    CMindMapNode* alpha = ctrl.FindNode(a);
    ASSERT_NE(alpha, nullptr);
    ASSERT_EQ(alpha->Children().size(), 1u);
    alpha->ReadStyle(u"TextColor 255 BkColor 65535 SiblingPos 2 ");
    ctrl.FindNode(b)->SetBold(true);
    ctrl.SaveNodeStyles({alpha, ctrl.FindNode(b)});
  }
  EXPECT_EQ(MArticleEx(&man, a).GetValue(kPropMindMapStyle), CString(u"TextColor 255 BkColor 65535 SiblingPos 2 "));
  CMindMapCtrl again;
  again.SetManager(&man);
  again.LoadMap();
  CMindMapNode* alpha = again.FindNode(a);
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->GetTextColor(), 255u);
  EXPECT_EQ(alpha->GetBkColor(), 65535u);
  // Beta, stored without a position, follows Alpha's 2 as 3.
  EXPECT_EQ(alpha->GetSiblingPos(), 2);
  EXPECT_EQ(again.FindNode(b)->GetSiblingPos(), 3);
  EXPECT_EQ(again.GetRoot()->Children().front().get(), alpha);
  ASSERT_NE(again.FindNode(b)->GetOwnFont(), nullptr);
  // Two top-level folders: the root is the theme node with the theme's name.
  Folder(u"Second top");
  CMindMapCtrl whole;
  whole.SetManager(&man);
  whole.LoadMap();
  EXPECT_EQ(whole.GetRoot()->GetArticleId(), kMindMapThemeNodeId);
  EXPECT_EQ(whole.GetRoot()->GetTitle(), CString(u"Garden"));
  EXPECT_EQ(whole.GetRoot()->Children().size(), 2u);
}

TEST_F(MindMapStore, AFolderShowsNineArticlesAndTheOverflowItemForMore) {
  const long nine = Folder(u"Nine");
  const long ten = Folder(u"Ten", nine);
  for (int i = 0; i < 9; ++i) Comment(u"Note", nine);
  for (int i = 0; i < 12; ++i) Comment(u"Note", ten);
  CMindMapCtrl ctrl;
  Show(ctrl, nine);
  ASSERT_NE(ctrl.GetRoot(), nullptr);
  EXPECT_EQ(ctrl.GetRoot()->Items().size(), 9u);
  EXPECT_FALSE(ctrl.GetRoot()->HasOverflowItem());
  CMindMapNode* node = ctrl.FindNode(ten);
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->Items().size(), 10u);
  const CMindMapItem& overflow = node->Items().back();
  EXPECT_EQ(overflow.articleId, kMindMapOverflowId);
  EXPECT_NE(overflow.text.Find(u"Ten"), -1);
  EXPECT_NE(overflow.text.Find(u"12"), -1);
}

TEST_F(MindMapStore, DocumentsShowTheirFileIconDimmedWhileTheFileIsMissing) {
  const long folder = Folder(u"Papers");
  const std::string dir = path.substr(0, path.rfind('/'));
  std::ofstream(dir + "/present.txt") << "text";
  auto document = [&](const CString& title, const std::string& file, bool link) {
    MArticleEx doc(&man);
    doc.ArtType = artDocument;
    doc.SetTitle(title);
    if (link) doc.SetDocLink(CString::FromUtf8(dir + "/" + file));
    else CDocument(&doc).SetDocName(CString::FromUtf8(file));
    doc.UpdateModDirtyRules();
    MArticleCol(&man, queryItems, folder).Add(doc);
    return doc.GetID();
  };
  const long present = document(u"Present", "present.txt", true);
  const long missing = document(u"Missing", "missing.txt", false);
  const long note = Comment(u"Note", folder);
  CMindMapCtrl ctrl;
  Show(ctrl, folder);
  ASSERT_NE(ctrl.GetRoot(), nullptr);
  ASSERT_EQ(ctrl.GetRoot()->Items().size(), 3u);
  const CMindMapItem* p = ctrl.GetRoot()->FindItem(present);
  const CMindMapItem* m = ctrl.GetRoot()->FindItem(missing);
  const CMindMapItem* n = ctrl.GetRoot()->FindItem(note);
  ASSERT_TRUE(p && m && n);
  EXPECT_EQ(p->imageList, 1);  // the file icons, added when first needed
  EXPECT_EQ(m->imageList, 1);
  EXPECT_EQ(n->imageList, 0);
  EXPECT_FALSE(p->IsDimmed());
  EXPECT_TRUE(m->IsDimmed());
  EXPECT_FALSE(n->IsDimmed());
}

TEST_F(MindMapStore, NewAndDeletedArticlesAndFoldersKeepTheMapCurrent) {
  const long top = Folder(u"Top");
  const long a = Folder(u"Alpha", top);
  CMindMapCtrl ctrl;
  Show(ctrl, 0);
  ASSERT_EQ(ctrl.GetRoot()->GetArticleId(), top);
  const long b = Folder(u"Beta", top);
  ctrl.AddArticle(b);
  ASSERT_NE(ctrl.FindNode(b), nullptr);
  EXPECT_EQ(ctrl.FindNode(b)->GetParent(), ctrl.GetRoot());
  ctrl.AddArticle(b);  // known already: no second node
  EXPECT_EQ(ctrl.GetRoot()->Children().size(), 2u);
  // A new top-level folder of a whole-theme map hangs below the real root; an
  // unknown id changes nothing.
  const long other = Folder(u"Elsewhere");
  ctrl.AddArticle(other);
  ctrl.AddArticle(999999);
  ASSERT_NE(ctrl.FindNode(other), nullptr);
  EXPECT_EQ(ctrl.FindNode(other)->GetParent(), ctrl.GetRoot());
  EXPECT_EQ(ctrl.GetRoot()->Children().size(), 3u);
  const long note = Comment(u"Note", a);
  ctrl.AddArticle(note);
  ASSERT_EQ(ctrl.FindNode(a)->Items().size(), 1u);
  EXPECT_EQ(ctrl.FindArticle(note).first, ctrl.FindNode(a));

  ctrl.RemoveArticle(note);
  EXPECT_TRUE(ctrl.FindNode(a)->Items().empty());
  ctrl.RemoveArticle(a);
  EXPECT_EQ(ctrl.FindNode(a), nullptr);
  // The shown folder itself: the map is empty and the removal ends.
  ctrl.RemoveArticle(top);
  EXPECT_EQ(ctrl.GetRoot(), nullptr);
  EXPECT_EQ(ctrl.GetDisplayRoot(), nullptr);
  EXPECT_FALSE(ctrl.PreparePages(false));
}

TEST_F(MindMapStore, ExpandingAnOverflowingFolderShowsEveryArticleAndTheStateIsStored) {
  const long shown = Folder(u"Shown");
  const long many = Folder(u"Many", shown);
  for (int i = 0; i < 12; ++i) Comment(u"Note", many);
  ItemParent parent;
  RECT rc{0, 0, 600, 400};
  ASSERT_NE(parent.Create(nullptr, rc, u"parent", WS_OVERLAPPEDWINDOW), nullptr);
  auto open = [&](CMindMapCtrl& ctrl) {
    RECT inner{0, 0, 580, 380};
    ASSERT_NE(ctrl.Create(parent, inner, nullptr, WS_CHILD | WS_VISIBLE), nullptr);
    Show(ctrl, shown);
  };
  {
    CMindMapCtrl ctrl;
    open(ctrl);
    CMindMapNode* node = ctrl.FindNode(many);
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(node->HasOverflowItem());
    ctrl.ExpandNode(node);
    EXPECT_TRUE(node->IsExpanded());
    EXPECT_TRUE(node->Items().empty());
    EXPECT_EQ(node->Children().size(), 12u);
    EXPECT_EQ(StoredLong(many, kPropMindMapExpanded, -1), 1);
    ctrl.CollapseNode(node);
    EXPECT_EQ(node->Items().size(), 12u);  // all of them now, no overflow item
    EXPECT_FALSE(node->HasOverflowItem());
    EXPECT_EQ(StoredLong(many, kPropMindMapExpanded, -1), 0);
    ctrl.ExpandNode(node);
    ctrl.DestroyWindow();
  }
  // Loaded again: the stored state expands the folder with every article.
  CMindMapCtrl again;
  open(again);
  CMindMapNode* node = again.FindNode(many);
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->IsExpanded());
  EXPECT_EQ(node->Children().size(), 12u);
  again.DestroyWindow();
  parent.DestroyWindow();
}

// ---------------------------------------------------------------- printing

// The common dialogs as a user answers them: the print dialog with OK on the offered
// printer and settings (every page, or the pages set here), Cancel when told; the
// page setup dialog turns the sheet upright. Every request is recorded.
struct UserPrintDialogs : kel::ui::RecordingCommonDialogService {
  bool answer = true;
  int from = 0, to = 0;  // 0: keep what the control proposed

  kel::ui::PrintDialogAnswer ChoosePrint(const kel::ui::PrintDialogRequest& request) override {
    kel::ui::RecordingCommonDialogService::ChoosePrint(request);
    kel::ui::PrintDialogAnswer a;
    a.ok = answer;
    a.settings = request.settings;
    a.fromPage = from ? from : request.fromPage;
    a.toPage = to ? to : request.toPage;
    a.range = from || to ? kel::ui::PrintDialogRequest::kPages : kel::ui::PrintDialogRequest::kAll;
    return a;
  }
  kel::ui::PageSetupAnswer ChoosePageSetup(const kel::ui::PageSetupRequest& request) override {
    kel::ui::RecordingCommonDialogService::ChoosePageSetup(request);
    kel::ui::PageSetupAnswer a;
    a.ok = true;
    a.settings = request.settings;
    a.settings.landscape = false;
    a.margins = request.margins;
    return a;
  }
  kel::ui::PrintDialogRequest LastPrint() const { return PrintRequests().back(); }
};

// Longer than a settings block's device name (31 characters).
constexpr const char16_t* kPrinterName = u"Mind map PDF printer by the window of the office";

struct MindMapPrinting : ::testing::Test {
  std::string pdf = Root() + "/mindmap.pdf";
  UserPrintDialogs dialogs;
  kel::ui::ScopedCommonDialogService service{&dialogs};

  void SetUp() override {
    std::remove(pdf.c_str());
    kel::gdi::AddFilePrinter(kPrinterName, kel::Utf8ToUtf16(pdf), true);
  }
  void TearDown() override {
    kel::gdi::RemoveFilePrinters();
  }
  // A root with `children` children, each with a chain of `depth` long-titled nodes.
  static void Build(CMindMapCtrl& ctrl, int children, int depth) {
    CMindMapNode* root = ctrl.SetRoot(u"The map of everything", 1);
    for (int i = 0; i < children; ++i) {
      CMindMapNode* n = root->AddChild(Node(ctrl, u"A branch with a fairly long title"));
      for (int d = 0; d < depth; ++d) n = n->AddChild(Node(ctrl, u"A deeper folder with a long title"));
    }
  }
  static LONG Caps(CMindMapCtrl& ctrl, int index) {
    WTL::CPrinterDC dc(ctrl.Printer(), ctrl.DevMode());
    return GetDeviceCaps(dc, index);
  }
};

TEST_F(MindMapPrinting, ASmallMapIsOnePageCentredAtScreenSizeOrFittedToThePage) {
  CMindMapCtrl ctrl;
  ASSERT_TRUE(ctrl.HasPrinter());
  EXPECT_EQ(ctrl.Printer().GetName(), kPrinterName);
  EXPECT_EQ(ctrl.DevMode()->dmOrientation, DMORIENT_LANDSCAPE);
  const LONG horz = Caps(ctrl, HORZRES), vert = Caps(ctrl, VERTRES);
  EXPECT_GT(horz, vert);  // landscape
  Build(ctrl, 2, 0);
  ASSERT_TRUE(ctrl.PreparePages(false));
  ASSERT_EQ(ctrl.GetPageCount(), 1u);
  const RECT extent = ctrl.GetExtent();
  EXPECT_EQ(ctrl.SourceRects()[0].right, extent.right);
  const RECT d = ctrl.DestRects()[0];
  EXPECT_NEAR(d.left, horz - d.right, 2);  // centred
  EXPECT_NEAR(d.top, vert - d.bottom, 2);
  const double sx = Caps(ctrl, LOGPIXELSX) / 96.0;
  EXPECT_NEAR(d.right - d.left, (extent.right - extent.left) * sx, 1);

  ASSERT_TRUE(ctrl.PreparePages(true));
  ASSERT_EQ(ctrl.GetPageCount(), 1u);
  EXPECT_EQ(ctrl.DestRects()[0].right, horz);
  EXPECT_EQ(ctrl.DestRects()[0].bottom, vert);
  EXPECT_EQ(ctrl.DestRects()[0].left, 0);

  // Nothing to print without a tree.
  CMindMapCtrl empty;
  EXPECT_FALSE(empty.PreparePages(false));
  EXPECT_FALSE(empty.Print(false));
}

TEST_F(MindMapPrinting, ALargeMapIsCutIntoTilesDownEachColumnFirstAndPrintedAsThatManyPages) {
  CMindMapCtrl ctrl;
  Build(ctrl, 40, 5);
  ASSERT_TRUE(ctrl.PreparePages(false));
  const LONG horz = Caps(ctrl, HORZRES), vert = Caps(ctrl, VERTRES);
  const double sx = Caps(ctrl, LOGPIXELSX) / 96.0, sy = Caps(ctrl, LOGPIXELSY) / 96.0;
  const RECT extent = ctrl.GetExtent();
  const LONG columns = static_cast<LONG>(extent.right * sx) / horz + 1;
  const LONG rows = static_cast<LONG>(extent.bottom * sy) / vert + 1;
  ASSERT_GT(columns, 1);
  ASSERT_GT(rows, 1);
  ASSERT_EQ(ctrl.GetPageCount(), static_cast<UINT>(columns * rows));
  const auto& src = ctrl.SourceRects();
  EXPECT_EQ(src[0].left, extent.left);
  EXPECT_EQ(src[0].top, extent.top);
  EXPECT_EQ(src[1].left, src[0].left);  // page 2 lies below page 1
  EXPECT_EQ(src[1].top, src[0].bottom);
  EXPECT_EQ(src[static_cast<size_t>(rows)].left, src[0].right);  // the next column
  EXPECT_EQ(src.back().right, extent.right);
  EXPECT_EQ(src.back().bottom, extent.bottom);
  EXPECT_EQ(ctrl.DestRects()[1].top, 0);

  // Printed: every page, from 1 to the page count as the dialog offered.
  ASSERT_TRUE(ctrl.Print(false));
  ASSERT_EQ(dialogs.PrintRequests().size(), 1u);
  EXPECT_EQ(dialogs.LastPrint().minPage, 1);
  EXPECT_EQ(dialogs.LastPrint().maxPage, static_cast<int>(ctrl.GetPageCount()));
  EXPECT_EQ(dialogs.LastPrint().toPage, static_cast<int>(ctrl.GetPageCount()));
  EXPECT_TRUE(dialogs.LastPrint().pageRange);
  EXPECT_FALSE(dialogs.LastPrint().selection);
  EXPECT_TRUE(dialogs.LastPrint().settings.landscape);
  EXPECT_EQ(dialogs.LastPrint().settings.printer, kPrinterName);
  EXPECT_EQ(PdfPageCount(pdf), static_cast<int>(columns * rows));

  // Fit to window prints the same map on one page.
  std::remove(pdf.c_str());
  ctrl.SetOptions(ctrl.GetOptions() | kMindMapFitToWindow);
  ASSERT_TRUE(ctrl.Print(false));
  EXPECT_EQ(PdfPageCount(pdf), 1);
}

TEST_F(MindMapPrinting, TheDialogsChoosePagesOrientationOrNothing) {
  CMindMapCtrl ctrl;
  Build(ctrl, 40, 5);
  // Cancel prints nothing.
  dialogs.answer = false;
  EXPECT_TRUE(ctrl.Print(false));
  EXPECT_EQ(PdfPageCount(pdf), -1);
  // Pages 2 to 3 only.
  dialogs.answer = true;
  dialogs.from = 2;
  dialogs.to = 3;
  ASSERT_TRUE(ctrl.Print(false));
  EXPECT_EQ(PdfPageCount(pdf), 2);
  // Page setup turns the page: the printable area is portrait from then on.
  EXPECT_TRUE(ctrl.PageSetup());
  ASSERT_EQ(dialogs.PageSetupRequests().size(), 1u);
  EXPECT_TRUE(dialogs.PageSetupRequests()[0].settings.landscape);  // it offered the sheet as it was
  EXPECT_TRUE(dialogs.PageSetupRequests()[0].setMargins);
  EXPECT_EQ(ctrl.Printer().GetName(), kPrinterName);
  EXPECT_EQ(ctrl.DevMode()->dmOrientation, DMORIENT_PORTRAIT);
  EXPECT_LT(Caps(ctrl, HORZRES), Caps(ctrl, VERTRES));
}

// The preview over a control in a parent window.
// The file printer is there before the control takes the default printer.
struct DefaultFilePrinter {
  explicit DefaultFilePrinter(const std::string& path) {
    kel::gdi::AddFilePrinter(kPrinterName, kel::Utf8ToUtf16(path), true);
  }
};

struct MindMapPreviewTest : MindMapPrinting {
  DefaultFilePrinter printer{pdf};
  ItemParent parent;
  CMindMapCtrl ctrl;
  void SetUp() override {
    MindMapPrinting::SetUp();
    RECT rc{0, 0, 700, 500};
    ASSERT_NE(parent.Create(nullptr, rc, u"parent", WS_OVERLAPPEDWINDOW), nullptr);
    RECT client;
    ::GetClientRect(parent, &client);
    ASSERT_NE(ctrl.Create(parent, client, nullptr, WS_CHILD | WS_VISIBLE), nullptr);
  }
  void TearDown() override {
    if (ctrl.m_hWnd) ctrl.DestroyWindow();
    parent.DestroyWindow();
    MindMapPrinting::TearDown();
  }
  CString Status() {
    CString text;
    ctrl.GetPreviewFrame()->StatusBar().GetText(SB_SIMPLEID, text);
    return text;
  }
  void Command(UINT id) { ::SendMessageW(ctrl.GetPreviewFrame()->m_hWnd, WM_COMMAND, id, 0); }
};

TEST_F(MindMapPreviewTest, PagesTurnWithTheStatusAndPrintingOrSetupKeepThePreviewGoing) {
  Build(ctrl, 40, 5);
  ASSERT_TRUE(ctrl.ShowPreview());
  CMindMapPreviewFrame* frame = ctrl.GetPreviewFrame();
  ASSERT_NE(frame, nullptr);
  char16_t name[64] = {};
  GetClassNameW(frame->m_hWnd, name, 64);
  EXPECT_EQ(std::u16string(name), u"MM_PrintPreview");
  char16_t text[64] = {};
  GetWindowTextW(frame->m_hWnd, text, 64);
  EXPECT_EQ(std::u16string(text), u"Preview window");
  RECT framed, client;
  ::GetClientRect(frame->m_hWnd, &framed);
  ::GetClientRect(ctrl.m_hWnd, &client);
  EXPECT_EQ(framed.right, client.right);
  EXPECT_EQ(framed.bottom, client.bottom);
  const UINT pages = ctrl.GetPageCount();
  ASSERT_GT(pages, 2u);
  CString first;
  first.Format(u"Page 1 of %d", static_cast<int>(pages));
  EXPECT_EQ(Status(), first);
  Command(ID_MINDMAP_PREVIEW_NEXT);
  CString second;
  second.Format(u"Page 2 of %d", static_cast<int>(pages));
  EXPECT_EQ(Status(), second);
  Command(ID_MINDMAP_PREVIEW_PREV);
  Command(ID_MINDMAP_PREVIEW_PREV);  // no page before the first
  EXPECT_EQ(Status(), first);
  EXPECT_EQ(frame->Preview().GetCurrentPage(), 1);

  // Printed from the preview: every page, and the preview still has its pictures.
  Command(ID_MINDMAP_PREVIEW_PRINT);
  EXPECT_EQ(PdfPageCount(pdf), static_cast<int>(pages));
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  EXPECT_TRUE(ctrl.PrintPage(1, mem));

  // Page setup turns the sheet: a new page count, shown from page 1.
  Command(ID_MINDMAP_PREVIEW_NEXT);
  Command(ID_MINDMAP_PREVIEW_SETUP);
  EXPECT_EQ(ctrl.DevMode()->dmOrientation, DMORIENT_PORTRAIT);
  CString turned;
  turned.Format(u"Page 1 of %d", static_cast<int>(ctrl.GetPageCount()));
  EXPECT_EQ(Status(), turned);
  EXPECT_NE(ctrl.GetPageCount(), pages);

  // Closing destroys the frame and frees the picture.
  Command(ID_MINDMAP_PREVIEW_CLOSE);
  EXPECT_EQ(ctrl.GetPreviewFrame(), nullptr);
  EXPECT_FALSE(ctrl.PrintPage(1, mem));
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}

TEST_F(MindMapPreviewTest, APreviewOfASmallMapShowsItCentredOnTheLandscapeSheet) {
  Garden(ctrl);
  ASSERT_TRUE(ctrl.ShowPreview());
  ::ShowWindow(parent, SW_SHOWNORMAL);
  kel::test::PumpUi();
  kel::test::ExpectMatchesGolden(kel::test::GrabWindow(ctrl.GetPreviewFrame()->m_hWnd), "goldens/mindmap_preview.png");
}

// A map control filling a 460 x 300 window, shown and compared with a golden.
struct DrawnMap {
  ItemParent parent;
  CMindMapCtrl ctrl;
  DrawnMap() {
    RECT rc{0, 0, 460, 300};
    if (!parent.Create(nullptr, rc, u"parent", WS_OVERLAPPEDWINDOW)) return;
    RECT client;
    ::GetClientRect(parent, &client);
    ctrl.Create(parent, client, nullptr, WS_CHILD | WS_VISIBLE);
  }
  ~DrawnMap() {
    if (ctrl.m_hWnd) ctrl.DestroyWindow();
    if (parent.m_hWnd) parent.DestroyWindow();
  }
  void ExpectLooksLike(const char* golden) {
    ::ShowWindow(parent, SW_SHOWNORMAL);
    kel::test::PumpUi();
    kel::test::ExpectMatchesGolden(kel::test::GrabWindow(ctrl.m_hWnd), golden);
  }
};

TEST(MindMapDrawing, TheControlDrawsCurvedLinksOrElbowsWithArrows) {
  struct Case {
    DWORD style;
    const char* golden;
  };
  for (const Case& c : {Case{kMindMapCurvedStyle, "goldens/mindmap_curved.png"},
                        Case{kMindMapTreeStyle, "goldens/mindmap_tree.png"}}) {
    DrawnMap map;
    ASSERT_NE(map.ctrl.m_hWnd, nullptr);
    CMindMapCtrl& ctrl = map.ctrl;
    ctrl.SetOptions((kMindMapLoadedOptions & ~(kMindMapCurvedStyle | kMindMapTreeStyle)) | c.style);
    CMindMapNode* seeds = Garden(ctrl);
    seeds->SetBold(true);
    seeds->AddChild(Node(ctrl, u"Spring", 7));
    map.ExpectLooksLike(c.golden);
  }
}

TEST(MindMapDrawing, CollapsedNodesAndANarrowedTopShowTheLibrarysMarkers) {
  DrawnMap map;
  ASSERT_NE(map.ctrl.m_hWnd, nullptr);
  CMindMapCtrl& ctrl = map.ctrl;
  ctrl.SetOptions(kMindMapLoadedOptions & ~kMindMapFitToWindow);
  const SIZE marker = ctrl.ImageSize(-1);
  EXPECT_EQ(marker.cx, 11);
  EXPECT_EQ(marker.cy, 11);
  EXPECT_EQ(ImageList_GetImageCount(ctrl.GetImageList(-1)), 2);

  CMindMapNode* seeds = Garden(ctrl);
  CMindMapNode* beds = ctrl.GetRoot()->Children().front().get();
  ctrl.LayoutAll({230, 150});
  const LONG open = seeds->boxWidth;
  seeds->AddChild(Node(ctrl, u"Spring", 7));
  seeds->SetCollapsed(true);
  ctrl.LayoutAll({230, 150});
  EXPECT_EQ(seeds->boxWidth, open + marker.cx + 1) << "a collapsed node makes room for its marker";

  // Beds shown as the top of the map: its marker says the map goes on above it.
  ctrl.SetDisplayRoot(beds);
  map.ExpectLooksLike("goldens/mindmap_markers.png");
  ctrl.SetDisplayRoot(ctrl.GetRoot());
  map.ExpectLooksLike("goldens/mindmap_collapsed.png");
}

TEST_F(MindMapPrinting, WithoutAPrinterNothingIsPreparedOrPrinted) {
  kel::gdi::RemoveFilePrinters();
  DWORD size = 0;
  if (GetDefaultPrinterW(nullptr, &size) || size > 0) GTEST_SKIP() << "this system has a default printer";
  CMindMapCtrl ctrl;
  Build(ctrl, 2, 0);
  EXPECT_FALSE(ctrl.HasPrinter());
  EXPECT_FALSE(ctrl.PreparePages(false));
  EXPECT_FALSE(ctrl.Print(false));
  EXPECT_FALSE(ctrl.PageSetup());
}

}  // namespace
