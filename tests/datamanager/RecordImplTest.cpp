// The record template over every table's column map: insert (key read back), read,
// write, delete and create; the template's own rules; the query enumerator; the
// length-limited text.
#include <gtest/gtest.h>

#include <functional>

#include "kelmirshare/datamanager/ArtPropValues.h"
#include "kelmirshare/datamanager/Article.h"
#include "kelmirshare/datamanager/Binders.h"
#include "kelmirshare/datamanager/BusyPlan.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Permission.h"
#include "kelmirshare/datamanager/RecordImpl.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/datamanager/Setting.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/datamanager/Transaction.h"
#include "kelmirshare/find/EntPropValue.h"
#include "kelmirshare/foundation/StringRes.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

long CountRows(dao::Database& db, const CString& table) {
  return QueryValue(db, CString(u"SELECT Count(*) FROM ") + table).Long();
}

// One table with an automatic key: a row is added (its key read back), read, changed
// and deleted through the template, and the table is created again from the map.
template <class B>
void RoundTrip(Manager& m, const std::function<void(B&)>& fill, const std::function<void(B&)>& change,
               const std::function<bool(const B&, const B&)>& same, bool creatable = true) {
  SCOPED_TRACE(CString(B::GetTableName()).ToUtf8());
  const CString table = B::GetTableName();
  // Some tables, such as Role, already hold rows in a new database, so the counts are compared
  // with this number and not with 0.
  const long before = CountRows(m.Dao(), table);
  MRecordImpl<B, 0, 1> rec(m.get());
  fill(rec);
  // A filled record that has not been read is inserted; Update(0) returns the automatic key and
  // also puts it into the record. If this fails, ASSERT_GT leaves only this function, and the
  // caller goes on to the next table.
  long key = rec.Update(0);
  ASSERT_GT(key, 0);
  EXPECT_EQ(rec.GetID(), key);
  EXPECT_EQ(CountRows(m.Dao(), table), before + 1);

  // A second record reads the row from the database, so the comparison is with what was stored and
  // not with what is still in memory.
  MRecordImpl<B, 0, 1> back(m.get(), key);
  EXPECT_TRUE(same(rec, back));
  change(back);
  // This record was read by key, so the same call now edits the row and returns the unchanged key.
  EXPECT_EQ(back.Update(0), key);
  MRecordImpl<B, 0, 1> again(m.get(), key);
  EXPECT_TRUE(same(back, again));
  // This guards the callbacks themselves: change must touch a column that same compares, or the
  // two records would still count as equal and the check above would prove nothing.
  EXPECT_FALSE(same(rec, again));

  again.Delete(key, false);
  EXPECT_EQ(CountRows(m.Dao(), table), before);
  // The extra parentheses keep the commas of the template arguments from splitting the macro's
  // argument.
  EXPECT_FALSE((MRecordImpl<B, 0, 1>(m.get()).Read(key)));
  // Deleting a key whose row is gone raises 12010, unlike reading it, which just returns false.
  EXPECT_EQ(DataManErrorOf([&] { again.Delete(key, false); }), 12010);

  // The table made again from its map takes the same row. (Its text columns without
  // flag 8 refuse empty texts, as made tables do.)
  if (creatable) {
    // Dropping the table loses its rows and anything its map doesn't describe, so this comes after
    // all checks on the original table.
    m.Dao().Execute(CString(u"DROP TABLE ") + table);
    rec.CreateTable();
    MRecordImpl<B, 0, 1> fresh(m.get());
    // The new record is filled from the start and gets its key from the new table; the key from
    // before the drop plays no part.
    fill(fresh);
    long newKey = fresh.Update(0);
    EXPECT_TRUE(same(fresh, MRecordImpl<B, 0, 1>(m.get(), newKey)));
  } else {
    EXPECT_EQ(DataManErrorOf([&] { rec.CreateTable(); }), 12000) << "a memo column cannot be created";
  }
}

