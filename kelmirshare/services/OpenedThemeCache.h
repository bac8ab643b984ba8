// Facts about the theme a process has open (read-only, local, mobility mode, work
// flow), read once per theme and kept: the commands, views and permission tools ask
// them very often. One cache per process (GetCache). Every question first checks that
// the data manager's current theme is still the one the facts belong to.
#pragma once

namespace QelDataMan {
class MManagerEx;
}

namespace OpenedThemeGlobalCache {

class COpenedThemeGlobalCache {
 public:
  COpenedThemeGlobalCache() = default;
  COpenedThemeGlobalCache(const COpenedThemeGlobalCache&) = delete;
  COpenedThemeGlobalCache& operator=(const COpenedThemeGlobalCache&) = delete;

  // The data manager to ask (not owned; null forgets it).
  void SetVyxMan(QelDataMan::MManagerEx* man);
  // A data manager is set and has a current theme.
  bool IsSet() const;
  bool IsReadOnlyThemeMode();
  bool IsLocalThemeMode();
  bool IsMobilThemeMode();
  bool IsWorkFlow();
  // Forgets the facts; the next question reads them again.
  void Clean();

 private:
  void Refresh();

  QelDataMan::MManagerEx* m_man = nullptr;
  long m_themeId = -1;
  bool m_readOnly = true;
  bool m_local = true;
  bool m_mobility = false;
  bool m_workFlow = false;
  bool m_known = false;
};

COpenedThemeGlobalCache& GetCache();

}  // namespace OpenedThemeGlobalCache
