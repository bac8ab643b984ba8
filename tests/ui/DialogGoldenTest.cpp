// Pictures of dialogs as the window layer shows them, against golden PNGs in
// tests/fixtures/ui/goldens: the preview options dialog 349 of SarvineRes, a page of
// a property sheet and a page of a wizard (KelTestRes pages 101 and 102). The
// up-down control of dialog 349 is another layer's: a stand-in class takes its place
// when that class is missing, and it is hidden for the picture either way.
// KELMIR_UPDATE_GOLDENS=1 writes the pictures instead of comparing.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "platform/qtui/Presenter.h"
#include "tests/ui/UiTestSupport.h"
#include "platform/win/PropSheet.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/support/TestSupport.h"

namespace {

using kel::test::ExpectMatchesGolden;
using kel::test::GrabWindow;

TEST(DialogGoldens, PreviewOptionsDialog) {
  HMODULE res = LoadLibraryW(u"SarvineRes.dll");
  ASSERT_NE(res, nullptr);
  HWND dialog = CreateDialogParamW(res, MAKEINTRESOURCEW(349), nullptr, nullptr, 0);
  ASSERT_NE(dialog, nullptr);
  SendDlgItemMessageW(dialog, 1154, BM_SETCHECK, 1, 0);
  SetDlgItemTextW(dialog, 1157, u"5");
  ShowWindow(dialog, SW_SHOWNORMAL);
  SetFocus(nullptr);
  ExpectMatchesGolden(GrabWindow(dialog), "goldens/dialog349.png");
  DestroyWindow(dialog);
  FreeLibrary(res);
}

INT_PTR CALLBACK PlainPage(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

// The current page of a sheet over pages 101 and 102 (the given one shown first).
void ExpectPageLooksLikeGolden(DWORD flags, UINT start, const std::string& name) {
  HMODULE res = LoadLibraryW(u"KelTestRes.dll");
  ASSERT_NE(res, nullptr);
  HPROPSHEETPAGE pages[2];
  for (int i = 0; i < 2; ++i) {
    PROPSHEETPAGEW p{};
    p.dwSize = sizeof p;
    p.hInstance = res;
    p.pszTemplate = MAKEINTRESOURCEW(101 + i);
    p.pfnDlgProc = PlainPage;
    pages[i] = CreatePropertySheetPageW(&p);
  }
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof h;
  h.dwFlags = flags | PSH_MODELESS;
  h.hInstance = res;
  h.pszCaption = u"Item";
  h.nPages = 2;
  h.nStartPage = start;
  h.phpage = pages;
  auto sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
  ASSERT_NE(sheet, nullptr);
  HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
  ASSERT_NE(page, nullptr);
  SetDlgItemTextW(page, start == 0 ? 1010 : 1020, u"Value");
  SetFocus(nullptr);
  ExpectMatchesGolden(GrabWindow(page), ("goldens/" + name + ".png").c_str());
  DestroyWindow(sheet);  // and its pages with it
  FreeLibrary(res);
}

TEST(DialogGoldens, PropertyPage) { ExpectPageLooksLikeGolden(0, 0, "propertypage101"); }

TEST(DialogGoldens, WizardPage) { ExpectPageLooksLikeGolden(PSH_WIZARD, 1, "wizardpage102"); }

}  // namespace