TEST(RecordImpl, TablesWithAutomaticKeysRoundTripThroughTheirMaps) {
  Manager m = OpenManager();
  RoundTrip<MThemeBinder>(
      m,
      [](MThemeBinder& t) {
        t.SetName(u"Alpha");
        t.SetTitle(u"The alpha");
        t.SetFlags(gfPublish | gfInherit);
        t.SetDoSync(true);
        // A quarter is exact in binary, so the value can be compared with == after its way through
        // the database. The times of the busy plan below are chosen in the same way.
        t.LastUsed = 40000.25;
        t.GetServIdent().SetLogin(u"Me");
        t.SetServer(u"srv.example");
        // Each fill makes another GUID, so a row can only be compared with the record that wrote
        // it, not with a fixed value or with an earlier fill.
        t.CreateInstGUID();
        t.SetDataDir(u".\\");
        t.SetDirty(tdySyncNeed);
      },
      [](MThemeBinder& t) { t.SetTitle(u""); t.SetDirty(0); },
      [](const MThemeBinder& a, const MThemeBinder& b) {
        return a.Name == b.Name && a.Title == b.Title && a.Flags == b.Flags && a.DoSync == b.DoSync &&
               a.Type == b.Type && a.LastUsed == b.LastUsed && a.GetUserID() == b.GetUserID() &&
               a.GetServer() == b.GetServer() && a.InstGuid == b.InstGuid && a.DataDir == b.DataDir &&
               a.Dirty == b.Dirty;
      });
  RoundTrip<MRoleBinder>(
      m,
      [](MRoleBinder& r) {
        r.SetName(u"Team");
        r.SetDescription(u"d");
        r.SetAlarm(u"a");
        r.SetNotify(u"n");
        r.SetTheme(3);
        r.SetParent(1);
        r.SetPersonal(rlpPersonal);
      },
      [](MRoleBinder& r) { r.SetNotify(u"a@b.c"); r.SetIcon(5); },
      [](const MRoleBinder& a, const MRoleBinder& b) {
        // IsDirty leaves the theme and icon to be compared here. The change sets the icon as well
        // as the notify text, so both ways of comparing have something to see.
        return !a.IsDirty(b) && a.RoleTheme == b.RoleTheme && a.RoleIcon == b.RoleIcon;
      });
  RoundTrip<MGroupRoleBinder>(
      m, [](MGroupRoleBinder& g) { g.Group = 101; g.Member = 102; }, [](MGroupRoleBinder& g) { g.Member = 103; },
      [](const MGroupRoleBinder& a, const MGroupRoleBinder& b) { return a.Group == b.Group && a.Member == b.Member; });
  RoundTrip<MServerBinder>(
      m,
      [](MServerBinder& s) {
        // The ident's server and login are separate columns of the row. The comparison reads them
        // back through m_ident and leaves the password out.
        s.SetName(u"Mine");
        s.GetServIdent().SetServer(u"x.example");
        s.GetServIdent().SetLoginPass(u"Me", u"");
      },
      [](MServerBinder& s) { s.GetServIdent().SetLoginPass(u"Who", u""); },
      [](const MServerBinder& a, const MServerBinder& b) {
        return a.Name == b.Name && a.m_ident.GetServer() == b.m_ident.GetServer() &&
               a.m_ident.GetLogin() == b.m_ident.GetLogin();
      });
  // PermWrite is left at its initial value at first and set by the change, so the comparison has
  // to include it.
  RoundTrip<MPermissionBinder>(
      m, [](MPermissionBinder& p) { p.ArtID = 7; p.RoleID = 101; p.PermRead = 1; p.PermDelete = 1; },
      [](MPermissionBinder& p) { p.PermWrite = 1; },
      [](const MPermissionBinder& a, const MPermissionBinder& b) {
        return a.ArtID == b.ArtID && a.RoleID == b.RoleID && a.PermRead == b.PermRead && a.PermWrite == b.PermWrite &&
               a.PermDelete == b.PermDelete;
      });
  RoundTrip<MCategoryBinder>(
      m, [](MCategoryBinder& c) { c.CatName = u"Mine"; c.CatTheme = 2; c.CatType = 1; c.CatColor = 0xFF; },
      [](MCategoryBinder& c) { c.CatParent = 1001; },
      [](const MCategoryBinder& a, const MCategoryBinder& b) {
        return a.CatName == b.CatName && a.CatTheme == b.CatTheme && a.CatType == b.CatType &&
               a.CatColor == b.CatColor && a.CatParent == b.CatParent;
      });
  RoundTrip<MCatAssignBinder>(
      m, [](MCatAssignBinder& c) { c.ArtID = 5; c.CatID = 1001; }, [](MCatAssignBinder& c) { c.CatID = 4; },
      [](const MCatAssignBinder& a, const MCatAssignBinder& b) { return a.ArtID == b.ArtID && a.CatID == b.CatID; });
  // The change copies BPlanFrom from the row just read into BPlanFromSync, so it also depends on
  // the first read having returned the right time.
  RoundTrip<MBusyPlanBinder>(
      m, [](MBusyPlanBinder& p) { p.BPlanOutlookID = u"{x}"; p.BPlanFrom = 40000.5; p.BPlanUntil = 40000.75; },
      [](MBusyPlanBinder& p) { p.BPlanChanged = 1; p.BPlanFromSync = p.BPlanFrom; },
      [](const MBusyPlanBinder& a, const MBusyPlanBinder& b) {
        return a.BPlanOutlookID == b.BPlanOutlookID && a.BPlanFrom == b.BPlanFrom && a.BPlanUntil == b.BPlanUntil &&
               a.BPlanChanged == b.BPlanChanged && a.BPlanFromSync == b.BPlanFromSync;
      });
  // ArtID2 is not set but is compared, so its initial value has to survive the round trip too.
  // RelData gets a text because the table made from the map would refuse an empty one.
  RoundTrip<MRelationBinder>(
      m, [](MRelationBinder& r) { r.ArtID1 = 3; r.RelType = 3; r.RelData = u"x"; },
      [](MRelationBinder& r) { r.RelData = u"data"; },
      [](const MRelationBinder& a, const MRelationBinder& b) {
        return a.ArtID1 == b.ArtID1 && a.ArtID2 == b.ArtID2 && a.RelType == b.RelType && a.RelData == b.RelData;
      });
  // ModDirty is compared although neither callback sets it, which checks that the binder's initial
  // value is stored and read back.
  RoundTrip<MModInfoBinder>(
      m, [](MModInfoBinder& i) { i.ModThemeID = 1; i.ModEntID = 9; i.ModEntType = 1; i.CreateGUID(); i.ModSyncID = 0; },
      [](MModInfoBinder& i) { i.ModSyncID = 77; },
      [](const MModInfoBinder& a, const MModInfoBinder& b) {
        return a.ModEntID == b.ModEntID && a.GetGUID() == b.GetGUID() && a.ModSyncID == b.ModSyncID &&
               a.ModDirty == b.ModDirty;
      });
  // 5000 characters are far more than the 255 a plain text column holds, so ArtText needs a memo
  // column. That is why the last argument is false: the map can't create this table, and RoundTrip
  // expects the refusal and doesn't drop it.
  RoundTrip<MArticleBinderData>(
      m, [](MArticleBinderData& a) { a.ArtTitle = u"Title"; a.ArtText = CString(u'x', 5000); a.ArtTheme = 1; },
      [](MArticleBinderData& a) { a.ArtHidden = 2; a.ArtExpires = 45000.0; },
      [](const MArticleBinderData& a, const MArticleBinderData& b) {
        return a.ArtTitle.Get() == b.ArtTitle.Get() && a.ArtText == b.ArtText && a.ArtHidden == b.ArtHidden &&
               a.ArtExpires == b.ArtExpires && a.ArtType == b.ArtType;
      },
      false);
}

