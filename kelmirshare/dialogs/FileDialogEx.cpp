/*
 * Fills the WTL dialog's OPENFILENAME structure from strings owned by the object. The structure
 * keeps bare pointers into them, so the setters belong before DoModal.
 */
#include "kelmirshare/dialogs/FileDialogEx.h"

#include <algorithm>

CFileDialogEx::CFileDialogEx(BOOL bOpenFileDialog, DWORD dwFlags, HWND hWndParent)
    : WTL::CFileDialogImpl<CFileDialogEx>(bOpenFileDialog, nullptr, nullptr, dwFlags, nullptr, hWndParent) {}

// For "All Files (*.*)|*.*" the last "|" is at 15, so the default extension starts at 16. Without
// a "|" there is none.
void CFileDialogEx::SetFilter(LPCWSTR filter) {
  m_filter = filter ? filter : u"";
  const size_t last = m_filter.rfind(u'|');
  std::replace(m_filter.begin(), m_filter.end(), u'|', u'\0');
  // The dialog reads up to two NULs.
  m_filter.push_back(u'\0');
  m_filter.push_back(u'\0');
  // Taken after the last push_back, which may move the buffer.
  m_ofn.lpstrFilter = m_filter.c_str();
  m_ofn.lpstrDefExt = last == std::u16string::npos ? nullptr : m_filter.c_str() + last + 1;
}

void CFileDialogEx::SetInitialDir(LPCWSTR folder) {
  m_initialDir = folder ? folder : u"";
  m_ofn.lpstrInitialDir = m_initialDir.c_str();
}

void CFileDialogEx::SetTitle(LPCWSTR title) {
  m_title = title ? title : u"";
  m_ofn.lpstrTitle = m_title.c_str();
}

void CFileDialogEx::SetFileName(LPCWSTR name) {
  const std::u16string_view n = name ? name : u"";
  const size_t count = std::min<size_t>(n.size(), MAX_PATH - 1);
  std::copy_n(n.begin(), count, m_szFileName);
  m_szFileName[count] = u'\0';
}
