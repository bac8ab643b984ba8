/*
 * Runs a two-page wizard that creates a theme and, for the server kind, publishes it. The first
 * page checks and normalizes the fields; the local kind ends there with Finish, while Next creates
 * the theme, publishes it and leads to the second page, which offers a link to the administration
 * page. The wizard object carries the theme's id and name between the pages, and the id is also
 * the result for the caller. If publishing fails, the new theme is removed again and the first
 * page stays open.
 */
#include "quandel/NewThemeWizard.h"

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/Validators.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/ManLight.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/controls/CommCtrl.h"
#include "quandel/ManagerProgram.h"
#include "kelmirshare/dialogs/WizardSupport.h"

using namespace QelDataMan;

namespace {

constexpr long kPublishNameTaken = 10228;
constexpr long kMobilityThemeFlag = 0x8000;

// An empty function here means that Publish does the work itself; OpenerSlot plays the same part
// for OpenAdminPage.
CNewThemeWizard::Publisher& PublisherSlot() {
  static CNewThemeWizard::Publisher publisher;
  return publisher;
}

CNewThemeWizard::AdminPageOpener& OpenerSlot() {
  static CNewThemeWizard::AdminPageOpener opener;
  return opener;
}

}  // namespace

// ---- the servers combo.

int FillServersCombo(HWND combo, MManagerEx& man) {
  ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  // Stays 0 if the default cannot be read, and the first server listed is then selected.
  long defaultServer = 0;
  try {
    defaultServer = man.GetDefaultServer();
  } catch (const mySTL::Error&) {
    LogCaughtError("servers: reading the default server");
  }
  int count = 0;
  try {
    MServerEnumPtr servers = man.GetServers()->GetEnumerator();
    while (servers->MoveNext()) {
      const MServerEx* server = servers->GetCurrent();
      // A server without a name is listed under its server text.
      const CString text = server->GetName().IsEmpty() ? server->GetServer() : server->GetName();
      const LRESULT index = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
      if (index < 0) continue;
      ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), server->GetServerID());
      // The first entry is selected provisionally and the default takes over when it comes up:
      // with servers 5 and 8 and default 8, first 5 is selected, then 8.
      if (server->GetServerID() == defaultServer || count == 0)
        ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
      ++count;
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("servers: listing the servers");
  }
  // Counts the entries really added, including those from before an error.
  return count;
}

long SelectedServer(HWND combo) {
  const LRESULT index = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
  // Nothing selected, as in an empty list, gives 0.
  if (index < 0) return 0;
  return static_cast<long>(::SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

// ---- page 1: name and kind.

CNewThemePage::CNewThemePage(CNewThemeWizard& wizard) : m_wizard(wizard) {
  SplitHeaderText(CStringResource(IDD), m_headerTitle, m_headerSubTitle);
  SetPageHeader(m_psp, m_headerTitle, m_headerSubTitle);
}

LRESULT CNewThemePage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  CheckDlgButton(kServer, BST_CHECKED);
  FillServersCombo(GetDlgItem(kServers), m_wizard.Manager());
  CheckDlgButton(kInvite, BST_CHECKED);
  return TRUE;
}

bool CNewThemePage::IsServerKind() const { return IsDlgButtonChecked(kServer) == BST_CHECKED; }

// Has to run whenever the kind changes or the page becomes active, since the wizard's buttons
// belong to the sheet. The server kind leads on to the second page; the local kind finishes here.
void CNewThemePage::UpdateKind() {
  const bool server = IsServerKind();
  for (int id : {kServers, kInvite, kMobility}) ::EnableWindow(GetDlgItem(id), server);
  // The list's label (it has no id of its own: the control before the list) greys with it.
  if (HWND label = ::GetWindow(GetDlgItem(kServers), GW_HWNDPREV)) ::EnableWindow(label, server);
  ::SendMessageW(GetParent(), PSM_SETWIZBUTTONS, 0, server ? PSWIZB_NEXT : PSWIZB_FINISH);
}

LRESULT CNewThemePage::OnKind(WORD, WORD id, HWND, BOOL&) {
  // The two kinds lie in different groups of the form (the server's options stand
  // between them), so a click checks one and unchecks the other here.
  ::CheckRadioButton(m_hWnd, kLocal, kServer, id);
  UpdateKind();
  return 0;
}

int CNewThemePage::OnSetActive() {
  UpdateKind();
  return 0;
}

CString CNewThemePage::FieldText(int id) const { return kel::dialogs::ControlText(m_hWnd, id); }

void CNewThemePage::FocusField(int id) {
  // Moving the focus through the dialog, rather than by SetFocus, keeps its default button in
  // step.
  SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(id)), TRUE);
}

