#include "client/views/QueryViews.h"

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/StringRes.h"

using namespace QelDataMan;

namespace {
enum : int { kEmptyTexts = 2119, kResultsTitle = 2211 };
}  // namespace

void SetEmptyListText(CMultiLinesListBoxImpl& list, EmptyListText line) {
  list.SetEmptyText(CStringResArray(kEmptyTexts)[line]);
}

CQueryListWnd::CQueryListWnd(MManagerEx* man, long kinds) : CArticleListWnd(kinds, man) {}

void CQueryListWnd::Open(const MPageParms& parms) {
  const bool results = !parms.GetValue(u"FindXML").IsEmpty();
  if (results) {
    SetTitle(CStringResource(kResultsTitle));
    SetEmptyListText(*this, kEmptyNothingFound);
  }
  CArticleListWnd::Open(parms);
  FillRows();
}

void CQueryListWnd::FillItem(long row, const MListRecord& record) {
  CArticleListWnd::FillItem(row, record);
  MArticleEx& article = record.Item<MArticleEx>();
  if (article.GetType() != artDocument || m_colTitle < 0) return;
  const CString size = CFile::GetFileSizeCaption(static_cast<ULONGLONG>(CDocument(&article).GetSize()));
  SetItemValue(static_cast<int>(row), m_colTitle, article.GetTitleUser() + u" (" + size + u")");
}

std::unique_ptr<IViewContainerItem> MakeQueryViewItem(UINT viewId, MManagerEx* man) {
  switch (viewId) {
    case kFindResultsView:
      return std::make_unique<CQueryListWnd>(man);
    default:
      return nullptr;
  }
}
