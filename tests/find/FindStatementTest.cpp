// The statements the query engine makes of documents, text for text: the condition
// list with its groups, the theme scope, the kind filter, joins made once, sort terms
// and the engine's own elements; malformed documents.
#include <gtest/gtest.h>

#include "kelmirshare/find/FindXML.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "platform/time/Clock.h"
#include "tests/find/FindTestUtil.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Adds nothing to the fixture; it only gives these tests a suite of their own. They go through
// StatementOf, which builds a statement without running it, so what is checked is text, not rows.
class FindStatementTest : public FindTestBase {};

// The condition that opens the kind group as long as no Type asks for hidden articles. The blank
// at its end is part of the text: a kind list brings its own blank in front, hence the two blanks
// in "7)  AND ArtType in (19)". Statements are compared character by character, so trimming it
// here breaks every case built from it.
const char16_t kVisible[] = u"1=1 AND ArtHidden NOT IN (4, 1, 2, 3, 5, 7) ";
// The conditions that come with the MI join when the scope is one theme. The 5 is written into the
// text, so it fits only statements made with scope 5; with scope -1 the theme is compared with
// Article.ArtTheme instead, as the ArtCreator case shows. Articles of type 2 are matched by
// ModEntType 14, the others by 1, so an article cannot pick up a row of the wrong entity type that
// has the same number.
const char16_t kMIOne[] =
    u"MI.ModThemeID=5 AND Article.ArtTheme=5 AND MI.ModType=1 AND ((ArtType=2 AND MI.ModEntType=14) OR (ArtType<>2 "
    u"AND MI.ModEntType=1))";