// Turns "  My Team " into "my team". CreateTheme applies it again, so the stored name does not
// depend on the field having been left.
CString CNewThemePage::NormalizeName(const CString& text) {
  CString name = text;
  name.Trim();
  name.MakeLower();
  return name;
}

void CNewThemePage::NormalizeFields() {
  const CString name = NormalizeName(FieldText(kName));
  SetDlgItemText(kName, name.GetString());
  CString title = FieldText(kTitle);
  title.Trim();
  // Only a blank title is filled from the name; a title already typed stays.
  if (title.IsEmpty()) SetDlgItemText(kTitle, name.GetString());
}

LRESULT CNewThemePage::OnNameLeft(WORD, WORD, HWND, BOOL&) {
  NormalizeFields();
  return 0;
}

bool CNewThemePage::CheckPage() {
  if (!ValidateThemeName(FieldText(kName), true)) {
    FocusField(kName);
    return false;
  }
  // Comes before the title check, so a title left blank has taken over the name by then.
  NormalizeFields();
  CString title = FieldText(kTitle);
  // Lengths are measured without surrounding blanks: 3 to 250 characters pass, 2 give message 1526
  // and 251 give 1525.
  title.Trim();
  int message = 0;
  if (title.IsEmpty())
    message = 1053;
  else if (title.GetLength() > 250)
    message = 1525;
  else if (title.GetLength() < 3)
    message = 1526;
  if (message) {
    ShowInfo(m_hWnd, message);
    FocusField(kTitle);
    return false;
  }
  return true;
}

void CNewThemePage::CreateTheme() {
  MThemeExPtr theme = m_wizard.Manager().GetThemes()->New();
  theme->SetTitle(FieldText(kTitle));
  theme->SetName(NormalizeName(FieldText(kName)));
  theme->Update();
  // Id and name are taken from the theme after Update, and the later steps work with these rather
  // than with the fields.
  m_wizard.SetThemeId(theme->GetThemeID());
  m_wizard.SetName(theme->GetName());
}

INT_PTR CNewThemePage::OnWizardFinish() {
  // TRUE keeps the wizard open, here and after an error; FALSE lets it close.
  if (!CheckPage()) return TRUE;
  try {
    CWaitCursorScope wait;
    CreateTheme();
    SendRefreshHint(MRefreshHint::Created, m_wizard.GetThemeId(), entTheme, nullptr);
  } catch (const mySTL::Error& error) {
    ShowInfo(error);
    return TRUE;
  }
  return FALSE;
}

int CNewThemePage::OnWizardNext() {
  // -1 keeps the wizard on this page and 0 moves to the next one.
  if (!CheckPage()) return -1;
  CWaitMessageWnd wait(2068, GetParent());
  try {
    // Must come before Publish, which opens the theme by its id.
    CreateTheme();
    const long flags = IsServerKind() && IsDlgButtonChecked(kMobility) == BST_CHECKED ? kMobilityThemeFlag : 0;
    CNewThemeWizard::Publish(m_wizard.GetThemeId(), m_wizard.GetName(), SelectedServer(GetDlgItem(kServers)), flags);
    SendRefreshHint(MRefreshHint::Created, m_wizard.GetThemeId(), entTheme, nullptr);
    wait.Destroy();
    return 0;
  } catch (const mySTL::Error& error) {
    // The wait window is taken down before a message box appears.
    wait.Destroy();
    const CString main = GetVyxManErrMain(error.GetText());
    // A taken name can be cured on this page, so the focus goes back to the name field.
    if (error.GetCode() == kPublishNameTaken) {
      ShowInfo(m_hWnd, u"%s", main.GetString());
      FocusField(kName);
    } else {
      ShowInfo(m_hWnd, 1021, main.GetString());
    }
    // A positive id means that the theme was already stored when the error came. It is removed so
    // that another Next does not leave a second theme behind.
    if (m_wizard.GetThemeId() > 0) {
      try {
        CVyxManLightNoErr light;
        light->GetThemes()->Remove(m_wizard.GetThemeId(), 1);
      } catch (const mySTL::Error&) {
        LogCaughtError("new theme: removing the theme that was not published");
      }
      // Reset even if the removal failed; cancelling afterwards reports -1 to the caller instead
      // of this theme's id.
      m_wizard.SetThemeId(-1);
    }
    return -1;
  }
}

