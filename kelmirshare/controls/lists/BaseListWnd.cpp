#include "kelmirshare/controls/lists/BaseListWnd.h"
#include "kelmirshare/controls/lists/ListColumnsDlg.h"

#include <chrono>

#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/controls/views/PopupMenu.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "kelmirshare/datamanager/ArticleEnumByID.h"
#include "kelmirshare/services/ArticlesToolTip.h"

using namespace QelDataMan;

// ---------------------------------------------------------------- the pump

bool MListThread::CreateThread(HWND wnd) {
  m_pumpWnd = wnd;
  if (!MThreadBase::CreateThread()) return false;
  SetThreadPriority(THREAD_PRIORITY_LOWEST);
  return true;
}

DWORD MListThread::Thread() {
  ::Sleep(10);
  while (!IsCanceled()) {
    if (::SendMessageW(m_pumpWnd, kMsgListPump, kListPumpSliceMs, 0) == 0) break;
    ::Sleep(0);
  }
  return 0;
}

// ---------------------------------------------------------------- construction

MBaseListWnd::MBaseListWnd(long queryArtType, long secondId, MManagerEx* man)
    : m_secondId(secondId), m_queryArtType(queryArtType), m_man(man) {}

MBaseListWnd::~MBaseListWnd() {
  // Without rows to show, a pump message that arrives while the pump is stopped
  // ends the pump at once instead of reading rows for a window being taken apart.
  m_enum.reset();
  m_pump.Stop();
}

void MBaseListWnd::Open(const MPageParms& parms) {
  IViewContainerItem::Open(parms);
  InitColumns(false);
}

LRESULT MBaseListWnd::OnCreateMsg(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  LRESULT r = CMultiLinesListBoxImpl::OnCreate(msg, wParam, lParam, handled);
  if (r == -1) return r;
  return OnCreate();
}

LRESULT MBaseListWnd::OnCreate() {
  SetImageList(KelmirGUIPrimitives::GetImlListView(), KelmirGUIPrimitives::GetImlHeader());
  return 0;
}

LRESULT MBaseListWnd::OnDestroyMsg(UINT, WPARAM, LPARAM, BOOL& handled) {
  StopPump();
  StoreColumns();
  handled = FALSE;  // the control's own handling follows
  return 0;
}

// ---------------------------------------------------------------- filling

void MBaseListWnd::StopPump() {
  m_pump.Stop();
  if (m_enum) {
    // The pump of an earlier fill had suspended sorting: put back what it found.
    m_enum.reset();
    SetSort(m_sortOn);
  }
}

void MBaseListWnd::FillRows() {
  StopPump();
  m_list.SendMessage(WM_SETREDRAW, FALSE);
  RemoveAllItems();
  try {
    FillRowsImpl();
  } catch (const mySTL::Error& e) {
    m_list.SendMessage(WM_SETREDRAW, TRUE);
    ShowInfo(e);
  }
  FitColumns();
  const long select = GetParams().GetValueL(u"SelArtId");
  if (select > 0) {
    int row = FindItemByData(select);
    if (row >= 0) {
      SelectSingleItem(row);
      SetCaret(row);
    }
    GetParams()[u"SelArtId"] = MPageParms::Val();
  }
  m_list.SendMessage(WM_SETREDRAW, TRUE);
  Invalidate();
  if (m_enum) {
    m_sortOn = GetSort().IsSort();
    SetSort(false);
    m_enum->Reset();
    m_pump.CreateThread(m_hWnd);
  }
}

void MBaseListWnd::FillRowsImpl() {
  m_sortedQuery = false;
  {
    // The rows are read to be shown: nothing stores the enumeration's items, so they
    // keep no row images.
    CRowsForShowingScope showing;
    m_enum.reset(GetCollection());
  }
  if (!m_enum) return;
  // The pump walks the articles again for the rest of the rows' values: it takes the
  // articles this walk read (the first of them, read whole) instead of reading each a
  // second time.
  if (auto* keeps = dynamic_cast<MArticlesKeptForNextWalk*>(m_enum.get())) keeps->SetKeepsForNextWalk(true);
  // The rows' first pass reads no texts it does not show (but those of the articles
  // kept for the pump); the pump's pass (and every other reader of the enumeration)
  // has the articles whole.
  auto* byId = FillItemReadsText() ? nullptr : dynamic_cast<MArticleEnumByID*>(m_enum.get());
  if (byId) byId->SetReadsText(false);
  try {
    AddItems(*m_enum);
  } catch (...) {
    if (byId) byId->SetReadsText(true);
    throw;
  }
  if (byId) byId->SetReadsText(true);
}