// Tables whose key the program gives: rows are added on a recordset of their own
// and then read, changed and deleted by key or by statement.
TEST(RecordImpl, TablesWithKeysOfTheProgramAreAddedAndFoundByKey) {
  Manager m = OpenManager();
  // A binder alone holds values and a column map but can't write itself. The lambda therefore
  // opens a recordset on the binder's table, starts a new row, copies the fields in through the
  // map and stores them. The key must be set before the call, as nothing is read back.
  auto add = [&](auto& row) {
    using B = std::remove_reference_t<decltype(row)>;
    MRecord rec(m->GetDatabase());
    // WHERE 1=0 gives the table's columns without any row. The query finding nothing is expected
    // here, so its result is not looked at.
    rec.ExecQuery(CString(u"SELECT * FROM ") + B::GetTableName() + u" WHERE 1=0");
    rec.AddNew();
    rec.BindPut(row.GetBindData(), B::GetBindMap());
    rec.Update();
  };
  MInstantMemberBinder member;
  member.AccountID = 4711;
  member.Name = u"Eve";
  add(member);
  MRecordImpl<MInstantMemberBinder, 0, 1> readMember(m.get(), 4711);
  EXPECT_EQ(readMember.Name, CString(u"Eve"));
  readMember.Name = u"Eva";
  // The record was read by its key, so Update edits that row and returns the program's key, as it
  // does for automatic keys.
  EXPECT_EQ(readMember.Update(0), 4711);
  EXPECT_EQ((MRecordImpl<MInstantMemberBinder, 0, 1>(m.get(), 4711).Name), CString(u"Eva"));
  readMember.Delete(4711, false);
  EXPECT_EQ(CountRows(m.Dao(), u"InstantMember"), 0);

  MDocInfoBinder doc;
  doc.ArtID = 12;
  doc.DocFileName = u".\\Slot1\\a.txt";
  doc.DocSize = 99;
  add(doc);
  MRecordImpl<MDocInfoBinder, 0, 1> readDoc(m.get(), 12);
  EXPECT_EQ(readDoc.DocFileName, CString(u".\\Slot1\\a.txt"));
  // DocUpload was not set above; 1 is the value a new document row starts with.
  EXPECT_EQ(readDoc.DocUpload, 1);
  EXPECT_EQ(readDoc.DocSize, 99);

  MArtPropValueBinder value;
  value.ArtID = 12;
  value.PropID = 0x20007;
  value.PropValueL = 1;
  // At 1000 characters the text is longer than a plain text column can hold, so its length below
  // shows that nothing was cut.
  value.PropValueS = CString(u'y', 1000);
  add(value);
  MRecord rec(m->GetDatabase());
  // Stored query 48 takes the article first and the property second, both as long values, hence
  // the suffixes.
  ASSERT_TRUE(rec.ExecQuery(48, 12L, 0x20007L));  // one value of an article
  MArtPropValueBinder readValue;
  rec.BindGet(readValue.GetBindData(), MArtPropValueBinder::GetBindMap());
  EXPECT_EQ(readValue.PropValueL, 1);
  EXPECT_EQ(readValue.PropValueS.GetLength(), 1000);

  MEntPropValueBinder entity;
  entity.EntType = entCategory;
  entity.EntID = 1001;
  entity.PropID = 1;
  entity.PropValueL = 1;
  add(entity);
  // Queries 188 and 189 take the same three-part key: entity type, entity and property, in that
  // order. The first finds the value and the second deletes it, so the last search must come back
  // empty.
  ASSERT_TRUE(rec.ExecQuery(188, static_cast<long>(entCategory), 1001L, 1L));
  EXPECT_EQ(rec.GetLong(u"PropValueL"), 1);
  rec.ExecuteStat(189, static_cast<long>(entCategory), 1001L, 1L);
  EXPECT_FALSE(rec.ExecQuery(188, static_cast<long>(entCategory), 1001L, 1L));

  // A table keyed by the program is created with a primary index on its key.
  m.Dao().Execute(u"DROP TABLE InstantMember");
  MRecordImpl<MInstantMemberBinder, 0, 1>(m.get()).CreateTable();
  // The primary index comes from the map, since the original table was dropped. It is what makes
  // the second insertion of the same member fail below.
  EXPECT_TRUE(m.Dao().GetTableDefs().Item(u"InstantMember")->GetIndex(u"pkAccountID").Primary);
  add(member);
  EXPECT_EQ(DataManErrorOf([&] { add(member); }), 12005) << "the key is unique";
}