// ---- page 2: published.

CNewThemeDonePage::CNewThemeDonePage(CNewThemeWizard& wizard) : m_wizard(wizard) {
  SplitHeaderText(CStringResource(IDD), m_headerTitle, m_headerSubTitle);
  SetPageHeader(m_psp, m_headerTitle, m_headerSubTitle);
}

LRESULT CNewThemeDonePage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  m_text.SubclassWindow(GetDlgItem(kText));
  m_text.SendMessage(EM_SETREADONLY, TRUE, 0);
  m_text.SendMessage(EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(::GetSysColor(COLOR_BTNFACE)));
  CString text;
  // String 2124 must hold exactly one place for a string, which takes the theme's name.
  text.Format(CStringResource(2124).GetString(), m_wizard.GetName().GetString());
  m_text.LoadHLinksText(text);
  return TRUE;
}

// By now the theme exists and is published, so the sheet offers Finish without a way back and is
// told that cancelling can undo nothing.
int CNewThemeDonePage::OnSetActive() {
  ::SendMessageW(GetParent(), PSM_SETWIZBUTTONS, 0, PSWIZB_FINISH);
  ::SendMessageW(GetParent(), PSM_CANCELTOCLOSE, 0, 0);
  return 0;
}

LRESULT CNewThemeDonePage::OnTextFocus(WORD, WORD, HWND, BOOL&) {
  // A start of -1 removes the selection, so the text shows none when it gets the focus.
  CHARRANGE none{-1, 0};
  m_text.SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&none));
  return 0;
}

LRESULT CNewThemeDonePage::OnLinkName(UINT, WPARAM wParam, LPARAM, BOOL&) {
  const auto* name = reinterpret_cast<const char16_t*>(wParam);
  // The link is recognized by its name; others are ignored. An error is shown and leaves the
  // wizard open.
  if (name && CString(name) == u"ThemeAdmin") {
    try {
      CNewThemeWizard::OpenAdminPage(m_wizard.GetThemeId());
    } catch (const mySTL::Error& error) {
      ShowInfo(error);
    }
  }
  return 0;
}

// ---- the wizard.

CNewThemeWizard::CNewThemeWizard(MManagerEx& man) : m_man(man), m_first(*this), m_done(*this) {
  SetWizard97(m_psh);
  // The order of adding is the order of the pages.
  AddPage(m_first.Create());
  AddPage(m_done.Create());
}

LRESULT CNewThemeWizard::OnSize(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  CenterOnOwner(m_hWnd);
  return 0;
}

// Setting an empty function brings back the built-in publishing.
void CNewThemeWizard::SetPublisher(Publisher publisher) { PublisherSlot() = std::move(publisher); }
void CNewThemeWizard::SetAdminPageOpener(AdminPageOpener opener) { OpenerSlot() = std::move(opener); }

void CNewThemeWizard::Publish(long themeId, const CString& name, long serverId, long flags) {
  if (PublisherSlot()) {
    PublisherSlot()(themeId, name, serverId, flags);
    return;
  }
  // Opens the theme by id through a manager of its own instead of the wizard's.
  CVyxManLight light(themeId);
  MThemeExPtr theme = light->GetCurrentTheme();
  theme->SetFlagsUser(static_cast<GroupFlags>(flags));
  theme->PublishTheme(name, serverId);
}

void CNewThemeWizard::OpenAdminPage(long themeId) {
  if (OpenerSlot()) {
    OpenerSlot()(themeId);
    return;
  }
  CVyxManLight light(themeId);
  MThemeExPtr theme = light->GetCurrentTheme();
  KelmirOnWeb::ShowHelpOnWeb(KelmirOnWeb::cmdThemeProperties, MThemeExP(theme));
}

long ShowNewThemeWizard(MManagerEx& man) {
  CNewThemeWizard wizard(man);
  wizard.DoModal(::GetActiveWindow());
  // The dialog's result is not used: the id alone tells whether a theme was created, even if the
  // wizard was closed on the second page.
  return wizard.GetThemeId();
}

long ShowNewThemeWizard() {
  MManagerEx* man = GetManager();
  if (!man) return -1;
  return ShowNewThemeWizard(*man);
}
