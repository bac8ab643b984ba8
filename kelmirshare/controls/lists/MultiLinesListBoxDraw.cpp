// The multi-line list box's row heights, row drawing, empty text and sorting (see
// MultiLinesListBox.h).
#include <algorithm>

#include "kelmirshare/controls/graphics/DrawHelpers.h"
#include "kelmirshare/controls/graphics/DrawHtml.h"
#include "kelmirshare/controls/lists/MultiLinesListBox.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "platform/text/Codec.h"

namespace {

using Impl = CMultiLinesListBoxImpl;

constexpr int kLevelIndent = 10;
constexpr COLORREF kSortBand = 0xF7F7F7;
constexpr COLORREF kLinkHot = 0xFF0000;

// The platform's string order: letters without regard to case first, then a lower
// case letter before its upper case form.
int CompareStrings(std::u16string_view a, std::u16string_view b) {
  int c = kel::CompareNoCase(a, b);
  if (c != 0) return c;
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    const bool aLower = a[i] >= u'a' && a[i] <= u'z', bLower = b[i] >= u'a' && b[i] <= u'z';
    if (aLower != bLower) return aLower ? -1 : 1;
    return a[i] < b[i] ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// Height of text drawn with the flags into a rectangle of the width (DT_CALCRECT).
int TextHeight(HDC dc, const CString& text, int width, UINT flags) {
  RECT rc{0, 0, std::max(1, width), 0};
  DrawTextW(dc, text.GetString(), text.GetLength(), &rc, flags | DT_CALCRECT);
  return rc.bottom - rc.top;
}

// Height of the plain preview text (lines joined by line feeds) wrapped at the width,
// exact up to `shown` lines of `lineHeight` (the row shows no more). Every line is at
// least one line high, so text of that many lines needs no measuring; shorter text is
// measured first by a part long enough to fill them (greedy wrapping of a shorter text
// never gives more lines), and whole only when that part did not fill them.
int PreviewTextHeight(HDC dc, const CString& text, int width, int lineHeight, int shown) {
  constexpr UINT kFlags = DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS;
  const int full = std::max(0, shown) * lineHeight;
  int lines = 1;
  for (int i = 0; i < text.GetLength() && lines < shown; ++i)
    if (text[i] == u'\n') ++lines;
  if (lines >= shown) return full;
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  const int perLine = std::max(1, width) / std::max<int>(1, tm.tmAveCharWidth) + 1;
  const int part = perLine * shown * 3 / 2;
  if (text.GetLength() > part) {
    const int h = TextHeight(dc, text.Left(part), width, kFlags);
    if (h >= full) return h;
  }
  return TextHeight(dc, text, width, kFlags);
}

void Line(HDC dc, COLORREF colour, int x1, int y1, int x2, int y2) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  SelectObject(dc, old);
  DeleteObject(pen);
}

}  // namespace

// ---- heights

