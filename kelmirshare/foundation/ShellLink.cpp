/*
 * Fills one shell link object with a target and description, then saves it under a name the shell
 * picks in the folder.
 */
#include "kelmirshare/foundation/ShellLink.h"

#include "kelmirshare/foundation/Paths.h"

CShellLink::CShellLink() {
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&m_link))))
    m_link = nullptr;
}

bool CShellLink::CreateLink(LPCWSTR target, LPCWSTR folder, LPCWSTR description) {
  if (!m_link || !target || !folder) return false;
  // The object is reused between calls, so a null description is written as empty text to replace
  // an earlier one.
  if (FAILED(m_link->SetPath(target)) || FAILED(m_link->SetDescription(description ? description : u"")))
    return false;
  WCHAR name[MAX_PATH] = {};
  BOOL mustCopy = FALSE;
  // Fills name with the link file's full path, not just its file name.
  if (!SHGetNewLinkInfoW(target, folder, name, &mustCopy, 0)) return false;
  // The link's name comes from the target's: it must stay in the folder.
  if (!kel::IsPathInside(folder, name)) return false;
  IPersistFilePtr file;
  if (FAILED(m_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) return false;
  return SUCCEEDED(file->Save(name, TRUE));
}
