// List-view helpers (see ListViewCtrl.h).
#include "kelmirshare/controls/lists/ListViewCtrl.h"

#include <algorithm>

#include "kelmirshare/foundation/StringRes.h"
#include "platform/win/controls/ControlStore.h"

using namespace QelDataMan;

namespace {
// State image 1 is the empty check box and 2 the checked one; index 0 means that the row has no
// state image.
constexpr UINT kUnchecked = INDEXTOSTATEIMAGEMASK(1);
constexpr UINT kChecked = INDEXTOSTATEIMAGEMASK(2);
}  // namespace

int MListViewCtrl::InsertColumn(int index, long titleId, int format, int width) {
  CString title = CStringResource(static_cast<int>(titleId));
  LVCOLUMNW col{};
  col.mask = LVCF_FMT | LVCF_TEXT;
  col.fmt = format;
  col.pszText = const_cast<LPWSTR>(title.GetString());
  // A width of -1 leaves the width out of the mask, so the control picks it. An index of -1
  // likewise leaves the subitem unset.
  if (width != -1) {
    col.mask |= LVCF_WIDTH;
    col.cx = width;
  }
  if (index != -1) {
    col.mask |= LVCF_SUBITEM;
    col.iSubItem = index;
  }
  return WTL::CListViewCtrl::InsertColumn(index, &col);
}

namespace {
// The sign of the width carries the alignment: -80 gives a right-aligned column 80 wide. The
// absolute width is remembered as the column's share for FitColumns.
void InsertBuiltColumn(MListViewCtrl& list, int i, int width, const CString& title, std::vector<int>& widths) {
  LVCOLUMNW col{};
  col.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
  col.fmt = width < 0 ? LVCFMT_RIGHT : LVCFMT_LEFT;
  col.cx = std::abs(width);
  col.pszText = const_cast<LPWSTR>(title.GetString());
  col.iSubItem = i;
  list.WTL::CListViewCtrl::InsertColumn(i, &col);
  widths.push_back(std::abs(width));
}
}  // namespace

// Forgets the remembered widths but does not remove columns already in the list, so it is meant
// for a list without columns. A title id of 0 or less gives an empty title.
bool MListViewCtrl::BuildColumns(int count, const int widths[], const int titleIds[]) {
  m_widths.clear();
  for (int i = 0; i < count; ++i)
    InsertBuiltColumn(*this, i, widths[i], titleIds[i] > 0 ? CString(CStringResource(titleIds[i])) : CString(), m_widths);
  return true;
}

// Here one resource supplies all the titles, entry i for column i, so it needs at least count
// entries.
bool MListViewCtrl::BuildColumns(int count, const int widths[], unsigned titles) {
  m_widths.clear();
  CStringResArray lines(static_cast<int>(titles), true);
  for (int i = 0; i < count; ++i) InsertBuiltColumn(*this, i, widths[i], lines[static_cast<size_t>(i)], m_widths);
  return true;
}

// The search starts before the first row and gives the first match, or -1.
long MListViewCtrl::FindItemByData(long data) const {
  LVFINDINFOW fi{};
  fi.flags = LVFI_PARAM;
  fi.lParam = data;
  return FindItem(&fi, -1);
}

// Removes one row at most, the first with this data; a value without a row is ignored.
void MListViewCtrl::DeleteItemByID(const long& data) {
  long i = FindItemByData(data);
  if (i >= 0) DeleteItem(static_cast<int>(i));
}

void MListViewCtrl::DeleteItemsByID(const std::vector<long>& data) {
  // Each value is looked up afresh, because every deletion moves the rows below it up.
  for (long d : data) DeleteItemByID(d);
}

int MListViewCtrl::SetItem(int item, int sub, unsigned mask, const char16_t* text, int image, unsigned state,
                           unsigned stateMask, long lParam) {
  return WTL::CListViewCtrl::SetItem(item, sub, mask, text, image, state, stateMask, lParam);
}

