/*
 * Edits who may see and change a set of articles, and applies the result to them together.
 * ShowSharingDlg loads the articles and runs the dialog; OnInit merges their rights, states and
 * permissions into one view, where a box or role can stand for differing articles. OnOK asks for
 * confirmation, writes everything back through Apply and sends refresh hints. m_articles owns the
 * articles throughout, and m_masterBits, set at opening, steers the shared-flag box until the end.
 */
#include "client/ClientSharingDlg.h"

#include <algorithm>

#include "client/ArticleCmd.h"
#include "client/ClientLog.h"
#include "client/MessageWindows.h"
#include "client/ShareCmd.h"
#include "client/ShareScope.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/controls/views/PopupMenu.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Permission.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/Error.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "kelmirshare/services/ShareTool.h"
#include "kelmirshare/services/SharedStaff.h"
#include "platform/win/controls/BasicControls.h"

using namespace QelDataMan;

namespace {

constexpr int kMinWidth = 400, kMinHeight = 250;
// The starting value for CheckPossible, which narrows it article by article.
constexpr long kAllRights = prmAll;

}  // namespace

// Sharing with a message is greyed out when no message windows are available, as found at the time
// of the call.
bool CShareOkButton::InitPopupMnu(CPopupMenu& menu) const {
  ::EnableMenuItem(menu, CClientSharingDlg::kShareAndMessage,
                   MF_BYCOMMAND | (MessageWindows::Available() ? MF_ENABLED : MF_GRAYED));
  return true;
}

CClientSharingDlg::CClientSharingDlg(MManagerEx& man) : CSharingDlgBase(man, kTemplate) {}

CClientSharingDlg::~CClientSharingDlg() = default;

// Takes ownership. Articles have to be added before the dialog is shown, because the boxes,
// permissions and title are worked out from them once, at opening.
void CClientSharingDlg::AddArticle(std::unique_ptr<MArticleEx> article) { m_articles.push_back(std::move(article)); }

int CClientSharingDlg::CheckState(int id) const { return static_cast<int>(::IsDlgButtonChecked(m_hWnd, id)); }

