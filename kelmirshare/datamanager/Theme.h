// Themes: the row of table Themes (MThemeBinder), the theme object (MTheme:
// reading, storing, change marks, last sync date, data folder, full-text indexer,
// current roles, deletion), the extended theme with its typed settings (MThemeEx),
// the collection of themes (MThemeCol) and their enumerators and holders.
#pragma once

#include <memory>

#include "kelmirshare/datamanager/AutoPtr.h"
#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/datamanager/Enumerators.h"
#include "kelmirshare/datamanager/PManHandler.h"
#include "kelmirshare/datamanager/RecordImpl.h"
#include "kelmirshare/datamanager/ServIdent.h"
#include "platform/text/CString.h"
#include "vyxman/VyxManagerEnums.h"

class ZendexIndex;

namespace QelDataMan {

// The data store's table of themes.
inline constexpr char16_t kThemesTable[] = u"Themes";

// Bits of Themes.Flags that the server defines for the group beside those of the
// type library's GroupFlags.
inline constexpr GroupFlags gfEcomGroup = static_cast<GroupFlags>(16);
inline constexpr GroupFlags gfAccGroup = static_cast<GroupFlags>(32);
inline constexpr GroupFlags gfXProduct = static_cast<GroupFlags>(64);

// One row of table Themes. The Password column never holds the digest: the row's
// password digest lives in the credential store (CredentialStore.h).
class MThemeBinder : public MBoundRow {
 public:
  MRowLife m_rowLife;  // first: see MBoundRow

 public:
  static const char16_t* GetTableName() { return u"Themes"; }
  static const VYXBIND* GetBindMap();
  MBoundRow* GetBindData() { return this; }
  const MBoundRow* GetBindData() const { return this; }

  long GetThemeID() const { return ThemeID; }
  void SetThemeID(long id) { ThemeID = static_cast<LONG>(id); }
  const CString& GetName() const { return Name; }
  void SetName(const CString& name) { Name = name; }
  const CString& GetTitle() const { return Title; }
  void SetTitle(const CString& title) { Title = title; }
  const CString& GetIcon() const { return Icon; }
  void SetIcon(const CString& icon) { Icon = icon; }
  const CString& GetServer() const { return m_ident.GetServer(); }
  void SetServer(const CString& server) { m_ident.SetServer(server); }
  const CString& GetUserID() const { return m_ident.GetLogin(); }
  const CString& GetPassword() const { return m_ident.GetPassword(); }
  CServIdent& GetServIdent() { return m_ident; }
  const CServIdent& GetServIdent() const { return m_ident; }
  // Stores the digest of the plain password (PasswordToString).
  void SetPassword(const CString& plain);
  // The login in lower case, then the digest of the password.
  void SetLoginPass(const CString& login, const CString& plain);
  void SetDataDir(const CString& dir) { DataDir = dir; }
  // DataDir with a trailing backslash ("\" when empty).
  CString GetDataDir() const;
  double GetLastSyncDate() const { return LastSync; }
  double GetLastUsed() const { return LastUsed; }

  ThemeType GetType() const { return static_cast<ThemeType>(Type); }
  void SetType(long type) { Type = static_cast<SHORT>(type); }
  GroupFlags GetFlags() const { return static_cast<GroupFlags>(Flags); }
  void SetFlags(long flags) { Flags = static_cast<LONG>(flags); }
  void AddFlags(long flags) { Flags |= static_cast<LONG>(flags); }
  bool IsInheritFlag() const { return (Flags & gfInherit) != 0; }
  long GetDirty() const { return Dirty; }
  void SetDirty(long dirty) { Dirty = static_cast<LONG>(dirty); }
  void MarkDirty(long bits) { Dirty |= static_cast<LONG>(bits); }
  bool IsDirty(long bits) const { return (Dirty & bits) != 0; }

  bool IsDoSync() const { return DoSync == 1; }
  void SetDoSync(bool on) { DoSync = on ? 1 : 0; }
  bool IsFavorite() const { return IsFavoriteFlag == 1; }
  void SetFavorite(bool on) { IsFavoriteFlag = on ? 1 : 0; }
  bool IsInvitationOnly() const { return InviteOnly == 1; }
  void SetInvitationOnly(bool on) { InviteOnly = on ? 1 : 0; }

