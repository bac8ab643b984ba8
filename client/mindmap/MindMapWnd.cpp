#include "client/mindmap/MindMapWnd.h"

#include <algorithm>

#include "client/ArticleCmd.h"
#include "client/ClientProgram.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/controls/transfer/VyxClipboard.h"
#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/ListServices.h"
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
  kCmdNewFolder = 57600,
  kCmdCopy = 57634,
};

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
  const int lf = text.Find(u'\n');
  if (lf >= 0) SetTitle(text.Mid(lf + 1));
  SetFolderId(parms.GetValueL(u"FldId"));
  // The map is built at once: the host shows the view without refreshing it first.
  CWaitCursorScope wait;
  LoadMap();
}

void CMindMapWnd::Refresh(MRefreshHint* hint) {
  if (hint && m_hWnd && hint->sourceWnd == m_hWnd) return;
  CWaitCursorScope wait;
  if (!hint || hint->action == MRefreshHint::PageChanged) {
    LoadMap();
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

long EntryId(const CMindMapEntry& e) { return e.item ? e.item->articleId : e.node->GetArticleId(); }

}  // namespace

std::vector<long> CMindMapWnd::AllIds() const {
  std::vector<long> ids;
  for (const CMindMapEntry& e : SelectionEntries())
    if (EntryId(e) > 0) ids.push_back(EntryId(e));
  return ids;
}

long CMindMapWnd::SingleArticle() const {
  const std::vector<long> ids = AllIds();
  return ids.size() == 1 ? ids.front() : 0;
}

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
    if (!cmd.Open(m_hWnd, true, false)) cmd.ShowProperties(0, true);
  } catch (const mySTL::Error&) {
  }
}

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
  }
}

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
      EnsureVisible(node, kMindMapPartTitle);
    } else if (node->IsItemNode()) {
      if (node->GetArticleId() < 1) CollapseNode(node->GetParent());
      else OpenArticle(node->GetArticleId());
    } else {
      ExpandNode(node);
    }
    InvalidateRect(m_hWnd, nullptr, FALSE);
    return;
  }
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

LRESULT CMindMapWnd::OnReflectedNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (!hdr || hdr->hwndFrom != m_hWnd) {
    handled = FALSE;
    return 0;
  }
  switch (hdr->code) {
    case NM_DBLCLK:
      OnDoubleClick(*reinterpret_cast<NMMINDMAPHIT*>(lParam));
      return 0;
    case MMN_BEGINLABELEDIT: {
      const auto* label = reinterpret_cast<NMMINDMAPLABEL*>(lParam);
      const long id = label->node->GetArticleId();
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
      if (id >= 0 && !label->cancelled && GetManager()) {
        try {
          QelDataMan::MArticleEx article(GetManager(), id);
          article.SetTitleUser(CString(label->text));
          article.Update();
          SendRefreshHint(MRefreshHint::Changed, id, QelDataMan::entArticle, m_hWnd);
        } catch (const KelmirShare::QelErrDataMan&) {
        }
      }
      return 0;
    }
    case MMN_GETTIPTEXT: {
      auto* tip = reinterpret_cast<NMMINDMAPTIP*>(lParam);
      const long id = tip->entry ? EntryId(*tip->entry) : 0;
      NotifyText().Empty();
      if (id > 0 && GetManager()) {
        try {
          QelDataMan::MArticleEx article(GetManager(), id);
          NotifyText() = ArticlesToolTip::GetGeneralTip(article, 0);
        } catch (const KelmirShare::QelErrDataMan&) {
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
      if (id <= 0 || !GetManager()) return 1;
      try {
        QelDataMan::MArticleEx article(GetManager(), id);
        NotifyText() = article.GetTitleUser();
        nm->text = NotifyText().GetString();
        const auto& counters = ThemeCounters();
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
  SetOptions((GetOptions() & ~off) | on);
  RaiseRelayout();
  RaiseFullRelayout();
  SaveOptions();
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, FALSE);
}

bool CMindMapWnd::Command(UINT id) {
  switch (id) {
    case kCmdOpen: {
      // The single openable entry: an item, or the title of an item node.
      const std::vector<CMindMapEntry> entries = SelectionEntries();
      if (entries.size() == 1 && (entries[0].item || entries[0].node->IsItemNode()))
        if (const long article = EntryId(entries[0]); article > 0) OpenArticle(article);
      return true;
    }
    case kCmdProperties:
      if (const long article = SingleArticle(); article > 0 && GetManager()) {
        try {
          CArticleCmd(GetManager(), article).ShowProperties(0, true);
        } catch (const mySTL::Error&) {
        }
      }
      return true;
    case kCmdPreview:
      ShowPreview();
      return true;
    case kCmdMindMapStyle:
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
      if (folders.empty() && !AllIds().empty()) return true;
      NewFolder(folders.empty() ? 0 : folders.front()->GetArticleId());
      return true;
    }
    case kCmdCopy:
      if (const std::vector<long> ids = AllIds(); !ids.empty() && GetManager()) {
        try {
          QelDataMan::MThemeExPtr theme = GetManager()->GetCurrentTheme();
          if (theme.get()) CVyxClipboard().PutArticles(theme->GetThemeID(), ids);
        } catch (const KelmirShare::QelErrDataMan&) {
        }
      }
      return true;
    default:
      return false;
  }
}

LRESULT CMindMapWnd::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  // Commands come from menus and accelerators; the label edit's notifications go on
  // to the control.
  if (lParam == 0 && Command(LOWORD(wParam))) return 0;
  handled = FALSE;
  return 0;
}

std::unique_ptr<IViewContainerItem> CreateMindMapView(HWND parent, DWORD style, DWORD exStyle,
                                                      QelDataMan::MManagerEx* man) {
  auto view = std::make_unique<CMindMapWnd>(man);
  if (!style) style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  RECT rc{0, 0, 0, 0};
  if (!view->Create(parent, rc, nullptr, style | WS_CLIPCHILDREN, exStyle, 33001u)) return nullptr;
  return view;
}
