// The folder facade: the folder tree and its queries, search folders, the inbox and
// the theme's start folder, item positions, permissions passed down the tree (in
// full and as a difference), moving, deleting and cloning folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/StringRes.h"
#include "tests/datamanager/ArticleTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;
using FolderTitles = std::vector<std::string>;

// The protected steps the public operations are made of.
class FolderSteps : public CFolder {
 public:
  // Hands the article on to CFolder and adds no state; the class exists for the using lines below,
  // which make protected steps callable from the tests.
  explicit FolderSteps(MArticleEx* article) : CFolder(article) {}
  using CFolder::CanDelArticle;
  using CFolder::CopyPermissionsDiff;
  using CFolder::CopySubFolders;
  using CFolder::IsChild;
};

// Builds small folder trees in the database, runs the folder facade on them and checks the stored
// rows. A folder's place is a Relation row: relRoot with 0 as the second article at the top level,
// relParentOf from parent to child below it. Filed articles hang on the folder by another relation
// type, so subfolders and contents can be told apart. Permission rows and relations have change
// records of their own, and several tests depend on who made such a record and whether it was
// synchronised.
class FolderTest : public ArticleTestBase {
 protected:
  // Parent 0 puts the folder at the top level; another id makes it a subfolder. The article is
  // stored first, because the relation needs its id.
  MArticleEx Folder(const CString& title, long parent = 0) {
    MArticleEx f = MakeArticle(artFolder, title);
    MArticleCol(m.get(), queryFolders, parent).Add(f);
    return f;
  }
  MArticleEx Item(long type, const CString& title, long folder) {
    MArticleEx a = MakeArticle(type, title);
    MArticleCol(m.get(), queryAll, folder).Add(a);
    return a;
  }
  MArticleEx Read(long id) { return MArticleEx(m.get(), id); }
  // A document filed under the e-mail, with property 64 set unless mark is -1.
  MArticleEx Attach(long mailId, const CString& title, long mark) {
    // A mark of -1 leaves the property out altogether, which is not the same case as a stored 0:
    // without the property the document still counts as an attachment.
    MArticleEx doc = MakeArticle(artDocument, title);
    if (mark != -1) {
      doc.PutValue(propAttachment, mark);
      doc.Update();
    }
    MArticleCol(m.get(), queryDocuments, mailId).Add(doc);
    return doc;
  }
  // Top, its subfolder Sub and Sub's subfolder SubSub.
  struct Tree {
    MArticleEx top, sub, subsub;
  };
  Tree MakeTree() {
    MArticleEx top = Folder(u"Top");
    MArticleEx sub = Folder(u"Sub", top.ArtID);
    MArticleEx subsub = Folder(u"SubSub", sub.ArtID);
    return {top, sub, subsub};
  }
  // Sorted, so the tests compare which articles are listed and do not depend on the order of the
  // query.
  static FolderTitles TitlesOf(MArticleEnum& e) {
    FolderTitles t;
    for (const MArticleEx& a : e.GetItems()) t.push_back(a.ArtTitle.Get().ToUtf8());
    std::sort(t.begin(), t.end());
    return t;
  }
  static FolderTitles TitlesOf(const MArticleCol& col) {
    MArticleEnumPtr e = col.GetEnumerator();
    return TitlesOf(*e);
  }
  // Change records of permissions are kept under the row's own id, so tests need it to look them
  // up.
  long PermID(long articleId, long role) {
    return Count(Fmt(u"SELECT PermID FROM Permission WHERE ArtID=%d AND RoleID=%d", static_cast<int>(articleId),
                     static_cast<int>(role)));
  }
  // Writes a role's row on an article with its change record.
  void Grant(long articleId, long role, long rights) {
    MPermissionRecord row(m.get());
    // Looks for the role's row on the article first: an existing row is loaded and its rights
    // replaced, so granting twice does not add them up or make a second row.
    if (row.GetRecord().ExecQuery(100, articleId, role))
      row.BindGet();
    else
      row.Init(articleId, role);
    row.SetPermission(static_cast<VyxPermissionType>(rights));
    row.UpdateTracked();
  }
  // The article shared, made by the other member, the user holding only these rights.
  void OthersArticle(long articleId, long myRights) {
    Sql(Fmt(u"UPDATE Article SET ArtShareState=1 WHERE ArtID=%d", static_cast<int>(articleId)));
    SetCreator(articleId, other);
    Grant(articleId, me, myRights);
  }
  // The rows are held in memory, so the result keeps the state of this moment while the
  // permissions in the database change.
  MPermissionEnum RowsOfArticle(long articleId) {
    MPermissionEnum rows(m.get());
    MPermissionCol col(m.get());
    col.Initialize(m.get(), articleId);
    col.GetEnumerator(rows);
    return rows;
  }
  long Articles(long id) { return Count(Fmt(u"SELECT Count(*) FROM Article WHERE ArtID=%d", static_cast<int>(id))); }
};

// ---------------------------------------------------------------------------
// The theme's start folder.

