/*
 * Runs the first-start wizard: a welcome page, then an account page that takes server, login and
 * data folder. Progress is kept in the "FirstStart" setting, written as each page becomes active
 * and cleared at a successful finish, so an interrupted wizard resumes where it stopped. The
 * account page fills its fields from settings and the manager when shown. Finishing stores the
 * server choice first, then checks the login, and only after that saves the account and moves the
 * data folder.
 */
#include "quandel/FirstStartWizard.h"

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/NewVerCheck.h"
#include "kelmirshare/sync/SyncSession.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/ui/CommonDialogs.h"
#include "kelmirshare/dialogs/WizardSupport.h"

using namespace QelDataMan;

namespace {

// How to work without a theme server (the command kelmir-local-user).
constexpr UINT kStrLocalUserHint = 2304;

// 1 stands for the welcome page, 2 for the account page, 0 for finished; the wizard's constructor
// reads it to choose its first page.
void SetFirstStart(long value) { WriteAppLong(u"Initial", u"FirstStart", value); }

}  // namespace

// ---- the welcome page.

CWelcomePage::CWelcomePage() { m_psp.dwFlags |= PSP_HIDEHEADER; }

// WM_SETFONT does not hand the font over to the control, so the page has to delete it.
CWelcomePage::~CWelcomePage() {
  if (m_font) ::DeleteObject(m_font);
}

LRESULT CWelcomePage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  LOGFONTW font{};
  HDC dc = ::GetDC(m_hWnd);
  const int dpi = dc ? ::GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ::ReleaseDC(m_hWnd, dc);
  // In tenths of a point, with 720 to the inch and 360 added to round: at 96 dpi (13440 + 360) /
  // 720 gives 19. The minus sign asks for character height instead of cell height.
  font.lfHeight = -((dpi * 140 + 360) / 720);  // 14 points
  font.lfCharSet = DEFAULT_CHARSET;
  const char16_t face[] = u"Arial";
  // The count includes the terminating null, so the face name is closed.
  for (size_t i = 0; i < sizeof face / sizeof face[0]; ++i) font.lfFaceName[i] = face[i];
  m_font = ::CreateFontIndirectW(&font);
  if (m_font) ::SendMessageW(GetDlgItem(kTitle), WM_SETFONT, reinterpret_cast<WPARAM>(m_font), TRUE);
  return TRUE;
}

int CWelcomePage::OnSetActive() {
  SetFirstStart(1);
  ::SendMessageW(GetParent(), PSM_SETWIZBUTTONS, 0, PSWIZB_NEXT);
  return 0;
}

// ---- the account page.

CAccountPage::CAccountPage(MManagerEx& man) : m_man(man) {
  SplitHeaderText(CStringResource(2093), m_headerTitle, m_headerSubTitle);
  SetPageHeader(m_psp, m_headerTitle, m_headerSubTitle);
}

// Runs each time the page is shown: going back and forward again replaces what was typed in these
// fields with the stored values.
int CAccountPage::OnSetActive() {
  ::SendMessageW(GetParent(), PSM_SETWIZBUTTONS, 0, PSWIZB_BACK | PSWIZB_FINISH);
  SetFirstStart(2);
  SetDlgItemText(kMail, ReadAppString(u"Initial", u"UserID", u"").GetString());
  CheckDlgButton(kUseSsl, ReadAppLong(u"Options", u"UseSSL", 1) != 0 ? BST_CHECKED : BST_UNCHECKED);
  // A proposed server takes precedence over the manager's default one. If reading the default
  // fails, the field is left alone and the page still opens.
  const CString proposed = ReadAppString(u"", u"FirstStartDefServer", u"");
  if (!proposed.IsEmpty()) {
    SetDlgItemText(kServer, proposed.GetString());
  } else {
    try {
      MServerExPtr server = m_man.GetServers()->Read(m_man.GetDefaultServer());
      if (server.get()) SetDlgItemText(kServer, server->GetServer().GetString());
    } catch (const mySTL::Error&) {
      LogCaughtError("first start: reading the default server");
    }
  }
  // Remembered so that OnWizardFinish can tell whether the user chose another folder.
  m_shownFolder = MManagerEx::GetDataDir();
  SetDlgItemText(kFolder, m_shownFolder.GetString());
  return 0;
}

