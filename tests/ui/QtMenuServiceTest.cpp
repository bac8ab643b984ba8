// Tracked popup menus on screen: TrackPopupMenu shows a QMenu built from the menu as
// the caller left it, and the item the user picks comes back as the command.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/win/Menu.h"
#include "platform/win/Window.h"
#include "platform/win/WindowUi.h"

namespace {

QAction* Find(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

// The user moves to the action and presses Enter.
void Pick(QMenu* menu, QAction* action) {
  menu->setActiveAction(action);
  QTest::keyClick(menu, Qt::Key_Return);
}

// Tracks the menu with TPM_RETURNCMD while the driver acts on the shown QMenu.
UINT Track(HMENU menu, const std::function<void(QMenu*)>& driver) {
  // Waits for the menu to show (at most two seconds), then drives it.
  auto* poll = new QTimer;
  int tries = 0;
  QObject::connect(poll, &QTimer::timeout, [poll, driver, tries]() mutable {
    auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!shown && ++tries < 400) return;
    poll->stop();
    poll->deleteLater();
    if (shown) driver(shown);
    else ADD_FAILURE() << "no menu shown";
  });
  poll->start(5);
  HWND owner = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, 100, 100, 0, owner, nullptr));
  DestroyWindow(owner);
  return chosen;
}

TEST(QtMenuService, TheShownMenuMirrorsTheItemsAndReturnsThePickedCommand) {
  HMENU sub = CreatePopupMenu();
  AppendMenuW(sub, MF_STRING, 20, u"Deep");
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 10, u"&Open\tCtrl+O");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING | MF_GRAYED, 11, u"Grey");
  AppendMenuW(menu, MF_STRING | MF_CHECKED, 12, u"Checked");
  AppendMenuW(menu, MF_STRING, 13, u"Default");
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"More");
  SetMenuDefaultItem(menu, 13, FALSE);

  EXPECT_EQ(Track(menu,
                  [](QMenu* m) {
                    ASSERT_EQ(m->actions().size(), 6);
                    EXPECT_TRUE(m->actions()[1]->isSeparator());
                    QAction* open = Find(m, QStringLiteral("&Open\tCtrl+O"));
                    ASSERT_TRUE(open);
                    EXPECT_FALSE(Find(m, QStringLiteral("Grey"))->isEnabled());
                    EXPECT_TRUE(Find(m, QStringLiteral("Checked"))->isChecked());
                    EXPECT_TRUE(Find(m, QStringLiteral("Default"))->font().bold());
                    EXPECT_TRUE(Find(m, QStringLiteral("More"))->menu());
                    Pick(m, open);
                  }),
            10u);
  EXPECT_EQ(Track(menu, [](QMenu* m) { QTest::keyClick(m, Qt::Key_Escape); }), 0u) << "closed without a choice";
  EXPECT_EQ(Track(menu,
                  [](QMenu* m) {
                    Pick(m, Find(m, QStringLiteral("Grey")));  // a disabled item does nothing
                    QTest::keyClick(m, Qt::Key_Escape);
                  }),
            0u);
  EXPECT_EQ(Track(menu,
                  [](QMenu* m) {
                    QMenu* more = Find(m, QStringLiteral("More"))->menu();
                    m->setActiveAction(more->menuAction());
                    QTest::keyClick(m, Qt::Key_Right);
                    Pick(more, Find(more, QStringLiteral("Deep")));
                  }),
            20u);
  DestroyMenu(menu);
}

}  // namespace