CString MListViewCtrl::GetItemText(int item, int sub) const {
  CString text;
  WTL::CListViewCtrl::GetItemText(item, sub, text);
  return text;
}

long MListViewCtrl::GetSubItemImage(long item, long sub) const {
  LVITEMW it{};
  it.mask = LVIF_IMAGE;
  it.iItem = static_cast<int>(item);
  it.iSubItem = static_cast<int>(sub);
  // A failed read gives -1.
  return GetItem(&it) ? it.iImage : -1;
}

void MListViewCtrl::SetItemImage(long item, long sub, long image) {
  WTL::CListViewCtrl::SetItem(static_cast<int>(item), static_cast<int>(sub), LVIF_IMAGE, nullptr,
                              static_cast<int>(image), 0, 0, 0);
}

void MListViewCtrl::InsertGroup(const CString& header, long groupId) {
  LVGROUP g{};
  g.cbSize = sizeof(g);
  g.mask = LVGF_HEADER | LVGF_STATE | LVGF_ALIGN | LVGF_GROUPID;
  g.pszHeader = const_cast<LPWSTR>(header.GetString());
  g.iGroupId = static_cast<int>(groupId);
  g.uAlign = LVGA_HEADER_LEFT;
  g.state = 0;
  // The id also serves as the position at which the group is inserted.
  WTL::CListViewCtrl::InsertGroup(static_cast<int>(groupId), &g);
}

int MListViewCtrl::InsertItemGroup(long groupId, long data, const CString& text) {
  LVITEMW it{};
  it.mask = LVIF_TEXT | LVIF_PARAM | LVIF_GROUPID;
  // Rows go in at the top, so without a sort style a later row stands before the earlier ones.
  it.iItem = 0;
  it.pszText = const_cast<LPWSTR>(text.GetString());
  it.lParam = data;
  it.iGroupId = static_cast<int>(groupId);
  return InsertItem(&it);
}

bool MListViewCtrl::IsNotFitColumn(long column) const {
  return std::find(m_notFit.begin(), m_notFit.end(), column) != m_notFit.end();
}

// Shares the width among the columns in proportion to their remembered widths; the columns marked
// as not fitting keep their size. Starting from remembered rather than current widths keeps
// rounding from adding up over repeated calls. A width of -1 stands for the client width; false
// means that no column was changed.
bool MListViewCtrl::FitColumns(long width) {
  if (width == -1) {
    RECT rc{0, 0, 0, 0};
    ::GetClientRect(m_hWnd, &rc);
    width = rc.right - rc.left;
    // A window without any client width yet would shrink the columns to nothing.
    if (width < 1) return false;
  }
  WTL::CHeaderCtrl header(GetHeader());
  if (!header.m_hWnd) return false;
  int n = header.GetItemCount();
  if (n <= 0) return false;
  if (m_widths.empty())
    for (int i = 0; i < n; ++i) m_widths.push_back(GetColumnWidth(i));
  // Columns added after the widths were remembered keep their width as remembered
  // from now on; fitting never reads past what it remembered.
  for (int i = static_cast<int>(m_widths.size()); i < n; ++i) m_widths.push_back(GetColumnWidth(i));
  // With remembered widths 100, 50 and 50, the first not fitting, and a width of 400, rest is 300
  // and sum 100. The factor 3 makes the other two 150 each. Fractions are cut off, so a few pixels
  // may stay free.
  long sum = 0, rest = width;
  for (int i = 0; i < n; ++i) {
    if (IsNotFitColumn(i)) rest -= m_widths[static_cast<size_t>(i)];
    else sum += m_widths[static_cast<size_t>(i)];
  }
  if (sum <= 0) return false;  // nothing to share the width by
  float factor = static_cast<float>(static_cast<double>(rest) / static_cast<double>(sum));
  for (int i = 0; i < n; ++i)
    if (!IsNotFitColumn(i))
      SetColumnWidth(i, static_cast<int>(static_cast<float>(m_widths[static_cast<size_t>(i)]) * factor));
  return true;
}

