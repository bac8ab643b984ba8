/*
 * Opens new message windows on behalf of other dialogs and registers that ability with
 * MessageWindows as a pair of callbacks. The callbacks hold the data manager by raw pointer, so
 * they have to be removed before that manager goes away. A file-wide pointer remembers which
 * window manager installed them.
 */
#include "client/VoxWndInit.h"

#include "client/FloatWnd.h"
#include "client/MessageWindows.h"
#include "client/VoxWnd.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/services/DefItemEvents.h"

using namespace QelDataMan;

CVoxWnd* NewVoxWndInit(MManagerEx& man, std::unique_ptr<MArticleEx> article, const std::vector<long>& roleIds,
                       MArticleEx* from, const std::vector<long>& articleIds) {
  if (!VoxDefEvent::IsPosCreateVOX(man, false)) return nullptr;
  auto* vox = dynamic_cast<CVoxWnd*>(NewItemWndFromMainFrame(man, 3, NewItem::CNewItemInit()));
  if (!vox) return nullptr;
  std::vector<long> related = articleIds;
  if (from) {
    vox->SetTitleText(from->GetTitleUser());
    // An article not yet stored has no id to relate, so it lends its title alone.
    if (from->GetID() > 0) related.push_back(from->GetID());
  }
  if (!related.empty()) vox->AddRelatedArticles(related);
  // The user writes the message: the own role (first among a busy plan's members) is
  // no recipient of it.
  std::vector<long> recipients;
  MThemeExPtr theme = man.GetCurrentTheme();
  // Without a current theme own is 0, and the loop then keeps every nonzero id.
  const long own = theme.get() ? theme->GetCurrentRoleID() : 0;
  for (long id : roleIds)
    if (id != own) recipients.push_back(id);
  if (!recipients.empty()) vox->SetRecipientIds(recipients);
  if (article) vox->CarryNewArticle(std::move(article));
  return vox;
}

namespace {
const CFloatWndManager* g_installedBy = nullptr;
}  // namespace

void InstallMessageWindows(CFloatWndManager& windows, MManagerEx* man) {
  if (!man) {
    RemoveMessageWindows(windows);
    return;
  }
  g_installedBy = &windows;
  MessageWindows::SetOpener([man](const std::vector<long>& roleIds, const std::vector<long>& articleIds,
                                  std::unique_ptr<MArticleEx> event, MArticleEx* from) {
    return NewVoxWndInit(*man, std::move(event), roleIds, from, articleIds) != nullptr;
  }, [man] { return VoxDefEvent::IsPosCreateVOX(*man, false); });
}

void RemoveMessageWindows(const CFloatWndManager& windows) {
  // Another window manager may have installed its callbacks since; a late removal by the earlier
  // one must leave those in place.
  if (g_installedBy != &windows) return;
  g_installedBy = nullptr;
  MessageWindows::SetOpener(nullptr);
}
