// Anchor layout of a dialog's controls: each control's top-left and bottom-right
// corners are tied to one of nine points of the dialog and keep their distance to
// it when the dialog is resized. Pure geometry: the window layer moves the controls
// to the rectangles computed here.
#pragma once

#include <vector>

namespace kel::ui {

struct Point {
  int x;
  int y;
  bool operator==(const Point&) const = default;
};

struct Size {
  int cx;
  int cy;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int left;
  int top;
  int right;
  int bottom;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// The nine anchor points of a dialog.
enum AnchorPoint {
  kTopLeft = 0,
  kTopCentre = 1,
  kTopRight = 2,
  kRightMiddle = 3,
  kBottomRight = 4,
  kBottomCentre = 5,
  kBottomLeft = 6,
  kLeftMiddle = 7,
  kCentre = 8,
};

// The position of an anchor point in a client area of the given size.
Point AnchorPosition(int anchor, Size size);

class AnchorLayout {
 public:
  struct Anchor {
    int controlId;
    int topLeft;      // AnchorPoint of the control's top-left corner
    int bottomRight;  // AnchorPoint of its bottom-right corner
    bool operator==(const Anchor&) const = default;
  };

  // Records the dialog's initial client size; the anchors stay.
  void Initialize(Size initial) { m_initial = initial; }
  Size InitialSize() const { return m_initial; }
  // Ties a control's corners to two anchor points (a second call replaces the first).
  void AnchorControl(int topLeft, int bottomRight, int controlId);
  void AnchorControls(int topLeft, int bottomRight, const std::vector<int>& controlIds);
  const std::vector<Anchor>& Anchors() const { return m_anchors; }
  const Anchor* Find(int controlId) const;

  // Where a control that lay at `initial` in the initial size goes in a dialog of
  // size `now`. A control without anchor stays where it was.
  Rect Place(int controlId, const Rect& initial, Size now) const;

  bool operator==(const AnchorLayout&) const = default;

 private:
  Size m_initial{0, 0};
  std::vector<Anchor> m_anchors;
};

// The height of a dialog whose template is templateHeight high, made heightPercent
// per cent of it. No percentage (0 or less) keeps the template's height; the result
// is never below half the template's (the text and the buttons anchored to the edges
// would run into each other) nor, for a taller one, above the work area's height.
int ScaledDialogHeight(int templateHeight, int heightPercent, int workAreaHeight);
// The rectangle of a dialog whose template rectangle is `dialog`, with its height
// made `heightPercent` per cent of it (ScaledDialogHeight), centred over `owner` when one is given (a
// visible, not minimised owner window) and over the work area otherwise, and kept
// inside the work area where it fits.
Rect PlaceDialog(const Rect& dialog, int heightPercent, const Rect* owner, const Rect& workArea);
// The rectangle moved (same size) so that it lies inside the work area where it fits;
// where it is larger, its top-left corner lies on the work area's.
Rect KeepInWorkArea(const Rect& rect, const Rect& workArea);

}  // namespace kel::ui
