/*
 * Wraps the user's favorites folder as shell objects and turns its entries into names, folders and
 * URLs. Init must come first: it binds the folder and records its path, against which IsInside
 * checks each entry for IsFolder, GetURL and BindFolder. The type name that IsFolder writes is
 * then handed to GetURL, where it decides how the entry is resolved.
 */
#include "kelmirshare/foundation/IEFavorites.h"

#include "kelmirshare/foundation/Paths.h"
#include "platform/registry/Registry.h"
#include "platform/shell/ShellInfo.h"

// m_IntShortCutTag and m_ChanShortcutTag are defined with the library's other static
// tables (StaticTables.cpp), which fill them at load.

CIEFavorites::~CIEFavorites() {
  m_folder = nullptr;
  if (m_pidlFavorites) m_malloc->Free(m_pidlFavorites);
}

IShellFolder* CIEFavorites::Init() {
  // Init may be called again: what an earlier call obtained is released first, so pointers it
  // returned must not be used afterwards unless the caller holds its own reference.
  if (m_pidlFavorites) {
    m_malloc->Free(m_pidlFavorites);
    m_pidlFavorites = nullptr;
  }
  m_folder = nullptr;
  m_folderPath.Empty();
  HRESULT hr = SHGetSpecialFolderLocation(nullptr, CSIDL_FAVORITES, &m_pidlFavorites);
  if (FAILED(hr)) _com_issue_error(hr);
  IShellFolderPtr desktop;
  hr = SHGetDesktopFolder(&desktop);
  if (FAILED(hr)) _com_issue_error(hr);
  hr = desktop->BindToObject(m_pidlFavorites, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&m_folder));
  if (FAILED(hr)) _com_issue_error(hr);
  // A failure here is not thrown. The path then stays empty, and IsInside turns down every entry
  // although the folder itself is bound.
  STRRET name{};
  if (SUCCEEDED(desktop->GetDisplayNameOf(m_pidlFavorites, SHGDN_FORPARSING, &name)))
    m_folderPath = StrRetToStrW(name, m_pidlFavorites);
  return m_folder.GetInterfacePtr();
}

CString CIEFavorites::InitShortCutName(LPCWSTR classKey, LPCWSTR fallback) {
  std::u16string text;
  if (kel::RegQueryText(HKEY_CLASSES_ROOT, classKey, nullptr, &text) != ERROR_SUCCESS) return fallback;
  return CString(text);
}

bool CIEFavorites::IsIntShortCutTag(LPCWSTR typeName) {
  return typeName && m_IntShortCutTag.CompareNoCase(typeName) == 0;
}

bool CIEFavorites::IsChanShortcutTag(LPCWSTR typeName) {
  return typeName && m_ChanShortcutTag.CompareNoCase(typeName) == 0;
}

CString CIEFavorites::GetName(IShellFolder* folder, PCUITEMID_CHILD item) {
  STRRET name{};
  if (!folder || FAILED(folder->GetDisplayNameOf(item, SHGDN_NORMAL, &name))) return CString();
  return StrRetToStrW(name, item);
}

CString CIEFavorites::GetFileName(IShellFolder* folder, PCUITEMID_CHILD item) {
  STRRET name{};
  if (!folder || FAILED(folder->GetDisplayNameOf(item, SHGDN_FORPARSING, &name))) return CString();
  return StrRetToStrW(name, item);
}

bool CIEFavorites::IsInside(IShellFolder* folder, PCUITEMID_CHILD item, CString* path) {
  *path = GetFileName(folder, item);
  return !path->IsEmpty() && !m_folderPath.IsEmpty() && kel::IsPathInside(m_folderPath, *path);
}

bool CIEFavorites::IsFolder(IShellFolder* folder, PCUITEMID_CHILD item, CString& typeName) {
  typeName.Empty();
  CString path;
  if (!IsInside(folder, item, &path)) return false;
  SHFILEINFOW info{};
  if (!SHGetFileInfoW(path, 0, &info, sizeof info, SHGFI_TYPENAME | SHGFI_ATTRIBUTES)) return false;
  // Written before the folder test, so a caller that gets false still has the type name to pass to
  // GetURL.
  typeName = info.szTypeName;
  // A channel shortcut can carry the folder attribute too, but it has a URL to read and is not
  // walked as a subfolder.
  return (info.dwAttributes & SFGAO_FOLDER) != 0 && !IsChanShortcutTag(typeName);
}

CString CIEFavorites::GetURL(IShellFolder* folder, PCUITEMID_CHILD item, const CString& typeName) {
  CString path, url;
  if (!IsInside(folder, item, &path)) return url;
  if (IsChanShortcutTag(typeName))
    ResolveChannel(folder, item, url);
  else if (IsIntShortCutTag(typeName))
    ResolveInternetShortcut(path, url);
  else
    ResolveLink(path, url);
  return url;
}

IShellFolderPtr CIEFavorites::BindFolder(IShellFolder* folder, PCUITEMID_CHILD item) {
  IShellFolderPtr sub;
  CString path;
  if (!IsInside(folder, item, &path) ||
      FAILED(folder->BindToObject(item, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&sub))))
    return nullptr;
  return sub;
}
