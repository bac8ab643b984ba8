/*
 * Turns two counts, items needing sync and documents on hold, into one of four states that decide
 * the sync pane's picture, whether its timer runs and what a double click opens. SetSyncInfo is
 * the entry point: it stops the old animation before it sets up the new one. OnTimer then only
 * steps the image index, and OnDoubleClick maps the mouse position back to the half that was hit.
 */
#include "client/ClientStatBar.h"

#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/ImageList.h"
#include "platform/shell/ShellInfo.h"
#include "platform/wtl/BarWrappers.h"

namespace {
constexpr int kSyncTexts = 2162;  // line 0: items needing sync; line 1: documents on hold
constexpr int kProblemPane = 2;

CString Counted(int line, long count) {
  CString text;
  text.Format(CStringResArray(kSyncTexts, true)[static_cast<size_t>(line)].GetString(), static_cast<int>(count));
  return text;
}
}  // namespace

CClientStatBar::~CClientStatBar() {
  if (m_hWnd && m_syncTimer) ::KillTimer(m_hWnd, kSyncTimerId);
}

HICON CClientStatBar::CombinedIcon() {
  // Made once per process: icon 64 on the left half, icon 65 on the right.
  static HICON combined = [] {
    HIMAGELIST list = KelmirGUIPrimitives::GetImlListView();
    if (!list) return static_cast<HICON>(nullptr);
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    // The bitmap is made from the screen's DC because a fresh memory DC is monochrome and would
    // give a bitmap without colours.
    HBITMAP color = ::CreateCompatibleBitmap(screen, 2 * kCell, kCell);
    HBITMAP mask = ::CreateBitmap(2 * kCell, kCell, 1, 1, nullptr);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(dc, color);
    // Black under the colours and white in the mask make the untouched area transparent, as an
    // icon XORs its colour there with the screen.
    RECT all{0, 0, 2 * kCell, kCell};
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    ImageList_Draw(list, kBothLeft, dc, 0, 0, ILD_NORMAL);
    ImageList_Draw(list, kBothRight, dc, kCell, 0, ILD_NORMAL);
    ::SelectObject(dc, mask);
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    ImageList_Draw(list, kBothLeft, dc, 0, 0, ILD_MASK);
    ImageList_Draw(list, kBothRight, dc, kCell, 0, ILD_MASK);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    // CreateIconIndirect copies both bitmaps, so they are deleted right after it.
    ICONINFO info{TRUE, 0, 0, mask, color};
    HICON icon = ::CreateIconIndirect(&info);
    ::DeleteObject(color);
    ::DeleteObject(mask);
    return icon;
  }();
  return combined;
}

void CClientStatBar::ShowSyncImage(int image) {
  m_syncImage = image;
  if (!m_hWnd) return;
  WTL::CStatusBarCtrl bar(m_hWnd);
  bar.SetIcon(kSyncPane, nullptr);
  if (image == -2) {
    // The combined icon is shared by the whole process, so it is not put into m_syncIcon.
    m_syncIcon = nullptr;
    bar.SetIcon(kSyncPane, CombinedIcon());
  } else if (image >= 0) {
    HIMAGELIST list = KelmirGUIPrimitives::GetImlListView();
    m_syncIcon = list ? ImageList_GetIcon(list, image, 0) : nullptr;
    bar.SetIcon(kSyncPane, m_syncIcon);
  } else {
    m_syncIcon = nullptr;
  }
  RECT pane{};
  bar.GetRect(kSyncPane, &pane);
  ::InvalidateRect(m_hWnd, &pane, TRUE);
}

void CClientStatBar::SetSyncInfo(long syncCount, long holdCount) {
  if (m_hWnd && m_syncTimer) ::KillTimer(m_hWnd, kSyncTimerId);
  m_syncTimer = false;
  m_syncIndex.Clear();
  ShowSyncImage(-1);
  if (syncCount <= 0)
    m_state = holdCount <= 0 ? stateNone : stateHold;
  else
    m_state = holdCount <= 0 ? stateSync : stateBoth;
  if (m_state == stateHold || m_state == stateSync) {
    if (m_state == stateHold)
      m_syncIndex.Init(kHoldFirst, kHoldLast);
    else
      m_syncIndex.Init(kSyncFirst, kSyncLast);
    // The first image appears at once; the timer brings the next after 500 ms.
    ShowSyncImage(m_syncIndex.GetNext());
    if (m_hWnd) m_syncTimer = ::SetTimer(m_hWnd, kSyncTimerId, kSyncTimerMs, nullptr) != 0;
  } else if (m_state == stateBoth) {
    ShowSyncImage(-2);
  }
  // The tip names the documents on hold first, then the items needing sync, joined by a comma when
  // both exist.
  m_tip.Empty();
  if (holdCount > 0) m_tip = Counted(1, holdCount);
  if (syncCount > 0) {
    if (!m_tip.IsEmpty()) m_tip += u", ";
    m_tip += Counted(0, syncCount);
  }
  if (m_hWnd) WTL::CStatusBarCtrl(m_hWnd).SetTipText(kSyncPane, m_tip.GetString());
}

bool CClientStatBar::OnTimer(UINT timerId) {
  if (timerId != kSyncTimerId) return MStatBar::OnTimer(timerId);
  if (!m_syncIndex.IsEmpty()) ShowSyncImage(m_syncIndex.GetNext());
  return true;
}

void CClientStatBar::OnDoubleClick(const NMMOUSE& mouse, HWND main) {
  if (!main) return;
  if (mouse.dwItemSpec == kProblemPane) {
    ::SendMessageW(main, kMsgOpenProblemItems, 0, 0);
    // SendMessage returns only after the frame has handled the message, so the mark goes away
    // afterwards.
    SetProblemItems(false);
    return;
  }
  if (mouse.dwItemSpec != kSyncPane || m_state == stateNone || !m_hWnd) return;
  RECT pane{};
  WTL::CStatusBarCtrl(m_hWnd).GetRect(kSyncPane, &pane);
  // Without this test a point up to 15 pixels left of the pane would be truncated to cell 0.
  if (!::PtInRect(&pane, mouse.pt)) return;
  // Cells are 16 pixels wide: 20 pixels into the pane is cell 1, which counts only when both kinds
  // are shown and then opens the sync list.
  const long cell = (mouse.pt.x - pane.left) / kCell;
  if (cell == 0 || (cell == 1 && m_state == stateBoth)) {
    const UINT command = cell == 1 || m_state == stateSync ? kShowSyncNeeded : kShowOnHold;
    ::SendMessageW(main, WM_COMMAND, command, 0);
  }
}
