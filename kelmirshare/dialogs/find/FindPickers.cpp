/*
 * Three modal pickers let the user tick keywords, folders or themes and hand the choice back as
 * one comma-separated text. Each dialog keeps that text in m_result from its construction, ticks
 * the matching items in OnInitDialog and replaces it only in OnOK. The Run functions return
 * m_result after IDOK and the caller's own text after any other end. The keyword data is read in
 * the constructor, before there is a window, and goes into the tree once the dialog opens.
 */
#include "kelmirshare/dialogs/find/FindPickers.h"

#include "kelmirshare/dialogs/find/FindDlg.h"

#include "kelmirshare/controls/trees/ShapeImageList.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/StringRes.h"

using namespace QelDataMan;

using FindDlg::SplitTrimmed;

// ---------------------------------------------------------------- keywords

CKeywordsPickerDlg::CKeywordsPickerDlg(const MManagerEx& man, const CString& themeGUIDs, const CString& value)
    : m_result(value) {
  auto load = [&](const MThemeEx& theme) {
    // One number carries both parts: the theme's ID in the bits from ctyThemeShift upwards, the
    // level flags below it.
    const long type = (theme.GetThemeID() << ctyThemeShift) | ctyAllLevels;
    m_themes.push_back(std::make_unique<Category::CCategoryInitDatas>(man, type));
  };
  try {
    const std::vector<CString> guids = SplitTrimmed(themeGUIDs, u",");
    // The themes picker gives "" when every theme is ticked, so an empty list has to load them all
    // here.
    if (guids.empty()) {
      MThemeEnumPtr all = man.GetThemes()->GetEnumerator();
      while (all->MoveNext()) load(*all->GetCurrent());
    } else {
      for (const CString& guid : guids) {
        // A GUID that finds no theme adds nothing, and the loop goes on to the next one.
        MThemeEnumPtr found = man.GetThemes()->Find(guid, fndGUID);
        while (found->MoveNext()) load(*found->GetCurrent());
      }
    }
  } catch (const mySTL::Error&) {
    // Themes loaded before the error stay in m_themes, so the dialog still opens with those.
    LogCaughtError("find pickers: listing the themes");
  }
}

void CKeywordsPickerDlg::DlgSzMinLInitResize() {
  Initialize(m_hWnd, 0, 0);
  AnchorControl(TOP_LEFT, BOTTOM_RIGHT, 1245);
  AnchorControls(TOP_RIGHT, TOP_RIGHT, false, IDOK, IDCANCEL, 1200, -1);
}

// Merges the categories below parentId into the tree under parent and answers whether there were
// any. Items are matched by name among siblings: if one theme has A->B and another A->C, the
// second pass finds the existing A and adds C beside B.
bool CKeywordsPickerDlg::Insert(HTREEITEM parent, const Category::CCategoryInitDatas& data, long parentId) {
  bool any = false;
  // A default-made iterator is both the start and the end mark: passed in, it yields the first
  // child, and getting it back ends the loop.
  for (auto it = data.GetNextItem(Category::CCategoryInitDatas::const_iterator(), parentId);
       it != Category::CCategoryInitDatas::const_iterator(); it = data.GetNextItem(it, parentId)) {
    any = true;
    const CString& name = it->GetName();
    HTREEITEM item = nullptr;
    for (HTREEITEM child = m_tree.GetChildItem(parent); child && !item; child = m_tree.GetNextSiblingItem(child)) {
      CString text;
      m_tree.GetItemText(child, text);
      if (text == name) item = child;
    }
    // A name met again keeps the item and the icon of the theme that brought it first.
    if (!item) {
      const int icon = Category::GetVariegatedShapeIml().GetIcon(it->GetCatPtr());
      item = m_tree.InsertItemParam(name, icon, icon, parent, 0);
      // The root is a caption and no category, so items directly under it are registered without a
      // parent.
      m_picker->AddToMap(item, parent == m_tree.GetRootItem() ? nullptr : parent);
    }
    // The flag is only ever set here, so a later theme in which this category has no children
    // cannot take it away.
    if (Insert(item, data, it->GetID())) m_tree.SetChildFlag(item, true);
    m_tree.Expand(item, TVE_EXPAND);
  }
  return any;
}

LRESULT CKeywordsPickerDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  ::SetWindowTextW(m_hWnd, CStringResource(1089));
  m_tree = GetDlgItem(1245);
  m_picker = std::make_unique<Category::CCategoryPathPicker>(m_tree.m_hWnd);
  m_tree.SetRedraw(false);
  m_tree.DeleteAllItems();
  m_tree.SetImageList(Category::MTreeCategory::GetIml(), TVSIL_NORMAL);
  const int rootIcon = Category::MTreeCategory::GetIml().GetIconNum(static_cast<Shape>(-1), 0);
  HTREEITEM root = m_tree.InsertItemParam(CStringResArray(34237)[1], rootIcon, rootIcon, TVI_ROOT, -1);
  m_tree.HideCheck(root);
  bool any = false;
  // Insert stands before "|| any" on purpose: the other way round, the first theme with categories
  // would short-circuit the rest and they would be missing from the tree.
  for (const auto& data : m_themes) any = Insert(root, *data, 0) || any;
  if (any) m_tree.SetChildFlag(root, true);
  m_tree.Expand(root, TVE_EXPAND);
  m_tree.SetRedraw(true);
  // Ticking has to wait until the tree is filled, as the picker learns its items through AddToMap
  // in Insert.
  for (const CString& path : SplitTrimmed(m_result, u",")) m_picker->CheckCategoryPath(path);
  ::ShowWindow(GetDlgItem(IDHELP), SW_HIDE);
  handled = FALSE;  // the size base restores the stored size
  return TRUE;
}

