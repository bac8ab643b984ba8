// Shared article and folder rules: comment titles, folder drops, shortcuts and
// sending to another theme.
#include <gtest/gtest.h>

#include "kelmirshare/controls/transfer/VyxClipboard.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/SharedStaff.h"
#include "platform/ui/MessageBox.h"
#include "tests/datamanager/ManLightTestUtil.h"

namespace {

using QelDataMan::MArticleEx;
using namespace KelmirSharedStaff;

// Drives the shared article and folder functions against the fixture's data manager and checks
// both what they return and which message boxes they raise. In the fixture tests a recorder takes
// the place of the message box service, so a refusal shows up as a recorded box whose text is
// matched to a string resource. The tests make their articles and folders first, then call the
// function and compare counts, relations or states. The recorder is cleared between the steps of a
// test, because its boxes add up otherwise. Tests that fill the clipboard also empty it at their
// end.
TEST(SharedStaff, CommentTitleFromAText) {
  const std::u16string seventy(70, u'a');
  // The 64th character is the blank before "rest". Cutting at 64 leaves 63 letters and that blank,
  // and the expected title has neither the blank nor the dots that the 70-letter text gets.
  std::u16string blankAt64(63, u'b');
  blankAt64 += u" rest of the line";
  // The title is the first line that has text: leading breaks and blanks are skipped, a tab
  // becomes one blank, and a lone \r ends the line just as \n does. Exactly 64 characters stay
  // whole, while 70 are cut to 64 plus three dots.
  struct Case {
    std::u16string text;
    std::u16string title;
  } cases[] = {
      {u"\r\n  first\tsecond\nnext line", u"first second"},
      {u"", u""},
      {u" \r\n ", u""},
      {seventy, std::u16string(64, u'a') + u"..."},
      {std::u16string(64, u'c'), std::u16string(64, u'c')},
      {blankAt64, std::u16string(63, u'b')},
      {u"one\rtwo", u"one"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetCommentTitle(c.text.c_str()), CString(c.title.c_str()));
}

class SharedStaffTest : public kel::test::ManLightTestBase {
 protected:
  // Files the new folder under the parent's children, or in the theme's folder list when parent is
  // 0. It returns the id, so callers open their own object on the folder.
  long Folder(const char16_t* title, long parent = 0) {
    MArticleEx folder(&man, MakeArticle(QelDataMan::artFolder, title).GetID());
    if (parent) {
      MArticleEx p(&man, parent);
      QelDataMan::CFolder(&p).GetChildren()->Add(folder);
    } else {
      man.GetArticles(QelDataMan::queryFolders)->Add(folder);
    }
    return folder.GetID();
  }
  // Compares only the first 20 characters of the resource, so a box still matches when its text
  // differs further on. The resource must not be empty, since an empty text is found in every box.
  size_t BoxesWith(int stringId) const {
    size_t n = 0;
    const std::u16string text = CStringResource(stringId).Str();
    for (const auto& box : recorder.Boxes()) n += box.text.find(text.substr(0, 20)) != std::u16string::npos;
    return n;
  }
  // Must stay declared before useRecorder: members are destroyed in reverse order, so the service
  // is switched back while the recorder still exists.
  kel::ui::RecordingMessageBoxService recorder;
  kel::ui::ScopedMessageBoxService useRecorder{&recorder};
};

// The folders form the chain Top, Child, Grand, with Other beside it. A drop is refused when it
// would change nothing (onto itself or its present parent, with -1 for the top level) or when the
// target lies below the dragged folder. Moving Grand up to Top is allowed because its parent is
// Child.
TEST_F(SharedStaffTest, FoldersAreNotDroppedIntoThemselvesTheirParentOrBelowThemselves) {
  const long top = Folder(u"Top");
  const long child = Folder(u"Child", top);
  const long grandChild = Folder(u"Grand", child);
  const long other = Folder(u"Other");
  struct Case {
    long a, b;
    bool possible;
    int message;
  } cases[] = {
      {top, top, false, 1016},       {top, -1, false, 1016},        {child, top, false, 1016},
      {top, grandChild, false, 1017}, {top, child, false, 1017},    {child, other, true, 0},
      {grandChild, top, true, 0},     {other, -1, false, 1016},
  };
  for (const Case& c : cases) {
    recorder.Clear();
    EXPECT_EQ(Folder_IsPossibleDropFolder(c.a, c.b, man), c.possible) << c.a << " into " << c.b;
    // A refusal tells the user once and an allowed drop tells nothing.
    ASSERT_EQ(recorder.Boxes().size(), c.message ? 1u : 0u);
  }
  EXPECT_TRUE(Folder_IsChild(12345, 12345, man));  // the same id, even when it does not exist
  // 0 is the exception to the rule that equal ids count as a child: it names no folder.
  EXPECT_FALSE(Folder_IsChild(0, 0, man));
  // The ancestor comes first, and the relation reaches over several levels: Grand is below Top by
  // way of Child.
  EXPECT_TRUE(Folder_IsChild(top, grandChild, man));
  EXPECT_FALSE(Folder_IsChild(grandChild, top, man));
}

TEST_F(SharedStaffTest, PastingShortcutsOfAFolderWithOthersOnlyTells) {
  const long folder = Folder(u"F");
  const long comment = MakeArticle(QelDataMan::artComment, u"C").GetID();
  // Counted after the originals are made, so a later difference comes from pasting alone.
  const long before = Articles(QelDataMan::artComment);
  PasteAsShortCut(std::vector<long>{comment, folder}, man, 0);
  ASSERT_EQ(recorder.Boxes().size(), 1u);
  EXPECT_EQ(BoxesWith(2271), 1u);
  EXPECT_EQ(Articles(QelDataMan::artComment), before);
  // Without a folder: one shortcut, filed into the target.
  recorder.Clear();
  PasteAsShortCut(std::vector<long>{comment}, man, folder);
  EXPECT_TRUE(recorder.Boxes().empty());
  // A shortcut to a comment is counted as a comment itself, so this number rises by one.
  EXPECT_EQ(Articles(QelDataMan::artComment), before + 1);
}

TEST_F(SharedStaffTest, PastingShortcutsFromTheClipboardFilesThemIntoTheTarget) {
  const long folder = Folder(u"Target");
  const long a = MakeArticle(QelDataMan::artComment, u"A").GetID();
  const long b = MakeArticle(QelDataMan::artComment, u"B").GetID();
  const long before = Articles(QelDataMan::artComment);
  // An empty clipboard pastes nothing.
  CVyxClipboard::EmptyClipboard();
  PasteAsShortCut(man, folder);
  EXPECT_EQ(Articles(QelDataMan::artComment), before);

  ASSERT_TRUE(CVyxClipboard().PutArticles(theme, std::vector<long>{a, b}));
  PasteAsShortCut(man, folder);
  EXPECT_TRUE(recorder.Boxes().empty());
  EXPECT_EQ(Articles(QelDataMan::artComment), before + 2);
  // The folder is new, so its two rows can only be the shortcuts of a and b.
  EXPECT_EQ(Count(kel::test::Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID1=%d AND RelType=2", static_cast<int>(folder))), 2);

  // The clipboard's items themselves, with a folder among them: only message 2271.
  ASSERT_TRUE(CVyxClipboard().PutArticles(theme, std::vector<long>{a, folder}));
  VyxClipboard::CItems items;
  ASSERT_TRUE(CVyxClipboard().GetArticles(items));
  PasteAsShortCut(items, man, 0);
  EXPECT_EQ(BoxesWith(2271), 1u);
  // The comment in the refused mix was not pasted either: one folder stops the whole paste.
  EXPECT_EQ(Articles(QelDataMan::artComment), before + 2);
  VyxClipboard::CRetItems copy;
  ASSERT_TRUE(CVyxClipboard().GetArticles(copy));
  // The folder was put in last and the items keep their order, so this leaves only a, and the
  // paste below adds one shortcut.
  copy.m_Items.pop_back();  // without the folder
  PasteAsShortCut(copy, man, 0);
  EXPECT_EQ(Articles(QelDataMan::artComment), before + 3);
  CVyxClipboard::EmptyClipboard();
}

TEST_F(SharedStaffTest, ClipboardItemsPassTheDocumentCheckOnlyWhenEveryFileIsThere) {
  const long comment = MakeArticle(QelDataMan::artComment, u"C").GetID();
  // A document whose linked file does not exist. The cases place it last and first, so the check
  // has to look past a good item and must not be satisfied by a later one.
  QelDataMan::MArticleExPtr doc = man.GetArticles(QelDataMan::queryDocuments)->New();
  doc->SetTitleUser(u"gone");
  doc->SetLinkUser(u"/no/such/file.txt");
  doc->Update();
  struct Case {
    std::vector<long> ids;
    bool exists;
  } cases[] = {{{comment}, true}, {{comment, doc->GetID()}, false}, {{doc->GetID(), comment}, false}};
  for (const Case& c : cases) {
    recorder.Clear();
    ASSERT_TRUE(CVyxClipboard().PutArticles(theme, c.ids));
    VyxClipboard::CItems items;
    ASSERT_TRUE(CVyxClipboard().GetArticles(items));
    EXPECT_EQ(Document_CheckExists(man, items, true), c.exists);
    EXPECT_EQ(BoxesWith(1536), c.exists ? 0u : 1u);  // told once: the check stops at the first failure
    EXPECT_EQ(Document_CheckExists(man, items, false), c.exists);
  }
  // The recorder was cleared at the start of the last case, so the one box is from the call with
  // true. The call with false gave the same answer silently.
  EXPECT_EQ(recorder.Boxes().size(), 1u);
  CVyxClipboard::EmptyClipboard();
}

TEST_F(SharedStaffTest, SendingAMixWithAFolderToAnotherThemeIsRefused) {
  const long folder = Folder(u"F");
  const long comment = MakeArticle(QelDataMan::artComment, u"C").GetID();
  SendToDiffTheme(nullptr, {comment, folder}, man);
  ASSERT_EQ(recorder.Boxes().size(), 1u);
  EXPECT_EQ(BoxesWith(2266), 1u);
  // Members ask first; No ends it.
  recorder.Clear();
  const long member = MakeArticle(QelDataMan::artMember, u"M").GetID();
  // Has to be queued before the call, because the question is asked and answered inside it.
  recorder.QueueAnswer(IDNO);
  SendToDiffTheme(nullptr, {comment, member}, man);
  ASSERT_EQ(recorder.Boxes().size(), 1u);
  EXPECT_EQ(BoxesWith(2268), 1u);
}

// A member can be deleted only once its shared state is shrOrphan, while a comment can be deleted
// as it is.
TEST_F(SharedStaffTest, MembersAndBusinessCasesAreDeletableOnlyWhenOrphaned) {
  MArticleEx member = MakeArticle(QelDataMan::artMember, u"M");
  EXPECT_FALSE(Article_IsDeletableArtType(member));
  member.SetSharedState(QelDataMan::shrOrphan);
  EXPECT_TRUE(Article_IsDeletableArtType(member));
  EXPECT_TRUE(Article_IsDeletableArtType(MakeArticle(QelDataMan::artComment, u"C")));
  EXPECT_EQ(AG_GetTaskName(4), CStringResArray(35002)[4]);
}

}  // namespace

namespace {

TEST_F(SharedStaffTest, MarkReadRemoveFromFoldersAndMissingDocuments) {
  MArticleEx comment(&man, MakeArticle(QelDataMan::artComment, u"C").GetID());
  comment.PutValue(0x20007L, 1L);
  comment.Update();
  Article_MarkRead(comment, false, nullptr);
  // Opens the article anew by its id, so the value comes from the store and not from the object
  // changed above.
  EXPECT_EQ(MArticleEx(&man, comment.GetID()).GetValueL(0x20007, -1), 0);

  const long a = Folder(u"A");
  const long b = Folder(u"B");
  // Two folders, so that a removal which stops after the first would be noticed.
  for (long f : {a, b}) {
    MArticleEx folder(&man, f);
    QelDataMan::CFolder(&folder).GetArticles(QelDataMan::queryAll)->Add(comment);
  }
  // Without this check the two expectations below would also pass if the filing had never worked.
  ASSERT_TRUE(IsFiledIn(comment.GetID(), a));
  Article_RemoveFromAllFolders(comment);
  EXPECT_FALSE(IsFiledIn(comment.GetID(), a));
  EXPECT_FALSE(IsFiledIn(comment.GetID(), b));

  EXPECT_TRUE(Document_CheckExists(man, comment.GetID(), true));  // not a document
  QelDataMan::MArticleExPtr doc = man.GetArticles(QelDataMan::queryDocuments)->New();
  doc->SetTitleUser(u"gone");
  doc->SetLinkUser(u"/no/such/file.txt");
  doc->Update();
  EXPECT_FALSE(Document_CheckExists(man, doc->GetID(), true));
  // One box in all: the comment passed without a message and the document was reported once.
  EXPECT_EQ(BoxesWith(1536), 1u);
}

}  // namespace