TEST_F(FolderTest, TheStartFolderIsTheSettingElseAFolderMarkedAsTopPage) {
  MArticleEx top(m.get());
  EXPECT_FALSE(CFolder::GetDefaultThemeTop(m.get(), top)) << "no setting, no marked folder";

  MArticleEx start = Folder(u"Start");
  MArticleEx marked = Folder(u"Marked");
  Folder(u"Plain");
  // The setting is tried before the marks: Marked is not marked yet, and Start is found by its id
  // alone.
  m->PutThemeSetting(kSettingDefaultThemeTop, start.ArtID);
  ASSERT_TRUE(CFolder::GetDefaultThemeTop(m.get(), top));
  EXPECT_EQ(top.ArtID, start.ArtID);
  EXPECT_EQ(top.GetPMan(), m.get());

  // A setting naming no article, or a deleted one, falls back to the marked folders
  // (property 72 or 69 set to 1).
  m->PutThemeSetting(kSettingDefaultThemeTop, 99999L);
  EXPECT_FALSE(CFolder::GetDefaultThemeTop(m.get(), top)) << "nothing is marked yet";
  for (long prop : {72L, 69L}) {
    SCOPED_TRACE(prop);
    // Clears the mark of the round before, so each round shows that one of the two properties is
    // enough by itself.
    Sql(u"DELETE FROM ArtPropertyValue WHERE PropID IN (69, 72)");
    MArticleEx f = Read(marked.ArtID);
    f.PutValue(prop, 1L);
    f.Update();
    MArticleEx found(m.get());
    ASSERT_TRUE(CFolder::GetDefaultThemeTop(m.get(), found));
    EXPECT_EQ(found.ArtID, marked.ArtID);
  }
  m->PutThemeSetting(kSettingDefaultThemeTop, start.ArtID);
  // The setting names Start again, but the article is now hidden with 2 and no longer counts, so
  // the search goes on to the marked folder.
  Sql(Fmt(u"UPDATE Article SET ArtHidden=2 WHERE ArtID=%d", static_cast<int>(start.ArtID)));
  MArticleEx found(m.get());
  ASSERT_TRUE(CFolder::GetDefaultThemeTop(m.get(), found));
  EXPECT_EQ(found.ArtID, marked.ArtID) << "a deleted start folder is passed over";
  // The second round of the loop left property 69 set to 1. Reading it here shows that the
  // caller's object was given the found folder's values along with its id.
  EXPECT_EQ(found.GetValueL(69, 0), 1) << "the values are the found folder's";

  // Marked folders of another theme do not count.
  const long second = AddTheme(u"Second", stGlobal, 0);
  LoginTo(second);
  EXPECT_FALSE(CFolder::GetDefaultThemeTop(m.get(), found));
}


// ---------------------------------------------------------------------------
// The facade, its flags and the tree.

TEST_F(FolderTest, TheFacadeTakesFoldersOnlyAndKeepsItsFlags) {
  MArticleEx event = MakeArticle(artEvent, u"Event");
  // The constructor takes the event without complaint; the type is checked by SetPArt, which fails
  // with 12049.
  CFolder onEvent(&event);
  EXPECT_EQ(DataManErrorOf([&] { onEvent.SetPArt(&event); }), 12049);
  EXPECT_EQ(DataManErrorOf([&] { CFolder().GetParentID(); }), 12000);
  EXPECT_EQ(DataManErrorOf([&] { CFolder().SetInbox(true); }), 12000);

  MArticleEx art = Folder(u"Folder");
  CFolder folder;
  folder.SetPArt(&art);
  EXPECT_EQ(folder.GetView(), 0);
  EXPECT_FALSE(folder.IsMonitoring());
  EXPECT_FALSE(folder.IsImpPresentFiles());
  EXPECT_FALSE(folder.IsInbox());
  folder.SetView(1);
  folder.SetMonitoring(true);
  folder.SetImpPresentFiles(true);
  folder.SetInbox(true);
  folder.Update();

  // Read into a second object, so the flags seen here come from the database and not from the
  // object they were set on.
  MArticleEx again = Read(art.ArtID);
  CFolder stored(&again);
  EXPECT_EQ(stored.GetView(), 1);
  EXPECT_TRUE(stored.IsMonitoring());
  EXPECT_TRUE(stored.IsImpPresentFiles());
  EXPECT_TRUE(stored.IsInbox());
  stored.SetMonitoring(false);
  stored.SetImpPresentFiles(false);
  // The default -1 tells a stored 0 from a missing value: switching off keeps the property.
  EXPECT_EQ(again.GetValueL(propFolderMonitoring, -1), 0) << "switched off is stored as 0";
  EXPECT_EQ(again.GetValueL(propFolderImpPresent, -1), 0);
  stored.SetInbox(false);
  EXPECT_TRUE(again.ArtReference.Get().IsEmpty());
  // The inbox is recognised by the text in ArtReference. SetInbox(false) empties it, and a
  // different text there does not make the folder an inbox.
  again.ArtReference = CString(u"Inbox");
  EXPECT_FALSE(stored.IsInbox()) << "only the exact text marks the inbox";

  CFolderPtr owned(new CFolder(&art));
  CFolderP borrowed(owned.GetRef());
  EXPECT_EQ(borrowed->GetEntID(), art.ArtID);
}

