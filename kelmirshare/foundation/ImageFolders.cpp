/*
 * Keeps one list of folders for the whole process, guarded by g_lock. AllowImageFolder adds to it
 * and, with the first folder, installs Admitted as the HTML layer's policy, which accepts a path
 * inside one of them.
 */
#include "kelmirshare/foundation/ImageFolders.h"

#include <mutex>
#include <vector>

#include "kelmirshare/foundation/Paths.h"
#include "platform/html/HtmlView.h"

namespace kel {

namespace {

std::mutex g_lock;
std::vector<CString>* g_folders = nullptr;  // lives until the process ends

bool Admitted(const std::u16string& path) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_folders) return false;
  for (const CString& folder : *g_folders)
    if (IsPathInside(folder, CString(path))) return true;
  return false;
}

}  // namespace

void AllowImageFolder(const CString& folder) {
  if (folder.IsEmpty()) return;
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_folders) {
    g_folders = new std::vector<CString>;
    kel::html::SetImageFilePolicy(&Admitted);
  }
  // Adding the same folder again changes nothing.
  for (const CString& known : *g_folders)
    if (known == folder) return;
  g_folders->push_back(folder);
}

}  // namespace kel
