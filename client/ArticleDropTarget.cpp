/*
 * Takes OLE drags over a window and makes or files articles from what is dropped. The registered
 * Target is a composite; the constructor gives it handlers for the different kinds of dragged
 * data, all living in one Handlers object. The handlers reach the window through the callbacks
 * held there, above all targetAt, which turns the screen point into a folder id. An id of 0 shows
 * that nothing can be dropped, and a nonzero id that is not positive reaches the import commands
 * as 0. After imports that give back ids, refresh hints tell the views.
 */
#include "client/ArticleDropTarget.h"

#include "client/DropFilesCmd.h"
#include "client/PasteArticlesCmd.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/transfer/OleDropTarget.h"
#include "kelmirshare/controls/transfer/OleDropTargetOuter.h"

namespace {

// Message files by their name: what the message reader takes.
bool IsMessageFile(const CString& name) {
  // Works on a copy, so the caller's name keeps its case. Only the last four characters count:
  // "Offer.EML" is a message, "offer.eml.txt" is not.
  CString lower = name;
  lower.MakeLower();
  return lower.Right(4) == u".eml" || lower.Right(4) == u".mht";
}

// The views hear of articles made from a drop and filed into the target.
void TellMade(const std::vector<long>& ids, long target) {
  if (ids.empty()) return;
  // The top level has no folder list to tell, so there only the Created hint below goes out.
  if (target > 0) SendRefreshHintAddTo(target, ids);
  SendRefreshHint(MRefreshHint::Created, ids, QelDataMan::entArticle, nullptr);
}

// The target is cut to 0 for the import alone; TellMade gets it unchanged and tests it itself.
void FileMessages(std::list<OleDropTarget::CDropFile>& files, long target, QelDataMan::MManagerEx& man) {
  std::vector<long> ids;
  ArticleCmd_ImportMailItems(files, target > 0 ? target : 0, man, &ids);
  TellMade(ids, target);
}

}  // namespace

// The callbacks and the handlers that use them. Each handler holds a reference back to this
// object, so it must stay at one address for as long as the target can call a handler.
struct CArticleDropTarget::Handlers {
  // The handler's effect over a folder (or the top level); none elsewhere, so that a
  // drag over a group or an empty place shows it cannot drop and the drop is refused.
  static DWORD OnTarget(const Handlers& h, POINTL& point, DWORD effect) {
    return h.targetAt(point) == 0 ? DROPEFFECT_NONE : effect;
  }
  struct Articles : COleDropTrgtKelmirArts {
    explicit Articles(Handlers& h) : owner(h) {}
    DWORD DragOver(DWORD keyState, POINTL& point) override {
      if (owner.targetAt(point) == 0) return DROPEFFECT_NONE;
      // This is only the effect shown during the drag; the paste command gets the key state itself
      // at the drop.
      return (keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
    }
    bool OnDropItems(DWORD keyState, POINTL& point, VyxClipboard::CItems& items) override {
      // Asked before any paste command is made: true ends the drop here.
      if (owner.ownDrop && owner.ownDrop(point)) return true;
      const long target = owner.targetAt(point);
      if (target == 0) return false;
      // The target goes in unchanged, so the command can tell the top level from a folder.
      CPasteArticlesCmd paste(keyState, point, items, *owner.man, target);
      // Has to be set before Execute, which does the filing.
      if (owner.topLevelIsStartPage) paste.FileOnStartPage();
      paste.Execute();
      return true;
    }
    Handlers& owner;
  };
  struct OutlookExpress : OleDropTarget::COleDropTargetOutlExp {
    explicit OutlookExpress(Handlers& h) : owner(h) {}
    DWORD DragOver(DWORD keyState, POINTL& point) override {
      return OnTarget(owner, point, COleDropTargetOutlExp::DragOver(keyState, point));
    }
    bool OnDropFiles(std::list<OleDropTarget::CDropFile>& files, POINTL& point, DWORD) override {
      FileMessages(files, owner.targetAt(point), *owner.man);
      return true;
    }
    Handlers& owner;
  };
  // Message files a mail program drags out as file contents become e-mails; other
  // files (from a file manager, or contents of other programs) become documents.
  struct MessageFiles : OleDropTarget::COleDropTargetFiles {
    explicit MessageFiles(Handlers& h) : owner(h) {}
    DWORD DragOver(DWORD keyState, POINTL& point) override {
      return OnTarget(owner, point, COleDropTargetFiles::DragOver(keyState, point));
    }
    bool OnDropFiles(std::list<OleDropTarget::CDropFile>& files, POINTL& point, DWORD keyState) override {
      const long target = owner.targetAt(point);
      if (target == 0) return false;
      // One drop may hold both kinds. Of a.eml, b.pdf and c.mht with contents, a.eml and c.mht
      // move to messages and b.pdf stays in files; both commands then run.
      std::list<OleDropTarget::CDropFile> messages;
      for (auto it = files.begin(); it != files.end();) {
        // Taken before the splice: afterwards the iterator belongs to messages, and stepping it
        // would leave the list being walked.
        auto next = std::next(it);
        // A file without a stream stays in files even if its name ends in .eml, and so becomes a
        // document.
        if (!it->IsEmptyStream() && IsMessageFile(it->GetName())) messages.splice(messages.end(), files, it);
        it = next;
      }
      if (!messages.empty()) FileMessages(messages, target, *owner.man);
      if (!files.empty()) ArticleCmd_DropFiles(files, keyState, target > 0 ? target : 0, *owner.man);
      return true;
    }
    Handlers& owner;
  };

