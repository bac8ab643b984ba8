/*
 * Shares articles and folders with the theme's role, the user's own role, everyone or one given
 * role, and works out which sharing commands a menu offers. Commands enter through the ArticleCmd
 * functions or the folder methods. Large shares are confirmed first, then each article passes
 * through ShareWithOneRole, which checks the right and hands over to ShareTool. A folder is shared
 * itself first, and then its permissions are copied to the contents the user chose. Refresh hints
 * go out only after the sharing succeeded.
 */
#include "client/ShareCmd.h"

#include <algorithm>

#include "client/ArticleCmd.h"
#include "client/ClientLog.h"
#include "client/ClientSharingDlg.h"
#include "client/ShareScope.h"
#include "client/FloatWnd.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/ShareTool.h"
#include "kelmirshare/services/SharedStaff.h"

using namespace QelDataMan;

namespace {

constexpr UINT kNotSharable = 1037;
constexpr UINT kShareGloballyWarning = 5000;
constexpr VyxPermissionType kShortcutRights = static_cast<VyxPermissionType>(21);

constexpr int kMaxRolePositions = 20;
constexpr long kCommentWindow = 2;

bool AnsweredYes(UINT warning) { return ShowWarning(warning, MB_YESNO, true, 0, IDYES) == IDYES; }

// Returns -1 when the question was not confirmed, which keeps a cancel apart from an answer with
// no flags set.
long AskFolderScope(MArticleEx& folder) {
  long flags = 0;
  return AskFolderShareScope(folder, flags) == 1 ? flags : -1;
}

// One question for the whole program, made on first use. Returned by reference so that
// SetFolderScopeQuestion can replace it.
CShareCmd::FolderScopeQuestion& ScopeQuestion() {
  static CShareCmd::FolderScopeQuestion question = AskFolderScope;
  return question;
}

// An item of the menu that is there and not greyed.
bool IsEnabledItem(HMENU menu, UINT id) {
  // A search by command also goes into submenus, so items of the sharing submenu are found from
  // the outer menu. A missing item gives all bits set.
  const UINT state = ::GetMenuState(menu, id, MF_BYCOMMAND);
  return state != static_cast<UINT>(-1) && !(state & (MF_GRAYED | MF_DISABLED));
}

// Looks at this menu level only, unlike a search by command; -1 when the id isn't there.
int PositionOf(HMENU menu, UINT id) {
  const int count = ::GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i)
    if (::GetMenuItemID(menu, i) == id) return i;
  return -1;
}

}  // namespace

bool CShareCmd::IsPossibleShare() const { return CVyxManLight(m_man).IsPossibleShare(); }

bool CShareCmd::IsPossiblePblOnWeb() const { return CVyxManLight(m_man).IsPossiblePblOnWeb(); }

// The first article that fails ends the loop with false: those before it stay shared, but no hint
// is sent. The question about large shares comes before anything is changed.
bool CShareCmd::Share(const std::vector<long>& ids, long kind, HWND wnd, bool notify, VyxPermissionType perm) {
  if (!IsPossibleShare() || !ConfirmLargeShare(ids)) return false;
  try {
    // 0 means not looked up yet: each role is fetched once, on the first article that needs it,
    // and not at all for other kinds.
    long themeRole = 0, myRole = 0;
    for (long id : ids) {
      bool done = true;
      switch (kind) {
        case kWithTheme:
          if (themeRole == 0) themeRole = m_man.GetCurrentTheme()->GetThemeRole()->GetRoleID();
          done = ShareWithOneRole(id, themeRole, perm);
          if (done) CArticleCmd(&m_man, id).PutSharedFlag(true);
          break;
        case kWithMe:
          if (myRole == 0) myRole = m_man.GetCurrentTheme()->GetCurrentRoleID();
          // The user's own role gets full rights, whatever perm was passed.
          done = ShareWithOneRole(id, myRole, prmAll);
          if (done) CArticleCmd(&m_man, id).PutSharedFlag(true);
          break;
        case kGlobally:
          done = ShareWithOneRole(id, ROLE_EVERYONE, kReadReference);
          break;
        default:
          break;
      }
      if (!done) return false;
    }
  } catch (const mySTL::Error&) {
    return false;
  }
  if (notify) SendRefreshHint(MRefreshHint::Changed, ids, entUndefined, wnd);
  return true;
}