TEST_F(FolderTest, ParentsChildrenFiledArticlesAndWhatLiesBelow) {
  MArticleEx top = Folder(u"Top");
  MArticleEx mid = Folder(u"Mid", top.ArtID);
  MArticleEx leaf = Folder(u"Leaf", mid.ArtID);
  MArticleEx side = Folder(u"Side", top.ArtID);
  MArticleEx task = Item(artTask, u"Task", mid.ArtID);
  Item(artDocument, u"Doc", mid.ArtID);
  Item(artTask, u"Side task", side.ArtID);

  CFolder topF(&top), midF(&mid), leafF(&leaf), sideF(&side);
  EXPECT_TRUE(topF.IsRoot());
  EXPECT_FALSE(midF.IsRoot());
  EXPECT_EQ(topF.GetParentID(), 0);
  EXPECT_EQ(midF.GetParentID(), top.ArtID);
  EXPECT_EQ(leafF.GetParentID(), mid.ArtID);
  EXPECT_TRUE(midF.IsHasChildren());
  EXPECT_FALSE(leafF.IsHasChildren());
  EXPECT_FALSE(sideF.IsHasChildren()) << "filed articles are no children";

  EXPECT_EQ(TitlesOf(*topF.GetChildren()), (FolderTitles{"Mid", "Side"}));
  EXPECT_EQ(TitlesOf(*midF.GetChildren()), (FolderTitles{"Leaf"}));
  EXPECT_EQ(TitlesOf(*midF.GetArticles(queryTasks)), (FolderTitles{"Task"}));
  // Kinds are bits and can be combined. queryAll brings the subfolder Leaf as well as the filed
  // articles, as the next check shows.
  EXPECT_EQ(TitlesOf(*midF.GetArticles(queryTasks | queryDocuments)), (FolderTitles{"Doc", "Task"}));
  MArticleCol everything(m.get());
  midF.GetArticles(everything, queryAll);
  EXPECT_EQ(TitlesOf(everything), (FolderTitles{"Doc", "Leaf", "Task"}));
  // The folder's articles file what is added to them.
  MArticleEx url = MakeArticle(artURL, u"Url");
  midF.GetArticles(queryUrls)->Add(url);
  EXPECT_EQ(Relations(mid.ArtID, url.ArtID, relReferedBy), 1);

  FolderSteps steps(&top);
  // The first id is the upper folder and the second the one looked for below it, at whatever
  // depth: Leaf lies two steps under Top. A folder does not lie below itself.
  EXPECT_TRUE(steps.IsChild(top.ArtID, leaf.ArtID));
  EXPECT_TRUE(steps.IsChild(top.ArtID, side.ArtID));
  EXPECT_FALSE(steps.IsChild(mid.ArtID, side.ArtID));
  EXPECT_FALSE(steps.IsChild(leaf.ArtID, top.ArtID));
  EXPECT_FALSE(steps.IsChild(top.ArtID, top.ArtID));
  EXPECT_FALSE(steps.IsChild(mid.ArtID, task.ArtID)) << "filed articles do not lie below";
  // Hiding Mid cuts the path Top -> Mid -> Leaf, although Leaf itself is not hidden. It is shown
  // again for the ring test that follows.
  Sql(Fmt(u"UPDATE Article SET ArtHidden=1 WHERE ArtID=%d", static_cast<int>(mid.ArtID)));
  EXPECT_FALSE(steps.IsChild(top.ArtID, leaf.ArtID)) << "hidden folders are not walked";
  Sql(Fmt(u"UPDATE Article SET ArtHidden=0 WHERE ArtID=%d", static_cast<int>(mid.ArtID)));

  // Two places taken on two machines can close a ring: the walk still ends.
  MArticleBase::CreateRelation(m.get(), leaf.ArtID, top.ArtID, relParentOf, CString());
  // The ring is Top -> Mid -> Leaf -> Top. An id that is not in it forces the walk through every
  // folder, so it ends just when folders already seen are not entered again. Side is then reached
  // from Leaf by way of Top.
  EXPECT_FALSE(steps.IsChild(top.ArtID, 99999));
  EXPECT_TRUE(steps.IsChild(leaf.ArtID, side.ArtID));
}

TEST_F(FolderTest, ASearchFolderListsItsStoredQueryWhateverKindsAreAsked) {
  MArticleEx plain = Folder(u"Plain");
  MArticleEx search = Folder(u"Search");
  Item(artTask, u"Filed task", plain.ArtID);
  MakeArticle(artContact, u"Contact");
  MakeArticle(artTask, u"Loose task");
  CQuery stored(m.get(), qcdEveryThing, queryContacts);
  // The holder's id ties the query to the folder and is what makes it a search folder.
  stored.SetQueryHolder(search.ArtID);
  stored.Update();

  MArticleEx searchArt = Read(search.ArtID);
  CFolder searchF(&searchArt);
  // Tasks and documents are asked for, but the stored query selects contacts, and its own kind
  // wins each time. The filed task and the loose task must not appear.
  for (long kinds : {static_cast<long>(queryTasks), static_cast<long>(queryAll), static_cast<long>(queryDocuments)})
    EXPECT_EQ(TitlesOf(*searchF.GetArticles(kinds)), (FolderTitles{"Contact"})) << kinds;
  CQueryPtr query = searchF.GetQuery();
  EXPECT_EQ(query->Code, qcdEveryThing);
  EXPECT_EQ(query->ArtType, queryContacts);
  EXPECT_EQ(query->GetQueryHolder(), search.ArtID);

  CFolder plainF(&plain);
  CQuery empty;
  // A folder without a stored query is no error: the caller's object comes back empty, with the
  // folder as its parent and the folder's manager, ready to be filled and used.
  plainF.GetQuery(empty);
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_TRUE(empty.XMLQuery.IsEmpty());
  EXPECT_EQ(empty.Code, qcdUndefined);
  EXPECT_EQ(empty.ParentID, plain.ArtID);
  EXPECT_EQ(empty.GetPMan(), m.get());
  EXPECT_EQ(TitlesOf(*plainF.GetArticles(queryTasks)), (FolderTitles{"Filed task"}));
}