// WM_NEXTDLGCTL, unlike a bare SetFocus, also keeps the dialog's default button right; TRUE says
// that the first parameter is a window handle.
void CAccountPage::FocusField(int id) { SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(id)), TRUE); }

// Changes only the text field; the data is moved when the wizard finishes.
LRESULT CAccountPage::OnBrowse(WORD, WORD, HWND, BOOL&) {
  kel::ui::FolderDialogRequest request;
  request.owner = m_hWnd;
  request.folder = kel::dialogs::ControlText(m_hWnd, kFolder).GetString();
  const kel::ui::FolderDialogAnswer answer = kel::ui::GetCommonDialogService().ChooseFolder(request);
  if (answer.ok && !answer.folder.empty()) SetDlgItemText(kFolder, answer.folder.c_str());
  return 0;
}

LRESULT CAccountPage::OnNewAccount(WORD, WORD, HWND, BOOL&) {
  // Stored first, so that the sign-up gets a manager that already has the server typed on this
  // page.
  StoreServerChoice();
  try {
    KelmirOnWeb::ShowNewAccount(m_man);
  } catch (const mySTL::Error& error) {
    ShowInfo(error);
  }
  FocusField(kMail);
  return 0;
}

void CAccountPage::StoreServerChoice() {
  WriteAppLong(u"Options", u"UseSSL", IsDlgButtonChecked(kUseSsl) == BST_CHECKED ? 1 : 0);
  try {
    const CString address = kel::dialogs::ControlText(m_hWnd, kServer);
    MServerExPtr server = m_man.GetServers()->Read(m_man.GetDefaultServer());
    // Without a default server, or with an unchanged address, nothing is updated. The SSL choice
    // has been saved by then in either case.
    if (!server.get() || server->GetServer() == address) return;
    server->GetServIdent().SetServer(address);
    server->SetName(address);
    server->Update();
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}

// Returning TRUE keeps the wizard open, FALSE lets it close. A failed check leaves "FirstStart" at
// 2, so the next start comes back to this page.
INT_PTR CAccountPage::OnWizardFinish() {
  StoreServerChoice();
  CString address = kel::dialogs::ControlText(m_hWnd, kMail);
  address.Trim();
  if (address.GetLength() < 5 || address.Find(u'@') < 0 || address.Find(u'.') < 0) {
    ShowInfo(m_hWnd, 1038);
    FocusField(kMail);
    return TRUE;
  }
  const CString password = kel::dialogs::ControlText(m_hWnd, kPassword);
  if (!CheckOnlineUserPW(address.GetString(), password.GetString(), GetParent(), false)) {
    // A user without a server is told how to get in with local themes only.
    ShowInfo(m_hWnd, kStrLocalUserHint);
    FocusField(kMail);
    return TRUE;
  }
  // The digest is password-equivalent: it goes to the credential store with the
  // login (trimmed, in lower case), never into the registry.
  SetStoredAccount(address, PasswordToString(password.GetString()));
  // A folder left as shown is where the data is already: moving it "into" itself
  // would nest a second data folder inside the first.
  const CString folder = kel::dialogs::ControlText(m_hWnd, kFolder);
  if (folder != m_shownFolder) {
    try {
      m_man.SetDataDir(folder);
    } catch (const mySTL::Error& error) {
      // A failed move is shown but does not hold up the finish, as the account is already stored.
      ShowInfo(error);
    }
  }
  SetFirstStart(0);
  return FALSE;
}

// ---- the wizard.

CFirstStartWizard::CFirstStartWizard(MManagerEx& man) : m_account(man) {
  SetWizard97(m_psh);
  AddPage(m_welcome.Create());
  AddPage(m_account.Create());
  // Index 1 is the account page. A missing setting reads as 1 and starts at the welcome page.
  if (ReadAppLong(u"Initial", u"FirstStart", 1) != 1) SetActivePage(1);
}

LRESULT CFirstStartWizard::OnSize(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  // Centres only at the first WM_SIZE, so a window the user has moved stays put; handled is FALSE
  // to let the normal size handling go on.
  if (!m_centred) {
    m_centred = true;
    CenterOnOwner(m_hWnd);
  }
  return 0;
}
