// Typed access to the program options (registry values of the system's key) and to
// the options of one theme (a registry section per theme and numbered settings of the
// theme in the database). Every call reads or writes at once; registry access never
// throws.
#pragma once

#include <vector>

#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/services/HttpProxy.h"
#include "platform/text/CString.h"
#include "platform/win/WinTypes.h"

namespace QelDataMan {
class MManagerEx;
}

class CKelmirOptions {
 public:
  enum PPMarkItemType { ppmDefault = 0, ppmCS = 1, ppmSK = 2 };
  static constexpr long kShortcutCount = 10;

  // Binds the theme to the number 1 to 10; number 0 unbinds every number bound to it.
  void SetThemeShortCut(long themeId, long number);
  // The first number bound to the theme, 0 for none.
  long GetThemeShortCut(long themeId) const;
  // The theme bound to the number, 0 for none.
  long GetThemeByShortCut(long number) const;

  void SetShareDlgMoreOpts(bool on);
  bool GetShareDlgMoreOpts() const;
  void SetPPMarkItemAsRead(PPMarkItemType kind, bool on);
  bool GetPPMarkItemAsRead(PPMarkItemType kind) const;
  void SetPPMarkItemAsReadTime(int seconds);
  int GetPPMarkItemAsReadTime() const;
  void SetShowPreview(unsigned view, long value);
  long GetShowPreview(unsigned view, long def) const;

  // The registry layout of version 6 to 7: "AutoGroom"/"Task10000" from the state of
  // the Outlook appointment sync.
  static void UpdateReg6To7();

 protected:
  static bool Put(const char16_t* name, long value);
  static bool Put(const char16_t* name, const CString& value);
  static long Get(const char16_t* name, long def);
  static CString GetString(const char16_t* name, const char16_t* def);
};

class CThemeOptions {
 public:
  static constexpr long kFindHistoryEntries = 20;
  static constexpr int kFindHistoryLimit = 256;

  // Borrows the theme.
  explicit CThemeOptions(QelDataMan::MThemeEx& theme);
  // The manager's current theme, owned; mySTL::Error when it has none.
  explicit CThemeOptions(QelDataMan::MManagerEx& man);
  ~CThemeOptions();
  CThemeOptions(const CThemeOptions&) = delete;
  CThemeOptions& operator=(const CThemeOptions&) = delete;

  void SetRecentlyUsedType(long kinds) { SetQueryDefArtType(QelDataMan::qcdRecentlyUsed, kinds); }
  void SetUnreadType(long kinds) { SetQueryDefArtType(QelDataMan::qcdUnread, kinds); }
  void SetUnfiledType(long kinds) { SetQueryDefArtType(QelDataMan::qcdUnfiled, kinds); }
  void SetNewModifiedType(long kinds) { SetQueryDefArtType(QelDataMan::qcdNewModiDuringLast, kinds); }
  void SetNewModifiedTimeout(long days);
  QelDataMan::VyxQueryArtType GetRecentlyUsedType() const { return GetQueryDefArtType(QelDataMan::qcdRecentlyUsed); }
  QelDataMan::VyxQueryArtType GetUnreadType() const { return GetQueryDefArtType(QelDataMan::qcdUnread); }
  QelDataMan::VyxQueryArtType GetUnfiledType() const { return GetQueryDefArtType(QelDataMan::qcdUnfiled); }
  QelDataMan::VyxQueryArtType GetNewModifiedType() const {
    return GetQueryDefArtType(QelDataMan::qcdNewModiDuringLast);
  }
  long GetNewModifiedTimeout() const;

  QelDataMan::VyxQueryArtType GetQueryDefArtType(QelDataMan::VyxQueryCode code) const;
  void SetQueryDefArtType(QelDataMan::VyxQueryCode code, long kinds);

  // The find history (setting 17): at most 20 entries joined by tabs, below 256
  // characters; the combo box forms empty the box and fill it, or take its entries.
  std::vector<CString> GetFindHistory() const;
  void SetFindHistory(const std::vector<CString>& entries);
  void GetFindHistory(HWND comboBox) const;
  void SetFindHistory(HWND comboBox);

  void SetBackup(const CString& folder);
  CString GetBackUp() const;
  void SetThemeExportPath(const CString& folder);
  CString GetThemeExportPath() const;

 protected:
  long GetValL(long key, long def) const;
  CString GetRegKey() const;

 private:
  QelDataMan::MThemeEx* m_theme;
  QelDataMan::MThemeExPtr m_own;
};

// The scheduled Outlook appointment sync ("AutoGroom"/"Task10", default -60 minutes:
// off while not positive).
bool IsOutlSyncAppoin();
// Switches it on (the period made positive) and schedules task type 10 for all themes.
void SwitchOnSyncAppoin();

// Values the sync engine reads (the HTTP proxy: HttpProxy.h).
bool IsUseKeProxy();
CString GetKeProxy();
CString GetUserID();

// "AutoGroom"/"Task<type>" (minutes; negative: off).
long GetTaskPeriod(long type, long def);
void SetTaskPeriod(long type, long minutes);
