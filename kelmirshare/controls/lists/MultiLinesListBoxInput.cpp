// The multi-line list box's mouse and keyboard handling, tooltips, quick search,
// label editor, drag detection and notifications (see MultiLinesListBox.h).
#include <algorithm>

#include "kelmirshare/controls/lists/MultiLinesListBox.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Accelerator.h"
#include "platform/win/controls/BasicControls.h"

namespace {

using Impl = CMultiLinesListBoxImpl;

// Squared so that no root is needed: a move of 6 across and 8 down gives 36 + 64 = 100 and just
// starts a drag.
constexpr int kDragDistanceSquared = 100;
// Milliseconds without a typed character before the collected prefix is dropped.
constexpr UINT kQuickSearchPause = 1000;
constexpr int kLabelAccelerators = 414;
// The size of szText in the tooltip's request record, terminator included, so at most 79
// characters fit.
constexpr int kHeaderTipChars = 80;

// The text the list's tooltip shows; outlives the request that filled it.
CString& TipText() {
  // Shared by all lists: each request overwrites the text of the one before, so it suits only the
  // tip being shown now.
  static CString text;
  return text;
}

// The tool of a tooltip on a window.
TTTOOLINFOW Tool(HWND wnd, UINT_PTR id) {
  // A tooltip finds a tool by window and id alone, so this bare record is enough for DelTool; for
  // AddTool the caller still sets flags, rectangle and text.
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = wnd;
  tool.uId = id;
  return tool;
}

// The text request of the tooltip, its answer emptied; null for any other message.
NMTTDISPINFOW* TipRequest(LPARAM lParam, HWND tip) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  // The sender is compared because the list and the header each have their own tooltip, and both
  // send the same code.
  if (!hdr || hdr->code != TTN_GETDISPINFOW || hdr->hwndFrom != tip) return nullptr;
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
  info->lpszText = nullptr;
  info->szText[0] = 0;
  return info;
}

}  // namespace

// ---- the label editor: a pop-up edit over the cell

class Impl::CLabelEditor : public ATL::CWindowImpl<CLabelEditor> {
 public:
  // Builds on the system edit class, so messages this map leaves unhandled still get the normal
  // edit behaviour.
  DECLARE_WND_SUPERCLASS(u"VYX_MultiLinesLabelEdit", WC_EDITW)

  CLabelEditor(Impl* owner, int row, int column) : m_owner(owner), m_row(row), m_column(column) {}
  // Not owned. The control is the one that deletes the editor, in OnEndLabelEdit.
  Impl* m_owner;
  int m_row;
  int m_column;
  CString m_text;
  // Must be set before the window is hidden, because hiding runs End, which sends this flag on.
  bool m_cancelled = false;
  bool m_ended = false;
  HACCEL m_accel = nullptr;
  // The record the parent filled when editing began; it is copied for the closing notification, so
  // whatever else it holds comes back to the parent.
  NOTIFY_LABEL_EDIT m_record{};

  BEGIN_MSG_MAP(CLabelEditor)
    MESSAGE_HANDLER(WM_KILLFOCUS, OnDeactivate)
    MESSAGE_HANDLER(WM_SHOWWINDOW, OnShow)
  END_MSG_MAP()

  // Reads the trimmed text and tells the control, once.
  void End() {
    // Hiding the window can also take its focus away, so both handlers may arrive for one edit;
    // only the first may post.
    if (m_ended) return;
    m_ended = true;
    CString text;
    GetWindowText(text);
    m_text = text.Trim();
    // Posted, not sent: the receiver destroys and deletes this object, which must not happen while
    // one of its own message handlers is still running.
    m_owner->PostMessage(WM_ENDLABELEDIT, m_cancelled ? 1 : 0, 0);
  }
  LRESULT OnDeactivate(UINT, WPARAM, LPARAM, BOOL& handled) {
    handled = FALSE;
    End();
    return 0;
  }
  LRESULT OnShow(UINT, WPARAM show, LPARAM, BOOL& handled) {
    handled = FALSE;
    if (!show) End();
    return 0;
  }
};

HWND Impl::GetLabelEditor() const { return m_editor ? m_editor->m_hWnd : nullptr; }

// ---- notifications

