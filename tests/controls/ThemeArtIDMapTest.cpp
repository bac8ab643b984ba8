// Synthetic ids for pairs of theme and article ids, and the simple map under them.
#include <gtest/gtest.h>

#include "kelmirshare/controls/ThemeArtIDMap.h"

namespace {

// Checks that a map hands out one lasting id per pair while all maps draw new ids from a common
// counter, and that the simple map beneath keeps its entries in the order they were added.
// Expected ids are built from the first one received, since the counter's start depends on what
// ran before in the process.
TEST(ThemeArtIDMap, APairKeepsItsIdAndNewPairsTakeTheProcessCounter) {
  CThemeArtIDMap first, second;
  const long a = first.GetID(3, 100);
  EXPECT_GT(a, 0);
  EXPECT_EQ(first.GetID(3, 100), a) << "the same pair, the same id";
  const long b = second.GetID(3, 100);
  EXPECT_EQ(b, a + 1) << "one counter for every map of the process";
  const long c = first.GetID(4, 100);
  EXPECT_EQ(c, b + 1);
  EXPECT_EQ(CThemeArtIDMap::GetNextID(), c + 1);
  EXPECT_EQ(first.Find(4, 100), c);
  EXPECT_EQ(first.Find(9, 9), -1);
  EXPECT_EQ(first.GetKey(a), CThemeArtID(3, 100));
  EXPECT_TRUE(first.GetKey(a).IsSet());
  EXPECT_EQ(first.GetKey(12345), CThemeArtIDMap::GetNullKey());
  EXPECT_FALSE(first.GetKey(12345).IsSet());
  CThemeArtIDMap copy(first);
  EXPECT_EQ(copy.GetID(4, 100), c) << "a copy keeps the entries";
  copy = second;
  // Assignment replaces the copied entries: the pair now has the second map's id b, not a.
  EXPECT_EQ(copy.Find(3, 100), b);
}

TEST(ThemeArtIDMap, TheSimpleMapKeepsInsertionOrderAndDefaultsMissingKeys) {
  CMySimpleMap<long, CThemeArtID> map;
  EXPECT_FALSE(map.Lookup(7).IsSet());
  EXPECT_EQ(map.find(7), nullptr);
  map[7] = CThemeArtID(1, 2);
  EXPECT_FALSE(map[8].IsSet()) << "operator[] adds a missing key with the null pair";
  map.Add(5, CThemeArtID(3, 4));
  // The three entries are 7, 8 and 5; key 8 came in merely by being read through operator[].
  ASSERT_EQ(map.GetSize(), 3);
  EXPECT_EQ(map.GetKeyAt(0), 7);
  EXPECT_EQ(map.GetKeyAt(2), 5);
  EXPECT_EQ(map.ReverseLookup(CThemeArtID(3, 4)), 5);
  ASSERT_NE(map.find(7), nullptr);
  EXPECT_EQ(*map.find(7), CThemeArtID(1, 2));
  EXPECT_TRUE(map.SetAt(5, CThemeArtID(6, 6)));
  // SetAt changes existing keys only, so 99 is refused.
  EXPECT_FALSE(map.SetAt(99, CThemeArtID(6, 6)));
  EXPECT_EQ(map.Lookup(5), CThemeArtID(6, 6));
  EXPECT_TRUE(map.erase(8));
  EXPECT_FALSE(map.erase(8));
  EXPECT_EQ(map.GetSize(), 2);
  map.clear();
  EXPECT_EQ(map.GetSize(), 0);
}

}  // namespace
