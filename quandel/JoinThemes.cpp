/*
 * Lets the user pick themes offered by a server and creates a local theme for each chosen name.
 * LoadThemes fetches the offer, drops what exists locally and either fills the list or, when
 * AutoChoice finds a clear candidate, confirms the dialog at once. All ways of choosing meet in
 * the text of the kChosen field, which OnOK splits into names. ShowJoinThemes takes these after
 * the dialog has closed and passes them one by one to CreateJoinedTheme.
 */
#include "quandel/JoinThemes.h"

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/SyncFactory.h"
#include "kelmirshare/sync/SyncEx.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"
#include "quandel/ManagerFrame.h"
#include "quandel/ManagerProgram.h"
#include "quandel/NewThemeWizard.h"

using namespace QelDataMan;

namespace {
constexpr UINT kMsgSyncRequest = 1541;
constexpr long kSettingPreparing = 72;
}  // namespace

namespace jointhemes {

namespace {
// The pieces of the text between the separators (an empty text gives one piece).
std::vector<CString> SplitAt(const CString& text, char16_t separator) {
  std::vector<CString> out;
  int start = 0;
  // The condition includes the end of the text, so a trailing separator yields a last empty piece:
  // "a," gives "a" and "". Callers have to cope with empty pieces.
  while (start <= text.GetLength()) {
    int end = text.Find(separator, start);
    if (end < 0) end = text.GetLength();
    out.push_back(text.Mid(start, end - start));
    start = end + 1;
  }
  return out;
}
}  // namespace

std::vector<CServerTheme> ParseServerThemes(const CString& text) {
  std::vector<CServerTheme> out;
  for (const CString& line : SplitAt(text, u'\n')) {
    const int tab = line.Find(u'\t');
    // Lines without a tab and lines with an empty name are dropped. Only the first tab separates,
    // so further ones remain part of the title.
    if (tab > 0) out.push_back({line.Left(tab), line.Mid(tab + 1)});
  }
  return out;
}

void RemoveLocalThemes(MManagerEx& man, std::vector<CServerTheme>& themes) {
  MThemeEnumPtr local = man.GetThemes()->GetEnumerator();
  while (local->MoveNext()) {
    const CString& name = local->GetCurrent()->GetName();
    // Names are compared without regard to case, so a local "Sales" also removes "SALES" from the
    // offer.
    std::erase_if(themes, [&](const CServerTheme& t) { return t.name.CompareNoCase(name) == 0; });
  }
}

CString AutoChoice(const std::vector<CServerTheme>& themes, int serverCount) {
  // With a single server, an offer of "kel.news" and "Sales" chooses "Sales", while "kel.news"
  // alone chooses nothing. Three or more themes, or a second server, leave the choice to the user.
  if (serverCount >= 2 || themes.empty() || themes.size() > 2) return CString();
  for (const CServerTheme& t : themes)
    if (t.name.CompareNoCase(u"kel.news") != 0) return t.name;
  return CString();
}

std::vector<CString> SplitNames(const CString& text) { return SplitAt(text, u','); }

}  // namespace jointhemes

long CreateJoinedTheme(MManagerEx& man, long serverId, const CString& given) {
  CString name = given;
  name.Trim();
  MThemeExPtr theme = man.GetThemes()->New();
  theme->SetName(name);
  theme->SetTitle(CStringResArray(2147)[0]);
  theme->SetDoSync(true);
  theme->SetServerUser(serverId);
  theme->Update();
  // The id is read after Update has stored the theme; the setting, the refresh hint and the sync
  // request below all refer to it.
  const long id = theme->GetThemeID();
  man.PutThemeSetting(id, kSettingPreparing, 2L);
  SendRefreshHint(MRefreshHint::Created, id, entTheme, nullptr);
  // SendMessage returns only after the frame has handled the request, so several joined themes are
  // requested one after the other. Without a frame window the theme is still created and its id
  // returned.
  if (HWND frame = GetFrameWnd()) ::SendMessageW(frame, kMsgSyncRequest, static_cast<WPARAM>(id), 5);
  return id;
}

// ---- the dialog.

LRESULT CJoinThemesDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  HWND servers = GetDlgItem(kServers);
  if (FillServersCombo(servers, m_man) < 2) ::EnableWindow(servers, FALSE);
  m_list = GetDlgItem(kList);
  const CStringResArray titles(2070);
  for (int column : {0, 1}) {
    // The resource order differs from the column order: the first column takes string 3 and the
    // second takes string 0.
    const CString title = titles[column == 0 ? 3 : 0];
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    c.fmt = LVCFMT_LEFT;
    c.cx = column == 0 ? 150 : 200;
    c.pszText = const_cast<LPWSTR>(title.GetString());
    m_list.WTL::CListViewCtrl::InsertColumn(column, &c);
  }
  m_list.SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0x24, 0x24);
  ::EnableWindow(GetDlgItem(IDOK), FALSE);
  // The load is left to a timer so that this handler can return first; fetching the themes may
  // take a while and may even end the dialog through OnOK.
  SetTimer(kLoadTimer, 50);
  return TRUE;
}

LRESULT CJoinThemesDlg::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam != kLoadTimer) {
    handled = FALSE;
    return 0;
  }
  // A window timer repeats until it is killed. Killing it before the load keeps a second load from
  // starting while LoadThemes has a message box open.
  KillTimer(kLoadTimer);
  LoadThemes();
  return 0;
}

LRESULT CJoinThemesDlg::OnServerChanged(WORD, WORD, HWND, BOOL&) {
  LoadThemes();
  return 0;
}

