#include "kelmirshare/foundation/IEUrlImport.h"

#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"

using namespace QelDataMan;

CIEUrlImport::CIEUrlImport(MManagerEx& man) : CProgressThread(man) {}

void CIEUrlImport::Process() {
  try {
    MManagerEx& man = m_manLight.GetVyxManager();
    MThemeEx theme(*man.GetCurrentTheme());
    MArticleExPtr target = theme.GetSpecialArt(kFavoritesSpecialArt);
    if (target == 0) {
      target = m_manLight.AddFolder(CStringResource(kFavoritesFolderTitle));
      theme.SetSpecialArt(kFavoritesSpecialArt, *target);
    }
    if (IsCanceled()) return;
    m_folderId = target->ArtID;
    IShellFolder* favorites = m_favorites.Init();
    Import(favorites, MArticleExP(target.get()));
  } catch (const _com_error& e) {
    ::ShowInfo(e);
  } catch (const mySTL::Error& e) {
    ::ShowInfo(e);
  }
}

void CIEUrlImport::Import(IShellFolder* folder, const MArticleExP& target) {
  if (IsCanceled()) return;
  IEnumIDList* entries = nullptr;
  if (folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &entries) != S_OK || !entries) return;
  LPITEMIDLIST item = nullptr;
  bool stop = false;
  while (!stop && !IsCanceled() && entries->Next(1, &item, nullptr) == S_OK) {
    const CString name = CIEFavorites::GetName(folder, item);
    ShowInfo(name);
    CString typeName;
    if (m_favorites.IsFolder(folder, item, typeName)) {
      IShellFolderPtr sub = m_favorites.BindFolder(folder, item);
      if (sub) {
        MArticleExPtr article = m_manLight.AddFolder(name, target);
        if (article == 0) {
          stop = true;
        } else {
          Import(sub.GetInterfacePtr(), MArticleExP(article.get()));
        }
      }
    } else {
      const CString url = m_favorites.GetURL(folder, item, typeName);
      if (!url.IsEmpty() && m_manLight.AddURL(name, url, target, true) == 0) stop = true;
    }
    ILFree(item);
    item = nullptr;
  }
  entries->Release();
}
