// Table definitions: the template's tables as TableDefs reads them, and tables
// made with CreateTableDef / CreateField / CreateIndex / Append.
#include <gtest/gtest.h>

#include "platform/text/Codec.h"
#include "tests/dao/DaoTestUtil.h"

namespace kel::test {
namespace {

using dao::DaoError;
using dao::Value;

// Keeps the fields in index order, so comparisons against its result also check which column leads
// a multi-column key.
std::vector<std::string> FieldNames(const dao::Index& i) {
  std::vector<std::string> r;
  for (const auto& f : i.Fields) r.push_back(f.Name.ToUtf8());
  return r;
}

// Passing false gives the database with its version property at 8; the upgrade test passes true
// and finds 10 in the same row.
TEST(DaoSchema, TemplateHasItsTablesAtVersionEight) {
  TemplateDb t = MakeTemplateDb(false);
  dao::TableDefs defs = t.db->GetTableDefs();
  std::vector<std::string> names;
  // The expected list is compared in order. It runs by character code, so ArtPropertyValue stands
  // before Article because capital P sorts below lower-case i.
  for (int i = 0; i < defs.Count(); ++i) names.push_back(defs.Item(i)->Name().ToUtf8());
  // The 17 tables of the data store and four that no operation uses.
  EXPECT_EQ(names, (std::vector<std::string>{"Account", "ArtPropertyValue", "Article", "BusCaseStep", "BusSubstitute",
                                             "BusTaskTemplate", "BusyPlan", "CatAssign", "Category", "DocInfo",
                                             "EntPropertyValue", "GroupRole", "InstantMember", "ModInfo",
                                             "Permission", "Properties", "Relation", "Role", "Servers", "Setting",
                                             "Themes"}));
  auto themes = defs.Item(u"Themes");
  ASSERT_EQ(themes->Fields().size(), 17u);
  const dao::Field& id = themes->GetField(u"ThemeID");
  EXPECT_EQ(id.Type, dao::dbLong);
  // Attributes is a set of bits, so the flag is masked out instead of compared for equality.
  // Flags, checked below, is the contrasting column without the counter bit.
  EXPECT_TRUE(id.Attributes & dao::dbAutoIncrField);
  EXPECT_EQ(themes->GetField(u"Name").Type, dao::dbText);
  EXPECT_EQ(themes->GetField(u"Name").Size, 255);
  EXPECT_EQ(themes->GetField(u"InviteOnly").Type, dao::dbInteger);
  EXPECT_EQ(themes->GetField(u"LastUsed").Type, dao::dbDate);
  EXPECT_EQ(themes->GetField(u"InstGuid").Type, dao::dbGUID);
  EXPECT_FALSE(themes->GetField(u"Flags").Attributes & dao::dbAutoIncrField);
  const dao::Index& pk = themes->GetIndex(u"pkThemeID");
  EXPECT_TRUE(pk.Primary);
  EXPECT_EQ(FieldNames(pk), std::vector<std::string>{"ThemeID"});
  EXPECT_EQ(defs.Item(u"Servers")->GetField(u"Password").Size, 50);
  EXPECT_EQ(defs.Item(u"Article")->GetField(u"ArtText").Type, dao::dbMemo);
  EXPECT_EQ(defs.Item(u"DocInfo")->GetField(u"DocIDServer").Size, 34);

  const dao::Index& setKey = defs.Item(u"Setting")->GetIndex(u"PrimaryKey");
  EXPECT_TRUE(setKey.Primary && setKey.Unique);
  EXPECT_EQ(FieldNames(setKey), (std::vector<std::string>{"Theme", "SetKey"}));
  // Order matters here: ArtID leads and CatID follows, and swapping them would fail the test.
  const dao::Index& two = defs.Item(u"CatAssign")->GetIndex(u"CatAssignIndex2");
  EXPECT_FALSE(two.Primary);
  EXPECT_EQ(FieldNames(two), (std::vector<std::string>{"ArtID", "CatID"}));
  EXPECT_EQ(FieldNames(defs.Item(u"GroupRole")->GetIndex(u"Group")), std::vector<std::string>{"Group"});
  EXPECT_TRUE(defs.Item(u"DocInfo")->GetIndex(u"DocIndex1").Primary);
  EXPECT_EQ(defs.Item(u"ModInfo")->Indexes().size(), 7u);
  // This index must be absent at version 8. The upgrade test finds it on DocFileName, so the two
  // checks together show that the upgrade adds it.
  EXPECT_EQ(JetErrorOf([&] { defs.Item(u"DocInfo")->GetIndex(u"idxDocFileName"); }), dao::jetItemNotFound);

  // Rows: version 8, the default server, the predefined roles and categories.
  auto props = t.db->OpenRecordset(u"SELECT PropValueL FROM Properties WHERE PropID=13");
  EXPECT_EQ(props->GetValue(0).Long(), 8);
  auto server = t.db->OpenRecordset(u"SELECT Name FROM Servers WHERE ServerID = 1");
  EXPECT_EQ(server->GetValue(0).Text(), CString(u"Kelmir Default Server"));
  auto roles = t.db->OpenRecordset(u"SELECT * FROM Role WHERE RoleTheme=7 OR RoleID < 100");
  // A DAO recordset may count only the rows visited so far, so the cursor goes to the last row
  // before RecordCount is read.
  roles->MoveLast();
  EXPECT_EQ(roles->RecordCount(), 3);
  // 255=1 is always false, so the bracket comes down to CatType=1. The six rows are therefore the
  // top-level categories of that type.
  auto cats = t.db->OpenRecordset(u"SELECT * FROM Category WHERE CatParent IS NULL AND (255=1 OR CatType=1) ORDER BY CatName");
  cats->MoveLast();
  EXPECT_EQ(cats->RecordCount(), 6);
}

// Both inserts leave out the ID column, so the database has to supply it. The first new role gets
// 101 and the first new category 1001, which keeps new roles clear of the RoleID < 100 range
// queried above.
TEST(DaoSchema, NewRolesAndCategoriesGetIdsAboveTheBuiltInOnes) {
  TemplateDb t = MakeTemplateDb();
  t.db->Execute(u"INSERT INTO Role (RoleName, RoleTheme) VALUES ('Mine', 1)");
  t.db->Execute(u"INSERT INTO Category (CatName, CatTheme) VALUES ('Mine', 1)");
  EXPECT_EQ(t.db->OpenRecordset(u"SELECT RoleID FROM Role WHERE RoleName = 'Mine'")->GetValue(0).Long(), 101);
  EXPECT_EQ(t.db->OpenRecordset(u"SELECT CatID FROM Category WHERE CatName = 'Mine'")->GetValue(0).Long(), 1001);
}

TEST(DaoSchema, UpgradeRowsFromVersionEightReachTen) {
  TemplateDb t = MakeTemplateDb(true);
  EXPECT_EQ(t.db->OpenRecordset(u"SELECT * FROM Properties WHERE PropID=13")->GetValue(u"PropValueL").Long(), 10);
  auto docInfo = t.db->GetTableDefs().Item(u"DocInfo");
  EXPECT_EQ(FieldNames(docInfo->GetIndex(u"idxDocFileName")), std::vector<std::string>{"DocFileName"});
  auto modInfo = t.db->GetTableDefs().Item(u"ModInfo");
  EXPECT_EQ(FieldNames(modInfo->GetIndex(u"idxMIModSyncID")), std::vector<std::string>{"ModSyncID"});
  // The older rows run on an older schema: the version 3 table with its primary
  // index, the version 5 index drops.
  TemplateDb old = MakeEmptyDb();
  // The index ModID is made here so that the DROP INDEX further down has something to remove.
  old.db->ExecuteScript(u"CREATE TABLE ModInfo (ModID COUNTER, ModThemeID LONG); CREATE INDEX ModID ON ModInfo (ModID);");
  // Runs just the version 3 rows whose SQL has no upper-case UPDATE; the search is case-sensitive.
  // These rows have to create EntPropertyValue, since nothing else in this test does.
  for (const auto& [version, sql] : ReadUpgradeRows())
    if (version == 3 && sql.find(u"UPDATE") == std::u16string::npos) old.db->Execute(CString(sql));
  old.db->Execute(u"DROP INDEX ModID ON ModInfo");
  auto epv = old.db->GetTableDefs().Item(u"EntPropertyValue");
  EXPECT_TRUE(epv->GetIndex(u"pkEntPropertyValue").Primary);
  EXPECT_TRUE(epv->GetField(u"EntID").Required);
  // ModInfo had two indexes, the one that came with the COUNTER column and ModID. Dropping ModID
  // leaves one.
  EXPECT_EQ(old.db->GetTableDefs().Item(u"ModInfo")->Indexes().size(), 1u);  // the counter's key only
  old.db->Execute(u"DROP INDEX pkEntPropertyValue ON EntPropertyValue");
  EXPECT_TRUE(old.db->GetTableDefs().Item(u"EntPropertyValue")->Indexes().empty());
}

// Builds a definition in memory, stores it with Append, then reads it back through a fresh
// TableDefs, so the checks see what the database holds and not the object built here.
TEST(DaoSchema, CreateTableDefWithFieldsAndIndexes) {
  TemplateDb t = MakeEmptyDb();
  auto def = t.db->CreateTableDef(u"Thing");
  dao::Field id = def->CreateField(u"ThingID", dao::dbLong);
  // The bit is added with |= to keep whatever attributes CreateField already set, and this is done
  // before the field is appended.
  id.Attributes |= dao::dbAutoIncrField;
  def->AppendField(id);
  // No size is given; the stored column reads back as 255.
  dao::Field name = def->CreateField(u"Name", dao::dbText);
  name.AllowZeroLength = false;
  def->AppendField(name);
  dao::Field guid = def->CreateField(u"Guid", dao::dbGUID, 16);
  guid.Attributes |= dao::dbSystemField;
  def->AppendField(guid);
  def->AppendField(def->CreateField(u"When", dao::dbDate));
  def->AppendField(def->CreateField(u"Small", dao::dbInteger));
  dao::Index pk = def->CreateIndex(u"pkThingID");
  pk.Primary = pk.Unique = true;
  // An index field carries just a name, which refers to a column already appended to the table.
  pk.Fields.push_back(pk.CreateField(u"ThingID"));
  def->AppendIndex(pk);
  dao::Index byName = def->CreateIndex(u"byName");
  dao::Field desc = byName.CreateField(u"Name");
  desc.Attributes = dao::dbDescending;
  byName.Fields.push_back(desc);
  def->AppendIndex(byName);
  dao::TableDefs defs = t.db->GetTableDefs();
  defs.Append(def);

  // The table was created as Thing and is looked up as thing, so this also checks that names match
  // regardless of case.
  auto back = t.db->GetTableDefs().Item(u"thing");
  EXPECT_TRUE(back->GetField(u"ThingID").Attributes & dao::dbAutoIncrField);
  EXPECT_EQ(back->GetField(u"Name").Size, 255);
  EXPECT_FALSE(back->GetField(u"Name").AllowZeroLength);
  EXPECT_EQ(back->GetField(u"Guid").Type, dao::dbGUID);
  EXPECT_EQ(back->GetField(u"Small").Type, dao::dbInteger);
  EXPECT_TRUE(back->GetIndex(u"pkThingID").Primary);
  // Compared for equality, unlike the masked checks above: descending must be the sole attribute
  // on this index field.
  EXPECT_EQ(back->GetIndex(u"byName").Fields[0].Attributes, dao::dbDescending);
  // The table works: the counter, and a zero-length text refused.
  auto rs = t.db->OpenRecordset(u"Thing");
  rs->AddNew();
  rs->SetValue(u"Name", Value::Text(u"x"));
  rs->Update();
  // After Update, a DAO recordset does not stand on the row just added. Moving to the LastModified
  // bookmark makes it current, so the counter value 1 can be read.
  rs->SetBookmark(rs->LastModified());
  EXPECT_EQ(rs->GetValue(u"ThingID").Long(), 1);
  rs->AddNew();
  rs->SetValue(u"Name", Value::Text(u""));
  EXPECT_EQ(JetErrorOf([&] { rs->Update(); }), dao::jetZeroLength);
  // The refused Update leaves the new row pending, and CancelUpdate discards it. Thing keeps one
  // row.
  rs->CancelUpdate();
  // Appending to a table of the database changes it at once.
  back->AppendField(back->CreateField(u"Extra", dao::dbLong));
  dao::Index extra = back->CreateIndex(u"byExtra");
  // The single stored row has no value in Extra, so building the unique index meets no duplicates.
  extra.Unique = true;
  extra.Fields.push_back(extra.CreateField(u"Extra"));
  back->AppendIndex(extra);
  auto again = t.db->GetTableDefs().Item(u"Thing");
  EXPECT_EQ(again->GetField(u"Extra").Type, dao::dbLong);
  EXPECT_TRUE(again->GetIndex(u"byExtra").Unique);
  // The second definition has no fields at all, yet the error reported is the name clash. CREATE
  // TABLE in SQL must give the same code.
  EXPECT_EQ(JetErrorOf([&] { defs.Append(t.db->CreateTableDef(u"Thing")); }), dao::jetTableExists);
  EXPECT_EQ(JetErrorOf([&] { t.db->Execute(u"CREATE TABLE Thing (A LONG)"); }), dao::jetTableExists);
}

}  // namespace
}  // namespace kel::test
