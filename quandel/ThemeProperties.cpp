/*
 * Builds and runs the modal property sheet of one theme. ShowThemeProperties opens the theme's
 * manager, the sheet holds manager and theme for its pages, and a page reaches both through the
 * sheet it was built with. In DataExchange a page fills its controls from the theme
 * (ddxToControls) or writes them back, while DataCheck can refuse the input. DataApply acts on
 * settings that DataExchange has already stored, so it must run after it. Moving documents,
 * scheduling syncs and rewriting folder queries are side effects of storing or applying.
 */
#include "quandel/ThemeProperties.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "kelmirshare/controls/Validators.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/controls/input/ColorCombo.h"
#include "kelmirshare/dialogs/SelectIconDlg.h"
#include "platform/shell/ShellOpen.h"
#include "kelmirshare/controls/lists/ListViewCtrl.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/KelmirHelp.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/find/StoredQuery.h"
#include "platform/ui/CommonDialogs.h"
#include "quandel/AutoGroom.h"
#include "quandel/ManagerFrame.h"

using namespace QelDataMan;

namespace {

constexpr int kStrCaption = 2048;
constexpr int kStrShortcuts = 2120;  // "None", then "Ctrl+%d"
constexpr int kStrChooseFolder = 1561;
constexpr int kStrMoveDocuments = 1562;
constexpr int kStrWholeSync = 1584;
constexpr int kStrThemeKinds = 2253;
// Numbers of the theme's stored settings. Three of them hold the opposite of their check box:
// kSettingNoRelay, kSettingHidden and kSettingNoReindex are 0 when the box is ticked, so a load
// tests for 0 and a store writes 0 for a tick.
constexpr long kSettingNoNotices = 23, kSettingMobility = 34, kSettingOwnOnly = 8, kSettingFetchNew = 9,
               kSettingLimit = 10, kSettingRoles = 11, kSettingInterval = 19, kSettingOnChange = 32,
               kSettingWhole = 74, kSettingNoRelay = 53, kSettingHidden = 51, kSettingKeep = 56,
               kSettingExpired = 64, kSettingNoReindex = 66, kSettingLocalCopies = 75, kSettingIndexFolder = 42;
constexpr long kPropTreeTheme = 16;
constexpr long kSyncTask = 5, kReindexTask = 4;
constexpr long kThemeLocal = 1;
constexpr long kBusinessTheme = 0x10000, kMobilityTheme = 0x8000;
// The special views whose kinds the views page edits, by query code, in this order.
constexpr long kViewCodes[] = {10, 2, 8, 27};
// Must stay equal to the entry of kViewCodes that has a period: ShowView shows the period controls
// for this code alone.
constexpr long kNewModifiedCode = 27;

bool Checked(HWND page, int control) { return ::IsDlgButtonChecked(page, control) == BST_CHECKED; }
void Check(HWND page, int control, bool on) { ::CheckDlgButton(page, control, on ? BST_CHECKED : BST_UNCHECKED); }
// Reads a control's text through a fixed buffer, so at most 1023 characters come back; a missing
// control gives an empty string.
CString Text(HWND page, int control) {
  char16_t buffer[1024] = {};
  ::GetDlgItemTextW(page, control, buffer, 1024);
  return CString(buffer);
}
// Leading decimal number of a text: "10 MB" gives 10, and empty or non-numeric text gives 0, which
// callers treat as "none". The parameter is a copy, so trimming leaves the caller's string alone.
long Number(CString text) { return std::strtol(text.Trim().ToUtf8().c_str(), nullptr, 10); }
void Enable(HWND page, int control, bool on) { ::EnableWindow(::GetDlgItem(page, control), on ? TRUE : FALSE); }

}  // namespace

// ---- the page base.

CThemePropPage::CThemePropPage(unsigned dialogId, CThemePropertySheet& sheet)
    : MPropPageBase(dialogId), m_sheet(sheet) {
  // Enables the sheet's Help button while this page is shown; the sheet sets its own PSH_HASHELP
  // as well.
  m_psp.dwFlags |= PSP_HASHELP;
}

MThemeEx& CThemePropPage::Theme() { return m_sheet.Theme(); }
MManagerEx& CThemePropPage::Manager() { return m_sheet.Manager(); }

void CThemePropPage::ShowHelp() { KelmirHelp::ShowLocalKelmirHelpDlg(m_hWnd, GetResource()); }