// Bit 1 means some article has the property, bit 2 that some article lacks it. So 1 shows ticked,
// 2 shows empty and 3 shows the mixed state. The three-state style is used just for 3; otherwise a
// click could put a uniform box into the mixed state.
void CClientSharingDlg::ShowBits(HWND box, int bits) {
  if ((bits & 3) == 3) {
    ::SendMessageW(box, BM_SETSTYLE, BS_AUTO3STATE, TRUE);
    ::SendMessageW(box, BM_SETCHECK, BST_INDETERMINATE, 0);
  } else {
    ::SendMessageW(box, BM_SETSTYLE, BS_AUTOCHECKBOX, TRUE);
    ::SendMessageW(box, BM_SETCHECK, (bits & 1) ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

// ---- opening

LRESULT CClientSharingDlg::OnInit(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&) {
  BOOL handled = TRUE;
  CSharingDlgBase::OnInitDialog(msg, wParam, lParam, handled);
  // The button exists only after the base has set up the dialog, and it must be subclassed to draw
  // itself and offer its menu.
  m_ok.SubclassWindow(GetDlgItem(IDOK));
  m_layout.Initialize(m_hWnd, kMinWidth, kMinHeight);
  // The anchors split the dialog at its centre: roles stretch in the left half, permissions in the
  // right, and the add and remove buttons stay on the middle line.
  m_layout.AnchorControl(CUILayout::TOP_LEFT, CUILayout::TOP_CENTER, 1087);
  m_layout.AnchorControl(CUILayout::TOP_CENTER, CUILayout::TOP_RIGHT, 1086);
  m_layout.AnchorControl(CUILayout::TOP_CENTER, CUILayout::TOP_RIGHT, 1305);
  m_layout.AnchorControl(CUILayout::TOP_LEFT, CUILayout::BOTTOM_CENTER, kRoles);
  m_layout.AnchorControl(CUILayout::TOP_CENTER, CUILayout::BOTTOM_RIGHT, m_perms.m_hWnd);
  m_layout.AnchorControl(CUILayout::TOP_CENTER, CUILayout::TOP_CENTER, kAdd);
  m_layout.AnchorControl(CUILayout::BOTTOM_CENTER, CUILayout::BOTTOM_CENTER, kRemove);
  for (int id : {static_cast<int>(kOnHold), static_cast<int>(kUpload), static_cast<int>(kSharedFlag)})
    m_layout.AnchorControl(CUILayout::BOTTOM_LEFT, CUILayout::BOTTOM_LEFT, id);
  m_layout.AnchorControl(CUILayout::BOTTOM_LEFT, CUILayout::BOTTOM_CENTER, kMore);
  m_layout.AnchorControl(CUILayout::BOTTOM_RIGHT, CUILayout::BOTTOM_RIGHT, IDOK);
  m_layout.AnchorControl(CUILayout::BOTTOM_RIGHT, CUILayout::BOTTOM_RIGHT, IDCANCEL);
  InitState();
  // The permission list has the keyboard.
  ::SetFocus(m_perms.m_hWnd);
  // FALSE tells the dialog manager to keep the focus set above instead of choosing the first
  // control.
  return FALSE;
}

// The order matters. CheckPossible sets the changeable rights that InitCheckBoxes asks for and may
// disable the role list, which UpdateTitle reads. InitPermissions fills the model before
// UpdateSharedFlagBox looks for a write right in it. An error is shown and the dialog stays open.
bool CClientSharingDlg::InitState() {
  CWaitCursorScope wait;
  try {
    CheckPossible();
    InitCheckBoxes();
    InitPermissions();
    UpdateButtons();
    UpdateTitle();
    if (OpenedThemeGlobalCache::GetCache().IsReadOnlyThemeMode())
      ::EnableWindow(GetDlgItem(IDOK), FALSE);
    else
      UpdateSharedFlagBox();
    return true;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

// Works out which rights the user may change: those held on all the articles examined. With rights
// 7 on one article and 3 on the next, 7 & 3 leaves 3. Once nothing is left, the loop stops, since
// further articles cannot add a right.
void CClientSharingDlg::CheckPossible() {
  // Makes the dialog read-only: no role can be chosen, OK is disabled and no right is changeable.
  auto lock = [&] {
    ::EnableWindow(GetDlgItem(kRoles), FALSE);
    ::EnableWindow(GetDlgItem(IDOK), FALSE);
    SetChangeable(prmEmpty);
  };
  CVyxManLight light(m_man);
  if (!light.IsPossibleShare()) {
    lock();
    return;
  }
  m_folderRestricted = false;
  long mask = kAllRights;
  for (const auto& article : m_articles) {
    if (mask == 0) break;
    if (article->GetType() == artVOX) {
      lock();
      m_folderRestricted = false;
      return;
    }
    // One folder that may not be shared is enough to set the flag for the whole selection.
    if (article->GetType() == artFolder && !light.IsPossibleFldShare(false)) m_folderRestricted = true;
    mask &= article->GetUserPermission(0);
  }
  SetChangeable(static_cast<VyxPermissionType>(mask));
}

// Collects the bits that ShowBits displays. An on-hold document together with a published one
// gives 1 | 2 = 3, a mixed box. Articles that are not documents count as neither on hold nor
// uploaded, so a folder beside an on-hold document also gives 3.
void CClientSharingDlg::InitCheckBoxes() {
  int published = 0, upload = 0;
  m_masterBits = 0;
  m_hasDocuments = false;
  for (const auto& article : m_articles) {
    if (article->GetType() == artDocument) {
      m_hasDocuments = true;
      published |= article->GetSharedState() == shrOnHold ? 1 : 2;
      upload |= CDocument(article.get()).IsUploadIm() ? 1 : 2;
    } else {
      published |= 2;
      upload |= 2;
    }
    // Kept as a member because the shared-flag box needs it after opening: bit 1 for a master at
    // the local user, bit 2 for a master elsewhere.
    m_masterBits |= article->ArtMasterLocation == mlcLocalUser ? 1 : 2;
  }
  const bool write = IsChngPerm(prmWrite);
  for (int id : {static_cast<int>(kOnHold), static_cast<int>(kUpload)}) ::EnableWindow(GetDlgItem(id), m_hasDocuments && write);
  if (m_hasDocuments) {
    ShowBits(GetDlgItem(kOnHold), published);
    ShowBits(GetDlgItem(kUpload), upload);
  }
  ShowBits(GetDlgItem(kSharedFlag), m_masterBits);
}

// Merges the permissions of the articles by role, giving one row per role however many articles
// carry it. Roles that get a row are taken out of the list of roles to choose from, so they cannot
// be added twice.
void CClientSharingDlg::InitPermissions() {
  CPermListModel::Permisions3d roles;
  const long owner = Model().List().GetRoleOwnerID();
  for (const auto& article : m_articles) {
    // Stays 0 when the article has no modification info.
    long creator = 0;
    if (MModInfoExPtr info = article->GetModifyInfo(); info.get()) creator = info->GetCreator();
    for (MPermissionEnumPtr perms = article->GetPermissions()->GetEnumerator(); perms->MoveNext();)
      roles[perms->GetCurrent()->GetRoleID()].SetPerm(*perms->GetCurrent(), owner, creator);
  }
  for (auto& [roleId, permission] : roles) {
    const int row = m_roles.FindRole(roleId);
    if (row >= 0) m_roles.DeleteItem(row);
    for (const auto& article : m_articles) {
      bool has = false;
      for (MPermissionEnumPtr perms = article->GetPermissions()->GetEnumerator(); perms->MoveNext();)
        has = has || perms->GetCurrent()->GetRoleID() == roleId;
      // One article without the role is enough to mark the row as not set everywhere, so the
      // search ends there.
      if (!has) {
        permission.SetNotSetFlag();
        break;
      }
    }
  }
  Model().List().AddItems(roles);
  m_perms.Refresh();
  // Handled apart from the rest: without a theme role just the preselection is lost, and the
  // dialog opens as usual.
  try {
    const long themeRole = m_man.GetCurrentTheme()->GetThemeRole()->GetRoleID();
    const int row = Model().List().FindRow(themeRole);
    if (row >= 0) m_perms.SelectItem(row);
  } catch (const mySTL::Error&) {
    // no theme role to select
    LogCaughtError("sharing: choosing the theme's role");
  }
  ::SetFocus(m_perms.m_hWnd);
}

// Appends to the caption already in the window, so it must run once per opening; a second call
// would add the suffix again.
void CClientSharingDlg::UpdateTitle() {
  char16_t buffer[512] = {};
  ::GetWindowTextW(m_hWnd, buffer, 512);
  CString title(buffer);
  if (m_articles.size() == 1) {
    title += CString(u" - ") + m_articles.front()->GetTitle();
  } else {
    CString count;
    count.Format(u" - %d items", static_cast<int>(m_articles.size()));
    title += count;
  }
  // The disabled role list, as CheckPossible leaves it, is the sign of a read-only dialog.
  if (!::IsWindowEnabled(GetDlgItem(kRoles))) title += CString(u" (") + CStringResource(kReadOnlyText) + u")";
  SetWindowText(title.GetString());
}

// The box appears when the user may change write rights, at least one article has its master at
// the local user, and the own role is granted write access. In mobile theme mode role 0 is asked
// about instead. While on-hold is ticked, the box is visible but disabled.
void CClientSharingDlg::UpdateSharedFlagBox() {
  const long own = OpenedThemeGlobalCache::GetCache().IsMobilThemeMode() ? 0 : Model().List().GetRoleOwnerID();
  const bool shown = IsChngPerm(prmWrite) && (m_masterBits & 1) && Model().List().IsGrantWrite(own);
  HWND box = GetDlgItem(kSharedFlag);
  ::ShowWindow(box, shown ? SW_SHOW : SW_HIDE);
  if (shown) ::EnableWindow(box, CheckState(kOnHold) != BST_CHECKED);
}

// ---- messages

LRESULT CClientSharingDlg::OnSize(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  m_layout.AdjustControls(LOWORD(lParam), HIWORD(lParam));
  // A size message can arrive before the permission list has its window.
  if (m_perms.m_hWnd) m_perms.FitColumns();
  handled = FALSE;
  return 0;
}

LRESULT CClientSharingDlg::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL&) {
  auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
  info->ptMinTrackSize = POINT{kMinWidth, kMinHeight};
  return 0;
}

LRESULT CClientSharingDlg::OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  if (!m_ok.DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam))) handled = FALSE;
  return TRUE;
}

LRESULT CClientSharingDlg::OnPermClick(int id, LPNMHDR hdr, BOOL& handled) {
  // The base changes the permission first; the click may have given or taken the write right that
  // decides whether the box is shown.
  const LRESULT result = CSharingDlgBase::OnPermClick(id, hdr, handled);
  UpdateSharedFlagBox();
  return result;
}

LRESULT CClientSharingDlg::OnOnHold(WORD, WORD, HWND, BOOL&) {
  ::EnableWindow(GetDlgItem(kSharedFlag), CheckState(kOnHold) != BST_CHECKED);
  return 0;
}

// Reduces the three-state cycle to two choices. If some master lies elsewhere, a full tick would
// claim too much and becomes the mixed state, so clicks alternate between empty and mixed. Without
// such an article, mixed becomes ticked.
LRESULT CClientSharingDlg::OnSharedFlag(WORD, WORD, HWND, BOOL&) {
  HWND box = GetDlgItem(kSharedFlag);
  const int state = CheckState(kSharedFlag);
  if (state == BST_CHECKED && (m_masterBits & 2))
    ::SendMessageW(box, BM_SETCHECK, BST_INDETERMINATE, 0);
  else if (state == BST_INDETERMINATE && !(m_masterBits & 2))
    ::SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
  return 0;
}

LRESULT CClientSharingDlg::OnCancelCmd(WORD, WORD, HWND, BOOL&) {
  // The choice of the enlarged view is remembered on cancel too; nothing else is saved.
  CKelmirOptions().SetShareDlgMoreOpts(CheckState(kMore) == BST_CHECKED);
  EndDialog(IDCANCEL);
  return 0;
}

LRESULT CClientSharingDlg::OnOKCmd(WORD, WORD id, HWND, BOOL&) {
  // Passes on the command id, by which OnOK tells plain sharing from sharing with a message.
  OnOK(id);
  return 0;
}

// ---- applying

void CClientSharingDlg::ApplyShareStates() {
  const int published = CheckState(kOnHold), upload = CheckState(kUpload);
  const bool rows = Model().List().GetCount() > 0;
  for (const auto& article : m_articles) {
    const bool document = article->GetType() == artDocument;
    if (rows) {
      // On-hold applies to documents; other articles are published even when the box is ticked.
      if (published == BST_CHECKED)
        article->SetSharedStateUser(document ? shrOnHold : shrPublished);
      else if (published == BST_INDETERMINATE)
        article->SetSharedStateUser(document && article->GetSharedState() != shrNotPublished
                                        ? static_cast<VyxSharedState>(article->GetSharedState())
                                        : shrPublished);
      else
        article->SetSharedStateUser(shrPublished);
    } else if (published != BST_INDETERMINATE) {
      article->SetSharedStateUser(shrNotPublished);
    }
    // A mixed upload box likewise leaves each document's own setting in place.
    if (document && upload != BST_INDETERMINATE) CDocument(article.get()).SetUpload(upload == BST_CHECKED);
  }
}

// Brings one article's permissions in line with the list: updates roles it has, adds those set in
// the list and removes the others. It is called per article, since the same row may meet an
// existing entry on one and none on the next.
void CClientSharingDlg::ApplyPermissions(MArticleEx& article) {
  CPermListModel& list = Model().List();
  std::vector<long> listed;
  for (int row = 0; row < list.GetCount(); ++row) {
    const long roleId = list.GetRow(row).roleId;
    listed.push_back(roleId);
    MPermissionExPtr found;
    for (MPermissionEnumPtr perms = article.GetPermissions()->GetEnumerator(); perms->MoveNext();)
      if (perms->GetCurrent()->GetRoleID() == roleId) {
        // The settings are worked into a copy, not into the enumerator's current object.
        found = article.GetPermissions()->New();
        *found = *perms->GetCurrent();
      }
    if (!found.get()) {
      // The article lacks this role and the row does not ask for it, so the role stays absent
      // here, though other articles may have it.
      if (!list.IsExistsSet(row)) continue;
      found = article.GetPermissions()->New();
      found->InitRole(roleId, prmEmpty);
    }
    // Starts from the article's own values, so what the row does not change is kept; the prmChild
    // bits are dropped before the row is applied.
    long perm = found->GetPermission() & ~static_cast<long>(prmChild);
    long flow = found->GetFlowControl();
    list.GetItemSettings(row, perm, flow);
    found->SetPermission(static_cast<VyxPermissionType>(perm));
    found->SetFlowControl(static_cast<VyxFlowControlType>(flow));
    found->Update();
  }
  // The ids are gathered first and removed afterwards, so the collection does not change while it
  // is being enumerated.
  std::vector<long> removed;
  for (MPermissionEnumPtr perms = article.GetPermissions()->GetEnumerator(); perms->MoveNext();)
    if (std::find(listed.begin(), listed.end(), perms->GetCurrent()->GetRoleID()) == listed.end())
      removed.push_back(perms->GetCurrent()->GetPermID());
  for (long id : removed) article.GetPermissions()->Remove(id);
  if (article.GetSharedState() == shrPublished && KelmirSharedStaff::Article_IsShortcut(article))
    ShareTool::InitSharedArt(article);
}

bool CClientSharingDlg::Apply() {
  try {
    ApplyShareStates();
    // A row dropped here is no longer listed, so ApplyPermissions then removes that role's entry
    // from the articles.
    Model().List().RemoveEmpty();
    for (const auto& article : m_articles) {
      ApplyPermissions(*article);
      // The article is saved after its permissions and before its e-mail attachments are shared,
      // so that step meets the stored state.
      article->Update();
      ShareTool::AutoShareEMailsAttachments(*article);
    }
    return true;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

void CClientSharingDlg::ApplySharedFlag() {
  if (!IsChngPerm(prmWrite) || !(m_masterBits & 1)) return;
  // The mixed state counts as on; an empty box alone switches the flag off. The guard above
  // matches two of the conditions for showing the box.
  const bool flag = CheckState(kSharedFlag) != BST_UNCHECKED;
  for (const auto& article : m_articles) CArticleCmd(&m_man, article->GetID()).PutSharedFlag(flag);
}

// Confirms, applies, then tells the other windows. Until Apply starts, a declined question returns
// with nothing changed and the dialog open. An error is shown and also leaves the dialog open,
// because EndDialog comes last.
void CClientSharingDlg::OnOK(UINT command) {
  try {
    std::vector<long> ids;
    for (const auto& article : m_articles) ids.push_back(article->GetID());
    // Set only for a single selected folder, which is asked about its scope; several articles,
    // folders among them, take the ordinary path.
    MArticleEx* folder = m_articles.size() == 1 && m_articles.front()->GetType() == artFolder
                             ? m_articles.front().get()
                             : nullptr;
    long scope = 0;
    MPermissionEnumPtr before;
    CShareCmd share(m_man);
    if (folder) {
      if (AskFolderShareScope(*folder, scope) == 2) return;
      if (!share.ConfirmLargeShareFolder(folder->GetID(), scope)) return;
      // Taken before Apply alters the permissions, because CopyPermissionsDiff needs the earlier
      // ones to tell what changed.
      before = folder->GetPermissions()->GetEnumerator();
    } else if (!share.ConfirmLargeShare(ids)) {
      return;
    }
    {
      CWaitCursorScope wait;
      if (!Apply()) return;
    }
    // A scope of 0 leaves the folder's contents alone.
    if (folder && scope != 0) CFolder(folder).CopyPermissionsDiff(static_cast<VyxFolderCopyPermType>(scope), *before);
    ApplySharedFlag();
    if (m_articles.size() == 1 && !folder)
      SendRefreshHint(MRefreshHint::Changed, *m_articles.front(), nullptr);
    else
      SendRefreshHint(MRefreshHint::Changed, ids, entArticle, nullptr);
    if (command == kShareAndMessage) {
      std::vector<long> roles;
      const long own = Model().List().GetRoleOwnerID();
      for (int row = 0; row < Model().List().GetCount(); ++row) {
        const CPermListModel::Row& r = Model().List().GetRow(row);
        // The message goes to the personal roles in the list, without the user's own. For example,
        // the own role, a colleague and a group give one recipient, the colleague.
        if (r.roleId != own && r.personal) roles.push_back(r.roleId);
      }
      MessageWindows::Open(roles, ids, nullptr, nullptr);
    }
    if (folder) KelmirSharedStaff::Folder_ShowDisconPerm(*folder);
    CKelmirOptions().SetShareDlgMoreOpts(CheckState(kMore) == BST_CHECKED);
    // The dialog's result is the command, so the caller can tell the two ways of sharing apart
    // from a cancel.
    EndDialog(static_cast<int>(command));
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

// ---- showing

int ShowSharingDlg(MManagerEx& man, const std::vector<long>& ids, VyxPermissionType added, bool withAdded) {
  CClientSharingDlg dialog(man);
  // The flag is separate from the value because prmEmpty could itself be a wanted default.
  if (withAdded) dialog.SetDefPermNewItem(added);
  for (long id : ids) {
    try {
      auto article = std::make_unique<MArticleEx>(&man);
      // An article that cannot be read is left out; an error is shown and the loop goes on with
      // the next id.
      if (man.GetArticles(queryAll)->Read(id, *article)) dialog.AddArticle(std::move(article));
    } catch (const mySTL::Error& e) {
      ShowInfo(e);
    }
  }
  return static_cast<int>(dialog.DoModal(::GetActiveWindow()));
}

// The prmEmpty here is not used, since false keeps the dialog's own default for new rows.
int ShowSharingDlg(MManagerEx& man, const std::vector<long>& ids) { return ShowSharingDlg(man, ids, prmEmpty, false); }

int ShowSharingDlg(MManagerEx& man, long id) { return ShowSharingDlg(man, std::vector<long>{id}); }

int ShowSharingDlg(MManagerEx& man, long id, VyxPermissionType added) {
  return ShowSharingDlg(man, std::vector<long>{id}, added, true);
}
