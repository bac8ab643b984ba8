/*
 * Guards a borrowed article pointer: each accessor checks that it is set before using it, so an
 * unset facade raises 12000 instead of dereferencing null.
 */
#include "kelmirshare/datamanager/ItemImpl.h"

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/foundation/QelErrDataMan.h"

namespace QelDataMan {

void CItemImpl::CheckArticle() const {
  if (!m_pArt) throw KelmirShare::QelErrDataManBuildMsg(12000, u"The pointer to an article is not initialized");
}

void CItemImpl::CheckArticleType(std::initializer_list<long> types) const {
  CheckArticle();
  for (long type : types)
    if (m_pArt->ArtType == type) return;
  throw KelmirShare::QelErrDataManBuildMsg(12049);
}

MArticleEx* CItemImpl::GetPArt() {
  CheckArticle();
  return m_pArt;
}

const MArticleEx* CItemImpl::GetPArt() const {
  CheckArticle();
  return m_pArt;
}

void CItemImpl::SetPArt(MArticleEx* article) {
  // Stored before the check because CheckItem examines m_pArt itself; checking first would test
  // the previous article.
  m_pArt = article;
  CheckItem();
}

const MManager* CItemImpl::GetPMan() const { return GetPArt()->GetPMan(); }

long CItemImpl::GetEntID() const { return GetPArt()->ArtID; }

}  // namespace QelDataMan
