#include "client/ShareCmd.h"

#include "client/ArticleCmd.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Document.h"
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
constexpr VyxPermissionType kReadReference = static_cast<VyxPermissionType>(prmRead | prmReference);
constexpr VyxPermissionType kShortcutRights = static_cast<VyxPermissionType>(21);

bool AnsweredYes(UINT warning) { return ShowWarning(warning, MB_YESNO, true, 0, IDYES) == IDYES; }

}  // namespace

bool CShareCmd::IsPossibleShare() const { return CVyxManLight(m_man).IsPossibleShare(); }

bool CShareCmd::IsPossiblePblOnWeb() const { return CVyxManLight(m_man).IsPossiblePblOnWeb(); }

bool CShareCmd::Share(const std::vector<long>& ids, long kind, HWND wnd, bool notify, VyxPermissionType perm) {
  if (!IsPossibleShare() || !ConfirmLargeShare(ids)) return false;
  try {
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
  return Share(ids, kWithMe, wnd, true, kReadReference);
}

bool CShareCmd::ShareGlobally(const std::vector<long>& ids, HWND wnd) {
  return IsPossiblePblOnWeb() && Share(ids, kGlobally, wnd, true, kReadReference);
}

bool CShareCmd::ShareWithOneRole(long articleId, long roleId, VyxPermissionType perm) {
  try {
    MArticleEx article(&m_man);
    if (!m_man.GetArticles(-1)->Read(articleId, article)) return false;
    if (roleId != ROLE_AUTOGROOM && KelmirSharedStaff::Article_IsShortcut(article)) perm = kShortcutRights;
    if (ShareTool::CheckPerm(article, perm, 0)) return ShareTool::ShareWithOneRole(article, roleId, perm);
    ShowInfo(kNotSharable);
    return false;
  } catch (const mySTL::Error&) {
    return false;
  }
}

bool CShareCmd::ShareWithRoleList(long roleId, const std::vector<long>& ids) {
  if (!ConfirmLargeShare(ids)) return false;
  for (long id : ids)
    if (!ShareWithOneRole(id, roleId, kReadReference)) return false;
  return true;
}

bool CShareCmd::ConfirmLargeShare(const std::vector<long>& ids) {
  if (!IsNeedShowWarning(kLargeShareWarning)) return true;
  long count = 0;
  long long bytes = 0;
  try {
    CWaitCursorScope wait;
    MArticleColPtr articles = m_man.GetArticles(-1);
    MArticleEx article(&m_man);
    for (long id : ids) {
      if (!articles->Read(id, article) || article.GetSharedState() == shrPublished) continue;
      ++count;
      if (article.GetType() == artDocument) bytes += CDocument(&article).GetSize();
      if (count >= kLargeShareCount || bytes >= kLargeShareBytes) break;
    }
  } catch (const mySTL::Error&) {
    return true;
  }
  if (count < kLargeShareCount && bytes < kLargeShareBytes) return true;
  return AnsweredYes(kLargeShareWarning);
}

void ArticleCmd_ExecShareCommand(const std::vector<long>& ids, UINT command, HWND wnd, MManagerEx& man) {
  if (ids.empty()) return;
  CShareCmd share(man);
  switch (command) {
    case 34071:
      share.ShareWithTheme(ids, wnd, kReadReference);
      break;
    case 34072:
      if (AnsweredYes(kShareGloballyWarning)) share.ShareGlobally(ids, wnd);
      break;
    case 34073:
      try {
        CVyxManLight light(man);
        MArticleEx article(&man);
        for (long id : ids) {
          if (!man.GetArticles(-1)->Read(id, article)) return;
          light.RemoveMLOnHold(article);
        }
        SendRefreshHint(MRefreshHint::Changed, ids, entUndefined, wnd);
      } catch (const mySTL::Error&) {
      }
      break;
    case 34111:
      share.ShareWithMe(ids, wnd);
      break;
    default:
      break;
  }
}

void ArticleCmd_ShareWithRole(long roleId, const std::vector<long>& ids, HWND wnd, MManagerEx& man) {
  if (ids.empty()) return;
  try {
    if (CShareCmd(man).ShareWithRoleList(roleId, ids)) SendRefreshHint(MRefreshHint::Changed, ids, entUndefined, wnd);
  } catch (const mySTL::Error&) {
  }
}
