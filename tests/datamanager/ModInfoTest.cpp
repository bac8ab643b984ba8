// Change tracking: change records of new and changed entities, smart copies,
// deletion records for synchronised entities only, the lookups by GUID and id, and
// the ModifyInfo element.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/Article.h"
#include "kelmirshare/datamanager/Binders.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Permission.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/XMLWrite.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Follows ModInfo, the table that holds a change record for each tracked entity: its GUID,
// creator, modifier, dates and the bits still to be sent. UpdateModInfo and the Update and Delete
// of MRecordImpl write these records, MModInfo reads and edits them, and the binder classes hold
// the rules of a single row. The tests bring a record into a known state by SQL, make one change
// and read the record back. SetUp logs in to a theme with a role for the user, which the records
// name as creator and modifier.
class ModInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m = OpenManager();
    theme = AddThemeRow(m.Dao(), u"Tracked");
    // The role has to belong to this theme and be marked as the user's own; without such a role a
    // record names ROLE_UNKNOWN, as the new theme below shows.
    m.Dao().Execute(CString(u"INSERT INTO Role (RoleTheme, RoleName, IsYours, IsPersonal) VALUES (") + sitoa(theme) +
                    u", 'Me', 1, 1)");
    // The row just added has the highest id, which gives its key without a separate lookup.
    me = QueryValue(m.Dao(), u"SELECT Max(RoleID) FROM Role").Long();
    m->Login(theme, false);
  }
  // Reads without preparing a new row. A miss is not reported here; the caller sees it as a ModID
  // of 0.
  MModInfo Record(long entity, VyxEntityType type) {
    MModInfo info(m.get());
    info.Read(entity, type, modifyCreated, false);
    return info;
  }
  // The assignment goes into the statement as written, and rows are matched by entity id alone, so
  // records of different types with the same id would all change.
  void Set(long entity, const char16_t* assignment) {
    CString sql;
    sql.Format(u"UPDATE ModInfo SET %s WHERE ModEntID=%d", assignment, static_cast<int>(entity));
    m.Dao().Execute(sql);
  }
  Manager m;
  long theme = 0, me = 0;
};

TEST_F(ModInfoTest, TheFirstChangeOfAnEntityCreatesItsTrackingRecord) {
  // Taken before the call as a lower limit for the creation date. The 1e-6 day subtracted below is
  // about 0.09 seconds and absorbs rounding.
  const double before = CDateTime();
  UpdateModInfo(m.get(), 10, theme, entArticle, mdArticle, modifyCreated);
  MModInfo info = Record(10, entArticle);
  // The checks below mean nothing on an empty record, so a miss ends the test here.
  ASSERT_GT(info.GetModID(), 0);
  EXPECT_EQ(info.GetDirty(), mdSyncAll);
  EXPECT_FALSE(info.IsNullGUID());
  EXPECT_EQ(info.GetCreator(), me);
  EXPECT_EQ(info.GetModifier(), me);
  EXPECT_GE(info.GetDateCreate(), before - 1e-6);
  EXPECT_EQ(info.GetDateCreate(), info.GetDateUpdate());
  EXPECT_FALSE(info.IsSynced());
  EXPECT_EQ(info.GetThemeID(), theme);
  // A record that was never synchronised holds Null as sync date and not a zero date.
  EXPECT_TRUE(QueryValue(m.Dao(), u"SELECT ModSync FROM ModInfo WHERE ModEntID=10").IsNull());

  EXPECT_EQ(DataManErrorOf([&] { UpdateModInfo(m.get(), 11, 0, entArticle, mdArticle, modifyCreated); }), 12045);
  // The missing theme is noticed before anything is written, so no incomplete row remains.
  EXPECT_EQ(QueryValue(m.Dao(), u"SELECT Count(*) FROM ModInfo WHERE ModEntID=11").Long(), 0);
}