// Answers the sheet's accelerator query. 3 is PSNRET_MESSAGEHANDLED, which keeps the sheet from
// processing F1 again; 0 is PSNRET_NOERROR and leaves the key to normal handling.
int CThemePropPage::TranslateAcceleratorW(MSG* msg) {
  if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_F1) {
    ShowHelp();
    return 3;
  }
  return 0;
}

// ---- general.

CThemeGeneralPage::CThemeGeneralPage(CThemePropertySheet& sheet)
    : CThemePropPage(IDD_PAGE, sheet), m_icons(std::make_unique<CThemeIconsIml>()) {}

CThemeGeneralPage::~CThemeGeneralPage() = default;

// Puts the icon named by m_icon on the static control, or hides the control when the text is empty
// or the image list gives no index. ImageList_GetIcon creates a new icon on each call, so the one
// that STM_SETICON hands back has to be destroyed here or every change would leak a handle.
void CThemeGeneralPage::ShowIcon() {
  HWND control = GetDlgItem(kIcon);
  if (!control) return;
  const long index = m_icon.IsEmpty() ? -1 : m_icons->GetIconNum(m_icon);
  HICON icon = index >= 0 ? ImageList_GetIcon(m_icons->GetHandle(), static_cast<int>(index), 0) : nullptr;
  HICON old = reinterpret_cast<HICON>(::SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0));
  if (old && old != icon) ::DestroyIcon(old);
  ::ShowWindow(control, icon ? SW_SHOWNA : SW_HIDE);
}

// The icon dialog on the file of the icon text (the part before its first comma);
// "no icon" gives the default icon back.
LRESULT CThemeGeneralPage::OnIcon(WORD, WORD, HWND, BOOL&) {
  const int comma = m_icon.Find(u',');
  const CString file = comma < 0 ? CString() : m_icon.Left(comma);
  MSelectIconDlg dialog(file.GetString(), true);
  const INT_PTR result = dialog.DoModal(m_hWnd);
  // OK takes the chosen icon and No clears the text; any other result, such as Cancel, leaves
  // m_icon as it was. The theme itself gets the icon only when DataExchange stores the page.
  if (result == IDOK)
    m_icon = dialog.GetIcon();
  else if (result == IDNO)
    m_icon.Empty();
  else
    return 0;
  ShowIcon();
  return 0;
}

LRESULT CThemeGeneralPage::OnLink(WORD, WORD, HWND, BOOL&) {
  const CString address = CStringResource(kStrLink);
  ::ShellExecuteW(m_hWnd, nullptr, address.GetString(), nullptr, u"", SW_SHOWNORMAL);
  return 0;
}

void CThemeGeneralPage::InitDialog() {
  const CStringResArray shortcuts(kStrShortcuts);
  HWND combo = GetDlgItem(kShortcut);
  // An entry's position must equal its shortcut number, because DataExchange selects by that
  // number and stores the selected position as the number. Entry 0 is the "None" text; entry 3 is
  // formatted as "Ctrl+3".
  for (long i = 0; i < CKelmirOptions::kShortcutCount; ++i) {
    CString text;
    if (i == 0) {
      text = shortcuts[0];
    } else {
      text.Format(shortcuts[1].GetString(), static_cast<int>(i));
    }
    const LRESULT index = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), i);
  }
  ::SendMessageW(combo, CB_SETCURSEL, 0, 0);
}