void CJoinThemesDlg::LoadThemes() {
  m_list.DeleteAllItems();
  // The field's first text is the pattern with "%1". It is kept because the field is overwritten
  // below; after a change of server there would be no "%1" left to replace.
  if (!m_patternTaken) {
    m_pattern = kel::dialogs::ControlText(m_hWnd, kText);
    m_patternTaken = true;
  }
  const long server = SelectedServer(GetDlgItem(kServers));
  CString login;
  try {
    MServerExPtr row = m_man.GetServers()->Read(server);
    if (row.get()) login = row->GetLogin();
  } catch (const mySTL::Error&) {
    LogCaughtError("join themes: reading the server's login");
  }
  // The login stored for the server wins; the one from the first start fills in when it is empty
  // or could not be read.
  if (login.IsEmpty()) login = ReadAppString(u"Initial", u"UserID", u"");
  CString text = m_pattern;
  text.Replace(u"%1", login.GetString());
  SetDlgItemText(kText, text.GetString());

  std::vector<CServerTheme> themes;
  {
    CWaitMessageWnd wait(2063, GetParent());
    try {
      themes = jointhemes::ParseServerThemes(CreateSyncObject()->GetThemes(server));
      jointhemes::RemoveLocalThemes(m_man, themes);
    } catch (const mySTL::Error& error) {
      // Takes the wait window away before the message box appears; otherwise it would stay until
      // the end of the block, after the user has closed the box.
      wait.Destroy();
      ShowInfo(m_hWnd, u"%s", GetVyxManErrMain(error.GetText()).GetString());
      return;
    }
  }
  const int serverCount = static_cast<int>(::SendMessageW(GetDlgItem(kServers), CB_GETCOUNT, 0, 0));
  const CString chosen = jointhemes::AutoChoice(themes, serverCount);
  if (!chosen.IsEmpty()) {
    // OnOK reads the names from this field, so the automatic choice has to be written there before
    // the call.
    SetDlgItemText(kChosen, chosen.GetString());
    BOOL handled = TRUE;
    OnOK(0, IDOK, nullptr, handled);
    return;
  }
  for (const CServerTheme& t : themes) {
    const int row = m_list.InsertItem(m_list.GetItemCount(), t.name.GetString());
    m_list.SetItemText(row, 1, t.title.GetString());
  }
  m_list.FitColumns();
  if (m_list.GetItemCount() > 0) m_list.SelectItem(0);
}

LRESULT CJoinThemesDlg::OnItemChanged(int, LPNMHDR header, BOOL&) {
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
  // Only changes of state, such as selection and check marks, affect the choice; other item
  // changes are ignored.
  if (!(change->uChanged & LVIF_STATE)) return 0;
  std::vector<long> checked;
  m_list.GetCheckItems(checked);
  CString text;
  // Checked rows take precedence over the selected one. Checking "A" and "B" gives "A, B"; the
  // blank after the comma survives SplitNames and is trimmed in ShowJoinThemes. With nothing
  // checked or selected, the field is emptied.
  if (!checked.empty()) {
    for (long row : checked) {
      CString name;
      m_list.GetItemText(static_cast<int>(row), 0, name);
      if (!text.IsEmpty()) text += u", ";
      text += name;
    }
  } else {
    const long row = m_list.GetSingleSel();
    if (row >= 0) m_list.GetItemText(static_cast<int>(row), 0, text);
  }
  SetDlgItemText(kChosen, text.GetString());
  return 0;
}

LRESULT CJoinThemesDlg::OnDoubleClick(int, LPNMHDR header, BOOL&) {
  const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(header);
  // The index is negative when the double click hit no row.
  if (activate->iItem < 0) return 0;
  CString name;
  m_list.GetItemText(activate->iItem, 0, name);
  // Replaces the whole text, so a double click joins this one theme even if others are checked.
  SetDlgItemText(kChosen, name.GetString());
  BOOL handled = TRUE;
  OnOK(0, IDOK, nullptr, handled);
  return 0;
}

LRESULT CJoinThemesDlg::OnChosenChanged(WORD, WORD, HWND, BOOL&) {
  ::EnableWindow(GetDlgItem(IDOK), !kel::dialogs::ControlText(m_hWnd, kChosen).IsEmpty());
  return 0;
}

LRESULT CJoinThemesDlg::OnOK(WORD, WORD, HWND, BOOL&) {
  const CString text = kel::dialogs::ControlText(m_hWnd, kChosen);
  // Needed although the button is disabled for an empty field, because OnDoubleClick and
  // LoadThemes call this handler directly.
  if (text.IsEmpty()) return 0;
  // Names and server are copied into members while the controls still exist; ShowJoinThemes asks
  // for them after DoModal has returned.
  m_names = jointhemes::SplitNames(text);
  m_server = SelectedServer(GetDlgItem(kServers));
  EndDialog(IDOK);
  return 0;
}

LRESULT CJoinThemesDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  EndDialog(IDCANCEL);
  return 0;
}

void ShowJoinThemes(MManagerEx& man) {
  CJoinThemesDlg dialog(man);
  if (dialog.DoModal(::GetActiveWindow()) != IDOK) return;
  // One try block covers the whole loop: an error at the second of three names keeps the first
  // theme, skips the third and shows the error in place of the closing message.
  try {
    for (const CString& name : dialog.ChosenNames()) {
      CString trimmed = name;
      trimmed.Trim();
      if (trimmed.IsEmpty()) continue;
      CreateJoinedTheme(man, dialog.ChosenServer(), trimmed);
    }
    ShowWarning(5018, MB_OK, true, 0, IDOK);
  } catch (const mySTL::Error& error) {
    ShowInfo(error);
  }
}

void ShowJoinThemes() {
  if (MManagerEx* man = GetManager()) ShowJoinThemes(*man);
}
