// The widgets of the item-store controls (platform/win/controls): list box, combo
// box, header, list view and tree view. Each paints what the control's store holds at
// the rectangles the control itself answers (LB_GETITEMRECT, LVM_GETITEMRECT,
// TVM_GETITEMRECT), so the procedure's hit tests and the picture agree; pointer input
// goes through the kernel's input route to the procedures, which keep every answer
// and every notification. Owner draw and custom draw reach the owner with a device
// context over the widget's painter.
#include <QGuiApplication>
#include <QThread>

#include "platform/gdi/Gdi.h"
#include "platform/win/controls/ControlStore.h"

namespace kel::qtui {
namespace {

using namespace kel::win::controls;

// Labels are measured in the dialog font on the GUI thread; elsewhere (no display,
// worker threads) the controls keep their estimate.
int MeasureLabel(HWND, const char16_t* text, int length) {
  QCoreApplication* app = QGuiApplication::instance();
  if (!app || QThread::currentThread() != app->thread() || !qobject_cast<QGuiApplication*>(app)) return -1;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return -1;
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SIZE size{0, 0};
  BOOL ok = GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(text), length, &size);
  SelectObject(dc, old);
  DeleteDC(dc);
  return ok ? static_cast<int>(size.cx) : -1;
}

[[maybe_unused]] const bool g_measurer = (SetTextMeasurer(&MeasureLabel), true);

}  // namespace
}  // namespace kel::qtui