bool MListViewCtrl::IsRowChecked(int row) const {
  // Whatever is not the unchecked image counts as checked, including no state image at all, as in
  // a list without check boxes.
  return GetItemState(row, LVIS_STATEIMAGEMASK) != kUnchecked;
}

long MListViewCtrl::ItemData(int row) const {
  LVITEMW it{};
  it.mask = LVIF_PARAM;
  it.iItem = row;
  // A failed read gives 0, which a caller cannot tell from a row whose data is 0.
  return GetItem(&it) ? static_cast<long>(it.lParam) : 0;
}

bool MListViewCtrl::IsChecked() const {
  for (int i = 0, n = GetItemCount(); i < n; ++i)
    if (IsRowChecked(i)) return true;
  return false;
}

// Gives the first unchecked row, or -1 when all are checked or the list is empty.
long MListViewCtrl::FindUnchecked() const {
  for (int i = 0, n = GetItemCount(); i < n; ++i)
    if (!IsRowChecked(i)) return i;
  return -1;
}

// Collects the item data of the checked rows, while GetCheckItems collects their row numbers.
void MListViewCtrl::GetChecks(std::vector<long>& out) const {
  out.clear();
  for (int i = 0, n = GetItemCount(); i < n; ++i)
    if (IsRowChecked(i)) out.push_back(ItemData(i));
}

void MListViewCtrl::GetCheckItems(std::vector<long>& out) const {
  out.clear();
  for (int i = 0, n = GetItemCount(); i < n; ++i)
    if (IsRowChecked(i)) out.push_back(i);
}

// The item index -1 applies the state to all rows in one call.
void MListViewCtrl::ClearAllChecks() { SetItemState(-1, kUnchecked, LVIS_STATEIMAGEMASK); }
void MListViewCtrl::SelAllChecks() { SetItemState(-1, kChecked, LVIS_STATEIMAGEMASK); }

bool MListViewCtrl::GetSelection(std::vector<long>& out) const {
  int i = GetNextItem(-1, LVNI_SELECTED);
  // Without a selection out keeps its old content, so callers must look at the result before using
  // it.
  if (i < 0) return false;
  out.clear();
  for (; i >= 0; i = GetNextItem(i, LVNI_SELECTED)) out.push_back(i);
  return true;
}

bool MListViewCtrl::GetSelectionData(std::vector<long>& out) const {
  if (!GetSelection(out)) return false;
  // The row numbers are replaced in place by the data of those rows.
  for (long& v : out) v = ItemData(static_cast<int>(v));
  return true;
}

long MListViewCtrl::GetSingleSel() const {
  // Several selected rows give -1 just as none does.
  if (GetSelectedCount() != 1) return -1;
  return GetNextItem(-1, LVNI_SELECTED);
}

long MListViewCtrl::GetSingleSelData() const {
  long i = GetSingleSel();
  return i < 0 ? -1 : ItemData(static_cast<int>(i));
}

// Gives the screen point for a context menu. A menu opened from the keyboard comes with the
// coordinates -1, -1, and then a point just under a selected row is used, else the cursor, else
// the list's corner.
void MListViewCtrl::GetContextMenuPoint(long lParam, POINT& point) const {
  point = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  if (point.x != -1 && point.y != -1) return;
  RECT r{0, 0, 0, 0};
  ::GetClientRect(m_hWnd, &r);
  ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
  point = POINT{-1, -1};
  for (int i = GetNextItem(-1, LVNI_SELECTED); i >= 0; i = GetNextItem(i, LVNI_SELECTED)) {
    RECT b;
    if (!GetItemRect(i, &b, LVIR_BOUNDS)) continue;
    POINT c{b.left + 5, b.bottom + 1};
    ::ClientToScreen(m_hWnd, &c);
    // Later rows overwrite earlier ones, so the last selected row whose point lies inside the list
    // wins. Rows scrolled out of view do not count.
    if (::PtInRect(&r, c)) point = c;
  }
  if (point.x != -1 || point.y != -1) return;
  ::GetCursorPos(&point);
  // The cursor serves only while it is over the list; otherwise the top left corner is taken.
  if (!::PtInRect(&r, point)) point = POINT{r.left, r.top};
}