TEST(RecordImpl, ARelationStartsAsAReferenceAndKeepsItsTypeWhenItsArticlesAreSet) {
  MRelationBinder relation;
  EXPECT_EQ(relation.GetType(), relReferedBy);
  // The type constant selects the overload that takes one article and a type, while the plain
  // number 8 in the next call is taken as the second article. A type passed as a bare number would
  // therefore end up as an article.
  relation.Init(5, relParentOf);
  relation.Init(7, 8);
  EXPECT_EQ(relation.GetType(), relParentOf);
  EXPECT_EQ(relation.GetArtID(1), 7);
  EXPECT_EQ(relation.GetArtID(2), 8);
  // The second article is still 8 from the call before, so the 0 checked below shows that it was
  // really cleared.
  relation.Init(9, relRoot);
  EXPECT_EQ(relation.GetArtID(2), 0) << "a type with the first article alone clears the second";
  EXPECT_EQ(relation.GetType(), relRoot);
}

TEST(RecordImpl, ReadingByKeyAndCopying) {
  Manager m = OpenManager();
  long id = AddThemeRow(m.Dao(), u"One");
  MRecordImpl<MThemeBinder, 0, 1> theme(m.get());
  // This marker shows whether a failed read touches the fields. Keys of 0 or less are turned down
  // with the record unchanged; a positive key without a row also returns false but resets the
  // theme's ID to 0.
  theme.SetName(u"untouched");
  EXPECT_FALSE(theme.Read(0));
  EXPECT_FALSE(theme.Read(-3));
  EXPECT_EQ(theme.GetName(), CString(u"untouched"));
  EXPECT_FALSE(theme.Read(id + 100));
  EXPECT_EQ(theme.GetThemeID(), 0);

  MRecordImpl<MThemeBinder, 0, 1> byId(m.get(), id);
  EXPECT_EQ(byId.GetName(), CString(u"One"));
  // The constructor raises nothing for a missing key, so callers have to look at the ID, which is
  // 0, to learn that nothing was read.
  MRecordImpl<MThemeBinder, 0, 1> missing(m.get(), id + 100);
  EXPECT_EQ(missing.GetThemeID(), 0);

  // The source must have an open recordset here, or finding none in the copy would show nothing.
  // The copy takes over the values and the manager.
  ASSERT_TRUE(byId.GetRecord().IsOpen());
  MRecordImpl<MThemeBinder, 0, 1> copy(byId);
  EXPECT_EQ(copy.GetName(), CString(u"One"));
  EXPECT_FALSE(copy.GetRecord().IsOpen()) << "a copy starts without a recordset";
  EXPECT_EQ(copy.GetPMan(), m.get());

  EXPECT_EQ(MSetting::GetFields(), CString(u"Theme,SetKey,SetData"));
  EXPECT_EQ((MRecordImpl<MRoleBinder, 8, 1>::GetEntType()), 8);
  EXPECT_EQ((MRecordImpl<MRoleBinder, 8, 1>::GetModType()), 1);

  // Without a manager nothing can be read.
  MRecordImpl<MThemeBinder, 0, 1> none;
  EXPECT_EQ(DataManErrorOf([&] { none.GetCurrentThemeID(); }), 12046);
}

