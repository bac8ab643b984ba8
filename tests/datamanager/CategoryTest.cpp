// Categories: the row and its colour text, trees per theme listed by type, level,
// parent and article, storing with change records, assignment and its removal,
// deletion of whole subtrees, per-category values, the articles of a category and
// the merge of one theme's tree into another by names.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kelmirshare/datamanager/Article.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/foundation/StringRes.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

TEST(CategoryRow, ColourTextIsHashAndThreeLowerCaseHexPairs) {
  MCategoryBinder row;
  EXPECT_EQ(row.CatID, 0);
  EXPECT_TRUE(row.GetName().IsEmpty());
  EXPECT_EQ(row.GetColorHtml(), CString(u"#000000"));
  // The lowest byte is red, the reverse of the order in the text: 0x0080FF splits into 00, 80 and
  // FF and is written as ff, 80, 00.
  row.SetColor(0x0080FF);  // red 255, green 128, blue 0
  EXPECT_EQ(row.GetColorHtml(), CString(u"#ff8000"));

  // Either case of hex digit and a trailing space are accepted. A missing hash, too few digits, a
  // letter beyond f or a space between the digits gives 0.
  const std::pair<const char16_t*, long> table[] = {
      {u"#ff8000", 0x0080FF}, {u"#FF8000", 0x0080FF}, {u"#0000ff", 0xFF0000}, {u"#ff8000 ", 0x0080FF},
      {u"ff8000", 0},         {u"#ff80", 0},           {u"#gg8000", 0},        {u"", 0},
      {u"#ff 800", 0},
  };
  for (auto [html, color] : table) {
    // Preset to another colour, so that a 0 afterwards shows that bad text resets the colour and
    // does not leave the old one.
    row.SetColor(0x123456);
    row.SetColorHtml(html);
    EXPECT_EQ(row.GetColor(), color) << CString(html);
  }
}

TEST(CategoryRow, ImportTakesTheContentIntoAnotherThemeAndParent) {
  MCategoryBinder source;
  source.CatID = 1200;
  source.SetName(u"Red");
  source.SetType(ctyGeneric);
  source.SetColor(0xFF);
  source.SetShape(shpCircle);
  source.SetSynonim(1300);
  source.SetTheme(3);
  source.SetParentID(1100);
  MCategoryBinder target;
  target.CatID = 2000;
  target.SetSynonim(7);
  // The theme and the parent come from the arguments, not from the source's 3 and 1100, because
  // the source's parent id means nothing in another tree. The target keeps its own id and synonym.
  target.Import(4, source, 1500);
  EXPECT_EQ(target.CatID, 2000);
  EXPECT_EQ(target.GetSynonim(), 7);
  EXPECT_EQ(target.CatTheme, 4);
  EXPECT_EQ(target.GetParentID(), 1500);
  EXPECT_EQ(target.GetName(), CString(u"Red"));
  EXPECT_EQ(target.GetColor(), 0xFF);
  EXPECT_EQ(target.GetShape(), shpCircle);
}

class CategoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m = OpenManager();
    theme = AddThemeRow(m.Dao(), u"Labels");
    other = AddThemeRow(m.Dao(), u"Elsewhere");
    // The role row marked IsYours is added before the login, so the user already has a role in the
    // theme when Login runs.
    m.Dao().Execute(CString(u"INSERT INTO Role (RoleTheme, RoleName, IsYours, IsPersonal) VALUES (") + sitoa(theme) +
                    u", 'Me', 1, 1)");
    m->Login(theme, false);
  }
  // A new own category, stored through the object.
  long Make(const CString& name, long parent = 0, long type = ctyGeneric) {
    // No theme is set: Update puts a new category into the manager's current theme, so a test must
    // be logged in. CatID is filled by Update.
    MCategoryEx category(m.get());
    category.SetName(name);
    category.SetParentID(parent);
    category.SetType(type);
    category.Update();
    return category.CatID;
  }
  // A category row of another theme, written directly.
  long MakeIn(long themeId, const CString& name, long parent = 0, long color = 0) {
    // Goes around MCategoryEx, which would store into the current theme. The shape gives the
    // import test one more value to recognise.
    MRecordImpl<MCategoryBinder, 0, 1> rec(m.get());
    rec.SetName(name);
    rec.SetTheme(themeId);
    rec.SetParentID(parent);
    rec.SetColor(color);
    rec.SetShape(shpPlus);
    return rec.Update(0);
  }
  long Article(long type = artDocument) {
    // Written as a bare row, for tests that need only an id to assign categories to.
    MRecordImpl<MArticleBinder, 0, 1> rec(m.get());
    rec.SetType(type);
    rec.SetTheme(theme);
    rec.SetTitle(u"a");
    return rec.Update(0);
  }
  std::vector<CString> Names(const MCategoryCol& col) {
    std::vector<CString> names;
    // Names come in the order of the enumerator, so tests that do not check the order sort them
    // first.
    MCategoryEnumPtr categories = col.GetEnum();
    while (categories->MoveNext()) names.push_back(categories->GetCurrent()->GetName());
    return names;
  }
  std::vector<CString> Names(long type) {
    MCategoryCol col(m.get());
    col.SetCatType(type);
    return Names(col);
  }
  long Count(const CString& sql) { return QueryValue(m.Dao(), sql).Long(); }
  long Records(VyxEntityType type, long id) {
    CString sql;
    // Counts in every theme, which lets a test prove that no record is left anywhere.
    sql.Format(u"SELECT Count(*) FROM ModInfo WHERE ModType=1 AND ModEntType=%d AND ModEntID=%d", static_cast<int>(type),
               static_cast<int>(id));
    return Count(sql);
  }
  MModInfo Record(VyxEntityType type, long id, long themeId) {
    MModInfo info(m.get());
    // The result of Read is not looked at, so use Records where a test has to know whether a
    // record exists.
    info.Read(id, themeId, type, modifyCreated, false);
    return info;
  }
  void MarkSynced(VyxEntityType type, long id) {
    CString sql;
    // Makes the entity look as if it had been sent: a synchronisation date and no dirty bits. The
    // date decides later whether a removal leaves a deletion record; the cleared bits let a test
    // see what the next change sets.
    sql.Format(u"UPDATE ModInfo SET ModSync=39239, ModDirty=0 WHERE ModEntType=%d AND ModEntID=%d",
               static_cast<int>(type), static_cast<int>(id));
    m.Dao().Execute(sql);
  }
  Manager m;
  long theme = 0, other = 0;
};

TEST_F(CategoryTest, ListsByTypeLevelAndTheme) {
  const long work = Make(u"Work"), home = Make(u"Home");
  Make(u"Urgent", work);
  MakeIn(other, u"Foreign");
  // The inner call runs first and makes Root, whose id becomes the parent of Deep.
  MakeIn(other, u"Deep", MakeIn(other, u"Root"));

  using V = std::vector<CString>;
  // Urgent is missing because it sits below Work; without ctyAllLevels only the top level is
  // listed.
  EXPECT_EQ(Names(ctyGeneric), (V{u"Home", u"Work"})) << "own top level, no built-in row";
  EXPECT_EQ(Names(ctyDocStates), (V{u"Approved", u"Confidential", u"Draft", u"Final", u"Obsolete", u"Release candidate"}));
  EXPECT_EQ(Names(ctyTaskPrior), (V{u"High", u"Low", u"Normal"}));
  V builtIn = Names(ctyAll);
  // The 6 document states and 3 task priorities of the two checks above. Own categories stay out
  // when all types are asked for at the top level.
  EXPECT_EQ(builtIn.size(), 9u) << "every type at the top level: the built-in rows only";
  EXPECT_EQ(std::count(builtIn.begin(), builtIn.end(), CString(u"Home")), 0);

  V all = Names(ctyAllLevels | ctyGeneric);
  // Sorted here because the check is about which names are listed, not about their order across
  // levels.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (V{u"Home", u"Urgent", u"Work"}));
  // The type value also carries a theme id, shifted up by ctyThemeShift. Here it replaces the
  // current theme.
  V foreign = Names(ctyAllLevels | (other << ctyThemeShift));
  std::sort(foreign.begin(), foreign.end());
  EXPECT_EQ(foreign, (V{u"Deep", u"Foreign", u"Root"})) << "the theme named in the type value";
  // Adding ctyAllLevels to ctyAll brings the 3 own categories in beside the 9 built-in ones, 12 in
  // all.
  EXPECT_EQ(Names(ctyAllLevels | ctyAll).size(), 3u + 9u);

  for (long type : {0L, 1L, 2L, 255L, 256L, 256L + 255L}) {
    V names = Names(type);
    EXPECT_EQ(std::count(names.begin(), names.end(), CString(u"Delimiter")), 0) << type;
  }

  MCategoryCol children(m.get());
  // InitializeParent takes a category and lists its children, while Initialize, used further down,
  // takes an article. GetParentID returns whichever id was given.
  children.InitializeParent(m.get(), work);
  EXPECT_EQ(children.GetParentID(), work);
  EXPECT_EQ(Names(children), (V{u"Urgent"}));
  MCategoryEx workCat(m.get());
  ASSERT_TRUE(children.Read(work, workCat));
  EXPECT_TRUE(workCat.IsHasChildren());
  EXPECT_EQ(Names(*workCat.GetChildren()), (V{u"Urgent"}));
  MCategoryEx homeCat(m.get());
  children.Read(home, homeCat);
  EXPECT_FALSE(homeCat.IsHasChildren());

  m->Logout(false);
  EXPECT_EQ(Names(ctyTaskPrior).size(), 3u) << "built-in types need no current theme";
  // Generic categories belong to a theme, so listing them after the logout fails instead of giving
  // an empty list.
  EXPECT_EQ(DataManErrorOf([&] { Names(ctyGeneric); }), 12045);
}

