// The data manager instance: one process's working link to the database of all
// themes. It owns the database link, opens the default database file (creating and
// upgrading it), logs into one theme at a time, and keeps the small keyed stores
// everything else uses: the theme settings (table Setting) and the database
// properties (table Properties).
#pragma once

#include <memory>
#include <vector>

#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/datamanager/MDatabase.h"
#include "kelmirshare/datamanager/Statements.h"
#include "platform/text/CString.h"

namespace QelDataMan {

class MTheme;
class MThemeEnum;
class MManagerTestAccess;

// A row of table Properties.
class MPropertyBinder : public MBoundRow {
 public:
  MRowLife m_rowLife;  // first: see MBoundRow

 public:
  LONG PropID = 0;
  CString PropValueS;
  LONG PropValueL = 0;
  double PropValueD = 0.0;
  LONG PropFlag = 0;

  static const char16_t* GetTableName() { return u"Properties"; }
  static const VYXBIND* GetBindMap();
  MBoundRow* GetBindData() { return this; }
  const MBoundRow* GetBindData() const { return this; }
};

// The named mutex under which database files are created, moved and replaced.
inline constexpr char16_t kThemesCreatingMutex[] = u"KelmirThemesCreating";

// Ids of database properties.
enum MPropertyID : long {
  propWorkDayStart = 1,
  propWorkDayEnd = 2,
  propWorkDays = 3,
  propNewDatabase = 10,
  propDefServer = 11,
  propSchemaVersion = 13,
  propLanguageState = 14,
  propManagerTheme = 16,
  propRecipients = 57,
};

// The schema version this program brings every database to.
constexpr long kSchemaVersion = 10;

class MManager {
 public:
  MManager();
  virtual ~MManager();
  MManager(const MManager&) = delete;
  MManager& operator=(const MManager&) = delete;

  // Opens the database file (nothing when that path is open already); a writable
  // file is brought to the current schema and language state. A file that fails the
  // check of its tables or its upgrade is closed again and the error raised.
  void Open(const char16_t* path);
  void OpenDefaultIfNeeded() const;
  bool IsOpened() const { return m_db->IsOpened(); }
  bool IsReadOnly() const { return m_db->IsReadOnly(); }
  // From now on the database is opened read-only, so that nothing this manager does
  // can change data (the object model's managers inside a report). Before opening.
  void KeepReadOnly() { m_db->KeepReadOnly(); }
  const CString& GetLastOpenedDbaName() const { return m_dbPath; }
  operator const MDatabase*() const { return m_db.get(); }  // NOLINT(google-explicit-constructor)
  const MDatabase* GetDatabase() const { return m_db.get(); }

  // Logs into a theme (0: the default theme). A theme that does not exist fails
  // with 12009 and leaves the manager logged out, the database open.
  void Login(long themeId, bool storeLastUsed);
  void Logout(bool closeDatabase);
  bool IsLoggedToTheme() const { return m_currentTheme != nullptr; }
  // 12045 while logged out.
  MTheme* GetCurrentTheme() const;
  long GetCurrentThemeID() const;
  void ReadCurrThemeData();
  // Marks the current theme as needing synchronisation when the entity's change
  // record is dirty.
  void UpdateThemeDirty(long entityId, VyxEntityType type);
  void FillLastUsed(long themeId) const;

  // Themes.
  void EnumThemes(const CString& sql, MThemeEnum& themes) const;
  void EnumThemes(const BoundSql& sql, MThemeEnum& themes) const;
  void EnumThemes(MThemeEnum& themes) const;
  void EnumThemes(std::vector<long>& ids) const;
  void FindTheme(const CString& name, MThemeEnum& themes) const;

  // Theme settings by theme id, and for the current theme (12045 without one).
  CString GetThemeSettingT(long themeId, long key, const CString& def = CString()) const;
  long GetThemeSettingTL(long themeId, long key, long def) const;
  void PutThemeSetting(long themeId, long key, const CString& text) const;
  void PutThemeSetting(long themeId, long key, long number) const;
  CString GetThemeSetting(long key, const CString& def = CString()) const;
  long GetThemeSettingL(long key, long def) const;
  void PutThemeSetting(long key, const CString& text) const;
  void PutThemeSetting(long key, long number) const;

  // Database properties.
  long GetPropL(long id, long def) const;
  CString GetPropS(long id) const;
  void PutProp(long id, long number) const;
  void PutPropS(long id, const CString& text) const;
  long GetDefServer() const { return GetPropL(propDefServer, 0); }
  CString GetDefServerStr() const;

  // The default database file "Kelmir.mdb" in the data folder, computed once.
  static CString GetDefKelmirMdb();
  static void ReInitDefKelmirMdb();
  // Creates the database file at the path when it does not exist (under the named
  // mutex "KelmirThemesCreating"); the file appears whole or not at all.
  static void CreateKelmirMdb(const CString& path);

  // The leading decimal number of a text (blanks and a sign allowed; 0 when none).
  static long TextToLong(const CString& text);

 private:
  friend class MManagerTestAccess;

  void OpenDefKelmirMdb() const;
  bool IsOpenedDBA(const char16_t* path) const;
  void CreatePCurrTheme();
  void DeletePCurrTheme();
  void CheckAndUpdateDB();
  void CheckAndUpdateDBNoSyncID();
  void CheckAndUpdateDBLang();
  void CheckAndUpdateDBLangDE();

  std::unique_ptr<MDatabase> m_db;
  std::unique_ptr<MTheme> m_currentTheme;
  long m_currentThemeID = -1;
  CString m_dbPath;
};

}  // namespace QelDataMan