bool CShareCmd::ShareWithTheme(const std::vector<long>& ids, HWND wnd, VyxPermissionType perm) {
  return Share(ids, kWithTheme, wnd, true, perm);
}

bool CShareCmd::ShareWithMe(const std::vector<long>& ids, HWND wnd) {
  // The right given here has no effect, as Share uses prmAll for this kind.
  return Share(ids, kWithMe, wnd, true, kReadReference);
}

bool CShareCmd::ShareGlobally(const std::vector<long>& ids, HWND wnd) {
  // Needs two permissions: publishing on the web here, and sharing in general inside Share.
  return IsPossiblePblOnWeb() && Share(ids, kGlobally, wnd, true, kReadReference);
}

bool CShareCmd::ShareWithOneRole(long articleId, long roleId, VyxPermissionType perm) {
  try {
    MArticleEx article(&m_man);
    if (!m_man.GetArticles(-1)->Read(articleId, article)) return false;
    // A shortcut gets its own fixed rights in place of the requested ones, except for
    // ROLE_AUTOGROOM. perm is a copy, so the next article of a batch starts again from the
    // caller's value.
    if (roleId != ROLE_AUTOGROOM && KelmirSharedStaff::Article_IsShortcut(article)) perm = kShortcutRights;
    if (ShareTool::CheckPerm(article, perm, 0)) return ShareTool::ShareWithOneRole(article, roleId, perm);
    ShowInfo(kNotSharable);
    return false;
  } catch (const mySTL::Error&) {
    return false;
  }
}

// Sends no hint; that is left to the caller, which knows the window.
bool CShareCmd::ShareWithRoleList(long roleId, const std::vector<long>& ids) {
  if (!ConfirmLargeShare(ids)) return false;
  for (long id : ids)
    if (!ShareWithOneRole(id, roleId, kReadReference)) return false;
  return true;
}

// True means go on: the warning is switched off, the share is small, the user agreed, or counting
// failed. An error here therefore never blocks sharing.
bool CShareCmd::ConfirmLargeShare(const std::vector<long>& ids) {
  if (!IsNeedShowWarning(kLargeShareWarning)) return true;
  long count = 0;
  // Wider than long, which has 32 bits on Windows, so the sum of large documents does not
  // overflow.
  long long bytes = 0;
  try {
    CWaitCursorScope wait;
    MArticleColPtr articles = m_man.GetArticles(-1);
    MArticleEx article(&m_man);
    for (long id : ids) {
      // Published articles add nothing to the load, and unreadable ones are skipped.
      if (!articles->Read(id, article) || article.GetSharedState() == shrPublished) continue;
      ++count;
      if (article.GetType() == artDocument) bytes += CDocument(&article).GetSize();
      // Reaching either limit settles the matter, so the remaining articles need not be read.
      if (count >= kLargeShareCount || bytes >= kLargeShareBytes) break;
    }
  } catch (const mySTL::Error&) {
    return true;
  }
  if (count < kLargeShareCount && bytes < kLargeShareBytes) return true;
  return AnsweredYes(kLargeShareWarning);
}

// True as soon as a limit is reached; count and bytes run on through the recursion, so the caller
// starts them at 0. An unpublished folder with three plain articles, one of them published, counts
// 1 + 2 = 3.
bool CShareCmd::CountFolder(MArticleEx& folder, long scope, long& count, long long& bytes) {
  if (folder.GetSharedState() != shrPublished && ++count >= kLargeShareCount) return true;
  for (MArticleEnumPtr e = CFolder(&folder).GetArticles(queryAll)->GetEnumerator(); e->MoveNext();) {
    MArticleEx* article = e->GetCurrent();
    if (article->GetSharedState() != shrPublished) {
      if (++count >= kLargeShareCount) return true;
      if (article->GetType() == artDocument && (bytes += CDocument(article).GetSize()) >= kLargeShareBytes) return true;
    }
    if ((scope & fcpSubfolders) && article->GetType() == artFolder) {
      MArticleEx sub(&m_man, article->GetID());
      if (CountFolder(sub, scope, count, bytes)) return true;
    }
  }
  return false;
}