// Loads or stores the general page. Storing ends with the data folder, since a changed folder may
// start moving documents, and that should find the other settings already written.
void CThemeGeneralPage::DataExchange(DataExDirection dir) {
  MThemeEx& theme = Theme();
  if (dir == ddxToControls) {
    ::SetDlgItemTextW(m_hWnd, kName, theme.GetName().GetString());
    ::SetDlgItemTextW(m_hWnd, kTitle, theme.GetTitle().GetString());
    ::SetDlgItemTextW(m_hWnd, kFolder, theme.GetDataDir().GetString());
    Check(m_hWnd, kSync, theme.IsDoSync());
    Check(m_hWnd, kNoNotices, theme.GetSettingL(kSettingNoNotices) == 1);
    // A number the box does not offer (10) selects nothing.
    ::SendDlgItemMessageW(m_hWnd, kShortcut, CB_SETCURSEL,
                          static_cast<WPARAM>(CKelmirOptions().GetThemeShortCut(theme.GetThemeID())), 0);
    m_icon = theme.GetIcon();
    ShowIcon();
    Check(m_hWnd, kMobility, theme.GetSettingL(kSettingMobility) != 0);
    Check(m_hWnd, kFavourite, theme.IsFavorite());
    return;
  }
  theme.SetName(Text(m_hWnd, kName));
  theme.SetTitle(Text(m_hWnd, kTitle));
  theme.SetDoSync(Checked(m_hWnd, kSync));
  theme.SetSettingL(kSettingNoNotices, Checked(m_hWnd, kNoNotices) ? 1 : 0);
  theme.SetFavorite(Checked(m_hWnd, kFavourite));
  theme.SetIcon(m_icon);
  theme.Update();
  const LRESULT shortcut = ::SendDlgItemMessageW(m_hWnd, kShortcut, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL gives CB_ERR (-1) when nothing is selected. Skipping that keeps a stored shortcut
  // the box cannot show from being overwritten by a page the user merely confirmed.
  if (shortcut >= 0) CKelmirOptions().SetThemeShortCut(theme.GetThemeID(), static_cast<long>(shortcut));
  theme.SetSettingL(kSettingMobility, Checked(m_hWnd, kMobility) ? 1 : 0);
  // The old folder is copied out before SetDataDir replaces it, because MoveDocuments needs both
  // paths to tell which documents lie in the old one.
  const CString current = theme.GetDataDir();
  const CString wanted = Text(m_hWnd, kFolder);
  if (!CFile::IsEqualDirPath(current.GetString(), wanted.GetString())) {
    theme.Clean(tctZD);
    theme.CloseZDIndexer();
    theme.SetDataDir(wanted);
    // The folder has already changed when the question is asked. Any answer but Yes only means
    // that the documents and their links are left where they are.
    if (ShowQuestion(kStrMoveDocuments) == IDYES) MoveDocuments(Manager(), theme, current, wanted);
    theme.Update();
  }
}

// Refuses an invalid theme name and moves the focus back to the name field. WM_NEXTDLGCTL with
// TRUE takes a window handle and, unlike a bare SetFocus, also keeps the dialog's default button
// state right.
bool CThemeGeneralPage::DataCheck() {
  if (ValidateThemeName(Text(m_hWnd, kName), true)) return true;
  ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(kName)), TRUE);
  return false;
}

// Looks at the stored setting and not at the check box, so DataExchange must have written it
// first.
bool CThemeGeneralPage::DataApply(bool) {
  if (Theme().GetSettingL(kSettingMobility) != 0) Theme().Clean(tctReleaseUnusedMobilML);
  return true;
}

// Only fills in the folder field. The theme's folder changes, and the move is offered, when
// DataExchange stores the page.
LRESULT CThemeGeneralPage::OnBrowse(WORD, WORD, HWND, BOOL&) {
  kel::ui::FolderDialogRequest request;
  request.owner = m_hWnd;
  request.title = CString(CStringResource(kStrChooseFolder)).Str();
  request.folder = Text(m_hWnd, kFolder).Str();
  const kel::ui::FolderDialogAnswer answer = kel::ui::GetCommonDialogService().ChooseFolder(request);
  if (answer.ok) ::SetDlgItemTextW(m_hWnd, kFolder, answer.folder.c_str());
  return 0;
}

// Moves the documents whose links lie under the old folder and points their articles at the new
// files. Each document has its own try block, so one failure does not stop the rest. Links outside
// the old folder are left alone, and a link whose file no longer exists is emptied.
void CThemeGeneralPage::MoveDocuments(MManagerEx& man, MThemeEx& theme, const CString& from, const CString& to) {
  CWaitCursorScope wait;
  CFirstCaughtError failed;
  MArticleEnumPtr documents = man.GetArticles(0xF00020)->GetEnumerator();
  while (documents->MoveNext()) {
    MArticleEx* article = documents->GetCurrent();
    try {
      const CString link = article->GetDocLink();
      if (link.IsEmpty() || !CFile::IsParentDir(from.GetString(), link.GetString())) continue;
      CFile file(link);
      if (file.IsFileExists()) {
        CString name = link;
        // Takes the later of the two separators, so both path styles work: in "C:\a\b.txt" the
        // backslash is at 4 and Mid(5) gives "b.txt". With no separator the result is -1 and
        // Mid(0) keeps the whole name.
        const int cut = std::max(name.ReverseFind(u'\\'), name.ReverseFind(u'/'));
        name = name.Mid(cut + 1);
        const CString target = CFile::GetNewFilePos(to.GetString(), name.GetString());
        if (!file.CopyFileW(target.GetString(), false)) continue;  // stays where it is
        try {
          // The order is copy, relink, delete. The original goes only after the article's new link
          // has been saved, so a failure at any point leaves the article with a link to a file
          // that still exists.
          article->SetLinkUser(target);
          article->Update();
        } catch (const mySTL::Error&) {
          CFile(target).DeleteFileW();  // the article keeps its old link: no stray copy
          throw;
        }
        CFile(link).DeleteFileW();
      } else {
        article->SetLinkUser(CString());
        article->Update();
      }
    } catch (const mySTL::Error&) {
      // this document stays; the next one moves, and the user sees the first error only
      failed.Show();
    }
  }
  // Done after the loop, so that the reindexing is started when the links already name the new
  // places. It also runs when some documents could not be moved.
  theme.SetSetting(kSettingIndexFolder, CString());
  AutoGroom::ExecTask(theme.GetThemeID(), kReindexTask, 10, -1, 0);
}

