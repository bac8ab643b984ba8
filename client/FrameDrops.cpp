/*
 * Takes Outlook items, links and Outlook Express messages dropped on the frame and stores them
 * through the manager of the open theme. CFrameDropTarget registers one drop target for a window
 * and gives it a handler per format, and each handler passes its data to the matching
 * MainFrame_Drop function. Where on the window the drop fell plays no part. Links and messages
 * then bring the frame forward with the recently used view, while Outlook items are answered with
 * a refresh hint and a count.
 */
#include "client/FrameDrops.h"

#include "client/ClientProgram.h"
#include "client/MainFrame.h"
#include "client/PasteArticlesCmd.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/transfer/OleDropTarget.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/WaitCursor.h"

namespace {

constexpr UINT kRecentlyUsedView = 33049;
constexpr UINT kItemsAddedInfo = 34004;

// After a drop the frame comes forward with the view of what was dropped: refreshed
// when it is shown already, else opened.
void ShowViewAfterDrop(UINT viewId) {
  // The items are stored before this runs, so without a frame window only the display is skipped.
  CMainFrame* frame = Kelmir::GetMainFrame();
  if (!frame || !frame->m_hWnd) return;
  ::SetForegroundWindow(frame->m_hWnd);
  const IViewContainerItem* view = frame->GetMainView().GetCurrentViewPage();
  if (view && view->GetViewID() == viewId)
    SendRefreshHint();
  else
    frame->GetMainView().OpenView(viewId);
}

}  // namespace

void MainFrame_DropOutlookItems(std::vector<_com_ptr_t<IDispatch>>& items) {
  QelDataMan::MManagerEx* man = Kelmir::GetManager();
  if (!man) return;
  CWaitCursorScope wait;
  try {
    std::vector<long> ids;
    const int made = ArticleCmd_AddOutlookItems(items, nullptr, *man, &ids);
    // The hint carries the new ids and goes out even when nothing was made; the message needs at
    // least one item.
    SendRefreshHint(MRefreshHint::Created, ids, QelDataMan::entArticle, nullptr);
    if (made > 0) ShowInfo(Kelmir::GetMainFrameWnd(), kItemsAddedInfo, made);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

void MainFrame_DropUrls(std::list<OleDropTarget::COleDropTargetURL::CURL>& urls) {
  QelDataMan::MManagerEx* man = Kelmir::GetManager();
  if (!man) return;
  CWaitCursorScope wait;
  try {
    ArticleCmd_StoreOutlookItems(urls, 0, *man, true);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    // A failed store leaves the current view and the foreground window as they were.
    return;
  }
  ShowViewAfterDrop(kRecentlyUsedView);
}

void MainFrame_DropOutlExpMessages(std::list<OleDropTarget::CDropFile>& files) {
  QelDataMan::MManagerEx* man = Kelmir::GetManager();
  if (!man) return;
  CWaitCursorScope wait;
  ArticleCmd_ImportMailItems(files, 0, *man, nullptr);
  ShowViewAfterDrop(kRecentlyUsedView);
}

struct CFrameDropTarget::Handlers {
  struct Outlook : OleDropTarget::COleDropTargetOutlook {
    bool OnDropOutlookItems(std::vector<_com_ptr_t<IDispatch>>& items, POINTL&, DWORD) override {
      MainFrame_DropOutlookItems(items);
      // True is returned even when no manager was there or an error was shown.
      return true;
    }
  };
  struct Links : OleDropTarget::COleDropTargetURL {
    bool OnDropUrls(std::list<CURL>& urls, POINTL&, DWORD) override {
      MainFrame_DropUrls(urls);
      return true;
    }
  };
  struct OutlookExpress : OleDropTarget::COleDropTargetOutlExp {
    bool OnDropFiles(std::list<OleDropTarget::CDropFile>& files, POINTL&, DWORD) override {
      MainFrame_DropOutlExpMessages(files);
      return true;
    }
  };
  Outlook outlook;
  Links links;
  OutlookExpress outlookExpress;
};

CFrameDropTarget::CFrameDropTarget() : m_handlers(new Handlers), m_target(new OleDropTarget::COleDropTarget()) {
  m_target->Add(&m_handlers->outlook);
  m_target->Add(&m_handlers->links);
  m_target->Add(&m_handlers->outlookExpress);
}

// The target holds the addresses of the handlers, so they are deleted last, after it is
// unregistered and its reference released.
CFrameDropTarget::~CFrameDropTarget() {
  m_target->UnRegister();
  m_target->Release();
  delete m_handlers;
}

bool CFrameDropTarget::Register(HWND wnd) { return m_target->Register(wnd); }

void CFrameDropTarget::UnRegister() { m_target->UnRegister(); }
