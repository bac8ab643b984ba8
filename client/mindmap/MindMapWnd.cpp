/*
 * Joins the mind map control to the article store: clicks, drags, menu commands and drops become
 * operations on articles, and their results are put back into the map. Most commands start from
 * SelectionEntries, reduced by AllIds to article ids or by FolderNodes to folder nodes, and pass
 * through Command. OnReflectedNotify answers what the control asks, lending it texts from one
 * shared buffer. Hints sent from here carry this window as their source and Refresh ignores them,
 * so code that changes the store must also update the map itself.
 */
#include "client/mindmap/MindMapWnd.h"

#include <algorithm>

#include "client/ArticleCmd.h"
#include "client/ArticleCommands.h"
#include "client/NewItemDlg.h"
#include "client/ShareCmd.h"
#include "client/ArticleDropTarget.h"
#include "client/ClientLog.h"
#include "client/PasteArticlesCmd.h"
#include "client/ClientProgram.h"
#include "kelmirshare/controls/views/PopupMenu.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/dialogs/ConfirmDlgs.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StaticTables.h"
#include "kelmirshare/services/SharedStaff.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/controls/transfer/DragIds.h"
#include "kelmirshare/controls/transfer/VyxClipboard.h"
#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/ListServices.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "kelmirshare/services/ArticlesToolTip.h"
#include "platform/win/controls/CommCtrl.h"

namespace {

// The view's commands.
enum : UINT {
  kCmdProperties = 32804,
  kCmdOpen = 32835,
  kCmdPreview = 34010,
  kCmdMindMapStyle = 34076,
  kCmdTreeStyle = 34077,
  kCmdNarrow = 34083,
  kCmdWholeMap = 34084,
  kCmdFont = 34100,
  kCmdResetStyle = 34101,
  kCmdZoomIn = 34127,
  kCmdZoomOut = 34128,
  kCmdZoom100 = 34129,
  kCmdZoomFit = 34134,
  kCmdDelete = 32798,
  kCmdNewFolder = 57600,
  kCmdCopy = 57634,
  kCmdCut = 57635,
  kCmdPaste = 57637,
  kCmdNewComment = 32810,
  kCmdShareDialog = 34011,
  kCmdShareTheme = 34071,
  kCmdShareEveryone = 34072,
  kCmdShareMe = 34111,
  kCmdOpenDiscussion = 34014,
  kCmdOpenOwnWindow = 34033,
  kCmdShareMenuState = 34074,
  kCmdNewItemInFolder = 34287,
  // A menu resource, loaded by OnContextMenu, and not a command.
  kMenuMindMap = 282,
};
// "No printer is set up ..."
constexpr UINT kMsgNoPrinter = 2530;
// The role items of the sharing menu: the base plus the role id.
constexpr UINT kFirstRoleItem = kShareRoleItemBase + 1, kLastRoleItem = kShareRoleItemLast;

// Texts handed to the control live here until the next request.
CString& NotifyText() {
  static CString text;
  return text;
}

}  // namespace

CMindMapWnd::CMindMapWnd(QelDataMan::MManagerEx* man) {
  SetManager(man);
  // Number 0: the article type icons; the control adds the file icons and the theme
  // icons when it first needs them.
  AddImageList(KelmirGUIPrimitives::GetImlListView());
}

CMindMapWnd::~CMindMapWnd() = default;

void CMindMapWnd::Open(const MPageParms& parms) {
  IViewContainerItem::Open(parms);
  const CString text = CStringResource(33001);
  // The string holds two texts parted by a line break and the second is the title; without a break
  // the title stays as it was.
  const int lf = text.Find(u'\n');
  if (lf >= 0) SetTitle(text.Mid(lf + 1));
  SetFolderId(parms.GetValueL(u"FldId"));
  // The map is built at once: the host shows the view without refreshing it first.
  CWaitCursorScope wait;
  LoadMap();
}

// No hint, or a changed page, rebuilds the whole map, while creations and deletions touch just the
// articles named. Other hints, such as a changed title, lead to no more than a repaint.
void CMindMapWnd::Refresh(MRefreshHint* hint) {
  // The sender of a hint from this window has already dealt with the map; handling it again here
  // would, for instance, add a created folder a second time.
  if (hint && m_hWnd && hint->sourceWnd == m_hWnd) return;
  CWaitCursorScope wait;
  if (!hint || hint->action == MRefreshHint::PageChanged) {
    LoadMap();
  } else if (hint->action == MRefreshHint::AddedTo || hint->action == MRefreshHint::RemovedFrom) {
    // Articles filed into or out of a folder (a drop, a paste elsewhere): the
    // folder's items are read again.
    if (CMindMapNode* folder = hint->lParam > 0 ? FindNode(hint->lParam) : nullptr) ReloadNodeItems(folder);
  } else if (hint->entityType == QelDataMan::entArticle) {
    for (LONG id : hint->ids) {
      if (hint->action == MRefreshHint::Created) AddArticle(id);
      else if (hint->action == MRefreshHint::Deleted) RemoveArticle(id);
    }
  }
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, FALSE);
}