LRESULT Impl::_NotifyParent(NMHDR* hdr, UINT code) {
  // Fills the header and sends it synchronously, so the caller can read what the parent wrote into
  // the record. The result is the parent's answer, or 0 without a parent. The parent gets only the
  // header's address, so a larger record must start with its NMHDR.
  hdr->hwndFrom = m_hWnd;
  hdr->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
  hdr->code = code;
  HWND parent = ::GetParent(m_hWnd);
  return parent ? ::SendMessageW(parent, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr)) : 0;
}

LRESULT Impl::_Notify(UINT code, const NOTIFYPOSITION& pos) {
  NOTIFY n{};
  n.pos = pos;
  return _NotifyParent(&n.hdr, code);
}

void Impl::SendOnListboxSelChange() {
  NMHDR hdr{};
  _NotifyParent(&hdr, MLN_SELCHANGE);
}

LRESULT Impl::OnListCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  // The second test matters before the list exists: commands from menus and accelerators carry a
  // null lParam, which would equal a null list handle.
  if (reinterpret_cast<HWND>(lParam) == m_list.m_hWnd && m_list.m_hWnd && HIWORD(wParam) == LBN_SELCHANGE) {
    SendOnListboxSelChange();
    return 0;
  }
  handled = FALSE;
  return 0;
}

bool Impl::NOTIFYPOSITION::operator==(const NOTIFYPOSITION& o) const {
  // The preview spans the whole row, so two preview positions in one row are equal whatever their
  // columns; otherwise the tip would be rebuilt at every column border crossed.
  if (m_row == o.m_row && m_preview && o.m_preview) return true;
  return m_row == o.m_row && m_column == o.m_column && m_image == o.m_image && m_imageData == o.m_imageData &&
         m_preview == o.m_preview;
}

// ---- hit test

bool Impl::_HitTest(POINT pt, NOTIFYPOSITION& pos) const {
  // Fills pos step by step, so a false result can still leave a valid row in it when the point
  // lies beside the columns. Callers that care only about the row test m_row as well as the
  // result.
  pos = NOTIFYPOSITION{};
  if (!m_list.m_hWnd) return false;
  const DWORD answer = static_cast<DWORD>(m_list.SendMessage(LB_ITEMFROMPOINT, 0, MAKELPARAM(pt.x, pt.y)));
  const int row = LOWORD(answer);
  RECT rc{};
  // LB_ITEMFROMPOINT answers with the nearest row, even for a point below the last one, so the
  // row's rectangle has to confirm the hit.
  if (row >= GetItemCount() ||
      m_list.SendMessage(LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rc)) == LB_ERR ||
      !PtInRect(&rc, pt))
    return false;
  pos.m_row = row;
  pos.m_column = ColumnHitTest(pt.x);
  if (pos.m_column < 0) return false;
  // The cells fill the first m_H pixels of a row and the preview the rest: with top 40 and m_H 18,
  // y = 57 is a cell and y = 58 the preview.
  pos.m_preview = pt.y < rc.top || pt.y >= rc.top + m_H;
  const CHeaderItem* h = GetColumn(pos.m_column);
  const CItem* item = GetItemP(row);
  if (h && (h->m_type & CT_IMAGES) && _ImageList(0) && item && !pos.m_preview) {
    const CColumn* cell = item->FindCell(pos.m_column);
    const int left = _GetImageLeft(item, pos.m_column);
    if (cell && pt.x >= left) {
      // Pictures stand one pixel apart: with icons 16 wide starting at 100, x = 135 gives 35 / 17
      // = 2, the third picture. The gap pixel counts as part of the picture before it.
      const int index = (pt.x - left) / (_IconWidth() + 1);
      if (index < static_cast<int>(cell->size())) {
        pos.m_image = index;
        pos.m_imageData = (*cell)[static_cast<size_t>(index)].m_data;
      }
    }
  }
  return true;
}

bool Impl::HitTest(POINT pt, NOTIFYPOSITION& pos) const { return _HitTest(pt, pos); }

bool Impl::_CursorHit(NOTIFYPOSITION& pos) const {
  // Tooltip requests carry no position, so the cursor is read afresh and turned into the inner
  // list's coordinates.
  POINT pt{};
  ::GetCursorPos(&pt);
  ::ScreenToClient(m_list.m_hWnd, &pt);
  return _HitTest(pt, pos);
}