// Each case holds a whole statement, so the order of its parts is checked as well: TOP, the joins
// in nested brackets, the join conditions, the theme scope, the condition list and last ORDER BY.
// Join conditions and scope are linked by "AND", the members of the list by "And"; an edit that
// evens out the spelling fails here.
TEST_F(FindStatementTest, DocumentsGiveTheirStatementTextForText) {
  struct Case {
    const char16_t* inner;
    // A theme number gives "ArtTheme=n AND" in front of the list; 0, -1 and fxttAllThemes give no
    // theme condition, and fxttCalendarThemes gives a subselect on Setting.
    long scope;
    CString sql;
  };
  // The kind group for a document without Type. It closes the condition list even when the
  // document asks for nothing, so one ArtID of 3 gives "(1=1 And (Article.ArtID=3) And (1=1 AND
  // ArtHidden ...))".
  const CString visible = CString(u"(") + kVisible + u")";
  // The joins follow from the sort keys. ArtCreated and ArtModifier both read MI, so that join
  // appears once. TaskDueDate uses a LEFT JOIN with PropID=13 inside the subselect, which keeps
  // articles without a due date, and its iif term puts them last; RecentUsed uses an INNER JOIN
  // and so leaves out articles without that property. For kinds, Hidden takes 1 off the excluded
  // states and puts 0 on, so that only hidden articles stay, while the unknown text Nonsense adds
  // no number to "(19, 12)".
  const Case cases[] = {
      {u"<Type>Task</Type>", 5,
       u"SELECT Article.* FROM Article WHERE ArtTheme=5 AND (1=1 And (1=1 AND ArtHidden NOT IN (4, 1, 2, 3, 5, 7)  AND "
       u"ArtType in (19) ))"},
      {u"", 7, u"SELECT Article.* FROM Article WHERE ArtTheme=7 AND (1=1 And (1=1 AND ArtHidden NOT IN (4, 1, 2, 3, 5, 7) ))"},
      {u"", fxttAllThemes, u"SELECT Article.* FROM Article WHERE (1=1 And (1=1 AND ArtHidden NOT IN (4, 1, 2, 3, 5, 7) ))"},
      {u"", 0, CString(u"SELECT Article.* FROM Article WHERE (1=1 And ") + visible + u")"},
      {u"", fxttCalendarThemes,
       CString(u"SELECT Article.* FROM Article WHERE ArtTheme NOT IN (SELECT Theme FROM Setting WHERE SetKey=51 AND "
               u"SetData='1') AND (1=1 And ") + visible + u")"},
      // Groups: "Or" from 1<>1, "And" from 1=1; an empty "Or" is false.
      {u"<Or><ArtID>3</ArtID><ArtID>4</ArtID></Or>", -1,
       CString(u"SELECT Article.* FROM Article WHERE (1=1 And (1<>1 Or (Article.ArtID=3) Or (Article.ArtID=4)) And ") +
           visible + u")"},
      {u"<Or></Or><And></And>", -1,
       CString(u"SELECT Article.* FROM Article WHERE (1=1 And (1<>1) And (1=1) And ") + visible + u")"},
      // A wrapper nobody knows is transparent.
      {u"<Block><ArtID>3</ArtID></Block>", -1,
       CString(u"SELECT Article.* FROM Article WHERE (1=1 And (Article.ArtID=3) And ") + visible + u")"},
      // Sorting.
      {u"<Sort><asc>ArtFirstFolders</asc></Sort><Sort><asc>ArtTitle</asc></Sort>", -1,
       CString(u"SELECT Article.* FROM Article WHERE (1=1 And ") + visible +
           u") ORDER BY iif(11=ArtType, 1, 2) ASC, ArtTitle ASC"},
      {u"<Sort><desc>ArtTitle</desc></Sort><Sort><down>ArtTitle</down></Sort>", -1,
       CString(u"SELECT Article.* FROM Article WHERE (1=1 And ") + visible + u") ORDER BY ArtTitle DESC"},
      {u"<Sort><asc>ArtCreated</asc></Sort><Sort><desc>ArtModifier</desc></Sort>", 5,
       CString(u"SELECT Article.* FROM (Article INNER JOIN ModInfo AS MI ON Article.ArtID=MI.ModEntID) WHERE ") + kMIOne +
           u" AND ArtTheme=5 AND (1=1 And " + visible + u") ORDER BY MI.ModCreate ASC, MI.ModUpdator DESC"},
      {u"<Sort><asc>ArtCreator</asc></Sort>", -1,
       CString(u"SELECT Article.* FROM (Article INNER JOIN ModInfo AS MI ON Article.ArtID=MI.ModEntID) WHERE "
               u"MI.ModType=1 AND ((ArtType=2 AND MI.ModEntType=14 AND MI.ModThemeID=Article.ArtTheme) OR (ArtType<>2 "
               u"AND MI.ModEntType=1 AND MI.ModThemeID=Article.ArtTheme)) AND (1=1 And ") +
           visible + u") ORDER BY MI.ModCreator ASC"},
      {u"<Sort><desc>RecentUsed</desc></Sort>", -1,
       CString(u"SELECT Article.* FROM (Article INNER JOIN ArtPropertyValue AS tblArtUsed ON "
               u"Article.ArtID=tblArtUsed.ArtID) WHERE tblArtUsed.PropID=131088 AND (1=1 And ") +
           visible + u") ORDER BY tblArtUsed.PropValueD DESC"},
      {u"<Sort><asc>TaskDueDate</asc></Sort>", -1,
       CString(u"SELECT Article.* FROM (Article LEFT JOIN (SELECT * FROM ArtPropertyValue WHERE PropID=13) AS APDDS ON "
               u"Article.ArtID=APDDS.ArtID) WHERE (1=1 And ") +
           visible + u") ORDER BY iif(APDDS.PropValueD IS NULL, 1, 0), APDDS.PropValueD ASC"},
      {u"<Sort><desc>EventTime</desc></Sort>", -1,
       CString(u"SELECT Article.* FROM ((Article INNER JOIN ArtPropertyValue AS tEWPS ON Article.ArtID=tEWPS.ArtID) "
               u"INNER JOIN ArtPropertyValue AS tEWPE ON Article.ArtID=tEWPE.ArtID) WHERE tEWPS.PropID=11 AND "
               u"tEWPE.PropID=12 AND (1=1 And ") +
           visible + u") ORDER BY tEWPS.PropValueD, tEWPE.PropValueD DESC"},
      // A key that is no column of the article row is not taken: never raw SQL.
      {u"<Sort><asc>ArtTitle; DROP TABLE Article</asc></Sort><Sort><asc>(SELECT 1)</asc></Sort>", -1,
       CString(u"SELECT Article.* FROM Article WHERE (1=1 And ") + visible + u")"},
      {u"<Sort><asc>arttitle</asc></Sort>", -1,
       CString(u"SELECT Article.* FROM Article WHERE (1=1 And ") + visible + u") ORDER BY ArtTitle ASC"},
      // Top: 0 and below give none; a later one replaces an earlier one.
      {u"<Top>0</Top>", -1, CString(u"SELECT Article.* FROM Article WHERE (1=1 And ") + visible + u")"},
      {u"<Top>-5</Top>", -1, CString(u"SELECT Article.* FROM Article WHERE (1=1 And ") + visible + u")"},
      {u"<Top>3</Top><Top>12</Top>", -1,
       CString(u"SELECT TOP 12 Article.* FROM Article WHERE (1=1 And ") + visible + u")"},
      // Reference: a double quote closes the literal, concatenates chr(34), reopens it.
      {u"<Reference>R&quot;1</Reference>", -1,
       CString(u"SELECT Article.* FROM Article WHERE (1=1 And (ArtReference=\"R\" + chr(34) + \"1\") And ") + visible +
           u")"},
      // Type: hidden states only, smart copies, unknown texts.
      {u"<Type>Hidden</Type>", -1,
       u"SELECT Article.* FROM Article WHERE (1=1 And (1=1 AND ArtHidden NOT IN (4, 2, 3, 5, 7, 0) ))"},
      {u"<Type>Task</Type><Type>Event</Type><Type>Nonsense</Type>", -1,
       u"SELECT Article.* FROM Article WHERE (1=1 And (1=1 AND ArtHidden NOT IN (4, 1, 2, 3, 5, 7)  AND ArtType in (19, "
       u"12) ))"},
      {u"<Type>SmartCopies</Type>", -1,
       CString(u"SELECT Article.* FROM (Article INNER JOIN ArtPropertyValue AS tblSmCopy ON "
               u"Article.ArtID=tblSmCopy.ArtID) WHERE tblSmCopy.PropID=90 AND (1=1 And (Len(tblSmCopy.PropValueS)>0) "
               u"And ") +
           visible + u")"},
      {u"<SyncNeed>1</SyncNeed>", -1,
       CString(u"SELECT Article.* FROM Article WHERE (1=1 And (((SELECT Count(ModInfo.ModEntID) FROM ModInfo WHERE "
               u"ModEntType IN (1,14) AND ModDirty<>0 AND ModEntID=Article.ArtID)+(SELECT Count(ArtID) FROM ModInfo "
               u"INNER JOIN Permission ON ModInfo.ModEntID=Permission.PermID WHERE ModEntType=7 AND ModDirty<>0 AND "
               u"Permission.ArtID=Article.ArtID)+(SELECT Count(CatAssign.ArtID) FROM ModInfo INNER JOIN CatAssign ON "
               u"ModInfo.ModEntID=CatAssign.CatAssID WHERE ModEntType=5 AND ModDirty<>0 AND "
               u"CatAssign.ArtID=Article.ArtID))>0 AND ArtShareState>0) And ") +
           visible + u")"},
  };
  // The inner text is printed on failure, as it is the only thing that tells which case broke; the
  // loop then goes on with the remaining ones.
  for (const Case& c : cases) EXPECT_EQ(StatementOf(Articles(c.inner), c.scope), c.sql) << CString(c.inner);
}

