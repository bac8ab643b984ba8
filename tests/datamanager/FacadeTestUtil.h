// Small helpers of the typed facade tests.
#pragma once

#include "kelmirshare/datamanager/ArticleEx.h"

namespace kel::test {

// A new article of the type with the title, stored; its id.
inline long StoreArticle(const QelDataMan::MManager* man, long type, const char16_t* title) {
  QelDataMan::MArticleEx art(man);
  art.ArtType = static_cast<short>(type);
  art.SetTitleUser(title);
  art.Update();
  return art.ArtID;
}

}  // namespace kel::test
