/*
 * Lets the user view, add, change and delete the servers held by the data manager. CServersList
 * shows them as rows and CServersCbo as combo box items; both store the server id as item data, so
 * actions work from ids and not from positions. A double click or ModifySelected goes through
 * Modify to ShowServerDlg, which runs CServerPropDlg on one server, and the list is refilled only
 * if that ends with OK. Data manager errors are caught here and shown or logged.
 */
#include "kelmirshare/dialogs/ServersDlg.h"

#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/gdi/ImageList.h"

namespace {

constexpr int kColumnTitles = 2160;
constexpr int kImages = 230;
constexpr COLORREF kImagesMask = 0x808000;
// Zero-based index into the image list made from kImages; FillItems puts it in the third column of
// the default server's row.
constexpr int kDefaultMark = 1;
constexpr int kMsgDelete = 1508, kMsgLastServer = 1539, kMsgNoAddress = 1538, kMsgNoName = 1029, kMsgNoPassword = 1097;
// Shown in the password field when a password is stored, so that the real one is not put into the
// control. OnOK compares against it to see whether the field was left alone.
constexpr char16_t kStoredPassword[] = u"????";

}  // namespace

// ---- CServersList

CServersList::~CServersList() {
  if (m_images) ImageList_Destroy(m_images);
}

// Sets up columns and images once the window is attached, but adds no rows; that takes a separate
// call of FillItems.
CServersList& CServersList::operator=(HWND hwnd) {
  if (SubclassWindow(hwnd)) Init();
  return *this;
}

void CServersList::Init() {
  // The mask of all ones replaces the whole extended style. Subitem images are needed for the mark
  // in the third column.
  SetExtendedListViewStyle(LVS_EX_SUBITEMIMAGES, 0xFFFFFFFFu);
  const CStringResArray titles(kColumnTitles, true);
  const int formats[] = {LVCFMT_LEFT, LVCFMT_LEFT, LVCFMT_CENTER | LVCFMT_BITMAP_ON_RIGHT};
  const int widths[] = {3, 2, 1};
  for (int c = 0; c < 3; ++c) {
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = formats[c];
    column.cx = widths[c];
    const CString title = titles[static_cast<size_t>(c)];
    column.pszText = const_cast<LPWSTR>(title.GetString());
    column.iSubItem = c;
    InsertColumn(c, &column);
  }
  m_images = KelmirGUIPrimitives::CreateImlFromBitmap(kImages, 16, 16, kImagesMask);
  SetImageList(m_images, LVSIL_SMALL);
}

