// The folder tree's clipboard commands and the drag of a folder out of the tree and
// its drop on another node of the same tree.
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/transfer/DragIds.h"
#include "kelmirshare/controls/transfer/KelmirDataObject.h"
#include "kelmirshare/controls/transfer/VyxClipboard.h"
#include "kelmirshare/controls/trees/TreeWndBase.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StaticTables.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/PermTool.h"
#include "kelmirshare/services/SharedStaff.h"
#include "platform/ole/OleTransfer.h"

using namespace QelDataMan;

namespace {

constexpr int kMsgIntoItself = 1016;   // "%s": the dragged folder
constexpr int kMsgBelowItself = 1017;  // "%s": the folder
constexpr int kMsgPasteBelowItself = 1043;

// Reads an article of any type, not just folders: OnPaste passes clipboard ids through here and
// looks at the type afterwards. False means there is nothing to work on.
bool ReadFolder(MManagerEx& man, long id, MArticleEx& article) { return man.GetArticles(queryAll)->Read(id, article); }

}  // namespace

LRESULT MTreeWndBase::OnClipboardCommand(WORD, WORD id, HWND, BOOL&) {
  if (id == ID_COPY) OnCopy();
  else if (id == ID_CUT) OnCut();
  else OnPaste();
  return 0;
}

