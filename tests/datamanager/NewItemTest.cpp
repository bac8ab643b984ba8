// The choices a new item starts with (parents, category, copied permissions) and how
// they are applied once the item is stored; the reference-right check and the
// sharing of one's own new article that they rely on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/NewItem.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/PermTool.h"
#include "kelmirshare/services/ShareTool.h"
#include "platform/ui/MessageBox.h"
#include "tests/datamanager/ArticleTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;
using NewItem::CNewItemInit;
using NewItem::CNewItemInitKeyword;

// Nonzero on purpose: the cases below pass 0 to SetKeyWord for an item without a category, and
// then expect no CatAssign row.
constexpr long kCategory = 2;

// Runs the choices against a real database and reads the outcome back with SQL, so a test sees
// what was stored and not what an object in memory says. Message boxes go to a recorder, which
// lets a test count them and read their text.
class NewItemTest : public ArticleTestBase {
 protected:
  // Swaps the manager that the base class set up for an MManagerEx on the same file. The old one
  // logs out first, and the login at the end is needed because the new manager starts without one.
  void SetUp() override {
    ArticleTestBase::SetUp();
    // The front ends' data manager over the same database.
    m->Logout(true);
    auto facade = std::make_unique<MManagerEx>();
    // The qualified name picks MManager's own Open, whatever MManagerEx declares under that name.
    facade->MManager::Open(CString::FromUtf8(m.path).GetString());
    // Taken before the move, since a moved-from unique_ptr is null.
    man = facade.get();
    m.man = std::move(facade);
    LoginTo(theme);
  }

  // A stored article of the user's own.
  long Make(long type, const char16_t* title) { return MakeArticle(type, title).ArtID; }
  // A shared article of another role on which the user may only read.
  long MakeReadOnly(long type, const char16_t* title) {
    // The article starts as the user's own, so the creator has to change before the grant counts.
    // Once another role is the creator, the Read row is what the user has left, and the reference
    // right is missing.
    const long id = MakeArticle(type, title, shrPublished).ArtID;
    SetCreator(id, other);
    MArticleBase(m.get(), id).GrantPermission(me, prmRead);
    return id;
  }
  // A folder that shows the result of a stored query.
  long MakeSearchFolder(const char16_t* title) {
    // The stored query that names the folder as its holder is what tells it apart from a plain
    // folder. Without Update the query would exist in memory and the folder would still count as a
    // parent.
    const long id = Make(artFolder, title);
    CQuery query(m.get(), qcdUnread, queryDocuments);
    query.SetQueryHolder(id);
    query.Update();
    return id;
  }
  // Loads a fresh object, because one made before a change in the database may still hold the old
  // field values.
  MArticleEx Reread(long id) { return MArticleEx(m.get(), id); }