bool CShareCmd::ConfirmLargeShareFolder(long folderId, long scope) {
  // Without the content in the scope only the folder itself is shared, so there is nothing to
  // count.
  if (!(scope & fcpContent) || !IsNeedShowWarning(kLargeShareWarning)) return true;
  long count = 0;
  long long bytes = 0;
  try {
    CWaitCursorScope wait;
    MArticleEx folder(&m_man, folderId);
    if (!CountFolder(folder, scope, count, bytes)) return true;
  } catch (const mySTL::Error&) {
    return true;
  }
  return AnsweredYes(kLargeShareWarning);
}

bool CShareCmd::ShareFolder(long folderId, long kind, HWND wnd, long scope, VyxPermissionType perm) {
  // Asked before the wait cursor is set, so the question appears with the normal one.
  if (!ConfirmLargeShareFolder(folderId, scope)) return false;
  try {
    CWaitCursorScope wait;
    const std::vector<long> ids{folderId};
    bool done = false;
    // Beyond the three named kinds, bit 8 marks a single role whose id stands from bit 4 upwards.
    // Role 37 is passed as 37 * 16 + 8 = 600: 600 & 8 is set and 600 >> 4 gives 37 back.
    if (kind == kWithTheme)
      done = ShareWithTheme(ids, wnd, perm);
    else if (kind == kWithMe)
      done = ShareWithMe(ids, wnd);
    else if (kind == kGlobally)
      done = ShareGlobally(ids, wnd);
    else if (kind & 8)
      done = ShareWithOneRole(folderId, kind >> 4, kReadReference);
    else
      return false;
    if (!done) return false;
    // Opened only after the sharing, since its permissions are what gets copied to the contents.
    // If the copying fails, the result is false although the folder itself is already shared.
    MArticleEx folder(&m_man, folderId);
    if (scope != fcpEmpty) CFolder(&folder).CopyPermissions(static_cast<VyxFolderCopyPermType>(scope));
    SendRefreshHint(MRefreshHint::Changed, folderId, entUndefined, nullptr);
    KelmirSharedStaff::Folder_ShowDisconPerm(folder);
    return true;
  } catch (const mySTL::Error&) {
    return false;
  }
}

bool CShareCmd::ShareFolderAsk(long folderId, long kind, HWND wnd, VyxPermissionType perm) {
  long scope = 0;
  try {
    MArticleEx folder(&m_man, folderId);
    scope = CheckFolderForDelete(folder);
  } catch (const mySTL::Error&) {
    return false;
  }
  // A negative scope is the cancelled question, and nothing is shared then.
  return scope >= 0 && ShareFolder(folderId, kind, wnd, scope, perm);
}

bool CShareCmd::ShareFolderWithTheme(long folderId, HWND wnd, VyxPermissionType perm) {
  return ShareFolderAsk(folderId, kWithTheme, wnd, perm);
}

bool CShareCmd::ShareFolderWithMe(long folderId, HWND wnd) {
  return ShareFolderAsk(folderId, kWithMe, wnd, kReadReference);
}

bool CShareCmd::ShareFolderGlobally(long folderId, HWND wnd) {
  return IsPossiblePblOnWeb() && ShareFolderAsk(folderId, kGlobally, wnd, kReadReference);
}

bool CShareCmd::RemoveOnHold(const std::vector<long>& ids, HWND wnd, bool notify) {
  try {
    CVyxManLight light(m_man);
    MArticleColPtr articles = m_man.GetArticles(-1);
    MArticleEx article(&m_man);
    for (long id : ids) {
      // One unreadable article ends the run without a hint; those before it have already been
      // handled.
      if (!articles->Read(id, article)) return false;
      light.RemoveMLOnHold(article);
    }
  } catch (const mySTL::Error&) {
    return false;
  }
  if (notify) SendRefreshHint(MRefreshHint::Changed, ids, entUndefined, wnd);
  return true;
}

