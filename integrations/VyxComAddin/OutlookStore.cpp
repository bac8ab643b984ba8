/*
 * Asks once for a theme, then adds each selected Outlook item as an article through one data
 * manager, indexing and showing it before the next; an item that fails ends the run, and the
 * articles before it are not taken back.
 */
#include "integrations/VyxComAddin/OutlookStore.h"

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/interchange/outlook/OutlookItem.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/NewArticleInit.h"

using namespace QelDataMan;

namespace OfficeAddin {

void StoreOutlookSelection(const std::vector<IDispatchPtr>& selection, IOfficeStoreUi& ui,
                           const std::function<void(long, long)>& index) {
  if (selection.empty()) {
    ui.Info(kInfoNothingSelected);
    return;
  }
  std::optional<NewItemChoice> choice = ui.NewItemForItems();
  if (!choice) return;
  auto* init = static_cast<SendToKelmirWiz::CNewArticleInit*>(choice->context.get());
  CVyxManLight own(choice->themeId);
  // man refers to the manager of the dialog's result or of own, so choice and own have to stay
  // alive until the loop ends.
  MManagerEx& man = init ? init->GetManager() : own.GetVyxManager();
  OutlookWrap::COutlookItem adder(man);
  for (const IDispatchPtr& item : selection) {
    adder = item;
    MArticleExPtr article = adder.AddToKelmir(static_cast<MArticleEx*>(nullptr));
    if (!article.get() || article->GetID() < 1) {
      ui.Info(kInfoItemNotAdded);
      return;
    }
    article->SetUsedNow();
    article->Update();
    if (init) init->Init(*article);
    index(article->ArtTheme, article->GetID());
    ui.ShowStoredArticle(article->ArtTheme, article->GetID(), 1);
  }
}

}  // namespace OfficeAddin
