// The find dialog's pickers:
// - CKeywordsPickerDlg (1080): the generic categories of the chosen themes (all for an
//   empty text) merged by path into one check-box tree; the result is the checked
//   paths ("A->B") joined by ", ". The given text's paths are split and trimmed, so a
//   later item of a ", "-joined text is found like the first.
// - CFoldersPickerDlg (1108): the current theme's folders (no search folders) in a
//   check-box tree, a checked folder standing for its sub-tree; the result is the
//   checked folders' GUIDs joined by ", ". Resizable, its size kept.
// - CThemesPickerDlg (1114): all themes with check boxes; the result is the checked
//   themes' GUIDs, or "" when every theme is checked (= all themes). OK is disabled
//   while no theme is checked: none would otherwise read back as all.
#pragma once

#include <memory>
#include <vector>

#include "kelmirshare/controls/lists/ThemesListView.h"
#include "kelmirshare/controls/trees/CategoryDlgs.h"
#include "kelmirshare/controls/trees/TreeAllLoad.h"
#include "kelmirshare/dialogs/DialogBase.h"

namespace QelDataMan {
class MManagerEx;
}

class CKeywordsPickerDlg : public MDialogImpl<CKeywordsPickerDlg>, public WTL::CDlgSizableMinLimit<CKeywordsPickerDlg> {
 public:
  static constexpr UINT IDD = 1080;
  CKeywordsPickerDlg(const QelDataMan::MManagerEx& man, const CString& themeGUIDs, const CString& value);
  const CString& GetResult() const { return m_result; }

  BEGIN_MSG_MAP(CKeywordsPickerDlg)
    CHAIN_MSG_MAP(WTL::CDlgSizableMinLimit<CKeywordsPickerDlg>)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    COMMAND_HANDLER(1200, 0, OnClear)
  END_MSG_MAP()

  void DlgSzMinLInitResize();

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOK(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  LRESULT OnClear(WORD, WORD, HWND, BOOL&);
  bool Insert(HTREEITEM parent, const Category::CCategoryInitDatas& data, long parentId);

  std::vector<std::unique_ptr<Category::CCategoryInitDatas>> m_themes;
  std::unique_ptr<Category::CCategoryPathPicker> m_picker;
  CMyTreeViewCtrl m_tree;
  CString m_result;
};

class CFoldersPickerDlg : public MDialogImpl<CFoldersPickerDlg>, public WTL::CDlgSizableMinLimit<CFoldersPickerDlg> {
 public:
  static constexpr UINT IDD = 1108;
  static constexpr int kTree = 1101, kClear = 1200;
  // Check boxes, a checked folder standing for its sub-tree, no search folders.
  static constexpr long kTreeType =
      CTreeAllLoadBase::tChecks | CTreeAllLoadBase::tAutoSubChecks | CTreeAllLoadBase::tNoQuery;
  CFoldersPickerDlg(const QelDataMan::MManagerEx& man, const CString& value) : m_tree(man, kTreeType), m_result(value) {}
  const CString& GetResult() const { return m_result; }
  CTreeAllLoadBase& GetTree() { return m_tree; }

  BEGIN_MSG_MAP(CFoldersPickerDlg)
    CHAIN_MSG_MAP(WTL::CDlgSizableMinLimit<CFoldersPickerDlg>)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    COMMAND_HANDLER(kClear, 0, OnClear)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

  void DlgSzMinLInitResize();

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOK(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  LRESULT OnClear(WORD, WORD, HWND, BOOL&);

  CTreeAllLoadBase m_tree;
  CString m_result;
};

class CThemesPickerDlg : public MDialogImpl<CThemesPickerDlg> {
 public:
  static constexpr UINT IDD = 1114;
  CThemesPickerDlg(const QelDataMan::MManagerEx& man, const CString& value) : m_man(man), m_result(value) {}
  const CString& GetResult() const { return m_result; }

  BEGIN_MSG_MAP(CThemesPickerDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    COMMAND_HANDLER(1200, 0, OnClear)
    NOTIFY_HANDLER(1049, LVN_ITEMCHANGED, OnItemChanged)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOK(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  LRESULT OnClear(WORD, WORD, HWND, BOOL&);
  LRESULT OnItemChanged(int, LPNMHDR, BOOL&);
  void EnableOk();

  const QelDataMan::MManagerEx& m_man;
  CThemesListViewBase m_list;
  CString m_result;
};

// Runs a picker on the active window; the new text on OK, else the given one.
CString RunKeywordsPicker(const QelDataMan::MManagerEx& man, const CString& themeGUIDs, const CString& value);
CString RunThemesPicker(const QelDataMan::MManagerEx& man, const CString& value);
CString RunFoldersPicker(const QelDataMan::MManagerEx& man, const CString& value);