TEST_F(FolderTest, ThePositionOfAnItemIsKeptInItsRelation) {
  MArticleEx folder = Folder(u"Folder");
  MArticleEx task = Item(artTask, u"Task", folder.ArtID);
  CFolder f(&folder);
  CRectPtr rect = f.GetPosition(task.ArtID);
  // A filed item whose position was never stored has -1 as its left edge.
  EXPECT_EQ(rect->GetLeft(), -1);
  // The order is left, top, right, bottom, which is why 20 is read back as the top and 220 as the
  // bottom. Nothing reaches the relation before Update.
  rect->SetPosition(10, 20, 110, 220);
  rect->SetValue(CString(u"note"));
  rect->Update();
  CRect again;
  f.GetPosition(again, task.ArtID);
  EXPECT_EQ(again.GetTop(), 20);
  EXPECT_EQ(again.GetBottom(), 220);
  EXPECT_EQ(again.GetValue(), CString(u"note"));
  MArticleEx loose = MakeArticle(artTask, u"Loose");
  // Without a relation between folder and item there is no place to keep a position, so an item
  // that is not filed here is an error.
  EXPECT_EQ(DataManErrorOf([&] { f.GetPosition(loose.ArtID); }), 12009);
}

// ---------------------------------------------------------------------------
// Permissions.

TEST_F(FolderTest, PermissionsAreDisconnectedWhenTheParentDoesNotLetThatRoleRead) {
  MArticleEx parent = Folder(u"Parent");
  MArticleEx child = Folder(u"Child", parent.ArtID);
  CFolder parentF(&parent), childF(&child);
  Grant(parent.ArtID, other, prmRead);
  EXPECT_FALSE(parentF.IsDisconPerm()) << "a top-level folder has no parent to differ from";
  EXPECT_FALSE(childF.IsDisconPerm()) << "no rows";
  Grant(child.ArtID, other, prmRead);
  // Both folders let the other role read, but the rights of a folder that is not shared have no
  // effect, so the child still counts as disconnected. Sharing the parent two lines on settles it.
  EXPECT_TRUE(childF.IsDisconPerm()) << "the parent is not shared";
  Sql(Fmt(u"UPDATE Article SET ArtShareState=1 WHERE ArtID=%d", static_cast<int>(parent.ArtID)));
  EXPECT_FALSE(childF.IsDisconPerm());
  // One role that can read the child and not the parent is enough, even while the other role
  // matches.
  const long third = AddRole(theme, u"Third", false);
  Grant(child.ArtID, third, prmRead | prmWrite);
  EXPECT_TRUE(childF.IsDisconPerm()) << "the parent does not let the third role read";
}

TEST_F(FolderTest, AFullCopyPassesTheRightsDownTheTreeAndToWhatIFiled) {
  auto [top, sub, subsub] = MakeTree();
  MArticleEx task = Item(artTask, u"Task", top.ArtID);
  MArticleEx vox = Item(artVOX, u"Message", top.ArtID);
  MArticleEx mail = Item(artEmail, u"Mail", top.ArtID);
  MArticleEx attached = Attach(mail.ArtID, u"Attached", 1);
  MArticleEx notAttached = Attach(mail.ArtID, u"Not attached", 0);
  MArticleEx theirs = Item(artTask, u"Filed by the other", top.ArtID);
  // Changes who made the relation, not who made the task: what counts is who filed the article in
  // the folder, and this one must be passed over.
  Sql(Fmt(u"UPDATE ModInfo SET ModCreator=%d WHERE ModType=1 AND ModEntType=2 AND ModEntID IN "
          u"(SELECT RelID FROM Relation WHERE ArtID2=%d)",
          static_cast<int>(other), static_cast<int>(theirs.ArtID)));
  Grant(top.ArtID, other, prmRead | prmWrite);

  CFolder f(&top);
  f.CopyPermissions(fcpContent);
  const long rw = prmRead | prmWrite;
  EXPECT_EQ(PermissionOf(task.ArtID, other), rw);
  // Passing rights on also shares the target: it was not shared before and is published now.
  EXPECT_EQ(Read(task.ArtID).ArtShareState, shrPublished);
  EXPECT_EQ(PermissionOf(mail.ArtID, other), rw);
  EXPECT_EQ(PermissionOf(attached.ArtID, other), rw) << "an e-mail's attachment follows it";
  EXPECT_EQ(PermissionOf(notAttached.ArtID, other), -1);
  EXPECT_EQ(PermissionOf(vox.ArtID, other), -1) << "internal messages keep their own recipients";
  EXPECT_EQ(PermissionOf(theirs.ArtID, other), -1) << "filed by someone else";
  EXPECT_EQ(PermissionOf(sub.ArtID, other), -1) << "subfolders were not asked for";

  // The folder flags are independent. The first call left the subfolders alone, and this one
  // reaches Sub and, below it, SubSub.
  f.CopyPermissions(fcpSubfolders);
  EXPECT_EQ(PermissionOf(sub.ArtID, other), rw);
  EXPECT_EQ(PermissionOf(subsub.ArtID, other), rw) << "down the whole tree";

  MArticleEx unsaved(m.get());
  // An article that was not stored has no id whose rows could be read, so both ways of copying
  // refuse it with 12009.
  unsaved.ArtType = artFolder;
  EXPECT_EQ(DataManErrorOf([&] { CFolder(&unsaved).CopyPermissions(fcpContent); }), 12009);
  MPermissionEnum none(m.get());
  EXPECT_EQ(DataManErrorOf([&] { CFolder(&unsaved).CopyPermissionsDiff(fcpContent, none); }), 12009);
}

