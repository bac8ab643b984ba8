// The special and item-type views: their tables and look-ups, the query document of
// every view command (run through the engine), and the view a search folder's query
// names.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/find/StoredQuery.h"
#include "platform/time/Clock.h"
#include "tests/find/FindTestUtil.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;
using namespace SpecialViewsData;

// Fixture for both tests. The constructor sets the base's facade_ flag, so it holds before any
// test body runs. Ex() uses a static_cast, which checks nothing at run time, so m must really hold
// an MManagerEx.
class SpecialViewsTest : public FindTestBase {
 protected:
  SpecialViewsTest() { facade_ = true; }
  const MManagerEx* Ex() const { return static_cast<const MManagerEx*>(m.get()); }
};

TEST_F(SpecialViewsTest, TablesAndLookUps) {
  EXPECT_EQ(GetSpecialViewsCount(), 9);
  EXPECT_EQ(GetItemTypeViewsCount(), 10);
  // With nine special views, 8 is the last valid index. A command of the other table, such as
  // 33200, gives -1 here, so a caller must test the result before using it as an index.
  EXPECT_EQ(GetSpecialViewsIdxByCommand(33104), 8);
  EXPECT_EQ(GetSpecialViewsIdxByCommand(33200), -1);
  EXPECT_EQ(GetItemTypeViewsIdxByCommand(33200), 4);
  EXPECT_EQ(GetSpecialViewsIdxByIDs(39), 6);
  EXPECT_EQ(GetItemTypeViewsIdxByIDs(8448), 0);
  EXPECT_EQ(GetSpecialViewsIco(5), 21);
  EXPECT_EQ(GetItemTypeViewsIco(9), 38);
  EXPECT_EQ(GetViewIco(34237), 67);
  // 33110 still gets a query document in the next test, so -1 here means no icon and not an
  // unknown command.
  EXPECT_EQ(GetViewIco(33110), -1);
  EXPECT_EQ(GetArtTypeByQueryType(0x2000), 14);
  EXPECT_EQ(GetArtTypeByQueryType(0x1000), -1);
  EXPECT_EQ(GetQueryTypeByArtType(19), 64);
  EXPECT_EQ(GetQueryTypeByArtType(23), -1);
  EXPECT_FALSE(GetItemTypeViewsCaption(9).IsEmpty());
  EXPECT_EQ(CXMLQueryBuild::SortSubQuery(u"ArtTitle", true), CString(u"<Sort><desc>ArtTitle</desc></Sort>"));
  // An empty builder writes no Meta element, only the version and an empty Articles element.
  EXPECT_EQ(static_cast<CString>(CXMLQueryBuild()),
            CString(u"<KelmirFind><Version>1</Version><Articles></Articles></KelmirFind>"));
}

TEST_F(SpecialViewsTest, EveryViewWritesADocumentTheEngineRuns) {
  ScopedTimeZone zone("Europe/Berlin");
  // The instant is 2008-03-05 10:00 UTC, in microseconds, which is 11:00 in Berlin. Seven days
  // back is 27 February; its local midnight, at UTC+1, is 23:00 UTC on the 26th, the From value
  // expected for 33110.
  kel::ScopedFixedClock clock(1204711200LL * 1000000);
  const CString head = u"<KelmirFind><Version>1</Version><Meta><MiniWndSrcViewID>";
  // Dereferences the result unchecked, so pass it known commands only; an unknown one such as
  // 33222 gives a null pointer.
  const auto xml = [&](long command) { return GetXMLQueryByViewID(command, Ex())->m_strXMLQuery; };
  EXPECT_EQ(xml(33204), head + u"33204</MiniWndSrcViewID></Meta><Articles><Type>Contact</Type><Type>Member</Type>"
                               u"</Articles></KelmirFind>");
  EXPECT_EQ(xml(33205), head + u"33205</MiniWndSrcViewID></Meta><Articles><Type>Document</Type></Articles></KelmirFind>");
  EXPECT_EQ(xml(33101), head + u"33101</MiniWndSrcViewID></Meta><Articles><Original>Original</Original>"
                               u"<Type>Document</Type></Articles></KelmirFind>");
  EXPECT_EQ(GetXMLQueryByViewID(33101, Ex())->m_nFolderView, 7);
  EXPECT_EQ(xml(33102), head + u"33102</MiniWndSrcViewID></Meta><Articles><SyncNeed>1</SyncNeed></Articles></KelmirFind>");
  EXPECT_NE(xml(33110).Find(u"<From>2008-02-26 23:00:00</From>"), -1) << "local midnight seven days back, in UTC";
  // One counter walks both tables: 0 to 8 are special views, and 9 becomes index 0 of the
  // item-type views.
  for (long i = 0; i < GetSpecialViewsCount() + GetItemTypeViewsCount(); ++i) {
    const bool special = i < GetSpecialViewsCount();
    const long index = special ? i : i - GetSpecialViewsCount();
    const long command = special ? GetSpecialViewsCommand(index) : GetItemTypeViewsCommand(index);
    auto view = GetXMLQueryByViewID(command, Ex());
    ASSERT_NE(view.get(), nullptr) << command;
    EXPECT_EQ(view->m_strCaption, special ? GetSpecialViewsCaption(index) : GetItemTypeViewsCaption(index));
    // Only a clean run counts here; the IDs found are not compared.
    EXPECT_NO_THROW(IdsOf(view->m_strXMLQuery, theme)) << command;
  }
  EXPECT_EQ(GetXMLQueryByViewID(33222, Ex()).get(), nullptr);
}

TEST_F(SpecialViewsTest, ASearchFolderNamesTheViewItWasWrittenFor) {
  // Stores the query under a new folder, then builds the article again from its ID, so the look-up
  // starts from a fresh object. Empty text is stored with qcdEveryThing, other text with
  // qcdUndefined.
  const auto folderWith = [&](const CString& xml) {
    MArticleEx folder = MakeArticle(artFolder, u"Search");
    CQuery query(m.get());
    query.SetQueryHolder(folder.ArtID);
    query.SetXMLQuery(xml);
    query.SetCode(xml.IsEmpty() ? qcdEveryThing : qcdUndefined);
    query.Update();
    return MArticleEx(m.get(), folder.ArtID);
  };
  // The view ID counts only in well-formed XML under a KelmirFind root. A missing ID, another
  // root, unclosed elements and empty text all give 32782.
  struct Case {
    CString xml;
    long view;
  } const cases[] = {
      {GetXMLQueryByViewID(33205, Ex())->m_strXMLQuery, 33205},
      {u"<KelmirFind><Meta><View>FindItemType</View></Meta><Articles/></KelmirFind>", 32782},
      {u"<Other><Meta><MiniWndSrcViewID>5</MiniWndSrcViewID></Meta></Other>", 32782},
      {u"<KelmirFind><Meta>", 32782},
      {u"", 32782},
  };
  for (const Case& c : cases) {
    MArticleEx folder = folderWith(c.xml);
    EXPECT_EQ(GetXMLQueryViewIDByXML(MArticleExP(&folder)), c.view) << c.xml;
  }
  // An article that is not a search folder gives the same fallback.
  MArticleEx task(m.get(), MakeArticle(artTask, u"T").ArtID);
  EXPECT_EQ(GetXMLQueryViewIDByXML(MArticleExP(&task)), 32782);
}

}  // namespace
}  // namespace kel::test