  // The direction matters: the parent is id1 and the item id2. Tests compare with 1 and not with
  // "some", so a relation written twice fails as well.
  long Relations(long id1, long id2, int type) {
    return Count(Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID1=%d AND ArtID2=%d AND RelType=%d",
                     static_cast<int>(id1), static_cast<int>(id2), type));
  }
  // Relations naming the article as the second one (filed in, related to).
  long ParentRelations(long id) {
    // The row that marks a top-level folder has the article as ArtID1, so it is not counted here.
    // A new folder at the top therefore has 0 parent relations.
    return Count(Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID2=%d", static_cast<int>(id)));
  }
  // Exactly one such row is asked for, so a folder entered twice at the top does not pass.
  bool IsTopLevel(long id) {
    return Count(Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID1=%d AND RelType=3", static_cast<int>(id))) == 1;
  }
  bool HasCategory(long id, long category) {
    return Count(Fmt(u"SELECT Count(*) FROM CatAssign WHERE ArtID=%d AND CatID=%d", static_cast<int>(id),
                     static_cast<int>(category))) == 1;
  }
  // The role's permission row on the article: {rights, flow}; {-1, -1} without one.
  std::pair<long, long> Perm(long articleId, long role) {
    // The lookup goes in two steps: SQL finds the id of the row, then the collection reads that
    // row into an object that gives the rights and the flow. The -1 pair keeps a missing row apart
    // from a row that grants nothing.
    auto v = QueryValue(m.Dao(), Fmt(u"SELECT PermID FROM Permission WHERE ArtID=%d AND RoleID=%d",
                                     static_cast<int>(articleId), static_cast<int>(role)));
    if (v.IsNull()) return {-1, -1};
    MPermissionEx row(m.get());
    MPermissionCol col(m.get());
    col.Initialize(m.get(), articleId);
    col.Read(v.Long(), row);
    return {row.GetPermission(), row.MPermissionBinder::GetFlowControl()};
  }
  // Counts the rows of every role, the user's own included, so 0 means that nothing was copied and
  // the item was not shared either.
  long PermRows(long articleId) {
    return Count(Fmt(u"SELECT Count(*) FROM Permission WHERE ArtID=%d", static_cast<int>(articleId)));
  }

  // Not owned: m.man holds the manager, and this pointer is set by SetUp.
  MManagerEx* man = nullptr;
  kel::ui::RecordingMessageBoxService boxes;
  // Declared after the recorder it points to. Members are destroyed in reverse order, so the
  // recorder is still alive when this one goes.
  kel::ui::ScopedMessageBoxService scopedBoxes{&boxes};
};

// ---- the choices themselves

TEST_F(NewItemTest, ConstructionFromArticlesHoldersAndCategories) {
  // Each way of naming a parent has to end in the same id list. Null holders simply give no
  // parent, while a folder facade that exists but has no article is an error.
  const long folder = Make(artFolder, u"Folder");
  MArticleEx article = Reread(folder);
  MArticleExPtr owned(new MArticleEx(Reread(folder)));

  CNewItemInit none;
  EXPECT_FALSE(none.IsParent());
  EXPECT_EQ(static_cast<VyxPermissionType>(none), prmEmpty);
  EXPECT_EQ(static_cast<VyxFlowControlType>(none), fcnEmpty);

  // Four forms of one folder: the article itself, the owning holder, the plain holder and a list
  // of ids.
  for (const CNewItemInit& init : {CNewItemInit(article), CNewItemInit(owned), CNewItemInit(MArticleExP(owned)),
                                   CNewItemInit(std::vector<long>{folder})})
    EXPECT_EQ(init.GetParentIds(), std::vector<long>{folder});
  EXPECT_NE(owned.get(), nullptr) << "the holder keeps its article";
  EXPECT_FALSE(CNewItemInit(MArticleExPtr()).IsParent());
  EXPECT_FALSE(CNewItemInit(MArticleExP()).IsParent());

  CFolder facade(&article);
  EXPECT_EQ(CNewItemInit(CFolderP(&facade)).GetParentIds(), std::vector<long>{folder});
  EXPECT_FALSE(CNewItemInit(CFolderP()).IsParent());
  // This facade is a valid object, unlike the null CFolderP above, so it is not taken as "no
  // parent" but ends in message 12000.
  CFolder empty;
  try {
    CNewItemInit init{CFolderP(&empty)};
    ADD_FAILURE() << "a folder facade without an article";
  } catch (const KelmirShare::QelErrDataManBuildMsg& e) {
    EXPECT_EQ(e.GetCode(), 12000);
  }

  // A category alone is not a parent, and both masks start empty. Set is overloaded on the two
  // enum types, so setting the rights leaves the flow mask as it was and the other way round.
  CNewItemInitKeyword keyword(kCategory);
  EXPECT_FALSE(keyword.IsParent());
  EXPECT_EQ(static_cast<VyxPermissionType>(keyword), prmEmpty);
  keyword.Set(prmRead);
  keyword.Set(fcnAlarm);
  EXPECT_EQ(static_cast<VyxPermissionType>(keyword), prmRead);
  EXPECT_EQ(static_cast<VyxFlowControlType>(keyword), fcnAlarm);
}

// The answer follows from the mask and the id list alone. No article is made for id 7, and
// clearing the parents turns the answer back to false although the mask is still set.
TEST_F(NewItemTest, CopyPermissionsNeedsAMaskAndAParent) {
  CNewItemInit init;
  init.Set(prmRead);
  EXPECT_FALSE(init.IsSetCopyPerm()) << "a mask without parents";
  init = CNewItemInit(std::vector<long>{7});
  EXPECT_FALSE(init.IsSetCopyPerm()) << "a parent without a mask";
  init.Set(prmRead);
  EXPECT_TRUE(init.IsSetCopyPerm());
  init.ClearParents();
  EXPECT_FALSE(init.IsSetCopyPerm());
}

// Starting from {a, b, a, 99}, removing {a, 99, 1234} takes the first a and the 99, ignores 1234,
// which is not in the list, and leaves {b, a}.
TEST_F(NewItemTest, RemoveFromParentsTakesOneOccurrenceOfEachIdAndDropsLoadedParents) {
  const long a = Make(artFolder, u"A");
  const long b = Make(artTask, u"B");
  CNewItemInit init(std::vector<long>{a, b, a, 99});
  // Loads the parents before the removal, so that the second title can show whether they were
  // dropped. The repeated folder is named twice, and 99, which has no article, adds nothing.
  EXPECT_EQ(init.GetParentTitle(*man), CString(u"A, B, A"));
  init.RemoveFromParents({a, 99, 1234});
  EXPECT_EQ(init.GetParentIds(), (std::vector<long>{b, a}));
  EXPECT_EQ(init.GetParentTitle(*man), CString(u"B, A")) << "the parents are loaded again";
}

// Loaded parents are told from newly loaded ones by deleting the folder's row in between: a title
// that still appears can only come from what was loaded earlier.
TEST_F(NewItemTest, ACopyTakesTheLoadedParentsOverAndAnAssignmentLoadsThemAgain) {
  const long folder = Make(artFolder, u"Projects");
  CNewItemInit source(std::vector<long>{folder});
  source.SetKeyWord(kCategory);
  source.Set(prmRead);
  source.Set(fcnNothify);
  // This call does the loading. The steps after the delete mean nothing without it, hence the
  // ASSERT.
  ASSERT_EQ(source.GetParentTitle(*man), CString(u"Projects"));
  // From now on only parents already loaded can still be shown.
  Sql(Fmt(u"DELETE FROM Article WHERE ArtID=%d", static_cast<int>(folder)));

  // Copy construction changes its source: the loaded parents move to the copy, while the ids stay
  // in both.
  CNewItemInit copy(source);
  EXPECT_EQ(copy.GetParentTitle(*man), CString(u"Projects")) << "taken over";
  EXPECT_EQ(source.GetParentTitle(*man), CString()) << "the source loads again and finds nothing";
  EXPECT_EQ(source.GetParentIds(), std::vector<long>{folder});

  // Declared first and assigned in a second statement, because "CNewItemInit assigned = copy"
  // would run the copy constructor instead.
  CNewItemInit assigned;
  assigned = copy;
  EXPECT_EQ(assigned.GetParentIds(), std::vector<long>{folder});
  EXPECT_EQ(static_cast<VyxPermissionType>(assigned), prmRead);
  EXPECT_EQ(static_cast<VyxFlowControlType>(assigned), fcnNothify);
  EXPECT_EQ(assigned.GetParentTitle(*man), CString()) << "assignment copies the choices only";
  EXPECT_EQ(copy.GetParentTitle(*man), CString(u"Projects")) << "the assigned-from object keeps its parents";
}

// An empty title is skipped together with its separator: first, empty and third give "First,
// Third" with one comma.
TEST_F(NewItemTest, ParentTitlesLeaveOutEmptyTitlesAndSearchFolders) {
  const long first = Make(artFolder, u"First");
  const long empty = Make(artTask, u"");
  const long third = Make(artDocument, u"Third");
  const long search = MakeSearchFolder(u"Unread");
  EXPECT_EQ(CNewItemInit(std::vector<long>{first, empty, third}).GetParentTitle(*man), CString(u"First, Third"));
  EXPECT_EQ(CNewItemInit(std::vector<long>{search}).GetParentTitle(*man), CString());
  EXPECT_EQ(CNewItemInit().GetParentTitle(*man), CString());
}

// The check is all or nothing. With {a, refused, c} the two usable parents go too, and the user
// sees one message that names the refused folder.
TEST_F(NewItemTest, CheckParentPermClearsAllParentsWhenOneIsRefused) {
  const long a = Make(artFolder, u"Mine");
  const long refused = MakeReadOnly(artFolder, u"Theirs");
  const long c = Make(artTask, u"Also mine");

  CNewItemInit allowed(std::vector<long>{a, c});
  EXPECT_TRUE(allowed.CheckParentPerm(*man));
  EXPECT_EQ(allowed.GetParentIds(), (std::vector<long>{a, c}));
  EXPECT_TRUE(boxes.Boxes().empty());

  CNewItemInit init(std::vector<long>{a, refused, c});
  // Loads the parents first, so that the empty title after the check shows that they were dropped
  // along with the ids.
  ASSERT_EQ(init.GetParentTitle(*man), CString(u"Mine, Theirs, Also mine"));
  EXPECT_FALSE(init.CheckParentPerm(*man));
  EXPECT_FALSE(init.IsParent());
  EXPECT_EQ(init.GetParentTitle(*man), CString()) << "the loaded parents went too";
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_NE(boxes.Boxes()[0].text.find(u"\"Theirs\""), std::u16string::npos);
  // The caption carries the number of the message; ReferenceRightChecks builds the same text from
  // string 1518.
  EXPECT_NE(boxes.Boxes()[0].caption.find(u"1518"), std::u16string::npos);
}

// ---- applying the choices

TEST_F(NewItemTest, WithoutParentsAFolderGoesToTheTopAndOtherItemsGetOnlyTheirCategory) {
  // The result is true when the item got a place or a category. A document with neither gives
  // false, with category 2 it gives true and still has no place, and a folder gives true either
  // way because it goes to the top level.
  struct Case {
    long type;
    long keyword;
    bool result;
    bool topLevel;
  } cases[] = {
      {artDocument, 0, false, false},
      {artDocument, kCategory, true, false},
      {artFolder, 0, true, true},
      {artFolder, kCategory, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " keyword " << c.keyword);
    // A new item for each case, since relations and categories of an earlier case would stay on
    // the old one.
    MArticleEx item = MakeArticle(c.type, u"New");
    CNewItemInit init;
    init.SetKeyWord(c.keyword);
    EXPECT_EQ(init.InitItem(item), c.result);
    EXPECT_EQ(IsTopLevel(item.ArtID), c.topLevel);
    EXPECT_EQ(ParentRelations(item.ArtID), 0);
    EXPECT_EQ(HasCategory(item.ArtID, kCategory), c.keyword != 0);
  }
}

// Neither a deleted article nor a folder showing a query result can take an item. The new item is
// treated as if it had no parents: a folder goes to the top, a document stays unfiled and the
// result is false.
TEST_F(NewItemTest, ASearchFolderOrAMissingArticleIsNoParent) {
  const long search = MakeSearchFolder(u"Unread");
  const long gone = Make(artFolder, u"Gone");
  Sql(Fmt(u"DELETE FROM Article WHERE ArtID=%d", static_cast<int>(gone)));

  MArticleEx folder = MakeArticle(artFolder, u"New folder");
  EXPECT_TRUE(CNewItemInit(std::vector<long>{gone, search}).InitItem(folder));
  EXPECT_TRUE(IsTopLevel(folder.ArtID));
  EXPECT_EQ(ParentRelations(folder.ArtID), 0);

  MArticleEx doc = MakeArticle(artDocument, u"New document");
  EXPECT_FALSE(CNewItemInit(std::vector<long>{search}).InitItem(doc));
  EXPECT_EQ(ParentRelations(doc.ArtID), 0);
  EXPECT_EQ(Relations(search, doc.ArtID, relReferedBy), 0);
}

// Each parent's permission rows are cut down by the masks of the new item. The folder's prmAll row
// becomes read and reference, while the task's read and write row keeps only read, as write is not
// in the mask.
TEST_F(NewItemTest, FolderAndTaskParentsFileRelateAndCopyMaskedPermissions) {
  const long folder = Make(artFolder, u"Folder");
  const long task = Make(artTask, u"Task");
  MArticleBase(m.get(), folder).CreateNewPerm(other, prmAll, fcnAll);
  MArticleBase(m.get(), task).CreateNewPerm(group, static_cast<VyxPermissionType>(prmRead | prmWrite), fcnAlarm);

  MArticleEx doc = MakeArticle(artDocument, u"Report");
  CNewItemInit init(std::vector<long>{folder, task});
  init.Set(static_cast<VyxPermissionType>(prmRead | prmReference));
  init.Set(static_cast<VyxFlowControlType>(fcnNothify | fcnAlarm));
  EXPECT_TRUE(init.InitItem(doc)) << "filed in a folder";
  // The kind of relation depends on the item too: a document in a folder gets relReferedBy, while
  // a folder in a folder gets relParentOf, as the second half shows.
  EXPECT_EQ(Relations(folder, doc.ArtID, relReferedBy), 1);
  EXPECT_EQ(Relations(task, doc.ArtID, relReferedBy), 1);
  EXPECT_FALSE(IsTopLevel(doc.ArtID));
  EXPECT_EQ(Perm(doc.ArtID, other), std::make_pair(long{prmRead | prmReference}, long{fcnNothify | fcnAlarm}));
  EXPECT_EQ(Perm(doc.ArtID, group), std::make_pair(long{prmRead}, long{fcnAlarm}));
  // The mask does not limit the user's own row: the creator has every right although only read and
  // reference were asked for.
  EXPECT_EQ(Perm(doc.ArtID, me).first, prmAll) << "shared as the user's own";
  EXPECT_EQ(Reread(doc.ArtID).ArtShareState, shrPublished);

  // A new folder under the same parents becomes a subfolder; without a mask nothing
  // is copied.
  MArticleEx sub = MakeArticle(artFolder, u"Sub");
  EXPECT_TRUE(CNewItemInit(std::vector<long>{folder, task}).InitItem(sub));
  EXPECT_EQ(Relations(folder, sub.ArtID, relParentOf), 1);
  EXPECT_EQ(Relations(task, sub.ArtID, relReferedBy), 1);
  EXPECT_FALSE(IsTopLevel(sub.ArtID));
  EXPECT_EQ(PermRows(sub.ArtID), 0);
}

// A false result does not mean that nothing was written. The document is related to the task and
// still reported as false, because a task is no place to file it.
TEST_F(NewItemTest, ATaskAsOnlyParentRelatesTheItemWithoutFilingIt) {
  const long task = Make(artTask, u"Task");
  MArticleEx doc = MakeArticle(artDocument, u"Notes");
  EXPECT_FALSE(CNewItemInit(std::vector<long>{task}).InitItem(doc)) << "no folder took it";
  EXPECT_EQ(Relations(task, doc.ArtID, relReferedBy), 1);

  MArticleEx folder = MakeArticle(artFolder, u"Folder for the task");
  EXPECT_TRUE(CNewItemInit(std::vector<long>{task}).InitItem(folder));
  EXPECT_EQ(Relations(task, folder.ArtID, relReferedBy), 1);
  EXPECT_TRUE(IsTopLevel(folder.ArtID)) << "a folder still needs its place in the tree";
}

// For a message the parents and the mask are ignored, even with a folder that would otherwise file
// it and pass on its rows. The result then depends on the category alone.
TEST_F(NewItemTest, AnInternalMessageGetsOnlyItsCategory) {
  const long folder = Make(artFolder, u"Folder");
  MArticleBase(m.get(), folder).CreateNewPerm(other, prmAll, fcnAll);
  for (long keyword : {0L, kCategory}) {
    SCOPED_TRACE(keyword);
    MArticleEx message = MakeArticle(artVOX, u"Hello");
    CNewItemInit init(std::vector<long>{folder});
    init.Set(prmAll);
    init.SetKeyWord(keyword);
    EXPECT_EQ(init.InitItem(message), keyword != 0);
    EXPECT_EQ(ParentRelations(message.ArtID), 0);
    EXPECT_FALSE(IsTopLevel(message.ArtID));
    EXPECT_EQ(PermRows(message.ArtID), 0);
    EXPECT_EQ(Reread(message.ArtID).ArtShareState, shrNotPublished);
    EXPECT_EQ(HasCategory(message.ArtID, kCategory), keyword != 0);
  }
}

// InitItem files nothing under a parent the user may not reference, and takes no
// permissions from it; the other parents are used as usual.
TEST_F(NewItemTest, AParentTheUserMayNotReferenceIsLeftOut) {
  const long theirs = MakeReadOnly(artFolder, u"Theirs");
  const long theirTask = MakeReadOnly(artTask, u"Their task");
  const long mine = Make(artFolder, u"Mine");
  // This role has a row on the refused folder but none on the user's own, so a row for it on the
  // new item could only have come from the refused one.
  const long third = AddRole(theme, u"Third", false);
  MArticleBase(m.get(), theirs).CreateNewPerm(third, prmAll, fcnEmpty);
  MArticleBase(m.get(), mine).CreateNewPerm(other, prmRead, fcnEmpty);

  MArticleEx doc = MakeArticle(artDocument, u"Report");
  // The refused parents stand first, so the test also shows that a refusal does not end the walk
  // before the usable folder is reached.
  CNewItemInit init(std::vector<long>{theirs, theirTask, mine});
  init.Set(prmAll);
  EXPECT_TRUE(init.InitItem(doc));
  EXPECT_EQ(Relations(mine, doc.ArtID, relReferedBy), 1);
  EXPECT_EQ(Relations(theirs, doc.ArtID, relReferedBy), 0);
  EXPECT_EQ(Relations(theirTask, doc.ArtID, relReferedBy), 0);
  EXPECT_EQ(Perm(doc.ArtID, other).first, prmRead);
  EXPECT_EQ(Perm(doc.ArtID, third).first, -1) << "nothing taken from the refused folder";
  EXPECT_TRUE(boxes.Boxes().empty()) << "no message while applying";

  MArticleEx folder = MakeArticle(artFolder, u"New folder");
  EXPECT_TRUE(CNewItemInit(std::vector<long>{theirs}).InitItem(folder));
  EXPECT_EQ(Relations(theirs, folder.ArtID, relParentOf), 0);
  EXPECT_TRUE(IsTopLevel(folder.ArtID)) << "with no usable folder it goes to the top level";
}

// ---- the checks and the sharing step used above

TEST_F(NewItemTest, ReferenceRightChecks) {
  // The flag asks for a message on refusal. A missing article is refused without one even when the
  // flag is set, and an empty list passes, as there is nothing to refuse.
  const long mine = Make(artTask, u"Mine");
  const long theirs = MakeReadOnly(artTask, u"Theirs");
  const long theirsToo = MakeReadOnly(artDocument, u"Theirs too");

  EXPECT_TRUE(PermTool::CheckPerm(Reread(theirs), prmEmpty, 0)) << "no bits asked";
  EXPECT_TRUE(PermTool::CheckPerm(Reread(theirs), prmRead, 0));
  EXPECT_FALSE(PermTool::CheckPerm(Reread(theirs), static_cast<VyxPermissionType>(prmRead | prmReference), 0));

  EXPECT_TRUE(PermTool::IsPossibleChgRel(Reread(mine), true));
  EXPECT_FALSE(PermTool::IsPossibleChgRel(Reread(theirs), false));
  EXPECT_FALSE(PermTool::IsPossibleChgRel(*man, 4711, true)) << "no such article";
  EXPECT_TRUE(boxes.Boxes().empty());

  EXPECT_TRUE(PermTool::IsPossibleChgRel(*man, std::vector<long>{}, true));
  // With {mine, theirsToo, theirs} the first passes and the second is refused, so the one box
  // names "Theirs too" and the last id is not reported.
  EXPECT_FALSE(PermTool::IsPossibleChgRel(*man, std::vector<long>{mine, theirsToo, theirs}, true));
  ASSERT_EQ(boxes.Boxes().size(), 1u) << "the first refusal ends the check";
  CString expected;
  expected.Format(CString(CStringResource(1518)).GetString(), u"Theirs too");
  EXPECT_EQ(boxes.Boxes()[0].text, std::u16string(expected.GetString()));
}

// A true result does not prove that a row was written: for an article of another creator the call
// succeeds and leaves the permission table alone.
TEST_F(NewItemTest, InitSharedArtGivesTheCreatorEveryRight) {
  MArticleEx own = MakeArticle(artDocument, u"Own");
  EXPECT_TRUE(ShareTool::InitSharedArt(own));
  EXPECT_EQ(Perm(own.ArtID, me).first, prmAll);

  MArticleEx foreign = MakeArticle(artDocument, u"Foreign");
  SetCreator(foreign.ArtID, other);
  EXPECT_TRUE(ShareTool::InitSharedArt(foreign));
  EXPECT_EQ(PermRows(foreign.ArtID), 0);
}

}  // namespace
}  // namespace kel::test
