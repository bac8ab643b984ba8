// What a client view that holds articles accepts by drag and drop: articles of a
// Kelmir view (filed, moved, copied or made shortcuts by CPasteArticlesCmd), message
// files of a mail program (filed as e-mails), Outlook's selected items and links. The view says which folder
// lies under a screen point.
#pragma once

#include <functional>
#include <vector>

#include "platform/ole/OleTransfer.h"
#include "platform/win/Window.h"

namespace QelDataMan {
class MManagerEx;
}
namespace OleDropTarget {
class COleDropTarget;
}

class CArticleDropTarget {
 public:
  // The folder under the screen point: its id, CPasteArticlesCmd::kTopLevel for the
  // theme's top level, 0 where nothing may be dropped.
  using TargetAt = std::function<long(POINTL screen)>;

  CArticleDropTarget(QelDataMan::MManagerEx* man, TargetAt targetAt);
  ~CArticleDropTarget();
  CArticleDropTarget(const CArticleDropTarget&) = delete;
  CArticleDropTarget& operator=(const CArticleDropTarget&) = delete;

  // Told of every point a drag moves over (in screen coordinates), and with null when
  // the drag leaves or drops: the window's own drop feedback.
  using Hover = std::function<void(const POINTL* screen)>;
  void SetHover(Hover hover);
  // Offered a drop of Kelmir articles first (screen point): true when the window took
  // it itself (a drag that started in it), else the articles are pasted as usual.
  using OwnDrop = std::function<bool(POINTL& screen)>;
  void SetOwnDrop(OwnDrop ownDrop);
  // Also takes views of a Kelmir window (their commands) dropped onto a folder (see
  // TargetAt); true when they were taken.
  using ViewDrop = std::function<bool(long target, const std::vector<long>& views)>;
  void SetViewDrop(ViewDrop viewDrop);

  // The top level (CPasteArticlesCmd::kTopLevel) stands for the theme's start page:
  // dropped articles other than folders are filed there.
  void SetTopLevelIsStartPage();

  bool Register(HWND wnd);
  // The registered target (what the platform's drag hands the drop to).
  IDropTarget* Get() const;

 private:
  struct Handlers;
  class Target;
  Handlers* m_handlers;
  Target* m_target;
};
