// The rectangle of a relation: reading the stored form (numbers, the value after the
// first ";", missing numbers kept), the changed mark of the setters, and storing the
// row with its change record.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/RelRect.h"
#include "tests/datamanager/ArticleTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

class RelationRectTest : public ArticleTestBase {
 protected:
  void SetUp() override {
    ArticleTestBase::SetUp();
    folder = StoreArticle(artFolder, u"Folder");
    item = StoreArticle(artComment, u"Item");
  }
  // The id can be read only after the update, which stores the article and fills in ArtID.
  long StoreArticle(long type, const CString& title) {
    MArticleEx a(m.get());
    a.ArtType = static_cast<LONG>(type);
    a.SetTitle(title);
    a.UpdateModDirtyRules();
    return a.ArtID;
  }
  // A type-2 relation from the folder to the item with that data; its id.
  long Relate(const char16_t* data) {
    // Null leaves RelData out of the statement, so the column becomes Null; an empty string stores
    // an empty text. Both forms occur in old rows and are tested apart.
    if (data)
      Sql(Fmt(u"INSERT INTO Relation (ArtID1, ArtID2, RelType, RelData) VALUES (%d, %d, 2, '%s')",
              static_cast<int>(folder), static_cast<int>(item), data));
    else
      Sql(Fmt(u"INSERT INTO Relation (ArtID1, ArtID2, RelType) VALUES (%d, %d, 2)", static_cast<int>(folder),
              static_cast<int>(item)));
    // The highest id belongs to the row just added as long as relation ids keep growing.
    return Count(Fmt(u"SELECT Max(RelID) FROM Relation WHERE ArtID1=%d", static_cast<int>(folder)));
  }
  CString StoredData(long relId) const {
    MRecord rec(DatabaseOf(m.get()));
    EXPECT_TRUE(rec.ExecQuery(Fmt(u"SELECT RelData FROM Relation WHERE RelID=%d", static_cast<int>(relId))));
    // Null and empty text look the same here, since GetString reads Null as empty.
    return rec.GetString(u"RelData");
  }

  long folder = 0;
  long item = 0;
};

