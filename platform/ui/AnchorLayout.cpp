/*
 * Turns a dialog's resize, and its first placement on screen, into integer rectangles. The anchor
 * list maps a control id to two anchor points; Place measures how far those points move between
 * the initial size and the current one and shifts the control's corners by as much. The initial
 * size must be recorded first, since with the default of 0 by 0 the shift would be measured from
 * the origin. The dialog functions at the end share no state with the class.
 */
#include "platform/ui/AnchorLayout.h"

#include <algorithm>

namespace kel::ui {

// Halves are rounded by integer division, so a width of 201 has its centre at 100. An unknown
// anchor acts as top-left, which lies at 0, 0 in any size and so never moves its corner.
Point AnchorPosition(int anchor, Size size) {
  const int w = size.cx, h = size.cy;
  switch (anchor) {
    case kTopCentre: return {w / 2, 0};
    case kTopRight: return {w, 0};
    case kRightMiddle: return {w, h / 2};
    case kBottomRight: return {w, h};
    case kBottomCentre: return {w / 2, h};
    case kBottomLeft: return {0, h};
    case kLeftMiddle: return {0, h / 2};
    case kCentre: return {w / 2, h / 2};
    case kTopLeft:
    default: return {0, 0};
  }
}

void AnchorLayout::AnchorControl(int topLeft, int bottomRight, int controlId) {
  // Replacing in place keeps at most one entry per control, which Find relies on as it stops at
  // the first match.
  for (Anchor& a : m_anchors) {
    if (a.controlId == controlId) {
      a.topLeft = topLeft;
      a.bottomRight = bottomRight;
      return;
    }
  }
  m_anchors.push_back({controlId, topLeft, bottomRight});
}

void AnchorLayout::AnchorControls(int topLeft, int bottomRight, const std::vector<int>& controlIds) {
  for (int id : controlIds) AnchorControl(topLeft, bottomRight, id);
}

const AnchorLayout::Anchor* AnchorLayout::Find(int controlId) const {
  for (const Anchor& a : m_anchors)
    if (a.controlId == controlId) return &a;
  return nullptr;
}

// Each corner moves by its own anchor's shift: with top-left and bottom-right anchors, a control
// at 10, 10, 190, 90 in a 200 by 100 dialog becomes 10, 10, 290, 140 at 300 by 150. Passing the
// initial rectangle every time, not the last result, keeps rounding from adding up.
Rect AnchorLayout::Place(int controlId, const Rect& initial, Size now) const {
  const Anchor* a = Find(controlId);
  if (!a) return initial;
  Point from1 = AnchorPosition(a->topLeft, m_initial), to1 = AnchorPosition(a->topLeft, now);
  Point from2 = AnchorPosition(a->bottomRight, m_initial), to2 = AnchorPosition(a->bottomRight, now);
  return {initial.left + to1.x - from1.x, initial.top + to1.y - from1.y, initial.right + to2.x - from2.x,
          initial.bottom + to2.y - from2.y};
}

int ScaledDialogHeight(int templateHeight, int heightPercent, int workAreaHeight) {
  // No percentage (0, or a negative one) keeps the template's height.
  if (heightPercent <= 0 || heightPercent == 100) return templateHeight;
  long long height = static_cast<long long>(templateHeight) * heightPercent / 100;
  // The floor is half the template: 300 at 20 per cent gives 60, raised to 150.
  height = std::max<long long>(height, templateHeight / 2);
  // The cap is at least the template's height, so a small work area does not shrink the dialog
  // below its template; a work area height of 0 or less sets no cap.
  if (workAreaHeight > 0) height = std::min<long long>(height, std::max(workAreaHeight, templateHeight));
  return static_cast<int>(height);
}

Rect PlaceDialog(const Rect& dialog, int heightPercent, const Rect* owner, const Rect& workArea) {
  const int width = dialog.Width();
  const int height = ScaledDialogHeight(dialog.Height(), heightPercent, workArea.Height());
  const Rect& over = owner ? *owner : workArea;
  // The offset is negative when the dialog is wider than the owner; the final step then pulls it
  // back into the work area.
  const int left = over.left + (over.Width() - width) / 2;
  const int top = over.top + (over.Height() - height) / 2;
  return KeepInWorkArea({left, top, left + width, top + height}, workArea);
}

Rect KeepInWorkArea(const Rect& rect, const Rect& workArea) {
  const int width = rect.Width(), height = rect.Height();
  // Keep the dialog on the work area where it fits; its top-left corner wins.
  const int left = std::max(std::min(rect.left, workArea.right - width), workArea.left);
  // The max must come last: a height of 700 in an area from 0 to 600 gives -100 at most, which it
  // lifts to 0.
  const int top = std::max(std::min(rect.top, workArea.bottom - height), workArea.top);
  return {left, top, left + width, top + height};
}

}  // namespace kel::ui