TEST_F(FolderTest, ADifferenceCopyAddsNewRightsAndWithdrawsTheRemovedOnes) {
  auto [top, sub, subsub] = MakeTree();
  MArticleEx task = Item(artTask, u"Task", top.ArtID);
  MArticleEx theirs = Item(artDocument, u"Their row", top.ArtID);
  MArticleEx limited = Item(artTask, u"Limited", top.ArtID);
  MArticleEx mail = Item(artEmail, u"Mail", top.ArtID);
  MArticleEx attachment = Attach(mail.ArtID, u"Attachment", -1);  // counts as one without property 64
  MArticleEx notAttached = Attach(mail.ArtID, u"Not attached", 0);
  const long third = AddRole(theme, u"Third", false);
  const long fourth = AddRole(theme, u"Fourth", false);

  // The folder's rows before: other reads, third reads and writes.
  Grant(top.ArtID, other, prmRead);
  Grant(top.ArtID, third, prmRead | prmWrite);
  Grant(top.ArtID, me, prmAll);
  // Has to be taken before the folder's rights change: the difference is worked out between these
  // rows and the stored ones.
  MPermissionEnum before = RowsOfArticle(top.ArtID);
  // What the folder had passed on earlier.
  Grant(sub.ArtID, third, prmRead | prmWrite);
  Grant(subsub.ArtID, third, prmRead | prmWrite | prmDelete);
  Grant(theirs.ArtID, third, prmRead | prmWrite);
  Sql(Fmt(u"UPDATE ModInfo SET ModCreator=%d WHERE ModType=1 AND ModEntType=7 AND ModEntID=%d",
          static_cast<int>(other), static_cast<int>(PermID(theirs.ArtID, third))));
  OthersArticle(limited.ArtID, prmRead);
  // Now: other may also write, third is gone, fourth reads.
  Grant(top.ArtID, other, prmRead | prmWrite);
  MArticleEx(m.get(), top.ArtID).RemoveFullPermission(third);
  Grant(top.ArtID, fourth, prmRead);

  // The differences, by role with my own role last.
  CPermDiffs diffs;
  diffs.Build(m.get(), top.ArtID, before);
  diffs.Sort(me);
  // My role has the lower id, so plain sorting by role would put it first. The check makes sure
  // that the expected order really shows the rule of my own role last.
  ASSERT_LT(me, other);
  // A removed role carries the rights it had before, read and write, because no row is left to
  // take them from and the copy must know what to withdraw. The others carry their present rights.
  const CPermDiff expected[] = {{other, prmRead | prmWrite, pdkChanged},
                                {third, prmRead | prmWrite, pdkRemoved},
                                {fourth, prmRead, pdkAdded},
                                {me, prmAll, pdkSame}};
  ASSERT_EQ(diffs.size(), std::size(expected));
  for (size_t i = 0; i < diffs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(diffs[i].RoleID, expected[i].RoleID);
    EXPECT_EQ(diffs[i].Permission, expected[i].Permission);
    EXPECT_EQ(diffs[i].Kind, expected[i].Kind);
  }

  // The row is deleted by the copy, so its id is fetched now for the check of its change record.
  const long subRow = PermID(sub.ArtID, third);
  CFolder(&top).CopyPermissionsDiff(fcpContent | fcpSubfolders, before);

  const long rw = prmRead | prmWrite;
  // Covers direct contents, both levels of subfolders and an e-mail with its attachment, so a copy
  // that stops early shows up by its id.
  for (long id : {task.ArtID, sub.ArtID, subsub.ArtID, mail.ArtID, attachment.ArtID}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(PermissionOf(id, other), rw);
    EXPECT_EQ(PermissionOf(id, fourth), prmRead);
  }
  // My own role comes last: by then others hold rights, and my row is not added.
  EXPECT_EQ(PermissionOf(task.ArtID, me), -1);
  EXPECT_EQ(Read(task.ArtID).ArtShareState, shrPublished);
  // Rights are never more than mine on the target.
  EXPECT_EQ(PermissionOf(limited.ArtID, other), prmRead);
  // The removed role: my row holding only what the folder gave goes (with its
  // change record, never synchronised); a row with more keeps the rest and read;
  // another user's row stays.
  EXPECT_EQ(PermissionOf(sub.ArtID, third), -1);
  EXPECT_EQ(TrackingRows(subRow, entPermission), 0);
  // The row held read, write and delete. Taking away the folder's read and write leaves delete,
  // and read is kept because more than the folder's share remains: read and delete.
  EXPECT_EQ(PermissionOf(subsub.ArtID, third), prmRead | prmDelete);
  EXPECT_EQ(PermissionOf(theirs.ArtID, third), rw);
  EXPECT_EQ(PermissionOf(task.ArtID, third), -1) << "nothing to withdraw";
  EXPECT_EQ(PermissionOf(notAttached.ArtID, other), -1);

  // A target that cannot be read is passed over.
  FolderSteps steps(&top);
  // These calls take a single target and the finished differences. An unknown id and 0 must end
  // quietly, or one vanished article would stop a copy over a whole tree.
  steps.CopyPermissionsDiff(99999L, diffs);
  steps.CopyPermissionsDiff(0L, diffs);
}