// The area in the inner list's coordinates over which the position stays the same; it bounds the
// tooltip's tool and places the label editor. Preview is tested first as it ignores columns, and a
// column out of range yields the whole row.
RECT Impl::_PositionRect(const NOTIFYPOSITION& pos) const {
  RECT row{};
  m_list.SendMessage(LB_GETITEMRECT, static_cast<WPARAM>(pos.m_row), reinterpret_cast<LPARAM>(&row));
  if (pos.m_preview) return RECT{row.left, row.top + m_H, row.right, row.bottom};
  if (pos.m_column < 0 || pos.m_column >= static_cast<int>(m_columnRects.size())) return row;
  const RECT& c = m_columnRects[static_cast<size_t>(pos.m_column)];
  if (pos.m_image >= 0) {
    const int x = c.left + (_IconWidth() + 1) * pos.m_image;
    return RECT{x, row.top, x + _IconWidth(), row.bottom};
  }
  return RECT{c.left, row.top, c.right, row.bottom};
}

// ---- the inner list's mouse

void Impl::_SetHotCell(int row, int column) {
  // The old row is invalidated before m_hot changes, since afterwards nothing remembers which row
  // has to lose its highlight.
  if (!m_hot.IsNull()) InvalidateItem(m_hot.GetItem());
  if (row < 0 || column < 0) {
    if (!m_hot.IsNull()) ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    m_hot.Clear();
    return;
  }
  m_hot.Set(row, column);
  InvalidateItem(row);
  // Leave tracking works once per request, so it is asked for again with each new hot cell;
  // without it the highlight would stay after the mouse has left the list.
  TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_list.m_hWnd, 0};
  ::TrackMouseEvent(&track);
  ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
}

void Impl::_UpdateListTip(POINT pt) {
  // The list has one tool at a time, replaced when the cursor reaches another position, which
  // makes the tooltip ask for new text. m_tipPosSet tells whether that tool is registered, and
  // must change together with AddTool and DelTool.
  NOTIFYPOSITION pos;
  const bool hit = _HitTest(pt, pos);
  TTTOOLINFOW tool = Tool(m_list.m_hWnd, kListToolId);
  if (hit && (!m_tipPosSet || pos != m_tipPos)) {
    if (m_tipPosSet) m_listTip.DelTool(&tool);
    m_tipPos = pos;
    m_tipPosSet = true;
    tool.uFlags = TTF_SUBCLASS;
    tool.rect = _PositionRect(pos);
    // Text is fetched only when the tip is about to show, through OnListTipNotify.
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    m_listTip.AddTool(&tool);
  } else if (!hit && m_tipPosSet) {
    m_listTip.DelTool(&tool);
    m_tipPosSet = false;
  }
}

