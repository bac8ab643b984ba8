// The extended theme: creating a new theme with its folders and content, storing,
// making local, moving the data folder, typed settings, server identity, roles and
// tracking, the special article, cleaning, and the one-theme backup.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Zendex/zddll/zddll.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/CredentialStore.h"
#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/datamanager/Transaction.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/Paths.h"
#include "platform/paths/FileIO.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/sync/SyncEx.h"
#include "platform/dao/DaoValue.h"
#include "platform/paths/Folders.h"

namespace QelDataMan {

namespace {

// The folder name a theme gets when its own name cannot be one.
const char16_t kFallbackFolderName[] = u"Theme";

// Property ids this file reads or writes.
constexpr long kPropFolderView = 72;          // a folder's view kind
constexpr long kPropStartPending = 0x10018;   // a one-time start action is pending
constexpr long kPropSpecialFolder = 0x20008;  // the folder of imported favourites
constexpr long kPropDiscTopic = 0x10015;      // the article is a discussion topic
constexpr long kPropNoDiscTopic = 56;         // above 0: never a discussion topic
constexpr long kPropOutlookID = 0x10001;      // the link to an Outlook item
constexpr long kPropMasterReturn = 0x10012;   // the master copy goes back to the server
constexpr long kPropMasterKeep = 0x10024;     // nonzero: the master copy stays here
constexpr long kPropSyncProblem1 = 0x1001C;   // the synchronisation's problem marks
constexpr long kPropSyncProblem2 = 0x1001E;
constexpr long kPropSyncProblem3 = 0x1001D;

// Setting keys this file reads or writes.
constexpr long kKeyAutoSyncMinutes = 19;
constexpr long kKeyTopFolder = 24;
constexpr long kKeyOutlookCategories = 29;
constexpr long kKeyAdaptiveSync = 32;
constexpr long kKeyMobilitySync = 34;
constexpr long kKeyJustCreated = 39;
constexpr long kKeyIndexRebuilt = 42;

// The special views a new theme gets a query folder of, with the rectangle of the
// folder on the theme map, in the order the folders are made.
enum : long { kViewNewModified = 33110, kViewUnread = 33105, kViewRecentlyUsed = 33049 };
const struct {
  long view;
  const char16_t* rectangle;
} kQueryFolders[] = {
    {kViewNewModified, u"3,  209,263,370"},
    {kViewUnread, u"272,6,  545,199"},
    {kViewRecentlyUsed, u"272,209,545,370"},
};

// Kinds whose articles the Outlook link keeps: comments, tasks, events, contacts.
constexpr long kOutlookKinds = queryComments | queryTasks | queryEvents | queryContacts;
// Every kind, versions included.
constexpr long kAllKindsWithVersions = queryAllTypes | queryVersions;
// The children of a folder, hidden ones included.
constexpr long kFolderChildren = queryRelReferedBy | queryHidden | queryFolders;

[[noreturn]] void ThrowCopyFailed(const CString& target) {
  throw QelErrDataMan(12011, static_cast<const _com_error*>(nullptr), target.GetString());
}

// Two texts naming the same folder: the same text without regard to case and
// trailing separators, or the same path after normalisation.
bool IsSameFolder(const CString& a, const CString& b) {
  if (CFile::IsEqualDirPath(a, b)) return true;
  const std::string pa = kel::ToPosixPath(a), pb = kel::ToPosixPath(b);
  return !pa.empty() && !pb.empty() && kel::NormalizePath(pa) == kel::NormalizePath(pb);
}

// A device name of Windows: the part before the first dot (trailing blanks
// ignored) is CON, PRN, AUX, NUL, COM1-COM9 or LPT1-LPT9, in any case.
bool IsDeviceName(const CString& name) {
  CString base = name;
  const int dot = base.Find(u'.');
  if (dot >= 0) base = base.Left(dot);
  base.TrimRight();
  base.MakeUpper();
  if (base == u"CON" || base == u"PRN" || base == u"AUX" || base == u"NUL") return true;
  return base.GetLength() == 4 && (base.Left(3) == u"COM" || base.Left(3) == u"LPT") && base[3] >= u'1' &&
         base[3] <= u'9';
}

// A new hidden folder of the theme, stored with its change record.
void StoreNewHiddenFolder(MArticleEx& folder, long themeId, const CString& title) {
  folder.InitLocalNew(queryFolders, themeId);
  folder.SetTitle(title);
  folder.SetHidden(hdnHidden);
  folder.UpdateModDirtyRules();
}

// Runs a statement of the table with a condition on the theme appended.
long ExecuteInTheme(const MManager* man, QueryConst n, std::initializer_list<SqlArg> args) {
  MRecord rec(DatabaseOf(man));
  return rec.Execute(BuildStatement(GetStatement(n) + u" AND ArtTheme=%d", args, true));
}

// A fresh private folder inside folder (POSIX); empty when none can be made.
std::string MakeWorkFolder(const std::string& folder) {
  std::string pattern = folder + "/.KelmirBackupXXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  return mkdtemp(buffer.data()) ? std::string(buffer.data()) : std::string();
}

// Removes the journal files of a database file; with the file itself as well.
void RemoveDatabaseFiles(const std::string& path, bool withFile = true) {
  for (const char* suffix : {"-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
  if (withFile) ::unlink(path.c_str());
}

// A consistent copy of the database file from (also while it is open) in the new
// file to, without free pages; false when the engine fails.
bool CompactInto(const MDatabase* db, const std::string& from, const std::string& to) {
  const auto& engine = db->GetEngine();
  if (!engine) return false;
  try {
    engine->CompactDatabase(CString::FromUtf8(from), CString::FromUtf8(to));
  } catch (const kel::dao::DaoError&) {
    return false;
  }
  return true;
}

// Whether the two paths name one existing file.
bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat sa{}, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The rows of a backup copy that belong to no theme or to another one; run after
// the other themes were deleted. %d is the kept theme.
const char16_t* const kForeignRows[] = {
    u"DELETE FROM Setting WHERE Theme<>%d OR Theme IS NULL",
    u"DELETE FROM ModInfo WHERE ModThemeID<>%d OR ModThemeID IS NULL",
    u"DELETE FROM Article WHERE ArtTheme<>%d OR ArtTheme IS NULL",
    u"DELETE FROM ArtPropertyValue WHERE ArtID NOT IN (SELECT ArtID FROM Article)",
    u"DELETE FROM DocInfo WHERE ArtID NOT IN (SELECT ArtID FROM Article)",
    u"DELETE FROM Relation WHERE ArtID1 NOT IN (SELECT ArtID FROM Article) OR "
    u"(ArtID2 IS NOT NULL AND ArtID2 NOT IN (SELECT ArtID FROM Article))",
    u"DELETE FROM Role WHERE RoleID>99 AND (RoleTheme<>%d OR RoleTheme IS NULL)",
    u"DELETE FROM GroupRole WHERE [Group] NOT IN (SELECT RoleID FROM Role) OR "
    u"Member NOT IN (SELECT RoleID FROM Role)",
    u"DELETE FROM Permission WHERE ArtID NOT IN (SELECT ArtID FROM Article) OR "
    u"RoleID NOT IN (SELECT RoleID FROM Role)",
    u"DELETE FROM Category WHERE CatTheme>0 AND CatTheme<>%d",
    u"DELETE FROM CatAssign WHERE ArtID NOT IN (SELECT ArtID FROM Article) OR "
    u"CatID NOT IN (SELECT CatID FROM Category)",
    u"DELETE FROM EntPropertyValue WHERE (EntType=1 AND EntID NOT IN (SELECT ArtID FROM Article)) OR "
    u"(EntType=4 AND EntID NOT IN (SELECT CatID FROM Category)) OR "
    u"(EntType=8 AND EntID NOT IN (SELECT RoleID FROM Role)) OR (EntType=9 AND EntID<>%d)",
    // The user's own busy plan is no part of a theme.
    u"DELETE FROM BusyPlan",
    u"DELETE FROM BusCaseStep WHERE CaseArtID NOT IN (SELECT ArtID FROM Article)",
    u"DELETE FROM BusTaskTemplate WHERE CaseArtID NOT IN (SELECT ArtID FROM Article)",
    u"DELETE FROM BusSubstitute WHERE RoleID NOT IN (SELECT RoleID FROM Role WHERE RoleTheme=%d) OR "
    u"SubstRoleID NOT IN (SELECT RoleID FROM Role WHERE RoleTheme=%d)",
    // Accounts and instant members: only the people who have a role in the theme.
    u"DELETE FROM InstantMember WHERE AccountID NOT IN "
    u"(SELECT AccountID FROM Role WHERE RoleTheme=%d AND AccountID IS NOT NULL)",
    u"DELETE FROM Account WHERE AccountID NOT IN "
    u"(SELECT AccountID FROM Role WHERE RoleTheme=%d AND AccountID IS NOT NULL)",
    // The background manager's theme choice, when it is another theme.
    u"UPDATE Properties SET PropValueL=0 WHERE PropID=16 AND PropValueL<>%d",
    // No password digest stays in any column.
    u"UPDATE Themes SET Password=Null",
    u"UPDATE Servers SET Password=Null",
};

// Leaves in the copy only what belongs to the theme (see BackupDba).
void KeepOnlyTheme(MManager& copy, long themeId, const CString& themeServer) {
  std::vector<long> themes;
  copy.EnumThemes(themes);
  for (long id : themes) {
    if (id == themeId) continue;
    MTheme other(&copy);
    if (other.Read(id)) other.Delete(0);
  }

  MRecord rec(copy.GetDatabase());
  rec.Execute(BoundSql{CString(u"UPDATE Themes SET DataDir=? WHERE ThemeID=?"),
                       {kel::dao::Value::Text(CString(u".\\")), kel::dao::Value::Long(themeId)}});
  for (const char16_t* format : kForeignRows) {
    CString sql(format);
    sql.Replace(u"%d", sitoa(static_cast<int>(themeId)));
    rec.Execute(sql);
  }

  // Server accounts: only the theme's own server stays, the default server then
  // being that one (or none).
  CString wanted = themeServer;
  MakeComparableQelServer(wanted);
  std::vector<long> dropped;
  long kept = 0;
  if (rec.ExecQuery(CString(u"SELECT ServerID, Server FROM Servers ORDER BY ServerID"))) {
    do {
      CString server = rec.GetString(u"Server");
      MakeComparableQelServer(server);
      const long id = rec.GetLong(u"ServerID");
      if (!wanted.IsEmpty() && server == wanted) {
        if (kept == 0) kept = id;
      } else {
        dropped.push_back(id);
      }
    } while (rec.MoveNext());
  }
  for (long id : dropped) {
    CString sql;
    sql.Format(u"DELETE FROM Servers WHERE ServerID=%d", static_cast<int>(id));
    rec.Execute(sql);
  }
  const long defaultServer = copy.GetDefServer();
  if (defaultServer != kept && std::find(dropped.begin(), dropped.end(), defaultServer) != dropped.end())
    copy.PutProp(propDefServer, kept);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction.

MThemeEx::MThemeEx(const MThemeBinder& row, const MManager* man) : MTheme(row, man) { LoadPassword(); }

MThemeEx::MThemeEx(const MRecordImpl<MThemeBinder, 9, 1>& record)
    : MTheme(static_cast<const MThemeBinder&>(record), record.GetPMan()) {}

MManagerEx* MThemeEx::GetPManEx() const {
  MManagerEx* man = dynamic_cast<MManagerEx*>(GetPManNC());
  if (!man) ThrowDataMan(12046);
  return man;
}

bool MThemeEx::IsCurrentTheme() const {
  const MManager* man = GetPMan();
  return ThemeID > 0 && man->IsLoggedToTheme() && man->GetCurrentThemeID() == ThemeID;
}

bool MThemeEx::IsReadOnly() const { return GetPMan()->IsReadOnly(); }

// ---------------------------------------------------------------------------
// Storing and creating.

CString MThemeEx::SafeFolderName(const CString& name) {
  CString folder = CFile::CorrectFileName(name);
  if (folder.IsEmpty() || folder == u"." || folder == u".." || IsDeviceName(folder))
    return CString(kFallbackFolderName);
  return folder;
}

CString MThemeEx::ChooseNewDataDir(const CString& name) {
  // The safe name is one plain component, so the base lies in "My Kelmir" as
  // written; any entry at a path takes it, also a link that leads elsewhere.
  const CString root = MakeMyKelmirPath();
  const CString base = kel::AppendPath(root, SafeFolderName(name));
  CString candidate = base;
  for (int n = 1; kel::EntryExists(kel::ToPosixPath(candidate)); ++n) {
    if (n == 100000) return CString();
    candidate = base + sitoa(n);
  }
  if (!kel::IsPathInside(root, candidate)) return CString();
  return candidate + u"\\";
}

void MThemeEx::CreateDataDir() {
  // The team's documents and the full-text index of them are the user's alone
  // (0700, as the settings); the index library writes its files inside System.
  const CString folder = ChooseNewDataDir(Name);
  if (folder.IsEmpty() || !kel::IsPathInside(MakeMyKelmirPath(), folder) ||
      !kel::MakeDirs(kel::ToPosixPath(folder), 0700))
    ThrowDataMan(12037);
  DataDir = folder;
  if (!kel::MakeDirs(kel::ToPosixPath(GetThemeSysDir()), 0700)) ThrowDataMan(12037);
}

void MThemeEx::StoreWithModInfo(bool isNew) {
  MTheme::Update();
  UpdateModInfo(GetPMan(), ThemeID, ThemeID, entTheme, isNew ? mdArticle : mdEmpty, modifyCreated);
}

void MThemeEx::Update() {
  MManager* man = GetPManNC();
  if (ThemeID > 0) {
    StoreWithModInfo(false);
    // The data manager's own copy of its current theme follows the stored row.
    if (IsCurrentTheme()) man->ReadCurrThemeData();
    return;
  }

  GetPManEx();  // the content of a new theme needs the front ends' data manager
  const CString formerDir = DataDir;
  CreateDataDir();  // stays on disk whatever follows
  const bool wasLogged = man->IsLoggedToTheme();
  const long formerTheme = wasLogged ? man->GetCurrentThemeID() : 0;
  try {
    MTransaction transaction(man);
    StoreWithModInfo(true);
    man->Login(ThemeID, false);
    InitNewTheme();
    StoreWithModInfo(false);
    MModInfo::SetModinfoDirty(man, ThemeID, mdEmpty, entTheme, modifyCreated);
    transaction.Commit();
  } catch (...) {
    // The transaction took every row of the theme back: the object is new again,
    // the data manager logged in as before.
    const long failed = ThemeID;
    ThemeID = 0;
    DataDir = formerDir;
    CleanCurrentRoles();
    try {
      if (failed > 0) CCredentialStore::Remove(DatabaseOf(man)->GetName(), kThemesTable, failed);
    } catch (...) {
      LogCaughtError("theme: removing the password of a theme not created");
    }
    try {
      if (wasLogged)
        man->Login(formerTheme, false);
      else
        man->Logout(false);
    } catch (...) {
      man->Logout(false);
    }
    throw;
  }
}

void MThemeEx::InitNewTheme() {
  MManager* man = GetPManNC();
  const MManagerEx* manEx = GetPManEx();

  // The user's own role; its second store records the role itself as modifier.
  MRoleRecord role(man);
  role.MakeDefRoleForLocalTheme(ThemeID);
  role.Update(mdArticle);
  CleanCurrentRoles();
  man->GetCurrentTheme()->CleanCurrentRoles();
  role.Update(mdArticle);
  const long roleId = role.GetRoleID();

  MModInfo themeInfo(man);
  themeInfo.Read(ThemeID, ThemeID, entTheme, modifyCreated, true);
  themeInfo.ModCreator = static_cast<LONG>(roleId);
  themeInfo.ModUpdator = static_cast<LONG>(roleId);
  themeInfo.Store();
  MModInfo::SetModinfoDirty(man, roleId, mdEmpty, entRole, modifyCreated);

  // The root folder: the theme map.
  MArticleEx root(man);
  StoreNewHiddenFolder(root, ThemeID, CStringResource(2065));
  root.PutValue(kPropFolderView, 1L);
  root.PutValue(kPropStartPending, 1L);
  root.UpdateModDirtyRules();

  // The query folders of the special views.
  long folders[std::size(kQueryFolders)];
  for (size_t i = 0; i < std::size(kQueryFolders); ++i) {
    auto query = SpecialViewsData::GetXMLQueryByViewID(kQueryFolders[i].view, manEx);
    MArticleEx folder(man);
    StoreNewHiddenFolder(folder, ThemeID, query->m_strCaption);
    folder.PutValue(propQueryXML, query->m_strXMLQuery);
    folder.UpdateModDirtyRules();
    folders[i] = folder.GetID();
  }

  MArticleBase::CreateRelation(man, root.GetID(), 0, relRoot, CString());
  for (size_t i = 0; i < std::size(kQueryFolders); ++i)
    MArticleBase::CreateRelation(man, root.GetID(), folders[i], relReferedBy, CString(kQueryFolders[i].rectangle));

  man->PutThemeSetting(ThemeID, kKeyAutoSyncMinutes, CString(u"30"));
  man->PutThemeSetting(ThemeID, kKeyAdaptiveSync, CString(u"1"));
  man->PutThemeSetting(ThemeID, kKeyTopFolder, root.GetID());
  man->PutThemeSetting(ThemeID, kKeyJustCreated, CString(u"1"));
}

void MThemeEx::MakeLocal() {
  const MManager* man = GetPMan();
  MTransaction transaction(man);
  MThemeBinder::MakeLocal();
  Update();
  MRecord rec(DatabaseOf(man));
  rec.ExecuteStat(89, static_cast<long>(ThemeID), static_cast<long>(entPermission));
  rec.ExecuteStat(107, static_cast<long>(ThemeID));
  rec.ExecuteStat(89, static_cast<long>(ThemeID), static_cast<long>(entRole));
  rec.ExecuteStat(34, static_cast<long>(ThemeID));
  transaction.Commit();
}

void MThemeEx::SetDataDirUser(const CString& folder) {
  if (folder.IsEmpty() || IsSameFolder(folder, GetDataDir())) return;
  const MManager* man = GetPMan();
  MTransaction transaction(man);
  // Links relative to the old folder become absolute, so that the documents keep
  // pointing at their files there. A link that leads out of the folder names no
  // file and is left as it is.
  MRecord docs(DatabaseOf(man));
  if (docs.ExecQuery(54, static_cast<long>(ThemeID))) {
    do {
      MDocInfoBase doc(man);
      docs.BindGet(static_cast<MDocInfoBinder&>(doc).GetBindData(), MDocInfoBinder::GetBindMap());
      doc.SetReadThemePathFromDba();
      const CString link = doc.GetDocLink();
      if (link.IsEmpty() || link.CompareNoCase(doc.GetFileName()) == 0) continue;
      doc.SetFileName(link);
      doc.Update(ThemeID, nullptr, false);
    } while (docs.MoveNext());
  }
  DataDir = folder;
  Update();
  transaction.Commit();
}

void MThemeEx::SetFlagsUser(GroupFlags flags) {
  const long bits = flags & gfGroupFlagsUserSet;
  Flags |= static_cast<LONG>(bits);
  if (IsCurrentTheme()) GetPMan()->GetCurrentTheme()->SetFlags(Flags);
  if (bits != 0) SetSettingL(kKeyMobilitySync, 1);
}

// ---------------------------------------------------------------------------
// Settings.

CString MThemeEx::GetSetting(long key) const { return GetPMan()->GetThemeSettingT(ThemeID, key); }

void MThemeEx::SetSetting(long key, const CString& text) { GetPMan()->PutThemeSetting(ThemeID, key, text); }

long MThemeEx::GetSettingL(long key, long def) const { return GetPMan()->GetThemeSettingTL(ThemeID, key, def); }

void MThemeEx::SetSettingL(long key, long value) {
  if (key == kKeyMobilitySync && value == 1 && GetSettingL(kKeyMobilitySync) != 1) MarkSharedForMobility();
  if (key == 74 && value != 0 && GetSettingL(74) != 1) CleanUnread();
  GetPMan()->PutThemeSetting(ThemeID, key, value);
}

double MThemeEx::GetSettingDate(long key) const {
  CString text = GetSetting(key);
  if (text.IsEmpty()) return 0.0;
  return CDateTimeISO(text.GetString());
}

void MThemeEx::SetSettingDate(long key, double localDate) {
  SetSetting(key, localDate == 0.0 ? CString() : CDateTimeISO(localDate).FormatISO());
}

void MThemeEx::MarkSharedForMobility() {
  const MManager* man = GetPMan();
  MRecord articles(DatabaseOf(man));
  CString sql;
  sql.Format(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtShareType>0 AND "
             u"(ArtHidden IS NULL OR ArtHidden NOT IN (1, 2, 3, 4, 5, 7))",
             static_cast<int>(ThemeID));
  if (!articles.ExecQuery(sql)) return;
  do {
    MModInfo info(man);
    if (info.Read(articles.GetLong(0), ThemeID, entArticle, modifyCreated, true) &&
        !(info.GetDirty() & mdMobilProps)) {
      info.AddDirty(mdMobilProps);
      info.Store();
    }
  } while (articles.MoveNext());
}

bool MThemeEx::IsLocalSyncNeed() const {
  if (!GetSetting(kKeyOutlookCategories).IsEmpty()) return true;
  MRecord rec(DatabaseOf(GetPMan()));
  return rec.ExecQuery(53, kPropOutlookID, QueryArtTypeThemeToSQL(ThemeID, kOutlookKinds));
}

// ---------------------------------------------------------------------------
// Server and synchronisation.

void MThemeEx::SetServerUser(long serverId) {
  MServerEx server(GetPMan());
  if (serverId > 0) MServerCol(GetPMan()).Read(serverId, server);
  m_ident.SetServer(server.GetServer());
  m_ident.SetLoginPass(server.GetLogin(), server.GetPassword());
}

void MThemeEx::SetServerUser(const CString& server) {
  m_ident.SetServer(server.IsEmpty() ? GetPMan()->GetDefServerStr() : server);
}

CString MThemeEx::GetServerFull() const {
  CString address = GetServer();
  return SyncEx::GetHttpServer(address);
}

void MThemeEx::PublishTheme(const CString& name, long serverId) {
  const MManager* man = GetPMan();
  if (!IsCurrentTheme()) ThrowDataMan(12045);
  MRecord rec(DatabaseOf(man));
  if (rec.ExecQuery(91, static_cast<long>(ThemeID)) && rec.GetLong(0) > 0) ThrowDataMan(12044);
  MServer server(man);
  if (serverId <= 0 || !server.Read(serverId))
    throw QelErrDataMan(12010, static_cast<const _com_error*>(nullptr), u"Servers", static_cast<int>(serverId));
  SyncEx(man).PublishTheme(*this, server, name);
}

void MThemeEx::InviteUser(const CString& addresses, const CString& text1, const CString& text2) {
  SyncEx(GetPMan()).InviteUser(*this, addresses, text1, text2);
}

CString MThemeEx::GetOnlineKey() const { return SyncEx(GetPMan()).GetOnlineKey(); }

// ---------------------------------------------------------------------------
// Roles and tracking.

void MThemeEx::GetCurrentRole(MRoleEx& role) { role.Initialize(GetPMan(), GetCurrentRoleID()); }

MRoleExPtr MThemeEx::GetCurrentRole() {
  MRoleExPtr p;
  p.Renew();
  GetCurrentRole(*p.CheckInitialized());
  return p;
}

void MThemeEx::GetThemeRole(MRoleEx& role) const { role.InitDefGroupRole(GetPMan(), ThemeID); }

MRoleExPtr MThemeEx::GetThemeRole() const {
  MRoleExPtr p;
  p.Renew();
  GetThemeRole(*p.CheckInitialized());
  return p;
}

void MThemeEx::GetModifyInfo(MModInfoEx& info) const {
  if (ThemeID <= 0) ThrowDataMan(12009);
  info.Initialize(GetPMan(), ThemeID, entTheme);
}

MModInfoExPtr MThemeEx::GetModifyInfo() const {
  MModInfoExPtr p;
  p.Renew();
  GetModifyInfo(*p.CheckInitialized());
  return p;
}

// ---------------------------------------------------------------------------
// The special article.

bool MThemeEx::GetSpecialArt(SpecialArtType kind, MArticleEx& article) const {
  if (kind != satUrlFavorFolder) return false;
  const MManager* man = GetPMan();
  MRecord rec(DatabaseOf(man));
  if (!rec.ExecQuery(15, static_cast<long>(ThemeID), kPropSpecialFolder, CString(u"PropValueL<>0"))) return false;
  MArticleBinder row;
  rec.BindGet(row.GetBindData(), MArticleBinder::GetBindMap());
  article = MArticleEx(row, man);
  return true;
}

MArticleExPtr MThemeEx::GetSpecialArt(SpecialArtType kind) const {
  MArticleExPtr p;
  p.Renew();
  if (!GetSpecialArt(kind, *p.CheckInitialized())) p.Free();
  return p;
}

void MThemeEx::SetSpecialArt(SpecialArtType kind, MArticleEx& article) const {
  if (kind != satUrlFavorFolder) return;
  article.PutValue(kPropSpecialFolder, 1L);
  article.Update();
}

// ---------------------------------------------------------------------------
// Cleaning.

void MThemeEx::Clean(IVyxThemeCleanType kind) {
  switch (kind) {
    case tctZD: CleanZD(); break;
    case tctProblematicItems: CleanProblematicItems(); break;
    case tctHideExpiredItems: HideExpiredItems(GetPMan(), ThemeID); break;
    case tctReleaseUnusedMobilML: ReleaseUnusedMobilML(); break;
    case tctUnread: CleanUnread(); break;
    default: break;
  }
}

void MThemeEx::CleanZD() {
  try {
    GetZDIndexer()->Clear();
  } catch (const ZDException&) {
    CloseZDIndexer();
    ThrowDataMan(12025);
  }
  // Closed again: the emptied index reaches the disk and the folder is free for
  // the indexer that fills it anew.
  CloseZDIndexer();
  SetSetting(kKeyIndexRebuilt, CDateTime().Format());
  MRecord rec(DatabaseOf(GetPMan()));
  rec.ExecuteStat(49, static_cast<long>(ThemeID), static_cast<long>(propLastIndexed), CString());
}

void MThemeEx::CleanProblematicItems() {
  CString ids;
  ids.Format(u"%d,%d,%d", static_cast<int>(kPropSyncProblem1), static_cast<int>(kPropSyncProblem2),
             static_cast<int>(kPropSyncProblem3));
  MRecord rec(DatabaseOf(GetPMan()));
  rec.ExecuteStat(50, static_cast<long>(ThemeID), ids);
}

void MThemeEx::HideExpiredItems(const MManager* man) { HideExpiredItems(man, man->GetCurrentThemeID()); }

void MThemeEx::HideExpiredItems(const MManager* man, long themeId) {
  ExecuteInTheme(man, 33, {static_cast<long>(hdnExpired), CurrentRoleOfTheme(man, themeId), themeId});
}

void MThemeEx::ReleaseUnusedMobilML() {
  ExecuteInTheme(GetPMan(), 187,
                 {kPropMasterReturn, GetCurrentRoleID(), kPropMasterReturn, kPropMasterKeep, static_cast<long>(ThemeID)});
}

void MThemeEx::CleanUnread() {
  const MManager* man = GetPMan();
  MRecord rec(DatabaseOf(man));
  rec.ExecuteStat(46, static_cast<long>(propUnread), static_cast<long>(ThemeID));

  // The query folders of the unread view on the theme's top folder go as well. The
  // top folder is the current theme's: another theme's map is left alone.
  if (!IsCurrentTheme()) return;
  MArticleEx top(man);
  if (!CFolder::GetDefaultThemeTop(man, top) || top.ArtTheme != ThemeID) return;
  const CString unreadQuery = SpecialViewsData::GetXMLQueryByViewID(kViewUnread, GetPManEx())->m_strXMLQuery;
  MArticleCol children(man, kFolderChildren, top.GetID());
  MArticleEnum folders(man);
  children.GetEnumerator(folders);
  for (const MArticleEx& folder : folders.GetItems()) {
    CQuery query(man);
    query.ReadQuery(folder.GetID());
    if (query.GetXMLQuery() == unreadQuery && (folder.GetUserPermission(0) & prmDelete))
      children.Remove(folder.GetID(), 1);
  }
}

void MThemeEx::MarkDiscTopic() const {
  MRecord rec(DatabaseOf(GetPMan()));
  rec.ExecuteStat(49, static_cast<long>(ThemeID), kPropDiscTopic, CString());
  const CString filter = QueryArtTypeThemeToSQL(ThemeID, kAllKindsWithVersions);
  rec.ExecuteStat(172, kPropDiscTopic, filter, filter, kPropNoDiscTopic, filter);
}

// ---------------------------------------------------------------------------
// The one-theme backup.
//
// The copy is taken from the database this theme lives in, as a consistent
// snapshot; the other themes are deleted in it, then every row that belongs to no
// theme or to another one (settings, change records, articles and their rows,
// roles, categories, entity values, business rows, the busy plan, accounts and
// instant members of people without a role in the theme, server accounts other
// than the theme's own server), and no password digest stays in any column. The
// result is compacted into a new file, so that nothing deleted can be read from its
// free pages, and put in place of the target whole. The credential store keeps no
// digest for the target's path.

void MThemeEx::BackupDba(const CString& target) const {
  if (ThemeID <= 0) ThrowDataMan(12009);
  const MManager* man = GetPMan();
  const MDatabase* db = DatabaseOf(man);
  const CString source = db->GetName();
  const std::string targetPath = kel::ToPosixPath(target);
  std::string canonicalTarget, canonicalSource;
  if (source.IsEmpty() || targetPath.empty() || !kel::CanonicalPath(targetPath, &canonicalTarget) ||
      !kel::CanonicalPath(kel::ToPosixPath(source), &canonicalSource))
    ThrowCopyFailed(target);
  // The copy never takes the place of the database it is made from.
  if (canonicalTarget == canonicalSource || IsSameFile(canonicalTarget, canonicalSource)) ThrowCopyFailed(target);

  const std::string folder = std::filesystem::path(canonicalTarget).parent_path().string();
  if (!kel::MakeDirs(folder)) ThrowCopyFailed(target);
  const std::string work = MakeWorkFolder(folder);
  if (work.empty()) ThrowCopyFailed(target);
  const std::string snapshot = work + "/snapshot.mdb", result = work + "/result.mdb";
  auto cleanUp = [&] {
    RemoveDatabaseFiles(snapshot);
    RemoveDatabaseFiles(result);
    ::rmdir(work.c_str());
  };

  try {
    if (!CompactInto(db, canonicalSource, snapshot)) ThrowCopyFailed(target);
    {
      MManager copy;
      copy.Open(CString::FromUtf8(snapshot));
      KeepOnlyTheme(copy, ThemeID, GetServer());
      copy.Logout(true);
    }
    if (!CompactInto(db, snapshot, result)) ThrowCopyFailed(target);
    // A journal left beside the target by an earlier file would be applied to the copy.
    RemoveDatabaseFiles(canonicalTarget, false);
    if (::rename(result.c_str(), canonicalTarget.c_str()) != 0) ThrowCopyFailed(target);
    CCredentialStore::RemoveDatabase(CString::FromUtf8(snapshot));
    CCredentialStore::RemoveDatabase(CString::FromUtf8(canonicalTarget));
  } catch (...) {
    cleanUp();
    throw;
  }
  cleanUp();
}

}  // namespace QelDataMan
