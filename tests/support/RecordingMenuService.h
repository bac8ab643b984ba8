// A popup-menu service for tests: records every menu shown (with the snapshot the
// menu code made) and answers queued command ids in order, then 0 (no choice).
#pragma once

#include <deque>
#include <vector>

#include "platform/ui/MenuService.h"

namespace kel::test {

class RecordingMenuService : public kel::ui::MenuService {
 public:
  // Installs itself as the process's service; the previous one comes back on
  // destruction.
  RecordingMenuService();
  ~RecordingMenuService() override;
  RecordingMenuService(const RecordingMenuService&) = delete;
  RecordingMenuService& operator=(const RecordingMenuService&) = delete;

  UINT TrackPopup(const kel::ui::PopupMenuRequest& request) override;

  void Answer(UINT id) { answers.push_back(id); }

  std::deque<UINT> answers;
  std::vector<kel::ui::PopupMenuRequest> shown;

 private:
  kel::ui::MenuService* previous_;
};

// The item of a snapshot with the command id (searching submenus), null when none.
const kel::ui::MenuItemSnapshot* FindItem(const std::vector<kel::ui::MenuItemSnapshot>& items, UINT id);

}  // namespace kel::test
