#include "kelmirshare/datamanager/NewItem.h"

#include <algorithm>

#include "kelmirshare/datamanager/ArticleDefs.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/PermTool.h"
#include "kelmirshare/services/ShareTool.h"

using namespace QelDataMan;

namespace NewItem {

namespace {

// The front end's data manager behind an article; 12046 when the article is bound
// to a plain data manager.
const MManagerEx& FacadeOf(const MArticleEx& article) {
  auto* man = dynamic_cast<const MManagerEx*>(article.GetPMan());
  if (!man) ThrowDataMan(12046);
  return *man;
}

// Where a new article is filed in a folder (a search folder never gets here): a new
// folder among its subfolders, anything else among its articles of all kinds.
MArticleColPtr FolderCollectionFor(MArticleEx& folder, const MArticleEx& article) {
  const CFolder facade(&folder);
  return article.ArtType == artFolder ? facade.GetChildren() : facade.GetArticles(queryAll);
}

}  // namespace

CNewItemInit::CNewItemInit() = default;

CNewItemInit::CNewItemInit(const std::vector<long>& parentIds) : m_parentIds(parentIds) {}

CNewItemInit::CNewItemInit(const MArticleEx& parent) : m_parentIds{parent.ArtID} {}

CNewItemInit::CNewItemInit(const MArticleExP& parent) {
  if (parent.get()) m_parentIds.push_back(parent->ArtID);
}

CNewItemInit::CNewItemInit(const MArticleExPtr& parent) {
  if (parent.get()) m_parentIds.push_back(parent->ArtID);
}

CNewItemInit::CNewItemInit(const CFolderP& folder) {
  // A facade without an article raises 12000.
  if (folder.get()) m_parentIds.push_back(folder->GetPArt()->ArtID);
}

CNewItemInit::CNewItemInit(const CNewItemInit& other)
    : m_parentIds(other.m_parentIds),
      m_parents(other.m_parents),  // the holders hand their articles over
      m_keyword(other.m_keyword),
      m_permMask(other.m_permMask),
      m_flowMask(other.m_flowMask) {
  // The source is left without loaded parents rather than with empty holders, so
  // that it loads them again when it needs them.
  const_cast<CNewItemInit&>(other).m_parents.clear();
}

CNewItemInit& CNewItemInit::operator=(const CNewItemInit& other) {
  if (this != &other) {
    m_parentIds = other.m_parentIds;
    m_parents.clear();
    m_keyword = other.m_keyword;
    m_permMask = other.m_permMask;
    m_flowMask = other.m_flowMask;
  }
  return *this;
}

CNewItemInit::~CNewItemInit() = default;

void CNewItemInit::RemoveFromParents(const std::vector<long>& ids) {
  m_parents.clear();
  for (long id : ids) {
    auto found = std::find(m_parentIds.begin(), m_parentIds.end(), id);
    if (found != m_parentIds.end()) m_parentIds.erase(found);
  }
}

void CNewItemInit::ClearParents() {
  m_parentIds.clear();
  m_parents.clear();
}

bool CNewItemInit::CheckParentPerm(const MManagerEx& man) {
  if (PermTool::IsPossibleChgRel(man, m_parentIds, true)) return true;
  ClearParents();
  return false;
}

CString CNewItemInit::GetParentTitle(const MManagerEx& man) {
  CComaSepStr titles;  // ", ", empty titles left out
  try {
    if (!IsReadParent(man)) return CString();
    for (const MArticleExPtr& parent : m_parents) titles.Add(parent->GetTitleUser());
  } catch (const mySTL::Error&) {
    return CString();
  }
  return titles;
}

bool CNewItemInit::IsReadParent(const MManagerEx& man) {
  if (!m_parents.empty()) return true;
  if (m_parentIds.empty()) return false;
  MArticleColPtr articles = man.GetArticles(queryAll);
  for (long id : m_parentIds) {
    MArticleExPtr parent = articles->Read(id);
    // A parent that no longer exists cannot take the item.
    if (!parent.get()) continue;
    // A search folder shows the result of its query: nothing is filed in it.
    if (parent->ArtType == artFolder && !CFolder(parent.get()).GetQuery()->IsEmpty()) continue;
    m_parents.push_back(parent);
  }
  return !m_parents.empty();
}

bool CNewItemInit::InitItem(MArticleEx& article) {
  bool done = false;
  try {
    done = IsReadParent(FacadeOf(article)) ? InitItemParents(article) : InitTopLevelFolder(article);
    if (InitItemKeyword(article)) return true;
  } catch (const mySTL::Error&) {
    LogCaughtError("new item: filing it and giving it its keyword");
  }
  return done;
}

bool CNewItemInit::InitItemParents(MArticleEx& article) {
  // An internal message is addressed, not filed.
  if (article.ArtType == artVOX) return false;
  bool inFolder = false;
  for (const MArticleExPtr& holder : m_parents) {
    MArticleEx& parent = *holder;
    // Filing in a folder and relating to an item both need the reference right on
    // the parent; a parent the user may not reference is left out.
    if (!PermTool::IsPossibleChgRel(parent, false)) continue;
    if (parent.ArtType == artFolder) {
      FolderCollectionFor(parent, article)->Add(article);
      inFolder = true;
    } else {
      CQueryPtr relations = parent.GetRelations(queryAll);
      relations->GetCollection()->Add(article);
    }
    if (m_permMask != prmEmpty && article.CopyPermissions(parent.ArtID, acpCopy, m_permMask, m_flowMask))
      article.Update();
  }
  if (m_permMask != prmEmpty) ShareTool::InitSharedArt(article);
  return inFolder || InitTopLevelFolder(article);
}

bool CNewItemInit::InitTopLevelFolder(MArticleEx& article) {
  if (article.ArtType != artFolder) return false;
  FacadeOf(article).GetArticles(queryFolders)->Add(article);
  return true;
}

bool CNewItemInit::InitItemKeyword(MArticleEx& article) {
  if (m_keyword < 1) return false;
  article.GetCategories(ctyGeneric)->Add(m_keyword);
  return true;
}

CNewItemInitKeyword::CNewItemInitKeyword(long categoryId) { SetKeyWord(categoryId); }

}  // namespace NewItem
