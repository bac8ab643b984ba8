/*
 * Lets the dialog end with IDOK only after the chosen folder has been read and the user's
 * reference permission on it tested. OK and Cancel share one handler, which works from the tree's
 * selected node.
 */
#include "kelmirshare/controls/trees/MoveToFldDlg.h"

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/foundation/MessageBoxes.h"

using namespace QelDataMan;

namespace SendToKelmir {

LRESULT CMoveToFldTree::OnClick() {
  POINT cursor{};
  ::GetCursorPos(&cursor);
  // With no selected node OnCloseCmd returns early, so OK does nothing after such a click.
  if (!HitTest(cursor)) ::SendMessageW(m_hWnd, TVM_SELECTITEM, TVGN_CARET, 0);
  return 0;
}

LRESULT CMoveToFldDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  m_tree.SubclassWindow(GetDlgItem(IDC_TREE));
  m_tree.OnDBChanged(-1);
  return 1;
}

LRESULT CMoveToFldDlg::OnCloseCmd(WORD, WORD id, HWND, BOOL&) {
  if (id == IDCANCEL) {
    EndDialog(IDCANCEL);
    return 0;
  }
  HTREEITEM node = m_tree.GetSelectedItem();
  if (!node) return 0;
  // Stored before the check, so the value counts only once the dialog has ended with IDOK.
  FolderID = m_tree.GetData(node);
  try {
    MArticleEx target;
    const bool found = FolderID == -1 ? m_man->GetDefaultThemeTop(target)
                                      : m_man->GetArticles(queryAll)->Read(FolderID, target);
    // The theme root of a theme without a start folder: the articles go to the top.
    if (!found && FolderID == -1) {
      EndDialog(IDOK);
      return 0;
    }
    if (!found) {
      // No article was read, so the node's own text has to supply the name.
      CString name;
      m_tree.GetItemText(node, name);
      ShowInfo(m_hWnd, kMsgNoReference, name.GetString());
      return 0;
    }
    if (target.GetUserPermission(0) & prmReference) {
      EndDialog(IDOK);
      return 0;
    }
    ShowInfo(m_hWnd, kMsgNoReference, target.GetTitleUser().GetString());
  } catch (const mySTL::Error& e) {
    // Nothing was checked: the dialog stays open.
    ShowInfo(e);
  }
  return 0;
}

}  // namespace SendToKelmir