// ---- sync.

CThemeSyncPage::CThemeSyncPage(CThemePropertySheet& sheet) : CThemePropPage(IDD_PAGE, sheet) {}

CThemeSyncPage::~CThemeSyncPage() = default;

void CThemeSyncPage::InitDialog() {
  ::SendDlgItemMessageW(m_hWnd, kIntervalSpin, UDM_SETRANGE32, kMinimumInterval, 1440);
  ::SendDlgItemMessageW(m_hWnd, kLimitSpin, UDM_SETRANGE32, 1, 1024);
  HWND list = GetDlgItem(kRoles);
  if (!list) return;
  ::SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
  // The roles list is subclassed onto the dialog's own list view. If that fails, m_roles goes back
  // to null, and DataExchange then neither shows nor rewrites the roles setting.
  m_roles = std::make_unique<CRolesListView>(Manager(), CRolesListView::typePersonal);
  if (!m_roles->SubclassWindow(list)) m_roles.reset();
}

// Brings the dependent controls in line with the boxes. "Own only" rules out fetching, the size
// limit and the roles; the limit's size also needs its own box ticked. The on-change box needs
// automatic syncs and an interval other than 0, the condition OnIntervalChange repeats while the
// user types.
void CThemeSyncPage::UpdateEnabled() {
  const bool free = !Checked(m_hWnd, kOwnOnly);
  Enable(m_hWnd, kFetchNew, free);
  Enable(m_hWnd, kLimit, free);
  Enable(m_hWnd, kRoles, free);
  Enable(m_hWnd, kLimitSize, free && Checked(m_hWnd, kLimit));
  const bool automatic = Checked(m_hWnd, kAuto);
  Enable(m_hWnd, kInterval, automatic);
  Enable(m_hWnd, kIntervalSpin, automatic);
  Enable(m_hWnd, kOnChange, automatic && Number(Text(m_hWnd, kInterval)) != 0);
}

LRESULT CThemeSyncPage::OnIntervalChange(WORD, WORD, HWND, BOOL&) {
  Enable(m_hWnd, kOnChange, Checked(m_hWnd, kAuto) && Number(Text(m_hWnd, kInterval)) != 0);
  return 0;
}

