// The busy plan and working time: periods through their states (new, sent, changed,
// deleted, gone), the change rules of start and end, reading by source id, and the
// working days and hours with their waiting-to-be-sent marks.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/BusyPlan.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// The format must hold exactly one %d. The id is cast because %d reads an int from the variable
// arguments, and a long may be wider.
CString Sql(const char16_t* format, long id) {
  CString s;
  s.Format(format, static_cast<int>(id));
  return s;
}

class BusyPlanTest : public ::testing::Test {
 protected:
  void SetUp() override { m = OpenManager(); }
  long CountPeriods() { return QueryValue(m.Dao(), u"SELECT Count(*) FROM BusyPlan").Long(); }
  // Reads the table itself, so a test sees what was stored and not what an object still holds in
  // memory. The column name becomes part of the format string and must not contain a percent sign.
  dao::Value Column(const char16_t* column, long id) {
    return QueryValue(m.Dao(), Sql((CString(u"SELECT ") + column + u" FROM BusyPlan WHERE BPlanID=%d").GetString(), id));
  }
  dao::Value Property(const char16_t* column, long id) {
    return QueryValue(m.Dao(), Sql((CString(u"SELECT ") + column + u" FROM Properties WHERE PropID=%d").GetString(), id));
  }
  // What the synchronisation runs after a successful send.
  void SentToServer() {
    // Together these statements copy the dates of waiting periods into the sync columns, clear the
    // waiting marks of periods and working time, and remove periods whose deletion was waiting.
    // They change the database only: objects read earlier keep their old marks until they are read
    // again.
    MRecord rec(m->GetDatabase());
    rec.ExecuteStat(163);
    rec.ExecuteStat(164, 1L, 2L, 3L);
    rec.ExecuteStat(165);
  }
  long NewPeriod(const CString& source, double from, double until) {
    // The setters raise BPlanChanged, without which Update would write nothing. BPlanID is valid
    // only after Update has added the row.
    MBusyPlanEx p(m.get());
    p.SetGUID(source);
    p.SetFrom(from);
    p.SetUntill(until);
    p.Update();
    return p.BPlanID;
  }
  Manager m;
};

// 2024-03-11 13:30 and 15:45 local time.
constexpr double kFrom = 45362.5625, kUntil = 45362.65625;

TEST_F(BusyPlanTest, APeriodGoesThroughItsStates) {
  // New: stored with its dates as date values, never sent.
  MBusyPlanEx p(m.get());
  p.SetGUID(u"00000000AB12CD");
  p.SetFrom(kFrom);
  p.SetUntill(kUntil);
  // The mark is raised by the setters already, before anything is stored.
  EXPECT_EQ(p.BPlanChanged, 1);
  p.Update();
  const long id = p.BPlanID;
  ASSERT_GT(id, 0);
  EXPECT_EQ(Column(u"BPlanFrom", id).Type(), dao::VarType::Date);
  EXPECT_DOUBLE_EQ(Column(u"BPlanFrom", id).Double(), kFrom);
  EXPECT_TRUE(Column(u"BPlanFromSync", id).IsNull());
  EXPECT_EQ(Column(u"BPlanChanged", id).Long(), 1);

  // A second object reads the row back, so the checks do not depend on values left in p.
  MBusyPlanEx back(m.get());
  ASSERT_TRUE(back.Read(u"00000000AB12CD"));
  EXPECT_EQ(back.BPlanID, id);
  EXPECT_DOUBLE_EQ(back.GetFrom(), kFrom);
  EXPECT_DOUBLE_EQ(back.GetUntill(), kUntil);
  EXPECT_FALSE(back.IsSynced());
  EXPECT_FALSE(back.IsKelmirEvent());

  // Sent: the sync columns take the dates, nothing waits.
  SentToServer();
  ASSERT_TRUE(back.Read(u"00000000AB12CD"));
  EXPECT_EQ(back.BPlanChanged, 0);
  EXPECT_TRUE(back.IsSynced());
  EXPECT_DOUBLE_EQ(back.BPlanUntilSync, kUntil);

  // Changed after sending; Update does not clear the mark.
  back.SetUntill(kUntil + 1.0 / 24);
  back.Update();
  EXPECT_EQ(back.BPlanChanged, 1);
  EXPECT_EQ(Column(u"BPlanChanged", id).Long(), 1);
  EXPECT_DOUBLE_EQ(Column(u"BPlanUntil", id).Double(), kUntil + 1.0 / 24);
  // The object read from the database carries its BPlanID, so Update changes that row and adds
  // none.
  EXPECT_EQ(CountPeriods(), 1) << "edited, not added";

  // Deleted: the row stays, without dates, until the deletion is sent.
  SentToServer();
  // Read again because the object still holds the mark from before the send.
  back.Read(u"00000000AB12CD");
  // A period that was sent cannot just vanish, or the other side would never hear of it. Null
  // dates together with the waiting mark stand for the deletion.
  back.Delete();
  EXPECT_TRUE(Column(u"BPlanFrom", id).IsNull());
  EXPECT_TRUE(Column(u"BPlanUntil", id).IsNull());
  EXPECT_EQ(Column(u"BPlanChanged", id).Long(), 1);
  MBusyPlanEnumPtr all = MBusyPlanCol(m.get()).GetEnumerator();
  ASSERT_TRUE(all->IsIDWithin(id)) << "a deleted period is still listed";
  // Null dates read as 0.0, which is how a deleted period can be told from others in the list.
  EXPECT_EQ(all->GetCurrent()->GetFrom(), 0.0);
  // The sync column still holds the start that was sent, so the period counts as synchronised
  // although its own dates are gone.
  EXPECT_TRUE(all->GetCurrent()->IsSynced());

  // Gone.
  SentToServer();
  EXPECT_EQ(CountPeriods(), 0);
}