TEST(RecordImpl, ARecordAddingRowAfterRowGivesEachItsKeyAndStoresThemAll) {
  // More rows than one recordset of the record adds before it is opened afresh.
  Manager m = OpenManager();
  const long before = CountRows(m.Dao(), u"Article");
  // 2600 rows go past both 1024 and 2048. The rows read back below lie on both sides of 1024, at
  // 2048 and at the two ends, so a row lost or given a wrong key at such a boundary shows up.
  constexpr int kRows = 2600;
  MRecordImpl<MArticleBinderData, 0, 1> rec(m.get());
  std::vector<long> keys;
  {
    MTransaction transaction(m.get());
    for (int i = 0; i < kRows; ++i) {
      // Update leaves the new key in the record. Without this reset the next call would edit the
      // row just added instead of adding another.
      rec.ArtID = 0;
      rec.ArtTheme = 1;
      rec.ArtType = 7;
      rec.ArtTitle = CString(u"row ") + CString(sitoa(i));
      const long key = rec.Update(0);
      ASSERT_GT(key, 0) << i;
      ASSERT_EQ(rec.ArtID, key) << i;
      // Each key must be greater than the last, so a key read back from an earlier row is noticed
      // at once.
      ASSERT_TRUE(keys.empty() || key > keys.back()) << i;
      keys.push_back(key);
    }
    // The rows must be committed before the counts and reads below, which run after the
    // transaction object is gone.
    transaction.Commit();
  }
  EXPECT_EQ(CountRows(m.Dao(), u"Article"), before + kRows);
  for (int i : {0, 1023, 1024, 1025, 2048, kRows - 1}) {
    MRecordImpl<MArticleBinderData, 0, 1> back(m.get(), keys[static_cast<size_t>(i)]);
    EXPECT_EQ(back.ArtTitle.Get(), CString(u"row ") + CString(sitoa(i)));
  }
  // The last row added is edited through the same record.
  rec.ArtTitle = CString(u"edited");
  // ArtID still holds the last key, so this call edits that row; the unchanged row count below
  // confirms that nothing was added.
  EXPECT_EQ(rec.Update(0), keys.back());
  using ArticleRecord = MRecordImpl<MArticleBinderData, 0, 1>;
  EXPECT_EQ(ArticleRecord(m.get(), keys.back()).ArtTitle.Get(), CString(u"edited"));
  EXPECT_EQ(CountRows(m.Dao(), u"Article"), before + kRows);
}

