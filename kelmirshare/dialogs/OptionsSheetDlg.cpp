/*
 * Connects four property pages to the value structures of the OptionsSheet namespace. The
 * inherited activation handlers drive each page: DataExchange fills the controls from Load, and
 * when the page is left DataCheck must agree before DataExchange saves what the controls hold.
 * Storing therefore happens page by page, not in one step for the whole sheet. The account and
 * connection pages also share the caller's manager, through which the server list and the
 * appointment sync act directly.
 */
#include "kelmirshare/dialogs/OptionsSheetDlg.h"

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/KelmirHelp.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/QuandelClient.h"
#include "kelmirshare/services/SyncFactory.h"
#include "kelmirshare/sync/SyncEx.h"
#include "platform/shell/ShellOpen.h"
#include "platform/win/Keyboard.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/MoreCtrls.h"

namespace {

constexpr int kCaption = 2038;
constexpr int kAccountInfoPage = 6001;

bool Checked(HWND page, int id) { return ::IsDlgButtonChecked(page, id) == BST_CHECKED; }
void Check(HWND page, int id, bool on) { ::CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED); }
void Enable(HWND page, int id, bool on) { ::EnableWindow(::GetDlgItem(page, id), on); }

}  // namespace

// ---- COptionsPageBase

COptionsPageBase::COptionsPageBase(unsigned resourceId) : MPropPageBase(resourceId) { m_psp.dwFlags |= PSP_HASHELP; }

void COptionsPageBase::ShowHelp() { KelmirHelp::ShowLocalKelmirHelpDlg(m_hWnd, GetResource()); }

int COptionsPageBase::TranslateAcceleratorW(MSG* msg) {
  // PSNRET_MESSAGEHANDLED ends the sheet's processing of F1 here; the 0 below leaves every other
  // message to the normal keyboard handling.
  if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_F1) {
    ShowHelp();
    return PSNRET_MESSAGEHANDLED;
  }
  return 0;
}

// ---- account

OptionsSheet::CAccountValues COptionsAccountPage::Read() const {
  return {GetDlgItemTextW(kUser), GetDlgItemTextW(kPassword)};
}

void COptionsAccountPage::DataExchange(DataExDirection dir) {
  if (dir == ddxToControls) {
    // In a single-line edit, setting the user text sends EN_CHANGE and so runs OnUserChange at
    // once. The password is written after it, so the loaded password is the one that stays.
    const OptionsSheet::CAccountValues v = OptionsSheet::CAccountValues::Load();
    ::SetDlgItemTextW(m_hWnd, kUser, v.userId);
    ::SetDlgItemTextW(m_hWnd, kPassword, v.password);
  } else {
    Read().Save();
  }
}

bool COptionsAccountPage::DataCheck() {
  // On refusal the focus goes to the password field by a posted WM_NEXTDLGCTL, so it moves after
  // the current notification has been handled. The TRUE says that wParam is a window handle, not a
  // direction.
  if (Read().Check(m_hWnd)) return true;
  ::PostMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(m_hWnd, kPassword)), TRUE);
  return false;
}

LRESULT COptionsAccountPage::OnUserChange(WORD, WORD, HWND, BOOL&) {
  OptionsSheet::CAccountValues v = Read();
  // The old password is kept for comparison: the field is written only when OnUserIdChanged
  // altered the value, so typing a user name does not keep resetting an unchanged password field.
  const CString before = v.password;
  v.OnUserIdChanged();
  if (v.password != before) ::SetDlgItemTextW(m_hWnd, kPassword, v.password);
  return 0;
}