TEST_F(ModInfoTest, LaterChangesMergeTheirBitsAndRefreshOnlyForRowAndGlobalChanges) {
  UpdateModInfo(m.get(), 10, theme, entArticle, mdArticle, modifyCreated);
  // Clears the waiting bits and sets a known date and modifier, so that whatever the next call
  // touches can be seen.
  Set(10, u"ModDirty=0, ModSync=39239, ModUpdate=39000, ModUpdator=2");  // synced 2007-06-06
  UpdateModInfo(m.get(), 10, theme, entArticle, mdMobilProps, modifyCreated);
  MModInfo info = Record(10, entArticle);
  EXPECT_EQ(info.GetDirty(), mdMobilProps);
  EXPECT_EQ(info.GetDateUpdate(), 39000.0) << "mobility bits keep date and modifier";
  EXPECT_EQ(info.GetModifier(), 2);

  // Earlier changes not yet sent don't make a later change of the mobility values
  // (opening an article stamps its last use) a change of the article.
  for (const long waiting : {long{mdGlobalProps}, long{mdArticle}, long{mdSyncAll}}) {
    SCOPED_TRACE(waiting);
    Set(10, (u"ModUpdator=2, ModUpdate=39000, ModDirty=" + sitoa(static_cast<int>(waiting))).GetString());
    // An update without bits must leave the record as it is: it adds nothing to send and does not
    // count as a change.
    UpdateModInfo(m.get(), 10, theme, entArticle, mdEmpty, modifyCreated);
    UpdateModInfo(m.get(), 10, theme, entArticle, mdMobilProps, modifyCreated);
    info = Record(10, entArticle);
    // New bits are joined to the waiting ones by OR, so nothing that still has to be sent is lost.
    EXPECT_EQ(info.GetDirty(), waiting | mdMobilProps);
    EXPECT_EQ(info.GetDateUpdate(), 39000.0);
    EXPECT_EQ(info.GetModifier(), 2);
  }
  UpdateModInfo(m.get(), 10, theme, entArticle, mdGlobalProps, modifyCreated);
  info = Record(10, entArticle);
  EXPECT_EQ(info.GetModifier(), me) << "a change of a global value is a change";
  EXPECT_GT(info.GetDateUpdate(), 39000.0);
}

TEST_F(ModInfoTest, ASmartCopyFollowsItsSourcesTime) {
  // The source lies in another theme than the one logged in to, so finding it for the copy has to
  // work across themes.
  long otherTheme = AddThemeRow(m.Dao(), u"Source");
  UpdateModInfo(m.get(), 20, otherTheme, entArticle, mdArticle, modifyCreated);
  Set(20, u"ModUpdate=41000.25");
  MModInfo source(m.get());
  // This form of Read names the theme, because the source's record is not in the current one.
  ASSERT_TRUE(source.Read(20, otherTheme, entArticle, modifyCreated, false));
  // Property 90 with the GUID of another article's record is what makes article 21 a smart copy of
  // that article.
  m.Dao().Execute(CString(u"INSERT INTO ArtPropertyValue (ArtID, PropID, PropValueS) VALUES (21, 90, '") +
                  source.GetGUIDStr() + u"')");
  UpdateModInfo(m.get(), 21, theme, entArticle, mdArticle, modifyCreated);
  MModInfo copy = Record(21, entArticle);
  // The user's role is not named although the user is logged in, since a copy's change counts as
  // the source's.
  EXPECT_EQ(copy.GetModifier(), ROLE_AUTOGROOM);
  EXPECT_EQ(copy.GetDateUpdate(), 41000.25);
  EXPECT_GT(copy.GetDateCreate(), 41000.25) << "an empty creation date becomes now";

  // A copy whose source is not here takes the time of now.
  m.Dao().Execute(u"INSERT INTO ArtPropertyValue (ArtID, PropID, PropValueS) VALUES (22, 90, "
                  u"'{00000000-0000-0000-0000-00000000ABCD}')");
  UpdateModInfo(m.get(), 22, theme, entArticle, mdArticle, modifyCreated);
  // No record has this GUID, so there is no time to take over; the article still counts as a copy
  // and keeps the special modifier.
  EXPECT_GT(Record(22, entArticle).GetDateUpdate(), 41000.25);
  EXPECT_EQ(Record(22, entArticle).GetModifier(), ROLE_AUTOGROOM);
}

