#include "kelmirshare/datamanager/Folder.h"

#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/find/QuerySql.h"

namespace QelDataMan {

namespace {

using ArticleRow = MRecordImpl<MArticleBinderData, 0, 1>;

}  // namespace

// ---------------------------------------------------------------------------
// The theme's start folder.

bool CFolder::GetDefaultThemeTop(const MManager* man, MArticleBase& article) {
  article.Initialize(man);
  article.CleanDocInfo();
  const long id = man->GetThemeSettingL(kSettingDefaultThemeTop, 0);
  if (ArticleRow(man).Read(id, &article) && article.ArtHidden != hdnDeleted) return true;
  // The folder named by the setting, then the folders marked as top pages.
  MArticleCol tops(man);
  tops.Initialize(man, 0, 0, qcdThemeTops);
  MArticleEnum rows(man);
  tops.GetEnumerator(rows);
  if (rows.GetItems().empty()) return false;
  article = rows.GetItems().front();
  return true;
}

}  // namespace QelDataMan
