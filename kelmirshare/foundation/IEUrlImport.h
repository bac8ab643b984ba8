// The import of the browser favorites into the current theme: the favorites folder
// tree becomes folder articles with URL articles in them, below the theme's favorites
// folder (its special article of kind 1, made when the theme has none). Without
// favorites (no folder, or an empty one) nothing is made. Runs as a
// progress thread; an entry already imported (the same URL in the same folder, the
// same folder name under the same parent) is reused, not made again.
#pragma once

#include <functional>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/IEFavorites.h"
#include "kelmirshare/services/ProgressThread.h"

class CIEUrlImport : public CProgressThread {
 public:
  // The special article kind of the theme's favorites folder, and the title of a new one.
  static constexpr QelDataMan::SpecialArtType kFavoritesSpecialArt = QelDataMan::satUrlFavorFolder;
  static constexpr int kFavoritesFolderTitle = 2262;
  // What the caller says when the favorites folder is missing or empty (nothing is
  // made then).
  static constexpr int kNoFavoritesText = 5096;

  explicit CIEUrlImport(QelDataMan::MManagerEx& man);

  // The import (on the worker thread); a COM error or a data manager error ends it
  // and is shown.
  void Process() override;
  // The id of the folder article that received the import; 0 before.
  long GetFolderID() const { return m_folderId; }
  // Whether the import found no favorites to import (and so made nothing).
  bool FoundNoFavorites() const { return m_noFavorites; }

 protected:
  // Copies the entries of the shell folder into the folder article, recursing into
  // subfolders, until the end or a cancel. An entry without a URL (one that leads out
  // of the favorites folder) is passed over. Stops at the first folder or URL article
  // that cannot be added.
  void Import(IShellFolder* folder, const QelDataMan::MArticleExP& target);

  long m_folderId = 0;
  bool m_noFavorites = false;
  CIEFavorites m_favorites;
};

// The walk of the import, also run by the background manager's favorites task:
// copies the entries of the shell folder into the folder article through the front
// end, recursing into subfolders, until the end or until cancelled() answers true.
// Each entry's name goes to onEntry (when given) before it is handled. An entry
// without a URL (one that leads out of the favorites folder) is passed over. Stops at
// the first folder or URL article of this folder that cannot be added and answers
// false then (the walk of the folders above goes on).
bool ImportFavoritesInto(CIEFavorites& favorites, CVyxManLight& light, IShellFolder* folder,
                         const QelDataMan::MArticleExP& target, const std::function<bool()>& cancelled,
                         const std::function<void(const CString&)>& onEntry = {});
