/*
 * Prepares property sheet headers and pages for the wizards and places their window.
 */
#include "kelmirshare/dialogs/WizardSupport.h"

#include "platform/win/Window.h"

void SplitHeaderText(const CString& text, CString& title, CString& subTitle) {
  const int feed = text.Find(u'\n');
  if (feed < 0) {
    title = text;
    subTitle = CString();
    return;
  }
  title = text.Left(feed);
  subTitle = text.Mid(feed + 1);
}

// The page keeps plain pointers into both strings, so the caller must keep them alive and
// unchanged until the page has been created from the structure.
void SetPageHeader(PROPSHEETPAGEW& page, const CString& title, const CString& subTitle) {
  if (!title.IsEmpty()) {
    page.pszHeaderTitle = title.GetString();
    page.dwFlags |= PSP_USEHEADERTITLE;
  }
  page.pszHeaderSubTitle = subTitle.GetString();
  page.dwFlags |= PSP_USEHEADERSUBTITLE;
}

void SetWizard97(PROPSHEETHEADERW& header) {
  header.dwFlags |= PSH_WIZARD97 | PSH_HEADER | PSH_WATERMARK;
  header.dwFlags &= ~static_cast<DWORD>(PSH_WIZARD);
  header.dwFlags &= ~static_cast<DWORD>(PSH_USEHBMWATERMARK | PSH_USEHBMHEADER);
  header.pszbmWatermark = MAKEINTRESOURCEW(kWizardWatermark);
  header.pszbmHeader = MAKEINTRESOURCEW(kWizardHeader);
  header.pszCaption = nullptr;
}

// A hidden or minimised owner counts as none, since its rectangle is no useful place. An owner
// from 100 to 500 and a window 200 wide give x = 100 + (400 - 200) / 2 = 200.
void CenterOnOwner(HWND window) {
  RECT area{};
  HWND owner = ::GetWindow(window, GW_OWNER);
  if (!owner || !::IsWindowVisible(owner) || ::IsIconic(owner) || !::GetWindowRect(owner, &area))
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  RECT rc{};
  ::GetWindowRect(window, &rc);
  const int width = rc.right - rc.left, height = rc.bottom - rc.top;
  const int x = area.left + ((area.right - area.left) - width) / 2;
  const int y = area.top + ((area.bottom - area.top) - height) / 2;
  ::SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
