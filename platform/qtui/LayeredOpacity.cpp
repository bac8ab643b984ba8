// A layered window's alpha on screen: the widget of a top-level window takes it as
// its window opacity (platform/win/LayeredWindow.h keeps the value).
#include <QWidget>

#include "platform/qtui/Presenter.h"
#include "platform/win/LayeredWindow.h"

namespace kel::qtui {
namespace {

void ApplyAlpha(HWND hwnd, BYTE alpha) {
  if (QWidget* widget = WidgetOf(hwnd)) widget->setWindowOpacity(alpha / 255.0);
}

[[maybe_unused]] const bool g_installed = (kel::win::SetLayeredApplier(&ApplyAlpha), true);

}  // namespace
}  // namespace kel::qtui