// ------------------------------------------------------------------ MArtTypesLvwCtrl

MArtTypesLvwCtrl::MArtTypesLvwCtrl(WTL::CImageList& images, HWND listView) : m_images(images) { *this = listView; }

// Attaching a window fills it at once. Fill adds to what is there, so the same window should be
// assigned only once; a null handle just detaches.
MArtTypesLvwCtrl& MArtTypesLvwCtrl::operator=(HWND listView) {
  m_list = listView;
  if (listView) Fill();
  return *this;
}

long MArtTypesLvwCtrl::InsertItem(const char16_t* text, long image, VyxQueryArtType kind) {
  // A kind outside the filter gets no row, and -1 tells the caller so.
  if (!(m_filter & kind)) return -1;
  // The index 255 lies beyond the few rows of this list, so the control appends the row.
  long i = m_list.WTL::CListViewCtrl::InsertItem(255, text, static_cast<int>(image));
  if (i >= 0) m_list.SetItemData(static_cast<int>(i), static_cast<DWORD_PTR>(kind));
  return i;
}

long MArtTypesLvwCtrl::InsertItem(unsigned textId, long image, VyxQueryArtType kind) {
  CString text = CStringResource(static_cast<int>(textId));
  return InsertItem(text.GetString(), image, kind);
}

void MArtTypesLvwCtrl::Fill() {
  // The width 1 is only a start value: FitColumns takes it as the sole share, so a client width of
  // 300 gives the factor 300 and a column 300 wide.
  m_list.InsertColumn(0, 0L, LVCFMT_IMAGE, 1);
  m_list.SetImageList(m_images.m_hImageList, LVSIL_SMALL);
  // Being static, the texts are loaded once, at the first Fill, and shared by later lists.
  static const CStringResArray business(2196, true);
  struct Row {
    unsigned id;
    long image;
    VyxQueryArtType kind;
  };
  static const Row rows[] = {
      {2027, 8, queryDocuments}, {2098, 26, queryVOX},   {2024, 0, queryTasks}, {2043, 7, queryContacts},
      {2025, 1, queryEvents},    {2042, 3, queryEmails}, {2026, 4, queryUrls},  {2045, 17, queryComments},
      {2046, 2, queryFolders},
  };
  for (const Row& r : rows) InsertItem(r.id, r.image, r.kind);
  InsertItem(business[0].GetString(), 39, queryBusinessTickets);
  InsertItem(business[2].GetString(), 38, queryBusinessCases);
  InsertItem(2105u, 29, queryMembers);
  InsertItem(2246u, 9, queryThemeShortCuts);
  // Columns show only in report view, so other views need no fitting.
  if ((m_list.GetStyle() & LVS_TYPEMASK) == LVS_REPORT) m_list.FitColumns(-1);
  m_list.SelectItem(0);
}

void MArtTypesLvwCtrl::SetArtTypes(VyxQueryArtType mask) {
  if (mask == queryAll) {
    m_list.SelAllChecks();
    return;
  }
  m_list.ClearAllChecks();
  // One common bit is enough to check a row. The checks were cleared before, so the result depends
  // on the mask alone.
  for (int i = 0, n = m_list.GetItemCount(); i < n; ++i)
    if (static_cast<long>(m_list.GetItemData(i)) & mask) m_list.SetCheckState(i, TRUE);
}

VyxQueryArtType MArtTypesLvwCtrl::GetArtTypes() const {
  std::vector<long> kinds;
  m_list.GetChecks(kinds);
  long sum = 0;
  // The sum is a valid mask only while the kinds of the rows share no bits, so a new row must not
  // overlap another. With nothing checked the result is 0.
  for (long k : kinds) sum += k;
  return static_cast<VyxQueryArtType>(sum);
}
