// The shared library's open and save file dialog: the WTL file dialog with its own
// copies of the filter, the initial folder and the title. SetFilter takes the
// "name|patterns|name|patterns" form ("All Files (*.*)|*.*"), keeps it with every
// "|" turned into a NUL and gives the part after the last "|" to the dialog as its
// default extension; a default extension made of wildcards adds nothing to a typed
// name (the Win32 layer only adds a plain extension). DoModal answers IDOK with the
// chosen path in m_szFileName and its name in m_szFileTitle, IDCANCEL otherwise,
// leaving the file name buffer as it was.
#pragma once

#include <string>

#include "platform/wtl/AtlCommDlgs.h"

class CFileDialogEx : public WTL::CFileDialogImpl<CFileDialogEx> {
 public:
  CFileDialogEx(BOOL bOpenFileDialog, DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                HWND hWndParent = nullptr);

  void SetFilter(LPCWSTR filter);
  void SetInitialDir(LPCWSTR folder);
  void SetTitle(LPCWSTR title);
  // The proposed name: at most MAX_PATH - 1 characters of it.
  void SetFileName(LPCWSTR name);

 private:
  std::u16string m_filter;
  std::u16string m_initialDir;
  std::u16string m_title;
};