TEST_F(BusyPlanTest, StartAndEndChangeOnlyBeyondTheTolerance) {
  MBusyPlanEx p(m.get());
  p.SetFrom(0.0);
  // A new period starts from 0, and 5e-9 is less than the tolerance of 1e-8, so the setter ignores
  // it.
  p.SetUntill(5e-9);
  EXPECT_EQ(p.BPlanChanged, 0) << "within 1e-8 of the current 0";
  p.Update();
  EXPECT_EQ(CountPeriods(), 0) << "an unchanged period is not written";
  // No row was added, so no id was given.
  EXPECT_EQ(p.BPlanID, 0);

  const long id = NewPeriod(u"x", kFrom, kUntil);
  MBusyPlanEx stored(m.get());
  ASSERT_TRUE(stored.Read(u"x"));
  SentToServer();
  // The object was read before the send and still carries the mark of the new period. It is
  // cleared by hand so that only the setters below could raise it.
  stored.BPlanChanged = 0;
  stored.SetFrom(kFrom + 5e-9);
  stored.SetUntill(kUntil - 5e-9);
  EXPECT_EQ(stored.BPlanChanged, 0);
  // EXPECT_DOUBLE_EQ allows 4 units in the last place, about 3e-11 at this size, so it would
  // notice the 5e-9 if the setter had taken it.
  EXPECT_DOUBLE_EQ(stored.GetFrom(), kFrom) << "the old value stays";
  // A change made behind the object's back: if Update wrote the row in spite of the cleared mark,
  // the source id would be "x" again.
  m.Dao().Execute(Sql(u"UPDATE BusyPlan SET BPlanOutlookID='changed elsewhere' WHERE BPlanID=%d", id));
  stored.Update();
  EXPECT_EQ(Column(u"BPlanOutlookID", id).Text(), CString(u"changed elsewhere")) << "nothing written";
  // 2e-8 is beyond the tolerance and counts as a change, measured from the old start that was
  // kept.
  stored.SetFrom(kFrom + 2e-8);
  EXPECT_EQ(stored.BPlanChanged, 1);
}

TEST_F(BusyPlanTest, DeletingAPeriodThatWasNeverStoredFails) {
  MBusyPlanEx p(m.get());
  p.SetFrom(kFrom);
  // Setting a date is not enough: without Update there is no BPlanID, and Delete needs a row to
  // mark.
  EXPECT_EQ(DataManErrorOf([&] { p.Delete(); }), 12009);
  EXPECT_EQ(CountPeriods(), 0);
}

TEST_F(BusyPlanTest, SentAndOwnEventTests) {
  struct {
    double fromSync;
    bool synced;
  } sent[] = {{0.0, false}, {25569.0, false}, {25569.5, true}, {45000.0, true}, {50405.99, true}, {50406.0, false}};
  // The start last sent must lie strictly between 25569 and 50406. Both limits count as not sent,
  // while half a day above the lower one counts as sent.
  for (const auto& c : sent) {
    MBusyPlanBinder row;
    row.BPlanFromSync = c.fromSync;
    EXPECT_EQ(row.IsSynced(), c.synced) << c.fromSync;
  }
  struct {
    const char16_t* source;
    bool own;
  } sources[] = {{u"{6B29FC40-CA47-1067-B31D-00DD010662DA}", true}, {u"{", true}, {u"", false}, {u"0000ABCD", false},
                 {u" {x}", false}};
  // Only the very first character decides: a lone brace is enough, but a space in front of it
  // makes the source foreign.
  for (const auto& c : sources) {
    MBusyPlanBinder row;
    row.SetGUID(c.source);
    EXPECT_EQ(row.IsKelmirEvent(), c.own) << CString(c.source).ToUtf8();
  }
}