void MBaseListWnd::FillRowsKeepSelection() {
  std::vector<long> selected;
  GetSelIetms(selected);
  FillRows();
  if (GetSelCount() == 0 && !selected.empty()) SelectItems(selected);
}

void MBaseListWnd::AddItems(IEnumerator& items) {
  CAppendRows appending(*this);
  while (items.MoveNext()) AddItem(GetCurrent(items), -1);
}

int MBaseListWnd::AddItem(const MListRecord& record, int row) {
  if (row == -1) row = InsertItem(record);
  if (row >= 0) FillItem(row, record);
  return row;
}

IEnumerator* MBaseListWnd::GetCollection() { return nullptr; }

MListRecord MBaseListWnd::GetCurrent(IEnumerator& items) {
  auto* article = static_cast<MArticleEx*>(items.GetCurrentPure());
  return MListRecord(article ? article->GetID() : 0, article);
}

void MBaseListWnd::ReadRowData(MRowData*, const MListRecord&) {}

LRESULT MBaseListWnd::OnShowRowData(UINT, WPARAM sliceMs, LPARAM, BOOL&) {
  // No rows to show: the fill was stopped (the list taken apart, a new fill begun)
  // while the pump's message was on its way; the answer ends the pump.
  if (!m_enum) return 0;
  try {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(sliceMs);
    const IEnumerator* const filling = m_enum.get();
    bool more = m_enum->MoveNext();
    {
      // Nothing scrolls the list while a slice completes its rows.
      CSteadyView steady(*this);
      while (more) {
        OnShowRowDataIter();
        // A row's work may have stopped this fill (or begun a new one): the slice ends.
        if (m_enum.get() != filling) return m_enum ? 1 : 0;
        if (sliceMs == 0 || std::chrono::steady_clock::now() >= until) return 1;
        more = m_enum->MoveNext();
      }
    }
    m_enum.reset();
    if (m_sortOn) SetSort(true);
    if (!m_sortedQuery) {
      const long selected = GetSelCount() == 1 ? GetSingleSelItemData() : -1;
      if (ApplySort()) {
        int row = selected == -1 ? -1 : FindItemByData(selected);
        if (row >= 0) {
          SelectSingleItem(row);
          SetCaret(row);
        } else if (GetItemCount() > 0) {
          SelectSingleItem(0);
          UnSelectItem(0);
          SetCaret(0);
        }
      }
    }
  } catch (...) {
    LogCaughtError("article list: filling the rows");
  }
  return 0;
}

void MBaseListWnd::OnShowRowDataIter() {
  try {
    MRowData data;
    ReadRowData(&data, GetCurrent(*m_enum));
    ShowRowData(&data, -1);
  } catch (...) {
    LogCaughtError("article list: showing a row");
  }
}

int MBaseListWnd::AddItemFull(const MListRecord& record, int row) {
  row = AddItem(record, row);
  if (row < 0) return -1;
  MRowData data;
  ReadRowData(&data, record);
  ShowRowData(&data, row);
  return row;
}

void MBaseListWnd::ShowRowData(MRowData* data, int row) {
  if (!data || data->IsEmpty()) return;
  if (row < 0) row = FindItemByData(data->GetArtID());
  if (row < 0) return;
  for (const auto& value : data->Columns()) FillColumn(row, value.get());
  InvalidateItem(row);
}

// ---------------------------------------------------------------- keeping rows current

void MBaseListWnd::RefreshItems(const std::vector<long>& ids) {
  try {
    for (const long& id : ids) RefreshItems(id);
  } catch (const mySTL::Error&) {
    LogCaughtError("article list: refreshing rows");
  }
}

void MBaseListWnd::RefreshInsertItem(long id) {
  if (FindItemByData(id) < 0)
    InsertItem(id);
  else
    RefreshItems(id);
}

void MBaseListWnd::RemoveItems(long id) { RemoveItem(FindItemByData(id)); }

void MBaseListWnd::RemoveItems(const std::vector<long>& ids) {
  for (long id : ids) RemoveItems(id);
}

void MBaseListWnd::RemoveItem(int row) {
  if (row >= 0) CMultiLinesListBoxImpl::RemoveItem(row);
}

// ---------------------------------------------------------------- icons with overlays