void CThemeSyncPage::DataExchange(DataExDirection dir) {
  MThemeEx& theme = Theme();
  if (dir == ddxToControls) {
    Check(m_hWnd, kOwnOnly, theme.GetSettingL(kSettingOwnOnly) != 0);
    Check(m_hWnd, kFetchNew, theme.GetSettingL(kSettingFetchNew) != 0);
    Check(m_hWnd, kOnChange, theme.GetSettingL(kSettingOnChange) != 0);
    Check(m_hWnd, kWhole, theme.GetSettingL(kSettingWhole) == 1);
    const CString limit = theme.GetSetting(kSettingLimit);
    const bool limited = !limit.IsEmpty() && Number(limit) > 0;
    Check(m_hWnd, kLimit, limited);
    ::SetDlgItemTextW(m_hWnd, kLimitSize, limited ? limit.GetString() : u"10");
    // The sign carries the automatic switch and the magnitude the minutes. Storing 30 with the box
    // cleared writes -30; loading that shows 30 with the box cleared, so the user's interval
    // survives switching automatic syncs off.
    const long interval = theme.GetSettingL(kSettingInterval);
    Check(m_hWnd, kAuto, interval > 0);
    SetNumber(m_hWnd, kInterval, std::labs(interval));
    UpdateEnabled();
    if (m_roles) {
      // The roles of setting 11, by id; ids the list does not hold are passed over.
      for (int i = 0; i < m_roles->GetItemCount(); ++i) m_roles->SetCheckState(i, FALSE);
      const CString roles = theme.GetSetting(kSettingRoles);
      // Walks the comma-separated ids. For "12, 15" the first comma is at 2 and gives 12; the
      // search from 3 finds none, so the end (6) is used, " 15" gives 15 and start becomes 7,
      // which ends the loop. An unreadable piece reads as 0 and ticks nothing.
      for (int start = 0; start < roles.GetLength();) {
        int comma = roles.Find(u',', start);
        if (comma < 0) comma = roles.GetLength();
        const long id = Number(roles.Mid(start, comma - start));
        for (int i = 0; i < m_roles->GetItemCount(); ++i)
          if (id != 0 && static_cast<long>(m_roles->GetItemData(i)) == id) m_roles->SetCheckState(i, TRUE);
        start = comma + 1;
      }
    }
    return;
  }
  theme.SetSettingL(kSettingOwnOnly, Checked(m_hWnd, kOwnOnly) ? 1 : 0);
  theme.SetSettingL(kSettingFetchNew, Checked(m_hWnd, kFetchNew) ? 1 : 0);
  theme.SetSettingL(kSettingWhole, Checked(m_hWnd, kWhole) ? 1 : 0);
  // 0 stands for "no limit", which is how a load decides to clear the box. A ticked box therefore
  // stores at least 1, even when the size field is empty or holds 0.
  long limit = 0;
  if (Checked(m_hWnd, kLimit)) {
    const long n = Number(Text(m_hWnd, kLimitSize));
    limit = n >= 2 ? n : 1;
  }
  theme.SetSettingL(kSettingLimit, limit);
  const long n = Number(Text(m_hWnd, kInterval));
  theme.SetSettingL(kSettingInterval, Checked(m_hWnd, kAuto) ? n : -n);
  theme.SetSettingL(kSettingOnChange, Checked(m_hWnd, kOnChange) ? 1 : 0);
  if (m_roles) {
    CString roles;
    for (int i = 0; i < m_roles->GetItemCount(); ++i) {
      if (!m_roles->GetCheckState(i)) continue;
      if (!roles.IsEmpty()) roles += u", ";
      roles.AppendFormat(u"%d", static_cast<int>(m_roles->GetItemData(i)));
    }
    theme.SetSetting(kSettingRoles, roles);
  }
}

// Asks for confirmation only when the whole-sync box is newly ticked, which it sees by comparing
// with the stored setting; it must therefore run before DataExchange stores the page. Any answer
// but Yes fails the check.
bool CThemeSyncPage::DataCheck() {
  if (!MPropPageBase::DataCheck()) return false;
  if (Checked(m_hWnd, kWhole) && Theme().GetSettingL(kSettingWhole) != 1)
    return ShowQuestion(kStrWholeSync) == IDYES;
  return true;
}

// Turns the stored interval into a scheduled task, or removes the task when the interval is 0 or
// negative. Minutes become a fraction of a day: 90 gives 90 / 1440 = 0.0625. An interval below
// kMinimumInterval is raised for the schedule only; the setting keeps the typed number.
bool CThemeSyncPage::DataApply(bool) {
  const long interval = Theme().GetSettingL(kSettingInterval);
  const long theme = Theme().GetThemeID();
  if (interval <= 0)
    AutoGroom::RemoveTask(theme, kSyncTask, -1);
  else
    AutoGroom::AddTask(theme, kSyncTask, static_cast<double>(std::max(interval, kMinimumInterval)) / 1440.0, 5);
  return true;
}

// ---- server.

void CThemeServerPage::DataExchange(DataExDirection dir) {
  MThemeEx& theme = Theme();
  if (dir == ddxToControls) {
    ::SetDlgItemTextW(m_hWnd, kServer, theme.GetServer().GetString());
    ::SetDlgItemTextW(m_hWnd, kLogin, theme.GetUserID().GetString());
    ::SetDlgItemTextW(m_hWnd, kPassword, theme.GetUserID().IsEmpty() ? u"" : kHiddenPassword);
    Enable(m_hWnd, kRelay, ReadAppLong(u"Options", u"UseKeProxy", 0) != 0);
    Check(m_hWnd, kRelay, theme.GetSettingL(kSettingNoRelay) == 0);
    return;
  }
  theme.SetServer(Text(m_hWnd, kServer).Trim());
  const CString password = Text(m_hWnd, kPassword);
  // The field holds a placeholder instead of the stored password. While the placeholder is still
  // there, neither login nor password is written; an edited login gets through because
  // OnLoginChange has emptied the field.
  if (password != kHiddenPassword) theme.SetLoginPass(Text(m_hWnd, kLogin), password);
  theme.SetSettingL(kSettingNoRelay, Checked(m_hWnd, kRelay) ? 0 : 1);
  theme.Update();
}

