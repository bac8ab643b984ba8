// The client's lists filled from a query: the results of the find dialog (33198) and
// the bases the other query-driven lists of this directory build on. An empty list
// says why it is empty instead of showing nothing.
#pragma once

#include <memory>

#include "client/ArticleListWnd.h"

// The view of the find dialog's results of several kinds (also the stand-in for a
// kind whose own list is missing).
inline constexpr UINT kFindResultsView = 33198;

// The articles of every kind that the page's query document ("FindXML") finds; a
// document row shows its file size after its title.
class CQueryListWnd : public CArticleListWnd {
 public:
  explicit CQueryListWnd(QelDataMan::MManagerEx* man, long kinds = QelDataMan::queryAllTypes);
  void Open(const MPageParms& parms) override;
  void FillItem(long row, const MListRecord& record) override;
};

// The lines of the empty-list texts.
enum EmptyListText : int { kEmptyDefault = 0, kEmptyNoHits = 1, kEmptyNothingFound = 2 };
// Line n of the empty-list texts, for the list.
void SetEmptyListText(CMultiLinesListBoxImpl& list, EmptyListText line);

// The views of this directory by id: null for an id that is not theirs. The view is
// not created yet as a window.
std::unique_ptr<IViewContainerItem> MakeQueryViewItem(UINT viewId, QelDataMan::MManagerEx* man);
