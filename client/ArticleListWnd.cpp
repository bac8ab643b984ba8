#include "client/ArticleListWnd.h"

#include <algorithm>

#include "client/ArticleCmd.h"
#include "client/ArticleCommands.h"
#include "client/ClientProgram.h"
#include "client/MainView.h"
#include "client/ShareCmd.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/graphics/ArticleIcon.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "kelmirshare/services/PermTool.h"
#include "kelmirshare/services/ShareTool.h"

using namespace QelDataMan;

CArticleListWnd::CArticleListWnd(long kinds, MManagerEx* man) : MBaseListWndXMLQuery(kinds, 0, man) {}

MListRecord CArticleListWnd::GetCurrent(IEnumerator& items) {
  auto* article = static_cast<MArticleEx*>(items.GetCurrentPure());
  return MListRecord(article ? article->GetID() : 0, article);
}

int CArticleListWnd::InsertItem(const MListRecord& record) {
  // The row's own text is its second line: it stays empty until the row's values
  // bring the article's text; the title belongs to the title cell.
  return CMultiLinesListBoxImpl::AddItem(CString(), record.Item<MArticleEx>().GetID());
}

namespace {

// A row value: the plain text of the row's second line.
struct CPreviewText : MColumn {
  explicit CPreviewText(const CString& text) : m_text(text) {}
  CString m_text;
};

}  // namespace

void CArticleListWnd::ReadRowData(MRowData* data, const MListRecord& record) {
  MArticleEx& article = record.Item<MArticleEx>();
  data->SetArtID(article.GetID());
  if (IsPreviewMode()) data->Add(new CPreviewText(article.GetTextTransformed(tetListPreview)));
}

void CArticleListWnd::FillColumn(long row, const MColumn* value) {
  if (const auto* preview = dynamic_cast<const CPreviewText*>(value))
    SetItemText(static_cast<int>(row), preview->m_text, CString());
}

void CArticleListWnd::FillItem(long row, const MListRecord& record) {
  MArticleEx& article = record.Item<MArticleEx>();
  const int r = static_cast<int>(row);
  if (m_colTitle >= 0) SetItemValue(r, m_colTitle, article.GetTitleUser());
  if (m_colImg >= 0) SetItemValue(r, m_colImg, CMLImage(CArticleIcon::GetImage(article, false), article.GetID()));
}

bool CArticleListWnd::IsSortedNewestFirst() const {
  if (!GetSort().IsSort() || !(GetSort() == SortDesc)) return false;
  const CHeaderItem* column = GetColumn(GetSort().m_column);
  return column && column->m_name == u"Created";
}

void CArticleListWnd::Refresh(MRefreshHint* hint) {
  if (!m_hWnd) return;
  if (!hint) {
    FillRowsKeepSelection();
    return;
  }
  if (hint->sourceWnd == m_hWnd) return;  // the list's own change is shown already
  if (hint->entityType != entArticle && hint->entityType != entUndefined) return;
  const std::vector<long> ids(hint->ids.begin(), hint->ids.end());
  const long folder = GetShownFolder();
  switch (hint->action) {
    case MRefreshHint::Deleted:
      RemoveItems(ids);
      return;
    case MRefreshHint::Changed:
      if (folder > 0 && std::find(ids.begin(), ids.end(), folder) != ids.end()) {
        FillRowsKeepSelection();
        return;
      }
      RefreshItems(ids);
      for (long id : ids)
        if (FindItemByData(id) >= 0) {
          FillRowsKeepSelection();
          return;
        }
      return;
    case MRefreshHint::Created:
      // A new article goes to the top only where it belongs there: sorted by
      // creation, newest first. Anywhere else the list is read again.
      if (IsSortedNewestFirst() && folder == 0) {
        for (long id : ids) RefreshInsertItem(id);
        return;
      }
      FillRowsKeepSelection();
      return;
    case MRefreshHint::PageChanged:
    case MRefreshHint::Used:
      return;
    default:
      FillRowsKeepSelection();
      return;
  }
}

void CArticleListWnd::StoreColumns() {
  // The layout belongs to the theme: stored only by a user who may write it.
  if (OpenedThemeGlobalCache::GetCache().IsReadOnlyThemeMode()) return;
  const long folder = GetShownFolder();
  try {
    if (folder > 0 && m_man && !PermTool::IsEditPossible(*m_man, folder)) return;
  } catch (const mySTL::Error&) {
    return;
  }
  MBaseListWnd::StoreColumns();
}

void CArticleListWnd::OpenRow(int row) {
  if (row < 0 || !m_man) return;
  ArticleCmd_OnSelectArticle(m_hWnd, static_cast<long>(GetItemData(row)), *m_man, false);
}

std::vector<long> CArticleListWnd::SelectedIds() const {
  std::vector<long> ids;
  GetSelIetms(ids);
  return ids;
}

