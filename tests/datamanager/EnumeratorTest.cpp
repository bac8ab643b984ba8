// Enumerators: walking, counting, membership, count mode over whole statements,
// exchanging items; and the owning and borrowing holders.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/AutoPtr.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Fills a fresh database with three themes and runs theme enumerators over them, either holding
// the items or just counting them. The themes are added as Gamma, Alpha, Beta, so a walk in name
// order cannot be mistaken for the order of insertion, and ids[2] is Beta. Position -1 stands
// before the first item, and a finished walk stands at the count. The last test needs no database
// and checks who owns and deletes an object in the holders.
class EnumeratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m = OpenManager();
    for (const char16_t* name : {u"Gamma", u"Alpha", u"Beta"}) ids.push_back(AddThemeRow(m.Dao(), name));
  }
  Manager m;
  std::vector<long> ids;
};

TEST_F(EnumeratorTest, AnEmptyEnumeratorHasNoCurrentItem) {
  MThemeEnum themes(m.get());
  EXPECT_EQ(themes.GetCount(), 0);
  EXPECT_TRUE(themes.IsEmpty());
  EXPECT_EQ(themes.GetIndex(), -1);
  EXPECT_FALSE(themes.MoveNext());
  // A second call must not move the index either: with no items it stays at -1.
  EXPECT_FALSE(themes.MoveNext());
  EXPECT_EQ(themes.GetIndex(), -1);
  EXPECT_EQ(DataManErrorOf([&] { themes.GetCurrent(); }), 12009);
  EXPECT_FALSE(themes.IsIDWithin(ids[0]));
}

TEST_F(EnumeratorTest, WalksTheItemsInQueryOrderAndStaysAtTheEnd) {
  MThemeEnum themes(m.get());
  themes.FillFromSQL(GetStatement(149));
  ASSERT_EQ(themes.GetCount(), 3);
  EXPECT_FALSE(themes.IsEmpty());
  std::vector<CString> names;
  while (themes.MoveNext()) names.push_back(themes.GetCurrent()->GetName());
  EXPECT_EQ(names, (std::vector<CString>{u"Alpha", u"Beta", u"Gamma"}));
  // After the last item the index equals the count, here 3, and GetCurrent fails as it does before
  // the first MoveNext. Reset is needed for another walk.
  EXPECT_EQ(themes.GetIndex(), themes.GetCount());
  EXPECT_FALSE(themes.MoveNext());
  EXPECT_EQ(DataManErrorOf([&] { themes.GetCurrent(); }), 12009);
  themes.Reset();
  EXPECT_EQ(themes.GetIndex(), -1);
  ASSERT_TRUE(themes.MoveNext());
  EXPECT_EQ(themes.GetCurrent()->GetName(), CString(u"Alpha"));
  EXPECT_EQ(themes.GetCurrent()->GetPMan(), m.get()) << "items belong to the enumerator's manager";
  EXPECT_EQ(static_cast<MThemeEx*>(themes.GetCurrentPure())->GetThemeID(), themes.GetCurrent()->GetThemeID());

  // A second fill appends after what the enumerator holds.
  themes.FillFromSQL(BindStatement(150, {u"Beta"}));
  // The statement selects Beta alone, so three items become four and Beta is held twice. Filling
  // neither clears nor looks for duplicates.
  EXPECT_EQ(themes.GetCount(), 4);
  EXPECT_EQ(themes.GetItems().back().GetName(), CString(u"Beta"));
}

TEST_F(EnumeratorTest, MembershipStopsOnTheItemOrAtTheEnd) {
  MThemeEnum themes(m.get());
  themes.FillFromSQL(GetStatement(149));
  // The search moves the position: Beta is second by name, so the index becomes 1. A miss leaves
  // the enumerator at its end, so a caller in the middle of a walk loses its place.
  EXPECT_TRUE(themes.IsIDWithin(ids[2]));  // Beta
  EXPECT_EQ(themes.GetCurrent()->GetName(), CString(u"Beta"));
  EXPECT_EQ(themes.GetIndex(), 1);
  EXPECT_FALSE(themes.IsIDWithin(9999));
  EXPECT_FALSE(themes.MoveNext());
}

