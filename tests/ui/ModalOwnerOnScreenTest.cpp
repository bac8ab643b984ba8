// A modal dialog on screen while its owner is disabled: owned windows are Qt children
// of their owner, and Qt disables child windows with their parent, so without care the
// dialog's widgets were disabled too and a real X server gave them no keys. Dialog 100
// of KelTestRes: edit 1001 first, check box 1005, a pane of class "KelTestPane".
#include <gtest/gtest.h>

#include <QWidget>

#include "platform/qtui/Presenter.h"
#include "platform/win/Dialog.h"

namespace {

HMODULE OwnerTestRes() {
  static HMODULE res = LoadLibraryW(u"KelTestRes.dll");
  return res;
}

void OwnerRegisterPane() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"KelTestPane";
  RegisterClassW(&wc);  // the dialog tests may have registered it already
}

// How the widgets were while the dialogs ran (each dialog posts WM_APP to itself from
// WM_INITDIALOG, so the state is read inside its modal loop).
struct OnScreen {
  HWND owner = nullptr;
  HWND outer = nullptr;
  bool ownerEnabled = true;
  bool outerEnabled = false;
  bool editEnabled = false;
  bool editHasQtFocus = false;
  bool innerEnabled = false;
  bool outerEnabledUnderInner = true;
  bool outerEnabledAfterInner = false;
  bool disabledBoxStaysDisabled = false;
};
OnScreen* g_screen = nullptr;

bool OwnerEnabled(HWND hwnd) {
  QWidget* w = kel::qtui::WidgetOf(hwnd);
  return w && w->isEnabled();
}

INT_PTR CALLBACK InnerProc(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_INITDIALOG) {
    PostMessageW(hwnd, WM_APP, 0, 0);
    return TRUE;
  }
  if (msg == WM_APP) {
    g_screen->innerEnabled = OwnerEnabled(hwnd) && OwnerEnabled(GetDlgItem(hwnd, 1001));
    g_screen->outerEnabledUnderInner = OwnerEnabled(g_screen->outer);
    EndDialog(hwnd, IDOK);
    return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK OuterProc(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  OnScreen& s = *g_screen;
  if (msg == WM_INITDIALOG) {
    PostMessageW(hwnd, WM_APP, 0, 0);
    return TRUE;
  }
  if (msg != WM_APP) return FALSE;
  s.outer = hwnd;
  HWND edit = GetDlgItem(hwnd, 1001);
  s.ownerEnabled = OwnerEnabled(s.owner);
  s.outerEnabled = OwnerEnabled(hwnd);
  s.editEnabled = OwnerEnabled(edit);
  // The widget the window gives the keys to once the screen activates it.
  s.editHasQtFocus = kel::qtui::WidgetOf(hwnd)->focusWidget() == kel::qtui::WidgetOf(edit);
  // A control the dialog disabled, then a second modal box over this one.
  EnableWindow(GetDlgItem(hwnd, 1005), FALSE);
  DialogBoxParamW(OwnerTestRes(), MAKEINTRESOURCEW(100), hwnd, InnerProc, 0);
  s.outerEnabledAfterInner = OwnerEnabled(hwnd) && OwnerEnabled(edit);
  s.disabledBoxStaysDisabled = !OwnerEnabled(GetDlgItem(hwnd, 1005));
  EndDialog(hwnd, IDOK);
  return TRUE;
}

TEST(ModalOwnerOnScreen, AModalDialogKeepsItsWidgetsEnabledAndTheFocusWhileItsOwnerIsDisabled) {
  ASSERT_NE(OwnerTestRes(), nullptr);
  OwnerRegisterPane();
  OnScreen screen;
  g_screen = &screen;
  screen.owner = CreateWindowExW(0, u"Static", u"owner", WS_OVERLAPPEDWINDOW, 10, 10, 500, 400, nullptr, nullptr,
                                 nullptr, nullptr);
  ASSERT_NE(screen.owner, nullptr);
  ShowWindow(screen.owner, SW_SHOWNORMAL);

  EXPECT_EQ(DialogBoxParamW(OwnerTestRes(), MAKEINTRESOURCEW(100), screen.owner, OuterProc, 0), IDOK);
  EXPECT_FALSE(screen.ownerEnabled) << "the owner is disabled on screen too";
  EXPECT_TRUE(screen.outerEnabled);
  EXPECT_TRUE(screen.editEnabled);
  EXPECT_TRUE(screen.editHasQtFocus) << "keys from the screen reach the first control";
  EXPECT_TRUE(screen.innerEnabled) << "a box over the dialog";
  EXPECT_FALSE(screen.outerEnabledUnderInner) << "the dialog under that box is its disabled owner";
  EXPECT_TRUE(screen.outerEnabledAfterInner);
  EXPECT_TRUE(screen.disabledBoxStaysDisabled) << "a control disabled by the dialog stays so";
  EXPECT_TRUE(OwnerEnabled(screen.owner));
  DestroyWindow(screen.owner);
  g_screen = nullptr;
}

}  // namespace