// Shows that period elements become whole local days: the lower bound is midnight with >=, the
// upper bound 23:59:59 with <. Both the zone and the clock have to be set before a statement is
// built, since the bounds are worked out from them.
TEST_F(FindStatementTest, DateFiltersOnAPinnedDayInADaylightSavingZone) {
  ScopedTimeZone zone("Europe/Berlin");
  // 1204711200 seconds is 10:00 UTC, an hour behind Berlin in winter. The factor turns seconds
  // into the clock's finer unit, and LL keeps the product in 64 bits where long has only 32.
  kel::ScopedFixedClock clock(1204711200LL * 1000000);  // 2008-03-05 11:00 local
  struct Case {
    const char16_t* inner;
    // Starts with the join conditions and leaves the bracket of the condition list open; the
    // expected text below closes it after the kind group.
    CString where;  // the text between "WHERE " and the kind group
  };
  // The part shared by the cases of the table: the join conditions, the scope and the start of the
  // list. It holds theme 5 twice over, so the loop has to pass scope 5.
  const CString fixed = CString(kMIOne) + u" AND ArtTheme=5 AND (1=1 And ";
  // Periods count the pinned day itself. A week is seven days: LastWeek starts six days back, on
  // 28 February because 2008 has a 29th, and NextWeek ends on 11 March. A month is thirty days,
  // not a calendar month: 29 days back is 5 February, 29 days on is 3 April. AdaptDateRange takes
  // offsets in days, so -3 gives 2 March; "soon" is no number and counts as 0, and without a Till
  // there is no upper bound. The offset for UTC texts is that of the date in the text, not of the
  // pinned day.
  const Case cases[] = {
      {u"<Created><Today/></Created>",
       fixed + u"(MI.ModCreate>=#2008-03-05 00:00:00#) And (MI.ModCreate<#2008-03-05 23:59:59#)"},
      {u"<Synced><LastWeek/></Synced>",
       fixed + u"(MI.ModSync>=#2008-02-28 00:00:00#) And (MI.ModSync<#2008-03-05 23:59:59#)"},
      {u"<Created><LastMonth/></Created>",
       fixed + u"(MI.ModCreate>=#2008-02-05 00:00:00#) And (MI.ModCreate<#2008-03-05 23:59:59#)"},
      {u"<Created><NextWeek/></Created>",
       fixed + u"(MI.ModCreate>=#2008-03-05 00:00:00#) And (MI.ModCreate<#2008-03-11 23:59:59#)"},
      {u"<Created><NextMonth/></Created>",
       fixed + u"(MI.ModCreate>=#2008-03-05 00:00:00#) And (MI.ModCreate<#2008-04-03 23:59:59#)"},
      {u"<Created><TodayFuture/></Created>", fixed + u"(MI.ModCreate>=#2008-03-05 00:00:00#)"},
      {u"<Created><TodayPast/></Created>", fixed + u"(MI.ModCreate<#2008-03-05 23:59:59#)"},
      {u"<Created><YesterdayFuture/></Created>", fixed + u"(MI.ModCreate>=#2008-03-04 00:00:00#)"},
      {u"<Created><AdaptDateRange><From>-3</From><Till>0</Till></AdaptDateRange></Created>",
       fixed + u"(MI.ModCreate>=#2008-03-02 00:00:00#) And (MI.ModCreate<#2008-03-05 23:59:59#)"},
      {u"<Created><AdaptDateRange><From>soon</From></AdaptDateRange></Created>",
       fixed + u"(MI.ModCreate>=#2008-03-05 00:00:00#)"},
      // UTC texts are read as local time (Berlin is UTC+1 in March, +2 in July).
      {u"<Created><DateRange><From>2008-03-01 23:00:00</From><Till>2008-07-01 22:00:00</Till></DateRange></Created>",
       fixed + u"(MI.ModCreate>=#2008-03-02 00:00:00#) And (MI.ModCreate<#2008-07-02 00:00:00#)"},
      // "Modified" matches a document by the date of its file too; no "Till", one condition.
      {u"<Modified><DateRange><From>2008-03-01 23:00:00</From></DateRange></Modified>",
       fixed + u"(MI.ModUpdate>=#2008-03-02 00:00:00# OR (ArtType=2 AND (SELECT DocDate FROM DocInfo WHERE "
               u"DocInfo.ArtID=Article.ArtID)>=#2008-03-02 00:00:00#))"},
      // Created and Synced share the one MI join.
      {u"<Created><TodayFuture/></Created><Synced><TodayPast/></Synced>",
       fixed + u"(MI.ModCreate>=#2008-03-05 00:00:00#) And (MI.ModSync<#2008-03-05 23:59:59#)"},
  };
  for (const Case& c : cases) {
    // The two brackets at the end close the kind group and then the condition list that the prefix
    // opened.
    const CString expected = CString(u"SELECT Article.* FROM (Article INNER JOIN ModInfo AS MI ON "
                                     u"Article.ArtID=MI.ModEntID) WHERE ") +
                             c.where + u" And (" + kVisible + u"))";
    EXPECT_EQ(StatementOf(Articles(c.inner), 5), expected) << CString(c.inner);
  }
  // A "From" outside 1970-2038, a range whose first child is not "From" and an
  // unknown form are not taken: the element adds nothing.
  const CString plain = CString(u"SELECT Article.* FROM Article WHERE ArtTheme=5 AND (1=1 And (") + kVisible + u"))";
  // The empty element at the end is a fourth form that is passed over. An empty DateRange is
  // different: it fails with 12029, as the test of malformed documents shows.
  for (const char16_t* inner : {u"<Created><DateRange><From>1960-01-01 00:00:00</From></DateRange></Created>",
                                u"<Created><DateRange><Till>2008-01-01 00:00:00</Till></DateRange></Created>",
                                u"<Created><Someday/></Created>", u"<Created/>"})
    EXPECT_EQ(StatementOf(Articles(inner), 5), plain) << CString(inner);
  // "RecentUsed" with a period: the lower bound just below midnight.
  EXPECT_EQ(StatementOf(Articles(u"<RecentUsed><Today/></RecentUsed>"), -1),
            CString(u"SELECT Article.* FROM (Article INNER JOIN ArtPropertyValue AS tblArtUsed ON "
                    u"Article.ArtID=tblArtUsed.ArtID) WHERE tblArtUsed.PropID=131088 AND (1=1 And "
                    u"(tblArtUsed.PropValueD>=#2008-03-05 00:00:00# AND tblArtUsed.PropValueD<#2008-03-05 23:59:59#) "
                    u"And (") +
                kVisible + u"))");
}