// ---------------------------------------------------------------- selection summaries

namespace {

// An entry without an item stands for the node's title. The special ids -1 and -2 come through
// unchanged, so a caller that needs an article must test for a positive id.
long EntryId(const CMindMapEntry& e) { return e.item ? e.item->articleId : e.node->GetArticleId(); }

}  // namespace

// Keeps the order of the selection and drops the theme node and overflow items. Duplicates stay:
// entries with the ids -1, 12 and 12, the same article in two folders, give 12, 12.
std::vector<long> CMindMapWnd::AllIds() const {
  std::vector<long> ids;
  for (const CMindMapEntry& e : SelectionEntries())
    if (EntryId(e) > 0) ids.push_back(EntryId(e));
  return ids;
}

long CMindMapWnd::FirstArticle() const {
  const std::vector<long> ids = AllIds();
  return ids.empty() ? 0 : ids.front();
}

// 0 stands both for no article and for several. Entries without an article do not count, so the
// theme node selected together with article 12 still gives 12.
long CMindMapWnd::SingleArticle() const {
  const std::vector<long> ids = AllIds();
  return ids.size() == 1 ? ids.front() : 0;
}

// An entry with an item names its node just as the place the icon sits in, so selecting an icon
// does not select its folder. Nodes made from items are left out as well.
std::vector<CMindMapNode*> CMindMapWnd::FolderNodes() const {
  std::vector<CMindMapNode*> nodes;
  for (const CMindMapEntry& e : SelectionEntries())
    if (!e.item && !e.node->IsItemNode() && e.node->GetArticleId() > 0) nodes.push_back(e.node);
  return nodes;
}

// ---------------------------------------------------------------- notifications

