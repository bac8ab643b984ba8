/*
 * Finds a pair by scanning the stored values rather than the keys, and files an unknown pair under
 * a freshly drawn id.
 */
#include "kelmirshare/controls/ThemeArtIDMap.h"

#include <atomic>

long CThemeArtIDMap::GetID(long themeId, long artId) {
  const long found = Find(themeId, artId);
  if (found != -1) return found;
  const long id = GetNextID();
  Add(id, CThemeArtID(themeId, artId));
  return id;
}

long CThemeArtIDMap::Find(long themeId, long artId) const {
  const int i = FindVal(CThemeArtID(themeId, artId));
  return i < 0 ? -1 : GetKeyAt(i);
}

const CThemeArtID& CThemeArtIDMap::GetKey(long id) const {
  const int i = FindKey(id);
  return i < 0 ? GetNullKey() : GetValueAt(i);
}

long CThemeArtIDMap::GetNextID() {
  // The increment is atomic, so threads filling different maps cannot draw the same number.
  static std::atomic<long> counter{0};
  return ++counter;
}

const CThemeArtID& CThemeArtIDMap::GetNullKey() {
  static const CThemeArtID null;
  return null;
}
