/*
 * Frames a page view with a toolbar above and a status bar below, and turns toolbar clicks into
 * page steps or messages to the parent window. OnCreate builds the three children and calls
 * Layout, which OnSize repeats whenever the frame is resized. Page steps are handled here, print
 * and setup requests go to the parent, and closing destroys the frame, whose OnDestroy then
 * informs the parent. OnCreate writes no page text; UpdateStatus does that after a successful step
 * or when called from outside.
 */
#include "client/mindmap/MindMapPreview.h"

#include <algorithm>

#include "platform/win/WindowUi.h"

#include "kelmirshare/controls/bars/ReBarEx.h"
#include "platform/win/controls/CommCtrl.h"

namespace {

constexpr UINT kToolBarId = 1;
constexpr UINT kStatusId = 2;
constexpr UINT kPreviewId = 3;
constexpr UINT kPreviewBitmap = 300;

}  // namespace

LRESULT CMindMapPreviewFrame::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  static const ToolBarEx::MBUTTON buttons[] = {
      {static_cast<int32_t>(ID_MINDMAP_PREVIEW_PREV), 0, 16, 0},
      {static_cast<int32_t>(ID_MINDMAP_PREVIEW_NEXT), 1, 16, 0},
      {static_cast<int32_t>(ID_MINDMAP_PREVIEW_PRINT), 2, 16, 0},
      {static_cast<int32_t>(ID_MINDMAP_PREVIEW_SETUP), 3, 16, 0},
      {0, -1, 16, 0},
      {static_cast<int32_t>(ID_MINDMAP_PREVIEW_CLOSE), -1, 16, ToolBarEx::kLabelFlag},
  };
  ToolBarEx::CreateToolBar(m_toolbar, 6, buttons, kPreviewBitmap, m_hWnd, 16, 16, kToolBarId);
  m_status = CreateWindowExW(0, STATUSCLASSNAMEW, u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 0, 0, 0, m_hWnd,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kStatusId)), nullptr, nullptr);
  // Simple mode gives the bar one undivided text field, the one UpdateStatus writes through
  // SB_SIMPLEID.
  m_status.SetSimple(TRUE);
  RECT none{0, 0, 0, 0};
  m_preview.Create(m_hWnd, &none, nullptr, WS_CHILD | WS_VISIBLE, 0, kPreviewId);
  Layout();
  return 0;
}

// With a client height of 600, buttons 22 high and a status bar of 20, the toolbar takes 26,
// bottom becomes 580 and the page view gets 554 from y = 26.
void CMindMapPreviewFrame::Layout() {
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  int top = 0, bottom = client.bottom;
  if (m_toolbar.m_hWnd) {
    // The toolbar does not size itself: as high as its buttons.
    top = HIWORD(m_toolbar.SendMessage(TB_GETBUTTONSIZE)) + 4;
    ::SetWindowPos(m_toolbar, nullptr, 0, 0, client.right, top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (m_status.m_hWnd) {
    // A status bar works out its own height on WM_SIZE, so this must come before its rectangle is
    // measured.
    m_status.SendMessage(WM_SIZE);
    RECT bar;
    ::GetWindowRect(m_status, &bar);
    const int height = bar.bottom - bar.top;
    bottom = client.bottom - height;
    ::SetWindowPos(m_status, nullptr, 0, bottom, client.right, height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // A frame lower than both bars together gives the view height 0, not a negative one.
  if (m_preview.m_hWnd)
    ::SetWindowPos(m_preview, nullptr, 0, top, client.right, std::max(0, bottom - top), SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CMindMapPreviewFrame::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  Layout();
  return 0;
}

void CMindMapPreviewFrame::UpdateStatus() {
  CString text;
  text.Format(u"Page %d of %d", m_preview.GetCurrentPage(), m_preview.GetMaxPage());
  m_status.SetText(SB_SIMPLEID, text.GetString());
}

LRESULT CMindMapPreviewFrame::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  const HWND control = GetParent();
  switch (LOWORD(wParam)) {
    case ID_MINDMAP_PREVIEW_PREV:
      if (m_preview.PrevPage()) UpdateStatus();
      return 0;
    case ID_MINDMAP_PREVIEW_NEXT:
      if (m_preview.NextPage()) UpdateStatus();
      return 0;
    case ID_MINDMAP_PREVIEW_PRINT:
      ::SendMessageW(control, MMN_PREVIEWPRINT, 0, 0);
      return 0;
    case ID_MINDMAP_PREVIEW_SETUP:
      ::SendMessageW(control, MMN_PREVIEWSETUP, 0, 0);
      return 0;
    case ID_MINDMAP_PREVIEW_CLOSE:
      DestroyWindow();
      return 0;
    default:
      handled = FALSE;
      return 0;
  }
}

LRESULT CMindMapPreviewFrame::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* nm = reinterpret_cast<NMHDR*>(lParam);
  // The tooltip may ask in ANSI or in Unicode form, so both codes are answered.
  if (nm->code == TTN_GETDISPINFOA) return ToolBarEx::OnDefToolTipTextA(static_cast<UINT>(nm->idFrom), nm);
  if (nm->code == TTN_GETDISPINFOW) return ToolBarEx::OnDefToolTipTextW(static_cast<UINT>(nm->idFrom), nm);
  handled = FALSE;
  return 0;
}

// The parent hears of the closing while the page view still exists; only then is the view
// destroyed.
LRESULT CMindMapPreviewFrame::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  ::SendMessageW(GetParent(), MMN_PREVIEWCLOSE, 0, 0);
  if (m_preview.m_hWnd && m_preview.IsWindow()) m_preview.DestroyWindow();
  handled = FALSE;
  return 0;
}
