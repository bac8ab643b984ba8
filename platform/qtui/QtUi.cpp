#include "platform/qtui/QtUi.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include "platform/qtui/GdiInternal.h"

namespace kel::qtui {

void InstallBackend();  // QtBackend.cpp
void InstallDesktopServices();  // DesktopServices.cpp
void RemoveDesktopServices();
void RemoveBackend();

namespace {
QApplication* g_app = nullptr;

// Fusion, with the focus mark on every control that has the keyboard. The toolkit
// draws it only once its own Tab key moved the focus in the window; here the dialog
// manager moves the focus itself (and a click gives it too, as on the platform, where
// the focused button, box or list shows it), so the mark follows the focus alone.
class FocusMarkStyle final : public QProxyStyle {
 public:
  explicit FocusMarkStyle(QStyle* base) : QProxyStyle(base) {}
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    QProxyStyle::drawPrimitive(element, Marked(option), painter, widget);
  }
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    QProxyStyle::drawControl(element, Marked(option), painter, widget);
    // A push button with the keyboard shows a dotted rectangle inside its frame, as
    // the platform's buttons do: the style's highlighted outline alone is the default
    // button's look too, so the default button never showed that it had the keyboard.
    if (element == CE_PushButton && option && (option->state & State_HasFocus) && option->rect.width() > 10 &&
        option->rect.height() > 10) {
      painter->save();
      painter->setPen(QPen(option->palette.color(QPalette::ButtonText), 1, Qt::DotLine));
      painter->setBrush(Qt::NoBrush);
      painter->drawRect(option->rect.adjusted(4, 4, -5, -5));
      painter->restore();
    }
  }
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override {
    QProxyStyle::drawComplexControl(control, static_cast<const QStyleOptionComplex*>(Marked(option)), painter, widget);
  }

 private:
  // The option of a drawing is the caller's own (made for this one paint): the focus
  // it carries counts as the keyboard's.
  static const QStyleOption* Marked(const QStyleOption* option) {
    if (option && (option->state & State_HasFocus))
      const_cast<QStyleOption*>(option)->state |= State_KeyboardFocusChange;
    return option;
  }
};
}  // namespace

void InitApplication(int& argc, char** argv) {
  if (g_app) return;
  if (auto* style = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(new FocusMarkStyle(style));
  g_app = new QApplication(argc, argv);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  QApplication::setFont(font);
  kel::gdi::ApplySystemPalette();
  InstallBackend();
  InstallDesktopServices();
}

bool HasApplication() { return g_app != nullptr; }

void ShutdownApplication() {
  RemoveDesktopServices();
  RemoveBackend();
  delete g_app;
  g_app = nullptr;
}

}  // namespace kel::qtui