// A changed login needs its password typed again. Without this the placeholder would stay and
// DataExchange would skip SetLoginPass, losing the new login.
LRESULT CThemeServerPage::OnLoginChange(WORD, WORD, HWND, BOOL&) {
  if (Text(m_hWnd, kPassword) == kHiddenPassword) ::SetDlgItemTextW(m_hWnd, kPassword, u"");
  return 0;
}

// Offers the database's default server when the user leaves the server field blank; a field with
// text is not touched.
LRESULT CThemeServerPage::OnServerLeft(WORD, WORD, HWND, BOOL&) {
  if (!Text(m_hWnd, kServer).Trim().IsEmpty()) return 0;
  try {
    MServerExPtr server = MServerCol(&Manager()).Read(Manager().GetDefaultServer());
    if (server.get() && server->GetServerID() > 0) ::SetDlgItemTextW(m_hWnd, kServer, server->GetServer().GetString());
  } catch (const mySTL::Error&) {
    // the field stays empty
    LogCaughtError("theme properties: reading the default server");
  }
  return 0;
}

// ---- views.

void CThemeViewsPage::InitDialog() {
  HWND list = GetDlgItem(kKinds);
  ::SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
  m_images.m_hImageList = KelmirGUIPrimitives::GetImlListView();
  m_kinds = std::make_unique<MArtTypesLvwCtrl>(m_images, list);
  HWND combo = GetDlgItem(kView);
  // Each entry carries its query code as item data, and ShowView reads the code from there, so it
  // does not depend on the entry's position or caption.
  for (long code : kViewCodes) {
    const long index = SpecialViewsData::GetSpecialViewsIdxByIDs(code);
    const CString caption = index >= 0 ? SpecialViewsData::GetSpecialViewsCaption(index) : CString();
    const LRESULT at = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(caption.GetString()));
    ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), code);
  }
  ::SendMessageW(combo, CB_SETCURSEL, 0, 0);
  // The combo only chooses the view whose kinds the list shows: choosing changes no
  // setting (the kinds shown are stored only when they differ).
  NotAField(kView);
  ::SendDlgItemMessageW(m_hWnd, kPeriodSpin, UDM_SETRANGE32, 1, 50);
}

long CThemeViewsPage::CheckedKinds() const {
  return m_kinds ? static_cast<long>(m_kinds->GetArtTypes()) : 0;
}

void CThemeViewsPage::StoreShown() {
  // No view has been shown yet, so the list holds nothing that belongs to one.
  if (m_code == 0) return;
  CThemeOptions options(Theme());
  const long kinds = CheckedKinds();
  if (kinds != static_cast<long>(options.GetQueryDefArtType(static_cast<VyxQueryCode>(m_code)))) {
    const long command = SpecialViewsData::GetSpecialViewsCommand(SpecialViewsData::GetSpecialViewsIdxByIDs(m_code));
    // The folders must be collected before the kinds change. FoldersShowingView recognises them by
    // comparing with the view's current default query, and after the change a folder still holding
    // the old default would look like one the user had edited.
    const std::vector<long> folders = FoldersShowingView(command);
    options.SetQueryDefArtType(static_cast<VyxQueryCode>(m_code), kinds);
    if (m_code == kNewModifiedCode) options.SetNewModifiedTimeout(Number(Text(m_hWnd, kPeriod)));
    RefreshFolders(command, folders);
  }
}

// The folders of the theme's top pages that show the special view with its own
// default query: written for the view, writable by the user, and their query the
// view's default query as it is now (an edited query is left alone).
std::vector<long> CThemeViewsPage::FoldersShowingView(long command) {
  std::vector<long> found;
  try {
    mySTL::auto_ptr<SpecialViewsData::CXMLQueryByViewID> view =
        SpecialViewsData::GetXMLQueryByViewID(command, &Manager());
    if (!view.get()) return found;
    MArticleEnumPtr tops = CVyxManLight::ExecQuery(Manager(), qcdThemeTops, 0);
    while (tops.get() && tops->MoveNext()) {
      CFolder top;
      top.SetPArt(tops->GetCurrent());
      MArticleEnumPtr folders = top.GetArticles(kReferredFolders)->GetEnumerator();
      while (folders.get() && folders->MoveNext()) {
        MArticleEx* folder = folders->GetCurrent();
        if (SpecialViewsData::GetXMLQueryViewIDByXML(MArticleExP(folder)) != command) continue;
        if (!(folder->GetUserPermission(0) & prmWrite)) continue;
        CFolder stored;
        stored.SetPArt(folder);
        if (stored.GetQuery()->GetXMLQuery() != view->m_strXMLQuery) continue;
        // The same folder can be referred to from several top pages; it is listed once so that it
        // is rewritten once.
        if (std::find(found.begin(), found.end(), folder->GetID()) == found.end()) found.push_back(folder->GetID());
      }
    }
  } catch (const mySTL::Error&) {
    // the folders found so far
    LogCaughtError("theme properties: finding the folders that show a view");
  }
  return found;
}