// Covers the filters that depend on the kind chosen before them, and those on the state of an
// article, which need no Type. The table splits the statement so that a case shows where its
// condition lands: before the kind group, within it or after it.
TEST_F(FindStatementTest, TypedAndStateFiltersWriteTheirConditions) {
  ScopedTimeZone zone("Europe/Berlin");
  // The same instant as in the date test. Expired needs the pinned day, and EventWithinPeriod
  // needs the zone: its bounds of 23:00 and 22:00 UTC are both local midnight, as summer time
  // starts on 30 March 2008.
  kel::ScopedFixedClock clock(1204711200LL * 1000000);
  struct Case {
    const char16_t* inner;
    CString from;   // the FROM text
    // Begins with the conditions of the joins, if there are some, and always leaves the bracket of
    // the list open.
    CString where;  // the conditions before the kind group
    // Goes inside the kind group, right after kVisible, and so starts with a blank of its own;
    // empty when the document names no kind.
    const char16_t* kinds;
    // Repeated elements share one condition, which cannot be written before the last of them is
    // read: NotStarted and Waiting together give "IN (0, 3)", and the unknown Bored adds nothing.
    const char16_t* flushed = u"";  // conditions collected until the statement is made: after the kinds
  };
  // DocSize, DocType and DocName all read DocInfo and expect this same join text.
  const CString docs = u"(Article INNER JOIN DocInfo ON Article.ArtID=DocInfo.ArtID)";
  // Texts from the document are made harmless for LIKE and for the literal: "[", "*" and "#" go
  // into square brackets so that they match themselves, and a double quote becomes chr(34). For
  // example a"[b* turns into "*a" + chr(34) + "[[]b[*]*". DocType ".img" stands for four endings,
  // gif, bmp, jpg and png, while pdf is compared as given. A TicketStatus counts only after its
  // Type: Closed is dropped, Opened asks for a reference that is not empty. SharedType Other adds
  // no condition.
  const Case cases[] = {
      {u"<Type>Task</Type><TaskState>NotStarted</TaskState><TaskState>Waiting</TaskState><TaskState>Bored</TaskState>",
       u"(Article INNER JOIN ArtPropertyValue AS tblTS ON Article.ArtID=tblTS.ArtID)",
       u"tblTS.PropID=16 AND (1=1", u" AND ArtType in (19) ", u" And (tblTS.PropValueL IN (0, 3))"},
      // Typed elements before their "Type", or with two kinds, are not applied.
      {u"<TaskState>Waiting</TaskState><Type>Task</Type>", u"Article", u"(1=1", u" AND ArtType in (19) "},
      {u"<Type>Task</Type><Type>Event</Type><TaskState>Waiting</TaskState>", u"Article", u"(1=1",
       u" AND ArtType in (19, 12) "},
      {u"<TicketStatus>Closed</TicketStatus><Type>Ticket</Type><TicketStatus>Opened</TicketStatus>", u"Article",
       u"(1=1 And (Len(Article.ArtReference)>0)", u" AND ArtType in (26) "},
      {u"<Type>Document</Type><DocSize><Bigger>1</Bigger>1024</DocSize>", docs, u"(1=1 And (DocInfo.DocSize>1024)",
       u" AND ArtType in (2) "},
      {u"<Type>Document</Type><DocType>.img</DocType><DocType>pdf</DocType>", docs,
       u"(1=1", u" AND ArtType in (2) ",
       u" And (Right(RTrim(DocPath), Len('gif')) = 'gif' OR Right(RTrim(DocPath), Len('bmp')) = 'bmp' OR "
       u"Right(RTrim(DocPath), Len('jpg')) = 'jpg' OR Right(RTrim(DocPath), Len('png')) = 'png' OR "
       u"Right(RTrim(DocPath), Len(\"pdf\")) = \"pdf\")"},
      {u"<Type>Document</Type><DocName>a\"[b*</DocName>", docs,
       u"(1=1 And ((DocInfo.DocPath LIKE \"*a\" + chr(34) + \"[[]b[*]*\" OR ArtTitle LIKE \"*a\" + chr(34) + "
       u"\"[[]b[*]*\"))",
       u" AND ArtType in (2) "},
      {u"<Type>EMail</Type><EmailSubject>C#</EmailSubject>", u"Article",
       u"(1=1 And (Article.ArtTitle LIKE \"*C[#]*\")", u" AND ArtType in (9) "},
      {u"<Type>Event</Type><EventWithinPeriod><DateRange><From>2008-02-29 23:00:00</From><Till>2008-03-31 "
       u"22:00:00</Till></DateRange></EventWithinPeriod>",
       u"((Article INNER JOIN ArtPropertyValue AS tEWPS ON Article.ArtID=tEWPS.ArtID) INNER JOIN ArtPropertyValue AS "
       u"tEWPE ON Article.ArtID=tEWPE.ArtID)",
       u"tEWPS.PropID=11 AND tEWPE.PropID=12 AND (1=1 And ((tEWPS.PropValueD>=#2008-03-01 00:00:00# AND "
       u"tEWPS.PropValueD<#2008-04-01 00:00:00#)OR ( tEWPE.PropValueD>=#2008-03-01 00:00:00# AND "
       u"tEWPE.PropValueD<#2008-04-01 00:00:00#))",
       u" AND ArtType in (12) "},
      {u"<SharedType>Theme</SharedType><SharedType>Other</SharedType><OnHold>NonOnHold</OnHold>", u"Article",
       u"(1=1 And (ArtShareType=10) And (ArtShareState<>-2)", u""},
      {u"<Expired><TodayPast/></Expired>", u"Article", u"(1=1 And (Article.ArtExpires<#2008-03-05 23:59:59#)", u""},
      {u"<Observed>Observed</Observed><Observed>Observed</Observed>",
       u"((Article INNER JOIN ModInfo AS tblObserved ON Article.ArtID=tblObserved.ModEntID) INNER JOIN ModInfo AS "
       u"tblObserved ON Article.ArtID=tblObserved.ModEntID)",
       u"tblObserved.ModType=77 AND tblObserved.ModEntType=1 AND tblObserved.ModType=77 AND tblObserved.ModEntType=1 AND "
       u"(1=1",
       u""},
  };
  for (const Case& c : cases) {
    // The flushed conditions sit between the bracket that closes the kind group and the one that
    // closes the list, so they are still members of the list.
    const CString expected = CString(u"SELECT Article.* FROM ") + c.from + u" WHERE " + c.where + u" And (" +
                             kVisible + c.kinds + u")" + c.flushed + u")";
    EXPECT_EQ(StatementOf(Articles(c.inner), -1), expected) << CString(c.inner);
  }
  // A size without a comparison element is an error rather than a filter with a default operator.
  EXPECT_EQ(DataManErrorOf([&] { StatementOf(Articles(u"<Type>Document</Type><DocSize>5</DocSize>"), -1); }), 12029);
}