LRESULT Impl::OnListMouse(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  handled = FALSE;
  const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  MSG relayed{m_list.m_hWnd, msg, wParam, lParam, 0, pt};
  if (msg == WM_LBUTTONUP) {
    // The list box finishes its own handling of the release first, so that it cannot undo the
    // selection set below.
    m_list.DefWindowProc(msg, wParam, lParam);
    handled = TRUE;
    // Completes a press on one of several selected rows. With rows 2, 4 and 6 selected, a click on
    // 4 leaves only 4, and a Ctrl click leaves 2 and 6.
    if (m_pendingSelect) {
      m_pendingSelect = false;
      NOTIFYPOSITION pos;
      if (_HitTest(pt, pos) && IsItemSelect(pos.m_row)) {
        if (KeyState::IsCntr())
          UnSelectItem(pos.m_row);
        else
          SelectSingleItem(pos.m_row);
        SendOnListboxSelChange();
      }
    }
  }
  // A move with a button held (a press, a drag beginning) shows no tip: one showing would
  // stay on the screen over the drag, which runs a loop of its own.
  if (msg == WM_MOUSEMOVE && (wParam & (MK_LBUTTON | MK_RBUTTON)) && m_listTip.m_hWnd) m_listTip.Pop();
  // The drag detector sees every mouse message, the release included, which is why it comes before
  // the early return.
  m_drag->RelayEvent(relayed);
  if (msg == WM_LBUTTONUP) return 0;
  // Once PreTranslateMessage has been seen relaying mouse messages, the tooltips get them there;
  // relaying here too would deliver them twice.
  if (!m_relayed) m_listTip.RelayEvent(&relayed);

  NOTIFYPOSITION pos;
  switch (msg) {
    case WM_MOUSEMOVE: {
      if (wParam & (MK_LBUTTON | MK_RBUTTON)) {
        handled = TRUE;  // the inner list never drags a selection
        return 0;
      }
      _UpdateListTip(pt);
      if (_HitTest(pt, pos) && pos.m_image < 0 && !pos.m_preview) {
        // Moving within the cell that is already hot needs no repaint.
        if (m_hot.GetItem() == pos.m_row && m_hot.GetCol() == pos.m_column) return 0;
        const CItem* item = GetItemP(pos.m_row);
        const CColumn* cell = item ? item->FindCell(pos.m_column) : nullptr;
        if (cell && cell->GetStyle() == CColumn::Link) {
          _SetHotCell(pos.m_row, pos.m_column);
          return 0;
        }
      }
      if (!m_hot.IsNull()) _SetHotCell(-1, -1);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      // A point beside the columns still counts as on the row, so only a press clear of all rows
      // drops the selection.
      const bool onRow = _HitTest(pt, pos) || pos.m_row >= 0;
      if (!onRow) {
        UnSelectItem(-1);
        ::SetFocus(m_list.m_hWnd);
        SendOnListboxSelChange();
        _Notify(MLN_RBUTTONUP, pos);
        handled = TRUE;
        return 0;
      }
      if (msg == WM_RBUTTONDOWN) {
        // A right press inside the selection keeps it, so that a menu can act on all the selected
        // rows.
        if (!IsItemSelect(pos.m_row)) SelectSingleItem(pos.m_row);
        ::SetFocus(m_list.m_hWnd);
        handled = TRUE;
        return 0;
      }
      // The list box would reduce the selection to this row at once. Holding the press back until
      // the release lets a drag carry all the selected rows.
      if (GetSelCount() > 1 && IsItemSelect(pos.m_row)) {
        m_pendingSelect = true;
        handled = TRUE;
      }
      // A press on a row gives the list the keyboard, as a list box takes it on a
      // click: the keys that follow (Delete, F2, the clipboard) are the list's.
      ::SetFocus(m_list.m_hWnd);
      // A nonzero answer from the parent keeps the press from the list box.
      if (_Notify(MLN_LBUTTONDOWN, pos)) handled = TRUE;
      return 0;
    }
    case WM_RBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK: {
      // The result is ignored on purpose of the notification: the parent also hears of clicks that
      // hit no cell, and tells them apart by the position.
      _HitTest(pt, pos);
      const UINT code = msg == WM_RBUTTONUP ? MLN_RBUTTONUP : msg == WM_LBUTTONDBLCLK ? MLN_LDBLCLK : MLN_RDBLCLK;
      if (_Notify(code, pos)) handled = TRUE;
      return 0;
    }
    default: return 0;
  }
}

LRESULT Impl::OnListWheel(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // Each wheel message moves one row whatever the size of its delta. The handler leaves the
  // message marked as handled, so the list box does not scroll a second time.
  const short delta = static_cast<short>(HIWORD(wParam));
  if (delta == 0) return 0;
  const int top = static_cast<int>(m_list.SendMessage(LB_GETTOPINDEX));
  // Clamped to the existing rows; in an empty list, both directions give 0.
  const int next = delta > 0 ? std::max(0, top - 1) : std::min(std::max(0, GetItemCount() - 1), top + 1);
  _ViewMayMove();
  m_list.SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(next));
  return 0;
}

LRESULT Impl::OnListMouseLeave(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  _SetHotCell(-1, -1);
  return 0;
}

LRESULT Impl::OnListSetCursor(UINT, WPARAM, LPARAM, BOOL& handled) {
  // While a link is hot, the message is kept from the default handling, which would put the class
  // cursor back in place of the hand.
  if (m_hot.IsNull()) handled = FALSE;
  return TRUE;
}

LRESULT Impl::OnListFocus(UINT msg, WPARAM, LPARAM, BOOL& handled) {
  ::InvalidateRect(m_list.m_hWnd, nullptr, TRUE);
  OnInnerFocus(msg == WM_SETFOCUS);
  handled = FALSE;
  return 0;
}

LRESULT Impl::OnListVScroll(UINT, WPARAM, LPARAM, BOOL& handled) {
  // Scrolling puts other rows under the tool's fixed rectangle, so the tool is dropped; the next
  // mouse move adds a fitting one.
  if (m_tipPosSet) {
    TTTOOLINFOW tool = Tool(m_list.m_hWnd, kListToolId);
    m_listTip.DelTool(&tool);
    m_tipPosSet = false;
  }
  handled = FALSE;
  return 0;
}

// ---- the list's tooltip text