LRESULT CKeywordsPickerDlg::OnOK(WORD, WORD, HWND, BOOL&) {
  // Emptied first, so the result holds only what this collection finds.
  m_picker->m_paths = CString();
  m_picker->CollectCheckedCategoryPaths(m_tree.GetRootItem());
  m_result = m_picker->m_paths;
  EndDialog(IDOK);
  return 0;
}

LRESULT CKeywordsPickerDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  EndDialog(IDCANCEL);
  return 0;
}

// Changes the tree only: m_result stays as it was until OK, so Clear followed by Cancel gives back
// the old text.
LRESULT CKeywordsPickerDlg::OnClear(WORD, WORD, HWND, BOOL&) {
  m_tree.SetCheckSubTree(m_tree.GetRootItem(), 1);
  ::SetFocus(m_tree.m_hWnd);
  return 0;
}

CString RunKeywordsPicker(const MManagerEx& man, const CString& themeGUIDs, const CString& value) {
  CKeywordsPickerDlg dlg(man, themeGUIDs, value);
  // The return code decides, not the text, because an empty result is a valid choice and must not
  // be taken for a cancel.
  return dlg.DoModal(::GetActiveWindow()) == IDOK ? dlg.GetResult() : value;
}

// ---------------------------------------------------------------- folders

void CFoldersPickerDlg::DlgSzMinLInitResize() {
  Initialize(m_hWnd, 0, 0);
  AnchorControl(TOP_LEFT, BOTTOM_RIGHT, kTree);
  AnchorControls(TOP_RIGHT, TOP_RIGHT, false, IDOK, IDCANCEL, kClear, -1);
}

LRESULT CFoldersPickerDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  // Subclassing routes the control's messages through m_tree, so it must come before the tree is
  // asked to show anything.
  m_tree.SubclassWindow(GetDlgItem(kTree));
  m_tree.ShowSelectedGUID(m_result);
  CenterWindow(GetParent());
  handled = FALSE;  // the size base restores the stored size
  return TRUE;
}

LRESULT CFoldersPickerDlg::OnOK(WORD, WORD, HWND, BOOL&) {
  try {
    m_result = m_tree.GetSelectedGUID();
  } catch (const mySTL::Error&) {
    return 0;  // the folders could not be read: nothing chosen, the dialog stays
  }
  EndDialog(IDOK);
  return 0;
}

LRESULT CFoldersPickerDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  EndDialog(IDCANCEL);
  return 0;
}

LRESULT CFoldersPickerDlg::OnClear(WORD, WORD, HWND, BOOL&) {
  // Without a root node there is nothing to untick.
  if (HTREEITEM root = m_tree.GetRootNode()) m_tree.SetCheckSubTree(root, 1);
  ::SetFocus(m_tree.m_hWnd);
  return 0;
}

CString RunFoldersPicker(const MManagerEx& man, const CString& value) {
  CFoldersPickerDlg dlg(man, value);
  return dlg.DoModal(::GetActiveWindow()) == IDOK ? dlg.GetResult() : value;
}

// ---------------------------------------------------------------- themes

LRESULT CThemesPickerDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  m_list = GetDlgItem(1049);
  m_list.SetExtendedListViewStyle(LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
  m_list.AddAllThemes(m_man);
  // The reverse of OnOK: an empty text means all themes, so every box is ticked and not none.
  if (!SplitTrimmed(m_result, u",").empty())
    m_list.SetCheckGUIDs(m_man, m_result);
  else
    m_list.SelAllChecks();
  EnableOk();
  return TRUE;
}

// Recounts the ticks each time, so it can be called after any change, including item changes that
// have nothing to do with a check box.
void CThemesPickerDlg::EnableOk() {
  std::vector<long> checked;
  m_list.GetChecks(checked);
  ::EnableWindow(GetDlgItem(IDOK), !checked.empty());
}

LRESULT CThemesPickerDlg::OnItemChanged(int, LPNMHDR, BOOL&) {
  EnableOk();
  return 0;
}

LRESULT CThemesPickerDlg::OnOK(WORD, WORD, HWND, BOOL&) {
  std::vector<long> checked;
  m_list.GetChecks(checked);
  if (checked.empty()) return 0;  // none would read back as all
  // With three themes, two ticked give their two GUIDs, while three ticked give "", which goes on
  // meaning all when a theme is added later.
  m_result = m_list.FindUnchecked() == -1 ? CString() : m_list.GetCheckGUIDs(m_man);
  EndDialog(IDOK);
  return 0;
}

LRESULT CThemesPickerDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  EndDialog(IDCANCEL);
  return 0;
}

LRESULT CThemesPickerDlg::OnClear(WORD, WORD, HWND, BOOL&) {
  for (int i = 0; i < m_list.GetItemCount(); ++i) m_list.SetCheckState(i, FALSE);
  // This disables OK, so after Clear at least one theme must be ticked before the dialog can be
  // confirmed.
  EnableOk();
  ::SetFocus(m_list.m_hWnd);
  return 0;
}

CString RunThemesPicker(const MManagerEx& man, const CString& value) {
  CThemesPickerDlg dlg(man, value);
  return dlg.DoModal(::GetActiveWindow()) == IDOK ? dlg.GetResult() : value;
}
