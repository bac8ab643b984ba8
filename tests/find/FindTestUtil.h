// The query engine's tests: a data manager logged into a theme (the data store's
// article fixture), documents wrapped in their frame, the statement a document gives
// and the articles it returns.
#pragma once

#include <vector>

#include "kelmirshare/find/FindXML.h"
#include "tests/datamanager/ArticleTestUtil.h"

namespace kel::test {

// "<KelmirFind><Articles>" + inner + "</Articles></KelmirFind>".
CString Articles(const CString& inner);

class FindTestBase : public ArticleTestBase {
 protected:
  // The statement of the document's (last) articles query, built but not run.
  CString StatementOf(const CString& doc, long scope);
  // The ids of the articles the document returns, in the order returned.
  std::vector<long> IdsOf(const CString& doc, long scope);
  // The same, sorted.
  std::vector<long> SortedIdsOf(const CString& doc, long scope);
};

}  // namespace kel::test