TEST_F(FolderTest, ASynchronisedRowOfARemovedRoleLeavesADeletionRecord) {
  MArticleEx top = Folder(u"Top");
  MArticleEx sub = Folder(u"Sub", top.ArtID);
  Grant(top.ArtID, other, prmRead);
  MPermissionEnum before = RowsOfArticle(top.ArtID);
  Grant(sub.ArtID, other, prmRead);
  const long row = PermID(sub.ArtID, other);
  // Pretends that the row has been synchronised. Deleting it must then leave a record that tells
  // the other side, where a row never synchronised disappears together with its record.
  MarkSynced(row, entPermission);
  MArticleEx(m.get(), top.ArtID).RemoveFullPermission(other);
  CFolder(&top).CopyPermissionsDiff(fcpSubfolders, before);
  EXPECT_EQ(PermissionOf(sub.ArtID, other), -1);
  EXPECT_EQ(Dirty(row, entPermission), -1);
}

// ---------------------------------------------------------------------------
// Moving.

TEST_F(FolderTest, MovingReplacesTheFoldersOnePlace) {
  MArticleEx a = Folder(u"A");
  MArticleEx b = Folder(u"B");
  MArticleEx moving = Folder(u"Moving");
  MArticleEx below = Folder(u"Below", moving.ArtID);
  CFolder f(&moving);

  f.MoveTo(0, 0);
  // The folder is not in A at all. Equal ids return before the old place is looked for, so this is
  // no error, and the root relation stays.
  f.MoveTo(a.ArtID, a.ArtID);
  EXPECT_EQ(Relations(moving.ArtID, 0, relRoot), 1) << "equal ids change nothing";

  // From the top level under a folder: the root relation becomes a parent relation.
  const long rootRel = Count(Fmt(u"SELECT RelID FROM Relation WHERE ArtID1=%d AND RelType=3", static_cast<int>(moving.ArtID)));
  // Marked as synchronised so that giving up this place leaves a deletion record. The place under
  // A is never marked, which gives the opposite case when the folder moves on to B.
  MarkSynced(rootRel, entRelation);
  f.MoveTo(0, a.ArtID);
  EXPECT_EQ(Relations(moving.ArtID, 0, relRoot), 0);
  EXPECT_EQ(Relations(a.ArtID, moving.ArtID, relParentOf), 1);
  EXPECT_EQ(Dirty(rootRel, entRelation), -1) << "the synchronised old place is recorded as deleted";
  const long newRel = Count(Fmt(u"SELECT RelID FROM Relation WHERE ArtID2=%d AND RelType=1", static_cast<int>(moving.ArtID)));
  EXPECT_EQ(TrackingRows(newRel, entRelation), 1) << "the new place is recorded";
  EXPECT_EQ(f.GetParentID(), a.ArtID);

  f.MoveTo(a.ArtID, b.ArtID);
  EXPECT_EQ(Relations(a.ArtID, moving.ArtID, relParentOf), 0);
  EXPECT_EQ(Relations(b.ArtID, moving.ArtID, relParentOf), 1);
  EXPECT_EQ(TrackingRows(newRel, entRelation), 0) << "a never synchronised place leaves no record";
  // 0 as the target means the top level, just as 0 as the source did above.
  f.MoveTo(b.ArtID, 0);
  EXPECT_TRUE(f.IsRoot());
  EXPECT_EQ(f.GetParentID(), 0);
  // Expected are the root relation of the folder and the relation to Below. More would mean that
  // an old place was left behind, and fewer that the subfolder was lost in the moves.
  EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID1=%d OR ArtID2=%d", static_cast<int>(moving.ArtID),
                      static_cast<int>(moving.ArtID))),
            2) << "its root and its subfolder";

  // Into its own tree, or from a place where it is not: refused, nothing changes.
  CString text;
  // Below lies under the folder itself, so the move would cut both off from the tree in a ring.
  // The error text names the folder that was to be moved.
  EXPECT_EQ(DataManErrorOf([&] { f.MoveTo(0, below.ArtID); }, &text), 1017);
  EXPECT_GE(text.Find(u"\"Moving\""), 0) << text.ToUtf8();
  EXPECT_EQ(DataManErrorOf([&] { f.MoveTo(0, moving.ArtID); }), 1017);
  // The folder is at the top level and not in A. The stated source must be its real place,
  // otherwise 12018 is raised and no relation is touched.
  EXPECT_EQ(DataManErrorOf([&] { f.MoveTo(a.ArtID, b.ArtID); }), 12018);
  EXPECT_TRUE(f.IsRoot());
  CFolder belowF(&below);
  EXPECT_EQ(DataManErrorOf([&] { belowF.MoveTo(0, a.ArtID); }), 12018) << "it is no top-level folder";
  MArticleEx unsaved(m.get());
  unsaved.ArtType = artFolder;
  EXPECT_EQ(DataManErrorOf([&] { CFolder(&unsaved).MoveTo(0, a.ArtID); }), 12009);
}