  void CreateInstGUID();
  const GUID& GetInstGUID() const { return InstGuid; }
  GUID* GetInstGUIDP() { return &InstGuid; }
  bool IsNullInstGUID() const;
  CString GetInstGUIDStr() const;

  // A local theme again: no instance GUID, no last sync, no sync, type stLocal, no flags.
  void MakeLocal();

 protected:
  void SetLastSyncDate(double date) { LastSync = date; }
  // What the Password column held when the row was read (only old files hold a
  // digest there; it is moved to the credential store when the theme is stored).
  const CString& GetPasswordColumn() const { return m_passwordColumn; }
  void ClearPasswordColumn() { m_passwordColumn.Empty(); }

 public:
  // The row's fields, in the order of the row (the map follows the table).
  LONG ThemeID = 0;
  CServIdent m_ident;  // Server, UserID, password digest
  CString Name;
  CString Title;
  SHORT InviteOnly = 0;
  LONG Flags = 0;
  SHORT DoSync = 0;
  SHORT Type = stLocal | stNoSyncID;
  double LastUsed = 0.0;
  CString Icon;
  SHORT IsFavoriteFlag = 0;
  LONG Dirty = 0;
  GUID InstGuid{};
  double LastSync = 0.0;
  CString DataDir;
  CString m_passwordColumn;
};

class MThemeEx;
class MThemeEnum;

class MTheme : public MThemeBinder, public MPManHandler {
 public:
  using BinderType = MThemeBinder;

  explicit MTheme(const MManager* man = nullptr);
  MTheme(const MThemeBinder& row, const MManager* man);
  // Copies the row, the manager link and the cached role ids, not the indexer.
  MTheme(const MTheme& other);
  MTheme& operator=(const MTheme& other);
  virtual ~MTheme();

  // Reads the theme by id (with its password digest); false for an id below 1
  // (row untouched) or an absent id (ThemeID 0).
  bool Read(long id);
  // Stores the row (ThemeID 0: a new row, which gets its id) and its password
  // digest; LastSync is not written.
  void Update();
  // Writes only the Dirty column.
  void StoreDirty();
  // Writes LastSync (a date value, never text); 12009 without an id.
  void SetLastSyncDate(double date);
  // Deletes the theme's rows (and, when asked, its data folder).
  void Delete(short deleteFolder);

  // The data folder: the stored one, or the database's folder for ".\".
  CString GetDataDir() const;
  CString GetThemeSysDir() const;
  // The theme's full-text indexer, opened on first use (12025 when it cannot be).
  ZendexIndex* GetZDIndexer();
  void CloseZDIndexer();
  // A new indexer over the theme's index (12025 when it cannot be opened).
  std::unique_ptr<ZendexIndex> OpenZDIndexer() const;
  // An index found damaged or left unfinished is emptied when an indexer opens it
  // (ZendexIndex::WasRebuilt). Called after each use of the indexer, NoteZDRebuilt
  // then acts once per indexer: every article of the theme loses its indexed stamp,
  // so that the background refresh indexes all of them again, and the index folder
  // is marked as being refilled until EndZDRefill; true when it acted.
  // TakeZDRebuiltNote is true once after it acted through this object (for the one
  // who reports the rebuild).
  bool NoteZDRebuilt();
  bool TakeZDRebuiltNote();
  void EndZDRefill();
  // Whether a search may miss articles because the index is being rebuilt: left
  // unfinished by a process that ended while changing it, or emptied and not yet
  // refilled.
  bool IsZDIndexRebuilding() const;

  long GetCurrentRoleID();
  long GetCurrentThemeRoleID();
  void CleanCurrentRoles();
  bool IsPossibleShare();
  bool IsPossibleShareFolder();

  // The registry's last used theme when it still exists, else the smallest id,
  // else -1.
  static long GetDefaultTheme(const MManager* man);
  static CString GetGroupString(long themeId, const char16_t* name, const char16_t* def = nullptr);
  static void PutGroupString(long themeId, const char16_t* name, const char16_t* text);

 protected:
  // The digest from the credential store (or an old file's Password column).
  void LoadPassword();
  void StorePassword();
  // Whether the folder may be deleted with the theme: a folder below "My Kelmir"
  // that does not hold the database, that no other theme uses and that holds no other
  // theme's folder.
  bool IsDeletableDataDir(const CString& folder) const;

