// The refresh notice carried by message 2337: what changed (the action), the ids of
// the entities concerned and their type, the article type when the hint is about one
// article of a known type, the window that caused the change, and a value of the
// action (the folder id for 7 and 8).
//
// The senders below send (never post) 2337 with wParam 0 and the address of a hint on
// the sender's stack to the host's main window; the hint lives only for the call, so
// a receiver copies what it keeps. Without a registered main window nothing is
// delivered.
#pragma once

#include <vector>

#include "kelmirshare/datamanager/DataManDefs.h"

namespace QelDataMan {
class MArticleBase;
class MManagerEx;
}  // namespace QelDataMan

inline constexpr UINT kMsgRefreshHint = 2337;  // WM_USER + 1313

class MRefreshHint {
 public:
  enum Action : LONG {
    None = 0,
    PageChanged = 1,
    Created = 2,
    Changed = 3,
    Deleted = 4,
    StateChanged = 5,
    Used = 6,
    AddedTo = 7,
    RemovedFrom = 8,
  };

  // No ids when id is -1, else that one id.
  explicit MRefreshHint(Action action = None, long id = -1, QelDataMan::VyxEntityType entityType = QelDataMan::entUndefined)
      : action(action), entityType(entityType) {
    if (id != -1) ids.push_back(static_cast<LONG>(id));
  }
  MRefreshHint(Action action, const std::vector<long>& ids, QelDataMan::VyxEntityType entityType, HWND source)
      : action(action), entityType(entityType), sourceWnd(source) {
    for (long id : ids) this->ids.push_back(static_cast<LONG>(id));
  }

  void AddID(long id) { ids.push_back(static_cast<LONG>(id)); }
  void SetID(long id) { ids.assign(1, static_cast<LONG>(id)); }
  // The first id, 0 when there is none.
  long GetID() const { return ids.empty() ? 0 : ids.front(); }
  bool IsIDsSet() const { return !ids.empty(); }
  bool IsOneID() const { return ids.size() == 1; }
  operator const std::vector<LONG>&() const { return ids; }  // NOLINT(google-explicit-constructor)

  void SetEntType(QelDataMan::VyxEntityType type) { entityType = type; }
  // An article of a known type: the entity type becomes article too.
  void SetArtType(QelDataMan::VyxArticleType type) {
    articleType = type;
    entityType = QelDataMan::entArticle;
  }
  void SetLParam(long value) { lParam = static_cast<LONG>(value); }
  long GetLParam() const { return lParam; }
  MRefreshHint& operator=(HWND source) {
    sourceWnd = source;
    return *this;
  }
  operator Action() const { return action; }  // NOLINT(google-explicit-constructor)

  Action action;
  std::vector<LONG> ids;
  QelDataMan::VyxEntityType entityType;
  LONG articleType = 0;
  HWND sourceWnd = nullptr;
  LONG lParam = 0;
};

// Refresh everything (lParam 0).
void SendRefreshHint();
// One article of a known type.
void SendRefreshHint(MRefreshHint::Action action, long id, QelDataMan::VyxArticleType type, HWND source);
// One id of any entity type (-1: no ids).
void SendRefreshHint(MRefreshHint::Action action, long id, QelDataMan::VyxEntityType type, HWND source);
void SendRefreshHint(MRefreshHint::Action action, const QelDataMan::MArticleBase& article, HWND source);
// The whole entity type, no ids.
void SendRefreshHint(MRefreshHint::Action action, HWND source, QelDataMan::VyxEntityType type);
// Nothing for no ids; else one hint with all of them.
void SendRefreshHint(MRefreshHint::Action action, const std::vector<long>& ids, QelDataMan::VyxEntityType type,
                     HWND source);
// Nothing for no ids; one id: the article read through the manager (a hint with its
// type; none when it cannot be read); several: one hint without ids for the type.
void SendRefreshHint(const QelDataMan::MManagerEx& man, const std::vector<long>& ids, MRefreshHint::Action action,
                     HWND source, QelDataMan::VyxEntityType type);
// Articles added to (removed from) a folder: action 7 (8), the ids, lParam the folder.
void SendRefreshHintAddTo(long folderId, const std::vector<long>& ids);
void SendRefreshHintRemoveFrom(long folderId, const std::vector<long>& ids);