void MBaseListWnd::DrawItemIcon(HIMAGELIST list, HDC dc, int image, int x, int y, UINT style) {
  CMultiLinesListBoxImpl::DrawItemIcon(list, dc, image & 0xFFFFFF, x, y, style);
  if (image < 0) return;
  int overlay = (image & 0x1000000)    ? 45
                : (image & 0x2000000)  ? 46
                : (image & 0x4000000)  ? 55
                : (image & 0x8000000)  ? 73
                : (image & 0x10000000) ? 75
                                       : -1;
  if (overlay >= 0) KelmirGUIPrimitives::GetImlListView().Draw(dc, overlay, x, y, ILD_TRANSPARENT);
}

// ---------------------------------------------------------------- tooltips

LRESULT MBaseListWnd::OnReflectedNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (!hdr || hdr->code != MLN_GETTOOLTIP) {
    handled = FALSE;
    return 0;
  }
  try {
    OnToolTip(*reinterpret_cast<GETTOOLTIP*>(lParam));
  } catch (const mySTL::Error&) {
    LogCaughtError("article list: making a tooltip");
  }
  return 0;
}

void MBaseListWnd::OnToolTip(GETTOOLTIP& tip) {
  if (tip.pos.m_preview || tip.pos.m_column < 0 || tip.pos.m_row < 0 || !m_man) return;
  if (tip.pos.m_column != m_colTitle && tip.pos.m_column != m_colSharing) return;
  MArticleEx article;
  if (!m_man->GetArticles(1)->Read(GetItemData(tip.pos.m_row), article)) return;
  if (tip.pos.m_column == m_colTitle)
    tip.text = ArticlesToolTip::GetGeneralTip(article, 0);
  else
    tip.text = ArticlesToolTip::GetPublishDetailedTip(article);
}

// ---------------------------------------------------------------- columns

int MBaseListWnd::InsertColumn(const CString& name) {
  if (name == u"Img") return m_colImg = AddNamedColumn(name, CString(), CT_IMAGES);
  if (name == u"Title") return m_colTitle = AddNamedColumn(name, 2000, CT_TEXT | CT_IMAGES);
  if (name == u"Sharing") return m_colSharing = AddNamedColumn(name, CString(), CT_IMAGES);
  return -1;
}

CString MBaseListWnd::GetColumnTitle(const CString& name) {
  if (name == u"Img") return CStringResArray(2158)[0];
  if (name == u"Title") return CStringResource(2000);
  if (name == u"Sharing") return CStringResArray(2158)[1];
  return name;
}

void MBaseListWnd::DeleteAllColumns() {
  CMultiLinesListBoxImpl::DeleteAllColumns();
  m_colImg = m_colTitle = m_colSharing = -1;
  SetQuickSearchColumn(-1);
}

void MBaseListWnd::InitColumnsGetData(bool resetToDefault, CListColumns& columns) const {
  columns.Load(GetViewID(), resetToDefault);
}

void MBaseListWnd::InitColumns(bool resetToDefault) {
  if (!m_hWnd) return;
  m_list.SendMessage(WM_SETREDRAW, FALSE);
  DeleteAllColumns();
  CListColumns columns(0, false, false);
  InitColumnsGetData(resetToDefault, columns);
  for (const CListColumn& c : columns) {
    if (!c.IsVisible()) continue;
    int index = InsertColumn(c.m_name);
    if (index < 0) continue;
    SetColumnWidth(index, c.m_width);
    SetColumnOrigWidth(index, c.m_width);
    if (c.m_fixed) ModifyColumnType(index, CT_FIXED, 0);
    if (c.IsSort()) SetSort(index, static_cast<SortType>(c.m_sort));
  }
  SetPreviewMode(columns.IsAutoPrev());
  SetQuickSearchColumn(m_colTitle);
  m_list.SendMessage(WM_SETREDRAW, TRUE);
  Invalidate();
}

void MBaseListWnd::StoreColumns(CListColumns& columns) const { columns.Store(); }

void MBaseListWnd::StoreColumns() {
  if (!m_hWnd) return;
  const int n = GetColumnCount();
  if (n < 2) return;
  CListColumns columns(0, false, false);
  columns.Load(GetViewID(), false);
  columns.clear();
  for (int i = 0; i < n; ++i) {
    CHeaderItem* h = GetColumn(i);
    if (!h) continue;
    long sort = (GetSort().IsSort() && GetSort().m_column == i) ? static_cast<long>(static_cast<SortType>(GetSort())) : 0;
    columns.emplace_back(h->m_name, GetColumnOrigWidth(i), (h->m_type & CT_FIXED) != 0, sort);
  }
  columns.AutoPrev(IsPreviewMode());
  StoreColumns(columns);
}

