// A click of the add-in in Outlook: the selected Outlook items become articles of the
// theme the new-item dialog chooses, in their order, until one cannot be added.
#pragma once

#include <functional>
#include <vector>

#include "integrations/VyxComAddin/OfficeStore.h"
#include "kelmirshare/interchange/outlook/Automation.h"

namespace OfficeAddin {

enum OutlookStoreText : int {
  kInfoNothingSelected = 1067,
  kInfoItemNotAdded = 1533,
};

// Stores the items; index asks the background manager to index an article (theme,
// article). The data manager is the new-item dialog's (its context), else one logged
// into the chosen theme. Data-store errors reach the caller.
void StoreOutlookSelection(const std::vector<IDispatchPtr>& selection, IOfficeStoreUi& ui,
                           const std::function<void(long, long)>& index);

}  // namespace OfficeAddin