TEST_F(CategoryTest, StoringRecordsNewAndChangedCategoriesOnly) {
  const long id = Make(u"Work");
  // Own categories get ids above the built-in range; the counts with CatID>1000 further down
  // depend on this.
  EXPECT_GT(id, kFirstOwnCategory);
  MCategoryCol col(m.get());
  MCategoryExPtr stored = col.Read(id);
  ASSERT_NE(stored, 0);
  EXPECT_EQ(stored->CatTheme, theme) << "a new category goes into the current theme";
  // A new category has everything to send. A later change to it marks only mdArticle, as the
  // checks below show.
  EXPECT_EQ(Record(entCategory, id, theme).GetDirty(), mdSyncAll);
  MCategoryExPtr info = col.Read(id);
  EXPECT_GT(info->GetModifyInfo()->GetModID(), 0);

  // Clears the bits left by the creation, so that whatever is read next was set by the Update that
  // follows.
  MarkSynced(entCategory, id);
  // Nothing was changed since the read, so Update must not mark the category for sending again.
  stored->Update();
  EXPECT_EQ(Record(entCategory, id, theme).GetDirty(), 0) << "no change, no record";
  stored->SetName(u"work");
  stored->Update();
  EXPECT_EQ(Record(entCategory, id, theme).GetDirty(), mdArticle) << "the name compares case-sensitively";
  MarkSynced(entCategory, id);
  stored->SetColorHtml(u"#00ff00");
  stored->Update();
  EXPECT_EQ(Record(entCategory, id, theme).GetDirty(), mdArticle);
  EXPECT_EQ(col.Read(id)->GetColor(), 0x00FF00);

  // New takes the type from the collection, without the level flag that serves only for listing.
  col.SetCatType(ctyDocStates | ctyAllLevels);
  MCategoryExPtr fresh = col.New();
  EXPECT_EQ(fresh->GetType(), ctyDocStates);
  EXPECT_EQ(fresh->CatID, 0);

  m->Logout(false);
  // Counted beforehand to show that the failing Update checks for a theme before it writes the
  // row.
  const long rows = Count(u"SELECT Count(*) FROM Category");
  EXPECT_EQ(DataManErrorOf([&] { Make(u"Nowhere"); }), 12045);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Category"), rows) << "nothing stored without a theme";
}

TEST_F(CategoryTest, ReadingAMissingCategoryGivesNothing) {
  MCategoryCol col(m.get());
  MCategoryEx category(m.get());
  // Preset, because a failed Read has to reset the object: a caller that ignores the result must
  // not go on with the old id.
  category.CatID = 77;
  EXPECT_FALSE(col.Read(0, category));
  EXPECT_EQ(category.CatID, 0);
  category.CatID = 77;
  EXPECT_FALSE(col.Read(5000, category));
  EXPECT_EQ(category.CatID, 0);
  EXPECT_EQ(col.Read(5000), 0);
  // Id 4 is the built-in document state Draft, which the assignment tests below use as well.
  EXPECT_TRUE(col.Read(4, category));
  EXPECT_EQ(category.GetName(), CString(u"Draft"));
  EXPECT_EQ(category.GetType(), ctyDocStates);
}