void CMindMapWnd::OpenArticle(long id) {
  if (id <= 0 || !GetManager()) return;
  try {
    CArticleCmd cmd(GetManager(), id);
    // When Open returns false the article's properties are shown instead.
    if (!cmd.Open(m_hWnd, true, false)) cmd.ShowProperties(0, true);
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}

// A positive id hands that folder to the new item's initial data; 0 starts from empty data.
// Nothing happens when CreateNew returns no command.
void CMindMapWnd::NewFolder(long templateFolderId) {
  if (!GetManager()) return;
  try {
    std::unique_ptr<CArticleCmd> cmd = CArticleCmd::CreateNew(GetManager(), QelDataMan::queryFolders);
    if (!cmd) return;
    if (templateFolderId > 0) {
      QelDataMan::MArticleEx folder(GetManager(), templateFolderId);
      cmd->NewItem(NewItem::CNewItemInit(folder));
    } else {
      cmd->NewItem(NewItem::CNewItemInit());
    }
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}

// On a title or marker the order of the tests matters. An expanded node is tested before its
// children are, because child nodes that came from its items are to be turned back into items, not
// merely folded away. Only a node that is neither expanded nor a parent nor an item node gets
// expanded.
void CMindMapWnd::OnDoubleClick(const NMMINDMAPHIT& hit) {
  CMindMapNode* node = hit.node;
  if (!node) {
    NewFolder(0);
    return;
  }
  if (hit.part == kMindMapPartTitle || hit.part == kMindMapPartMarker) {
    if (node->IsExpanded()) {
      CollapseNode(node);
    } else if (!node->Children().empty()) {
      // A node with children folds its sub-tree in or out.
      node->SetCollapsed(!node->IsCollapsed());
      RaiseRelayout();
      if (IsZoomed()) RaiseFullRelayout();
      InvalidateRect(m_hWnd, nullptr, FALSE);
      // Folding moves the boxes, so the node that was clicked is brought back into view.
      EnsureVisible(node, kMindMapPartTitle);
    } else if (node->IsItemNode()) {
      // An item node with an id below 1 has no article to open, so the double click closes the
      // expansion it belongs to.
      if (node->GetArticleId() < 1) CollapseNode(node->GetParent());
      else OpenArticle(node->GetArticleId());
    } else {
      ExpandNode(node);
    }
    InvalidateRect(m_hWnd, nullptr, FALSE);
    return;
  }
  // Parts from 0 up are item indexes. The box outside every part is -3, fails this test and does
  // nothing.
  if (hit.part >= 0 && static_cast<size_t>(hit.part) < node->Items().size()) {
    const long id = node->Items()[static_cast<size_t>(hit.part)].articleId;
    if (id == kMindMapOverflowId) {
      ReloadNodeItems(node);
      InvalidateRect(m_hWnd, nullptr, FALSE);
    } else {
      OpenArticle(id);
    }
  }
}

// The result is the control's answer. For the start of a label edit 0 lets it go on and 1 refuses
// it; for an item node 0 means the structure was filled in and 1 that there is no node for the
// item.
LRESULT CMindMapWnd::OnReflectedNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  // A notification from some other window is passed on unhandled.
  if (!hdr || hdr->hwndFrom != m_hWnd) {
    handled = FALSE;
    return 0;
  }
  switch (hdr->code) {
    case NM_DBLCLK:
      OnDoubleClick(*reinterpret_cast<NMMINDMAPHIT*>(lParam));
      return 0;
    case MMN_BEGINDRAG: {
      // The selection's articles, dragged from the folder of the first of them.
      const std::vector<long> ids = AllIds();
      const std::vector<CMindMapEntry> entries = SelectionEntries();
      if (ids.empty() || entries.empty() || !GetManager()) return 1;
      const CMindMapEntry& first = entries.front();
      // An item comes from the node it sits in, a title from the node's parent. Item 12 in folder
      // 5 gives 5; a folder directly below the theme node gives -1, which the drag call turns into
      // 0.
      const long from = first.item ? first.node->GetArticleId()
                                   : (first.node->GetParent() ? first.node->GetParent()->GetArticleId() : 0);
      const HRESULT hr = DragIds(GetManager(), ids, gKelmirArtsClipFrmt, from > 0 ? from : 0);
      if (FAILED(hr)) ShowInfo(_com_error(hr));
      return 1;
    }
    case MMN_BEGINLABELEDIT: {
      const auto* label = reinterpret_cast<NMMINDMAPLABEL*>(lParam);
      const long id = label->node->GetArticleId();
      // A negative id, such as the theme node's -1, names no article, so there is no permission to
      // look up.
      if (id < 0) return 0;
      if (id == 0) return 1;
      try {
        QelDataMan::MArticleEx article(GetManager(), id);
        return (article.GetUserPermission(0) & QelDataMan::prmWrite) ? 0 : 1;
      } catch (const KelmirShare::QelErrDataMan&) {
        return 0;
      }
    }
    case MMN_ENDLABELEDIT: {
      const auto* label = reinterpret_cast<NMMINDMAPLABEL*>(lParam);
      const long id = label->node->GetArticleId();
      // A cancelled edit and a negative id leave the store untouched.
      if (id >= 0 && !label->cancelled && GetManager()) {
        try {
          QelDataMan::MArticleEx article(GetManager(), id);
          article.SetTitleUser(CString(label->text));
          article.Update();
          SendRefreshHint(MRefreshHint::Changed, id, QelDataMan::entArticle, m_hWnd);
        } catch (const KelmirShare::QelErrDataMan&) {
          ShowCaughtError();
        }
      }
      return 0;
    }
    case MMN_GETTIPTEXT: {
      auto* tip = reinterpret_cast<NMMINDMAPTIP*>(lParam);
      const long id = tip->entry ? EntryId(*tip->entry) : 0;
      // Emptied first, so that an entry without an article, or one that cannot be read, gets an
      // empty tip and not the text of the previous request.
      NotifyText().Empty();
      if (id > 0 && GetManager()) {
        try {
          QelDataMan::MArticleEx article(GetManager(), id);
          NotifyText() = ArticlesToolTip::GetGeneralTip(article, 0);
        } catch (const KelmirShare::QelErrDataMan&) {
          // Tips are asked for while the mouse merely rests on the map, so a failure goes to the
          // log and raises no message box.
          LogCaughtError("mind map: tip of an article");
        }
      }
      tip->text = NotifyText().GetString();
      return 0;
    }
    case MMN_GETITEMNODE: {
      auto* nm = reinterpret_cast<NMMINDMAPITEMNODE*>(lParam);
      const auto& items = nm->node->Items();
      if (nm->item < 0 || static_cast<size_t>(nm->item) >= items.size()) return 1;
      const long id = items[static_cast<size_t>(nm->item)].articleId;
      // The overflow item's id is -2, so it never becomes a node of its own.
      if (id <= 0 || !GetManager()) return 1;
      try {
        QelDataMan::MArticleEx article(GetManager(), id);
        NotifyText() = article.GetTitleUser();
        nm->text = NotifyText().GetString();
        const auto& counters = ThemeCounters();
        // A theme shortcut turns bold when the counters have an entry for the theme it points to.
        // With no counters at all the test ends early and spares looking that theme up.
        if (!counters.empty() && article.GetType() == QelDataMan::artThemeShortcut) {
          QelDataMan::MThemeExPtr theme = ThemeShortcut::GetThemeByShortCut(*GetManager(), article);
          if (theme.get() && counters.count(theme->GetThemeID())) nm->bold = 1;
        }
        nm->makeItem = 1;
        nm->move = 1;
        return 0;
      } catch (const KelmirShare::QelErrDataMan&) {
        return 1;
      }
    }
    default:
      return 0;
  }
}

// ---------------------------------------------------------------- commands

void CMindMapWnd::SetStyle(DWORD on, DWORD off) {
  // The off bits are cleared before the on bits are set, and the rest stay. Options 5 with off 4
  // and on 2 become 3.
  SetOptions((GetOptions() & ~off) | on);
  RaiseRelayout();
  RaiseFullRelayout();
  SaveOptions();
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, FALSE);
}

