// What a related-articles pane, and the article window around it, take by drag and
// drop: articles of a Kelmir view and, where outside items are taken, files, Outlook
// items and messages of a mail program, in that order of preference. Each becomes a
// related article of the pane's article: articles as they are (the pane decides,
// CRelationsListWnd::DropArticles), files, Outlook items and messages as new articles
// of the theme (CRelationsListWnd::InsertRelated). While canDrop says no nothing may
// be dropped; after a drop `dropped` (when given) hears of it.
#pragma once

#include <functional>

#include "platform/ole/OleTransfer.h"
#include "platform/win/Window.h"

namespace OleDropTarget {
class COleDropTarget;
}
class CRelationsListWnd;

class CRelatedDropTarget {
 public:
  CRelatedDropTarget(CRelationsListWnd& pane, bool outsideItems, std::function<bool()> canDrop,
                     std::function<void()> dropped = {});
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