TEST_F(CategoryTest, AssigningRecordsOnceAndMarksTheThemeForSync) {
  const long art = Article(), work = Make(u"Work");
  MCategoryCol col(m.get());
  // The article is checked apart from the category: a collection without an article fails with
  // 12015, a category id of 0 with 12009.
  EXPECT_EQ(DataManErrorOf([&] { col.Add(work); }), 12015) << "no article";
  col.Initialize(m.get(), art);
  EXPECT_EQ(col.GetParentID(), art);
  EXPECT_EQ(DataManErrorOf([&] { col.Add(0); }), 12009);

  // Cleared first, so that the tdySyncNeed found below can only come from the assignments.
  m->GetCurrentTheme()->SetDirty(tdyEmpty);
  col.Add(work);
  // Built-in categories can be assigned like own ones, and the assignment is recorded in the
  // article's theme.
  col.Add(4);
  const long assignment = Count(u"SELECT Max(CatAssID) FROM CatAssign WHERE CatID=4");
  EXPECT_EQ(Record(entCatAssignment, assignment, theme).GetDirty(), mdSyncAll);
  EXPECT_TRUE(m->GetCurrentTheme()->IsDirty(tdySyncNeed));
  // With the record marked as sent, a second Add that recorded anything would show up as dirty
  // bits.
  MarkSynced(entCatAssignment, assignment);

  col.Add(4);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM CatAssign"), 2) << "an existing assignment stays";
  EXPECT_EQ(Record(entCatAssignment, assignment, theme).GetDirty(), 0) << "and records nothing";

  using V = std::vector<CString>;
  EXPECT_EQ(Names(col), (V{u"Work"})) << "type 0: the generic ones";
  col.SetCatType(ctyDocStates);
  // A collection set to an article lists only the categories assigned to it, still filtered by
  // type: one of the six document states remains.
  EXPECT_EQ(Names(col), (V{u"Draft"}));
  col.SetCatType(ctyAll);
  EXPECT_EQ(Names(col), (V{u"Draft", u"Work"}));
}

TEST_F(CategoryTest, RemovingAnAssignmentKeepsADeletionRecordOnlyWhenSynchronised) {
  const long art = Article(), work = Make(u"Work");
  MCategoryCol col(m.get());
  col.Initialize(m.get(), art);
  col.Add(work);
  col.Add(4);
  // The ids of the assignments are fetched now, because the rows are gone after the removal and
  // only the change records can still be looked up by them.
  const long synced = Count(u"SELECT CatAssID FROM CatAssign WHERE CatID=4");
  const long local = Count(CString(u"SELECT CatAssID FROM CatAssign WHERE CatID=") + sitoa(work));
  // Only the assignment of Draft counts as sent. The one of Work was never sent, so nobody else
  // needs to hear of its removal.
  MarkSynced(entCatAssignment, synced);

  // On a collection with an article, Remove takes away the assignment only. The same call without
  // an article deletes the category itself, so the initialisation decides how much is lost.
  col.Remove(4);
  col.Remove(work);
  col.Remove(work);  // no assignment left: nothing happens
  EXPECT_EQ(Count(u"SELECT Count(*) FROM CatAssign"), 0);
  EXPECT_EQ(Records(entCatAssignment, local), 0);
  // The deletion record is the old record turned into a deletion with all bits dirty, so that the
  // next synchronisation passes it on.
  MModInfo deletion = Record(entCatAssignment, synced, theme);
  EXPECT_EQ(deletion.GetDirty(), mdSyncAll);
  EXPECT_TRUE(deletion.IsSyncDeleted());
  EXPECT_EQ(Count(CString(u"SELECT Count(*) FROM Category WHERE CatID=") + sitoa(work)), 1)
      << "the category itself stays";

  // The static form without recording removes every record.
  const long art2 = Article();
  col.Initialize(m.get(), art2);
  col.Add(work);
  const long again = Count(u"SELECT CatAssID FROM CatAssign");
  // Marked as sent, the case in which Remove would have kept a deletion record; without recording
  // even that one goes.
  MarkSynced(entCatAssignment, again);
  MCategoryCol::RemoveAllAssign(m.get(), work, false);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM CatAssign"), 0);
  EXPECT_EQ(Records(entCatAssignment, again), 0);
}

