// The refresh notice carried by message 2337: what changed (the action), the ids of
// the entities concerned and their type, the article type when the hint is about one
// article of a known type, the window that caused the change, and a value of the
// action (the folder id for 7 and 8).
#pragma once

#include <vector>

#include "kelmirshare/datamanager/DataManDefs.h"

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

  // The first id, 0 when there is none.
  long GetID() const { return ids.empty() ? 0 : ids.front(); }
  bool IsIDsSet() const { return !ids.empty(); }

  Action action;
  std::vector<LONG> ids;
  QelDataMan::VyxEntityType entityType;
  LONG articleType = 0;
  HWND sourceWnd = nullptr;
  LONG lParam = 0;
};
