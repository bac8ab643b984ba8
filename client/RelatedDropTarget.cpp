#include "client/RelatedDropTarget.h"

#include <vector>

#include "client/PasteArticlesCmd.h"
#include "client/RelationsListWnd.h"
#include "kelmirshare/controls/transfer/OleDropTarget.h"
#include "kelmirshare/controls/transfer/OleDropTargetOuter.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/ImportFiles.h"

struct CRelatedDropTarget::Handlers {
  Handlers(QelDataMan::MManagerEx* m, CRelationsListWnd& p, std::function<bool()> can, std::function<void()> done)
      : man(m), pane(p), canDrop(std::move(can)), dropped(std::move(done)) {}

  // New articles of the theme made from the drop, related through the pane.
  void Made(const std::vector<long>& ids) {
    pane.InsertRelated(ids);
    dropped();
  }

  struct Articles : COleDropTrgtKelmirArts {
    explicit Articles(Handlers& h) : owner(h) {}
    DWORD DragEnter(IDataObject* data, DWORD keyState, POINTL& point) override {
      if (!owner.canDrop()) return DROPEFFECT_NONE;
      return COleDropTrgtKelmirArts::DragEnter(data, keyState, point);
    }
    bool OnDropItems(DWORD, POINTL&, VyxClipboard::CItems& items) override {
      if (!owner.canDrop()) return false;
      owner.pane.RelateItems(items);
      owner.dropped();
      return true;
    }
    Handlers& owner;
  };
  struct Outlook : OleDropTarget::COleDropTargetOutlook {
    explicit Outlook(Handlers& h) : owner(h) {}
    DWORD DragEnter(IDataObject* data, DWORD keyState, POINTL& point) override {
      return owner.canDrop() ? OleDropTarget::COleDropTargetOutlook::DragEnter(data, keyState, point) : DROPEFFECT_NONE;
    }
    bool OnDropOutlookItems(std::vector<_com_ptr_t<IDispatch>>& items, POINTL&, DWORD) override {
      std::vector<long> ids;
      ArticleCmd_AddOutlookItems(items, nullptr, *owner.man, &ids);
      owner.Made(ids);
      return true;
    }
    Handlers& owner;
  };
  struct OutlookExpress : OleDropTarget::COleDropTargetOutlExp {
    explicit OutlookExpress(Handlers& h) : owner(h) {}
    DWORD DragEnter(IDataObject* data, DWORD keyState, POINTL& point) override {
      return owner.canDrop() ? OleDropTarget::COleDropTargetOutlExp::DragEnter(data, keyState, point) : DROPEFFECT_NONE;
    }
    bool OnDropFiles(std::list<OleDropTarget::CDropFile>& files, POINTL&, DWORD) override {
      std::vector<long> ids;
      ArticleCmd_ImportMailItems(files, 0, *owner.man, &ids);
      owner.Made(ids);
      return true;
    }
    Handlers& owner;
  };
  struct Files : OleDropTarget::COleDropTargetFiles {
    explicit Files(Handlers& h) : owner(h) {}
    DWORD DragEnter(IDataObject* data, DWORD keyState, POINTL& point) override {
      return owner.canDrop() ? OleDropTarget::COleDropTargetFiles::DragEnter(data, keyState, point) : DROPEFFECT_NONE;
    }
    bool OnDropFiles(std::list<OleDropTarget::CDropFile>& files, POINTL&, DWORD) override {
      std::vector<long> ids;
      try {
        CWaitCursorScope wait;
        CVyxManLightCopy(*owner.man).AddDropFiles(CVyxManLight::aftCopy, files, ids, 0);
      } catch (const mySTL::Error& e) {
        ShowInfo(e);
      }
      owner.Made(ids);
      return true;
    }
    Handlers& owner;
  };

  QelDataMan::MManagerEx* man;
  CRelationsListWnd& pane;
  std::function<bool()> canDrop;
  std::function<void()> dropped;
  Articles articles{*this};
  Outlook outlook{*this};
  OutlookExpress outlookExpress{*this};
  Files files{*this};
};

CRelatedDropTarget::CRelatedDropTarget(QelDataMan::MManagerEx* man, CRelationsListWnd& pane,
                                       std::function<bool()> canDrop, std::function<void()> dropped)
    : m_handlers(new Handlers(man, pane, std::move(canDrop), std::move(dropped))),
      m_target(new OleDropTarget::COleDropTarget()) {
  m_target->Add(&m_handlers->articles);
  m_target->Add(&m_handlers->outlook);
  m_target->Add(&m_handlers->outlookExpress);
  m_target->Add(&m_handlers->files);
}

CRelatedDropTarget::~CRelatedDropTarget() {
  m_target->UnRegister();
  m_target->Release();
  delete m_handlers;
}

bool CRelatedDropTarget::Register(HWND wnd) { return m_target->Register(wnd); }

void CRelatedDropTarget::Revoke() { m_target->UnRegister(); }

IDropTarget* CRelatedDropTarget::Get() const { return m_target; }
