/*
 * Asks which parts of a folder a change of its sharing reaches, and keeps a few program options.
 * AskFolderShareScope finds out what the folder holds, hands that to the dialog as bits, and turns
 * the boxes checked at OK into scope bits. Inside the dialog the items box depends on the
 * subfolders box, so its state is worked out again after each click there.
 */
#include "client/ShareScope.h"

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/Error.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/LayeredWindow.h"
#include "platform/win/controls/BasicControls.h"

using namespace QelDataMan;

namespace {
constexpr char16_t kOptions[] = u"Options";
}  // namespace

LRESULT CFolderShareScopeDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  CenterWindow(GetParent());
  ::SendDlgItemMessageW(m_hWnd, kIcon, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_WARNING)), 0);
  MessageBeep(MB_ICONWARNING);
  const bool subfolders = (m_exists & kHasSubfolders) != 0;
  CheckDlgButton(kSubfolders, subfolders ? BST_CHECKED : BST_UNCHECKED);
  ::EnableWindow(GetDlgItem(kSubfolders), subfolders);
  // Has to come after the subfolders box is set, because it reads that check: a folder with
  // subfolders but no items of its own still starts with the items box enabled.
  ApplyContentRule();
  // The keyboard starts on the first box offered.
  ::SetFocus(GetDlgItem(subfolders ? kSubfolders : kContent));
  // FALSE keeps the focus set above; TRUE would let the dialog manager choose the control.
  return FALSE;
}

void CFolderShareScopeDlg::ApplyContentRule() {
  const bool offered = (m_exists & kHasContent) != 0 || IsDlgButtonChecked(kSubfolders) == BST_CHECKED;
  ::EnableWindow(GetDlgItem(kContent), offered);
}

LRESULT CFolderShareScopeDlg::OnSubfolders(WORD, WORD, HWND, BOOL&) {
  ApplyContentRule();
  return 0;
}

LRESULT CFolderShareScopeDlg::OnOk(WORD, WORD, HWND, BOOL&) {
  // A disabled box keeps its check, and the check counts.
  m_checked = (IsDlgButtonChecked(kSubfolders) == BST_CHECKED ? 1 : 0) |
              (IsDlgButtonChecked(kContent) == BST_CHECKED ? 2 : 0);
  EndDialog(IDOK);
  return 0;
}

LRESULT CFolderShareScopeDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  EndDialog(IDCANCEL);
  return 0;
}

long AskFolderShareScope(MArticleEx& folder, long& flags) {
  flags = 0;
  try {
    CFolder facade(&folder);
    long exists = 0;
    if (facade.IsHasChildren()) exists |= CFolderShareScopeDlg::kHasSubfolders;
    if (facade.GetArticles(queryItems)->GetEnumeratorCount() > 0) exists |= CFolderShareScopeDlg::kHasContent;
    if (exists == 0) return 1;
    CFolderShareScopeDlg dialog(exists);
    if (dialog.DoModal(::GetActiveWindow()) != IDOK) return 2;
    const long checked = dialog.GetChecked();
    // The box numbers are the dialog's own and are translated one by one: 3 gives both scope bits,
    // 0 leaves the scope empty and still goes on.
    if (checked & 2) flags |= fcpContent;
    if (checked & 1) flags |= fcpSubfolders;
    return 1;
  } catch (const mySTL::Error&) {
    return 2;
  }
}

bool IsUseKeProxyClient() { return ReadAppLong(kOptions, u"UseKeProxy", 0) != 0; }

bool IsShowStartThemeWizard() { return ReadAppLong(kOptions, u"ShowStartThemeWizard", 1) != 0; }

void SetShowStartThemeWizard(bool show) { WriteAppLong(kOptions, u"ShowStartThemeWizard", show ? 1 : 0); }