TEST_F(BusyPlanTest, ReadsByExactlyTheSourceId) {
  const long quoted = NewPeriod(u"O'Brien's meeting", kFrom, kUntil);
  // Differs from the first source id only in its doubled apostrophes. Escaping that is done twice
  // or not undone would make one of the two lookups miss or find the other row.
  const long doubled = NewPeriod(u"O''Brien''s meeting", kFrom + 1, kUntil + 1);
  NewPeriod(u"other", kFrom + 2, kUntil + 2);

  MBusyPlanEx p(m.get());
  ASSERT_TRUE(p.Read(u"O'Brien's meeting"));
  EXPECT_EQ(p.BPlanID, quoted);
  ASSERT_TRUE(p.Read(u"O''Brien''s meeting"));
  EXPECT_EQ(p.BPlanID, doubled);

  // A value that is not in the database, to show that a failed Read leaves the object alone, its
  // BPlanID included.
  p.SetGUID(u"unchanged");
  // Quotes, an OR condition and a percent sign are compared as plain text and neither end the SQL
  // string nor act as a wildcard.
  for (const char16_t* absent : {u"nothing", u"x' OR '1'='1", u"O'Brien%", u""}) {
    EXPECT_FALSE(p.Read(absent)) << CString(absent).ToUtf8();
    EXPECT_EQ(p.BPlanID, doubled);
    EXPECT_EQ(p.GetGUID(), CString(u"unchanged"));
  }
}

TEST_F(BusyPlanTest, ListsEveryPeriodInTheCollection) {
  MBusyPlanEnum none;
  MBusyPlanCol(m.get()).GetEnumerator(none);
  EXPECT_TRUE(none.IsEmpty());
  const long a = NewPeriod(u"a", kFrom, kUntil), b = NewPeriod(u"b", kFrom + 1, kUntil + 1);
  MBusyPlanEnumPtr all = MBusyPlanCol(m.get()).GetEnumerator();
  EXPECT_EQ(all->GetCount(), 2);
  // IsIDWithin also moves the enumerator to the period it finds, so GetCurrent below is b.
  ASSERT_TRUE(all->IsIDWithin(b));
  EXPECT_EQ(all->GetCurrent()->GetGUID(), CString(u"b"));
  // Listed periods carry their data manager.
  all->GetCurrent()->Delete();
  EXPECT_TRUE(Column(u"BPlanFrom", b).IsNull());
  EXPECT_FALSE(Column(u"BPlanFrom", a).IsNull());
}

// ---------------------------------------------------------------------------
// Working time.

TEST_F(BusyPlanTest, ANewDatabaseHasNoWorkingTime) {
  const MManager* man = m.get();
  EXPECT_FALSE(IsSetWorkingDays(man));
  EXPECT_FALSE(IsSetWorkingTime(man));
  // Preset to true, so that the false below proves that GetWorkingDays wrote it. GetWorkingTime
  // behaves differently and leaves the flag alone when nothing is stored.
  bool waiting = true;
  EXPECT_EQ(GetWorkingDays(man, &waiting), wdEmpty);
  EXPECT_FALSE(waiting) << "no stored days: nothing waits";
  double start = -1.0, end = -2.0;
  waiting = true;
  GetWorkingTime(man, start, end, &waiting);
  EXPECT_EQ(start, -1.0) << "outputs stay when nothing is stored";
  EXPECT_EQ(end, -2.0);
  EXPECT_TRUE(waiting);

  // Without rows the days read as empty and the hours are taken as 0, so these calls change
  // nothing. The Null results below mean that there is no row at all.
  SetWorkingDays(man, wdEmpty);
  SetWorkingTime(man, 0.0, 0.0);
  EXPECT_TRUE(Property(u"PropID", propWorkDays).IsNull()) << "setting what reads already stores nothing";
  EXPECT_TRUE(Property(u"PropID", propWorkDayStart).IsNull());
}

