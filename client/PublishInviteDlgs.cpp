/*
 * Publishes the current theme on a server and sends invitations to it. Both dialogs fill their
 * controls from the theme and still open when that fails. On OK they check the input first, then
 * call the theme inside an inner block that owns the wait window, so that object is destroyed
 * before the dialog ends or a catch block shows its message. The callers learn the outcome from
 * IDOK or IDCANCEL alone.
 */
#include "client/PublishInviteDlgs.h"

#include <cwctype>

#include "client/ClientLog.h"
#include "client/WaitDlg.h"
#include "kelmirshare/controls/Validators.h"
#include "kelmirshare/controls/input/ColorCombo.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/RecipientsDlg.h"
#include "kelmirshare/foundation/Error.h"
#include "kelmirshare/foundation/KelmirHelp.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "platform/text/Codec.h"
#include "platform/win/controls/BasicControls.h"

using namespace QelDataMan;

namespace {

constexpr long kMobilityGroup = 0x8000;

// Trailing white space stays and counts: a name ending in a blank fails the character check, while
// a title keeps the blank.
CString TrimLeading(const CString& text) {
  const char16_t* p = text.GetString();
  while (*p && std::iswspace(static_cast<wint_t>(*p))) ++p;
  return CString(p);
}

// Which letters beyond ASCII pass depends on the C locale, as iswalnum does.
bool NameCharacter(char16_t c) { return std::iswalnum(static_cast<wint_t>(c)) || c == u'.' || c == u'-' || c == u'_'; }

}  // namespace

// The first broken rule wins, name before title. Characters are checked before length, so "a b"
// gives 1050, and "ab" gives 1524. Names of 3 to 40 and titles of 3 to 250 characters pass, both
// ends included.
PublishFieldsError ValidatePublishFields(const CString& rawName, const CString& rawTitle) {
  const CString name = TrimLeading(rawName), title = TrimLeading(rawTitle);
  using C = CPublishThemeDlg;
  if (name.IsEmpty()) return {1029, C::kName};
  for (const char16_t* p = name.GetString(); *p; ++p)
    if (!NameCharacter(*p)) return {1050, C::kName};
  if (name.GetLength() > 40) return {1523, C::kName};
  if (name.GetLength() < 3) return {1524, C::kName};
  if (title.IsEmpty()) return {1053, C::kTitle};
  if (title.GetLength() > 250) return {1525, C::kTitle};
  if (title.GetLength() < 3) return {1526, C::kTitle};
  // A message of 0 is what OnOK takes as valid.
  return {};
}

// ---- publishing

LRESULT CPublishThemeDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  try {
    MThemeExPtr theme = m_man.GetCurrentTheme();
    SetDlgItemText(kName, theme->GetName().GetString());
    SetDlgItemText(kTitle, theme->GetTitle().GetString());
  } catch (const mySTL::Error&) {
    // the fields stay empty
    LogCaughtError("publishing: reading the theme's name");
  }
  // The server list is tied to its control here, since the control exists only once the dialog
  // does; OnOK reads the server id from it.
  m_servers = GetDlgItem(kServer);
  CheckDlgButton(kTeam, BST_CHECKED);
  CenterWindow(GetParent());
  return TRUE;
}

LRESULT CPublishThemeDlg::OnOK(WORD, WORD, HWND, BOOL&) {
  // The trimmed texts are both checked and published, so what passed the check is what is sent.
  const CString name = TrimLeading(GetDlgItemText(kName)), title = TrimLeading(GetDlgItemText(kTitle));
  const PublishFieldsError error = ValidatePublishFields(name, title);
  if (error.message) {
    ShowError(m_hWnd, error.message);
    ::SetFocus(GetDlgItem(error.control));
    return 0;
  }
  try {
    {
      CWaitDlg wait(kWaitText, ::GetActiveWindow());
      MThemeExPtr theme = m_man.GetCurrentTheme();
      const auto flags =
          static_cast<GroupFlags>(IsDlgButtonChecked(kMobility) == BST_CHECKED ? kMobilityGroup : 0);
      theme->SetFlagsUser(flags);
      theme->SetTitle(title);
      theme->PublishTheme(name, m_servers.GetCurServerID());
      // Publishing reads the theme back as the server made it: the user's choices again.
      theme->SetFlagsUser(flags);
      theme->SetTitle(title);
      // Comes last so that it follows the flags and title set again above.
      theme->Update();
    }
    EndDialog(IDOK);
  } catch (const mySTL::Error& e) {
    if (e.GetCode() == kNameTaken) {
      // The text goes through "%s" so that a percent sign in it is not read as a format. The focus
      // then moves to the name, the field to change.
      ShowInfo(m_hWnd, u"%s", GetVyxManErrMain(e.GetText()).GetString());
      ::SetFocus(GetDlgItem(kName));
    } else {
      ShowInfo(e);
    }
  }
  return 0;
}

