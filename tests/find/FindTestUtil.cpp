#include "tests/find/FindTestUtil.h"

#include <algorithm>

#include "kelmirshare/datamanager/ArticleEx.h"

namespace kel::test {

using namespace QelDataMan;

CString Articles(const CString& inner) { return CString(u"<KelmirFind><Articles>") + inner + u"</Articles></KelmirFind>"; }

CString FindTestBase::StatementOf(const CString& doc, long scope) {
  CFindXML find(m.get(), scope);
  find.NotExecQuery();
  find.Find(doc);
  return find.GetResultSQL();
}

std::vector<long> FindTestBase::IdsOf(const CString& doc, long scope) {
  MArticleEnum result(m.get());
  CFindXML(m.get(), &result, scope).Find(doc);
  std::vector<long> ids;
  for (const MArticleEx& a : result.GetItems()) ids.push_back(a.ArtID);
  return ids;
}

std::vector<long> FindTestBase::SortedIdsOf(const CString& doc, long scope) {
  std::vector<long> ids = IdsOf(doc, scope);
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace kel::test
