/*
 * Copies the browser favorites into the current theme on a worker thread. Process opens the
 * favorites and makes sure they hold something before it touches the theme, then finds or creates
 * the target folder article and starts the walk. ImportFavoritesInto does the walking, calling
 * itself for each subfolder, and learns of a cancel and reports names only through the two
 * functions passed in, so it does not depend on the thread class.
 */
#include "kelmirshare/foundation/IEUrlImport.h"

#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"

using namespace QelDataMan;

CIEUrlImport::CIEUrlImport(MManagerEx& man) : CProgressThread(man) {}

namespace {

// Whether the shell folder holds an entry at all.
bool HasEntries(IShellFolder* folder) {
  IEnumIDList* entries = nullptr;
  // EnumObjects can succeed with S_FALSE and no enumerator when there is nothing to list, so only
  // S_OK with a pointer counts.
  if (!folder || folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &entries) != S_OK || !entries)
    return false;
  LPITEMIDLIST item = nullptr;
  const bool any = entries->Next(1, &item, nullptr) == S_OK;
  if (item) ILFree(item);
  entries->Release();
  return any;
}

}  // namespace

void CIEUrlImport::Process() {
  // Without favorites there is nothing to import: no favorites folder is made in the
  // theme for nothing (the caller says so, FoundNoFavorites).
  IShellFolder* favorites = nullptr;
  try {
    // The returned pointer is borrowed: m_favorites keeps the reference, so it is not released
    // here.
    favorites = m_favorites.Init();
  } catch (const _com_error&) {
    LogCaughtError("favorites import: opening the favorites folder");
    favorites = nullptr;  // no favorites folder: the same as an empty one
  }
  if (!HasEntries(favorites)) {
    m_noFavorites = true;
    return;
  }
  try {
    MManagerEx& man = m_manLight.GetVyxManager();
    MThemeEx theme(*man.GetCurrentTheme());
    MArticleExPtr target = theme.GetSpecialArt(kFavoritesSpecialArt);
    if (target == 0) {
      target = m_manLight.AddFolder(CStringResource(kFavoritesFolderTitle));
      theme.SetSpecialArt(kFavoritesSpecialArt, *target);
    }
    // A cancel at this point leaves GetFolderID at 0, even if the folder article was just made.
    if (IsCanceled()) return;
    m_folderId = target->ArtID;
    Import(favorites, MArticleExP(target.get()));
  } catch (const _com_error& e) {
    ::ShowInfo(e);
  } catch (const mySTL::Error& e) {
    ::ShowInfo(e);
  }
}

void CIEUrlImport::Import(IShellFolder* folder, const MArticleExP& target) {
  ImportFavoritesInto(m_favorites, m_manLight, folder, target, [this] { return IsCanceled(); },
                      [this](const CString& name) { ShowInfo(name); });
}

bool ImportFavoritesInto(CIEFavorites& favorites, CVyxManLight& light, IShellFolder* folder, const MArticleExP& target,
                         const std::function<bool()>& cancelled, const std::function<void(const CString&)>& onEntry) {
  if (cancelled()) return true;
  IEnumIDList* entries = nullptr;
  if (folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &entries) != S_OK || !entries) return true;
  LPITEMIDLIST item = nullptr;
  bool ok = true;
  // The cancel is asked before Next, so no fetched item is left unfreed when the loop ends.
  while (ok && !cancelled() && entries->Next(1, &item, nullptr) == S_OK) {
    const CString name = CIEFavorites::GetName(folder, item);
    if (onEntry) onEntry(name);
    CString typeName;
    if (favorites.IsFolder(folder, item, typeName)) {
      // The subfolder is bound before its article is added, so one that cannot be opened leaves no
      // empty article behind.
      IShellFolderPtr sub = favorites.BindFolder(folder, item);
      if (sub) {
        MArticleExPtr article = light.AddFolder(name, target);
        if (article == 0)
          ok = false;
        else
          ImportFavoritesInto(favorites, light, sub.GetInterfacePtr(), MArticleExP(article.get()), cancelled, onEntry);
      }
    } else {
      // Relies on the type name that IsFolder has just written, even though it answered false.
      const CString url = favorites.GetURL(folder, item, typeName);
      if (!url.IsEmpty() && light.AddURL(name, url, target, true) == 0) ok = false;
    }
    ILFree(item);
    item = nullptr;
  }
  entries->Release();
  return ok;
}
