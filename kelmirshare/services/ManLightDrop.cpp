// The light front end's dropped files and its full-text collection (ManLight.h).
#include "kelmirshare/controls/transfer/OleDropTargetOuter.h"
#include "kelmirshare/datamanager/ArticleZD.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/services/ManLight.h"

// Hands type on to AddFileArticle; when nothing was stored it returns an empty pointer and leaves
// type as the caller set it.
QelDataMan::MArticleExPtr CVyxManLight::AddFileArticleDrop(OleDropTarget::CDropFile& drop,
                                                           QelDataMan::MArticleExP folder, long& type) {
  // GetVyxManager creates and logs in an instance on first use, so this also works before other
  // calls.
  QelDataMan::MThemeExPtr theme = GetVyxManager().GetCurrentTheme();
  const CString path = drop.StoreStreamPath(theme->GetDataDir());
  if (path.IsEmpty()) return QelDataMan::MArticleExPtr();
  return AddFileArticle(path, folder, type);
}

std::unique_ptr<QelDataMan::MArticleColZD> CVyxManLight::GetFullTextCol(QelDataMan::MManagerEx& man) {
  return std::make_unique<QelDataMan::MArticleColZD>(&man);
}