// The view's query as it now is, written into the folders; the theme's client shows
// them again (2363).
void CThemeViewsPage::RefreshFolders(long command, const std::vector<long>& folders) {
  if (folders.empty()) return;
  CWaitCursorScope wait;
  try {
    // Fetched again rather than passed in, because the options have changed since the folders were
    // collected and the new default query is the one to write.
    mySTL::auto_ptr<SpecialViewsData::CXMLQueryByViewID> view =
        SpecialViewsData::GetXMLQueryByViewID(command, &Manager());
    for (long id : folders) {
      MArticleExPtr folder = Manager().GetArticles(queryAll)->Read(id);
      if (!folder.get() || !view.get()) continue;
      CFolder stored;
      stored.SetPArt(folder.get());
      CQueryPtr query = stored.GetQuery();
      query->SetXMLQuery(view->m_strXMLQuery);
      query->Update();
    }
  } catch (const mySTL::Error&) {
    // the message is sent all the same
    ShowCaughtError();
  }
  // Sent after an error too, since some folders may already have been rewritten. When the folder
  // list was empty the method has returned before this, and the client is not told.
  if (HWND client = KelmirWnds::CKelmirWnds(Theme().GetThemeID(), nullptr)) ::SendMessageW(client, kMsgViewsChanged, 0, 0);
}

void CThemeViewsPage::ShowView(bool storeShown) {
  // Must come before m_code is replaced. The combo already stands on the new view while the kinds
  // list still shows the old one, and m_code is the only record of which view those kinds belong
  // to.
  if (storeShown) StoreShown();
  const LRESULT at = ::SendDlgItemMessageW(m_hWnd, kView, CB_GETCURSEL, 0, 0);
  m_code = at >= 0 ? static_cast<long>(::SendDlgItemMessageW(m_hWnd, kView, CB_GETITEMDATA, at, 0)) : 0;
  CThemeOptions options(Theme());
  if (m_kinds) m_kinds->SetArtTypes(options.GetQueryDefArtType(static_cast<VyxQueryCode>(m_code)));
  const bool period = m_code == kNewModifiedCode;
  if (period) SetNumber(m_hWnd, kPeriod, options.GetNewModifiedTimeout());
  for (int control : {kPeriodLabel, kPeriod, kPeriodSpin, kPeriodUnit})
    ::ShowWindow(GetDlgItem(control), period ? SW_SHOW : SW_HIDE);
}

LRESULT CThemeViewsPage::OnViewChange(WORD, WORD, HWND, BOOL&) {
  ShowView(true);
  return 0;
}

void CThemeViewsPage::DataExchange(DataExDirection dir) {
  MThemeEx& theme = Theme();
  if (dir == ddxToControls) {
    // Passes false because the list does not yet hold kinds the user has seen, so there is nothing
    // to store.
    ShowView(false);
    Check(m_hWnd, kInLists, theme.GetSettingL(kSettingHidden) == 0);
    Check(m_hWnd, kTreeTheme, Manager().GetPropL(kPropTreeTheme, 0) == theme.GetThemeID());
    return;
  }
  StoreShown();
  theme.SetSettingL(kSettingHidden, Checked(m_hWnd, kInLists) ? 0 : 1);
  // One manager property names the single theme whose tree is used. Ticking the box takes it over
  // from whichever theme had it; clearing the box resets it to 0 only when it named this theme.
  const long tree = Manager().GetPropL(kPropTreeTheme, 0);
  if (Checked(m_hWnd, kTreeTheme)) {
    Manager().PutProp(kPropTreeTheme, theme.GetThemeID());
  } else if (tree == theme.GetThemeID()) {
    Manager().PutProp(kPropTreeTheme, 0);
  } else {
    return;  // another theme's tree stays, and nobody needs telling
  }
  if (HWND frame = GetFrameWnd()) ::SendMessageW(frame, kMsgTreeThemeChanged, 0, 0);
}

// ---- clean-up.

void CThemeCleanupPage::InitDialog() { ComboBoxReg_Init(GetDlgItem(kDeleted), kKeepList, 0); }