  std::unique_ptr<ZendexIndex> m_indexer;
  bool m_rebuildNoted = false;  // NoteZDRebuilt acted for the open indexer
  bool m_rebuildNote = false;   // ... and TakeZDRebuiltNote has not answered it yet
  long m_currentRoleID = -1;
  long m_themeRoleID = -1;
};

class MManagerEx;
class MArticleEx;
class MArticleExPtr;
class MRoleEx;
class MRoleExPtr;
class MModInfoEx;
class MModInfoExPtr;

// The theme as front ends use it: a whole workspace with its typed settings. A new
// theme is created with its data folder, the user's role, its root folder, three
// query folders and its first settings; a theme can be made local again, have its
// data folder moved, be cleaned, and be copied alone into a database of its own.
class MThemeEx : public MTheme {
 public:
  explicit MThemeEx(const MManager* man = nullptr) : MTheme(man) {}
  // A theme read from a query row (its password digest loaded).
  MThemeEx(const MThemeBinder& row, const MManager* man);
  MThemeEx(const MRecordImpl<MThemeBinder, 9, 1>& record);
  MThemeEx(const MTheme& other) : MTheme(other) {}
  MThemeEx(const MThemeEx& other) = default;
  MThemeEx& operator=(const MThemeEx& other) = default;
  ~MThemeEx() override = default;

  // ---- storing.
  // Stores the theme with its own change record. A new theme first gets its data
  // folder below "My Kelmir" (named after the theme, made safe as a folder name);
  // then the data manager is logged into it and its content is created, all in one
  // transaction: a failure leaves no row of the theme (its folders stay on disk)
  // and the data manager logged in as before.
  void Update();
  // A local theme again: no server identity of the copy, no permissions, no roles'
  // change records, nothing shared.
  void MakeLocal();
  // Moves the data folder: documents linked relative to the old folder keep
  // pointing at their files there (their links become absolute); no file moves. An
  // empty text or the current folder changes nothing.
  void SetDataDirUser(const CString& folder);
  // ORs in the user-settable group bits (mobility, business); any of them also
  // switches mobility synchronisation on (key 34). The row is not stored.
  void SetFlagsUser(GroupFlags flags);

  // ---- settings (table Setting).
  CString GetSetting(long key) const;
  void SetSetting(long key, const CString& text);
  // A text literal is a text: without this overload it would convert to bool.
  void SetSetting(long key, const char16_t* text) { SetSetting(key, CString(text)); }
  long GetSettingL(long key) const { return GetSettingL(key, 0); }
  long GetSettingL(long key, long def) const;
  // Writes the number after the side effects of keys 34 and 74.
  void SetSettingL(long key, long value);
  void SetSetting(long key, bool on) { SetSettingL(key, on ? 1 : 0); }
  bool GetSettingB(long key) const { return GetSettingL(key) == 1; }
  bool IsMobilitySync() const { return GetSettingL(34) == 1; }
  // Date settings (keys 42, 54) as ISO text "yyyy-MM-dd HH:mm:ss" of the local date;
  // 0.0 when the key holds no date.
  double GetSettingDate(long key) const;
  void SetSettingDate(long key, double localDate);
  // Whether the Outlook link has work in the theme: categories assigned (key 29),
  // or visible comments, tasks, events or contacts linked to Outlook items.
  bool IsLocalSyncNeed() const;

  // ---- server and synchronisation.
  // The address, login and digest of the server row (empty for a missing row).
  void SetServerUser(long serverId);
  // The address (empty: the default server's).
  void SetServerUser(const CString& server);
  // The full web address of the theme's server.
  CString GetServerFull() const;
  // Publishes the theme (the current one, never synchronised) on the server under
  // the name: 12045, 12044, 12010 ("Servers", id).
  void PublishTheme(const CString& name, long serverId);
  void InviteUser(const CString& addresses, const CString& text1, const CString& text2);
  CString GetOnlineKey() const;

