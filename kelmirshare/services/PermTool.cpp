#include "kelmirshare/services/PermTool.h"

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/MessageBoxes.h"

using namespace QelDataMan;

namespace PermTool {

namespace {

constexpr int kMsgNoRelationRight = 1518;  // "%s": the article's title

}  // namespace

bool CheckPerm(const MArticleEx& article, VyxPermissionType bits, long roleId) {
  if (bits == prmEmpty) return true;
  try {
    return (article.GetUserPermission(roleId) & bits) == bits;
  } catch (const mySTL::Error&) {
    return false;
  }
}

bool IsPossibleChgRel(const MArticleEx& article, bool showMessage) {
  if (CheckPerm(article, prmReference, 0)) return true;
  if (showMessage) {
    CString title;
    try {
      title = article.GetTitleUser();
    } catch (const mySTL::Error&) {
    }
    ShowError(kMsgNoRelationRight, title.GetString());
  }
  return false;
}

bool IsPossibleChgRel(const MManagerEx& man, long articleId, bool showMessage) {
  MArticleEx article(&man);
  try {
    if (!man.GetArticles(queryAll)->Read(articleId, article)) return false;
  } catch (const mySTL::Error&) {
    return false;
  }
  return IsPossibleChgRel(article, showMessage);
}

bool IsPossibleChgRel(const MManagerEx& man, const std::vector<long>& articleIds, bool showMessage) {
  for (long id : articleIds)
    if (!IsPossibleChgRel(man, id, showMessage)) return false;
  return true;
}

}  // namespace PermTool