LRESULT Impl::OnListTipNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  NMTTDISPINFOW* info = TipRequest(lParam, m_listTip.m_hWnd);
  if (!info) {
    handled = FALSE;
    return 0;
  }
  if (GetItemCount() == 0) return 0;
  GETTOOLTIP tip{};
  if (_CursorHit(tip.pos) || tip.pos.m_row >= 0) {
    CItem* item = GetItemP(tip.pos.m_row);
    if (item && tip.pos.m_preview) {
      tip.text = item->GetTooltip();
    } else if (item && tip.pos.m_image >= 0) {
      const CColumn* cell = item->FindCell(tip.pos.m_column);
      // The index needs no check here, because _HitTest sets a picture only within the cell's
      // size.
      if (cell) tip.text = (*cell)[static_cast<size_t>(tip.pos.m_image)].m_text;
    }
  }
  // The parent is asked even when no text was found, and may replace the one that was.
  _NotifyParent(&tip.hdr, MLN_GETTOOLTIP);
  // The tooltip reads the pointer after this handler returns, when the local record is gone, hence
  // the copy into static storage.
  TipText() = tip.text;
  info->lpszText = const_cast<LPWSTR>(TipText().GetString());
  return 0;
}

// ---- the header

LRESULT Impl::OnHeaderMouse(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  handled = FALSE;
  const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  if (!m_relayed) {
    MSG relayed{m_header.m_hWnd, msg, wParam, lParam, 0, pt};
    m_headerTip.RelayEvent(&relayed);
  }
  if (msg == WM_MOUSEMOVE) {
    const int column = ColumnHitTest(pt.x);
    // As in the list, one tool serves all columns and changes only at a column border; a negative
    // column means that no tool is registered.
    if (column != m_headerTipColumn) {
      TTTOOLINFOW tool = Tool(m_header.m_hWnd, kHeaderToolId);
      if (m_headerTipColumn >= 0) m_headerTip.DelTool(&tool);
      m_headerTipColumn = column;
      if (column >= 0) {
        tool.uFlags = TTF_SUBCLASS;
        tool.rect = m_columnRects[static_cast<size_t>(column)];
        tool.lpszText = LPSTR_TEXTCALLBACKW;
        m_headerTip.AddTool(&tool);
      }
    }
  } else if (msg == WM_LBUTTONDOWN) {
    m_headerDown = pt;
  } else if (msg == WM_LBUTTONUP) {
    // Only a release on the exact pixel of the press sorts, so that dragging a divider or a column
    // does not.
    const bool same = pt.x == m_headerDown.x && pt.y == m_headerDown.y;
    // Reset so that a later release without a press of its own cannot match an old point.
    m_headerDown = POINT{-1, -1};
    if (same) {
      // The header ends its own button handling before the sort starts.
      m_header.DefWindowProc(msg, wParam, lParam);
      handled = TRUE;
      const int column = ColumnHitTest(pt.x);
      if (column >= 0) _SetSort(column, 1);
    }
  }
  return 0;
}

LRESULT Impl::OnHeaderTipNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  NMTTDISPINFOW* info = TipRequest(lParam, m_headerTip.m_hWnd);
  if (!info) {
    handled = FALSE;
    return 0;
  }
  POINT pt{};
  ::GetCursorPos(&pt);
  ::ScreenToClient(m_header.m_hWnd, &pt);
  const CHeaderItem* h = GetColumn(ColumnHitTest(pt.x));
  if (h) {
    // A tooltip of 100 characters is cut to 79, leaving room for the terminator. The text is
    // copied into the record itself, so no storage has to outlive the call.
    const int n = std::min(h->m_tooltip.GetLength(), kHeaderTipChars - 1);
    std::copy(h->m_tooltip.GetString(), h->m_tooltip.GetString() + n, info->szText);
    info->szText[n] = 0;
  }
  return 0;
}