TEST_F(FolderTest, AFailedMoveLeavesTheFolderWhereItWas) {
  MArticleEx a = Folder(u"A");
  MArticleEx b = Folder(u"B");
  MArticleEx moving = Folder(u"Moving", a.ArtID);
  // Counted before the failures. Each refused move must bring both tables back to exactly these
  // numbers.
  const long relations = Count(u"SELECT Count(*) FROM Relation");
  const long records = Count(u"SELECT Count(*) FROM ModInfo");
  // The change record of the new place cannot be written.
  Trigger("CREATE TRIGGER refuse BEFORE INSERT ON ModInfo WHEN NEW.ModEntType=2 BEGIN SELECT RAISE(ABORT, 'no'); END");
  CFolder f(&moving);
  // The move fails after its work has begun, when the record of the new place is written. Both
  // kinds of target are tried, under a folder and at the top level, and the whole move has to be
  // undone.
  EXPECT_NE(DataManErrorOf([&] { f.MoveTo(a.ArtID, b.ArtID); }), 0);
  EXPECT_NE(DataManErrorOf([&] { f.MoveTo(a.ArtID, 0); }), 0);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Relation"), relations);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM ModInfo"), records) << "the old place keeps its record";
  EXPECT_EQ(Relations(a.ArtID, moving.ArtID, relParentOf), 1);
  Trigger("DROP TRIGGER refuse");
  // The same facade object must still work after the failures, so nothing of the refused moves may
  // linger in it.
  f.MoveTo(a.ArtID, b.ArtID);
  EXPECT_EQ(Relations(b.ArtID, moving.ArtID, relParentOf), 1);
  EXPECT_EQ(Relations(a.ArtID, moving.ArtID, relParentOf), 0);
}

// ---------------------------------------------------------------------------
// Deleting.

TEST_F(FolderTest, DeletingWithoutContentTakesTheSubfoldersAndUnfilesTheRest) {
  auto [top, sub, subsub] = MakeTree();
  MArticleEx task = Item(artTask, u"Task", top.ArtID);
  MArticleEx deep = Item(artTask, u"Deep", subsub.ArtID);
  CFolder(&top).Delete(false, false);
  for (long id : {top.ArtID, sub.ArtID, subsub.ArtID}) EXPECT_EQ(Articles(id), 0) << id;
  EXPECT_EQ(Articles(task.ArtID), 1);
  // Deep was filed two levels down. Its folder is gone, yet the article itself stays, as Task
  // does.
  EXPECT_EQ(Articles(deep.ArtID), 1);
  EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID2=%d", static_cast<int>(task.ArtID))), 0);
}

TEST_F(FolderTest, DeletingWithContentTakesTheFiledArticlesButNotTheMembers) {
  MArticleEx top = Folder(u"Top");
  MArticleEx sub = Folder(u"Sub", top.ArtID);
  MArticleEx task = Item(artTask, u"Task", top.ArtID);
  MArticleEx deep = Item(artDocument, u"Deep", sub.ArtID);
  MArticleEx member = Item(artMember, u"Member", top.ArtID);
  MArticleEx filedFolder = Folder(u"Filed folder");
  MArticleEx inside = Folder(u"Inside", filedFolder.ArtID);
  // Gives the folder a second tie: it keeps its place at the top level and is filed in Top as
  // content as well. Deleting with content must treat it as a folder and take Inside along.
  MArticleCol(m.get(), queryAll, top.ArtID).Add(filedFolder);
  CFolder(&top).Delete(true, false);
  for (long id : {top.ArtID, sub.ArtID, task.ArtID, deep.ArtID, filedFolder.ArtID, inside.ArtID})
    EXPECT_EQ(Articles(id), 0) << id;
  EXPECT_EQ(Articles(member.ArtID), 1);
}

TEST_F(FolderTest, DeletingChecksTheFolderAndItsDirectChildrenFirst) {
  MArticleEx top = Folder(u"Top");
  MArticleEx sub = Folder(u"Locked sub", top.ArtID);
  MArticleEx task = Item(artTask, u"Locked task", top.ArtID);
  OthersArticle(task.ArtID, prmRead);
  CFolder f(&top);
  FolderSteps steps(&top);
  EXPECT_FALSE(steps.CanDelArticle(task.ArtID));
  EXPECT_TRUE(steps.CanDelArticle(sub.ArtID));

  CString text;
  EXPECT_EQ(DataManErrorOf([&] { f.Delete(true, false); }, &text), 12022);
  EXPECT_GE(text.Find(u"Locked task"), 0) << text.ToUtf8();
  // The check comes before the first deletion. Otherwise the subfolder could be gone by the time
  // the locked task stops the rest.
  EXPECT_EQ(Articles(top.ArtID), 1) << "nothing deleted";
  EXPECT_EQ(Articles(sub.ArtID), 1);

  // Read and write do not include deleting. The task is still locked too, but without content it
  // is merely unfiled, so the error now names the subfolder.
  OthersArticle(sub.ArtID, prmRead | prmWrite);
  EXPECT_EQ(DataManErrorOf([&] { f.Delete(false, false); }, &text), 12022);
  EXPECT_GE(text.Find(u"Locked sub"), 0) << "without content only the subfolders count: " << text.ToUtf8();

  MArticleEx locked = Folder(u"Locked top");
  OthersArticle(locked.ArtID, prmRead);
  EXPECT_EQ(DataManErrorOf([&] { CFolder(&locked).Delete(false, false); }, &text), 12022);
  EXPECT_GE(text.Find(u"Locked top"), 0) << text.ToUtf8();
  MArticleEx unsaved(m.get());
  unsaved.ArtType = artFolder;
  EXPECT_EQ(DataManErrorOf([&] { CFolder(&unsaved).Delete(true, false); }), 12009);

  // The subfolder may be deleted again: the locked task only stands in the way of
  // a deletion with content.
  Grant(sub.ArtID, me, prmAll);
  f.Delete(false, false);
  EXPECT_EQ(Articles(top.ArtID), 0);
  EXPECT_EQ(Articles(task.ArtID), 1);
}

// ---------------------------------------------------------------------------
// Cloning.

