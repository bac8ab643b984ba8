// The themes as a tree of folders: item ids made and read back (and ids of the wrong
// size or without an end refused), the tree's levels over the data store, the order
// by name without case, attributes and icons, the keys' drop effects, dropped file
// lists read only inside their block, and a dropped list stored up to the first file
// that cannot be.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "integrations/vyxshell/ShellFolder.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Folder.h"
#include "platform/ole/DropFiles.h"
#include "platform/paths/PathText.h"
#include "platform/text/Codec.h"
#include "platform/ui/MessageBox.h"
#include "tests/controls/FolderFixture.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using namespace VyxShell;

// Each item goes through both directions: MakeItemId builds the bytes, their layout is checked by
// hand, and ReadItemIdList must give the same record back. Only the name may come back shorter
// than it went in.
TEST(ShellItemIds, AnItemIdCarriesTheRecordAndEndsRightAfterItsSize) {
  struct Case {
    const char* what;
    VyxShellItem item;
    std::u16string nameBack;
  };
  const std::u16string long300(300, u'x');
  // The first 259 units would be the 258 letters and the first half of the pair. Half a pair is no
  // character, so the name ends at 258 units instead.
  std::u16string pairAtCut(258, u'a');
  pairAtCut += u"\U0001F600tail";  // the pair would be cut in half at 259
  const Case cases[] = {
      {"a theme", {0, 7, true, u"Projects"}, u"Projects"},
      {"a folder", {42, 7, false, u"Übersicht"}, u"Übersicht"},
      {"negative ids", {-3, -1, false, u"n"}, u"n"},
      {"a long name is cut to 259", {5, 7, false, long300}, std::u16string(259, u'x')},
      {"no half pair is kept", {5, 7, false, pairAtCut}, std::u16string(258, u'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> id = MakeItemId(c.item);
    // This has to stop the test on failure, because the next checks index into the bytes at fixed
    // places.
    ASSERT_EQ(id.size(), kItemIdBytes);
    // The first two bytes hold the item's size, low byte first. The size counts the item alone,
    // without the two zero bytes that close the list.
    EXPECT_EQ(id[0] | id[1] << 8, static_cast<int>(kItemSize));
    EXPECT_EQ(id[kItemSize] | id[kItemSize + 1] << 8, 0) << "the list ends right after the item";
    VyxShellItem back;
    ASSERT_EQ(ReadItemIdList(id.data(), id.size(), back), S_OK);
    EXPECT_EQ(back.folderId, c.item.folderId);
    EXPECT_EQ(back.themeId, c.item.themeId);
    EXPECT_EQ(back.hasChildren, c.item.hasChildren);
    EXPECT_EQ(back.name, c.nameBack);
  }
}

// A refused list returns E_INVALIDARG. An accepted one yields its last item, or the root (folder
// 0, theme 0) when it holds no item.
TEST(ShellItemIds, ListsAreReadInsideTheirSizeAndTheWrongSizeIsRefused) {
  const std::vector<uint8_t> theme = MakeItemId({0, 7, true, u"T"});
  const std::vector<uint8_t> folder = MakeItemId({9, 7, false, u"F"});
  // Two items: the first without its closing zero, then the second.
  std::vector<uint8_t> two(theme.begin(), theme.begin() + kItemSize);
  // The second item keeps its closing zero, which ends the whole list. A reader must step over the
  // first item by its size to reach folder 9.
  two.insert(two.end(), folder.begin(), folder.end());
  // The size counts its own two bytes, so 6 covers everything up to the 4, and the last two zeros
  // close the list. The list is well formed; it is refused only because 6 is not kItemSize.
  std::vector<uint8_t> small = {6, 0, 1, 2, 3, 4, 0, 0};  // a 6-byte item of another tree
  std::vector<uint8_t> pastEnd = theme;
  // Only the high byte changes: the low byte stays 0x14, which makes 0x1014, or 4116, far more
  // than the block holds.
  pastEnd[1] = 0x10;  // the size says 4116 bytes
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    // Kept apart from the bytes so that a case can announce fewer than there are: the theme's item
    // with a size of 400 looks cut off to the reader.
    size_t size;  // of the block handed over
    HRESULT result;
    long folderId, themeId;
  };
  const Case cases[] = {
      {"no bytes: the root", {}, 0, S_OK, 0, 0},
      {"a zero size first: the root", {0, 0}, 2, S_OK, 0, 0},
      {"one item", theme, theme.size(), S_OK, 0, 7},
      {"the last of two items", two, two.size(), S_OK, 9, 7},
      {"cut before its end", theme, 400, E_INVALIDARG, 0, 0},
      {"cut before the closing zero", theme, kItemSize, E_INVALIDARG, 0, 0},
      {"an item of another size", small, small.size(), E_INVALIDARG, 0, 0},
      {"a size past the block", pastEnd, pastEnd.size(), E_INVALIDARG, 0, 0},
      {"a size below 2", {1, 0, 0, 0}, 4, E_INVALIDARG, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The item starts with ids that no case expects, so the root cases pass only if the reader
    // really writes the zeros. After a refusal its contents are not checked.
    VyxShellItem item{5, 5, true, u"old"};
    EXPECT_EQ(ReadItemIdList(c.bytes.data(), c.size, item), c.result);
    if (c.result == S_OK) {
      EXPECT_EQ(item.folderId, c.folderId);
      EXPECT_EQ(item.themeId, c.themeId);
    }
  }
}

TEST(ShellItems, OrderAttributesIconsAndTheKeysDropEffects) {
  struct Order {
    std::u16string a, b;
    // 0xFFFF is -1 in 16 bits and means that the first item sorts before the second. The returned
    // value itself is positive, so a caller must not test it for being below zero.
    int code;
  };
  for (const Order& o : {Order{u"Budget", u"budget", 0}, Order{u"alpha", u"Beta", 0xFFFF},
                         Order{u"Zeta", u"beta", 1}, Order{u"", u"a", 0xFFFF}}) {
    SCOPED_TRACE(kel::Utf16ToUtf8(o.a) + " / " + kel::Utf16ToUtf8(o.b));
    // Both items carry the same ids, so the names alone decide the result.
    EXPECT_EQ(CompareItems({0, 1, false, o.a}, {0, 1, false, o.b}), o.code);
  }

  const VyxShellItem parent{0, 1, true, u"p"}, leaf{3, 1, false, u"l"};
  // The argument is the whole selection. The subfolder flag needs a single item whose hasChildren
  // is set; the other two flags do not depend on it.
  EXPECT_EQ(ItemAttributes({parent}), kAttrFolder | kAttrDropTarget | kAttrHasSubfolder);
  EXPECT_EQ(ItemAttributes({leaf}), kAttrFolder | kAttrDropTarget);
  EXPECT_EQ(ItemAttributes({parent, parent}), kAttrFolder | kAttrDropTarget) << "two items never show the expander";

  struct Icon {
    bool parentIsRoot;
    UINT flags;
    int index;
  };
  // The open flag changes the picture only below a theme: a folder goes from 2 to 11, while an
  // item directly under the root keeps 9.
  for (const Icon& i : {Icon{true, 0, 9}, Icon{true, kIconOpen, 9}, Icon{false, 0, 2}, Icon{false, kIconOpen, 11}}) {
    UINT out = 0;
    EXPECT_EQ(IconIndex(i.parentIsRoot, i.flags, &out), i.index);
    EXPECT_EQ(out, kIconFlagsOut);
  }

  // The return value and the effect are separate answers. In the row where the source allows only
  // a copy, a plain drag returns false and still reports a move as the effect.
  struct Drop {
    const char* what;
    bool accepted;
    DWORD keys, allowed;
    bool chosen;
    DWORD effect;
    HRESULT dragOver;
  };
  const Drop drops[] = {
      {"plain drag: a move", true, 0, kEffectCopy | kEffectMove, true, kEffectMove, E_FAIL},
      {"Ctrl: a copy", true, kKeyControl, kEffectCopy | kEffectMove, true, kEffectCopy, S_OK},
      {"Ctrl and Shift: no link", true, kKeyControl | kKeyShift, kEffectCopy | kEffectLink, false, kEffectNone,
       E_FAIL},
      {"Shift alone: a move", true, kKeyShift, kEffectMove, true, kEffectMove, E_FAIL},
      {"a move the source does not allow", true, 0, kEffectCopy, false, kEffectMove, E_FAIL},
      {"no file list: nothing", false, kKeyControl, kEffectCopy, false, kEffectNone, E_FAIL},
  };
  for (const Drop& d : drops) {
    SCOPED_TRACE(d.what);
    DWORD effect = 99;
    EXPECT_EQ(ChooseEffect(d.accepted, d.keys, d.allowed, effect), d.chosen);
    EXPECT_EQ(effect, d.effect);
    DWORD over = 99;
    // DragOverEffect is not told what the source allows, so it goes by the keys and the file list
    // alone. In these rows only Ctrl without Shift, over a file list, gives S_OK.
    EXPECT_EQ(DragOverEffect(d.accepted, d.keys, over), d.dragOver);
  }
}

TEST(ShellDropLists, NamesAreReadInsideTheBlockOrNotAtAll) {
  // 5 + 300 + 4 units make 309, so a reader with a fixed buffer of 260 units would cut this name.
  const std::u16string longName = u"/tmp/" + std::u16string(300, u'n') + u".txt";
  const std::string wide = kel::ole::MakeDropFiles({u"/tmp/a b;$(touch x).txt", u"/tmp/ü.txt", longName});
  std::string narrow(20, '\0');
  // The first four bytes of the 20-byte header give the offset of the names, here right behind it.
  // The zeros left at its end mark the names as single-byte text.
  narrow[0] = 20;
  // The zeros are added as single characters, because a literal with a zero inside would end there
  // when appended. The last one closes the list, the others each close a name.
  narrow += std::string("/tmp/one.txt") + '\0' + "/tmp/two.txt" + '\0' + '\0';
  struct Case {
    const char* what;
    std::string block;
    size_t size;
    std::vector<CString> paths;
  };
  // One bad end discards the whole list, including names that were complete before it. Two bytes
  // less removes the closing wide zero; ten bytes less also takes the last name's zero and its
  // final three letters, "txt".
  const Case cases[] = {
      {"wide names, each whole, also past 259 characters", wide, wide.size(),
       {u"/tmp/a b;$(touch x).txt", u"/tmp/ü.txt", CString(longName)}},
      {"narrow names", narrow, narrow.size(), {u"/tmp/one.txt", u"/tmp/two.txt"}},
      {"a list without its end", wide, wide.size() - 2, {}},
      {"cut inside a name", wide, wide.size() - 10, {}},
      {"a narrow list without its end", narrow, narrow.size() - 1, {}},
      {"a short header", wide, 12, {}},
      {"an empty list", std::string(20, '\0') + std::string(2, '\0'), 22, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadDropList(reinterpret_cast<const uint8_t*>(c.block.data()), c.size), c.paths);
  }
  // The header's offset pointing at the block's end, and far past it.
  std::string atEnd = wide;
  // Writes the block's size into the offset field, low byte first. The names would then start
  // where no byte is left to read.
  for (int i = 0; i < 4; ++i) atEnd[i] = static_cast<char>((wide.size() >> (8 * i)) & 0xFF);
  EXPECT_TRUE(ReadDropList(reinterpret_cast<const uint8_t*>(atEnd.data()), atEnd.size()).empty());
  std::string past = wide;
  // Together the two bytes make 0x7F7F, or 32639, while the block is well under a thousand bytes
  // long.
  past[0] = 0x7F;
  past[1] = 0x7F;
  EXPECT_TRUE(ReadDropList(reinterpret_cast<const uint8_t*>(past.data()), past.size()).empty());
}

class ShellTreeTest : public ManLightTestBase {
 protected:
  void SetUp() override {
    ManLightTestBase::SetUp();
    launcher.answer = false;
  }
  static std::vector<std::u16string> Names(const std::vector<VyxShellItem>& items) {
    std::vector<std::u16string> names;
    for (const VyxShellItem& i : items) names.push_back(i.name);
    return names;
  }
  // Returns a POSIX path; callers turn it into the program's own form with FromPosixPath before
  // importing it.
  std::string Put(const std::string& name, const std::string& bytes = "text") {
    const std::string path = disk + "/" + name;
    WriteFile(path, bytes);
    return path;
  }
  RecordingLauncher launcher;  // no manager program is started
  kel::ui::RecordingMessageBoxService boxes;
  // Declared after boxes on purpose: members are destroyed in reverse order, so the service in use
  // is put back before the recorder it points to goes away.
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  std::string disk = NewTempDir("disk");
};

// Builds Reports > 2026 > Q1 with a comment beside 2026, then walks down one level at a time,
// handing each listed item to the next EnumItems call.
TEST_F(ShellTreeTest, TheRootListsThemesAThemeItsTopFoldersAFolderItsSubfolders) {
  const long reports = AddFolder(man, u"Reports");
  const long y2026 = AddFolder(man, u"2026", reports);
  AddFolder(man, u"Q1", y2026);
  AddComment(man, u"not a folder", reports);

  const std::vector<VyxShellItem> themes = EnumItems(VyxShellItem(), kEnumFolders);
  ASSERT_FALSE(themes.empty());
  // The theme is looked up by its id, so the test does not depend on its place in the list or on
  // other themes being there.
  auto ours = std::find_if(themes.begin(), themes.end(), [&](const VyxShellItem& i) { return i.themeId == theme; });
  ASSERT_NE(ours, themes.end());
  EXPECT_EQ(ours->folderId, 0);
  EXPECT_TRUE(ours->hasChildren);

  const std::vector<VyxShellItem> top = EnumItems(*ours, kEnumFolders);
  auto reportsItem = std::find_if(top.begin(), top.end(), [&](const VyxShellItem& i) { return i.folderId == reports; });
  ASSERT_NE(reportsItem, top.end());
  EXPECT_EQ(reportsItem->themeId, theme);
  EXPECT_TRUE(reportsItem->hasChildren);
  for (const VyxShellItem& i : top) EXPECT_NE(i.folderId, y2026) << "a subfolder is not at the top";

  const std::vector<VyxShellItem> below = EnumItems(*reportsItem, kEnumFolders);
  ASSERT_EQ(below.size(), 1u) << "only folders are items of the tree";
  EXPECT_EQ(below[0].folderId, y2026);
  EXPECT_EQ(below[0].name, u"2026");
  EXPECT_TRUE(below[0].hasChildren);
  // Q1 is the only child of 2026 and has none itself. Using at(0) makes a missing Q1 throw instead
  // of reading past an empty list.
  const std::vector<VyxShellItem> leaf = EnumItems(EnumItems(below[0], kEnumFolders).at(0), kEnumFolders);
  EXPECT_TRUE(leaf.empty());

  EXPECT_TRUE(EnumItems(VyxShellItem(), 0x40).empty()) << "without the folders flag nothing is listed";
  // An item id read back enumerates as the item it was made from.
  const std::vector<uint8_t> id = MakeItemId(*reportsItem);
  VyxShellItem back;
  ASSERT_EQ(ReadItemIdList(id.data(), id.size(), back), S_OK);
  EXPECT_EQ(Names(EnumItems(back, kEnumFolders)), Names(below));
}

// Unlike EnumItems, which lists folders only, ViewArticles also returns notes and documents, but
// still only those directly inside the item.
TEST_F(ShellTreeTest, AViewShowsTheArticlesOfItsThemeOrFolder) {
  const long reports = AddFolder(man, u"Reports");
  const long y2026 = AddFolder(man, u"2026", reports);
  const long note = AddComment(man, u"Call the printer", reports);
  const std::string report = Put("report.txt");
  std::vector<long> stored;
  ASSERT_TRUE(ImportDropped(theme, reports, {FromPosixPath(report)}, &stored));
  ASSERT_EQ(stored.size(), 1u);

  // Keyed by id because the order of the rows is not part of what is tested. The size check must
  // come before the lookups, since operator[] adds an empty row for an id that is missing.
  std::map<long, VyxShellArticle> rows;
  for (const VyxShellArticle& row : ViewArticles({reports, theme, true, u"Reports"})) rows[row.id] = row;
  ASSERT_EQ(rows.size(), 3u) << "the subfolder, the note and the document";
  EXPECT_EQ(rows[y2026].type, QelDataMan::artFolder);
  EXPECT_EQ(rows[note].title, u"Call the printer");
  EXPECT_TRUE(rows[note].docLink.IsEmpty());
  EXPECT_EQ(rows[stored[0]].type, QelDataMan::artDocument);
  EXPECT_FALSE(rows[stored[0]].docLink.IsEmpty());
  EXPECT_EQ(ReadFile(ToPosixPath(rows[stored[0]].docLink)), "text");

  std::set<long> top;
  for (const VyxShellArticle& row : ViewArticles({0, theme, true, u"T"})) top.insert(row.id);
  EXPECT_TRUE(top.count(reports)) << "a theme shows its top-level articles";
  EXPECT_FALSE(top.count(y2026));
  EXPECT_FALSE(top.count(note));
  EXPECT_TRUE(ViewArticles(VyxShellItem()).empty()) << "the root shows themes, not articles";
}

TEST_F(ShellTreeTest, ADroppedListIsStoredUpToTheFirstFileThatCannotBe) {
  const long target = AddFolder(man, u"Inbox");
  const std::string first = Put("first.txt"), third = Put("third.txt");
  const std::string missing = disk + "/missing.txt";
  // The result covers the whole list, so it is false although the first file has been stored and
  // stays stored.
  EXPECT_FALSE(ImportDropped(theme, target, {FromPosixPath(first), FromPosixPath(missing), FromPosixPath(third)}));
  Relog();
  std::vector<std::string> linked;
  for (QelDataMan::MArticleEnumPtr e = man.GetArticles(QelDataMan::queryDocuments)->GetEnumerator(); e->MoveNext();) {
    linked.push_back(ToPosixPath(e->GetCurrent()->GetDocLink()));
    EXPECT_TRUE(IsFiledIn(e->GetCurrent()->GetID(), target));
  }
  EXPECT_EQ(linked, std::vector<std::string>{first}) << "the third file is not tried";

  // On a theme item (folder 0) the files are stored without a folder.
  EXPECT_TRUE(ImportDropped(theme, 0, {FromPosixPath(third)}));
  EXPECT_FALSE(ImportDropped(theme, 0, {})) << "an empty list fails";
  Relog();
  // The two are first.txt from the failed list and third.txt from the second call; the missing
  // file and the empty list added nothing.
  EXPECT_EQ(Articles(QelDataMan::artDocument), 2);
}

}  // namespace
}  // namespace kel::test