TEST_F(CategoryTest, RemovingWithoutAnArticleDeletesTheWholeSubtree) {
  // A chain of three, Work, Urgent and Later, with Home apart from it, so the deletion has to go
  // more than one level down.
  const long work = Make(u"Work"), urgent = Make(u"Urgent", work), later = Make(u"Later", urgent),
             home = Make(u"Home");
  const long art = Article();
  MCategoryCol assign(m.get());
  assign.Initialize(m.get(), art);
  for (long id : {work, later, home}) assign.Add(id);
  // Of the three categories to be deleted only Urgent was sent, and of their assignments only that
  // of Later. The two kinds of record are thus checked independently of each other.
  MarkSynced(entCategory, urgent);
  const long laterAssignment = Count(CString(u"SELECT CatAssID FROM CatAssign WHERE CatID=") + sitoa(later));
  MarkSynced(entCatAssignment, laterAssignment);

  MCategoryCol col(m.get());
  // This collection has no article, so Remove deletes the category with everything below it and
  // the assignments of all of them.
  col.Remove(work);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Category WHERE CatID>1000"), 1);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM CatAssign"), 1) << "only Home's assignment stays";
  EXPECT_EQ(Records(entCategory, work), 0) << "never synchronised: the record goes";
  EXPECT_EQ(Records(entCategory, later), 0);
  EXPECT_TRUE(Record(entCategory, urgent, theme).IsSyncDeleted()) << "synchronised: a deletion record";
  EXPECT_TRUE(Record(entCatAssignment, laterAssignment, theme).IsSyncDeleted());
  // Removing an id that no longer exists, or 0, is allowed and does not fail, unlike Add with 0.
  col.Remove(work);  // gone already: nothing happens
  col.Remove(0);
}

TEST_F(CategoryTest, DeletingACategoryWhoseParentChainLoopsEnds) {
  const long a = Make(u"A"), b = Make(u"B", a);
  CString sql;
  // A becomes a child of B while B is a child of A. Following the children without noting those
  // already seen would run from A to B to A for ever.
  sql.Format(u"UPDATE Category SET CatParent=%d WHERE CatID=%d", static_cast<int>(b), static_cast<int>(a));
  m.Dao().Execute(sql);
  MCategoryCol(m.get()).Remove(a);
  // Both are deleted, B as a child of A although it is also its parent.
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Category WHERE CatID>1000"), 0);
}

TEST_F(CategoryTest, PerCategoryValuesAreKeptOnlyWhileSet) {
  MCategoryEx category(m.get());
  ASSERT_TRUE(MCategoryCol(m.get()).Read(Make(u"Work"), category));
  // Counts the stored rows, because a value of 0 and a missing value read alike through the
  // category.
  auto rows = [&] { return Count(u"SELECT Count(*) FROM EntPropertyValue WHERE EntType=4"); };
  EXPECT_FALSE(category.GetValueB(kCatPropExpanded));
  category.SetValueB(kCatPropExpanded, true);
  EXPECT_TRUE(category.GetValueB(kCatPropExpanded));
  // Flags and numbers share one storage: true is kept as 1 and can be read either way.
  EXPECT_EQ(category.GetValueL(kCatPropExpanded), 1);
  category.SetValueL(7, 42);
  EXPECT_EQ(category.GetValueL(7), 42);
  EXPECT_EQ(rows(), 2);
  // False and 0 are what a missing value reads as, so setting them removes the row instead of
  // storing it.
  category.SetValueB(kCatPropExpanded, false);
  category.SetValueL(7, 0);
  EXPECT_EQ(rows(), 0);
}

// An article item filled from Article rows, as an article enumerator holds them.
struct ArticleItem : MArticleBinder {
  using BinderType = MArticleBinder;
  // The enumerator builds its items from a row and the manager. The manager is dropped because the
  // test reads only fields of the row.
  ArticleItem(const MArticleBinder& row, const MManager*) : MArticleBinder(row) {}
};

TEST_F(CategoryTest, TheArticlesOfACategoryFollowTheKindFilter) {
  const long work = Make(u"Work");
  // The untagged article gets no assignment, so it would show up in the results if the category
  // were not part of the query.
  const long doc = Article(artDocument), task = Article(artTask), hidden = Article(artTask), untagged = Article();
  m.Dao().Execute(CString(u"UPDATE Article SET ArtHidden=1 WHERE ArtID=") + sitoa(hidden));
  MCategoryCol col(m.get());
  for (long art : {doc, task, hidden}) {
    col.Initialize(m.get(), art);
    col.Add(work);
  }
  MCategoryEx category(m.get());
  col.Read(work, category);
  struct Case {
    long kinds;
    std::vector<long> ids;
  };
  // The default kinds leave out the hidden task. queryHidden adds it to the kinds named beside it,
  // and the document stays out there because only tasks are asked for.
  const Case cases[] = {{queryDefault, {doc, task}}, {queryTasks, {task}}, {queryTasks | queryHidden, {task, hidden}}};
  for (const Case& c : cases) {
    IEnumeratorImpl<ArticleItem> articles;
    category.GetArticles(c.kinds, articles);
    std::vector<long> ids;
    for (const ArticleItem& item : articles.GetItems()) ids.push_back(item.ArtID);
    // The order of the articles is not part of the check. The expected ids are ascending because
    // the articles were created in that order.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.ids) << std::hex << c.kinds;
  }
  (void)untagged;
}

