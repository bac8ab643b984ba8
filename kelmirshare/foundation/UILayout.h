// Anchor layout of a resizable window's controls: each anchored control keeps the
// distances of its top-left and bottom-right corners to two of the window's nine
// anchor points (kel::ui::AnchorPosition) when AdjustControls gets the new client
// size. The distances are measured when a control is anchored and again by
// SavePositions; HandleMinMax gives the smallest size the user can drag the window to.
#pragma once

#include <vector>

#include "platform/ui/AnchorLayout.h"
#include "platform/win/Window.h"
#include "platform/win/WindowUi.h"

class CUILayout {
 public:
  enum ANCHORPOINT {
    TOP_LEFT = 0,
    TOP_CENTER = 1,
    TOP_RIGHT = 2,
    MIDDLE_RIGHT = 3,
    BOTTOM_RIGHT = 4,
    BOTTOM_CENTER = 5,
    BOTTOM_LEFT = 6,
    MIDDLE_LEFT = 7,
    CENTER = 8,
  };

  // One anchored control: its anchors and the distances anchor - edge.
  struct CONTROL {
    HWND hWnd = nullptr;
    bool redrawLight = false;
    int topLeft = TOP_LEFT;
    int bottomRight = TOP_LEFT;
    int dLeft = 0, dTop = 0, dRight = 0, dBottom = 0;
  };

  // Keeps the window; a minimum given as 0 is the window's current size (both are
  // read when either is 0).
  void Initialize(HWND hwnd, int minWidth = 0, int minHeight = 0);
  // Ties a control (by id or window) to two anchor points with its current
  // distances; FALSE (nothing recorded) when the window is missing.
  BOOL AnchorControl(int topLeft, int bottomRight, int controlId, bool redraw = false);
  BOOL AnchorControl(int topLeft, int bottomRight, HWND control, bool redraw = false);
  // The same for a list of ids ended by -1; stops at the first failure.
  template <typename... Ids>
  BOOL AnchorControls(int topLeft, int bottomRight, bool redraw, Ids... ids) {
    for (int id : {static_cast<int>(ids)...}) {
      if (id == -1) break;
      if (!AnchorControl(topLeft, bottomRight, id, redraw)) return FALSE;
    }
    return TRUE;
  }
  // Measures every recorded control's distances again from the current layout (after
  // the window moved or showed controls itself).
  void SavePositions();
  // Moves every anchored control for the new client size; what the controls no longer
  // cover is filled with the dialog face colour.
  int AdjustControls(int cx, int cy);
  // The stored minimum as the smallest tracking size.
  void HandleMinMax(MINMAXINFO* info) const;

  const std::vector<CONTROL>& Controls() const { return m_controls; }
  int MinWidth() const { return m_minWidth; }
  int MinHeight() const { return m_minHeight; }

 private:
  void Measure(CONTROL& control) const;

  std::vector<CONTROL> m_controls;
  HWND m_hWndLayout = nullptr;
  int m_minWidth = 0;
  int m_minHeight = 0;
};