  struct Outlook : OleDropTarget::COleDropTargetOutlook {
    explicit Outlook(Handlers& h) : owner(h) {}
    DWORD DragOver(DWORD keyState, POINTL& point) override {
      return OnTarget(owner, point, COleDropTargetOutlook::DragOver(keyState, point));
    }
    bool OnDropOutlookItems(std::vector<_com_ptr_t<IDispatch>>& items, POINTL& point, DWORD) override {
      const long target = owner.targetAt(point);
      if (target == 0) return false;
      std::vector<long> ids;
      ArticleCmd_DropOutlookItems(items, target > 0 ? target : 0, *owner.man, &ids);
      TellMade(ids, target);
      return true;
    }
    Handlers& owner;
  };
  // Views of a Kelmir window, for the windows that take them.
  struct Views : COleDropTrgtKelmirViews {
    explicit Views(Handlers& h) : owner(h) {}
    DWORD DragOver(DWORD, POINTL& point) override {
      // Without a view callback the drag shows that it cannot drop.
      return owner.viewDrop && owner.targetAt(point) != 0 ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    }
    bool OnDropItems(DWORD, POINTL& point, VyxClipboard::CItems& items) override {
      const long target = owner.targetAt(point);
      if (!owner.viewDrop || target == 0) return false;
      std::vector<long> views;
      for (long i = 0; i < items.GetItemsCount(); ++i) views.push_back(items[i].m_lID);
      return owner.viewDrop(target, views);
    }
    Handlers& owner;
  };
  // Links (from a browser) become URL articles, or the Outlook items they name.
  struct Links : OleDropTarget::COleDropTargetURL {
    explicit Links(Handlers& h) : owner(h) {}
    DWORD DragOver(DWORD keyState, POINTL& point) override {
      return OnTarget(owner, point, COleDropTargetURL::DragOver(keyState, point));
    }
    bool OnDropUrls(std::list<CURL>& urls, POINTL& point, DWORD) override {
      const long target = owner.targetAt(point);
      if (target == 0) return false;
      ArticleCmd_StoreOutlookItems(urls, target > 0 ? target : 0, *owner.man, true);
      return true;
    }
    Handlers& owner;
  };

  // The manager is not owned. The handlers dereference it without a test, so it must not be null
  // and must outlive this object.
  Handlers(QelDataMan::MManagerEx* m, TargetAt at) : man(m), targetAt(std::move(at)) {}
  QelDataMan::MManagerEx* man;
  TargetAt targetAt;
  OwnDrop ownDrop;
  ViewDrop viewDrop;
  bool topLevelIsStartPage = false;
  Articles articles{*this};
  Views views{*this};
  OutlookExpress outlookExpress{*this};
  MessageFiles messageFiles{*this};
  Outlook outlook{*this};
  Links links{*this};
};

// The registered target: the handlers' composite, telling the window where the drag is.
class CArticleDropTarget::Target : public OleDropTarget::COleDropTarget {
 public:
  HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override {
    // The handlers answer first, then the window hears of the point. The pointer is to a local
    // copy and is good only during the call.
    const HRESULT result = COleDropTarget::DragEnter(data, keyState, point, effect);
    if (hover) hover(&point);
    return result;
  }
  HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) override {
    const HRESULT result = COleDropTarget::DragOver(keyState, point, effect);
    if (hover) hover(&point);
    return result;
  }
  HRESULT DragLeave() override {
    if (hover) hover(nullptr);
    return COleDropTarget::DragLeave();
  }
  HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override {
    // The window's feedback goes away before the drop is carried out, so it does not stay while
    // articles are made.
    if (hover) hover(nullptr);
    return COleDropTarget::Drop(data, keyState, point, effect);
  }
  Hover hover;
};

// The views handler is left out here; SetViewDrop adds it for the windows that want it.
CArticleDropTarget::CArticleDropTarget(QelDataMan::MManagerEx* man, TargetAt targetAt)
    : m_handlers(new Handlers(man, std::move(targetAt))), m_target(new Target()) {
  m_target->Add(&m_handlers->articles);
  m_target->Add(&m_handlers->outlookExpress);
  m_target->Add(&m_handlers->messageFiles);
  m_target->Add(&m_handlers->outlook);
  m_target->Add(&m_handlers->links);
}

// The order matters: the platform lets go of the target first, then our reference goes, and the
// handlers it points to are deleted last.
CArticleDropTarget::~CArticleDropTarget() {
  m_target->UnRegister();
  m_target->Release();
  delete m_handlers;
}

bool CArticleDropTarget::Register(HWND wnd) { return m_target->Register(wnd); }

void CArticleDropTarget::SetHover(Hover hover) { m_target->hover = std::move(hover); }

void CArticleDropTarget::SetOwnDrop(OwnDrop ownDrop) { m_handlers->ownDrop = std::move(ownDrop); }

void CArticleDropTarget::SetTopLevelIsStartPage() { m_handlers->topLevelIsStartPage = true; }

void CArticleDropTarget::SetViewDrop(ViewDrop viewDrop) {
  // Added only while no callback is set, so a later call replaces the callback without adding the
  // handler twice.
  if (!m_handlers->viewDrop) m_target->Add(&m_handlers->views);
  m_handlers->viewDrop = std::move(viewDrop);
}

// The pointer is lent without a new reference.
IDropTarget* CArticleDropTarget::Get() const { return m_target; }
