// Article property values: the type table, the synchronisation groups, the change
// rules of one value, the value set read, changed and written back with the groups
// it reports, moved to another article, imported by group, and its XML form written
// and read back, where only the synchronised group's values are taken.
#include <gtest/gtest.h>

#include <vector>

#include "kelmirshare/datamanager/ArtPropValues.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "kelmirshare/foundation/XMLWrite.h"
#include "kelmirshare/interchange/VCard.h"
#include "kelmirshare/services/PropDef.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Dates are day numbers with the time of day as the fraction: 39083 is 1 January 2007, 156 days
// later is 6 June, and .5 is noon.
constexpr double kJune6Noon = 39239.5;  // 2007-06-06 12:00

// The rows sit on both sides of the type boundaries: 0x20007 is a long, 0x20008 a text and 0x20009
// a date, and 0xA0000 is still a text while 0xA0001 has no type. The type comes from the id alone,
// whatever column a value really fills; the XML tests further down show what follows from that.
TEST(PropDef, EachIdHasTheTypeOfTheTable) {
  const std::pair<unsigned, PropDef::Type> table[] = {
      {2, PropDef::tpLong},        {16, PropDef::tpLong},       {28, PropDef::tpLong},
      {0x50, PropDef::tpLong},     {0x20004, PropDef::tpLong},  {0x20007, PropDef::tpLong},
      {11, PropDef::tpDate},       {18, PropDef::tpDate},       {0x20009, PropDef::tpDate},
      {0x2000D, PropDef::tpDate},  {0x20010, PropDef::tpDate},  {0, PropDef::tpString},
      {4, PropDef::tpString},      {90, PropDef::tpString},     {0x1000A, PropDef::tpString},
      {0x10016, PropDef::tpString}, {0x20008, PropDef::tpString}, {0xA0000, PropDef::tpString},
      {0xA0001, PropDef::tpNone},  {0xFFFFFFFF, PropDef::tpNone},
  };
  for (auto [id, type] : table) EXPECT_EQ(PropDef::GetType(id), type) << std::hex << id;
}

// The upper half of the id decides the group: 0 to 0xFFFF is global and 0x20000 to 0x2FFFF
// mobility. In the block between them 0x10012 has a group of its own while its neighbours give
// mdEmpty, which means the value stays local. A negative id must also give mdEmpty and not fall
// into the first block.
TEST(ArtPropValues, SynchronisationGroupsByPropertyId) {
  const std::pair<long, long> table[] = {
      {0, mdGlobalProps},        {90, mdGlobalProps},       {0xFFFF, mdGlobalProps}, {0x10012, mdOrigTransfer},
      {0x10016, mdEmpty},        {0x1000C, mdEmpty},        {0x10010, mdEmpty},      {0x20000, mdMobilProps},
      {0x20007, mdMobilProps},   {0x2FFFF, mdMobilProps},   {0x30000, mdEmpty},      {0xB0000, mdEmpty},
      {-1, mdEmpty},
  };
  for (auto [id, group] : table) EXPECT_EQ(GetPropSyncGroup(id), group) << std::hex << id;
}