TEST_F(ModInfoTest, DeletionsLeaveDeletionRecordsOnlyForSynchronisedEntities) {
  struct Case {
    bool synced;
    bool keep;
    bool recordStays;
  };
  // The four combinations of synced and keep. A record stays only when both are true: other sides
  // must know the entity, and the caller must want the deletion passed on.
  const Case cases[] = {{true, true, true}, {false, true, false}, {true, false, false}, {false, false, false}};
  for (const Case& c : cases) {
    MRecordImpl<MRelationBinder, entRelation, 1> relation(m.get());
    relation.ArtID1 = 1;
    relation.RelType = 2;
    // Update stores the relation and its change record together and returns the relation's new id.
    long id = relation.Update(mdArticle);
    ASSERT_EQ(Record(id, entRelation).GetDirty(), mdSyncAll) << "every stored change leaves its record";
    CString sql;
    // Clears the bits as a finished sync would, so the mdSyncAll found after Delete can only come
    // from the deletion. A Null sync date stands for an entity that was never sent.
    sql.Format(u"UPDATE ModInfo SET ModDirty=0, ModSync=%s WHERE ModEntType=2 AND ModEntID=%d",
               c.synced ? u"39239" : u"Null", static_cast<int>(id));
    m.Dao().Execute(sql);
    relation.Delete(id, c.keep);
    sql.Format(u"SELECT Count(*) FROM ModInfo WHERE ModEntType=2 AND ModEntID=%d", static_cast<int>(id));
    ASSERT_EQ(QueryValue(m.Dao(), sql).Long(), c.recordStays ? 1 : 0) << c.synced << c.keep;
    if (c.recordStays) {
      MModInfo info = Record(id, entRelation);
      // The deletion itself now has to be sent, so all bits are set again, and the user who
      // deleted becomes the modifier.
      EXPECT_EQ(info.GetDirty(), mdSyncAll);
      EXPECT_TRUE(info.IsSyncDeleted());
      EXPECT_NEAR(info.GetDateDelete(), static_cast<double>(CDateTime()), 1.0 / 24);
      EXPECT_EQ(info.GetModifier(), me);
    }
  }
  // Entities without tracking record nothing.
  MRecordImpl<MRelationBinder, 0, 1> untracked(m.get());
  untracked.ArtID1 = 1;
  long id = untracked.Update(mdArticle);
  EXPECT_FALSE(Record(id, entRelation).GetModID() > 0);
}

TEST_F(ModInfoTest, TrackedTablesRecordTheirEntityType) {
  struct Row {
    VyxEntityType type;
    std::function<long()> store;
  };
  // Each entry stores a minimal row through the record class of its table and returns the new id,
  // so one loop can look for the matching entity type.
  const Row rows[] = {
      {entPermission, [&] { MRecordImpl<MPermissionBinder, entPermission, 1> r(m.get()); r.ArtID = 1; return r.Update(mdArticle); }},
      {entCategory, [&] { MRecordImpl<MCategoryBinder, entCategory, 1> r(m.get()); r.CatName = u"c"; return r.Update(mdArticle); }},
      {entRole, [&] { MRecordImpl<MRoleBinder, entRole, 1> r(m.get()); r.SetName(u"r"); return r.Update(mdArticle); }},
  };
  for (const Row& row : rows) {
    long id = row.store();
    EXPECT_EQ(Record(id, row.type).GetDirty(), mdSyncAll) << row.type;
  }
  MRecordImpl<MThemeBinder, entTheme, 1> themeRow(m.get());
  themeRow.SetName(u"New theme");
  long newTheme = themeRow.Update(mdArticle);
  MModInfo info(m.get());
  // The record is found although the login is to another theme.
  ASSERT_TRUE(info.Read(newTheme, entTheme, modifyCreated, false));
  EXPECT_EQ(info.GetThemeID(), newTheme) << "a theme's record lies in the theme itself";
  EXPECT_EQ(info.GetCreator(), ROLE_UNKNOWN) << "the user has no role in the new theme";
}

