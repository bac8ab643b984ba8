#include "client/views/VersionsPane.h"

#include <set>

#include "client/ArticleCmd.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "platform/shell/ShellOpen.h"

using namespace QelDataMan;

namespace {
enum : UINT { kQuestionRunnable = 1568 };
constexpr long kGroupDays = 7;
}  // namespace

CLinksListWnd::CLinksListWnd(MManagerEx* man) : CArticleListWnd(queryAllTypes, man) {
  SetFlatHeader();
  SetSort(false);
}

void CLinksListWnd::Open(const MPageParms& parms) {
  CArticleListWnd::Open(parms);
  m_document.reset();
  if (m_man) {
    try {
      auto document = std::make_unique<MArticleEx>();
      if (m_man->GetArticles(queryDocuments)->Read(parms.GetValueL(u"ArtId"), *document)) m_document = std::move(document);
    } catch (const mySTL::Error& e) {
      ShowInfo(e);
    }
  }
  FillRows();
}

void CLinksListWnd::GroupVersions(std::vector<Version>& versions) {
  for (Version& v : versions) v.folded = v.head = false;
  // From the oldest (the end) to the newest (the start).
  size_t end = versions.size();
  while (end > 0) {
    const Version& oldest = versions[end - 1];
    size_t start = end - 1;
    while (start > 0) {
      const Version& next = versions[start - 1];
      const long days = static_cast<long>(next.date - oldest.date + 1e-8);
      if (next.role != oldest.role || (days < 0 ? -days : days) >= kGroupDays) break;
      --start;
    }
    if (end - start >= 2) {
      versions[start].head = true;
      for (size_t i = start + 1; i < end; ++i) versions[i].folded = true;
    }
    end = start;
  }
}

void CLinksListWnd::FillRowsImpl() {
  m_sortedQuery = false;
  m_versions.clear();
  m_articles.clear();
  if (!m_document || !m_man) return;
  std::set<long> seen;
  auto current = std::make_unique<MArticleEx>(*m_document);
  while (current && seen.insert(current->GetID()).second) {
    Version v;
    v.id = current->GetID();
    if (MModInfoExPtr info = CDocument(current.get()).GetModifyInfo(); info.get()) {
      v.role = info->GetModifier();
      v.date = info->GetDateUpdate();
    }
    m_versions.push_back(v);
    auto previous = std::make_unique<MArticleEx>();
    const bool more = CDocument(current.get()).GetPrevVersion(*previous);
    m_articles.push_back(std::move(current));
    if (more) current = std::move(previous);
  }
  GroupVersions(m_versions);
  for (size_t i = 0; i < m_versions.size(); ++i)
    if (!m_versions[i].folded) AppendVersion(i, -1);
}

int CLinksListWnd::AppendVersion(size_t index, int row) {
  MArticleEx& article = *m_articles[index];
  if (row >= 0) row = CMultiLinesListBoxImpl::InsertItem(row, CString(), article.GetID(), CString());
  row = AddItemFull(MListRecord(article.GetID(), &article), row);
  if (row < 0) return row;
  const Version& v = m_versions[index];
  if (m_colTitle >= 0) AddImage(row, m_colTitle, CMLImage(v.head ? kImageHead : kImageVersion, v.head ? kImageHead : -1));
  if (v.folded) SetItemLevel(row, 1);
  return row;
}

void CLinksListWnd::FillItem(long row, const MListRecord& record) {
  CArticleListWnd::FillItem(row, record);
  MArticleEx& article = record.Item<MArticleEx>();
  if (m_colTitle < 0) return;
  const CString size = CFile::GetFileSizeCaption(static_cast<ULONGLONG>(CDocument(&article).GetSize()));
  SetItemValue(static_cast<int>(row), m_colTitle, article.GetTitleUser() + u" (" + size + u")");
}

bool CLinksListWnd::OpenGroup(int row, bool open) {
  const long id = row >= 0 && row < GetItemCount() ? GetItemData(row) : 0;
  size_t index = 0;
  while (index < m_versions.size() && m_versions[index].id != id) ++index;
  if (index >= m_versions.size() || !m_versions[index].head) return false;
  CWaitCursorScope wait;
  if (m_colTitle >= 0) {
    if (CColumn* images = GetImages(row, m_colTitle); images && !images->empty()) images->clear();
    AddImage(row, m_colTitle, CMLImage(open ? kImageOpen : kImageHead, open ? kImageOpen : kImageHead));
  }
  int at = row + 1;
  for (size_t i = index + 1; i < m_versions.size() && m_versions[i].folded; ++i) {
    if (open && FindItemByData(m_versions[i].id) < 0)
      at = AppendVersion(i, at) + 1;
    else if (!open)
      RemoveItems(m_versions[i].id);
  }
  Invalidate();
  return true;
}

CString CLinksListWnd::OpenVersionReadOnly(long versionId) {
  size_t index = 0;
  while (index < m_articles.size() && m_articles[index]->GetID() != versionId) ++index;
  if (index >= m_articles.size()) return CString();
  const CString link = m_articles[index]->GetDocLink();
  if (link.IsEmpty() || !CFile(link).IsFileExists()) return CString();
  // The copy keeps the file's name at its end, so that its program is chosen by it.
  CFile copy(MakeTempFileName(CString(u"-") + CFile(link).GetNameWithouPath()));
  if (copy.GetPath().IsEmpty() || !CFile(link).CopyFileW(copy.GetPath(), false)) return CString();
  copy.SetReadOnly();
  const CString path = copy.GetPath();
  if (IsRunnableFile(path) &&
      ShowQuestionBtnType(m_hWnd, MB_OKCANCEL | MB_ICONEXCLAMATION, kQuestionRunnable, path.GetString()) != IDOK)
    return CString();
  ShellExecuteW(m_hWnd, nullptr, path.GetString(), nullptr, nullptr, SW_SHOWNORMAL);
  return path;
}

LRESULT CLinksListWnd::OnNotify(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  const auto* n = reinterpret_cast<const NOTIFY*>(lParam);
  if (n && n->hdr.code == MLN_LBUTTONDOWN && n->pos.m_column == m_colTitle &&
      (n->pos.m_imageData == kImageHead || n->pos.m_imageData == kImageOpen)) {
    OpenGroup(n->pos.m_row, n->pos.m_imageData == kImageHead);
    return 0;
  }
  if (n && n->hdr.code == MLN_LDBLCLK && n->pos.m_row >= 0 && GetItemData(n->pos.m_row) != GetDocumentID()) {
    OpenVersionReadOnly(GetItemData(n->pos.m_row));
    return 0;
  }
  handled = FALSE;
  return 0;
}

BOOL CLinksListWnd::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RIGHT || msg->wParam == VK_LEFT) && GetSelCount() == 1 &&
      (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd)))
    if (OpenGroup(GetSingleSelItem(), msg->wParam == VK_RIGHT)) return TRUE;
  return CArticleListWnd::PreTranslateMessage(msg);
}
