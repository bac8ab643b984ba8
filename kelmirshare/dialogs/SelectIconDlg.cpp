// The icon selection dialog: see SelectIconDlg.h.
#include "kelmirshare/dialogs/SelectIconDlg.h"

#include "kelmirshare/dialogs/FileDialogEx.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "platform/gdi/Gdi.h"
#include "platform/shell/ShellInfo.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"
#include "platform/win/controls/UserDefs.h"

namespace {
constexpr int kItemMargin = 4;  // the item is the icon plus 4 pixels each way
constexpr int kIconOffset = 2;
}  // namespace

// A null path counts as empty. m_initialPath is copied from m_icon, which works because m_icon is
// declared first in the class. OnCancel needs this copy, since LoadIcons overwrites m_icon.
MSelectIconDlg::MSelectIconDlg(LPCWSTR path, bool showNone)
    : m_icon(path ? path : u""), m_initialPath(m_icon), m_showNone(showNone) {}

MSelectIconDlg::~MSelectIconDlg() {
  if (m_images) ImageList_Destroy(m_images);
}

LRESULT MSelectIconDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  CenterWindow(GetParent());
  m_list = GetDlgItem(kList);
  // Created once and kept until the destructor frees it, so running the dialog again reuses the
  // same image list.
  if (!m_images)
    m_images = ImageList_Create(::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), ILC_COLOR32 | ILC_MASK,
                                0, 10);
  if (m_showNone) ::ShowWindow(GetDlgItem(kNoIcon), SW_SHOW);
  if (!m_icon.IsEmpty()) LoadIcons(m_icon);
  return TRUE;
}

// Rows and images are emptied together because OnDrawItem uses the row number as the image index.
void MSelectIconDlg::ClearIcons() {
  if (m_list) ::SendMessageW(m_list, LB_SETCOUNT, 0, 0);
  if (m_images) ImageList_RemoveAll(m_images);
}

// Works in two passes: ExtractIconExW with index -1 only reports how many icons there are, then
// each large icon is extracted into the image list. The row count is set last, when the images are
// in place. A file with no icons gives an empty list.
void MSelectIconDlg::LoadIcons(const CString& path) {
  m_icon = path;
  // This has to come before any image is added, because the change notification runs ClearIcons
  // and would wipe them.
  SetDlgItemText(kPath, path.GetString());  // empties the list (EN_CHANGE)
  const UINT count = ::ExtractIconExW(path.GetString(), -1, nullptr, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    HICON icon = nullptr;
    if (::ExtractIconExW(path.GetString(), static_cast<int>(i), &icon, nullptr, 1) && icon) {
      // The image list keeps its own copy, so the extracted handle is destroyed at once and does
      // not leak.
      ImageList_AddIcon(m_images, icon);
      ::DestroyIcon(icon);
    }
  }
  if (m_list) ::SendMessageW(m_list, LB_SETCOUNT, count, 0);
}

int MSelectIconDlg::GetIconCount() const {
  return m_list ? static_cast<int>(::SendMessageW(m_list, LB_GETCOUNT, 0, 0)) : 0;
}

LRESULT MSelectIconDlg::OnMeasureItem(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
  if (wParam != kList || !mis) {
    handled = FALSE;
    return 0;
  }
  // With 32 pixel icons a cell is 36 by 36, and the drawing offset of 2 centres the icon in it.
  mis->itemWidth = static_cast<UINT>(::GetSystemMetrics(SM_CXICON) + kItemMargin);
  mis->itemHeight = static_cast<UINT>(::GetSystemMetrics(SM_CYICON) + kItemMargin);
  return TRUE;
}

LRESULT MSelectIconDlg::OnDrawItem(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
  if (wParam != kList || !dis) {
    handled = FALSE;
    return 0;
  }
  // An item id of -1 arrives when the list is empty but has the focus; there is no image to draw
  // then.
  if (static_cast<int>(dis->itemID) < 0) return TRUE;
  ::FillRect(dis->hDC, &dis->rcItem, ::GetSysColorBrush((dis->itemState & ODS_SELECTED) ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  ImageList_Draw(m_images, static_cast<int>(dis->itemID), dis->hDC, dis->rcItem.left + kIconOffset,
                 dis->rcItem.top + kIconOffset, ILD_TRANSPARENT);
  return TRUE;
}

LRESULT MSelectIconDlg::OnPathChange(WORD, WORD, HWND, BOOL&) {
  ClearIcons();
  return 0;
}

LRESULT MSelectIconDlg::OnBrowse(WORD, WORD, HWND, BOOL&) {
  CFileDialogEx dialog(TRUE, OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST, ::GetActiveWindow());
  dialog.SetFilter(u"Icon Files|*.ico;*.exe;*.dll");
  CString current = GetDlgItemText(kPath);
  // At most 259 characters are passed on, which leaves room for the terminating null within
  // MAX_PATH.
  if (current.GetLength() > MAX_PATH - 1) current = current.Left(MAX_PATH - 1);
  dialog.SetFileName(current.GetString());
  if (dialog.DoModal(::GetActiveWindow()) == IDOK) LoadIcons(CString(dialog.m_szFileName));
  return 0;
}

LRESULT MSelectIconDlg::OnOK(WORD, WORD, HWND, BOOL&) {
  const int selected = m_list ? static_cast<int>(::SendMessageW(m_list, LB_GETCURSEL, 0, 0)) : LB_ERR;
  // LB_ERR is -1, so this covers both no selection and no list window.
  if (selected < 0) {
    ShowError(m_hWnd, 1529);
    return 0;
  }
  // Any edit of the path empties the list, so a selected row belongs to the path shown. Row 2 of
  // a.dll gives "a.dll,2".
  m_icon.Format(u"%s,%d", GetDlgItemText(kPath).GetString(), selected);
  EndDialog(IDOK);
  return 0;
}

LRESULT MSelectIconDlg::OnNoIcon(WORD, WORD, HWND, BOOL&) {
  m_icon.Empty();
  // The separate result code lets a caller tell this empty answer from a cancelled dialog.
  EndDialog(kNoIcon);
  return 0;
}

LRESULT MSelectIconDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  m_icon = m_initialPath;
  EndDialog(IDCANCEL);
  return 0;
}