LRESULT Impl::OnHeaderNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (!hdr || !m_header.m_hWnd || hdr->hwndFrom != m_header.m_hWnd) {
    handled = FALSE;
    return 0;
  }
  auto* nm = reinterpret_cast<NMHEADERW*>(lParam);
  switch (hdr->code) {
    case HDN_BEGINTRACKW: {
      const CHeaderItem* h = GetColumn(nm->iItem);
      // TRUE forbids the header to start resizing. Besides fixed columns, this holds for the last
      // column when the columns are fitted to the list.
      if (h && (h->m_type & CT_FIXED)) return TRUE;
      if ((m_intStyle & IS_FITCOLUMNS) && nm->iItem == GetColumnCount() - 1) return TRUE;
      return FALSE;
    }
    case HDN_ENDTRACKW:
      if ((m_intStyle & IS_FITCOLUMNS) && nm->pitem) _FitAfterResize(nm->iItem, nm->pitem->cxy);
      return 0;
    case HDN_ITEMCHANGEDW:
    case NM_RELEASEDCAPTURE:
      if (_CalcColumnWidth()) {
        _RecalcItemsHeight();
        Invalidate();
      }
      return 0;
    default: handled = FALSE; return 0;
  }
}

// ---- keys: quick search, Ctrl+A, the label editor

bool Impl::FindQSTitel(const CString& text) {
  // A prefix match that ignores case; the length test rejects values shorter than the typed text.
  return text.GetLength() >= m_qsText.GetLength() && text.Left(m_qsText.GetLength()).CompareNoCase(m_qsText) == 0;
}

bool Impl::_QuickSearch(char16_t ch) {
  // Adds the character to the prefix and selects the next row that matches. The timer is stopped
  // during the search and started anew at the end, so the pause counts from the last character.
  if (m_qsColumn < 0) return false;
  ::KillTimer(m_list.m_hWnd, kQuickSearchTimer);
  m_qsText += ch;
  const int n = GetItemCount();
  const int s = GetSingleSelItem();
  int found = -1;
  for (int pass = 0; pass < 2 && found < 0; ++pass) {
    // The search starts at the selected row itself, so a longer prefix can stay on it, then wraps.
    // With 10 rows and row 6 selected it tries 6 to 9, then 0 to 5; without a selection the first
    // pass covers all rows and the second none.
    const int from = pass == 0 ? std::max(s, 0) : 0;
    const int to = pass == 0 ? n : (s >= 0 ? s : 0);
    for (int i = from; i < to; ++i)
      if (FindQSTitel(GetItemValue(i, m_qsColumn))) {
        found = i;
        break;
      }
  }
  if (found >= 0) {
    SelectSingleItem(found);
    SetCaret(found);
    SendOnListboxSelChange();
  } else {
    kel::ui::GetMessageBoxService().Beep(MB_ICONEXCLAMATION);
    // A first character that matches nothing is forgotten at once; a longer prefix stays until the
    // pause clears it.
    if (m_qsText.GetLength() == 1) m_qsText.Empty();
  }
  ::SetTimer(m_list.m_hWnd, kQuickSearchTimer, kQuickSearchPause, nullptr);
  return true;
}

LRESULT Impl::OnListChar(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // The message stays marked as handled even without a search column, so the list box's own search
  // by letter does not run.
  _QuickSearch(static_cast<char16_t>(wParam));
  return 0;
}

LRESULT Impl::OnListTimer(UINT, WPARAM id, LPARAM, BOOL& handled) {
  if (id != kQuickSearchTimer) {
    handled = FALSE;
    return 0;
  }
  ::KillTimer(m_list.m_hWnd, kQuickSearchTimer);
  m_qsText.Empty();
  return 0;
}

BOOL Impl::PreTranslateMessage(MSG* msg) {
  if (!msg || !m_hWnd) return FALSE;
  // While the editor has the focus, every path in this block returns, so Ctrl+A and the other keys
  // act on its text and not on the list.
  if (m_editor && m_editor->m_hWnd) {
    HWND focus = ::GetFocus();
    if (focus == m_editor->m_hWnd || ::IsChild(m_editor->m_hWnd, focus)) {
      if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
        // The flag comes first: hiding the window runs End at once, which posts the flag's value.
        // Return takes the same path without the flag and so keeps the text.
        m_editor->m_cancelled = true;
        ::ShowWindow(m_editor->m_hWnd, SW_HIDE);
        return TRUE;
      }
      if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
        ::ShowWindow(m_editor->m_hWnd, SW_HIDE);
        return TRUE;
      }
      if (msg->message == WM_KEYDOWN && msg->wParam == VK_DELETE) return FALSE;  // the edit deletes
      return m_editor->m_accel && ::TranslateAcceleratorW(m_editor->m_hWnd, m_editor->m_accel, msg);
    }
  }
  if (msg->message >= WM_MOUSEMOVE && msg->message <= WM_MBUTTONDBLCLK) {
    // Stays set from then on and tells the mouse handlers not to relay to the tooltips themselves.
    m_relayed = true;
    m_listTip.RelayEvent(msg);
    m_headerTip.RelayEvent(msg);
  }
  if (msg->message == WM_KEYDOWN && msg->hwnd == m_list.m_hWnd && (msg->wParam == 'A') && KeyState::IsCntrOnly() &&
      !IsSingleSelMode()) {
    // Index -1 addresses all rows. The list box reports no selection change made by message, so
    // the notification is sent by hand.
    m_list.SendMessage(LB_SETSEL, TRUE, -1);
    SendOnListboxSelChange();
    return TRUE;
  }
  return FALSE;
}

