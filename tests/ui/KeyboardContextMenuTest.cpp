// The context menu by keyboard: Shift+F10 and the menu key ask the window with the
// keyboard for its menu at no point (-1, -1), also from a control that handles its own
// keys (a tree view); a child that does not answer passes the request to its parent.
// F10 alone is the menu bar's (a system key without Alt) and asks for no context menu.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/qtui/Presenter.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"

namespace {

std::vector<std::pair<WPARAM, LPARAM>>* g_menus = nullptr;
std::vector<UINT>* g_f10 = nullptr;

// The parent records the context menus that reach it.
LRESULT CALLBACK MenuParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CONTEXTMENU && g_menus) {
    g_menus->emplace_back(wParam, lParam);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The tree's own procedure, behind a subclass that notes how F10 comes.
WNDPROC g_treeProc = nullptr;
LRESULT CALLBACK TreeSubclass(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (wParam == VK_F10 && g_f10 && msg >= WM_KEYFIRST && msg <= WM_KEYLAST)
    g_f10->push_back(msg | ((lParam & (1L << 29)) ? 0x10000u : 0u));
  return CallWindowProcW(g_treeProc, hwnd, msg, wParam, lParam);
}

class KeyboardContextMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = &MenuParentProc;
      wc.lpszClassName = u"KelContextMenuParent";
      return RegisterClassExW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    parent = CreateWindowExW(0, u"KelContextMenuParent", u"menus", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 300,
                             200, nullptr, nullptr, nullptr, nullptr);
    tree = CreateWindowExW(0, WC_TREEVIEWW, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 200, 150, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(7)), nullptr, nullptr);
    ASSERT_TRUE(parent && tree);
    g_treeProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(tree, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TreeSubclass)));
    SetFocus(tree);
    g_menus = &menus;
    g_f10 = &f10;
  }
  void TearDown() override {
    g_menus = nullptr;
    g_f10 = nullptr;
    DestroyWindow(parent);
  }
  void Loop() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  HWND parent = nullptr, tree = nullptr;
  std::vector<std::pair<WPARAM, LPARAM>> menus;
  std::vector<UINT> f10;
};

TEST_F(KeyboardContextMenu, ShiftF10AndTheMenuKeyAskForTheMenuAtNoPoint) {
  QWidget* widget = kel::qtui::WidgetOf(tree);
  ASSERT_NE(widget, nullptr);
  const auto atNoPoint = std::make_pair(reinterpret_cast<WPARAM>(tree), static_cast<LPARAM>(-1));
  struct Case {
    const char* keys;
    bool shift;  // Shift held around the key, as a person presses it
    Qt::Key key;
    size_t menus;
  } cases[] = {
      {"Shift+F10", true, Qt::Key_F10, 1},
      {"the menu key", false, Qt::Key_Menu, 1},
      {"F10 alone", false, Qt::Key_F10, 0},
      {"Shift+F9", true, Qt::Key_F9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    menus.clear();
    if (c.shift) QTest::keyPress(widget, Qt::Key_Shift);
    QTest::keyClick(widget, c.key, c.shift ? Qt::ShiftModifier : Qt::NoModifier);
    if (c.shift) QTest::keyRelease(widget, Qt::Key_Shift, Qt::ShiftModifier);
    Loop();
    ASSERT_EQ(menus.size(), c.menus);
    if (c.menus) {
      EXPECT_EQ(menus.front(), atNoPoint) << "from the tree, at no point";
    }
    EXPECT_EQ(GetFocus(), tree) << "the keyboard stays in the tree";
  }
  // F10 comes as a system key (as on the platform), without the Alt bit.
  const std::vector<UINT> systemKey{WM_SYSKEYDOWN, WM_SYSKEYUP};
  ASSERT_GE(f10.size(), 4u);
  EXPECT_EQ(std::vector<UINT>(f10.end() - 2, f10.end()), systemKey);
}

}  // namespace