TEST_F(CategoryTest, ImportMergesTheTreeByNamesAndCreatesOnlyWhatIsMissing) {
  // Source: Work{Urgent, Later{Someday}}, Home, Home (twice), "W*"; destination: work{URGENT}.
  const long work = MakeIn(other, u"Work", 0, 0xFF);
  MakeIn(other, u"Urgent", work);
  // The inner call creates Later with its own colour first, and Someday is then placed below it.
  MakeIn(other, u"Someday", MakeIn(other, u"Later", work, 0xFF00));
  MakeIn(other, u"Home");
  // Differs from Home only in case. The import compares names without regard to case, so both end
  // up as one category.
  MakeIn(other, u"home");
  MakeIn(other, u"W*");
  // The theme already has Work and Urgent in another spelling. They must be recognised as the same
  // categories and used as they are.
  const long destWork = Make(u"work");
  const long destUrgent = Make(u"URGENT", destWork);
  auto destRows = [&] { return Count(CString(u"SELECT Count(*) FROM Category WHERE CatTheme=") + sitoa(theme)); };

  MCategoryCol::ImportCategories(m.get(), other, theme);
  // The 2 categories already there plus 4 new ones. Of the 7 source rows, Work and Urgent are
  // matched, and the second home falls together with the first.
  EXPECT_EQ(destRows(), 2 + 4) << "Later, Someday, Home and W* are new";
  MCategoryCol col(m.get());
  col.SetCatType(ctyAllLevels);
  MCategoryEnumPtr all = col.GetEnum();
  long later = 0;
  while (all->MoveNext()) {
    const MCategoryEx& c = *all->GetCurrent();
    EXPECT_EQ(c.CatTheme, theme);
    if (c.GetName() == u"work") {
      // The source's Work has colour 0xFF. Only the place in the tree is matched, and the content
      // of the existing category stays.
      EXPECT_EQ(c.GetColor(), 0) << "an existing category is not changed";
    }
    if (c.GetName() == u"Later") {
      later = c.CatID;
      // The parent is the category matched in this theme, not the id of the source's Work.
      EXPECT_EQ(c.GetParentID(), destWork);
      EXPECT_EQ(c.GetColor(), 0xFF00);
      EXPECT_EQ(c.GetShape(), shpPlus);
      // An imported category is recorded like one made by the user, so it will be synchronised.
      EXPECT_EQ(Record(entCategory, c.CatID, theme).GetDirty(), mdSyncAll);
    }
    if (c.GetName() == u"W*") {
      // Read as a pattern, "W*" would match the existing work and no category of this name would
      // be created.
      EXPECT_EQ(c.GetParentID(), 0) << "a name with wildcards matches only itself";
    }
  }
  ASSERT_GT(later, 0);
  MCategoryCol laterChildren(m.get());
  laterChildren.InitializeParent(m.get(), later);
  // Someday hangs below the new Later, so parents have to be created before their children, whose
  // parent id they supply.
  EXPECT_EQ(Names(laterChildren), std::vector<CString>{u"Someday"});
  MCategoryCol urgentChildren(m.get());
  urgentChildren.InitializeParent(m.get(), destUrgent);
  // The source's Urgent was matched with URGENT and not added below it.
  EXPECT_TRUE(Names(urgentChildren).empty());

  MCategoryCol::ImportCategories(m.get(), other, theme);
  // All names are found this time, including those created by the first run, so the import can be
  // repeated.
  EXPECT_EQ(destRows(), 6) << "a second import creates nothing";
  EXPECT_EQ(Count(CString(u"SELECT Count(*) FROM Category WHERE CatTheme=") + sitoa(other)), 7)
      << "the source stays";
}

}  // namespace
}  // namespace kel::test