void Impl::EditLabel(int row) {
  // One edit at a time: a second call is ignored until OnEndLabelEdit has cleared m_editor.
  if (row < 0 || m_editor) return;
  NOTIFY_LABEL_EDIT record{};
  record.row = row;
  record.column = -1;
  // The parent must both agree and choose a column; leaving the column at -1 refuses the edit.
  if (!_NotifyParent(&record.hdr, MLN_BEGINLABELEDIT) || record.column < 0) return;
  RECT rc = _PositionRect(NOTIFYPOSITION{row, record.column, -1, -1, false});
  // Keeps the editor off the preview: in a row 48 high with m_H 18, it covers the top 18 pixels.
  rc.bottom = std::min(rc.bottom, rc.top + m_H);
  ::MapWindowPoints(m_list.m_hWnd, nullptr, reinterpret_cast<POINT*>(&rc), 2);
  CString text = record.text.IsEmpty() ? GetItemValue(row, record.column) : record.text;
  m_editor = new CLabelEditor(this, row, record.column);
  m_editor->m_record = record;
  if (!m_editor->Create(m_hWnd, rc, text.GetString(), WS_POPUP | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
                        WS_EX_TOOLWINDOW)) {
    // Leaving the pointer set would block every later edit.
    delete m_editor;
    m_editor = nullptr;
    return;
  }
  m_editor->m_accel = ::LoadAcceleratorsW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(kLabelAccelerators));
  m_editor->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_fontListBox), TRUE);
  ::SetFocus(m_editor->m_hWnd);
  m_editor->SendMessage(EM_SETSEL, 0, -1);
  m_editor->SendMessage(EM_SCROLLCARET);
}

LRESULT Impl::OnEndLabelEdit(UINT, WPARAM cancelled, LPARAM, BOOL&) {
  CLabelEditor* editor = m_editor;
  if (!editor) return 0;
  // Cleared first, so that a second end message, or one arising from the calls below, finds no
  // editor and returns.
  m_editor = nullptr;
  // Covers an end that did not come from the editor itself. Marking it as ended also stops
  // DestroyWindow from posting another end message through the lost focus.
  if (!editor->m_ended) {
    editor->m_ended = true;
    CString text;
    if (editor->m_hWnd) editor->GetWindowText(text);
    editor->m_text = text.Trim();
  }
  // The window has to be gone before its object is deleted, but its text is read above while it
  // still exists.
  if (editor->m_hWnd) editor->DestroyWindow();
  if (!cancelled) {
    NOTIFY_LABEL_EDIT record = editor->m_record;
    record.row = editor->m_row;
    record.column = editor->m_column;
    record.text = editor->m_text;
    // The parent has the last word: the cell changes only on a nonzero answer. A cancelled edit
    // sends no closing notification.
    if (_NotifyParent(&record.hdr, MLN_ENDLABELEDIT)) SetItemValue(editor->m_row, editor->m_column, editor->m_text);
  }
  delete editor;
  if (m_hWnd && ::IsWindow(m_hWnd)) ::SetFocus(m_hWnd);
  return 0;
}

// ---- context menu point