int CArticleListWnd::ShareMenuState() {
  if (!m_man) return 0;
  HMENU menu = ::CreatePopupMenu();
  HMENU share = ::CreatePopupMenu();
  ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(share), u"");
  for (UINT id : {34071u, 34111u, 34011u}) ::AppendMenuW(share, MF_STRING, id, u"");
  for (UINT id : {34072u, 34073u, 34268u}) ::AppendMenuW(menu, MF_STRING, id, u"");
  const std::vector<long> ids = SelectedIds();
  if (ids.empty())
    for (UINT id : {34071u, 34111u, 34011u, 34072u, 34073u, 34268u}) ::EnableMenuItem(menu, id, MF_BYCOMMAND | MF_GRAYED);
  try {
    ShareTool::ArtOnPopupMnuInit_Sharing(menu, ids, *m_man);
  } catch (const mySTL::Error&) {
  }
  const int bits = ArticleCmd_GetShareMenuState(menu);
  ::DestroyMenu(menu);
  return bits;
}

LRESULT CArticleListWnd::OnShareCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  const UINT id = LOWORD(wParam);
  if (!m_man) {
    handled = FALSE;
    return 0;
  }
  if (id == 34074) return ShareMenuState();
  if (id > kShareRoleItemBase) {
    ArticleCmd_ShareWithRole(static_cast<long>(id - kShareRoleItemBase), SelectedIds(), m_hWnd, *m_man);
    return 0;
  }
  switch (id) {
    case 34071:
    case 34072:
    case 34073:
    case 34111:
    case 34011:
      ArticleCmd_ExecShareCommand(SelectedIds(), id, m_hWnd, *m_man);
      return 0;
    default:
      handled = FALSE;
      return 0;
  }
}

LRESULT CArticleListWnd::OnReflectedNotify(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (hdr && hdr->code == MLN_LDBLCLK) {
    const auto* n = reinterpret_cast<const NOTIFY*>(lParam);
    OpenRow(n->pos.m_row);
    return 0;
  }
  if (hdr && hdr->code == MLN_SELCHANGE) {
    // The preview shows the article of a single selected row, else nothing.
    const int row = GetSelCount() == 1 ? GetSingleSelItem() : -1;
    ShowArticleContext(row >= 0 ? static_cast<long>(GetItemData(row)) : -1);
    handled = FALSE;
    return 0;
  }
  return MBaseListWndXMLQuery::OnReflectedNotify(msg, wParam, lParam, handled);
}

// ---------------------------------------------------------------- folder contents

CFolderContentsWnd::CFolderContentsWnd(MManagerEx* man) : CArticleListWnd(queryAllTypes, man) {}

void CFolderContentsWnd::Open(const MPageParms& parms) {
  CArticleListWnd::Open(parms);
  FillRows();
  const long select = parms.GetValueL(u"SelArtId");
  if (select > 1) {
    const int row = FindItemByData(select);
    if (row >= 0) SelectItem(row);
  }
}

IEnumerator* CFolderContentsWnd::GetCollection() {
  if (!m_man) mySTL::ThrowNotInitialized();
  const CString text = GetParams().GetValue(u"text");
  if (!text.IsEmpty()) {
    CXMLQueryBuild query(u"Articles");
    query.WriteElement(u"Text", text.GetString());
    return m_man->FindXMLArtRes(query).release();
  }
  const long folderId = GetParams().GetValueL(u"FldId");
  if (folderId <= 0) return nullptr;
  // The enumeration reads through the folder: it is kept as long as the list.
  m_folder = std::make_unique<MArticleEx>();
  if (!m_man->GetArticles(queryFolders)->Read(folderId, *m_folder)) return nullptr;
  return CFolder(m_folder.get()).GetArticles(queryAllTypes & ~queryFolders)->GetEnumerator().release();
}

// ---------------------------------------------------------------- folders

CFoldersListWnd::CFoldersListWnd(MManagerEx* man) : CArticleListWnd(queryFolders, man) {}

IEnumerator* CFoldersListWnd::GetCollection() {
  if (!m_man) mySTL::ThrowNotInitialized();
  const long folderId = GetParams().GetValueL(u"FldId");
  if (folderId <= 0) return m_man->GetArticles(queryFolders)->GetEnumerator().release();
  m_folder = std::make_unique<MArticleEx>();
  if (!m_man->GetArticles(queryFolders)->Read(folderId, *m_folder)) return nullptr;
  return CFolder(m_folder.get()).GetArticles(queryFolders)->GetEnumerator().release();
}

void CArticleListWnd::AcceptDrops() {
  if (!m_drop) m_drop = std::make_unique<CArticleDropTarget>(GetVyxManager(), [this](POINTL) { return GetShownFolder(); });
  m_drop->Register(m_hWnd);
}
