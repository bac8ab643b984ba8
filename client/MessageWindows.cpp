/*
 * Keeps one program-wide opener and an optional check, which SetOpener replaces together, and
 * passes message requests on to them.
 */
#include "client/MessageWindows.h"

#include "kelmirshare/datamanager/ArticleEx.h"

namespace MessageWindows {

namespace {
Opener& Current() {
  static Opener opener;
  return opener;
}
std::function<bool()>& CanOpen() {
  static std::function<bool()> can;
  return can;
}
}  // namespace

void SetOpener(Opener opener, std::function<bool()> canOpen) {
  Current() = std::move(opener);
  CanOpen() = std::move(canOpen);
}

bool Available() { return Current() && (!CanOpen() || CanOpen()()); }

bool Open(const std::vector<long>& roleIds, const std::vector<long>& articleIds,
          std::unique_ptr<QelDataMan::MArticleEx> event, QelDataMan::MArticleEx* from) {
  // The check is not asked here; without an opener the answer is false and the event is destroyed
  // with the parameter.
  return Current() && Current()(roleIds, articleIds, std::move(event), from);
}

}  // namespace MessageWindows
