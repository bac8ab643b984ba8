/*
 * Puts itself in as the menu service, so TrackPopup logs each request and answers from a queue
 * that is filled before the menu opens.
 */
#include "tests/support/RecordingMenuService.h"

namespace kel::test {

RecordingMenuService::RecordingMenuService() : previous_(kel::ui::SetMenuService(this)) {}

RecordingMenuService::~RecordingMenuService() { kel::ui::SetMenuService(previous_); }

UINT RecordingMenuService::TrackPopup(const kel::ui::PopupMenuRequest& request) {
  shown.push_back(request);
  if (answers.empty()) return 0;
  UINT id = answers.front();
  answers.pop_front();
  return id;
}

const kel::ui::MenuItemSnapshot* FindItem(const std::vector<kel::ui::MenuItemSnapshot>& items, UINT id) {
  for (const kel::ui::MenuItemSnapshot& item : items) {
    if (!item.popup && !item.separator && item.id == id) return &item;
    // Depth first: an item's submenu is searched before its next sibling, so the earliest match in
    // menu order wins.
    if (const kel::ui::MenuItemSnapshot* inner = FindItem(item.submenu, id)) return inner;
  }
  return nullptr;
}

}  // namespace kel::test