void CThemeCleanupPage::DataExchange(DataExDirection dir) {
  MThemeEx& theme = Theme();
  if (dir == ddxToControls) {
    ComboBoxReg_SetCurSel(GetDlgItem(kDeleted), kKeepList, static_cast<int>(theme.GetSettingL(kSettingKeep)));
    Check(m_hWnd, kExpired, theme.GetSettingL(kSettingExpired) != 0);
    Check(m_hWnd, kReindex, theme.GetSettingL(kSettingNoReindex) == 0);
    Check(m_hWnd, kLocalCopies, theme.GetSettingL(kSettingLocalCopies) == 1);
    // Removing the copies of every theme at shutdown already covers this theme's.
    Enable(m_hWnd, kLocalCopies, ReadAppLong(u"Initial", u"DeleteDocsAtShutDown", 0) == 0);
    return;
  }
  const CString key = ComboBoxReg_GetCurSel(GetDlgItem(kDeleted), kKeepList);
  // With no key selected the stored setting is kept, rather than becoming the 0 that Number gives
  // for empty text.
  if (!key.IsEmpty()) theme.SetSettingL(kSettingKeep, Number(key));
  theme.SetSettingL(kSettingExpired, Checked(m_hWnd, kExpired) ? 1 : 0);
  theme.SetSettingL(kSettingNoReindex, Checked(m_hWnd, kReindex) ? 0 : 1);
  theme.SetSettingL(kSettingLocalCopies, Checked(m_hWnd, kLocalCopies) ? 1 : 0);
}

// ---- statistics.

void CThemeInfoPage::DataExchange(DataExDirection dir) {
  if (dir != ddxToControls) return;
  CWaitCursorScope wait;
  MThemeEx& theme = Theme();
  MManagerEx& man = Manager();
  try {
    MModInfoExPtr info = theme.GetModifyInfo();
    if (info.get()) {
      ::SetDlgItemTextW(m_hWnd, kCreated, CDateTime(info->ModCreate).FormatDate().GetString());
      if (MRoleExPtr creator = info->GetCreatorRole(); creator.get())
        ::SetDlgItemTextW(m_hWnd, kCreator, creator->GetName().GetString());
    }
    auto count = [&](int control, long code, long kinds) {
      SetNumber(m_hWnd, control, CVyxManLight::ExecQuery(man, static_cast<VyxQueryCode>(code), kinds)->GetCount());
    };
    count(kMembers, 1, 8192);
    count(kItems, 1, 1);
    count(kDocuments, 1, 32);
    count(kShared, 34, 1);
    SetNumber(m_hWnd, kHidden, man.GetArticles(0x100000)->GetEnumerator()->GetCount());
    // The business flag is tested first, so a theme with both flags (0x18000) shows string 2; one
    // with only the mobility flag shows 1, and one with neither shows 0.
    const long flags = theme.GetFlags();
    ::SetDlgItemTextW(m_hWnd, kKind,
                      CStringResArray(kStrThemeKinds)[(flags & kBusinessTheme) ? 2 : (flags & kMobilityTheme) ? 1 : 0]
                          .GetString());
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

// ---- the sheet.

CThemePropertySheet::CThemePropertySheet(CVyxManLight& light)
    : m_general(*this), m_sync(*this), m_server(*this), m_views(*this), m_cleanup(*this), m_info(*this),
      m_man(light.GetVyxManager()), m_theme(light.GetVyxManager().GetCurrentTheme()) {
  // The pages use the theme without checking it, so a manager without a current theme must fail
  // here. ShowThemeProperties catches the error and shows it.
  if (!m_theme.get()) QelDataMan::ThrowDataMan(12009);
  // A local theme gets no sync, server or statistics page; the general, views and clean-up pages
  // are added for both sorts.
  m_shared = !(m_theme->GetType() & kThemeLocal);
  SetTitle(CString(CStringResource(kStrCaption)));
  m_psh.dwFlags |= PSH_HASHELP;
  AddPage(m_general.Create());
  if (m_shared) {
    AddPage(m_sync.Create());
    AddPage(m_server.Create());
  }
  AddPage(m_views.Create());
  AddPage(m_cleanup.Create());
  if (m_shared) AddPage(m_info.Create());
}

// Returns true only when the sheet ends with 1 (IDOK); cancelling, a sheet that could not open and
// a caught error all give false. The manager object is declared before the sheet, so it outlives
// the pages that work on it.
bool ShowThemeProperties(long themeId) {
  try {
    CVyxManLight light(themeId);
    CThemePropertySheet sheet(light);
    return sheet.DoModal(::GetActiveWindow()) == 1;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}