// GetNumCompare turns the comparison children of a node into an operator.
TEST_F(FindStatementTest, NumericComparisonTakesTheFirstChildThatIsOn) {
  struct Case {
    const char16_t* xml;
    const char16_t* op;  // null: 12029
  } const cases[] = {
      {u"<X><Less>0</Less><Bigger>1</Bigger></X>", u">"},
      {u"<X><Bigger-Equal>1</Bigger-Equal><Less>1</Less></X>", u"<"},
      {u"<X><Less-Equal>2</Less-Equal></X>", u"<="},
      {u"<X><Equal>1</Equal></X>", u"="},
      {u"<X><Bigger-Equal>1</Bigger-Equal></X>", u">="},
      {u"<X><DocSize><Bigger>1</Bigger>1024</DocSize></X>", nullptr},
      {u"<X><Less>0</Less></X>", nullptr},
  };
  for (const Case& c : cases) {
    CXMLParseString reader(c.xml);
    reader.parse();
    // A reference into the reader's tree, so the reader has to live until the comparison is done.
    // The root is only a container; its first child is the document's outer element.
    const XMLParse::XMLNode& node = reader.m_root.getChild(0);
    if (c.op) {
      EXPECT_EQ(CFindXML::GetNumCompare(node), CString(c.op)) << CString(c.xml);
    } else {
      EXPECT_EQ(DataManErrorOf([&] { CFindXML::GetNumCompare(node); }), 12029) << CString(c.xml);
    }
  }
  // Mixed content: the comparison beside the number.
  CXMLParseString reader(u"<DocSize><Bigger>1</Bigger>1024</DocSize>");
  reader.parse();
  // The same DocSize that failed above when wrapped in X works when it is the node passed in, and
  // the number beside the child does not disturb the search.
  EXPECT_EQ(CFindXML::GetNumCompare(reader.m_root.getChild(0)), CString(u">"));
}

