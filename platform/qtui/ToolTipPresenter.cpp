// The tooltip control on screen: a frameless tip window of its own, shown, moved and
// filled as the control's state says (GetTipView), never from Qt's QToolTip, whose
// tools, tracking and text requests work differently. The window's own widget stays
// an empty hidden one (the control is never shown through the kernel); the tip is a
// separate top-level widget named "KelToolTip" carrying the control's handle.
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QVariant>
#include <QWidget>

#include "platform/gdi/Gdi.h"
#include "platform/qtui/Presenter.h"
#include "platform/qtui/QtText.h"
#include "platform/win/controls/ControlStore.h"

namespace kel::qtui {
namespace {

using namespace kel::win::controls;

constexpr int kTipMargin = 4;
constexpr int kWideTip = 2000;  // no maximum width: one line per line of text

class TipWidget : public QWidget {
 public:
  TipWidget() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    setObjectName(QStringLiteral("KelToolTip"));
    setAttribute(Qt::WA_ShowWithoutActivating);
  }
  void SetText(const QString& text, int maxWidth) {
    m_text = text;
    const QFontMetrics fm(font());
    const int wrap = maxWidth > 0 ? maxWidth - 2 * kTipMargin : kWideTip;
    const QRect r = fm.boundingRect(QRect(0, 0, wrap, 100000), Qt::TextWordWrap | Qt::AlignLeft, text);
    resize(r.width() + 2 * kTipMargin, r.height() + 2 * kTipMargin);
    update();
  }
  const QString& Text() const { return m_text; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), SystemColor(COLOR_INFOBK));
    p.setPen(SystemColor(COLOR_WINDOWFRAME));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(SystemColor(COLOR_INFOTEXT));
    p.drawText(rect().adjusted(kTipMargin, kTipMargin, -kTipMargin, -kTipMargin), Qt::TextWordWrap | Qt::AlignLeft, m_text);
  }

 private:
  QString m_text;
};

class ToolTipPresenter : public Presenter, public StoreObserver {
 public:
  explicit ToolTipPresenter(HWND hwnd) : Presenter(hwnd), m_placeholder(new QWidget), m_tip(new TipWidget) {
    m_tip->setProperty("kelHwnd", QVariant::fromValue(reinterpret_cast<quintptr>(hwnd)));
    SetStoreObserver(hwnd, this);
  }
  ~ToolTipPresenter() override {
    SetStoreObserver(Hwnd(), nullptr);
    delete m_tip;
    delete m_placeholder;
  }
  QWidget* Widget() const override { return m_placeholder; }

  void OnStoreChange(HWND, const StoreChange& change) override {
    if (change.kind != StoreEvent::Tip) return;
    TipView view;
    if (!GetTipView(Hwnd(), &view) || !view.visible) {
      m_tip->hide();
      return;
    }
    m_tip->SetText(QString::fromUtf16(view.text.data(), static_cast<qsizetype>(view.text.size())), view.maxWidth);
    m_tip->move(view.pos.x, view.pos.y);
    m_tip->show();
  }

 private:
  QWidget* m_placeholder;
  TipWidget* m_tip;
};

Presenter* MakeTip(HWND hwnd, const CREATESTRUCTW&, QWidget*) { return new ToolTipPresenter(hwnd); }

[[maybe_unused]] const bool g_toolTipRegistered = RegisterPresenter(TOOLTIPS_CLASSW, &MakeTip);

}  // namespace
}  // namespace kel::qtui