LRESULT COptionsAccountPage::OnEditAccount(int, LPNMHDR, BOOL&) {
  try {
    QelDataMan::MServerEx server(&m_man);
    // When the default server cannot be read there is no address to open, and the click does
    // nothing.
    if (!m_man.GetServers()->Read(m_man.GetDefaultServer(), server)) return 0;
    ::ShellExecuteW(m_hWnd, u"open", OptionsSheet::AccountEditUrl(server.GetServer()), nullptr, nullptr, SW_SHOWNORMAL);
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
  return 0;
}

LRESULT COptionsAccountPage::OnInfo(int, LPNMHDR, BOOL&) {
  ::ShellExecuteW(m_hWnd, u"open", CString(CStringResource(kAccountInfoPage)), nullptr, nullptr, SW_SHOWNORMAL);
  return 0;
}

// ---- connection

void COptionsConnectionPage::InitDialog() {
  ::SendDlgItemMessageW(m_hWnd, kHoursSpin, UDM_SETRANGE32, 1, 24);
  // The list wrapper gets its window here. UpdateServerLinks and DataExchange test m_hWnd, so they
  // pass over the list while it has none.
  m_servers = ::GetDlgItem(m_hWnd, kServers);
}

void COptionsConnectionPage::UpdateServerLinks() {
  const int show = m_servers.m_hWnd && m_servers.GetSelectedCount() > 0 ? SW_SHOW : SW_HIDE;
  ::ShowWindow(::GetDlgItem(m_hWnd, kModifyServer), show);
  ::ShowWindow(::GetDlgItem(m_hWnd, kDeleteServer), show);
}

LRESULT COptionsConnectionPage::OnAddServer(int, LPNMHDR, BOOL&) {
  int id = 0;
  if (ShowServerDlg(m_man, &id)) {
    m_servers.FillItems();
    m_servers.SelectItem(-1);
    // The refill may place the new server on any row, so its row is looked up by the id received
    // from the dialog. A negative result means it is not listed, and no row is selected for it.
    const long row = m_servers.FindItemByData(id);
    if (row >= 0) m_servers.SelectItem(static_cast<int>(row));
    ::SetFocus(m_servers.m_hWnd);
    UpdateServerLinks();
  }
  return 0;
}

LRESULT COptionsConnectionPage::OnModifyServer(int, LPNMHDR, BOOL&) {
  m_servers.ModifySelected();
  return 0;
}

LRESULT COptionsConnectionPage::OnDeleteServer(int, LPNMHDR, BOOL&) {
  m_servers.DeleteSelected();
  ::SetFocus(m_servers.m_hWnd);
  UpdateServerLinks();
  return 0;
}

OptionsSheet::CConnectionValues COptionsConnectionPage::Read() const {
  OptionsSheet::CConnectionValues v;
  v.useKeProxy = Checked(m_hWnd, kUseRelay);
  v.keProxy = GetDlgItemTextW(kRelay);
  v.syncDbInstance = GetDlgItemTextW(kInstance);
  BOOL ok = FALSE;
  const UINT hours = ::GetDlgItemInt(m_hWnd, kHours, &ok, FALSE);
  // The spin range set in InitDialog does not limit typed text. Empty or non-numeric text makes ok
  // FALSE and gives 1; a typed 0 becomes 1 and a typed 30 becomes 24.
  v.hours = ok ? std::clamp(static_cast<long>(hours), 1L, 24L) : 1;
  v.outlookSync = Checked(m_hWnd, kOutlookSync);
  v.runOutlookSync = Checked(m_hWnd, kRunOutlook);
  return v;
}

void COptionsConnectionPage::UpdateEnabled() {
  Enable(m_hWnd, kRelay, Checked(m_hWnd, kUseRelay));
  const bool outlook = Checked(m_hWnd, kOutlookSync);
  for (int id : {kHours, kHoursSpin, kRunOutlook, kSyncAppointments}) Enable(m_hWnd, id, outlook);
}

LRESULT COptionsConnectionPage::OnSyncAppointments(WORD, WORD, HWND, BOOL&) {
  if (ShowQuestion(2279) != IDYES) return 0;
  CWaitMessageWnd wait(2280, m_hWnd);
  // The steps depend on their order: the plans are emptied before the sync sends anything, and the
  // task runs last. An mySTL::Error in one step skips the rest and is shown.
  try {
    m_man.CleanBusyPlan();
    QelDataMan::SyncExPtr sync = CreateSyncObject();
    sync->SyncOutlAppnts(true);
    Quandel::AGExecTask(Quandel::ttSyncOutl, -1, 0, 0);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  return 0;
}

void COptionsConnectionPage::DataExchange(DataExDirection dir) {
  if (dir == ddxToControls) {
    const OptionsSheet::CConnectionValues v = OptionsSheet::CConnectionValues::Load();
    Check(m_hWnd, kUseRelay, v.useKeProxy);
    ::SetDlgItemTextW(m_hWnd, kRelay, v.keProxy);
    ::SetDlgItemTextW(m_hWnd, kInstance, v.syncDbInstance);
    ::SetDlgItemInt(m_hWnd, kHours, static_cast<UINT>(v.hours), FALSE);
    Check(m_hWnd, kOutlookSync, v.outlookSync);
    Check(m_hWnd, kRunOutlook, v.runOutlookSync);
    // CheckDlgButton sends no click notification, so OnToggle has not run for the boxes set above;
    // the dependent fields are brought into line here, after both boxes have their state.
    UpdateEnabled();
    if (m_servers.m_hWnd) m_servers.FillItems();
    UpdateServerLinks();
  } else {
    Read().Save();
  }
}

bool COptionsConnectionPage::DataCheck() {
  if (Read().Check(true)) return true;
  ::SetFocus(::GetDlgItem(m_hWnd, kRelay));
  return false;
}

// ---- HTTP

void COptionsHttpPage::UpdateEnabled() {
  Enable(m_hWnd, kProxy, Checked(m_hWnd, kThisProxy));
  // The reuse choices are greyed for a direct connection, but their check marks stay, and
  // DataExchange stores the marked choice all the same.
  const bool reuse = !Checked(m_hWnd, kDirect);
  for (int id : {kReuse0, kReuse1, kReuse2}) Enable(m_hWnd, id, reuse);
}

void COptionsHttpPage::DataExchange(DataExDirection dir) {
  // The position in each table is the stored number: kThisProxy is proxyType 1 and kReuse2 is
  // newConnection 2. The reuse ids do not rise in that order (1294, 1293, 1295), so the number
  // cannot be worked out from the id.
  static constexpr int kTypes[] = {kSystem, kThisProxy, kDirect};
  static constexpr int kReuse[] = {kReuse0, kReuse1, kReuse2};
  if (dir == ddxToControls) {
    const OptionsSheet::CHttpValues v = OptionsSheet::CHttpValues::Load();
    Check(m_hWnd, kSSL, v.useSSL);
    Check(m_hWnd, kHangup, v.autoHangup);
    for (int i = 0; i < 3; ++i) Check(m_hWnd, kTypes[i], v.proxyType == i);
    ::SetDlgItemTextW(m_hWnd, kProxy, v.proxy);
    for (int i = 0; i < 3; ++i) Check(m_hWnd, kReuse[i], v.newConnection == i);
    UpdateEnabled();
  } else {
    OptionsSheet::CHttpValues v;
    v.useSSL = Checked(m_hWnd, kSSL);
    v.autoHangup = Checked(m_hWnd, kHangup);
    // This chain and the one for newConnection must agree with the order of the tables above. Both
    // end in 2, which is also the result when no button of the group is checked.
    v.proxyType = Checked(m_hWnd, kSystem) ? 0 : Checked(m_hWnd, kThisProxy) ? 1 : 2;
    v.proxy = GetDlgItemTextW(kProxy);
    v.newConnection = Checked(m_hWnd, kReuse0) ? 0 : Checked(m_hWnd, kReuse1) ? 1 : 2;
    v.Save();
  }
}

// ---- documents

void COptionsDocumentsPage::DataExchange(DataExDirection dir) {
  if (dir == ddxToControls) {
    const OptionsSheet::CDocumentsValues v = OptionsSheet::CDocumentsValues::Load();
    Check(m_hWnd, kDeleteAtShutdown, v.deleteDocsAtShutDown);
    Check(m_hWnd, kEditWithoutOriginal, v.allowEditWithoutOriginal);
  } else {
    OptionsSheet::CDocumentsValues v;
    v.deleteDocsAtShutDown = Checked(m_hWnd, kDeleteAtShutdown);
    v.allowEditWithoutOriginal = Checked(m_hWnd, kEditWithoutOriginal);
    v.Save();
  }
}

// ---- the sheet

COptionsSheet::COptionsSheet(QelDataMan::MManagerEx& man) : m_account(man), m_connection(man) {
  SetTitle(CString(CStringResource(kCaption)));
  m_psh.dwFlags |= PSH_HASHELP;
  // The order of this list is the order of the tabs. The pages are members of the sheet, so the
  // objects behind the created handles live as long as it does.
  for (MPropPageBase* page : std::initializer_list<MPropPageBase*>{&m_account, &m_connection, &m_http, &m_documents})
    AddPage(page->Create());
}

void ShowKelmirOptns(QelDataMan::MManagerEx& man) {
  COptionsSheet sheet(man);
  sheet.DoModal(::GetActiveWindow());
}