void CServersList::FillItems() {
  // Has to be read before DeleteAllItems wipes the selection. Without exactly one selected row it
  // is -1, and the first row gets selected. If the remembered server is gone, as after a deletion,
  // its row is not found and nothing is selected.
  const long remembered = GetSelectedCount() == 1 ? static_cast<long>(GetItemData(GetNextItem(-1, LVNI_SELECTED))) : -1;
  DeleteAllItems();
  try {
    const long defaultId = m_man.GetDefaultServer();
    QelDataMan::MServerEnumPtr servers = m_man.GetServers()->GetEnumerator();
    for (servers->Reset(); servers->MoveNext();) {
      const QelDataMan::MServerEx& server = *servers->GetCurrent();
      const int row = InsertItem(GetItemCount(), server.GetName(), -1);
      SetItemData(row, static_cast<DWORD_PTR>(server.ServerID));
      SetItemText(row, 1, server.GetServer());
      if (server.ServerID == defaultId) SetItemImage(row, 2, kDefaultMark);
    }
    const int select = remembered > 0 ? static_cast<int>(FindItemByData(remembered)) : 0;
    if (select >= 0 && select < GetItemCount()) SelectItem(select);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  FitColumns(-1);
}

// Acts on exactly one selected row with a positive id. The row count is tested after the user has
// said yes, and the last server in the list is refused, so one remains.
void CServersList::DeleteSelected() {
  if (GetSelectedCount() != 1) return;
  const long id = static_cast<long>(GetItemData(GetNextItem(-1, LVNI_SELECTED)));
  if (id < 1) return;
  if (ShowQuestion(kMsgDelete) != IDYES) return;
  if (GetItemCount() <= 1) {
    ShowError(kMsgLastServer);
    return;
  }
  try {
    m_man.GetServers()->Remove(id);
    FillItems();
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

void CServersList::Modify(int serverId) {
  if (ShowServerDlg(m_man, serverId)) FillItems();
}

void CServersList::ModifySelected() {
  if (GetSelectedCount() != 1) return;
  const long id = static_cast<long>(GetItemData(GetNextItem(-1, LVNI_SELECTED)));
  if (id > 0) Modify(static_cast<int>(id));
}

LRESULT CServersList::OnDblClk(int, LPNMHDR hdr, BOOL&) {
  const auto* item = reinterpret_cast<const NMITEMACTIVATE*>(hdr);
  // iItem is -1 when the double click hits no row.
  if (item->iItem >= 0) Modify(static_cast<int>(GetItemData(item->iItem)));
  return 0;
}

// ---- CServersCbo

CServersCbo& CServersCbo::operator=(HWND hwnd) {
  m_hWnd = hwnd;
  try {
    QelDataMan::MServerEnumPtr servers = m_man.GetServers()->GetEnumerator();
    for (servers->Reset(); servers->MoveNext();) {
      const QelDataMan::MServerEx& server = *servers->GetCurrent();
      const LRESULT index = ::SendMessageW(hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(server.GetName().GetString()));
      // CB_ADDSTRING returns the position actually used, which in a sorted box need not be the
      // last, or a negative value on failure.
      if (index >= 0) ::SendMessageW(hwnd, CB_SETITEMDATA, static_cast<WPARAM>(index), server.ServerID);
    }
    const long defaultId = m_man.GetDefaultServer();
    const int count = static_cast<int>(::SendMessageW(hwnd, CB_GETCOUNT, 0, 0));
    // The default is searched for by id once all items are in, since later insertions could have
    // moved it. If it is absent, no item is selected here.
    for (int i = 0; i < count; ++i)
      if (static_cast<long>(::SendMessageW(hwnd, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == defaultId)
        ::SendMessageW(hwnd, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  return *this;
}

int CServersCbo::GetCurServerID() const {
  const LRESULT sel = m_hWnd ? ::SendMessageW(m_hWnd, CB_GETCURSEL, 0, 0) : CB_ERR;
  // No window and no selection both end here, so callers must expect -1.
  if (sel < 0) return -1;
  return static_cast<int>(::SendMessageW(m_hWnd, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
}

// ---- the server dialog

LRESULT CServerPropDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  CenterWindow(GetParent());
  // Setting the login text raises a change notification. The flag keeps OnLoginChange from taking
  // it for an edit by the user.
  m_filling = true;
  ::SetDlgItemTextW(m_hWnd, kName, m_server.GetName());
  ::SetDlgItemTextW(m_hWnd, kAddress, m_server.GetServer());
  ::SetDlgItemTextW(m_hWnd, kLogin, m_server.GetLogin());
  try {
    // A server without a positive id cannot be the default. If the query fails, the box stays
    // unchecked and the dialog still opens.
    if (m_server.ServerID > 0 && m_server.ServerID == m_man.GetDefaultServer()) CheckDlgButton(kDefault, BST_CHECKED);
  } catch (const mySTL::Error&) {
    LogCaughtError("server dialog: checking the default server");
  }
  ::SetDlgItemTextW(m_hWnd, kPassword, m_server.GetPassword().IsEmpty() ? u"" : kStoredPassword);
  m_filling = false;
  return TRUE;
}

// Offers the address as the name when the name is still empty; a name already typed is kept.
LRESULT CServerPropDlg::OnAddressLeft(WORD, WORD, HWND, BOOL&) {
  if (GetDlgItemText(kName).IsEmpty()) ::SetDlgItemTextW(m_hWnd, kName, GetDlgItemText(kAddress));
  return 0;
}

LRESULT CServerPropDlg::OnLoginChange(WORD, WORD, HWND, BOOL&) {
  // A changed login always needs its password typed again.
  if (!m_filling) ::SetDlgItemTextW(m_hWnd, kPassword, u"");
  return 0;
}

// The false result lets OnOK return this call directly as its own 0, with the dialog still open.
bool CServerPropDlg::Refuse(int control, int messageId) {
  ShowError(messageId);
  ::SetFocus(GetDlgItem(control));
  return false;
}

// Checks address, name and password in that order and stops at the first that fails. A password is
// demanded only when a login is given.
LRESULT CServerPropDlg::OnOK(WORD, WORD, HWND, BOOL&) {
  if (GetDlgItemTextTrim(kAddress).IsEmpty()) return Refuse(kAddress, kMsgNoAddress);
  if (GetDlgItemTextTrim(kName).IsEmpty()) return Refuse(kName, kMsgNoName);
  const CString password = GetDlgItemText(kPassword);
  if (!GetDlgItemText(kLogin).IsEmpty() && password.IsEmpty()) return Refuse(kPassword, kMsgNoPassword);
  try {
    m_server.SetName(GetDlgItemText(kName));
    m_server.SetServer(GetDlgItemText(kAddress));
    // A field still holding kStoredPassword means the login was not edited either, because
    // OnLoginChange empties the password. Both are then left as they are.
    if (password != kStoredPassword) {
      CString login = GetDlgItemText(kLogin);
      login.MakeLower();
      m_server.GetServIdent().SetLogin(login);
      m_server.SetPasswordUser(password);
    }
    // Saving comes first, so the id made default is that of a server already stored. An unchecked
    // box does not take the default away.
    m_server.Update();
    if (IsDlgButtonChecked(kDefault) == BST_CHECKED) m_man.SetDefaultServer(m_server.ServerID);
    EndDialog(IDOK);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    // A failed save also closes the dialog; ShowServerDlg reports it as false, just like a cancel.
    EndDialog(IDABORT);
  }
  return 0;
}

// Reads the server by id before showing anything. A failed read or an id of 0 or less shows error
// 12010 and opens no dialog.
bool ShowServerDlg(const QelDataMan::MManagerEx& man, int serverId) {
  try {
    QelDataMan::MServerEx server(&man);
    if (!man.GetServers()->Read(serverId, server) || server.ServerID <= 0) {
      ShowInfo(KelmirShare::QelErrDataMan(12010, static_cast<const _com_error*>(nullptr), u"Servers", serverId));
      return false;
    }
    CServerPropDlg dialog(man, server);
    return dialog.DoModal(::GetActiveWindow()) == IDOK;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

// newId may be null. It is written only after OK, when the server has been saved, and is otherwise
// left untouched.
bool ShowServerDlg(const QelDataMan::MManagerEx& man, int* newId) {
  try {
    QelDataMan::MServerEx server(&man);
    man.GetServers()->New(server);
    CServerPropDlg dialog(man, server);
    if (dialog.DoModal(::GetActiveWindow()) != IDOK) return false;
    if (newId) *newId = static_cast<int>(server.ServerID);
    return true;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}