void MTreeWndBase::OnCopy() {
  HTREEITEM node = GetPopupMenuObject();
  // Only real folders have a positive id; this keeps out the theme root node with its -1.
  if (!node || GetData(node) <= 0) return;
  try {
    // Other programs get the folder's title as text.
    CVyxClipboard(gKelmirArtsClipFrmt).PutArticlesForDesktop(GetManager().GetCurrentThemeID(), {GetData(node)},
                                                              GetManager());
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}

// Nothing moves yet: the clipboard gets the folder's id together with its parent's, and OnPaste
// does the move from that pair.
void MTreeWndBase::OnCut() {
  HTREEITEM node = GetPopupMenuObject();
  if (!node || GetData(node) <= 0) return;
  try {
    if (!PermTool::IsPossibleChgRel(GetManager(), GetData(node), true)) return;
    HTREEITEM parent = GetParentItem(node);
    // The top level is recorded as 0. A folder below node 12 gives 12; one below the theme root
    // (-1) or without a parent node gives 0.
    const long from = parent && GetData(parent) > 0 ? GetData(parent) : 0;
    CKelmirDragSourceParams params(CKelmirDragSourceParams::Cut);
    params.Add(from, GetData(node));
    if (CVyxClipboard(gKelmirArtsClipFrmt).PutArticles(GetManager().GetCurrentThemeID(), params))
      SetStateOn(node, TVIS_CUT);
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}

// Pastes the clipboard's items below the popup menu's node, where the theme root (-1) stands for
// the top level. Items from another theme are imported. Within the theme, articles are filed in
// the target, while folders are moved after a cut and cloned after a copy.
void MTreeWndBase::OnPaste() {
  CVyxClipboard clipboard(gKelmirArtsClipFrmt);
  HTREEITEM node = GetPopupMenuObject();
  if (!node || !clipboard.IsDataSet()) return;
  CWaitCursorScope wait;
  MManagerEx& man = GetManager();
  const long targetId = GetData(node);
  const bool hasTarget = targetId != -1;
  try {
    MArticleEx target;
    if (hasTarget) {
      if (!PermTool::IsPossibleChgRel(man, targetId, true)) return;
      if (!ReadFolder(man, targetId, target)) return;
    }
    // The top level has a folder collection but no article collection, so articles stays null
    // there and items that are not folders are not filed.
    MArticleColPtr articles = hasTarget ? CFolder(&target).GetArticles(queryAll) : MArticleColPtr();
    MArticleColPtr folders = hasTarget ? CFolder(&target).GetChildren() : man.GetArticles(queryFolders);
    VyxClipboard::CRetItems block;
    if (!clipboard.GetArticles(block)) return;
    // Ids are only meaningful within their own theme, so a foreign block takes the import path
    // whether it was cut or copied, and its source folder is not touched here.
    const bool foreign = block.m_lThemeID != man.GetCurrentThemeID();
    for (const VyxClipboard::CItem& item : block.m_Items) {
      if (foreign) {
        if (!KelmirSharedStaff::Document_CheckExists(man, item.m_lID, true)) continue;
        MArticleExPtr copy = man.ImportArticle(item.m_lID, 1);
        if (!copy.get()) continue;
        if (copy->GetType() == artFolder) {
          folders->Add(*copy);
          SendRefreshHint(MRefreshHint::Created, *copy, nullptr);
        } else if (articles.get()) {
          articles->Add(*copy);
        }
        continue;
      }
      MArticleEx article;
      if (!ReadFolder(man, item.m_lID, article)) continue;
      if (article.GetType() != artFolder) {
        if (!hasTarget) continue;
        articles->Add(article);
        // The article is added to the target before it leaves its source. Cut from 12 and pasted
        // into 30, it is added to 30 and then removed from 12. Without the last test, a paste into
        // 12 itself would remove what was just added.
        if (block.m_bCut && item.m_lID2 > 0 && item.m_lID2 != targetId) {
          MArticleEx source;
          if (ReadFolder(man, item.m_lID2, source)) CFolder(&source).GetArticles(queryAll)->Remove(item.m_lID, 0);
        }
        continue;
      }
      // Folders of a locked theme map stay where they are.
      if (KelmirSharedStaff::Folder_IsLockedThemeMap(item.m_lID, man, true)) continue;
      const bool intoOwnBranch = hasTarget && KelmirSharedStaff::Folder_IsChild(item.m_lID, targetId, man);
      if (block.m_bCut) {
        // Back where it was cut from (the top level is both 0 and the root node).
        if (item.m_lID2 == targetId || (item.m_lID2 <= 0 && !hasTarget)) {
          // The folder stays in place, so only the dimmed look that OnCut gave its node has to go.
          if (HTREEITEM cut = SearchItemByData(item.m_lID, false)) SetStateOff(cut, TVIS_CUT);
          continue;
        }
        if (intoOwnBranch) {
          ShowInfo(kMsgBelowItself, article.GetTitleUser().GetString());
          break;
        }
        try {
          // The hint follows the move, so a move that throws announces nothing. The inner catch
          // ends the loop, yet the target's Changed hint below still goes out for the items
          // handled before.
          CFolder(&article).MoveTo(item.m_lID2, hasTarget ? targetId : 0);
          SendRefreshHint(MRefreshHint::Deleted, article, nullptr);
        } catch (const mySTL::Error& e) {
          ShowInfo(e);
          break;
        }
      } else {
        if (intoOwnBranch) {
          ShowInfo(kMsgPasteBelowItself, article.GetTitleUser().GetString());
          break;
        }
        MArticleExPtr copy = CFolder(&article).Clone(hasTarget ? &target : nullptr);
        copy->ApplyAutoShareNewUnfiled();
        SendRefreshHint(MRefreshHint::Created, *copy, nullptr);
      }
    }
    // A cut block serves one paste, since the source folders recorded in it no longer apply after
    // the move.
    if (block.m_bCut) CVyxClipboard::EmptyClipboard();
    if (hasTarget) SendRefreshHint(MRefreshHint::Changed, target, nullptr);
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}

// ---- drag and drop

void MTreeWndBase::OnBeginDrag(HTREEITEM node) {
  // The base class refuses every drag, so a derived tree must override IsPossibleDrag to enable
  // this.
  if (!node || !IsPossibleDrag(node)) return;
  m_dragging = true;
  m_savedStyle = GetStyle();
  // Hot tracking would keep underlining nodes under the mouse during the drag; the saved style is
  // put back afterwards.
  if (m_savedStyle & TVS_TRACKSELECT) ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(m_savedStyle & ~TVS_TRACKSELECT));
  // Must be set before OnBeginDragImpl, which reads it, and a drop on this same tree reaches
  // OnDrop while that call is still running.
  m_dragged = node;
  SelectDropTarget(nullptr);
  try {
    OnBeginDragImpl();
  } catch (...) {
    // Every exception stops here, so the highlight, the window style and m_dragging are restored
    // below even after a failed drag.
    ShowCaughtError();
  }
  SelectDropTarget(nullptr);
  ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(m_savedStyle));
  m_dragging = false;
}

void MTreeWndBase::OnBeginDragImpl() const {
  const HRESULT hr = DragIds(m_man, std::vector<long>{GetData(m_dragged)}, gKelmirArtsClipFrmt, 0);
  // Only failure codes are shown; a success code such as DRAGDROP_S_CANCEL passes silently.
  if (FAILED(hr)) ShowInfo(_com_error(hr));
}

void MTreeWndBase::OnDrop(POINTL& screen) {
  HTREEITEM node = HitTest(POINT{screen.x, screen.y});
  // The node is null when the point hits none, so overrides of IsPossibleDrop must cope with null.
  if (!IsPossibleDrop(node, true)) return;
  POINT point{screen.x, screen.y};
  OnDrop(node, point);
}

void MTreeWndBase::OnDrop(HTREEITEM target, POINT&) {
  if (!m_dragged) return;
  MManagerEx& man = GetManager();
  const bool copy = KeyState::IsCntr();
  // Null for a copy, so a folder may be cloned next to itself: folder 7 below 5, dropped on 5, is
  // refused as a move but accepted with Ctrl held.
  HTREEITEM oldParent = copy ? nullptr : GetParentItem(m_dragged);
  const long targetId = target ? GetData(target) : 0;
  CString name;
  GetItemText(m_dragged, name);
  try {
    // The last case is a folder directly below the theme root dropped on no node: it already is at
    // the top level.
    if (target == m_dragged || target == oldParent ||
        (oldParent && GetData(oldParent) == -1 && targetId == 0)) {
      ShowInfo(kMsgIntoItself, name.GetString());
      return;
    }
    // Neither moved nor copied into its own branch: a copy there would copy itself
    // without end, a move would cut the branch off the tree.
    if (target && IsChild(m_dragged, target)) {
      ShowInfo(kMsgBelowItself, name.GetString());
      return;
    }
    // The theme root is no folder, so there is no permission to ask for.
    if (targetId != -1 && target && !PermTool::IsPossibleChgRel(man, targetId, true)) return;
    const long folderId = GetData(m_dragged);
    if (KelmirSharedStaff::Folder_IsLockedThemeMap(folderId, man, true)) return;
    MArticleEx folder;
    if (!ReadFolder(man, folderId, folder)) return;
    MArticleEx targetFolder;
    const bool hasTargetFolder = targetId > 0 && ReadFolder(man, targetId, targetFolder);
    if (copy) {
      MArticleExPtr clone = CFolder(&folder).Clone(hasTargetFolder ? &targetFolder : nullptr);
      SendRefreshHint(MRefreshHint::Created, *clone, nullptr);
      return;
    }
    const long oldParentId = oldParent ? GetData(oldParent) : 0;
    // A move also changes the old parent, so that folder needs the permission as well as the
    // target.
    if (oldParentId > 0 && !PermTool::IsPossibleChgRel(man, oldParentId, true)) return;
    // Both the theme root and no node become 0 here: from folder 5 to the root (-1) is MoveTo(5,
    // 0). The database comes first, so if it throws, the tree still shows the old place.
    CFolder(&folder).MoveTo(oldParentId > 0 ? oldParentId : 0, targetId > 0 ? targetId : 0);
    SetRedraw(false);
    HTREEITEM top = SearchItemByData(-1, false);
    // A top-level drop goes below the theme root node when the tree has one, otherwise to the
    // control's own root.
    MoveItem(m_dragged, targetId > 0 ? target : (top ? top : TVI_ROOT));
    SetRedraw(true);
    // The node was made anew in its new place: remember that one.
    m_dragged = SearchItemByData(folderId, false);
    KelmirSharedStaff::Folder_ShowDisconPerm(folder);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}
