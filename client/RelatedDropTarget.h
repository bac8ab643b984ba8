// What an article window takes by drag and drop: articles of a Kelmir view, files,
// Outlook items and messages of a mail program, in that order of preference. Each
// becomes a related article of the window's article (through its related-articles
// pane): articles as they are, files, Outlook items and messages as new articles of
// the theme. While the window says no (canDrop false) nothing may be dropped; after a
// drop the window hears of it (dropped).
#pragma once

#include <functional>

#include "platform/ole/OleTransfer.h"
#include "platform/win/Window.h"

namespace QelDataMan {
class MManagerEx;
}
namespace OleDropTarget {
class COleDropTarget;
}
class CRelationsListWnd;

class CRelatedDropTarget {
 public:
  CRelatedDropTarget(QelDataMan::MManagerEx* man, CRelationsListWnd& pane, std::function<bool()> canDrop,
                     std::function<void()> dropped);
  ~CRelatedDropTarget();
  CRelatedDropTarget(const CRelatedDropTarget&) = delete;
  CRelatedDropTarget& operator=(const CRelatedDropTarget&) = delete;

  bool Register(HWND wnd);
  // Takes the registration back (the window is going).
  void Revoke();
  IDropTarget* Get() const;

 private:
  struct Handlers;
  Handlers* m_handlers;
  OleDropTarget::COleDropTarget* m_target;
};