TEST_F(BusyPlanTest, WorkingDaysAreStoredOnlyWhenTheyChange) {
  const MManager* man = m.get();
  SetWorkingDays(man, wdDefWorking);
  EXPECT_TRUE(IsSetWorkingDays(man));
  bool waiting = false;
  EXPECT_EQ(GetWorkingDays(man, &waiting), wdDefWorking);
  EXPECT_TRUE(waiting);
  EXPECT_EQ(Property(u"PropFlag", propWorkDays).Long(), 1);
  EXPECT_TRUE(Property(u"PropValueS", propWorkDays).IsNull());
  EXPECT_TRUE(Property(u"PropValueD", propWorkDays).IsNull());

  // The mark has to be cleared first; otherwise the later checks could not tell a new write from
  // the old one.
  SentToServer();
  EXPECT_EQ(Property(u"PropFlag", propWorkDays).Long(), 0);
  // For stored days the flag is only ever raised. A caller can therefore gather several answers in
  // one variable, but must set it to false before the first call.
  waiting = true;
  GetWorkingDays(man, &waiting);
  EXPECT_TRUE(waiting) << "a stored value not waiting leaves the flag as it was";
  waiting = false;
  GetWorkingDays(man, &waiting);
  EXPECT_FALSE(waiting);

  SetWorkingDays(man, wdDefWorking);
  EXPECT_EQ(Property(u"PropFlag", propWorkDays).Long(), 0) << "the same days write nothing";
  SetWorkingDays(man, static_cast<VyxWeekDays>(wdDefWorking | wdSaturday));
  EXPECT_EQ(GetWorkingDays(man), wdDefWorking | wdSaturday);
  EXPECT_EQ(Property(u"PropFlag", propWorkDays).Long(), 1);
  // Clearing the days empties the value but keeps the row, so the count below stays 1.
  // IsSetWorkingDays goes by the value, not by the row.
  SetWorkingDays(man, wdEmpty);
  EXPECT_FALSE(IsSetWorkingDays(man));
  EXPECT_EQ(QueryValue(m.Dao(), Sql(u"SELECT Count(*) FROM Properties WHERE PropID=%d", propWorkDays)).Long(), 1);
}

TEST_F(BusyPlanTest, WorkingHoursAreStoredAsTimesOfDay) {
  const MManager* man = m.get();
  // A start of 00:00 is stored as Null, yet the working time counts as set.
  SetWorkingTime(man, 0.0, 0.75);
  // Unlike the days, the hours count as set when the row is there, even if its value is Null.
  EXPECT_TRUE(IsSetWorkingTime(man));
  EXPECT_TRUE(Property(u"PropValueD", propWorkDayStart).IsNull());
  EXPECT_TRUE(Property(u"PropValueL", propWorkDayStart).IsNull());
  EXPECT_EQ(Property(u"PropValueD", propWorkDayEnd).Type(), dao::VarType::Date);
  double start = -1.0, end = -1.0;
  bool waiting = false;
  GetWorkingTime(man, start, end, &waiting);
  // The Null of the stored row reads as 0.0 and replaces the preset -1.0; only a missing row would
  // leave the output untouched.
  EXPECT_EQ(start, 0.0);
  EXPECT_DOUBLE_EQ(end, 0.75);
  EXPECT_TRUE(waiting);

  SentToServer();
  // Both times differ from the stored ones by 5e-9, within the tolerance, so the marks cleared by
  // the send stay 0.
  SetWorkingTime(man, 5e-9, 0.75 - 5e-9);
  EXPECT_EQ(Property(u"PropFlag", propWorkDayStart).Long(), 0) << "within the tolerance nothing is written";
  EXPECT_EQ(Property(u"PropFlag", propWorkDayEnd).Long(), 0);

  // A change of the start alone writes both rows again.
  SetWorkingTime(man, 0.375, 0.75);
  GetWorkingTime(man, start, end);
  EXPECT_DOUBLE_EQ(start, 0.375);
  EXPECT_DOUBLE_EQ(end, 0.75);
  EXPECT_EQ(Property(u"PropFlag", propWorkDayStart).Long(), 1);
  EXPECT_EQ(Property(u"PropFlag", propWorkDayEnd).Long(), 1);
  // Two rows after several calls: the start and the end are updated in place.
  EXPECT_EQ(QueryValue(m.Dao(), u"SELECT Count(*) FROM Properties WHERE PropID IN (1, 2)").Long(), 2);

  // Each stored row is read on its own; one that waits marks the whole time waiting.
  m.Dao().Execute(CString(u"DELETE FROM Properties WHERE PropID=1"));
  m.Dao().Execute(CString(u"UPDATE Properties SET PropFlag=0 WHERE PropID=2"));
  // With its row deleted, the start has to keep this preset value, while the end is still read
  // from the row that is left.
  start = -1.0;
  waiting = false;
  GetWorkingTime(man, start, end, &waiting);
  EXPECT_EQ(start, -1.0);
  EXPECT_DOUBLE_EQ(end, 0.75);
  EXPECT_FALSE(waiting);
  // The row of the start is missing, and the end alone does not make the working time set.
  EXPECT_FALSE(IsSetWorkingTime(man));
}

}  // namespace
}  // namespace kel::test
