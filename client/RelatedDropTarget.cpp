/*
 * Turns a drag that ends on a related-articles pane into related articles. Handlers keeps one
 * handler object for each kind of drag, and each asks canDrop when the drag enters. Dropped
 * articles go straight to the pane, while mail items and files pass through MakeRelated, which has
 * new articles made and gives their ids to InsertRelated. The OLE target works with plain pointers
 * to these handlers, so it has to be given up before they are deleted.
 */
#include "client/RelatedDropTarget.h"

#include <vector>

#include "client/PasteArticlesCmd.h"
#include "client/RelationsListWnd.h"
#include "kelmirshare/controls/transfer/OleDropTarget.h"
#include "kelmirshare/controls/transfer/OleDropTargetOuter.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/ImportFiles.h"

using namespace QelDataMan;

// canDrop must hold a callable, since it is called untested; dropped may be empty. The handler
// members keep a reference to the Handlers object they lie in, so it must not be copied or moved.
struct CRelatedDropTarget::Handlers {
  Handlers(CRelationsListWnd& p, std::function<bool()> can, std::function<void()> done)
      : pane(p), canDrop(std::move(can)), dropped(std::move(done)) {}

  void Dropped() {
    if (dropped) dropped();
  }
  // Makes new articles of the theme from an outside drop and relates them through the
  // pane; an error of the data manager is shown.
  template <class Make>
  bool MakeRelated(Make make) {
    MManagerEx* man = pane.GetVyxManager();
    if (!man || !canDrop()) return false;
    std::vector<long> ids;
    try {
      CWaitCursorScope wait;
      make(*man, ids);
      pane.InsertRelated(ids);
    } catch (const mySTL::Error& e) {
      ShowInfo(e);
    }
    // Also reached after a shown error: the drop then still counts as taken and dropped is called.
    // False is left for a missing manager or a no from canDrop.
    Dropped();
    return true;
  }

  // A handler that lets nothing be dropped while the pane says no.
  template <class Base>
  struct Checked : Base {
    explicit Checked(Handlers& h) : owner(h) {}
    DWORD DragEnter(IDataObject* data, DWORD keyState, POINTL& point) override {
      return owner.canDrop() ? Base::DragEnter(data, keyState, point) : DROPEFFECT_NONE;
    }
    Handlers& owner;
  };
  struct Articles : Checked<COleDropTrgtKelmirArts> {
    using Checked::Checked;
    bool OnDropItems(DWORD, POINTL&, VyxClipboard::CItems& items) override {
      // Asked again at the drop, because the answer can change after DragEnter, for instance when
      // the pane loses its article.
      if (!owner.canDrop()) return false;
      owner.pane.DropArticles(items);
      owner.Dropped();
      return true;
    }
  };
  struct Outlook : Checked<OleDropTarget::COleDropTargetOutlook> {
    using Checked::Checked;
    bool OnDropOutlookItems(std::vector<_com_ptr_t<IDispatch>>& items, POINTL&, DWORD) override {
      return owner.MakeRelated(
          [&items](MManagerEx& man, std::vector<long>& ids) { ArticleCmd_AddOutlookItems(items, nullptr, man, &ids); });
    }
  };
  struct OutlookExpress : Checked<OleDropTarget::COleDropTargetOutlExp> {
    using Checked::Checked;
    bool OnDropFiles(std::list<OleDropTarget::CDropFile>& files, POINTL&, DWORD) override {
      return owner.MakeRelated(
          [&files](MManagerEx& man, std::vector<long>& ids) { ArticleCmd_ImportMailItems(files, 0, man, &ids); });
    }
  };
  // Files become documents of the theme, of the files where they lie (as a drop on a
  // list makes them).
  struct Files : Checked<OleDropTarget::COleDropTargetFiles> {
    using Checked::Checked;
    bool OnDropFiles(std::list<OleDropTarget::CDropFile>& files, POINTL&, DWORD) override {
      return owner.MakeRelated([&files](MManagerEx& man, std::vector<long>& ids) {
        CVyxManLightCopy(man).AddDropFiles(0, files, ids, 0);
      });
    }
  };

  CRelationsListWnd& pane;
  std::function<bool()> canDrop;
  std::function<void()> dropped;
  Articles articles{*this};
  Outlook outlook{*this};
  OutlookExpress outlookExpress{*this};
  Files files{*this};
};

CRelatedDropTarget::CRelatedDropTarget(CRelationsListWnd& pane, bool outsideItems, std::function<bool()> canDrop,
                                       std::function<void()> dropped)
    : m_handlers(new Handlers(pane, std::move(canDrop), std::move(dropped))),
      m_target(new OleDropTarget::COleDropTarget()) {
  m_target->Add(&m_handlers->articles);
  if (outsideItems) {
    m_target->Add(&m_handlers->outlook);
    m_target->Add(&m_handlers->outlookExpress);
    m_target->Add(&m_handlers->files);
  }
}

CRelatedDropTarget::~CRelatedDropTarget() {
  m_target->UnRegister();
  // Released rather than deleted, as a COM object lives by its reference count.
  m_target->Release();
  delete m_handlers;
}

bool CRelatedDropTarget::Register(HWND wnd) { return m_target->Register(wnd); }

void CRelatedDropTarget::Revoke() { m_target->UnRegister(); }

// No reference is added for the caller: whoever keeps the pointer longer than this object must
// take one.
IDropTarget* CRelatedDropTarget::Get() const { return m_target; }