bool CShareCmd::CopyLinksPerm(MArticleEx& article, bool notify, bool switchDocsOnHold) {
  if (!IsPossibleShare()) return false;
  if (!notify) return ShareTool::CopyLinksPerm(article, switchDocsOnHold);
  std::vector<long> changed;
  const bool done = ShareTool::CopyLinksPerm(article, switchDocsOnHold, &changed);
  // The hint names the articles ShareTool reports as changed, and is left out when there are none.
  if (done && !changed.empty()) SendRefreshHint(MRefreshHint::Changed, changed, entArticle, nullptr);
  return done;
}

std::unique_ptr<MArticleEx> CShareCmd::FindFirstDenied(const std::vector<long>& roleIds,
                                                       const std::vector<long>& articleIds) {
  MArticleColPtr articles = m_man.GetArticles(-1);
  for (long id : articleIds) {
    auto article = std::make_unique<MArticleEx>(&m_man);
    if (!articles->Read(id, *article)) continue;
    for (long role : roleIds) {
      // A negative role id is looked up by its absolute value, so -15 asks for 15. Read permission
      // for id 0 is enough for any role in the list.
      const bool readable = (article->GetUserPermission(role < 0 ? -role : role) & prmRead) ||
                            (article->GetUserPermission(0) & prmRead);
      // The order of articleIds decides which one is found, and the caller owns it. Articles that
      // can't be read are passed over.
      if (!readable) return article;
    }
  }
  return nullptr;
}

