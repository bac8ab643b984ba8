// The image-list drag image: a window of its own, without a frame, that the mouse and
// the window manager pass over, showing the dragged image beside the pointer.
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <memory>
#include <utility>

#include "platform/gdi/ImageList.h"
#include "platform/qtui/GdiInternal.h"
#include "platform/shell/ShellInfo.h"
#include "platform/win/Window.h"

namespace {

// Shows the image being dragged and follows its position for the ImageList drag calls. One Drag at
// a time sits behind Current(): ImageList_BeginDrag makes it with its own list and a hidden
// window, DragEnter sets the origin that later moves are counted from, and ImageList_EndDrag frees
// everything. The calls between only change fields and hand over to Place, which moves the window
// and decides whether it is seen. Without a drag they return FALSE.
class DragImageWindow final : public QWidget {
 public:
  explicit DragImageWindow(QImage image)
      : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                             Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint),
        m_image(std::move(image)) {
    setObjectName(QStringLiteral("KelDragImage"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(m_image.size());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Source mode writes the image's alpha as it is instead of blending it with what the window
    // held.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, m_image);
  }

 private:
  QImage m_image;
};

struct Drag {
  HIMAGELIST list = nullptr;  // the temporary list with the one image
  POINT hotspot{0, 0};
  POINT position{0, 0};       // on the screen
  POINT origin{0, 0};         // of the coordinates DragEnter and DragMove are given in
  bool entered = false;
  bool shown = true;
  std::unique_ptr<DragImageWindow> window;
};

Drag*& Current() {
  static Drag* drag = nullptr;
  return drag;
}

void Place(Drag& d) {
  if (!d.window) return;
  // The hotspot lands on the pointer: position (300, 200) with hotspot (16, 16) puts the window at
  // (284, 184).
  d.window->move(d.position.x - d.hotspot.x, d.position.y - d.hotspot.y);
  d.window->setVisible(d.entered && d.shown);
}

}  // namespace

BOOL ImageList_BeginDrag(HIMAGELIST list, int index, int dxHotspot, int dyHotspot) {
  const QImage image = kel::gdi::ImageListImage(list, index);
  // Tested before ImageList_EndDrag, so a bad index leaves a running drag alone.
  if (image.isNull()) return FALSE;
  ImageList_EndDrag();
  auto* d = new Drag;
  d->list = ImageList_Create(image.width(), image.height(), ILC_COLOR32, 1, 0);
  HICON icon = ImageList_GetIcon(list, index, 0);
  ImageList_AddIcon(d->list, icon);
  if (icon) DestroyIcon(icon);
  d->hotspot = POINT{dxHotspot, dyHotspot};
  d->window = std::make_unique<DragImageWindow>(image);
  Current() = d;
  return TRUE;
}

BOOL ImageList_DragEnter(HWND lock, int x, int y) {
  Drag* d = Current();
  if (!d) return FALSE;
  RECT rc{};
  // Without a window rc stays zero, and x and y count as screen coordinates.
  if (lock) ::GetWindowRect(lock, &rc);
  d->origin = POINT{rc.left, rc.top};
  d->position = POINT{d->origin.x + x, d->origin.y + y};
  d->entered = true;
  Place(*d);
  return TRUE;
}

BOOL ImageList_DragMove(int x, int y) {
  Drag* d = Current();
  if (!d) return FALSE;
  d->position = POINT{d->origin.x + x, d->origin.y + y};
  Place(*d);
  return TRUE;
}

BOOL ImageList_DragShowNolock(BOOL show) {
  Drag* d = Current();
  if (!d) return FALSE;
  d->shown = show != FALSE;
  Place(*d);
  return TRUE;
}

BOOL ImageList_DragLeave(HWND) {
  Drag* d = Current();
  if (!d) return FALSE;
  d->entered = false;
  Place(*d);
  return TRUE;
}

void ImageList_EndDrag() {
  // Current() is cleared first, so it never points at a freed Drag.
  Drag* d = std::exchange(Current(), nullptr);
  if (!d) return;
  ImageList_Destroy(d->list);
  delete d;
}

HIMAGELIST ImageList_GetDragImage(POINT* position, POINT* hotspot) {
  Drag* d = Current();
  if (!d) return nullptr;
  if (position) *position = d->position;
  if (hotspot) *hotspot = d->hotspot;
  // The list still belongs to the drag; ImageList_EndDrag destroys it.
  return d->list;
}
