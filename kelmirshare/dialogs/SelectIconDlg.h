// Choosing one icon of a file that holds icons (dialog 1060): the file's icons in an
// owner-drawn list, a browse button for another file, and optionally a button for no
// icon. The answer is one text, "<path>,<index>"; empty after "no icon"; the path the
// dialog was given after Cancel. Typing a path empties the list (only browsing or
// the initial path loads icons), so OK then asks for an icon (error 1529).
#pragma once

#include "kelmirshare/dialogs/DialogBase.h"
#include "platform/gdi/ImageList.h"
#include "platform/win/controls/BasicControls.h"

class MSelectIconDlg : public MDialogImpl<MSelectIconDlg> {
 public:
  enum { IDD = 1060 };
  static constexpr int kPath = 126, kList = 127, kBrowse = 130, kNoIcon = 7;

  MSelectIconDlg() : MSelectIconDlg(nullptr, true) {}
  MSelectIconDlg(LPCWSTR path, bool showNone);
  ~MSelectIconDlg() override;

  const CString& GetIcon() const { return m_icon; }
  // The icons of the file in the list and its path in the edit field.
  void LoadIcons(const CString& path);
  int GetIconCount() const;

  BEGIN_MSG_MAP(MSelectIconDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_DRAWITEM, OnDrawItem)
    MESSAGE_HANDLER(WM_MEASUREITEM, OnMeasureItem)
    COMMAND_HANDLER(kPath, EN_CHANGE, OnPathChange)
    COMMAND_ID_HANDLER(kBrowse, OnBrowse)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(kNoIcon, OnNoIcon)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnMeasureItem(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnPathChange(WORD, WORD, HWND, BOOL&);
  LRESULT OnBrowse(WORD, WORD, HWND, BOOL&);
  LRESULT OnOK(WORD, WORD, HWND, BOOL&);
  LRESULT OnNoIcon(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  void ClearIcons();

  CString m_icon;
  const CString m_initialPath;
  bool m_showNone;
  HWND m_list = nullptr;
  HIMAGELIST m_images = nullptr;
};
