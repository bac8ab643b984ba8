// WTL's common dialog classes over platform/win/CommDlg.h and the common-dialog
// service: CFileDialogImpl<T> and CFileDialog (the open and save dialogs with a
// MAX_PATH file name buffer and a file title buffer), CFolderDialog (a folder),
// CFontDialog and CColorDialog. DoModal answers IDOK or IDCANCEL; a cancelled dialog
// leaves the buffers as they were. Hooks are not called (the dialogs are the
// service's), so the notification handlers of a derived class never run.
#pragma once

#include <algorithm>
#include <string>

#include "platform/atl/AtlWin.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/win/CommDlg.h"
#include "platform/win/Dialog.h"
#include "platform/win/WindowUi.h"

namespace WTL {

template <class T>
class CFileDialogImpl {
 public:
  OPENFILENAMEW m_ofn{};
  BOOL m_bOpenFileDialog;
  WCHAR m_szFileTitle[256] = {};
  WCHAR m_szFileName[MAX_PATH] = {};

  CFileDialogImpl(BOOL bOpenFileDialog, LPCWSTR lpszDefExt = nullptr, LPCWSTR lpszFileName = nullptr,
                  DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR lpszFilter = nullptr,
                  HWND hWndParent = nullptr)
      : m_bOpenFileDialog(bOpenFileDialog) {
    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.lpstrFile = m_szFileName;
    m_ofn.nMaxFile = MAX_PATH;
    m_ofn.lpstrDefExt = lpszDefExt;
    m_ofn.lpstrFileTitle = m_szFileTitle;
    m_ofn.nMaxFileTitle = 256;
    m_ofn.Flags = dwFlags | OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLESIZING;
    m_ofn.lpstrFilter = lpszFilter;
    m_ofn.hwndOwner = hWndParent;
    if (lpszFileName) {
      const size_t n = std::min<size_t>(std::char_traits<char16_t>::length(lpszFileName), MAX_PATH - 1);
      std::copy_n(lpszFileName, n, m_szFileName);
      m_szFileName[n] = u'\0';
    }
  }
  virtual ~CFileDialogImpl() = default;
  // m_ofn points into the object itself.
  CFileDialogImpl(const CFileDialogImpl&) = delete;
  CFileDialogImpl& operator=(const CFileDialogImpl&) = delete;

  INT_PTR DoModal(HWND hWndParent = ::GetActiveWindow()) {
    if (!m_ofn.hwndOwner) m_ofn.hwndOwner = hWndParent;
    const BOOL ok = m_bOpenFileDialog ? ::GetOpenFileNameW(&m_ofn) : ::GetSaveFileNameW(&m_ofn);
    return ok ? IDOK : IDCANCEL;
  }
};

class CFileDialog : public CFileDialogImpl<CFileDialog> {
 public:
  using CFileDialogImpl<CFileDialog>::CFileDialogImpl;
};

// A folder: m_szFolderPath holds the chosen one after IDOK.
class CFolderDialog {
 public:
  WCHAR m_szFolderPath[MAX_PATH] = {};

  CFolderDialog(HWND hWndParent = nullptr, LPCWSTR lpstrTitle = nullptr, UINT = 0)
      : m_owner(hWndParent), m_title(lpstrTitle ? lpstrTitle : u"") {}
  void SetInitialFolder(LPCWSTR folder) { m_initial = folder ? folder : u""; }
  LPCWSTR GetFolderPath() const { return m_szFolderPath; }

  INT_PTR DoModal(HWND hWndParent = ::GetActiveWindow()) {
    kel::ui::FolderDialogRequest request{m_owner ? m_owner : hWndParent, m_title, m_initial};
    const kel::ui::FolderDialogAnswer answer = kel::ui::GetCommonDialogService().ChooseFolder(request);
    if (!answer.ok || answer.folder.size() >= MAX_PATH) return IDCANCEL;
    std::copy(answer.folder.begin(), answer.folder.end(), m_szFolderPath);
    m_szFolderPath[answer.folder.size()] = u'\0';
    return IDOK;
  }

 private:
  HWND m_owner;
  std::u16string m_title;
  std::u16string m_initial;
};

class CFontDialog {
 public:
  CHOOSEFONTW m_cf{};
  LOGFONTW m_lf{};

  CFontDialog(LPLOGFONTW lplfInitial = nullptr, DWORD dwFlags = CF_EFFECTS | CF_SCREENFONTS, HDC = nullptr,
              HWND hWndParent = nullptr) {
    m_cf.lStructSize = sizeof m_cf;
    m_cf.hwndOwner = hWndParent;
    m_cf.lpLogFont = &m_lf;
    m_cf.Flags = dwFlags;
    if (lplfInitial) {
      m_lf = *lplfInitial;
      m_cf.Flags |= CF_INITTOLOGFONTSTRUCT;
    }
  }
  INT_PTR DoModal(HWND hWndParent = ::GetActiveWindow()) {
    if (!m_cf.hwndOwner) m_cf.hwndOwner = hWndParent;
    return ::ChooseFontW(&m_cf) ? IDOK : IDCANCEL;
  }
  void GetCurrentFont(LPLOGFONTW lplf) const { *lplf = m_lf; }
  COLORREF GetColor() const { return m_cf.rgbColors; }
  int GetSize() const { return m_cf.iPointSize; }
};

class CColorDialog {
 public:
  CHOOSECOLORW m_cc{};

  CColorDialog(COLORREF clrInit = 0, DWORD dwFlags = 0, HWND hWndParent = nullptr) {
    m_cc.lStructSize = sizeof m_cc;
    m_cc.hwndOwner = hWndParent;
    m_cc.rgbResult = clrInit;
    m_cc.lpCustColors = CustomColors();
    m_cc.Flags = dwFlags | (clrInit ? CC_RGBINIT : 0);
  }
  INT_PTR DoModal(HWND hWndParent = ::GetActiveWindow()) {
    if (!m_cc.hwndOwner) m_cc.hwndOwner = hWndParent;
    return ::ChooseColorW(&m_cc) ? IDOK : IDCANCEL;
  }
  COLORREF GetColor() const { return m_cc.rgbResult; }
  // The process's custom colours, kept between dialogs.
  static COLORREF* CustomColors() {
    static COLORREF colors[16] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                  0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    return colors;
  }
};

}  // namespace WTL
