// The main frames' status bar (MStatBar): five panes over a "msctls_statusbar32"
// control - an info text, the animated icon and text of sync or background work, the
// marker of a theme within sync or of problem items, the online or offline state, and
// the size grip. The animation cycles a range of the state image list (bitmap 328)
// on the bar's own 500 ms timer (id 1).
//
// UXTheme::CUXThemeWrap draws push buttons with the desktop's visual styles where a
// visual-styles library of the platform exists. There is none here: the library is
// never loaded, so DrawButton answers false and callers draw the button themselves.
#pragma once

#include <array>

#include "kelmirshare/controls/graphics/ArticleIcon.h"
#include "kelmirshare/foundation/ShellUtils.h"
#include "platform/atl/AtlWin.h"
#include "platform/text/CString.h"
#include "platform/win/controls/UserDefs.h"

class MStatBar : public ATL::CWindowImpl<MStatBar, ATL::CWindow> {
 public:
  enum { kPaneCount = 5, kIconTimerId = 1, kIconTimerMs = 500 };

  MStatBar() = default;
  ~MStatBar() override;
  MStatBar(const MStatBar&) = delete;
  MStatBar& operator=(const MStatBar&) = delete;

  // Creates the bar as a visible child with a size grip and tool tips; its window.
  HWND Create(HWND parent, UINT id);
  // Sets the pane edges from the client width, the control's borders and the panes'
  // texts and reads pane 1's rectangle; the frame calls it whenever its size changes,
  // the bar whenever a pane's text changes.
  void UpdateLayout();
  // The right edges of panes 0-3 (pane 4 reaches to the end, -1) for a client width
  // and the borders SB_GETBORDERS answers (horizontal, vertical, between parts). A
  // width too small for the fixed parts gives edges of 0, never negative ones. The
  // online pane is at least onlineWidth wide (from the edge of pane 2) where the
  // activity pane can give up that much.
  // The info pane (0) is at least as wide as textWidths[0] where the activity pane (1)
  // and then the marker pane (2) have room beyond their own textWidths.
  static std::array<int, kPaneCount> PaneEdges(int width, const int borders[3], int onlineWidth = 0,
                                               const std::array<int, 3>& textWidths = {0, 0, 0});
  // The widths from their left edges that panes 0-2 need for their texts now (0 for an
  // empty pane).
  std::array<int, 3> TextPaneWidths() const;
  // The width from the edge of pane 2 that the online pane needs to show its icon and
  // the longer of its two texts whole.
  int OnlinePaneWidth() const;
  // A text's width in the bar's font on its device context where the window layer
  // draws; without one 7 pixels a character.
  static int TextWidth(HWND bar, const CString& text);

  void ShowIno(const CString& text);
  // state 0: sync runs (type 1 animates images 0-2 with prefix 2061, other types
  // images 7-10 with prefix 2187); 1: ended, pane 1 empty; 2: ended with an error,
  // image 11 left; other states change nothing.
  void SetSyncInfo(int state, int type, const CString& text);
  // Type 0 stops the animation; other types show the task's name (and the text in
  // brackets) and animate images 4-6.
  void SetAutoGroomInfo(int taskType, const CString& text);
  void SetThemeWithinSync(bool on);
  void SetProblemItems(bool on);
  void SetOnlineMode(bool online);

  // The image shown in pane 1, -1 for none (also while the bar has no window).
  int GetShownImage() const { return m_shownImage; }
  bool IsIconTimerRunning() const { return m_timerRunning != 0; }
  const RECT& GetIconPaneRect() const { return m_paneRect; }

  BEGIN_MSG_MAP(MStatBar)
    MESSAGE_HANDLER(WM_TIMER, OnTimerMsg)
  END_MSG_MAP()

 protected:
  virtual bool OnTimer(UINT timerId);
  void ShowIcon(int image);
  void CreateIconTimer(int first, int last);
  void StopIconTimer(int image);

 private:
  LRESULT OnTimerMsg(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
    handled = OnTimer(static_cast<UINT>(wParam)) ? TRUE : FALSE;
    return 0;
  }
  void SetPane2(bool on, const CString& text);
  CKelmirStateIml& StateImages();

  CKelmirStateIml* m_stateIml = nullptr;  // made on the first icon shown
  UINT_PTR m_timerRunning = 0;
  KelmirIcon::CRotateIndex m_index;
  KelmirIcon::CIcon m_frameIcon;
  KelmirIcon::CIcon m_onlineIcon;
  KelmirIcon::CIcon m_offlineIcon;
  KelmirIcon::CIcon m_markerIcon;
  bool m_onlineIconsMade = false;
  int m_shownImage = -1;
  RECT m_paneRect{};
};

namespace UXTheme {

class CUXThemeWrap {
 public:
  // Loads the visual-styles library once per process where the platform has one.
  CUXThemeWrap();
  static bool IsDllLoad();
  // True when the button was drawn with the visual styles; false leaves the drawing
  // to the caller.
  bool DrawButton(const DRAWITEMSTRUCT* item, const RECT* button, const RECT* text) const;
};

}  // namespace UXTheme
