// The popup-menu service on screen: a QMenu built from the menu's snapshot, shown
// modally at the requested point (TPM_ alignment and the exclusion rectangle honoured
// as far as the position goes) on the GUI thread. Texts keep their '&' mnemonic (Qt
// reads it alike) and their '\t' shortcut part; greyed items are shown disabled,
// checked ones with their check or radio mark, the default item in bold. Only an
// enabled command item can be chosen; anything else (Escape, a click elsewhere) is no
// choice. Off the GUI thread the menu cannot be shown and nothing is chosen.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QThread>

#include "platform/qtui/QtText.h"
#include "platform/ui/MenuService.h"
#include "platform/win/UiBackend.h"
#include "platform/win/Menu.h"

namespace kel::qtui {
namespace {

void Fill(QMenu* menu, const std::vector<kel::ui::MenuItemSnapshot>& items) {
  QActionGroup* radios = nullptr;
  for (const kel::ui::MenuItemSnapshot& item : items) {
    if (item.separator) {
      menu->addSeparator();
      radios = nullptr;
      continue;
    }
    QAction* action;
    if (item.popup) {
      QMenu* sub = menu->addMenu(ToQ(item.text));
      Fill(sub, item.submenu);
      action = sub->menuAction();
    } else {
      action = menu->addAction(ToQ(item.text));
      action->setData(static_cast<uint>(item.id));
    }
    action->setEnabled(!item.grayed);
    if (item.checked || item.radio) {
      action->setCheckable(true);
      action->setChecked(item.checked);
    }
    if (item.radio) {
      if (!radios) radios = new QActionGroup(menu);
      radios->addAction(action);
    } else {
      radios = nullptr;
    }
    if (item.isDefault) {
      QFont bold = action->font();
      bold.setBold(true);
      action->setFont(bold);
    }
  }
}

// Where the menu's top-left goes for the alignment flags.
QPoint Place(const QPoint& at, const QSize& size, UINT flags) {
  QPoint p = at;
  if (flags & TPM_RIGHTALIGN) p.rx() -= size.width();
  else if (flags & TPM_CENTERALIGN) p.rx() -= size.width() / 2;
  if (flags & TPM_BOTTOMALIGN) p.ry() -= size.height();
  else if (flags & TPM_VCENTERALIGN) p.ry() -= size.height() / 2;
  return p;
}

class QtMenuService : public kel::ui::MenuService {
 public:
  UINT TrackPopup(const kel::ui::PopupMenuRequest& request) override {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread() || request.items.empty()) return 0;
    QMenu menu;
    menu.setObjectName(QStringLiteral("KelPopupMenu"));
    Fill(&menu, request.items);
    const QSize size = menu.sizeHint();
    QPoint at = Place(QPoint(request.pt.x, request.pt.y), size, request.flags);
    if (request.hasExclude) {
      // Keep the menu off the excluded rectangle: below it, else above it.
      const QRect exclude(request.exclude.left, request.exclude.top, request.exclude.right - request.exclude.left,
                          request.exclude.bottom - request.exclude.top);
      if (QRect(at, size).intersects(exclude)) at.setY(exclude.bottom() + 1);
    }
    QPointer<QAction> chosen = menu.exec(at);
    // The menu had the keyboard: a modifier released meanwhile (the Alt of Alt+F) is up.
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    kel::win::ReleaseModifiersNotHeld(held & Qt::ShiftModifier, held & Qt::ControlModifier, held & Qt::AltModifier);
    if (!chosen || !chosen->isEnabled() || chosen->menu()) return 0;
    return chosen->data().toUInt();
  }
};

QtMenuService* g_menus = nullptr;
kel::ui::MenuService* g_previousMenus = nullptr;

}  // namespace

// Called when the application starts and ends (QtBackend.cpp).
void InstallMenuService() {
  if (g_menus) return;
  g_menus = new QtMenuService;
  g_previousMenus = kel::ui::SetMenuService(g_menus);
}

void RemoveMenuService() {
  if (!g_menus) return;
  kel::ui::MenuService* current = kel::ui::SetMenuService(g_previousMenus);
  if (current != g_menus) kel::ui::SetMenuService(current);  // someone else's is in force: keep it
  delete g_menus;
  g_menus = nullptr;
}

}  // namespace kel::qtui