// True means the id is known here, even if the selection or a missing manager kept it from doing
// anything. False makes OnCommand leave the message to the control.
bool CMindMapWnd::Command(UINT id) {
  // The role is the distance from the base, so the base plus 3 shares with role 3. The range
  // starts at the base plus 1, which keeps role 0 out.
  if (id >= kFirstRoleItem && id <= kLastRoleItem) {
    // Shared with a role of the theme's; not while the preview covers the map.
    if (!GetPreviewFrame() && GetManager())
      ArticleCmd_ShareWithRole(static_cast<long>(id - kShareRoleItemBase), AllIds(), m_hWnd, *GetManager());
    return true;
  }
  switch (id) {
    case kCmdNewComment:
      if (const std::vector<long> ids = AllIds(); !ids.empty() && GetManager()) ArticleCmd_NewComment(ids, *GetManager());
      return true;
    case kCmdShareDialog:
    case kCmdShareTheme:
    case kCmdShareEveryone:
    case kCmdShareMe:
      if (GetManager()) ArticleCmd_ExecShareCommand(AllIds(), id, m_hWnd, *GetManager());
      return true;
    case kCmdOpenDiscussion:
      if (const long first = FirstArticle(); first > 0 && GetManager()) ArticleCmd_OpenComment(first, 0, *GetManager());
      return true;
    case kCmdOpenOwnWindow:
      if (const long first = FirstArticle(); first > 0) ArticleCmd_OpenFloatWnd(first);
      return true;
    case kCmdNewItemInFolder: {
      const std::vector<CMindMapNode*> folders = FolderNodes();
      if (folders.empty() || !GetManager()) return true;
      try {
        NewItem::CNewItemInit init(std::vector<long>{folders.front()->GetArticleId()});
        CNewItemDlg dialog(*GetManager(), init, CNewItemDlg::kAnyKind);
        dialog.DoModal(::GetActiveWindow());
      } catch (const mySTL::Error& e) {
        ShowInfo(e);
      }
      return true;
    }
    case kCmdOpen: {
      // The single openable entry: an item, or the title of an item node.
      const std::vector<CMindMapEntry> entries = SelectionEntries();
      // Entries are counted here, not ids: an item selected together with the theme node makes two
      // entries and opens nothing.
      if (entries.size() == 1 && (entries[0].item || entries[0].node->IsItemNode()))
        if (const long article = EntryId(entries[0]); article > 0) OpenArticle(article);
      return true;
    }
    case kCmdProperties:
      if (const long article = SingleArticle(); article > 0 && GetManager()) {
        try {
          CArticleCmd(GetManager(), article).ShowProperties(0, true);
        } catch (const mySTL::Error&) {
          ShowCaughtError();
        }
      }
      return true;
    case kCmdPreview:
      // Without a printer there are no pages to show: the user hears why.
      if (!ShowPreview() && !HasPrinter()) ShowInfo(m_hWnd, kMsgNoPrinter);
      return true;
    case kCmdMindMapStyle:
      // The two looks exclude each other, so each command clears the other's bit.
      SetStyle(kMindMapCurvedStyle, kMindMapTreeStyle);
      return true;
    case kCmdTreeStyle:
      SetStyle(kMindMapTreeStyle, kMindMapCurvedStyle);
      return true;
    case kCmdNarrow: {
      const std::vector<CMindMapNode*> folders = FolderNodes();
      if (!folders.empty()) SetDisplayRoot(folders.front());
      return true;
    }
    case kCmdWholeMap:
      SetDisplayRoot(GetRoot());
      return true;
    case kCmdFont:
      if (ChooseSelectionFont()) SaveNodeStyles(Selection());
      return true;
    case kCmdResetStyle:
      for (CMindMapNode* node : Selection()) node->ResetStyle();
      SaveNodeStyles(Selection());
      RaiseRelayout();
      if (m_hWnd) InvalidateRect(m_hWnd, nullptr, FALSE);
      return true;
    case kCmdZoomIn:
    case kCmdZoomOut:
    case kCmdZoom100:
    case kCmdZoomFit:
      if (id == kCmdZoomIn) ZoomIn();
      else if (id == kCmdZoomOut) ZoomOut();
      else if (id == kCmdZoom100) Zoom100();
      else ZoomToFit();
      SaveOptions();
      return true;
    case kCmdNewFolder: {
      const std::vector<CMindMapNode*> folders = FolderNodes();
      // Articles selected without a folder among them make no new folder. With nothing selected,
      // or just the theme node, a folder is started without a template.
      if (folders.empty() && !AllIds().empty()) return true;
      NewFolder(folders.empty() ? 0 : folders.front()->GetArticleId());
      return true;
    }
    case kCmdCut:
      Cut();
      return true;
    case kCmdPaste:
      Paste();
      return true;
    case kCmdDelete:
      Delete();
      return true;
    case kCmdCopy:
      // A copy carries ids alone; a cut also records the folder each article comes from, which a
      // later move needs.
      if (const std::vector<long> ids = AllIds(); !ids.empty() && GetManager()) {
        try {
          QelDataMan::MThemeExPtr theme = GetManager()->GetCurrentTheme();
          if (theme.get()) CVyxClipboard().PutArticles(theme->GetThemeID(), ids);
        } catch (const KelmirShare::QelErrDataMan&) {
          ShowCaughtError();
        }
      }
      return true;
    default:
      return false;
  }
}