TEST_F(ModInfoTest, RecordsAreFoundByGuidAndIdAndChangedByStatement) {
  // Only the id and type count for tracking; no category 30 is stored here.
  UpdateModInfo(m.get(), 30, theme, entCategory, mdArticle, modifyCreated);
  MModInfo info = Record(30, entCategory);
  CString guid = info.GetGUIDStr();
  MModInfo byGuid(m.get());
  EXPECT_TRUE(byGuid.Read(guid, entCategory, modifyCreated));
  EXPECT_EQ(byGuid.GetEntID(), 30);
  EXPECT_EQ(byGuid.GetEntType(), entCategory);
  EXPECT_EQ(byGuid.GetModType(), modifyCreated);
  // The same lookup with the GUID as a value instead of text.
  EXPECT_TRUE(byGuid.Read(info.GetGUID(), entCategory, modifyCreated));
  // The entity type is part of the search, so the right GUID with another type finds nothing.
  EXPECT_FALSE(byGuid.Read(guid, entArticle, modifyCreated));
  // Text that is not a GUID gives an ordinary miss, without an error.
  EXPECT_FALSE(byGuid.Read(CString(u"x' OR '1'='1"), entCategory, modifyCreated));
  m->Logout(false);
  MModInfo anyTheme(m.get());
  // Works without a current theme, and the lower-case text shows that the letter case of the GUID
  // does not matter.
  EXPECT_TRUE(anyTheme.ReadOverAllThemes(CString(guid).MakeLower(), entCategory, modifyCreated));
  m->Login(theme, false);

  MModInfo byId(m.get());
  EXPECT_FALSE(byId.ReadByModID(0));
  EXPECT_TRUE(byId.ReadByModID(info.GetModID()));
  EXPECT_FALSE(byId.ReadByModID(info.GetModID() + 1000));
  // A failed read clears the object; the key from the successful read before it must not remain.
  EXPECT_EQ(byId.GetModID(), 0);

  // Replaces the bits and does not merge them as UpdateModInfo does: mdSyncAll before, only
  // mdOrigTransfer after.
  MModInfo::SetModinfoDirty(m.get(), 30, mdOrigTransfer, entCategory, modifyCreated);
  EXPECT_EQ(Record(30, entCategory).GetDirty(), mdOrigTransfer);
  MModInfo::DeleteModinfo(m.get(), guid, entCategory, modifyCreated);
  EXPECT_EQ(Record(30, entCategory).GetModID(), 0);
  UpdateModInfo(m.get(), 31, theme, entCategory, mdArticle, modifyCreated);
  // Deletes by entity id, where the call above went by GUID.
  MModInfo::DeleteModinfo(m.get(), 31, entCategory, modifyCreated);
  EXPECT_EQ(Record(31, entCategory).GetModID(), 0);
}

TEST_F(ModInfoTest, AReadForWritingEditsTheRowItFindsOrAddsOneWhenItFindsNone) {
  UpdateModInfo(m.get(), 40, theme, entCategory, mdArticle, modifyCreated);
  const MModInfo first = Record(40, entCategory);
  // One object: it edits the row it found, then adds the row it did not find; the
  // first row keeps what it held and its key.
  MModInfo record(m.get());
  // True asks for a row to write: a hit makes the next Store change that row, a miss prepares a
  // new one.
  ASSERT_TRUE(record.Read(40, entCategory, modifyCreated, true));
  record.ModDirty = mdOrigTransfer;
  record.Store();
  EXPECT_EQ(record.GetModID(), first.GetModID());
  // False is no failure here. The object now describes a new row for entity 41 with the current
  // theme filled in, but nothing is in the table until Store, which is not called for 41.
  EXPECT_FALSE(record.Read(41, entCategory, modifyCreated, true));
  EXPECT_EQ(record.GetEntID(), 41);
  EXPECT_EQ(record.GetThemeID(), theme);
  EXPECT_EQ(record.GetGUID(), first.GetGUID()) << "a GUID already held is kept";
  // Without this the new row for 42 would carry the GUID of record 40, and two entities would
  // share one identity.
  record.CleanGUID();
  ASSERT_FALSE(record.Read(42, entCategory, modifyCreated, true));
  EXPECT_FALSE(record.IsNullGUID()) << "none held: a new one";
  record.Store();
  EXPECT_GT(record.GetModID(), first.GetModID());

  const MModInfo edited = Record(40, entCategory), added = Record(42, entCategory);
  EXPECT_EQ(edited.GetModID(), first.GetModID());
  EXPECT_EQ(edited.GetDirty(), mdOrigTransfer);
  EXPECT_EQ(edited.GetGUID(), first.GetGUID());
  EXPECT_EQ(added.GetModID(), record.GetModID());
  EXPECT_EQ(added.GetEntType(), entCategory);
  EXPECT_EQ(added.GetModType(), modifyCreated);
  // Only the key fields are set for a new row. The bits come from the edit of record 40, so a
  // caller who reuses an object must set the other fields itself.
  EXPECT_EQ(added.GetDirty(), mdOrigTransfer) << "as the object held it";
  EXPECT_EQ(added.GetGUID(), record.GetGUID());
  // Records 40 and 42; the row prepared for 41 was never stored. Entity type 4 is the category.
  EXPECT_EQ(QueryValue(m.Dao(), u"SELECT Count(*) FROM ModInfo WHERE ModEntType=4").Long(), 2);
}