TEST_F(FindStatementTest, MalformedDocumentsFailWith12029) {
  // In turn: a root name in the wrong case, a Sort without a direction, a Type that is never
  // closed, an empty text, and a DateRange without children.
  for (const char16_t* doc : {
           u"<kelmirfind><Articles/></kelmirfind>",
           u"<KelmirFind><Articles><Sort/></Articles></KelmirFind>",
           u"<KelmirFind><Articles><Type>Task</Articles></KelmirFind>",
           u"",
           u"<KelmirFind><Articles><Created><DateRange/></Created></Articles></KelmirFind>",
       })
    EXPECT_EQ(DataManErrorOf([&] { StatementOf(doc, 5); }), 12029) << CString(doc);
  // Other children of the root are not read; the processing instruction the list
  // windows leave for their sort is ignored.
  EXPECT_EQ(StatementOf(u"<KelmirFind><Version>1</Version><Meta><View>X</View></Meta><Articles><?FindXMLSort?>"
                        u"<ArtID>2</ArtID></Articles></KelmirFind>",
                        -1),
            CString(u"SELECT Article.* FROM Article WHERE (1=1 And (Article.ArtID=2) And (") + kVisible + u"))");
}

// A QueryCode stands for a ready statement that is made for one theme, so -1 and 0 are refused
// although other elements accept them.
TEST_F(FindStatementTest, QueryCodeNeedsOneThemeAndACodeWithAStatement) {
  EXPECT_EQ(DataManErrorOf([&] { StatementOf(Articles(u"<QueryCode>10</QueryCode>"), -1); }), 12029);
  EXPECT_EQ(DataManErrorOf([&] { StatementOf(Articles(u"<QueryCode>10</QueryCode>"), 0); }), 12029);
  // Uses the fixture's valid theme, so the error can come only from the code 9999.
  EXPECT_EQ(DataManErrorOf([&] { StatementOf(Articles(u"<QueryCode>9999</QueryCode>"), theme); }), 12029);
  const CString sql = StatementOf(Articles(u"<QueryCode>10</QueryCode>"), theme);
  // Only the frame is checked. The ready statement becomes a subselect under the alias Article,
  // which lets the outer theme scope and conditions name their columns as usual. Find returning 0
  // means the statement starts with this text.
  EXPECT_EQ(sql.Find(u"SELECT Article.* FROM (SELECT TOP 25 "), 0) << sql;
  EXPECT_GT(sql.Find(u") AS Article WHERE ArtTheme="), 0) << sql;
}

}  // namespace
}  // namespace kel::test
