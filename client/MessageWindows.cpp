#include "client/MessageWindows.h"

#include "kelmirshare/datamanager/ArticleEx.h"

namespace MessageWindows {

namespace {
Opener& Current() {
  static Opener opener;
  return opener;
}
}  // namespace

void SetOpener(Opener opener) { Current() = std::move(opener); }

bool Available() { return static_cast<bool>(Current()); }

bool Open(const std::vector<long>& roleIds, const std::vector<long>& articleIds,
          std::unique_ptr<QelDataMan::MArticleEx> event, QelDataMan::MArticleEx* from) {
  return Current() && Current()(roleIds, articleIds, std::move(event), from);
}

}  // namespace MessageWindows