// A new value counts as changed on any set, even to what it already holds. A stored value is
// compared with its own column: numbers exactly, dates with a tolerance (1e-9 of a day is under a
// tenth of a millisecond) and texts by case. With article id 0 the comparison does not help, so
// setting the same non-zero value still marks it.
TEST(ArtPropValues, OneValueIsMarkedChangedByTheRulesOfItsColumn) {
  struct Case {
    const char* what;
    bool isNew;
    LONG artId;
    // A plain function pointer is enough because the lambdas capture nothing. The argument's type
    // picks the SetValue overload and with it the column: 5 goes to the long, 40000.0 to the date.
    void (*set)(MArtPropValueBinder&);
    bool changed;
  };
  // Stored: text "a", long 5, date 40000.
  const Case cases[] = {
      {"new, same long", true, 7, [](MArtPropValueBinder& v) { v.SetValue(5); }, true},
      {"same long", false, 7, [](MArtPropValueBinder& v) { v.SetValue(5); }, false},
      {"other long", false, 7, [](MArtPropValueBinder& v) { v.SetValue(6); }, true},
      {"same long, no article", false, 0, [](MArtPropValueBinder& v) { v.SetValue(5); }, true},
      {"same date", false, 7, [](MArtPropValueBinder& v) { v.SetValue(40000.0 + 1e-9); }, false},
      {"other date", false, 7, [](MArtPropValueBinder& v) { v.SetValue(40000.5); }, true},
      {"same date, no article", false, 0, [](MArtPropValueBinder& v) { v.SetValue(40000.0); }, true},
      {"same text", false, 7, [](MArtPropValueBinder& v) { v.SetValue(CString(u"a")); }, false},
      {"text in other case", false, 7, [](MArtPropValueBinder& v) { v.SetValue(CString(u"A")); }, true},
      {"same text, no article", false, 0, [](MArtPropValueBinder& v) { v.SetValue(CString(u"a")); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MArtPropValueBinder v;
    // The columns are assigned directly, so the case's own SetValue is the one call that can set
    // the mark.
    v.ArtID = c.artId;
    v.PropValueS = u"a";
    v.PropValueL = 5;
    v.PropValueD = 40000.0;
    v.m_new = c.isNew;
    c.set(v);
    EXPECT_EQ(v.IsChanged(), c.changed);
  }
  // This is the exception to the rule for article id 0: a 0 put over a 0 leaves the value
  // unchanged, where the same 5 over a 5 marks it.
  MArtPropValueBinder zero;
  zero.m_new = false;
  zero.SetValue(0);
  zero.SetValue(0.0);
  EXPECT_FALSE(zero.IsChanged()) << "a 0 without article stays unchanged";

  // InitItem alone already marks the value as changed, before anything is set. The binder's
  // GetValueB takes 1 as true and 2 as false, which is stricter than the GetValueB of
  // MArticleBase, where a 2 reads as true.
  MArtPropValueBinder v;
  v.InitItem(16);
  EXPECT_EQ(v.GetPropID(), 16);
  EXPECT_TRUE(v.IsChanged());
  v.SetValue(2);
  EXPECT_FALSE(v.GetValueB()) << "only 1 is true";
  v.SetValue(1);
  EXPECT_TRUE(v.GetValueB());
}

// Only the column that belongs to the type is looked at: an empty text is invalid even with a long
// of 5 and a date of 40000 beside it. The flag admits exactly 0 for longs and dates; it does not
// admit -1, and it does not help an empty text or a date out of range such as 60000. A type
// outside the named ones is invalid even with every column filled.
TEST(ArtPropValues, ValidityByType) {
  struct Case {
    ArtPropType type;
    const char16_t* text;
    LONG number;
    double date;
    bool valid, validWithZero;
  };
  const Case cases[] = {
      {aptText, u"x", 0, 0, true, true},        {aptText, u"", 5, 40000, false, false},
      {aptLong, u"", 3, 0, true, true},         {aptLong, u"", 0, 0, false, true},
      {aptLong, u"", -1, 0, false, false},      {aptDate, u"", 0, kJune6Noon, true, true},
      {aptDate, u"", 0, 0.0, false, true},      {aptDate, u"", 0, -1.0, false, false},
      {aptDate, u"", 0, 25569.0, false, false}, {aptDate, u"", 0, 60000.0, false, false},
      {static_cast<ArtPropType>(3), u"x", 1, kJune6Noon, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.number << " " << c.date);
    MArtPropValueBinder v;
    v.PropValueS = c.text;
    v.PropValueL = c.number;
    v.PropValueD = c.date;
    EXPECT_EQ(v.IsValid(c.type, false), c.valid);
    EXPECT_EQ(v.IsValid(c.type, true), c.validWithZero);
  }
}

class ArtPropValuesDbTest : public ::testing::Test {
 protected:
  void SetUp() override { m = OpenManager(); }
  // Counts in the table itself, so a value that is merely held in memory does not show. The cast
  // is needed because %d reads an int and a long may be wider.
  long Rows(long artId) {
    CString sql;
    sql.Format(u"SELECT Count(*) FROM ArtPropertyValue WHERE ArtID=%d", static_cast<int>(artId));
    return QueryValue(m.Dao(), sql).Long();
  }
  Manager m;
};

// Follows one set through its life: filled without an article, written under 5, read by a second
// object, changed, and read by a third. The values are checked on new objects, because the one
// that wrote them would answer from memory.
TEST_F(ArtPropValuesDbTest, ValuesAreAddedChangedAndWrittenBackAsRows) {
  CVyxArtPropValues values(m.get());
  values.PutValue(20, CString());
  EXPECT_TRUE(values.IsEmpty()) << "an empty text is not added";
  // A 0 is a real value and becomes a row, unlike the empty text above.
  values.PutValue(16, 0);
  values.PutValue(0x20007, 1);
  values.PutValue(11, kJune6Noon);
  values.PutValue(20, u"ann@example.org");
  EXPECT_TRUE(values.IsChanged(16)) << "a new 0 is written too";
  // The result joins the groups of the rows written: 16, 11 and 20 are global, 0x20007 is
  // mobility. Writing also clears the changed marks, which the next check but one relies on.
  EXPECT_EQ(values.Update(5), mdGlobalProps | mdMobilProps);
  EXPECT_EQ(Rows(5), 4);
  EXPECT_FALSE(values.IsChanged(16));
  EXPECT_TRUE(QueryValue(m.Dao(), u"SELECT PropValueD FROM ArtPropertyValue WHERE ArtID=5 AND PropID=16").IsNull())
      << "a date of 0 is stored as Null";

  CVyxArtPropValues read(m.get(), 5);
  EXPECT_EQ(read.GetArticleID(), 5);
  EXPECT_EQ(read.GetValues().size(), 4u);
  // A stored 0 must be told from a missing value: 16 gives 0 although the default is -1, while 17
  // has no row and gives the default.
  EXPECT_EQ(read.GetValueL(16, -1), 0);
  EXPECT_EQ(read.GetValueL(17, -1), -1);
  EXPECT_DOUBLE_EQ(read.GetValueD(11, 0), kJune6Noon);
  EXPECT_EQ(read.GetValueD(12, -1.0), -1.0);
  EXPECT_EQ(read.GetValueS(20), CString(u"ann@example.org"));
  EXPECT_TRUE(read.GetValueS(21).IsEmpty());
  EXPECT_TRUE(read.GetValueB(0x20007, false));
  EXPECT_TRUE(read.GetValueB(0x20006, true));
  for (long id : {16L, 0x20007L, 11L, 20L}) EXPECT_FALSE(read.IsChanged(id));
  EXPECT_FALSE(read.IsChanged(99));

  read.PutValue(0x20007, 1);
  read.PutValue(20, u"ann@example.org");
  EXPECT_EQ(read.Update(5), mdEmpty) << "the same values again change nothing";
  read.PutValue(16, 2);
  // On a value that already has a row an empty text does apply. The row stays, with its text
  // emptied, so the count remains 4.
  read.PutValue(20, CString());
  EXPECT_EQ(read.Update(5), mdGlobalProps);
  EXPECT_EQ(Rows(5), 4) << "existing rows are edited";
  CVyxArtPropValues again(m.get(), 5);
  EXPECT_EQ(again.GetValueL(16, 0), 2);
  EXPECT_TRUE(again.GetValueS(20).IsEmpty());

  // The second argument decides whether the rows are read. With false only the binding moves; with
  // true the held values are replaced by the article's rows, so article 77, which has none, leaves
  // the set empty.
  again.SetArticleID(6, false);
  EXPECT_EQ(again.GetValueL(16, 0), 2) << "binding without reading keeps the values";
  again.SetArticleID(5, true);
  EXPECT_EQ(again.GetValueL(16, 0), 2);
  again.SetArticleID(77, true);
  EXPECT_TRUE(again.IsEmpty());
}

// The written groups and the unread mark are reported separately: among these ids 0x20007 brings
// apucUnread, while 0x20009 from the same group does not. The local 0x10016 is stored as a row but
// adds no group, so mdEmpty does not mean that nothing was written.
TEST_F(ArtPropValuesDbTest, UpdateReportsTheGroupsWrittenAndTheUnreadMark) {
  struct Case {
    std::vector<long> ids;
    long dirty;
    apUpdateChanges changes;
  };
  const Case cases[] = {
      {{0x20007, 11}, mdMobilProps | mdGlobalProps, apucUnread},
      {{0x20009}, mdMobilProps, apucNone},
      {{0x10012}, mdOrigTransfer, apucNone},
      {{0x10016}, mdEmpty, apucNone},
      {{0x20006, 0x20007, 0x20010}, mdMobilProps, apucUnread},
      {{4, 90, 0x10012, 0x10016}, mdGlobalProps | mdOrigTransfer, apucNone},
      {{}, mdEmpty, apucNone},
  };
  long article = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(article);
    CVyxArtPropValues values(m.get());
    // The number 1 goes into the long column even for ids the type table calls dates or texts.
    // Groups and marks depend on the id, so the column does not matter here.
    for (long id : c.ids) values.PutValue(id, 1);
    // Starts at the value most cases must not end with, so Update has to set it itself, even for
    // the empty set.
    apUpdateChanges changes = apucUnread;
    EXPECT_EQ(values.Update(article, &changes), c.dirty);
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(Rows(article), static_cast<long>(c.ids.size()));
    ++article;
  }
}

// The owner is checked before anything is written: no row appears for 6 and the value keeps its
// changed mark, so the later Update(5) still has it to write. A set without a manager can be
// built, but writing it raises an error.
TEST_F(ArtPropValuesDbTest, ASetBoundToOneArticleIsNotWrittenToAnother) {
  CVyxArtPropValues values(m.get(), 5);
  values.PutValue(16, 1);
  EXPECT_EQ(DataManErrorOf([&] { values.Update(6); }), 12019);
  EXPECT_EQ(Rows(6), 0);
  EXPECT_TRUE(values.IsChanged(16));
  EXPECT_EQ(values.Update(5), mdGlobalProps);
  EXPECT_EQ(DataManErrorOf([] { CVyxArtPropValues(nullptr).Update(1); }), 12046);
}

TEST_F(ArtPropValuesDbTest, ChangeOwnerCopiesTheWholeSet) {
  CVyxArtPropValues values(m.get());
  values.PutValue(16, 2);
  values.PutValue(0x10016, 1);
  values.PutValue(60, u"room");
  values.Update(5);
  CVyxArtPropValues source(m.get(), 5);
  // Rebinding alone would not do, since values as read are unchanged and Update would skip them.
  // ChangeOwner leaves them to be written under 9, all three, and the rows of 5 stay. The reported
  // group is only the global one because 0x10016 is local.
  source.ChangeOwner(m.get(), 9);
  EXPECT_EQ(source.GetArticleID(), 9);
  EXPECT_EQ(source.Update(9), mdGlobalProps);
  EXPECT_EQ(Rows(9), 3);
  EXPECT_EQ(Rows(5), 3);
  EXPECT_EQ(CVyxArtPropValues(m.get(), 9).GetValueS(60), CString(u"room"));
}

// The sets read together are the sets read one by one: each article's own values (more
// articles than one statement takes), an empty set for an article without any, each
// bound to its article and written back only where changed.
TEST_F(ArtPropValuesDbTest, ManyArticlesReadTogetherGetTheirOwnValues) {
  std::vector<long> ids;
  for (long article = 1; article <= 620; ++article) {
    ids.push_back(article);
    // Articles such as 7 and 14 stay without rows, but their ids are asked for, so ReadMany has to
    // return an empty set for them and not leave them out.
    if (article % 7 == 0) continue;  // no values at all
    CVyxArtPropValues values(m.get());
    values.PutValue(16, article);
    if (article % 2 == 0) values.PutValue(20, CString::FromUtf8("mail " + std::to_string(article)));
    // The values differ from article to article, so a row handed to the wrong set shows up in the
    // comparison.
    if (article % 3 == 0) values.PutValue(11, kJune6Noon + article);
    values.Update(article);
  }
  ids.push_back(5000);  // no such article
  ids.push_back(3);     // asked twice
  // Compares each set read in bulk with the same article read alone. Equal sizes are required
  // first; after that, going through the values of one side is enough to find a missing or foreign
  // property.
  auto readAndCompare = [&](const std::vector<long>& asked, size_t distinct) {
    const auto read = CVyxArtPropValues::ReadMany(m.get(), asked);
    EXPECT_EQ(read.size(), distinct);
    for (long article : asked) {
      SCOPED_TRACE(article);
      const auto found = read.find(article);
      ASSERT_NE(found, read.end());
      const CVyxArtPropValues& many = found->second;
      const CVyxArtPropValues one(m.get(), article);
      EXPECT_EQ(many.GetArticleID(), article);
      ASSERT_EQ(many.GetValues().size(), one.GetValues().size());
      for (const auto& [prop, value] : one.GetValues()) {
        EXPECT_EQ(many.GetValueL(prop, -1), value.GetValueL());
        EXPECT_EQ(many.GetValueS(prop), value.GetValueS());
        EXPECT_DOUBLE_EQ(many.GetValueD(prop, -1), one.GetValueD(prop, -1));
        EXPECT_FALSE(many.IsChanged(prop));
      }
    }
  };
  // There are 622 ids asked for: 620 articles, one that does not exist and article 3 a second
  // time. The repeated one shares its entry, which leaves 621.
  readAndCompare(ids, 621);
  // Blocks of every size, around the room a statement has for ids, taken from the
  // end of the list (the article that does not exist, the one asked twice) and from
  // its start.
  for (size_t size : {1u, 2u, 8u, 9u, 64u, 65u, 512u, 513u}) {
    SCOPED_TRACE(size);
    // The distinct count equals the block size because a tail reaches the first 3 only from 620
    // ids on. The longest one here, 513, starts at article 110.
    readAndCompare(std::vector<long>(ids.end() - static_cast<long>(size), ids.end()), size);
    readAndCompare(std::vector<long>(ids.begin(), ids.begin() + static_cast<long>(size)), size);
  }
  EXPECT_TRUE(CVyxArtPropValues::ReadMany(m.get(), {}).empty());

  const auto read = CVyxArtPropValues::ReadMany(m.get(), ids);
  // Article 6 divides by 2 and 3 but not by 7, so it has all three values. The set is copied out
  // because the map is const, and the copy must still know which rows it came from: the change to
  // 16 edits a row and the count stays 3.
  CVyxArtPropValues six = read.at(6);
  EXPECT_EQ(six.Update(6), mdEmpty) << "values as read are not written again";
  six.PutValue(16, 60);
  EXPECT_EQ(six.Update(6), mdGlobalProps);
  EXPECT_EQ(Rows(6), 3) << "the row read is edited";
  EXPECT_EQ(CVyxArtPropValues(m.get(), 6).GetValueL(16, 0), 60);
}

// The number names the upper half of the id, so 2 takes the 0x2xxxx values and -1 takes every
// block. The ids 0x20009 and 0x2000A are left out in both cases, which is why five source values
// give one and three. Imported values count as changed, so a later Update writes them.
TEST(ArtPropValues, ImportTakesOneGroupButNeverTheReminders) {
  CVyxArtPropValues source;
  source.PutValue(0x20009, kJune6Noon);
  source.PutValue(0x2000A, 0.5);
  source.PutValue(0x20007, 1);
  source.PutValue(11, kJune6Noon);
  source.PutValue(0x10016, 3);

  CVyxArtPropValues mobility;
  mobility.Import(source, 2);
  EXPECT_EQ(mobility.GetValues().size(), 1u);
  EXPECT_EQ(mobility.GetValueL(0x20007, 0), 1);
  EXPECT_TRUE(mobility.IsChanged(0x20007));

  CVyxArtPropValues all;
  // An imported value replaces one the target already has.
  all.PutValue(11, 40000.0);
  all.Import(source, -1);
  EXPECT_EQ(all.GetValues().size(), 3u);
  EXPECT_DOUBLE_EQ(all.GetValueD(11, 0), kJune6Noon);
  EXPECT_EQ(all.GetValueL(0x10016, 0), 3);
  EXPECT_EQ(all.GetValueD(0x20009, -1.0), -1.0);
}

CString Xml(const CVyxArtPropValues& values, apGetXMLArtPropValuesType kind, long group) {
  XMLWrite::CXMLWriteString writer;
  values.GetXMLArtPropValues(writer, kind, group);
  return CString(writer.m_strXML);
}

TEST(ArtPropValuesXml, TheFormFollowsTheTypeTableAndTheGroup) {
  // The zone is fixed because dates of typed ids are written in UTC: noon in Berlin is 10:00 in
  // June.
  ScopedTimeZone berlin("Europe/Berlin");
  CVyxArtPropValues values;
  EXPECT_TRUE(Xml(values, apxSync, -1).IsEmpty()) << "an empty set writes nothing";
  values.PutValue(11, kJune6Noon);
  values.PutValue(16, 2);
  values.PutValue(0x10016, 1);
  // Group 0 leaves out 0x10016. When no value fits the group, as with 2 below, the outer element
  // is still written, unlike for a set that is empty altogether.
  EXPECT_EQ(Xml(values, apxSync, 0),
            CString(u"<Properties><Property id=\"11\" ><Date>2007-06-06 10:00:00</Date></Property>"
                    u"<Property id=\"16\" ><Long>2</Long></Property></Properties>"));
  EXPECT_EQ(Xml(values, apxSync, 2), CString(u"<Properties></Properties>"));
  EXPECT_EQ(Xml(values, apxSync, 1),
            CString(u"<Properties><Property id=\"65558\" ><String></String></Property></Properties>"))
      << "a local long that the type table calls text";

  XMLWrite::CXMLWriteString all;
  values >> all;
  EXPECT_EQ(CString(all.m_strXML), Xml(values, apxSync, -1));
}

// 0xB0000 (720896) has no type in the table, so the columns decide. A text wins and is written
// alone; otherwise a date in range and a non-zero long are written, date first. Zeros appear only
// when both are 0: a long of 5 with date 0 gives just the long, and a long of 0 with date -1 gives
// an empty property.
TEST(ArtPropValuesXml, IdsWithoutDeclaredTypeWriteTheColumnsThatHoldSomething) {
  struct Case {
    const char16_t* text;
    long number;
    double date;
    const char16_t* body;
  };
  const Case cases[] = {
      {u"t<", 5, kJune6Noon, u"<String>t&lt;</String>"},
      {u"", 5, kJune6Noon, u"<Date>2007-06-06 12:00:00</Date><Long>5</Long>"},
      {u"", 5, 0.0, u"<Long>5</Long>"},
      {u"", 0, 0.0, u"<Date></Date><Long>0</Long>"},
      {u"", 3, -1.0, u"<Long>3</Long>"},
      {u"", 0, -1.0, u""},
      {u"", 4, 70000.0, u"<Long>4</Long>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CString(c.body).ToUtf8());
    CVyxArtPropValues values;
    // The three calls fill three columns of one value and do not replace each other. An empty text
    // adds nothing, so in those cases the number creates the value.
    values.PutValue(0xB0000, CString(c.text));
    values.PutValue(0xB0000, c.number);
    values.PutValue(0xB0000, c.date);
    EXPECT_EQ(Xml(values, apxSync, -1),
              CString(u"<Properties><Property id=\"720896\" >") + c.body + u"</Property></Properties>");
  }
}

TEST(ArtPropValuesXml, TheFullTextFormGivesAContactsVCardAsPlainText) {
  const CString card = u"BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;John\r\nORG:Acme\r\nEND:VCARD\r\n";
  CVyxArtPropValues values;
  values.PutValue(75, card);
  values.PutValue(10, card);
  const CString plain = vCard::PrepareVCardForZD(card.GetString());
  // If the conversion left the card as it was, finding it in the output would prove nothing.
  ASSERT_NE(plain, card);
  EXPECT_NE(Xml(values, apxFullText, 0).Find(plain), -1);
  EXPECT_NE(Xml(values, apxSync, 0).Find(u"BEGIN:VCARD"), -1);
  EXPECT_NE(Xml(values, apxFullText, 0).Find(u"BEGIN:VCARD"), -1) << "only the contact's vCard (75) is converted";
}

// The parser's root only holds the document, so its first child is the outermost element, here
// Properties.
XMLParse::XMLNode Parse(const CString& xml) {
  CXMLParseString reader(xml.GetString());
  reader.parse();
  return reader.m_root.getChild(0);
}

TEST(ArtPropValuesXml, TheSynchronisedFormReadsBackIntoAnotherSet) {
  ScopedTimeZone berlin("Europe/Berlin");
  CVyxArtPropValues values;
  values.PutValue(11, kJune6Noon);
  values.PutValue(16, 2);
  values.PutValue(20, u"Ann & \"Bob\" <x>");
  values.PutValue(0x20007, 1);
  CVyxArtPropValues back;
  back << Parse(Xml(values, apxSync, -1));
  EXPECT_EQ(back.GetValues().size(), 4u);
  // The date goes out in UTC and must come back as local time. The tolerance of 1e-8 of a day is
  // about a millisecond, far less than the hours a missing conversion would cost.
  EXPECT_NEAR(back.GetValueD(11, 0), kJune6Noon, 1e-8);
  EXPECT_EQ(back.GetValueL(16, 0), 2);
  EXPECT_EQ(back.GetValueS(20), CString(u"Ann & \"Bob\" <x>"));
  EXPECT_EQ(back.GetValueL(0x20007, 0), 1);

  // The set is not cleared before reading. An id that is no number and a missing id both end at 0,
  // so the long goes from 4 to 6 while the text s stays, as the later element has no text. The
  // element named Other is passed over.
  back << Parse(u"<Properties><Property id=\"x\"><String>s</String><Long>4</Long></Property>"
                u"<Other id=\"5\"><String>no</String></Other><Property><Long>6</Long></Property></Properties>");
  EXPECT_EQ(back.GetValueS(0), CString(u"s")) << "no usable id: id 0";
  EXPECT_EQ(back.GetValueL(0, 0), 6) << "every child applies, later Properties too";
  EXPECT_TRUE(back.GetValueS(5).IsEmpty());
}

// The filter is a mask of group bits, not the block number Import takes, and it goes by
// GetPropSyncGroup. Of the eight properties sent, 65554 (0x10012) and 131079 (0x20007) have a
// group, as has 5; the others, such as 65548 (0x1000C) and 720896 (0xB0000), are dropped even with
// mdSyncAll.
TEST(ArtPropValuesXml, TheSynchronisedFormSetsOnlyTheSynchronisedGroupsValues) {
  // A server's property list that also names values local to this database: the
  // folder it mirrors, its monitoring, the document links, a problem counter.
  const CString fromServer =
      u"<Properties>"
      u"<Property id=\"5\"><String>ann@example.org</String></Property>"
      u"<Property id=\"65548\"><String>/home/user</String></Property>"
      u"<Property id=\"65549\"><Long>1</Long></Property>"
      u"<Property id=\"65552\"><String>\\\\server\\share\\doc.txt</String></Property>"
      u"<Property id=\"65566\"><Long>10</Long></Property>"
      u"<Property id=\"65554\"><Long>1</Long></Property>"
      u"<Property id=\"131079\"><Long>1</Long></Property>"
      u"<Property id=\"720896\"><Long>1</Long></Property>"
      u"</Properties>";
  struct Case {
    long groups;
    std::vector<long> ids;
  };
  const Case cases[] = {
      {mdGlobalProps, {5}},
      {mdMobilProps, {0x20007}},
      {mdOrigTransfer, {0x10012}},
      {mdGlobalProps | mdMobilProps, {5, 0x20007}},
      {mdSyncAll, {5, 0x10012, 0x20007}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.groups);
    CVyxArtPropValues values;
    values.ReadXMLArtPropValues(Parse(fromServer), c.groups);
    std::vector<long> ids;
    for (const auto& entry : values.GetValues()) ids.push_back(entry.first);
    EXPECT_EQ(ids, c.ids);
  }
  CVyxArtPropValues local;
  local.PutValue(0x1000C, u"/srv/watched");
  // The operator reads with the synchronised groups: the local value already there keeps its text,
  // and the one not there, 0x1000D, is not created.
  local << Parse(fromServer);
  EXPECT_EQ(local.GetValueS(0x1000C), CString(u"/srv/watched")) << "a local value is never overwritten";
  EXPECT_EQ(local.GetValueL(0x1000D, -1), -1);
  EXPECT_EQ(local.GetValueS(5), CString(u"ann@example.org"));
}

}  // namespace
}  // namespace kel::test