  // ---- roles and tracking.
  void GetCurrentRole(MRoleEx& role);
  MRoleExPtr GetCurrentRole();
  void GetThemeRole(MRoleEx& role) const;
  MRoleExPtr GetThemeRole() const;
  // The theme's change record (12009 for a theme without id).
  void GetModifyInfo(MModInfoEx& info) const;
  MModInfoExPtr GetModifyInfo() const;
  bool IsReadOnly() const;

  // ---- special article.
  bool GetSpecialArt(SpecialArtType kind, MArticleEx& article) const;
  MArticleExPtr GetSpecialArt(SpecialArtType kind) const;
  void SetSpecialArt(SpecialArtType kind, MArticleEx& article) const;

  // ---- cleaning and maintenance.
  void Clean(IVyxThemeCleanType kind);
  // Hides the expired articles the user created in the current theme.
  static void HideExpiredItems(const MManager* man);
  // Recomputes the discussion-topic mark (property 0x10015) of the theme's articles.
  void MarkDiscTopic() const;

  // ---- backup.
  // Writes a database holding only this theme (its files expected beside it) to
  // the path: no other theme's rows, no server login of another theme, no password
  // digest. 12009 for a theme without id, 12011 (path) when it cannot be written.
  void BackupDba(const CString& target) const;

  // The folder a new theme of that name gets: "My Kelmir" + the name made a safe
  // folder name, with 1, 2, 3 ... appended while the path is taken; with a trailing
  // backslash. Empty when no such folder can lie inside "My Kelmir".
  static CString ChooseNewDataDir(const CString& name);
  // The name as a folder name: no path characters, never empty, ".", "..", or a
  // device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, any case, any extension).
  static CString SafeFolderName(const CString& name);

 protected:
  // Removes the theme's unread marks and its unread query folders.
  void CleanUnread();
  // Marks the change records of the theme's shared visible articles for mobile sync.
  void MarkSharedForMobility();

 private:
  // Creates the new theme's folder and stores it in DataDir (12037 on failure).
  void CreateDataDir();
  // Stores the row and its change record (ModDirty ORed with 1 for a new theme).
  void StoreWithModInfo(bool isNew);
  // The new theme's role, root folder, query folders, relations and settings.
  void InitNewTheme();
  MManagerEx* GetPManEx() const;

  void CleanZD();
  void CleanProblematicItems();
  void ReleaseUnusedMobilML();
  static void HideExpiredItems(const MManager* man, long themeId);
  // Whether this theme is the data manager's current theme.
  bool IsCurrentTheme() const;
};

class MThemeEnum : public IEnumeratorImpl<MThemeEx> {
 public:
  explicit MThemeEnum(const MManager* man = nullptr) : IEnumeratorImpl<MThemeEx>(man) {}
};

class MThemeEnumAdd : public IEnumeratorImpl<MThemeEx> {
 public:
  MThemeEnumAdd() = default;
  void Add(const MThemeEx& theme) { push_back(theme); }
};

KEL_DECLARE_HOLDER(MThemeExPtr, MThemeEx, 1);
KEL_DECLARE_HOLDER(MThemeEnumPtr, MThemeEnum, 1);
KEL_DECLARE_HOLDER(MThemeExP, MThemeEx, 0);

// The themes of a data manager.
class MThemeCol : public MPManHandler {
 public:
  explicit MThemeCol(const MManager* man = nullptr) : MPManHandler(man) {}

  void New(MThemeEx& theme) const;
  MThemeExPtr New() const;
  bool Read(long id, MThemeEx& theme) const;
  // Empty when the theme does not exist.
  MThemeExPtr Read(long id) const;
  // fndName: themes whose Name equals the text; fndGUID: the theme whose change
  // record carries the GUID; any other type: nothing.
  void Find(const CString& text, long findType, MThemeEnum& themes) const;
  MThemeEnumPtr Find(const CString& text, long findType) const;
  void GetEnumerator(MThemeEnum& themes) const;
  MThemeEnumPtr GetEnumerator() const;
  // Logs out of the theme when it is the current one, then deletes it (12009 when
  // it does not exist).
  void Remove(long id, short deleteFolder) const;

 private:
  void FindName(const CString& name, MThemeEnum& themes) const;
  void FindGuid(const CString& guid, MThemeEnum& themes) const;
};

KEL_DECLARE_HOLDER(MThemeColPtr, MThemeCol, 1);

}  // namespace QelDataMan
