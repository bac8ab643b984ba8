/*
 * Applies the stored choices for folder, categories, sharing and title to one new article. Init
 * drives the work: filing, categories, ApplySharing, title, and last the full-text task, which is
 * queued after the changes before it. The manager comes from m_light through GetManager, which
 * logs in on demand, and the folder is read once and kept in m_folder. ApplySharing catches data
 * manager errors itself, so after a failure there the title and the task still follow.
 */
#include "kelmirshare/services/NewArticleInit.h"

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/services/QuandelClient.h"
#include "kelmirshare/services/ShareTool.h"

using namespace QelDataMan;

namespace SendToKelmirWiz {

namespace {

constexpr long kAllCategoryTypes = 255;
constexpr VyxPermissionType kReadReference = static_cast<VyxPermissionType>(prmRead | prmReference);

}  // namespace

CNewArticleInit::CNewArticleInit() = default;
CNewArticleInit::~CNewArticleInit() = default;

// A manager that is already logged in keeps its theme, even when m_themeId names another one; a
// theme id of 0 or less causes no login.
void CNewArticleInit::InitVyxMan() {
  MManagerEx& man = m_light.GetVyxManager();
  if (!man.IsLoggedToTheme() && m_themeId > 0) m_light.Login(m_themeId);
}

MManagerEx& CNewArticleInit::GetManager() {
  InitVyxMan();
  return m_light.GetVyxManager();
}

bool CNewArticleInit::InitFolder() {
  if (m_folderId <= 0) return false;
  // A folder that was read stays in m_folder for later calls, so a changed m_folderId has no
  // effect after that.
  if (!m_folder.get()) {
    MArticleExPtr folder(new MArticleEx(&GetManager()));
    if (!GetManager().GetArticles(queryAll)->Read(m_folderId, *folder)) return false;
    m_folder = folder;
  }
  return m_folder.get() != nullptr;
}

void CNewArticleInit::Init(MArticleEx& article) {
  try {
    const MArticleCol::AddType addType =
        m_sharing == skLikeFolder ? MArticleCol::addShare : MArticleCol::addRelationOnly;
    if (InitFolder()) {
      CFolder folder(m_folder.get());
      MArticleColPtr target = article.GetType() == artFolder ? folder.GetChildren() : folder.GetArticles(queryAll);
      target->Add(article, addType);
    } else if (article.GetType() == artFolder) {
      // A folder without a parent goes to the top folders; other articles without a folder are not
      // filed here.
      GetManager().GetArticles(queryFolders)->Add(article, MArticleCol::addShare);
    }
    if (!m_categories.empty()) {
      MCategoryColPtr categories = article.GetCategories(kAllCategoryTypes);
      for (long id : m_categories) {
        // An id that yields no category is skipped and the others are still assigned.
        MCategoryExPtr category = categories->Read(id);
        if (category.get()) categories->Add(*category);
      }
    }
    ApplySharing(article);
    if (!m_title.IsEmpty()) {
      article.SetTitleUser(m_title);
      article.Update();
    }
    long theme = m_themeId;
    if (theme <= 0) theme = GetManager().GetCurrentThemeID();
    Quandel::AGExecTask(Quandel::ttRebuildZD, theme, article.GetID(), 0);
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}

void CNewArticleInit::ApplySharing(MArticleEx& article) {
  try {
    MThemeExPtr theme = article.GetThemeEx();
    switch (m_sharing) {
      case skPrivate:
        break;
      case skGroup: {
        MRoleExPtr role = theme->GetThemeRole();
        if (role.get()) ShareTool::ShareWithOneRole(article, role->GetRoleID(), kReadReference);
        break;
      }
      case skGlobal:
        ShareTool::ShareWithOneRole(article, ROLE_EVERYONE, kReadReference);
        break;
      case skMobility:
        ShareTool::ShareWithOneRole(article, theme->GetCurrentRoleID(), kReadReference);
        break;
      case skLikeFolder:
        // With inheritance the folder's permissions came with the filing.
        if (!(theme->GetFlags() & gfInherit) && m_folderId > 0) ShareTool::ShareLikeFolder(article, m_folderId);
        break;
      case skCustom:
        ApplyCustomSharing(article);
        break;
      // skUndecided (-3) ends up here and leaves before the two calls below, which the other kinds
      // reach, skPrivate included.
      default:
        return;
    }
    article.SetAutoShareNewUnfiled(false);
    ShareTool::MarkReleaseML(article);
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}

void CNewArticleInit::ApplyCustomSharing(MArticleEx& article) {
  // An empty list adds no permission and does not publish the article.
  if (m_custom.empty()) return;
  MPermissionColPtr permissions = article.GetPermissions();
  for (const CPermFlowItem& item : m_custom) {
    MPermissionExPtr permission = permissions->New();
    permission->InitRole(item.roleId, item.perm, item.flow);
    permission->Update();
  }
  article.SetAutoShareNewUnfiled(false);
  article.SetSharedStateUser(shrPublished);
  article.Update();
  ShareTool::AutoShareEMailsAttachments(article);
}

}  // namespace SendToKelmirWiz
