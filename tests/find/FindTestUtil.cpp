/*
 * Wraps conditions in the document frame, builds a document's statement without running it, and
 * runs documents for their article ids. Each run is made twice, once reading whole articles and
 * once ids only, and both must give the same ids in the same order. Sorting comes after that
 * check, so tests that ignore order still cover it.
 */
#include "tests/find/FindTestUtil.h"

#include <algorithm>

#include "kelmirshare/datamanager/ArticleEnumByID.h"
#include "kelmirshare/datamanager/ArticleEx.h"

namespace kel::test {

using namespace QelDataMan;

CString Articles(const CString& inner) { return CString(u"<KelmirFind><Articles>") + inner + u"</Articles></KelmirFind>"; }

CString FindTestBase::StatementOf(const CString& doc, long scope) {
  CFindXML find(m.get(), scope);
  // Has to come before Find, which would otherwise run the query.
  find.NotExecQuery();
  find.Find(doc);
  return find.GetResultSQL();
}

std::vector<long> FindTestBase::IdsOf(const CString& doc, long scope) {
  MArticleEnum result(m.get());
  CFindXML(m.get(), &result, scope).Find(doc);
  std::vector<long> ids;
  for (const MArticleEx& a : result.GetItems()) ids.push_back(a.ArtID);
  // The lists' way, reading the ids only and the articles as walked, finds the same
  // articles in the same order.
  MArticleEnumByID byId(m.get());
  CFindXML(m.get(), &byId, scope).Find(doc);
  EXPECT_EQ(byId.GetIDs(), ids) << doc.ToUtf8();
  std::vector<long> walked;
  while (byId.MoveNext()) walked.push_back(byId.GetCurrent()->ArtID);
  EXPECT_EQ(walked, ids) << doc.ToUtf8();
  return ids;
}

std::vector<long> FindTestBase::SortedIdsOf(const CString& doc, long scope) {
  std::vector<long> ids = IdsOf(doc, scope);
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace kel::test
