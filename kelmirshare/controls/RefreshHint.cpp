/*
 * Turns a change to articles, folders or other entities into a message for the main window. The
 * overloads all narrow down to Send: the article and whole-type forms go through the id forms, and
 * the manager form picks between those two by the number of ids. Calls with an empty id list
 * return before a hint is built, so none arrives looking like a hint for a whole type.
 */
#include "kelmirshare/controls/RefreshHint.h"

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/ShareModule.h"

using namespace QelDataMan;

namespace {

void Send(MRefreshHint* hint) {
  KelmirShare::SendMessageQelShareMainWnd(kMsgRefreshHint, 0, reinterpret_cast<LPARAM>(hint));
}

}  // namespace

void SendRefreshHint() { Send(nullptr); }

void SendRefreshHint(MRefreshHint::Action action, long id, VyxArticleType type, HWND source) {
  MRefreshHint hint(action, id, entArticle);
  hint.SetArtType(type);
  // Assigning a window sets only sourceWnd; the action, id and types set above stay.
  hint = source;
  Send(&hint);
}

void SendRefreshHint(MRefreshHint::Action action, long id, VyxEntityType type, HWND source) {
  MRefreshHint hint(action, id, type);
  hint = source;
  Send(&hint);
}

void SendRefreshHint(MRefreshHint::Action action, const MArticleBase& article, HWND source) {
  SendRefreshHint(action, article.GetID(), static_cast<VyxArticleType>(article.GetType()), source);
}

void SendRefreshHint(MRefreshHint::Action action, HWND source, VyxEntityType type) {
  // -1 is the constructor's mark for no id, so the hint's id list stays empty.
  SendRefreshHint(action, -1, type, source);
}

void SendRefreshHint(MRefreshHint::Action action, const std::vector<long>& ids, VyxEntityType type, HWND source) {
  if (ids.empty()) return;
  MRefreshHint hint(action, ids, type, source);
  Send(&hint);
}

void SendRefreshHint(const MManagerEx& man, const std::vector<long>& ids, MRefreshHint::Action action, HWND source,
                     VyxEntityType type) {
  if (ids.empty()) return;
  if (ids.size() > 1) {
    SendRefreshHint(action, source, type);
    return;
  }
  MArticleEx article;
  try {
    if (!man.GetArticles(1)->Read(ids.front(), article)) return;
  } catch (const mySTL::Error&) {
    return;  // an article that cannot be read sends nothing
  }
  // The article form sends entArticle as the entity type; the type passed in counts only for
  // several ids.
  SendRefreshHint(action, article, source);
}

namespace {

void SendFolderHint(MRefreshHint::Action action, long folderId, const std::vector<long>& ids) {
  if (ids.empty()) return;
  MRefreshHint hint(action, ids, entArticle, nullptr);
  hint.SetLParam(folderId);
  Send(&hint);
}

}  // namespace

void SendRefreshHintAddTo(long folderId, const std::vector<long>& ids) {
  SendFolderHint(MRefreshHint::AddedTo, folderId, ids);
}

void SendRefreshHintRemoveFrom(long folderId, const std::vector<long>& ids) {
  SendFolderHint(MRefreshHint::RemovedFrom, folderId, ids);
}
