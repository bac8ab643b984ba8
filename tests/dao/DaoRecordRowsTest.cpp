// Rows of a recordset as a whole: a query's rows kept compactly while it is open
// (over many blocks of memory, texts of any kind), the current row's values at
// once, and rows added one after another by a caller that stands on each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dao/DaoTestUtil.h"

namespace kel::test {
namespace {

using dao::Value;

class DaoRecordRows : public ::testing::Test {
 protected:
  void SetUp() override {
    t = MakeEmptyDb();
    t.db->ExecuteScript(
        u"CREATE TABLE Item (ItemID COUNTER CONSTRAINT pkItemID PRIMARY KEY, Name TEXT(50), Num LONG, Body MEMO);");
  }
  TemplateDb t;
};

// The body of row i: long enough that the rows fill several blocks; some end in a
// character beyond ASCII (found only after the plain part was copied), some hold
// one in the middle, some are plain. Row `huge` (if any) is some 3 million
// characters, more than a block of the largest kind holds.
std::u16string BodyOf(int i, int huge, int length) {
  std::u16string body(i == huge ? 3000000 : length + i % 17, static_cast<char16_t>(u'a' + i % 26));
  if (i % 3 == 1) body.back() = u'\u00e9';
  if (i % 3 == 2) body[body.size() / 2] = u'\u4e2d';
  return body;
}

TEST_F(DaoRecordRows, AQueryOfManyLongRowsReadsEachTextExactly) {
  struct Case {
    const char* what;
    int rows;
    int huge;  // the row of a huge text, -1 none
    int length = 1500;  // of the other texts, about
  };
  const Case cases[] = {
      {"about a megabyte", 600, -1},
      {"past the size where blocks get larger", 3300, -1},
      {"a row larger than a block after many", 3000, 2900},
      // The rows' entries outgrow the heap into pages of their own, then outgrow those.
      {"many short rows", 45000, -1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t.db->Execute(u"DELETE FROM Item");
    t.db->BeginTrans();
    auto rs = t.db->OpenRecordset(u"Item", dao::dbOpenDynaset, dao::dbAppendOnly);
    for (int i = 0; i < c.rows; ++i) {
      rs->AddNew();
      rs->SetValue(u"Num", Value::Long(i));
      rs->SetValue(u"Body", Value::Text(CString(BodyOf(i, c.huge, c.length))));
      rs->Update();
    }
    t.db->CommitTrans();
    // Twice: the second result takes the blocks the first one left.
    for (int pass = 0; pass < 2; ++pass) {
      auto read = t.db->OpenRecordset(u"SELECT Num, Body FROM Item ORDER BY Num");
      int i = 0;
      for (; !read->IsEOF(); read->MoveNext(), ++i) {
        ASSERT_EQ(read->GetValue(0).Long(), i);
        ASSERT_EQ(std::u16string(read->GetValueRef(1).Text().View()), BodyOf(i, c.huge, c.length)) << "row " << i;
      }
      EXPECT_EQ(i, c.rows);
      // Backwards, across the blocks again.
      read->MoveLast();
      for (i = c.rows - 1; i >= 0; --i, read->MovePrevious())
        ASSERT_EQ(std::u16string(read->GetValue(1).Text().View()), BodyOf(i, c.huge, c.length)) << "row " << i;
    }
  }
}

TEST_F(DaoRecordRows, TheValuesOfTheRowAtOnceFollowTheRowAndTheEdit) {
  t.db->Execute(u"INSERT INTO Item (Name, Num) VALUES ('one', 1)");
  t.db->Execute(u"INSERT INTO Item (Name, Num) VALUES ('two', 2)");
  auto rs = t.db->OpenRecordset(u"SELECT * FROM Item ORDER BY Num");
  ASSERT_EQ(rs->GetValuesRef().size(), 4u);
  EXPECT_EQ(rs->GetValuesRef()[1].Text(), CString(u"one"));
  rs->MoveNext();
  EXPECT_EQ(rs->GetValuesRef()[2].Long(), 2);
  // During an edit: the values being edited.
  rs->Edit();
  rs->SetValue(u"Name", Value::Text(u"second"));
  EXPECT_EQ(rs->GetValuesRef()[1].Text(), CString(u"second"));
  rs->CancelUpdate();
  EXPECT_EQ(rs->GetValuesRef()[1].Text(), CString(u"two"));
  // No current row, or a deleted one: the errors of reading a single value.
  rs->Delete();
  EXPECT_EQ(JetErrorOf([&] { rs->GetValuesRef(); }), dao::jetRecordDeleted);
  rs->MoveNext();
  EXPECT_EQ(JetErrorOf([&] { rs->GetValuesRef(); }), dao::jetNoCurrentRecord);
}

TEST_F(DaoRecordRows, RowsAddedByACallerStandingOnEachAreReadAgainWhenReached) {
  // The caller moves to every row it adds (as the data manager does): the rows added
  // before are kept by key all the same, and show what the table holds when reached.
  auto rs = t.db->OpenRecordset(u"Item", dao::dbOpenDynaset, dao::dbAppendOnly);
  std::vector<dao::Bookmark> added;
  for (int n : {1, 2, 3}) {
    rs->AddNew();
    rs->SetValue(u"Num", Value::Long(n));
    rs->Update();
    rs->SetBookmark(rs->LastModified());
    added.push_back(rs->GetBookmark());
    EXPECT_EQ(rs->GetValue(u"Num").Long(), n);
  }
  t.db->Execute(u"UPDATE Item SET Name = 'changed' WHERE Num = 1");
  t.db->Execute(u"DELETE FROM Item WHERE Num = 2");
  rs->SetBookmark(added[0]);
  EXPECT_EQ(rs->GetValue(u"Name").Text(), CString(u"changed"));
  rs->SetBookmark(added[1]);
  EXPECT_EQ(JetErrorOf([&] { rs->GetValue(u"Num"); }), dao::jetRecordDeleted);
  rs->SetBookmark(added[2]);
  EXPECT_EQ(rs->GetValue(u"Num").Long(), 3);
  // Edited after being reached again: written and read back as usual.
  rs->SetBookmark(added[0]);
  rs->Edit();
  rs->SetValue(u"Num", Value::Long(10));
  rs->Update();
  EXPECT_EQ(rs->GetValue(u"Num").Long(), 10);
  EXPECT_EQ(rs->GetValue(u"Name").Text(), CString(u"changed"));
}

}  // namespace
}  // namespace kel::test
