// What the main frame takes by drag and drop from other programs, anywhere a pane of
// its own takes nothing: Outlook's selected items (made articles, counted in a
// message), links (URL articles) and Outlook Express messages (e-mail articles),
// none of them filed into a folder; links and messages then show the recently used
// view. The frame registers it while the open theme may be written. The theme top
// page hands its own drops of these kinds to the same functions.
#pragma once

#include <list>
#include <vector>

#include "kelmirshare/controls/transfer/OleDropTargetOuter.h"
#include "platform/win/Window.h"

namespace OleDropTarget {
class COleDropTarget;
}

class CFrameDropTarget {
 public:
  CFrameDropTarget();
  ~CFrameDropTarget();
  CFrameDropTarget(const CFrameDropTarget&) = delete;
  CFrameDropTarget& operator=(const CFrameDropTarget&) = delete;

  // Registering again for the same window changes nothing.
  bool Register(HWND wnd);
  void UnRegister();

 private:
  struct Handlers;
  Handlers* m_handlers;
  OleDropTarget::COleDropTarget* m_target;
};

// The drops of the three kinds as the frame runs them (under the wait cursor; errors
// of the data manager are shown).
void MainFrame_DropOutlookItems(std::vector<_com_ptr_t<IDispatch>>& items);
void MainFrame_DropUrls(std::list<OleDropTarget::COleDropTargetURL::CURL>& urls);
void MainFrame_DropOutlExpMessages(std::list<OleDropTarget::CDropFile>& files);