void Impl::_CalcStatItemHeight() {
  HDC dc = ::GetDC(m_list.m_hWnd ? m_list.m_hWnd : m_hWnd);
  HGDIOBJ old = SelectObject(dc, m_fontListBox ? static_cast<HGDIOBJ>(m_fontListBox) : GetStockObject(DEFAULT_GUI_FONT));
  RECT rc{0, 0, 100, 0};
  DrawTextW(dc, u"X", 1, &rc, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  ::ReleaseDC(m_list.m_hWnd ? m_list.m_hWnd : m_hWnd, dc);
  m_L = std::max<int>(1, rc.bottom - rc.top);
  m_H = std::max(m_L, _IconHeight() + 1);
}

bool Impl::_TextMeasured(const CItem* item) const {
  if (!item || !(item->m_flags & CItem::F_PREVIEW)) return true;
  if (!item->GetThumbnailFile().IsEmpty()) return false;  // the picture is loaded when measured
  if (!item->HasPreviewText()) return true;
  return item->m_textHeight >= 0 && item->m_textWidth == m_W - m_previewIndent &&
         item->m_textHtml == ((item->m_flags & CItem::F_HTML) != 0);
}

int Impl::_CalcItemHeight(CItem* item) {
  if (!item) return m_H;
  if (!(item->m_flags & CItem::F_PREVIEW)) return m_H;
  if (item->GetThumbnail()) return m_H + item->GetThumbnailDrawHeight() + 4;
  if (!item->HasPreviewText()) return m_H;
  const int width = m_W - m_previewIndent;
  const bool html = (item->m_flags & CItem::F_HTML) != 0;
  // The text is measured once for a width: sorting, refreshing a row's other cells
  // and laying out at the same width reuse the height.
  if (item->m_textHeight < 0 || item->m_textWidth != width || item->m_textHtml != html) {
    const CString text = item->GetPreviewText();
    HWND measureOn = m_list.m_hWnd ? m_list.m_hWnd : m_hWnd;
    HDC dc = ::GetDC(measureOn);
    HGDIOBJ old = SelectObject(dc, m_fontListBox);
    if (html) {
      RECT rc{0, 0, std::max(1, width), 0};
      item->m_textHeight = CDrawHtml(dc).DrawHTML(text, &rc, DT_WORDBREAK | DT_CALCRECT);
    } else {
      item->m_textHeight = PreviewTextHeight(dc, text, width, m_L, m_maxPreview);
    }
    SelectObject(dc, old);
    ::ReleaseDC(measureOn, dc);
    item->m_textWidth = width;
    item->m_textHtml = html;
  }
  return m_H + std::min(item->m_textHeight, m_L * m_maxPreview);
}

void Impl::_CalcItemHeight(int row) {
  if (!m_list.m_hWnd) return;
  CItem* item = GetItemP(row);
  // A row the list box holds open needs no word: it asks for the height
  // (WM_MEASUREITEM) when it needs the row, and gets it as it is then.
  if (item && item->m_listHeight == 0) return;
  if (!_TextMeasured(item)) {
    // Wrapping the text is what costs: the list asks for the height (WM_MEASUREITEM)
    // only when it shows the row or passes over it, so rows filled out of view are
    // never measured.
    if (m_list.SendMessage(LB_SETITEMHEIGHT, static_cast<WPARAM>(row), MAKELPARAM(0, 0)) != LB_ERR && item)
      item->m_listHeight = 0;
    else if (item)
      item->m_listHeight = -1;
    return;
  }
  const int h = _CalcItemHeight(item);
  if (item && item->m_listHeight == h) return;
  int held = static_cast<int>(m_list.SendMessage(LB_GETITEMHEIGHT, static_cast<WPARAM>(row)));
  if (held != h && m_list.SendMessage(LB_SETITEMHEIGHT, static_cast<WPARAM>(row), MAKELPARAM(h, 0)) != LB_ERR)
    held = h;
  if (item) item->m_listHeight = held == LB_ERR ? -1 : held;
}

void Impl::_RecalcItemsHeight() {
  for (int i = 0; i < GetItemCount(); ++i) _CalcItemHeight(i);
}

LRESULT Impl::OnMeasureItem(UINT, WPARAM, LPARAM lParam, BOOL&) {
  auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
  if (!mis) return TRUE;
  auto* item = reinterpret_cast<CItem*>(mis->itemData);
  const int h = _CalcItemHeight(item);
  mis->itemHeight = static_cast<UINT>(h);
  if (item) item->m_listHeight = h;
  return TRUE;
}

// ---- geometry of a row's content

int Impl::_GetColumnLeft(const CItem* item, int column) const {
  if (column < 0 || column >= static_cast<int>(m_columnRects.size())) return 0;
  int x = m_columnRects[static_cast<size_t>(column)].left;
  if (column == m_levelColumn && item) x += kLevelIndent * item->m_level;
  const CHeaderItem* h = GetColumn(column);
  const bool images = h && (h->m_type & CT_IMAGES);
  const CColumn* cell = item ? item->FindCell(column) : nullptr;
  if (!images || (cell && cell->empty())) x += 2;
  return x;
}

int Impl::_GetImageLeft(const CItem* item, int column) const {
  const CHeaderItem* h = GetColumn(column);
  if (h && (h->m_type & CT_IMAGES) && !(h->m_type & CT_TEXT) && (h->m_type & CT_CENTER) && item &&
      column < static_cast<int>(m_columnRects.size())) {
    const CColumn* cell = item->FindCell(column);
    const int n = cell ? static_cast<int>(cell->size()) : 0;
    const RECT& r = m_columnRects[static_cast<size_t>(column)];
    return r.left + ((r.right - r.left) - n * (_IconWidth() + 1)) / 2;
  }
  return _GetColumnLeft(item, column);
}

// ---- drawing

void Impl::DrawItemIcon(HIMAGELIST list, HDC dc, int image, int x, int y, UINT style) {
  if (list) ImageList_Draw(list, image, dc, x, y, style);
}

LRESULT Impl::OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&) {
  auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
  if (!dis || static_cast<int>(dis->itemID) < 0) return TRUE;
  CItem* item = reinterpret_cast<CItem*>(dis->itemData);
  if (!item) return TRUE;
  const int height = dis->rcItem.bottom - dis->rcItem.top;
  const int width = m_W > 0 ? m_W : dis->rcItem.right - dis->rcItem.left;
  if (height <= 0 || width <= 0) return TRUE;

  // Drawn into a memory bitmap of the row, then copied whole.
  HDC mem = CreateCompatibleDC(dis->hDC);
  HBITMAP bmp = CreateCompatibleBitmap(dis->hDC, width, height);
  HGDIOBJ oldBmp = SelectObject(mem, bmp);
  const RECT row{0, 0, width, height};
  const bool listFocus = ::GetFocus() == m_list.m_hWnd;
  const bool selected = (dis->itemState & ODS_SELECTED) != 0;

  COLORREF bk = item->m_bk, text = m_DefClrText, preview = item->m_previewColour;
  if (selected && listFocus) {
    bk = m_clrSelFocus;
    text = preview = m_clrSelText;
  } else if (selected && (m_intStyle & IS_INACTIVESEL)) {
    bk = m_clrSelNoFocus;
  }
  if (!::IsWindowEnabled(m_hWnd)) text = m_clrDisabled;

  DrawHelpers::Fill(mem, row, bk);
  if (m_sort.IsSet() && bk == m_clrBk && m_sort.m_column < static_cast<int>(m_columnRects.size())) {
    const RECT& c = m_columnRects[static_cast<size_t>(m_sort.m_column)];
    DrawHelpers::Fill(mem, RECT{c.left, 0, c.right, height}, kSortBand);
  }
  if ((dis->itemState & ODS_FOCUS) && listFocus) DrawFocusRect(mem, &row);

  HFONT font = m_fontListBox;
  const bool bold = item->m_flags & CItem::F_BOLD, italic = item->m_flags & CItem::F_ITALIC;
  if (bold && italic) font = m_fontListBoxItBld;
  else if (bold) font = m_fontListBoxBold;
  else if (italic) font = m_fontListBoxItalic;
  HGDIOBJ oldFont = SelectObject(mem, font);
  SetBkMode(mem, TRANSPARENT);

  POINT cursor{-1, -1};
  ::GetCursorPos(&cursor);
  ::ScreenToClient(m_list.m_hWnd, &cursor);
  const int disabledStyle = (item->m_flags & CItem::F_DISABLED) ? ILD_BLEND25 : 0;
  const int icon = _IconWidth();

  for (int c = 0; c < static_cast<int>(item->m_cells.size()) && c < static_cast<int>(m_columnRects.size()); ++c) {
    const CColumn& cell = item->m_cells[static_cast<size_t>(c)];
    const CHeaderItem* h = GetColumn(c);
    const long type = h ? h->m_type : long{CT_TEXT};
    const RECT& band = m_columnRects[static_cast<size_t>(c)];
    int x = _GetColumnLeft(item, c);
    if (cell.m_text.m_clrBk != m_DefClrBackGorund) DrawHelpers::Fill(mem, RECT{band.left, 0, band.right, height}, cell.m_text.m_clrBk);
    if ((type & CT_IMAGES) && !cell.empty()) {
      x = _GetImageLeft(item, c) + 2;
      for (const CMLImage& image : cell) {
        if (band.right - x < icon) break;
        const UINT style = ILD_TRANSPARENT | ((disabledStyle || !image.m_enabled) ? ILD_BLEND25 : 0);
        if (image.m_image >= 0) DrawItemIcon(_ImageList(image.m_imageList), mem, image.m_image, x, 0, style);
        x += icon + 1;
      }
    }
    if (!(type & CT_TEXT)) continue;
    RECT rc{x, 0, band.right - 2, m_H};
    if (const CStyleText* prefix = cell.FindPrefix(); prefix && !prefix->m_text.IsEmpty()) {
      HGDIOBJ f = SelectObject(mem, m_fontListBoxBold);
      SetTextColor(mem, prefix->m_clrText);
      DrawTextW(mem, prefix->m_text.GetString(), -1, &rc, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
      SIZE size{0, 0};
      GetTextExtentPoint32W(mem, prefix->m_text.GetString(), prefix->m_text.GetLength(), &size);
      SelectObject(mem, f);
      rc.left += size.cx + 2;
    }
    if (cell.m_text.m_text.IsEmpty()) continue;
    UINT align = (type & CT_RIGHT) ? DT_RIGHT : (type & CT_CENTER) ? DT_CENTER : DT_LEFT;
    COLORREF colour = text == m_DefClrText ? cell.m_text.m_clrText : text;
    HGDIOBJ f = nullptr;
    if (cell.GetStyle() == CColumn::Link) {
      f = SelectObject(mem, m_fontListBoxUnderline);
      RECT span = rc;
      DrawTextW(mem, cell.m_text.m_text.GetString(), -1, &span,
                DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX | DT_CALCRECT | align);
      const int spanWidth = std::min(span.right - span.left, rc.right - rc.left);
      int left = rc.left;
      if (align == DT_RIGHT) left = rc.right - spanWidth;
      else if (align == DT_CENTER) left = rc.left + (rc.right - rc.left - spanWidth) / 2;
      if (cursor.x >= left && cursor.x < left + spanWidth && cursor.y >= dis->rcItem.top &&
          cursor.y < dis->rcItem.bottom)
        colour = kLinkHot;
    }
    SetTextColor(mem, colour);
    DrawTextW(mem, cell.m_text.m_text.GetString(), -1, &rc, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX | align);
    if (f) SelectObject(mem, f);
  }

  if (item->m_flags & CItem::F_PREVIEW) {
    const int textLeftDefault = _GetColumnLeft(item, m_previewBegin) + m_previewIndent;
    int textLeft = textLeftDefault;
    if (LPPICTURE pict = item->GetThumbnail()) {
      const int px = textLeftDefault, py = m_H;
      const int pw = item->GetThumbnailDrawWidth(), ph = item->GetThumbnailDrawHeight();
      const HRESULT hr = pict->Render(mem, px, py, pw, ph, 0, item->GetThumbnailHeight(), item->GetThumbnailWidth(),
                                      -item->GetThumbnailHeight(), nullptr);
      if (SUCCEEDED(hr)) {
        Line(mem, 0x808080, px, py, px + pw, py);
        Line(mem, 0x808080, px, py, px, py + ph);
        Line(mem, 0x000000, px, py + ph, px + pw + 1, py + ph);
        Line(mem, 0x000000, px + pw, py, px + pw, py + ph + 1);
        Line(mem, 0xC0C0C0, px + 1, py + ph - 1, px + pw, py + ph - 1);
        Line(mem, 0xC0C0C0, px + pw - 1, py + 1, px + pw - 1, py + ph);
        textLeft = px + pw + 4;
      }
    }
    if (item->HasPreviewText()) {
      const CString previewText = item->GetPreviewText();
      HGDIOBJ f = bold ? SelectObject(mem, m_fontListBox) : nullptr;
      RECT rc{textLeft, m_H, static_cast<LONG>(width - m_previewIndent), height};
      SetTextColor(mem, preview);
      if (item->m_flags & CItem::F_HTML)
        CDrawHtml(mem).DrawHTML(previewText, &rc, DT_WORDBREAK);
      else
        DrawTextW(mem, previewText.GetString(), -1, &rc,
                  DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX | DT_WORD_ELLIPSIS | DT_END_ELLIPSIS);
      if (f) SelectObject(mem, f);
    }
  }

  BitBlt(dis->hDC, dis->rcItem.left, dis->rcItem.top, width, height, mem, 0, 0, SRCCOPY);
  SelectObject(mem, oldFont);
  SelectObject(mem, oldBmp);
  DeleteObject(bmp);
  DeleteDC(mem);
  return TRUE;
}

// The empty text in a band 2 L high at the top, centred under the columns as far as
// the list shows them; a text wider than the columns keeps that centre as far as the
// list allows, and one wider than the list wraps in the band, so it is never cut off.
void Impl::_DrawEmptyText(HDC dc) {
  HGDIOBJ old = SelectObject(dc, m_fontListBox);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, m_DefClrText);
  RECT client{};
  ::GetClientRect(m_list.m_hWnd, &client);
  const int shown = m_W > 0 ? std::min<int>(m_W, client.right) : client.right;
  SIZE text{};
  ::GetTextExtentPoint32W(dc, m_emptyText.GetString(), m_emptyText.GetLength(), &text);
  const int half = static_cast<int>(text.cx) / 2 + 1;
  if (2 * half <= client.right) {
    const int centre = std::clamp(shown / 2, half, static_cast<int>(client.right) - half);
    RECT rc{centre - half, 0, centre + half, 2 * m_L};
    DrawTextW(dc, m_emptyText.GetString(), -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  } else {
    RECT rc{0, 0, client.right, 2 * m_L};
    RECT need = rc;
    DrawTextW(dc, m_emptyText.GetString(), -1, &need, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    rc.top = std::max<LONG>(0, (2 * m_L - (need.bottom - need.top)) / 2);
    DrawTextW(dc, m_emptyText.GetString(), -1, &rc, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
  }
  SelectObject(dc, old);
}

LRESULT Impl::OnListPaint(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (!m_empty || m_emptyText.IsEmpty()) {
    handled = FALSE;
    return 0;
  }
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(m_list.m_hWnd, &ps);
  if (dc) {
    RECT client{};
    ::GetClientRect(m_list.m_hWnd, &client);
    DrawHelpers::Fill(dc, client, m_clrBk);
    _DrawEmptyText(dc);
  }
  EndPaint(m_list.m_hWnd, &ps);
  return 0;
}

// ---- sorting

bool Impl::CItem::operator<=(const CItem& other) const {
  const int c = m_sort.m_column;
  const CColumn* a = FindCell(c);
  const CColumn* b = other.FindCell(c);
  if (!a || !b) {
    if (!a && b) return true;
    if (a && !b) return false;
    return this < &other;
  }
  const size_t n = std::min(a->size(), b->size());
  for (size_t i = 0; i < n; ++i)
    if ((*a)[i].m_image != (*b)[i].m_image) return (*a)[i].m_image < (*b)[i].m_image;
  if (a->size() != b->size()) return a->size() < b->size();
  // A number counts from 1e-8 on. A row without one sorts before every row with one
  // (the order the number rule gives whenever it decides such a pair), rows with
  // one by their number; the rules below then order each group alike, so the
  // comparison stays a strict weak order in mixed columns.
  const bool aNumbered = a->m_number >= 1e-8, bNumbered = b->m_number >= 1e-8;
  if (aNumbered != bNumbered) return bNumbered;
  if (aNumbered && a->m_number != b->m_number) return a->m_number < b->m_number;
  if (a->m_long != 0 || b->m_long != 0) {
    if (a->m_long != b->m_long) return a->m_long < b->m_long;
  } else {
    const int cmp = CompareStrings(a->m_text.m_text.View(), b->m_text.m_text.View());
    if (cmp != 0) return cmp < 0;
  }
  return this < &other;
}

void Impl::_SetHeaderSortImage(int column, int image) {
  if (column < 0 || !m_header.m_hWnd) return;
  HDITEMW it{};
  it.mask = HDI_FORMAT;
  if (!m_header.SendMessage(HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&it))) return;
  if (image < 0) {
    it.fmt &= ~(HDF_IMAGE | HDF_BITMAP_ON_RIGHT);
  } else {
    it.mask |= HDI_IMAGE;
    it.iImage = image;
    it.fmt |= HDF_IMAGE | HDF_BITMAP_ON_RIGHT;
  }
  m_header.SendMessage(HDM_SETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&it));
}

void Impl::_SetSort(int column, int type) {
  CWaitCursorScope wait;
  if (m_sort.IsSet()) _SetHeaderSortImage(m_sort.m_column, -1);
  if (column == m_sort.m_column && type == 1) {
    m_sort.ChangeDirection();
  } else {
    m_sort.m_column = column;
    m_sort = type == SortDesc ? SortDesc : SortAsc;
  }
  if (m_sort.IsSort() && m_sort.IsSet()) ApplySortImpl();
}

bool Impl::ApplySort() {
  if (!m_sort.IsSort() || !m_sort.IsSet()) return false;
  CWaitCursorScope wait;
  ApplySortImpl();
  return true;
}

void Impl::ApplySortImpl() {
  try {
    const int n = GetItemCount();
    std::vector<CItem*> rows;
    rows.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      CItem* item = GetItemP(i);
      if (!item) continue;
      item->m_sort = m_sort;
      rows.push_back(item);
    }
    const bool desc = m_sort == SortDesc;
    std::sort(rows.begin(), rows.end(), [desc](const CItem* a, const CItem* b) {
      return desc ? (*b <= *a) : (*a <= *b);
    });
    _PutRowsInOrder(rows);
    _SetHeaderSortImage(m_sort.m_column, desc ? 1 : 0);
    Invalidate();
  } catch (...) {
    LogCaughtError("list: sorting the rows");
    // The list keeps whatever order it reached.
  }
}

void Impl::_PutRowsInOrder(const std::vector<CItem*>& rows) {
  _ListRows();
  m_rows = rows;
  _RowsMoved();
  // The list box keeps each place's height, not the row's: rows that move are asked.
  for (CItem* item : rows) item->m_listHeight = -1;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    m_list.SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(rows[static_cast<size_t>(i)]));
    _CalcItemHeight(i);
  }
  _ViewMayMove();
  m_list.SendMessage(LB_SETTOPINDEX, 0);
  UnSelectItem(-1);
  SetCaret(0);
}

void Impl::ClearSort() {
  if (m_sort.IsSet()) _SetHeaderSortImage(m_sort.m_column, -1);
  m_sort.m_column = -1;
  m_sort = SortAsc;
}