void Impl::GetContextMenuPoint(LPARAM lParam, POINT& pt) const {
  // The result is in screen coordinates. Mouse requests already carry them; the keyboard sends -1,
  // -1, and a point is then worked out in the list's coordinates and converted at the end.
  pt = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  if (pt.x != -1 && pt.y != -1) return;
  RECT client{};
  ::GetClientRect(m_list.m_hWnd, &client);
  bool found = false;
  CSelItems sel;
  GetSelIetms(sel);
  for (const CSelItem& s : sel) {
    RECT rc{};
    if (m_list.SendMessage(LB_GETITEMRECT, static_cast<WPARAM>(s.m_index), reinterpret_cast<LPARAM>(&rc)) == LB_ERR)
      continue;
    // Just under the row, slightly indented: a row with left 0 and bottom 58 gives (5, 59). Points
    // outside the visible area are skipped, and as the loop runs on, the last visible selected row
    // wins.
    POINT candidate{rc.left + 5, rc.bottom + 1};
    if (PtInRect(&client, candidate)) {
      pt = candidate;
      found = true;
    }
  }
  if (!found) {
    POINT cursor{};
    ::GetCursorPos(&cursor);
    ::ScreenToClient(m_list.m_hWnd, &cursor);
    // With no usable selected row, the cursor serves if it is over the list, otherwise the list's
    // top left corner.
    pt = PtInRect(&client, cursor) ? cursor : POINT{client.left, client.top};
  }
  ::ClientToScreen(m_list.m_hWnd, &pt);
}

// ---- drag detection

CMultiLinesListBoxDrag::DRAGDROP& CMultiLinesListBoxDrag::Record() {
  // One record for all lists, which is enough as the mouse makes one drag at a time. Receivers get
  // its address, so its contents change with the next relayed message.
  static DRAGDROP record{};
  return record;
}

bool CMultiLinesListBoxDrag::IsCursorOverWnd(POINT screen, HWND wnd) {
  RECT rc{};
  if (!::GetWindowRect(wnd, &rc)) return false;
  // The right and bottom edges count as inside, unlike in PtInRect.
  return screen.x >= rc.left && screen.x <= rc.right && screen.y >= rc.top && screen.y <= rc.bottom;
}

void CMultiLinesListBoxDrag::OnBeginDrag(const DRAGDROP& record, HIMAGELIST images, int image) {
  int cx = 0, cy = 0;
  ImageList_GetIconSize(images, &cx, &cy);
  // A negative hot spot puts the picture below and to the right of the cursor: for a 32 by 32
  // image it is -27, -27, so the drop point stays visible. If the drag image cannot start, the
  // mouse is not captured either.
  if (!ImageList_BeginDrag(images, image, 5 - cx, 5 - cy)) return;
  ::SetCapture(record.hdr.hwndFrom);
  // Without a window, the image list takes screen coordinates, which is what the record holds.
  ImageList_DragEnter(nullptr, record.x, record.y);
}

void CMultiLinesListBoxDrag::OnDragOver(const DRAGDROP& record, HIMAGELIST) {
  ImageList_DragMove(record.x, record.y);
}

void CMultiLinesListBoxDrag::OnDragEnd(HIMAGELIST) {
  // Undoes OnBeginDrag: the image leaves the screen before its drag data is freed.
  ImageList_DragLeave(nullptr);
  ImageList_EndDrag();
  ::ReleaseCapture();
}

void CMultiLinesListBoxDrag::RelayEvent(const MSG& msg) {
  DRAGDROP& record = Record();
  POINT screen{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
  ::ClientToScreen(msg.hwnd, &screen);
  record.x = screen.x;
  record.y = screen.y;
  // The distance is measured in the window's own coordinates, while the record carries screen
  // ones.
  const int x = GET_X_LPARAM(msg.lParam), y = GET_Y_LPARAM(msg.lParam);
  switch (msg.message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      m_down = true;
      m_dragging = false;
      m_taken = false;
      m_startX = x;
      m_startY = y;
      break;
    case WM_MOUSEMOVE:
      if (m_down && !m_dragging &&
          (y - m_startY) * (y - m_startY) + (x - m_startX) * (x - m_startX) >= kDragDistanceSquared) {
        // Set before sending, because the control may run a whole drag inside the call; moves
        // arriving meanwhile must not announce it again. It stays set until the next press, so
        // each press announces at most one drag.
        m_dragging = true;
        HWND control = ::GetParent(msg.hwnd);
        record.hdr.hwndFrom = msg.hwnd;
        record.hdr.idFrom = reinterpret_cast<UINT_PTR>(msg.hwnd);
        record.hdr.code = Impl::MLN_BEGINDRAG;
        // The record goes to the control that holds the inner list, not to the control's parent;
        // m_taken keeps whether it accepted the drag.
        m_taken = control && ::SendMessageW(control, WM_NOTIFY, reinterpret_cast<WPARAM>(control),
                                            reinterpret_cast<LPARAM>(&record)) != 0;
      }
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: m_down = false; break;
    default: break;
  }
}