void MBaseListWnd::HeaderContextMnu(int column, POINT screen) {
  CPopupMenu menu(IDR_HEADER_MENU);
  if (!menu.GetPopup()) return;
  if (GetSort().IsSort() && GetSort().m_column == column)
    ::CheckMenuItem(menu, GetSort() == SortDesc ? ID_SORT_DESC : ID_SORT_ASC, MF_BYCOMMAND | MF_CHECKED);
  if (column == m_colTitle || GetColumnCount() < 2)
    ::EnableMenuItem(menu, ID_COLUMN_REMOVE, MF_BYCOMMAND | MF_GRAYED);
  UINT command = static_cast<UINT>(menu.Track(TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, m_hWnd));
  switch (command) {
    case ID_SORT_ASC:
    case ID_SORT_DESC:
      SetSort(column, command == ID_SORT_ASC ? SortAsc : SortDesc);
      break;
    case ID_COLUMN_REMOVE: {
      if (column == m_colTitle || GetColumnCount() < 2) break;
      CWaitCursorScope wait;
      DeleteColumn(column);
      FitColumns();
      StoreColumns();
      InitColumns(false);
      Refresh(static_cast<MRefreshHint*>(nullptr));
      break;
    }
    default:
      OnColumnsCustom(command);
  }
}

LRESULT MBaseListWnd::OnColumnsCommand(WORD, WORD id, HWND, BOOL&) {
  OnColumnsCustom(id);
  return 0;
}

void MBaseListWnd::OnColumnsCustom(UINT command) {
  if (command == ID_COLUMNS_DEFAULT) {
    CWaitCursorScope wait;
    InitColumns(true);
    Refresh(static_cast<MRefreshHint*>(nullptr));
  } else if (command == ID_COLUMNS_CUSTOM) {
    StoreColumns();
    if (!ShowColumnsCustomize(*this)) return;
    CWaitCursorScope wait;
    InitColumns(false);
    Refresh(static_cast<MRefreshHint*>(nullptr));
  }
}

// ---------------------------------------------------------------- the query list

IEnumerator* MBaseListWndXMLQuery::GetCollection() {
  CString query = GetXMLQuery();
  if (query.IsEmpty()) return nullptr;
  if (!m_man) mySTL::ThrowNotInitialized();
  // The list is walked twice, for its rows and then for their remaining values: the
  // enumerator holds the found ids and reads the articles a block at a time, so a
  // long list never holds every article with its texts.
  auto found = std::make_unique<MArticleEnumByID>(m_man);
  m_man->FindXML(query, *found);
  return found.release();
}

CString MBaseListWndXMLQuery::GetXMLQuery() const {
  CString text = GetParams().GetValue(u"FindXML");
  if (text.IsEmpty()) return CString();
  CXMLQueryBuild builder(u"Articles");
  if (!RestoreXMLQuery(builder, text)) return CString();
  AddSortQuery(builder);
  return builder;
}

bool MBaseListWndXMLQuery::RestoreXMLQuery(CXMLQueryBuild& builder, const CString& text) {
  int start = text.Find(u"<Articles");
  while (start >= 0) {
    char16_t next = start + 9 < text.GetLength() ? text[start + 9] : u'\0';
    if (next == u'>' || next == u' ' || next == u'/' || next == u'\t' || next == u'\r' || next == u'\n') break;
    start = text.Find(u"<Articles", start + 1);
  }
  if (start < 0) return false;
  int end = text.Find(u"</Articles>", start);
  std::u16string part;
  if (end >= 0) {
    part = std::u16string(text.Mid(start, end + 11 - start).GetString());
  } else {
    int close = text.Find(u"/>", start);
    int gt = text.Find(u'>', start);
    if (close < 0 || close + 1 != gt) return false;  // no end of the part
    part = std::u16string(text.Mid(start, close + 2 - start).GetString());
  }
  XMLParse::XMLNode articles;
  try {
    CXMLParseString reader(part);
    reader.parse();
    articles = reader.m_root.getChild(0);
  } catch (const XMLError::XMLError&) {
    return false;
  }
  for (const XMLParse::XMLNode& child : articles.children) XMLWrite::WriteNode(builder, child);
  return true;
}

void MBaseListWndXMLQuery::AddSortQuery(CXMLQueryBuild& builder) const {
  if (GetSort().IsSort() && GetSort().IsSet()) AddSortQueryImpl(builder);
}

void MBaseListWndXMLQuery::AddArtTypeXMLQuery(long kinds, CXMLQueryBuild& builder) { builder.AddArtType(kinds); }