bool CShareCmd::CheckPerm(long articleId, VyxPermissionType perm, long roleId) {
  try {
    // The temporary CArticleCmd lives until the end of this statement, so its article is valid
    // throughout the check.
    return ShareTool::CheckPerm(CArticleCmd(&m_man, articleId).Article(), perm, roleId);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

bool CShareCmd::CheckPermByID(long articleId) { return CheckPerm(articleId, prmReference, 0); }

bool CShareCmd::NewCommentWnd(const std::vector<long>& parentIds, VyxPermissionType perm, VyxFlowControlType flow,
                              const CString& title) {
  NewItem::CNewItemInit init(parentIds);
  init.Set(perm);
  init.Set(flow);
  CFloatWndBase* wnd = NewItemWndFromMainFrame(m_man, kCommentWindow, init);
  // An empty title leaves the window the one it was made with.
  if (wnd && !title.IsEmpty()) wnd->SetTitleText(title);
  return wnd != nullptr;
}

bool CShareCmd::NewCommentWndFor(long parentId, VyxPermissionType perm, VyxFlowControlType flow) {
  return NewCommentWnd(std::vector<long>{parentId}, perm, flow);
}

void CShareCmd::SetFolderScopeQuestion(FolderScopeQuestion question) {
  // An empty function brings back the built-in question, so there is always something to call.
  ScopeQuestion() = question ? std::move(question) : FolderScopeQuestion(AskFolderScope);
}

// Despite its name it serves sharing: it gives the scope for copying permissions. An empty folder
// needs no question, and a cancelled one gives a negative value. Errors go to the caller.
long CheckFolderForDelete(MArticleEx& folder) {
  CFolder facade(&folder);
  if (facade.GetArticles(queryAll)->GetEnumeratorCount() == 0 && facade.GetChildren()->GetEnumeratorCount() == 0) return fcpEmpty;
  return ScopeQuestion()(folder);
}

int ArticleCmd_GetShareMenuState(HMENU menu) {
  // Pairs of command id and bit. With only 34071 and 34011 enabled, bits 1 and 5 give 2 + 32 = 34.
  static constexpr std::pair<UINT, int> kItems[] = {{34073, 0}, {34071, 1}, {34111, 2}, {34072, 3}, {34268, 4}, {34011, 5}};
  int bits = 0;
  for (const auto& [id, bit] : kItems)
    if (IsEnabledItem(menu, id)) bits |= 1 << bit;
  HMENU sub = nullptr;
  // The first item that opens a submenu is taken as the sharing menu; without one, only the fixed
  // bits are returned.
  for (int i = 0, n = ::GetMenuItemCount(menu); i < n && !sub; ++i) sub = ::GetSubMenu(menu, i);
  if (!sub) return bits;
  const int first = PositionOf(sub, 34111), last = PositionOf(sub, 34011);
  if (first < 0 || last < 0) return bits;
  // The role items lie between 34111 and 34011. With these at positions 1 and 40, end is 21, so
  // positions 2 to 20 are read into bits 10 to 28.
  const int end = std::min(last, first + kMaxRolePositions);
  // The role items in menu order, bit 10 for the first: the frame's sharing menu reads
  // them in the same order.
  for (int pos = first + 1, bit = kShareMenuRoleBit; pos < end && bit < 31; ++pos, ++bit) {
    const UINT id = ::GetMenuItemID(sub, pos);
    const UINT state = ::GetMenuState(sub, pos, MF_BYPOSITION);
    // A greyed or foreign item still uses up its bit, which keeps bits and positions in step. If
    // position 2 is an enabled role and 3 a greyed one, only bit 10 is added, 1024.
    if (id != static_cast<UINT>(-1) && id > kShareRoleItemBase && !(state & (MF_GRAYED | MF_DISABLED))) bits |= 1 << bit;
  }
  return bits;
}

int ArticleCmd_ShareMenuStateOf(const std::vector<long>& ids, MManagerEx& man) {
  HMENU menu = ::CreatePopupMenu();
  // Never shown: a menu with the same ids is built just to let ShareTool set the states.
  // Destroying the outer menu frees this submenu too.
  HMENU share = ::CreatePopupMenu();
  ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(share), u"");
  for (UINT id : {34071u, 34111u, 34011u}) ::AppendMenuW(share, MF_STRING, id, u"");
  for (UINT id : {34072u, 34073u, 34268u}) ::AppendMenuW(menu, MF_STRING, id, u"");
  if (ids.empty())
    for (UINT id : {34071u, 34111u, 34011u, 34072u, 34073u, 34268u}) ::EnableMenuItem(menu, id, MF_BYCOMMAND | MF_GRAYED);
  try {
    // After an error the menu is read in whatever state it was left.
    ShareTool::ArtOnPopupMnuInit_Sharing(menu, ids, man);
  } catch (const mySTL::Error&) {
    LogCaughtError("menu state of sharing");
  }
  const int bits = ArticleCmd_GetShareMenuState(menu);
  ::DestroyMenu(menu);
  return bits;
}

void ArticleCmd_ExecShareCommand(const std::vector<long>& ids, UINT command, HWND wnd, MManagerEx& man) {
  if (ids.empty()) return;
  CShareCmd share(man);
  switch (command) {
    case 34071:
      share.ShareWithTheme(ids, wnd, CShareCmd::kReadReference);
      break;
    case 34072:
      // Publishing to everyone asks for a yes first; the other commands start directly.
      if (AnsweredYes(kShareGloballyWarning)) share.ShareGlobally(ids, wnd);
      break;
    case 34073:
      share.RemoveOnHold(ids, wnd, true);
      break;
    case 34111:
      share.ShareWithMe(ids, wnd);
      break;
    case 34011:
      ShowSharingDlg(man, ids);
      break;
    default:
      break;
  }
}

void ArticleCmd_ShareWithRole(long roleId, const std::vector<long>& ids, HWND wnd, MManagerEx& man) {
  if (ids.empty()) return;
  try {
    // The views are told only if every article was shared; a failure partway sends nothing.
    if (CShareCmd(man).ShareWithRoleList(roleId, ids)) SendRefreshHint(MRefreshHint::Changed, ids, entUndefined, wnd);
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}