TEST_F(FolderTest, AClonedFolderGetsTheSubfolderTreeButNoFiledArticles) {
  MArticleEx parent = Folder(u"Parent");
  MArticleEx report = Folder(u"Report", parent.ArtID);
  MArticleEx a = Folder(u"A", report.ArtID);
  Folder(u"A1", a.ArtID);
  Folder(u"B", report.ArtID);
  Item(artTask, u"Task", report.ArtID);
  MArticleEx elsewhere = Folder(u"Elsewhere");

  CFolder f(&report);
  MArticleEx copy(m.get());
  // The copy goes into the folder that already holds Report, so it has to take another title.
  f.Clone(copy, &parent);
  // The text put in front of a title that is already taken. It is read from the string resources,
  // so the test does not depend on its wording.
  const CString copyOf = CStringResource(2219);
  EXPECT_EQ(copy.ArtTitle.Get(), copyOf + u"Report") << "the parent holds a folder of that title";
  EXPECT_GT(copy.ArtID, 0);
  EXPECT_NE(copy.ArtID, report.ArtID);
  EXPECT_EQ(copy.ArtType, artFolder);
  EXPECT_EQ(Relations(parent.ArtID, copy.ArtID, relParentOf), 1);
  CFolder copyF(&copy);
  EXPECT_EQ(TitlesOf(*copyF.GetChildren()), (FolderTitles{"A", "B"}));
  // Asks for all kinds except folders: Task was filed in Report and must not be filed in the copy.
  EXPECT_EQ(TitlesOf(*copyF.GetArticles(queryAllTypes & ~queryFolders)), FolderTitles{});
  MArticleEnumPtr children = copyF.GetChildren()->GetEnumerator();
  for (MArticleEx& child : children->GetItems()) {
    // The copy needs subfolders of its own. Sharing A between both trees would give it two
    // parents, while a folder has one place.
    EXPECT_NE(child.ArtID, a.ArtID);
    if (child.ArtTitle.Get() == u"A") {
      EXPECT_EQ(TitlesOf(*CFolder(&child).GetChildren()), (FolderTitles{"A1"}));
    }
  }
  EXPECT_EQ(TitlesOf(*f.GetChildren()), (FolderTitles{"A", "B"})) << "the source keeps its tree";

  MArticleExPtr plain = f.Clone(&elsewhere);
  // Elsewhere holds no folder called Report, so the title stays as it is.
  EXPECT_EQ(plain->ArtTitle.Get(), CString(u"Report"));
  EXPECT_EQ(Relations(elsewhere.ArtID, plain->ArtID, relParentOf), 1);
}

TEST_F(FolderTest, TitleClashesAtTheTopLevelAndTitlesWithQuotes) {
  MArticleEx top = Folder(u"Top");
  // A quote or a star would upset the search for an equal title if it were read as part of the
  // query and not as plain text.
  MArticleEx quoted = Folder(u"Say \"hi\" *", top.ArtID);
  MArticleEx sub = Folder(u"Sub", top.ArtID);
  const CString copyOf = CStringResource(2219);

  // No parent means the top level, where the source itself already has the title.
  MArticleExPtr topCopy = CFolder(&top).Clone(nullptr);
  EXPECT_EQ(topCopy->ArtTitle.Get(), copyOf + u"Top");
  EXPECT_EQ(Relations(topCopy->ArtID, 0, relRoot), 1);
  MArticleExPtr quotedCopy = CFolder(&quoted).Clone(&top);
  EXPECT_EQ(quotedCopy->ArtTitle.Get(), copyOf + u"Say \"hi\" *");
  // The target is now the first copy, which has no subfolders. Titles have to differ just within
  // one parent, so no prefix is added.
  MArticleExPtr again = CFolder(&quoted).Clone(quotedCopy.get());
  EXPECT_EQ(again->ArtTitle.Get(), CString(u"Say \"hi\" *")) << "no clash below the first copy";

  // A top-level folder of that title in another theme is no clash.
  const long second = AddTheme(u"Second", stGlobal, 0);
  LoginTo(second);
  // Puts a folder Sub at the top level of the second theme. In the first theme Sub exists below
  // Top alone, so its clone to the top level must keep the title.
  Folder(u"Sub");
  LoginTo(theme);
  MArticleExPtr subCopy = CFolder(&sub).Clone(nullptr);
  EXPECT_EQ(subCopy->ArtTitle.Get(), CString(u"Sub"));
}

TEST_F(FolderTest, CloningAFolderIntoItsOwnTreeCopiesTheTreeOnce) {
  MArticleEx report = Folder(u"Report");
  MArticleEx a = Folder(u"A", report.ArtID);
  Folder(u"A1", a.ArtID);
  // The copy is placed under A, which is itself part of what is copied. A walk that reads the
  // subfolders after the copy exists would find it there and go on copying without end.
  MArticleExPtr copy = CFolder(&report).Clone(&a);
  EXPECT_EQ(copy->ArtTitle.Get(), CString(u"Report"));
  EXPECT_EQ(Relations(a.ArtID, copy->ArtID, relParentOf), 1);
  EXPECT_EQ(TitlesOf(*CFolder(copy.get()).GetChildren()), (FolderTitles{"A"}));
  // One A1 and one Report in the source and one of each in the copy. A higher number would mean
  // that the copy was copied again.
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article WHERE ArtTitle='A1'"), 2);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article WHERE ArtTitle='Report'"), 2);
}

}  // namespace
}  // namespace kel::test