TEST_F(RelationRectTest, TheStoredFormReadsBack) {
  struct Case {
    const char16_t* data;
    long left, top, right, bottom;
    const char16_t* value;
  } cases[] = {
      {u"10,20,310,220;Blue", 10, 20, 310, 220, u"Blue"},
      {u"", -1, -1, -1, -1, u""},
      {u"1,2,3,4", 1, 2, 3, 4, u""},
      {u"5,6", 5, 6, -1, -1, u""},
      {u"-5,0,7,8;a;b;c", -5, 0, 7, 8, u"a;b;c"},
      {u"junk;12abc", -1, -1, -1, -1, u"12abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CString(c.data).ToUtf8());
    // CRect finds its relation by the two articles, so the row of the previous case has to go
    // first.
    Sql(u"DELETE FROM Relation");
    Relate(c.data);
    // The constructor reads the stored data at once. For "5,6" left and top become 5 and 6 while
    // right and bottom stay at their initial -1; in "-5,0,7,8;a;b;c" only the first ";" splits,
    // leaving "a;b;c" as the value.
    CRect r(m.get(), folder, item);
    EXPECT_EQ(r.GetLeft(), c.left);
    EXPECT_EQ(r.GetTop(), c.top);
    EXPECT_EQ(r.GetRight(), c.right);
    EXPECT_EQ(r.GetBottom(), c.bottom);
    EXPECT_EQ(r.GetValue(), CString(c.value));
    EXPECT_FALSE(r.IsChanged());
    kel::ui::Rect pos{};
    r.GetPosition(pos);
    EXPECT_EQ(pos, (kel::ui::Rect{static_cast<int>(c.left), static_cast<int>(c.top), static_cast<int>(c.right),
                                  static_cast<int>(c.bottom)}));
  }
  Sql(u"DELETE FROM Relation");
  Relate(nullptr);
  CRect nullData(m.get(), folder, item);
  EXPECT_EQ(nullData.GetLeft(), -1);
  EXPECT_TRUE(nullData.GetValue().IsEmpty());

  CRect v(m.get());
  v.SetValue(CString(u"12abc"));
  // The number is taken from the leading digits, so the rest of "12abc" is ignored.
  EXPECT_EQ(v.GetValueL(), 12);
  v.SetValue(7L);
  EXPECT_EQ(v.GetValue(), CString(u"7"));
}

TEST_F(RelationRectTest, WithoutARelationInitializeFailsAndKeepsTheValues) {
  CRect r(m.get());
  r.SetPosition(1, 2, 3, 4);
  r.SetValue(CString(u"kept"));
  // The failure comes before any member is touched, so a rectangle filled by hand survives it.
  EXPECT_EQ(DataManErrorOf([&] { r.Initialize(folder, item); }), 12009);
  EXPECT_EQ(r.GetLeft(), 1);
  EXPECT_EQ(r.GetBottom(), 4);
  EXPECT_EQ(r.GetValue(), CString(u"kept"));
  // A later read keeps the value when the stored data has none.
  Relate(u"9,9,9,9");
  // The stored data has four numbers but no ";". The numbers are replaced and the value is left
  // alone, so a reused object can carry the value of an earlier reading.
  r.Initialize(folder, item);
  EXPECT_EQ(r.GetLeft(), 9);
  EXPECT_EQ(r.GetValue(), CString(u"kept"));
}

TEST_F(RelationRectTest, SettersMarkOnlyRealChanges) {
  Relate(u"10,20,310,220;Blue");
  CRect r(m.get(), folder, item);
  r.SetPosition(10, 20, 310, 220);
  r.SetPosition(kel::ui::Rect{10, 20, 310, 220});
  r.SetLeft(10);
  r.SetValue(CString(u"Blue"));
  EXPECT_FALSE(r.IsChanged()) << "equal values change nothing";
  // Differs from the stored text only in case, which already counts as a change.
  r.SetValue(CString(u"blue"));
  EXPECT_TRUE(r.IsChanged()) << "texts compare exactly";

  CRect s(m.get(), folder, item);
  s.SetLeft(11);
  EXPECT_TRUE(s.IsChanged());
  s.SetLeft(11);
  EXPECT_EQ(s.GetLeft(), 11);
  CRect t(m.get(), folder, item);
  // 0 is an ordinary coordinate and not a sign for "not set", so going from 220 to 0 is marked.
  t.SetBottom(0);
  EXPECT_TRUE(t.IsChanged());
}

TEST_F(RelationRectTest, UpdateStoresTheRowAndItsChangeRecord) {
  const long rel = Relate(u"10,20,310,220;Blue");
  CRect r(m.get(), folder, item);
  r.Update();  // nothing changed: nothing stored
  // -99 is the answer of Dirty while the relation has no change record, so the idle Update left no
  // trace.
  EXPECT_EQ(Dirty(rel, entRelation), -99);
  EXPECT_EQ(StoredData(rel), CString(u"10,20,310,220;Blue"));

  r.SetPosition(1, 2, 3, 4);
  r.SetValue(CString(u"x;y"));
  r.Update();
  // The value may contain ";" itself: it is written after the first one and reading splits only
  // there, so "x;y" comes back whole.
  EXPECT_EQ(StoredData(rel), CString(u"1,2,3,4;x;y"));
  EXPECT_EQ(Dirty(rel, entRelation) & 1, 1) << "the change is tracked";
  EXPECT_TRUE(r.IsChanged()) << "the mark stays after storing";
  CRect back(m.get(), folder, item);
  EXPECT_EQ(back.GetValue(), CString(u"x;y"));
  EXPECT_EQ(back.GetTop(), 2);

  back.SetValue(CString());
  back.Update();
  // With an empty value the ";" is dropped as well, which gives the short form with four numbers.
  EXPECT_EQ(StoredData(rel), CString(u"1,2,3,4"));
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Relation"), 1);

  // A rectangle of no relation is not stored as a relation between no articles.
  CRect loose(m.get());
  loose.SetLeft(5);
  // The change mark is set, so Update does try to store; without two articles it throws and adds
  // no row.
  EXPECT_EQ(DataManErrorOf([&] { loose.Update(); }), 12009);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Relation"), 1);
}

}  // namespace
}  // namespace kel::test