TEST_F(ModInfoTest, RowRules) {
  // The binders need no manager, so these rules are checked in memory without a database row.
  MModInfoBinder row;
  EXPECT_EQ(row.GetDirty(), mdSyncAll);
  row.ModType = modifyCreated;
  row.ModEntID = 57;
  // An explicit ModSyncID wins for both types. Without one, modifyCreated uses the entity id, here
  // 57, and modifyRead the record's own id, here 901.
  EXPECT_EQ(row.GetSyncID(), 57);
  row.ModType = modifyRead;
  row.ModID = 901;
  EXPECT_EQ(row.GetSyncID(), 901);
  row.ModSyncID = 12;
  EXPECT_EQ(row.GetSyncID(), 12);
  row.ModType = modifyCreated;
  EXPECT_EQ(row.GetSyncID(), 12);

  // Ten days ahead, as from a clock that runs fast. Left that way, the record would look changed
  // after its sync.
  row.ModUpdate = static_cast<double>(CDateTime()) + 10;
  row.SetJustSynced();
  EXPECT_TRUE(row.IsSynced());
  EXPECT_EQ(row.ModUpdate, row.GetDateSync()) << "a future update date is lowered to the sync time";

  MModInfoBinderTStamp stamp;
  stamp.SetModifier(7);
  // The first modifier also fills the empty creator; later ones leave it alone. The update and
  // creation dates follow the same rule below.
  EXPECT_EQ(stamp.GetCreator(), 7);
  stamp.SetModifier(8);
  EXPECT_EQ(stamp.GetCreator(), 7);
  stamp.SetDateUpdate(40000.0);
  EXPECT_EQ(stamp.GetDateCreate(), 40000.0);
  stamp.SetDateUpdate(40001.0);
  EXPECT_EQ(stamp.GetDateCreate(), 40000.0);
  EXPECT_TRUE(stamp.IsNullGUID());
  stamp.CreateGUID();
  EXPECT_FALSE(stamp.IsNullGUID());
  MModInfoBinderTStamp other;
  // Takes over the modifier, while the record keeps its own identity.
  other.ImportSync(stamp);
  EXPECT_EQ(other.GetModifier(), 8);
  EXPECT_TRUE(other.IsNullGUID()) << "the GUID is not imported";
}

TEST_F(ModInfoTest, TheModifyInfoElementNamesCreatorAndModifier) {
  UpdateModInfo(m.get(), 40, theme, entArticle, mdArticle, modifyCreated);
  // 0 stands for no modifier, which makes the element fall back to the creator's name.
  Set(40, u"ModUpdator=0");
  MModInfoEx info(m.get());
  ASSERT_TRUE(info.Initialize(m.get(), 40, entArticle));
  XMLWrite::CXMLWriteString xml;
  info >> xml;
  CString text(xml.m_strXML);
  // Position 0 means that the text begins with the element and that the creation date is its first
  // child.
  EXPECT_EQ(text.Find(u"<ModifyInfo><createdate>"), 0) << text;
  EXPECT_NE(text.Find(u"<creator>Me</creator>"), -1) << text;
  EXPECT_NE(text.Find(u"<modifier>Me</modifier>"), -1) << "without modifier the creator's name" << text;
  // The closing and opening tags are searched as one text, which also fixes the order of the two
  // dates.
  EXPECT_NE(text.Find(u"</lastsyncdate><modifydate>"), -1) << text;
  EXPECT_EQ(info.GetCreatorRole()->GetName(), CString(u"Me"));
  // The fallback to the creator applies only to the written name; the modifier's role object stays
  // empty.
  EXPECT_EQ(info.GetModifierRole()->GetRoleID(), 0);
}

}  // namespace
}  // namespace kel::test
