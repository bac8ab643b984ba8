// The popup-menu service on screen: a QMenu built from the menu's snapshot, shown
// modally at the requested point (TPM_ alignment and the exclusion rectangle honoured
// as far as the position goes) on the GUI thread. Texts keep their '&' mnemonic (Qt
// reads it alike) and their '\t' shortcut part; greyed items are shown disabled,
// checked ones with their check or radio mark, the default item in bold. Only an
// enabled command item can be chosen; anything else (Escape, a click elsewhere) is no
// choice. Off the GUI thread the menu cannot be shown and nothing is chosen.
//
// A menu the desktop shows itself (the exported menu of a StatusNotifier tray item)
// is filled by the next TrackPopup instead (ExportNextPopupMenu): nothing shows and
// nothing is chosen then; a choice made later in the desktop's menu is posted to the
// menu's owner as WM_COMMAND.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <utility>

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

// One axis of the menu's place on the screen: a menu that runs past the screen's far
// edge opens on the other side of the point, as the platform's menus do; one that
// fits neither side is pushed inside the screen.
int FitAxis(int placed, int point, int length, int low, int high) {
  if (placed + length > high) placed = point - length;
  if (placed < low) placed = point + length <= high ? point : low;
  return std::max(low, std::min(placed, high - length));
}

// Where the menu goes: at the point as the flags align it, kept on the screen. The
// pointer never lies over one of its items (the release of the button that opened a
// context menu would choose that item): a menu that had to cover the point moves
// beside it.
QPoint Fit(const QPoint& at, const QSize& size, UINT flags) {
  QPoint p = Place(at, size, flags);
  const QScreen* screen = QGuiApplication::screenAt(at);
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return p;
  const QRect room = screen->availableGeometry();
  p.setX(FitAxis(p.x(), at.x(), size.width(), room.left(), room.right() + 1));
  p.setY(FitAxis(p.y(), at.y(), size.height(), room.top(), room.bottom() + 1));
  if (QRect(p, size).adjusted(1, 1, -1, -1).contains(at)) {
    if (at.x() + 1 + size.width() <= room.right() + 1)
      p.setX(at.x() + 1);
    else if (at.x() - size.width() >= room.left())
      p.setX(at.x() - size.width());
  }
  return p;
}

QPointer<QMenu> g_exportInto;

// Every command item of the menu and its submenus posts its id to the owner.
void PostChoices(QMenu* menu, HWND owner) {
  for (QAction* action : menu->actions()) {
    if (action->menu()) {
      PostChoices(action->menu(), owner);
    } else if (!action->isSeparator()) {
      const UINT id = action->data().toUInt();
      QObject::connect(action, &QAction::triggered, action, [owner, id] {
        if (id && IsWindow(owner)) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(id, 0), 0);
      });
    }
  }
}

class QtMenuService : public kel::ui::MenuService {
 public:
  UINT TrackPopup(const kel::ui::PopupMenuRequest& request) override {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread() || request.items.empty()) return 0;
    if (QPointer<QMenu> exported = std::exchange(g_exportInto, nullptr)) {
      exported->clear();
      Fill(exported, request.items);
      PostChoices(exported, request.owner);
      return 0;
    }
    QMenu menu;
    menu.setObjectName(QStringLiteral("KelPopupMenu"));
    Fill(&menu, request.items);
    const QSize size = menu.sizeHint();
    QPoint at = Fit(QPoint(request.pt.x, request.pt.y), size, request.flags);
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

void ExportNextPopupMenu(QMenu* into) { g_exportInto = into; }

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