// The count must respect the whole statement. TOP 2 gives 2 of the 3 themes, the UNION adds one
// and one, and a FROM or ORDER BY in a nested or outer part must not mislead it.
TEST_F(EnumeratorTest, CountModeCountsWhatTheWholeStatementSelects) {
  struct Case {
    const char16_t* sql;
    long count;
  };
  const Case cases[] = {
      {u"SELECT * FROM Themes ORDER BY Name", 3},
      {u"SELECT TOP 2 * FROM Themes ORDER BY Name", 2},
      {u"SELECT * FROM Themes WHERE Name='Beta' UNION SELECT * FROM Themes WHERE Name='Gamma'", 2},
      {u"SELECT * FROM (SELECT * FROM Themes WHERE Name<>'Alpha') AS T", 2},
      {u"SELECT ThemeID FROM Themes WHERE Name IN (SELECT Name FROM Themes WHERE ThemeID>0) ORDER BY ThemeID", 3},
      {u"SELECT * FROM Themes WHERE 1=0", 0},
  };
  for (const Case& c : cases) {
    MThemeEnum themes(m.get());
    themes.SetType(MThemeEnum::typeCount);
    themes.FillFromSQL(CString(c.sql));
    EXPECT_EQ(themes.GetCount(), c.count) << CString(c.sql);
    // Count mode keeps the number alone, so IsEmpty has to answer from that number and not from
    // the empty item list.
    EXPECT_TRUE(themes.GetItems().empty());
    EXPECT_EQ(themes.IsEmpty(), c.count == 0);
  }
  MThemeEnum bound(m.get());
  bound.SetType(MThemeEnum::typeCount);
  bound.FillFromSQL(BindStatement(150, {u"Alpha"}));
  EXPECT_EQ(bound.GetCount(), 1);

  MThemeEnum bad(m.get());
  bad.SetType(MThemeEnum::typeCount);
  // A statement that selects nothing is refused before it runs: the three themes are still there
  // afterwards.
  EXPECT_EQ(DataManErrorOf([&] { bad.FillFromSQL(CString(u"DELETE FROM Themes")); }), 12050);
  EXPECT_EQ(QueryValue(m.Dao(), u"SELECT Count(*) FROM Themes").Long(), 3);

  MThemeEnum other(m.get());
  // An unknown mode does not fail while filling, but when the result is asked for.
  other.SetType(static_cast<MThemeEnum::Type>(7));
  other.FillFromSQL(GetStatement(149));
  EXPECT_EQ(DataManErrorOf([&] { other.GetCount(); }), 12050);
  EXPECT_EQ(DataManErrorOf([&] { other.IsEmpty(); }), 12050);
}

TEST_F(EnumeratorTest, CopiesKeepThePositionAndCopyEnumExchangesItems) {
  MThemeEnum source(m.get());
  source.FillFromSQL(GetStatement(149));
  source.MoveNext();
  source.MoveNext();
  MThemeEnum copy(source);
  EXPECT_EQ(copy.GetIndex(), 1);
  EXPECT_EQ(copy.GetCurrent()->GetName(), CString(u"Beta"));

  // The target starts with one item and no manager. CopyEnum exchanges instead of copying: the
  // target gets three items, index 1 and the manager, and the source is left with the one item and
  // index -1.
  MThemeEnum target(nullptr);
  target.push_back(MThemeEx(m.get()));
  target.SetType(MThemeEnum::typeItems);
  target.CopyEnum(source);
  EXPECT_EQ(target.GetCount(), 3);
  EXPECT_EQ(target.GetIndex(), 1);
  EXPECT_EQ(target.GetCurrent()->GetName(), CString(u"Beta"));
  EXPECT_EQ(target.GetManager().GetPMan(), m.get());
  EXPECT_EQ(source.GetCount(), 1) << "the source holds the target's former items";
  EXPECT_EQ(source.GetIndex(), -1);

  MThemeEnumAdd added;
  added.Add(*target.GetCurrent());
  EXPECT_EQ(added.GetCount(), 1);
}

TEST(Holders, OwningHoldersHandOverAndBorrowingOnesNeverDelete) {
  // Static because a local struct may not use automatic variables of the function around it. It
  // counts the objects that exist at each point.
  static int alive = 0;
  struct Item {
    Item() { ++alive; }
    ~Item() { --alive; }
    int value = 7;
  };
  {
    mySTL::auto_ptr<Item> first(new Item);
    EXPECT_FALSE(first == 0);
    // The copy takes the object over, so just one holder deletes it. Code that goes on using the
    // source finds it empty.
    mySTL::auto_ptr<Item> second(first);
    EXPECT_TRUE(first == 0) << "copying an owning holder empties the source";
    EXPECT_EQ(second->value, 7);
    mySTL::auto_ptr<Item, 0> borrowed = second.GetRef();
    { mySTL::auto_ptr<Item, 0> alsoBorrowed(borrowed); }
    EXPECT_EQ(alive, 1) << "borrowing holders delete nothing";
    mySTL::auto_ptr<Item> third;
    third = second;
    EXPECT_TRUE(second == 0);
    // Renew replaces the object: one deleted and one made leaves the count at 1. release then
    // gives the object away, so it has to be deleted by hand.
    third.Renew();
    EXPECT_EQ(alive, 1) << "Renew deleted the old object";
    Item* loose = third.release();
    EXPECT_TRUE(third == 0);
    delete loose;
    EXPECT_EQ(alive, 0);
    third.Renew();
    third.Free();
    EXPECT_EQ(alive, 0);
  }
  mySTL::auto_ptr<Item> empty;
  // Reaching through an empty holder throws instead of following a null pointer.
  try {
    (void)empty->value;
    FAIL();
  } catch (const mySTL::Error& e) {
    EXPECT_EQ(e.GetText(), CString(u"This object is not initialized (auto_ptr)."));
  }
  // Comparing with 0 is the test for an empty holder. Another number has no meaning and throws.
  try {
    (void)(empty == 1);
    FAIL();
  } catch (const mySTL::Error& e) {
    EXPECT_EQ(e.GetText(), CString(u"Compare with a number is impossible (auto_ptr)."));
  }
  MThemeExPtr theme;
  theme.Renew();
  // Both holders show the same object, and theme stays its owner, so it has to outlive lent.
  MThemeExP lent(theme);
  EXPECT_EQ(lent.get(), theme.get());
}

}  // namespace
}  // namespace kel::test