LRESULT CPublishThemeDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  EndDialog(IDCANCEL);
  return 0;
}

// WM_HELP comes from F1, the help button from OnHelpCmd; both show the topic of this dialog's IDD.
LRESULT CPublishThemeDlg::OnHelp(UINT, WPARAM, LPARAM, BOOL&) {
  KelmirHelp::ShowLocalKelmirHelpDlg(m_hWnd, IDD);
  return TRUE;
}

LRESULT CPublishThemeDlg::OnHelpCmd(WORD, WORD, HWND, BOOL&) {
  KelmirHelp::ShowLocalKelmirHelpDlg(m_hWnd, IDD);
  return 0;
}

// ---- inviting

LRESULT CInviteDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  CenterWindow(GetParent());
  try {
    SetDlgItemText(kTheme, m_man.GetCurrentTheme()->GetName().GetString());
  } catch (const mySTL::Error&) {
    // the name stays empty
    LogCaughtError("invitation: reading the theme's name");
  }
  // OnOK reads the choice back with the same kLanguages id, so the two calls must stay in step.
  ComboBoxReg_Init(GetDlgItem(kLanguage), kLanguages, kInterfaceLanguage);
  return TRUE;
}

LRESULT CInviteDlg::OnRecipients(WORD, WORD, HWND, BOOL&) {
  // The picker starts from the addresses already typed, and its result replaces the whole field;
  // cancelling leaves the field alone.
  CEmailRecipsDlg dialog(m_man, GetDlgItemText(kAddresses));
  if (dialog.DoModal(::GetActiveWindow()) == IDOK) SetDlgItemText(kAddresses, dialog.GetEmails().GetString());
  return 0;
}

LRESULT CInviteDlg::OnOK(WORD, WORD, HWND, BOOL&) {
  const CString addresses = GetDlgItemText(kAddresses);
  if (!ValidateEmails(addresses.GetString(), false)) {
    ShowInfo(m_hWnd, kBadAddresses);
    ::SetFocus(GetDlgItem(kAddresses));
    return 0;
  }
  try {
    {
      CWaitDlg wait(kWaitText, ::GetActiveWindow());
      // Lower case is applied to a copy, so after an error the field still shows the addresses as
      // typed.
      CString lower = addresses;
      lower.MakeLower();
      const CString language = ComboBoxReg_GetCurSel(GetDlgItem(kLanguage), kLanguages);
      m_man.GetCurrentTheme()->InviteUser(lower, GetDlgItemText(kText), language);
    }
    EndDialog(IDOK);
  } catch (const mySTL::Error& e) {
    ShowInfoHttpARef(GetVyxManErrMain(e.GetText()).GetString());
  }
  return 0;
}

LRESULT CInviteDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  EndDialog(IDCANCEL);
  return 0;
}

LRESULT CInviteDlg::OnHelp(UINT, WPARAM, LPARAM, BOOL&) {
  KelmirHelp::ShowLocalKelmirHelpDlg(m_hWnd, IDD);
  return TRUE;
}

LRESULT CInviteDlg::OnHelpCmd(WORD, WORD, HWND, BOOL&) {
  KelmirHelp::ShowLocalKelmirHelpDlg(m_hWnd, IDD);
  return 0;
}