LRESULT CMindMapWnd::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  // Commands come from menus and accelerators; the label edit's notifications go on
  // to the control. The frame's sharing menu asks what the selection allows.
  if (lParam == 0 && LOWORD(wParam) == kCmdShareMenuState && HIWORD(wParam) == 0)
    return GetPreviewFrame() || !GetManager() ? 0 : ArticleCmd_ShareMenuStateOf(AllIds(), *GetManager());
  // A role item's id does not fit the low word: it comes whole in wParam.
  if (IsShareRoleItem(wParam, lParam) && Command(static_cast<UINT>(wParam))) return 0;
  // A control's notification carries its window in lParam, so 0 picks out menus and accelerators.
  if (lParam == 0 && Command(LOWORD(wParam))) return 0;
  handled = FALSE;
  return 0;
}

// ---------------------------------------------------------------- dropping articles

LRESULT CMindMapWnd::OnCreate(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;  // the control makes its edit
  if (GetManager()) {
    // The callback captures this object, so it must not be called once the object is gone; m_drop
    // keeps the target for the view.
    m_drop = std::make_unique<CArticleDropTarget>(GetManager(), [this](POINTL screen) { return DropTargetAt(screen); });
    m_drop->Register(m_hWnd);
  }
  return 0;
}

long CMindMapWnd::DropTargetAt(POINTL screen) {
  if (!m_hWnd) return 0;
  POINT client{screen.x, screen.y};
  ::ScreenToClient(m_hWnd, &client);
  CMindMapNode* node = NodeAt(client);
  // The mark follows the pointer on every call, also over places that take no drop, and a null
  // node clears it. The function is therefore more than a query.
  SetHoveredNode(node);
  if (!node) return 0;
  // Nodes below an expanded parent stand for its items and take no drops.
  if (node->IsItemNode() && node->GetParent() && node->GetParent()->IsExpanded()) return 0;
  const long id = node->GetArticleId();
  // The theme node has no folder id, so it answers with the constant for the top level, keeping 0
  // for "no drop here".
  if (id == kMindMapThemeNodeId) return CPasteArticlesCmd::kTopLevel;
  if (id <= 0 || !GetManager()) return 0;
  try {
    return CArticleCmd(GetManager(), id).IsPossibleChgRel(false) ? id : 0;
  } catch (const mySTL::Error&) {
    return 0;
  }
}

// ---------------------------------------------------------------- the context menu

