// Anchor layout of a dialog's controls on its window: each anchored control keeps
// the distances of its corners to two of the dialog's nine anchor points
// (kel::ui::AnchorLayout) when AdjustControls gets the new client size.
#pragma once

#include <map>
#include <vector>

#include "platform/ui/AnchorLayout.h"
#include "platform/win/Window.h"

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

  // Takes the window and its client size (cx, cy 0: the current client size).
  void Initialize(HWND hwnd, int cx = 0, int cy = 0);
  // Ties a control (by id or window) to two anchor points; FALSE when it is missing.
  BOOL AnchorControl(int topLeft, int bottomRight, int controlId, bool redraw = false);
  BOOL AnchorControl(int topLeft, int bottomRight, HWND control, bool redraw = false);
  // The same for a list of ids ended by -1.
  template <typename... Ids>
  BOOL AnchorControls(int topLeft, int bottomRight, bool redraw, Ids... ids) {
    BOOL all = TRUE;
    for (int id : {static_cast<int>(ids)...}) {
      if (id == -1) break;
      all = AnchorControl(topLeft, bottomRight, id, redraw) && all;
    }
    return all;
  }
  // Moves every anchored control for the new client size and repaints the dialog.
  void AdjustControls(int cx, int cy);

 private:
  HWND m_hWndLayout = nullptr;
  kel::ui::AnchorLayout m_layout;
  std::map<int, kel::ui::Rect> m_initial;  // each control's rectangle at Initialize size
};