TEST(RecordImpl, TheCurrentRoleOfAThemeWithoutOwnRoleIsTheUnknownRole) {
  Manager m = OpenManager();
  long theme = AddThemeRow(m.Dao(), u"T");
  MRecordImpl<MRoleBinder, 8, 1> rec(m.get());
  EXPECT_EQ(rec.GetCurrentRoleID(theme), ROLE_UNKNOWN);
  m.Dao().Execute(CString(u"INSERT INTO Role (RoleTheme, RoleName, IsYours, IsPersonal) VALUES (") + sitoa(theme) +
                  u", 'me', 1, 1)");
  // The same record is asked again after the insertion, so the first answer must not have been
  // remembered. The new role's automatic key lies above 100.
  EXPECT_GT(rec.GetCurrentRoleID(theme), 100);
}

// Reads the name of the current role row.
class RoleNames : public CSQLQueryEnum {
 public:
  using CSQLQueryEnum::CSQLQueryEnum;
  // The pointer leads to m_name, which belongs to the enumerator and is overwritten by the next
  // call. Current() casts it back to the same type and returns a copy, so its result stays valid
  // when the row changes.
  void* GetCurrentPure() override {
    m_name = m_rec->GetString(u"RoleName");
    return &m_name;
  }
  CString Current() { return *static_cast<CString*>(GetCurrentPure()); }
  CString m_name;
};

TEST(RecordImpl, QueryEnumeratorHoldsTheRowsOfOneQuery) {
  Manager m = OpenManager();
  RoleNames names(m.get());
  // No role has an ID from 50 to 60. An empty result raises nothing when filled: MoveNext returns
  // false, and GetCount raises 12003.
  names.FillFromSQLQuery(CString(u"SELECT * FROM Role WHERE RoleID BETWEEN 50 AND 60"));
  EXPECT_FALSE(names.MoveNext());
  EXPECT_EQ(DataManErrorOf([&] { names.GetCount(); }), 12003);

  names.FillFromSQLQuery(CString(u"SELECT * FROM Role ORDER BY RoleID"));
  EXPECT_EQ(names.Current(), CString(u"Web")) << "the first row is current at once";
  EXPECT_TRUE(names.MoveNext());
  EXPECT_EQ(names.Current(), CString(u"Unknown"));
  // An enumerator over a query has no index, ID test or emptiness test; each raises 12049 even
  // while a row is current.
  EXPECT_EQ(DataManErrorOf([&] { names.GetIndex(); }), 12049);
  EXPECT_EQ(DataManErrorOf([&] { names.IsIDWithin(1); }), 12049);
  EXPECT_EQ(DataManErrorOf([&] { names.IsEmpty(); }), 12049);
  names.Reset();
  EXPECT_EQ(names.Current(), CString(u"Web"));

  // Copying hands over the open record together with its position. The source can no longer move
  // or count, while the copy goes on from Web, so two moves bring it to System, the third and last
  // role.
  RoleNames copy(names);
  EXPECT_EQ(DataManErrorOf([&] { names.GetCount(); }), 12003) << "the copy took the record";
  EXPECT_FALSE(names.MoveNext());
  EXPECT_TRUE(copy.MoveNext());
  EXPECT_TRUE(copy.MoveNext());
  EXPECT_EQ(copy.Current(), CString(u"System"));
  EXPECT_EQ(copy.GetCount(), 3);
}

TEST(MaxLenString, KeepsAtMostItsMaximum) {
  // Without an argument the maximum is 255, so 45 of the 300 characters are dropped without an
  // error.
  CMaxLenString s;
  s = CString(u'a', 300);
  EXPECT_EQ(s.Get().GetLength(), 255);
  s = u"short";
  EXPECT_EQ(s.Get(), CString(u"short"));
  // A maximum of 0 means that nothing is kept, not that there is no limit.
  CMaxLenString none(0);
  none = u"x";
  EXPECT_TRUE(none.Get().IsEmpty());
  // Length is counted in UTF-16 units: "ab" and the pair make 4. A plain cut at 3 would leave half
  // of the pair, so the result stops at 2, below the maximum.
  CMaxLenString three(3);
  three = CString(u"ab") + CString(u"\xD83D\xDE00");  // a surrogate pair is never cut in half
  EXPECT_EQ(three.Get(), CString(u"ab"));

  // Both an ID that was never set and a negative one mark an entity as new.
  CEntBinderBase entity;
  EXPECT_TRUE(entity.IsNewEntity());
  entity.SetEntID(-1);
  EXPECT_TRUE(entity.IsNewEntity());
  entity.SetEntID(5);
  EXPECT_FALSE(entity.IsNewEntity());
  EXPECT_EQ(entity.GetEntID(), 5);
}

}  // namespace
}  // namespace kel::test