void CMindMapWnd::PrepareMenu(HMENU menu) const {
  const std::vector<CMindMapEntry> entries = SelectionEntries();
  // The two lists can differ in length: the theme node and an overflow item are entries but have
  // no article id.
  const std::vector<long> ids = AllIds();
  // The article commands and the sharing items for the selection, as in every view;
  // then what the map's own selection allows.
  if (GetManager()) ArticleCmd_InitContextMenu(menu, ids, *GetManager());
  const std::vector<CMindMapNode*> folders = FolderNodes();
  const bool any = !ids.empty();
  const long single = SingleArticle();
  const bool openable =
      entries.size() == 1 && (entries[0].item || entries[0].node->IsItemNode()) && EntryId(entries[0]) > 0;
  // all_of is true for an empty range, so without the first test an empty selection would count as
  // all items.
  const bool allItems = !entries.empty() && std::all_of(entries.begin(), entries.end(), [](const CMindMapEntry& e) { return e.item != nullptr; });
  const bool singleFolder = entries.size() == 1 && !entries[0].item && !entries[0].node->IsItemNode() &&
                            entries[0].node->GetArticleId() > 0;
  const bool themeNode = entries.size() == 1 && !entries[0].item && entries[0].node->GetArticleId() == kMindMapThemeNodeId;
  // One article must be openable or a folder; for several, where single is 0, having ids is
  // enough. An item plus the theme node has a single id but two entries, so it is not deletable.
  const bool deletable = single ? (openable || singleFolder) : any;
  // Paste takes the same targets: the first selected folder, or the theme node when it is selected
  // alone.
  const bool paste = (!folders.empty() || themeNode) && CVyxClipboard(gKelmirArtsClipFrmt).IsDataSet();
  auto enable = [menu](UINT id, bool on) { ::EnableMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); };
  enable(kCmdOpen, openable);
  enable(kCmdNewFolder, !folders.empty() && folders.front()->GetArticleId() > 0);
  enable(kCmdNarrow, !folders.empty() && GetDisplayRoot() != folders.front());
  enable(kCmdWholeMap, GetDisplayRoot() != GetRoot());
  // The title of an item node is neither an item nor a folder, so a selection made of these alone
  // leaves cut and copy grey.
  enable(kCmdCut, allItems || !folders.empty());
  enable(kCmdCopy, allItems || !folders.empty());
  enable(kCmdPaste, paste);
  enable(kCmdDelete, deletable);
  enable(kCmdFont, any && !allItems);
  enable(kCmdResetStyle, any && !allItems);
  enable(kCmdProperties, single && deletable);
  // Nothing new is made in a theme opened read-only.
  bool writable = false;
  // If the mode cannot be read, writable stays false and the commands that make something new are
  // grey.
  try {
    writable = !OpenedThemeGlobalCache::GetCache().IsReadOnlyThemeMode();
  } catch (const mySTL::Error&) {
    LogCaughtError("mind map menu: reading the theme's mode");
  }
  enable(kCmdNewComment, any && writable);
  enable(kCmdOpenDiscussion, openable);
  enable(kCmdOpenOwnWindow, single && deletable);
  enable(kCmdNewItemInFolder, writable && !folders.empty() && folders.front()->GetArticleId() > 0);
  ::CheckMenuItem(menu, kCmdMindMapStyle, MF_BYCOMMAND | ((GetOptions() & kMindMapCurvedStyle) ? MF_CHECKED : MF_UNCHECKED));
  ::CheckMenuItem(menu, kCmdTreeStyle, MF_BYCOMMAND | ((GetOptions() & kMindMapTreeStyle) ? MF_CHECKED : MF_UNCHECKED));
  // These two are taken out, not greyed. The menu object is made anew for each context menu, so
  // they are back the next time.
  if (!IsZoomed()) ::DeleteMenu(menu, kCmdZoom100, MF_BYCOMMAND);
  if (GetOptions() & kMindMapFitToWindow) ::DeleteMenu(menu, kCmdZoomFit, MF_BYCOMMAND);
}

LRESULT CMindMapWnd::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL&) {
  if (GetPreviewFrame()) return 0;
  CPopupMenu menu(kMenuMindMap);
  if (!menu.GetPopup()) return 0;
  PrepareMenu(menu.GetPopup());
  // The signed macros keep coordinates negative on a monitor left of or above the primary one. The
  // pair -1, -1 means the menu was called by keyboard and opens at the client area's top left
  // corner.
  POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  if (at.x == -1 && at.y == -1) {
    at = {0, 0};
    ::ClientToScreen(m_hWnd, &at);
  }
  // TPM_RETURNCMD gives the chosen id back instead of sending WM_COMMAND, so it reaches Command
  // whole, role ids included. 0 means the menu was closed without a choice.
  const UINT command = static_cast<UINT>(menu.Track(TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, m_hWnd));
  if (command) Command(command);
  return 0;
}

// ---------------------------------------------------------------- cut, paste, delete

namespace {

// The folder an entry's article is filed in: an item's node, an item node's parent.
long ContainingFolder(const CMindMapEntry& e) {
  if (e.item) return e.node->GetArticleId();
  // A parent that is the theme node gives -1 and a missing parent 0, so callers test for more than
  // 0 before they treat the result as a folder.
  return e.node->GetParent() ? e.node->GetParent()->GetArticleId() : 0;
}

}  // namespace

