// The client's status bar: the shared five-pane bar whose last pane signals the items
// that need sync and the documents on hold of the shown theme. One kind alone cycles
// its icons (on the bar's timer 4, every 500 ms); both together show one icon of two
// halves. A double click on the left (or the only) half opens the list of documents
// on hold or of items needing sync; a double click on the problem-items pane asks
// the frame to open the problem items.
#pragma once

#include "kelmirshare/controls/bars/StatBar.h"

class CClientStatBar : public MStatBar {
 public:
  enum { kSyncPane = 4, kSyncTimerId = 4, kSyncTimerMs = 500, kCell = 16 };
  enum SyncState { stateNone = 0, stateSync = 1, stateHold = 2, stateBoth = 3 };
  enum { kHoldFirst = 77, kHoldLast = 80, kSyncFirst = 81, kSyncLast = 84, kBothLeft = 64, kBothRight = 65 };
  static constexpr UINT kMsgOpenProblemItems = 2357;
  static constexpr UINT kShowSyncNeeded = 33102;
  static constexpr UINT kShowOnHold = 33100;

  CClientStatBar() = default;
  ~CClientStatBar() override;

  using MStatBar::SetSyncInfo;
  // The counts of items needing sync and of documents on hold (0 or less: none).
  void SetSyncInfo(long syncCount, long holdCount);
  // A double click on the bar (NM_DBLCLK of the control): the commands go to main.
  void OnDoubleClick(const NMMOUSE& mouse, HWND main);

  int GetSyncState() const { return m_state; }
  // The list-view image shown in the sync pane: -1 none, -2 the combined icon.
  int GetSyncImage() const { return m_syncImage; }
  bool IsSyncTimerRunning() const { return m_syncTimer; }
  CString GetSyncTip() const { return m_tip; }

 protected:
  bool OnTimer(UINT timerId) override;

 private:
  void ShowSyncImage(int image);
  static HICON CombinedIcon();

  int m_state = stateNone;
  KelmirIcon::CRotateIndex m_syncIndex;
  KelmirIcon::CIcon m_syncIcon;
  int m_syncImage = -1;
  bool m_syncTimer = false;
  CString m_tip;
};