// Puts pairs of folder and article on the clipboard; the store and the map change only when the
// pairs are pasted. A folder that refuses returns before anything is put there, so the earlier
// clipboard content stays.
void CMindMapWnd::Cut() {
  QelDataMan::MManagerEx* man = GetManager();
  if (!man) return;
  try {
    CKelmirDragSourceParams params(CKelmirDragSourceParams::Cut);
    for (const CMindMapEntry& e : SelectionEntries()) {
      const long id = EntryId(e);
      if (id <= 0) continue;
      // 0 stands for the top level: item 12 in folder 5 is added as 5, 12, and folder 7 directly
      // below the theme node as 0, 7.
      const long folder = e.item ? e.node->GetArticleId()
                                 : (e.node->GetParent() && e.node->GetParent()->GetArticleId() > 0
                                        ? e.node->GetParent()->GetArticleId()
                                        : 0);
      // The first folder that may not give its articles up ends the cut.
      if (folder > 0 && !CArticleCmd(man, folder).IsPossibleChgRel(true)) return;
      params.Add(folder, id);
    }
    // A selection without articles must not replace what the clipboard holds.
    if (params.m_Params.empty()) return;
    QelDataMan::MThemeExPtr theme = man->GetCurrentTheme();
    if (theme.get()) CVyxClipboard(gKelmirArtsClipFrmt).PutArticles(theme->GetThemeID(), params);
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}

void CMindMapWnd::Paste() {
  const std::vector<CMindMapEntry> entries = SelectionEntries();
  long target = 0;
  // The theme node counts only when selected alone and makes the target -1, the top level.
  // Otherwise the first selected folder is the target, and 0 means there is none.
  if (entries.size() == 1 && !entries[0].item && entries[0].node->GetArticleId() == kMindMapThemeNodeId) {
    target = -1;
  } else if (const std::vector<CMindMapNode*> folders = FolderNodes(); !folders.empty()) {
    target = folders.front()->GetArticleId();
  }
  if (target == 0 || target < -1) return;
  CWaitCursorScope wait;
  CVyxClipboard clipboard(gKelmirArtsClipFrmt);
  VyxClipboard::CRetItems items;
  if (!clipboard.GetArticles(items)) return;
  std::vector<std::pair<long, long>> pairs;
  // Article first, source folder second: PasteItems unpacks the pair in this order.
  for (const VyxClipboard::CItem& item : items.m_Items) pairs.push_back({item.m_lID, item.m_lID2});
  PasteItems(target, pairs, items.m_lThemeID, items.m_bCut);
  // What was cut is pasted once.
  if (items.m_bCut) CVyxClipboard::EmptyClipboard();
  // PasteItems files articles in the store without adding their icons to the target's node, so its
  // items are read again. The top level holds folders only, which PasteItems puts into the map
  // itself.
  if (target > 0) {
    if (CMindMapNode* node = FindNode(target)) ReloadNodeItems(node);
  }
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, FALSE);
}

// Files each pair's article under targetId, or at the top level for -1. Folders are moved or
// cloned as branches of the tree; other articles are added to the target's items and, on a move,
// taken out of their source folder.
void CMindMapWnd::PasteItems(long targetId, const std::vector<std::pair<long, long>>& items, long themeId, bool move) {
  QelDataMan::MManagerEx* man = GetManager();
  if (!man || targetId == 0 || targetId < -1) return;
  try {
    QelDataMan::MThemeExPtr theme = man->GetCurrentTheme();
    if (!theme.get()) return;
    const bool otherTheme = themeId != theme->GetThemeID();
    // Stays null for the top level, which is how the loop later knows to skip whatever is not a
    // folder.
    std::unique_ptr<QelDataMan::MArticleCol> filed;
    if (targetId > 0) {
      // Asked before the loop, so a target that refuses leaves everything unchanged.
      if (!CArticleCmd(man, targetId).IsPossibleChgRel(true)) return;
      filed = std::make_unique<QelDataMan::MArticleCol>(man, QelDataMan::queryItems, targetId);
    }
    for (const auto& [articleId, sourceFolder] : items) {
      if (otherTheme) continue;  // articles of another theme come in through an import, not a paste
      QelDataMan::MArticleEx article(man, articleId);
      if (article.GetID() <= 0) continue;
      if (article.GetType() == QelDataMan::artFolder) {
        if (articleId == targetId) continue;  // never into itself
        if (move) {
          if (sourceFolder == targetId) continue;
          try {
            // MoveTo gets 0 for the top level, so the target -1 is translated: from folder 5 to
            // the theme it is called with 5 and 0.
            QelDataMan::CFolder(&article).MoveTo(sourceFolder > 0 ? sourceFolder : 0, targetId > 0 ? targetId : 0);
          } catch (const KelmirShare::QelErrDataMan& e) {
            ShowInfo(e);
            // A failed move ends the whole paste; folders moved before it stay moved, and their
            // hints are already out.
            return;
          }
          // A move is announced as a deletion followed by a creation. This view ignores its own
          // hints and so takes the same two steps itself, in this order, since removing last would
          // take the new node away again.
          SendRefreshHint(MRefreshHint::Deleted, articleId, QelDataMan::entArticle, m_hWnd);
          SendRefreshHint(MRefreshHint::Created, articleId, QelDataMan::entArticle, m_hWnd);
          RemoveArticle(articleId);
          AddArticle(articleId);
        } else {
          QelDataMan::MArticleEx parent(man, targetId > 0 ? targetId : 0);
          // A null parent stands for the top level. The hint and the map get the clone's own id,
          // not that of the folder it was made from.
          QelDataMan::MArticleExPtr copy = QelDataMan::CFolder(&article).Clone(targetId > 0 ? &parent : nullptr);
          if (copy.get()) {
            SendRefreshHint(MRefreshHint::Created, copy->GetID(), QelDataMan::entArticle, m_hWnd);
            AddArticle(copy->GetID());
          }
        }
        continue;
      }
      if (!filed) continue;  // the theme holds folders only
      bool already = false;
      // Looks for the id among the target's items, so that an article already there is not filed a
      // second time.
      for (QelDataMan::MArticleEnumPtr found = filed->Find(CString::FromUtf8(std::to_string(articleId)), 1024);
           found->MoveNext();)
        already = true;
      if (already) continue;
      filed->Add(article);
      // Removing comes after adding, so if the adding fails the article is still in its source
      // folder.
      if (move && sourceFolder > 0 && sourceFolder != targetId) {
        QelDataMan::MArticleCol(man, QelDataMan::queryItems, sourceFolder).Remove(articleId, 0);
        // The source may have no node in the map. FindItem fills in the item's position, which
        // RemoveItemAt needs.
        if (CMindMapNode* source = FindNode(sourceFolder))
          if (CMindMapItem* item = source->FindItem(articleId)) source->RemoveItemAt(static_cast<size_t>(item->position));
      }
    }
  } catch (const KelmirShare::QelErrDataMan&) {
    ShowCaughtError();
  }
}

// Works in one of two ways. If the selection has items or item nodes, those are removed and any
// folders selected with them stay; folders are deleted only when they are all there is to delete.
void CMindMapWnd::Delete() {
  QelDataMan::MManagerEx* man = GetManager();
  const std::vector<CMindMapEntry> entries = SelectionEntries();
  if (!man || AllIds().empty()) return;
  std::vector<long> deleteIds;
  bool document = false;
  for (const CMindMapEntry& e : entries) {
    if ((e.item || e.node->IsItemNode()) && EntryId(e) > 0) deleteIds.push_back(EntryId(e));
    // One item drawn with a file icon is enough to switch the dialog from kind 2 to kind 3.
    if (e.item && e.item->imageList > 0 && e.item->imageList == FileIconsNumber()) document = true;
  }
  const std::vector<CMindMapNode*> folders = FolderNodes();
  if (deleteIds.empty() && folders.empty()) return;
  std::vector<long> gone;
  if (!deleteIds.empty()) {
    const CString folderName = entries.size() == 1 && folders.size() == 1 ? folders[0]->GetTitle() : CString();
    CRemoveDlg dialog(document ? 3 : 2, folderName.GetString());
    if (dialog.DoModal(::GetActiveWindow()) != IDYES) return;
    const bool permanent = dialog.IsDelPermanent();
    try {
      for (const CMindMapEntry& e : entries) {
        const long id = EntryId(e);
        // Folder titles and overflow items in a mixed selection are passed over.
        if (id < 0 || !(e.item || e.node->IsItemNode())) continue;
        const long folder = ContainingFolder(e);
        // The first folder that refuses ends the loop. What was removed before it stays removed
        // and is still reported below.
        if (folder > 0 && !CArticleCmd(man, folder).IsPossibleChgRel(true)) break;
        QelDataMan::MArticleEx article(man, id);
        // Only permanent deletion depends on the article's type. The first article that cannot be
        // deleted for good is named in a message and ends the loop.
        if (permanent && !KelmirSharedStaff::Article_IsDeletableArtType(article)) {
          ShowInfo(m_hWnd, 12040, article.GetTitleUser().GetString());
          break;
        }
        QelDataMan::MArticleCol(man, QelDataMan::queryItems, folder).Remove(id, permanent ? 1 : 0);
        // Noted after the removal has returned, so when a later article throws, the map is updated
        // for just those that are really gone.
        gone.push_back(id);
      }
    } catch (const KelmirShare::QelErrDataMan& e) {
      ShowInfo(e);
    }
  } else {
    // The dialog is asked once, for the first folder, and its answers apply to every selected
    // folder.
    CDelFldDlg dialog(folders.front()->GetArticleId(), *man);
    if (dialog.DoModal(::GetActiveWindow()) != IDYES) return;
    try {
      for (CMindMapNode* node : folders) {
        QelDataMan::MArticleEx folder(man, node->GetArticleId());
        QelDataMan::CFolder(&folder).Delete(dialog.IsDelContent(), dialog.IsDelFiles());
        gone.push_back(node->GetArticleId());
      }
    } catch (const KelmirShare::QelErrDataMan& e) {
      ShowInfo(e);
    }
  }
  // Done after the loops because entries and folders hold plain pointers into the map, which would
  // dangle once RemoveArticle destroys their nodes.
  for (long id : gone) RemoveArticle(id);
  if (!gone.empty()) SendRefreshHint(MRefreshHint::Deleted, gone, QelDataMan::entArticle, m_hWnd);
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, FALSE);
}

std::unique_ptr<IViewContainerItem> CreateMindMapView(HWND parent, DWORD style, DWORD exStyle,
                                                      QelDataMan::MManagerEx* man) {
  auto view = std::make_unique<CMindMapWnd>(man);
  if (!style) style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  RECT rc{0, 0, 0, 0};
  // A style of 0 was replaced by the default above, and clipping of children is added to a
  // caller's own style too, so painting the map does not cover its child windows. If the window
  // cannot be made, the view object is freed and the caller gets null; otherwise the caller owns
  // it.
  if (!view->Create(parent, rc, nullptr, style | WS_CLIPCHILDREN, exStyle, 33001u)) return nullptr;
  return view;
}
