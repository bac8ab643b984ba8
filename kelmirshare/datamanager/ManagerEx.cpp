#include "kelmirshare/datamanager/ManagerEx.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/CredentialStore.h"
#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/MDatabase.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/Transaction.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/Sync.h"
#include "kelmirshare/sync/SyncEx.h"
#include "platform/dao/Dao.h"
#include "platform/paths/FileIO.h"
#include "platform/time/Clock.h"

namespace QelDataMan {

using KelmirShare::QelErrDataManBuildMsg;

namespace {

constexpr DWORD kCreatingWaitMs = 5000;
const char16_t kDataPathValue[] = u"DefaultDataPath";
// The folder below the data folder that holds the database (as MakeMyKelmirPath).
const char16_t kMyKelmirFolder[] = u"My Kelmir";
constexpr long kCopyOfTitleText = 2219;
// Days a database file stays uncompacted under LogoutType 1.
constexpr long kCompactAfterDays = 3;

std::function<bool(CompactStep)>& CompactHook() {
  static std::function<bool(CompactStep)> hook;
  return hook;
}

// False when the test hook makes the step fail.
bool StepAllowed(CompactStep step) {
  const auto& hook = CompactHook();
  return !hook || hook(step);
}

void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

// Opens the database file exclusively and closes it again: raises the engine's error
// while another program (or another data manager of this one) has it open. Closing
// that last connection also writes the file's pending log into it, so the file alone
// is then the whole database.
void CheckNotInUse(const CString& path) {
  if (!CFile(path).IsFileExists()) return;
  kel::dao::DBEngine engine;
  auto workspace = engine.CreateWorkspace(CString(), CString(u"Admin"), CString());
  auto db = workspace->OpenDatabase(path, kel::dao::dbExclusive, CFile(path).IsReadOnly());
  db->Close();
}

// When a database file was made: the compaction that replaced it writes the date into
// a file beside it, together with the identity (device and inode) of the file it
// wrote, because Linux keeps no settable creation time. A database file that is not
// the one recorded (never compacted, copied, restored) has the file system's own
// creation time.
std::string CreatedFileOf(const std::string& database) { return database + ".created"; }

void WriteCreatedDate(const std::string& database, double date) {
  struct stat st{};
  if (::stat(database.c_str(), &st) != 0) return;
  char text[96];
  std::snprintf(text, sizeof text, "%llu %llu %.9f\n", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino), date);
  // A date that cannot be written only makes the next compaction come sooner.
  kel::WriteFileReplacing(CreatedFileOf(database), text, 0600);
}

bool ReadCreatedDate(const std::string& database, double* date) {
  struct stat st{};
  std::string text;
  if (::stat(database.c_str(), &st) != 0 || !kel::ReadWholeFile(CreatedFileOf(database), &text, 256)) return false;
  unsigned long long dev = 0, ino = 0;
  if (std::sscanf(text.c_str(), "%llu %llu %lf", &dev, &ino, date) != 3) return false;
  return dev == static_cast<unsigned long long>(st.st_dev) && ino == static_cast<unsigned long long>(st.st_ino);
}

// The full path of a folder with its trailing separator; empty for a path that names
// no folder here.
CString FullFolderPath(const CString& folder) {
  std::string posix = kel::ToPosixPath(folder);
  if (posix.empty()) return CString();
  posix = kel::NormalizePath(posix);
  if (posix.back() != '/') posix += '/';
  return kel::FromPosixPath(posix);
}

// The articles of the rows, by id, in the order of the rows.
std::vector<long> ArticleIdsOf(const MManager* man, const BoundSql& sql) {
  std::vector<long> ids;
  MRecord rec(man->GetDatabase());
  if (!rec.ExecQuery(sql)) return ids;
  do {
    ids.push_back(rec.GetLong(u"ArtID"));
  } while (rec.MoveNext());
  return ids;
}

}  // namespace

// ---------------------------------------------------------------------------
// Log-in and log-out.

void MManagerEx::Login(long themeId, bool storeLastUsed) {
  if (themeId == -2) {
    const_cast<MDatabase*>(GetDatabase())->LoadDBEngine();
    return;
  }
  MManager::Login(themeId, storeLastUsed);
  if (storeLastUsed) FillLastUsed(themeId);
}

void MManagerEx::Logout(long type) {
  CString path;
  if (type & (ltCompactMDB | ltCompactMDBObl)) path = GetDatabase()->GetName();
  MManager::Logout((type & (ltCompactMDB | ltCompactMDBObl | ltFullClose)) != 0);
  MDatabase* db = const_cast<MDatabase*>(GetDatabase());
  try {
    if (!path.IsEmpty()) {
      if (type & ltCompactMDBObl) {
        LogoutCompact(path);
      } else {
        const long today = static_cast<long>(kel::OleNowLocal());
        const long made = static_cast<long>(GetDbaCreateTime(path));
        if (today - made > kCompactAfterDays) LogoutCompact(path);
      }
    }
  } catch (...) {
    // A compaction that failed does not keep the engine loaded.
    if (type & ltFullClose) db->CloseEngine();
    throw;
  }
  if (type & ltFullClose) db->CloseEngine();
}

void MManagerEx::SetCompactStepHook(std::function<bool(CompactStep)> hook) { CompactHook() = std::move(hook); }

// Replaces the closed database file by a compacted copy so that the file's name always
// names a complete database: the copy is written beside it (".compress"), the file
// gets a second name (the backup), the copy takes the file's name in one rename, and
// the backup name goes. A step that fails undoes the ones before it: the original
// keeps (or gets back) its name and the copy is removed. Runs under the creation
// mutex, and only while no other program has the file open.
void MManagerEx::LogoutCompact(const CString& path) {
  CMutex mutex(kThemesCreatingMutex);
  CMutexLocker lock(mutex, kCreatingWaitMs);
  if (!lock.IsLocked()) ThrowDataMan(12024);

  const std::string file = kel::ToPosixPath(path);
  const std::string target = file + ".compress", backup = file + ".compact-old";
  if (file.empty()) return;
  // What an interrupted compaction left: the file's own name always names the whole
  // database, so these names hold nothing that is needed.
  if (kel::EntryExists(file)) {
    RemoveFile(target);
    RemoveFile(backup);
  }
  try {
    CheckNotInUse(path);
  } catch (const kel::dao::DaoError& e) {
    ThrowDataMan(12000, e);
  }

  MDatabase* db = const_cast<MDatabase*>(GetDatabase());
  const CString targetPath = kel::FromPosixPath(target);
  try {
    if (!StepAllowed(CompactStep::Compact)) ThrowDataMan(12000);
    if (!db->CompactDatabase(path, targetPath)) return;
  } catch (...) {
    RemoveFile(target);
    throw;
  }
  kel::SyncToDisk(target);

  if (!StepAllowed(CompactStep::Backup) || ::link(file.c_str(), backup.c_str()) != 0) {
    RemoveFile(target);
    return;
  }
  // A log file of the database that is not empty belongs to a program that opened it
  // meanwhile: its changes would be applied to the wrong file.
  struct stat log{};
  const bool logPending = ::stat((file + "-wal").c_str(), &log) == 0 && log.st_size > 0;
  if (logPending || !StepAllowed(CompactStep::Replace) || ::rename(target.c_str(), file.c_str()) != 0) {
    RemoveFile(backup);
    RemoveFile(target);
    return;
  }
  kel::SyncToDisk(kel::ParentFolder(file));
  if (!StepAllowed(CompactStep::DropBackup) || ::unlink(backup.c_str()) != 0) {
    // Back to the original; when even that fails the compacted copy stays in place,
    // which is a whole database as well.
    if (StepAllowed(CompactStep::Restore) && ::rename(backup.c_str(), file.c_str()) == 0)
      kel::SyncToDisk(kel::ParentFolder(file));
    return;
  }
  kel::SyncToDisk(kel::ParentFolder(file));
  // The next compaction under LogoutType 1 waits another 3 days.
  WriteCreatedDate(file, kel::OleNowLocal());
}

void MManagerEx::Open(const char16_t* path) {
  try {
    MManager::Open(path);
    MRecord rec(GetDatabase());
    if (rec.ExecQueryStat(149)) MManager::Login(rec.GetLong(u"ThemeID"), false);
  } catch (const _com_error& e) {
    // A file from outside whose rows lack what a theme needs (a damaged or foreign
    // database: its theme row, its properties) holds no theme to open: the caller
    // shows the data store's error instead of the engine's escaping it, and the file
    // is closed again.
    MManager::Logout(true);
    throw QelErrDataMan(msgNoSuchObject, &e, u"");
  } catch (...) {
    // Any other failure (a theme row whose id is no theme's, the engine's error)
    // closes the file as well: left open, it would stay the manager's database and
    // the next opening of the path would take it as opened.
    MManager::Logout(true);
    throw;
  }
}

bool MManagerEx::GetCurrentTheme(MThemeEx& theme) const {
  if (!IsLoggedToTheme()) return false;
  theme = MThemeEx(*MManager::GetCurrentTheme());
  theme.MPManHandler::Initialize(this);
  return true;
}

MThemeExPtr MManagerEx::GetCurrentTheme() {
  MThemeExPtr p(new MThemeEx(this));
  if (!GetCurrentTheme(*p)) p.Free();
  return p;
}

bool MManagerEx::IsCurrRoleCatAdim() const {
  try {
    MTheme* theme = MManager::GetCurrentTheme();
    if (theme->GetType() & stLocal) return true;
    MRoleEx role(this);
    role.Initialize(theme->GetCurrentRoleID());
    return role.RoleID > 0 && role.IsCatAdmin();
  } catch (const mySTL::Error&) {
    return false;
  }
}

// ---------------------------------------------------------------------------
// Collections and enumerators.

void MManagerEx::GetThemes(MThemeCol& themes) const {
  OpenDefaultIfNeeded();
  themes.Initialize(this);
}

MThemeColPtr MManagerEx::GetThemes() const {
  MThemeColPtr p(new MThemeCol());
  GetThemes(*p);
  return p;
}

void MManagerEx::GetRoles(MRoleCol& roles) const {
  OpenDefaultIfNeeded();
  roles.Initialize(this);
}

MRoleColPtr MManagerEx::GetRoles() const {
  MRoleColPtr p(new MRoleCol());
  GetRoles(*p);
  return p;
}

void MManagerEx::GetServers(MServerCol& servers) const {
  OpenDefaultIfNeeded();
  servers.Initialize(this);
}

MServerColPtr MManagerEx::GetServers() const {
  MServerColPtr p(new MServerCol());
  GetServers(*p);
  return p;
}

void MManagerEx::GetInstMembers(MInstMemberCol& members) const {
  OpenDefaultIfNeeded();
  members.Initialize(this);
}

MInstMemberColPtr MManagerEx::GetInstMembers() const {
  MInstMemberColPtr p(new MInstMemberCol());
  GetInstMembers(*p);
  return p;
}

void MManagerEx::GetCategories(long catType, MCategoryCol& categories) const {
  OpenDefaultIfNeeded();
  categories.Initialize(this);
  categories.SetCatType(catType);
}

MCategoryColPtr MManagerEx::GetCategories(long catType) const {
  MCategoryColPtr p(new MCategoryCol());
  GetCategories(catType, *p);
  return p;
}

void MManagerEx::GetArticles(long kinds, MArticleCol& articles) const {
  OpenDefaultIfNeeded();
  CQuery query(this, kinds);
  articles.Initialize(this, &query);
}

MArticleColPtr MManagerEx::GetArticles(long kinds) const {
  MArticleColPtr p(new MArticleCol());
  GetArticles(kinds, *p);
  return p;
}

MThemeEnumPtr MManagerEx::FindThemesViaShortCut(long folderId) const {
  OpenDefaultIfNeeded();
  MThemeEnumPtr p(new MThemeEnum(this));
  p->FillFromSQL(BindStatement(156, {folderId, QueryArtTypeToSQL(queryThemeShortCuts)}));
  return p;
}

MArticleEnumPtr MManagerEx::FindPimFolders(long themeId, const CString& reference) const {
  if (themeId <= 0) return MArticleEnumPtr();
  OpenDefaultIfNeeded();
  MArticleEnumPtr p(new MArticleEnum(this));
  p->FillFromSQL(BindStatement(45, {themeId, reference, themeId}));
  return p;
}

// ---------------------------------------------------------------------------
// Find requests.

void MManagerEx::FindXML(const CString& xml, MArticleEnum& articles) const {
  CFindXML(this, &articles, GetCurrentThemeID()).Find(xml);
}

void MManagerEx::FindXML(const CString& xml, MArticleEnumExtraData& articles) const {
  CFindXML(this, &articles, GetCurrentThemeID()).Find(xml);
}

void MManagerEx::FindXML(const CString& xml, MArticleEnumByID& articles) const {
  CFindXML(this, &articles, GetCurrentThemeID()).Find(xml);
}

void MManagerEx::FindXML(const CString& xml, MArticleEnum& articles, MThemeEnum& themes) const {
  CFindXML(this, &articles, &themes, GetCurrentThemeID()).Find(xml);
}

void MManagerEx::FindXML(const CString& xml, MThemeEnum& themes) const {
  CFindXML(this, &themes, fxttAllThemes).Find(xml);
}

void MManagerEx::FindXMLThemes(long scope, const CString& xml, MArticleEnum& articles) const {
  OpenDefaultIfNeeded();
  CFindXML(this, &articles, scope).Find(xml);
}

void MManagerEx::FindXMLThemes(long scope, const CString& xml, MThemeEnum& themes) const {
  OpenDefaultIfNeeded();
  CFindXML(this, &themes, scope).Find(xml);
}

void MManagerEx::FindXMLThemes(long scope, const CString& xml, MArticleEnum& articles, MThemeEnum& themes) const {
  OpenDefaultIfNeeded();
  CFindXML(this, &articles, &themes, scope).Find(xml);
}

MArticleEnumPtr MManagerEx::FindXMLArtRes(const CString& xml) const {
  MArticleEnumPtr p(new MArticleEnum(this));
  FindXML(xml, *p);
  return p;
}

MThemeEnumPtr MManagerEx::FindXMLThemeRes(const CString& xml) const {
  MThemeEnumPtr p(new MThemeEnum(this));
  FindXML(xml, *p);
  return p;
}

MArticleEnumExtraDataPtr MManagerEx::FindXMLArtExtraRes(const CString& xml) const {
  MArticleEnumExtraDataPtr p(new MArticleEnumExtraData(this));
  FindXML(xml, *p);
  return p;
}

MArticleEnumPtr MManagerEx::FindXMLThemesArtRes(long scope, const CString& xml) const {
  MArticleEnumPtr p(new MArticleEnum(this));
  FindXMLThemes(scope, xml, *p);
  return p;
}

MThemeEnumPtr MManagerEx::FindXMLThemesThemeRes(long scope, const CString& xml) const {
  MThemeEnumPtr p(new MThemeEnum(this));
  FindXMLThemes(scope, xml, *p);
  return p;
}

// ---------------------------------------------------------------------------
// Counters.

long MManagerEx::GetItemsCounter(long kinds) const {
  OpenDefaultIfNeeded();
  MRecord rec(GetDatabase());
  const CString sql = CString(u"SELECT Count(ArtID) FROM Article WHERE 1=1") + QueryArtTypeThemeToSQL(this, kinds);
  return rec.ExecQuery(sql) ? rec.GetLong(0) : 0;
}

long MManagerEx::GetItemsCounter(const BoundSql& sql) const {
  MRecord rec(GetDatabase());
  const BoundSql count{CString(u"Select Count(ArtID) FROM (") + sql.sql + u")", sql.params};
  return rec.ExecQuery(count) ? rec.GetLong(0) : 0;
}

CString MManagerEx::GetItemsCounter(const BoundSql& sql, long scope) const {
  MRecord rec(GetDatabase());
  if (scope == fxttAllThemes) {
    const BoundSql perTheme{CString(u"SELECT ArtTheme, Count(ArtID) FROM (") + sql.sql + u") GROUP BY ArtTheme",
                            sql.params};
    CString list;
    if (rec.ExecQuery(perTheme)) {
      do {
        if (!list.IsEmpty()) list += u',';
        list += sitoa(static_cast<int>(rec.GetLong(0)));
        list += u',';
        list += sitoa(static_cast<int>(rec.GetLong(1)));
      } while (rec.MoveNext());
    }
    return list;
  }
  if (scope <= 0) throw QelErrDataManBuildMsg(12014, static_cast<int>(scope));
  const BoundSql inTheme{CString(u"Select Count(ArtID) FROM (") + sql.sql + u" AND ArtTheme=" +
                             sitoa(static_cast<int>(scope)) + u")",
                         sql.params};
  return sitoa(static_cast<int>(rec.ExecQuery(inTheme) ? rec.GetLong(0) : 0));
}

CString MManagerEx::GetItemsCounter(long scope, VyxQueryCode code) const {
  BoundSql sql;
  switch (code) {
    case qcdOnHold:
      sql = BindStatement(13, {QueryArtTypeToSQL(queryDocuments)});
      break;
    case qcdUnread:
      sql = BindStatement(16, {static_cast<long>(propUnread), CString(u"PropValueL=1") + QueryArtTypeToSQL(queryAll)});
      break;
    case qcdProblemItems:
      sql = BindStatement(37, {0x1001CL, 0x1001DL, 0x1001EL, QueryArtTypeToSQL(queryAll)});
      break;
    default:
      throw QelErrDataManBuildMsg(12014, static_cast<int>(code));
  }
  return GetItemsCounter(sql, scope);
}

long MManagerEx::GetItemsCounter(VyxQueryCode code, long kinds) const {
  if (code != qcdMasterNeedRelease) throw QelErrDataManBuildMsg(12014, static_cast<int>(code));
  MTheme* theme = MManager::GetCurrentTheme();
  if (theme->GetFlags() & gfSuspend) return 0;
  const CString filter = QueryArtTypeThemeToSQL(this, kinds);
  const long transfer = propOrigTransfer, pending = 0x10024;
  const BoundSql sql = GetThemeSettingL(34, 0) != 0
                           ? BindStatement(44, {-1L, -1L, transfer, pending, filter})
                           : BindStatement(44, {0L, theme->GetCurrentRoleID(), transfer, pending, filter});
  return GetItemsCounter(sql);
}

// ---------------------------------------------------------------------------
// Settings and properties.

long MManagerEx::GetDefaultServer() const {
  OpenDefaultIfNeeded();
  return GetDefServer();
}

void MManagerEx::SetDefaultServer(long serverId) const { PutProp(propDefServer, serverId); }

CString MManagerEx::GetServer() { return SyncEx::GetHttpServer(); }

bool MManagerEx::GetDefaultThemeTop(MArticleEx& article) const {
  article.Initialize(this);
  return CFolder::GetDefaultThemeTop(this, article);
}

MArticleExPtr MManagerEx::GetDefaultThemeTop() const {
  MArticleExPtr p(new MArticleEx(this));
  if (!GetDefaultThemeTop(*p)) p.Free();
  return p;
}

void MManagerEx::SetDefaultThemeTop(const MArticleEx& article) const {
  PutThemeSetting(kSettingDefaultThemeTop, static_cast<long>(article.ArtID));
}

void MManagerEx::CleanBusyPlan() const {
  OpenDefaultIfNeeded();
  MRecord(GetDatabase()).ExecuteStat(166);
}

void MManagerEx::ImportCategories(long sourceTheme, long targetTheme) const {
  MCategoryCol::ImportCategories(this, sourceTheme, targetTheme);
}

// ---------------------------------------------------------------------------
// Files and folders.

CString MManagerEx::GetDataDir() { return CFile(GetDefKelmirMdb()).GetFullPath(); }

void MManagerEx::SetDataDir(const CString& given) {
  CString folder = given;
  folder.Trim();
  // Like with like: the folder the database would lie in against the one it lies in.
  const CString base = FullFolderPath(folder);
  if (base.IsEmpty()) ThrowDataMan(12037);
  const CString oldPath = GetDefKelmirMdb();
  const CString newFolder = FullFolderPath(kel::AppendPath(base, kMyKelmirFolder));
  if (newFolder.CompareNoCase(FullFolderPath(CFile(oldPath).GetFullPath())) == 0) return;
  CFile target(newFolder);
  if (!target.IsDirectory() && !target.CreateDirectoryW()) ThrowDataMan(12037);

  CMutex mutex(kThemesCreatingMutex);
  CMutexLocker lock(mutex, kCreatingWaitMs);
  if (!lock.IsLocked()) ThrowDataMan(12024);
  MManager::Logout(true);
  // The file is copied whole only while nobody writes it.
  try {
    CheckNotInUse(oldPath);
  } catch (const kel::dao::DaoError& e) {
    ThrowDataMan(12011, e, base);
  }

  const CString oldBase = ReadAppString(u"", kDataPathValue, u"");
  const CString storedBase = kel::FromPosixPath(kel::NormalizePath(kel::ToPosixPath(base)));
  WriteAppString(u"", kDataPathValue, storedBase);
  ReInitDefKelmirMdb();
  auto restore = [&] {
    if (oldBase.IsEmpty())
      DeleteAppKey(u"", kDataPathValue);
    else
      WriteAppString(u"", kDataPathValue, oldBase);
    ReInitDefKelmirMdb();
  };
  const CString newPath = GetDefKelmirMdb();
  if (!CFile(oldPath).CopyFileW(newPath, false)) {
    restore();
    throw QelErrDataMan(12011, static_cast<const _com_error*>(nullptr), folder.GetString());
  }
  // The password digests of the accounts follow the database to its new path.
  try {
    CCredentialStore::MoveDatabase(oldPath, newPath);
  } catch (...) {
    restore();
    throw;
  }
}

double MManagerEx::GetDbaCreateTime() const {
  if (!IsOpened()) return 0.0;
  return GetDbaCreateTime(GetDatabase()->GetName());
}

double MManagerEx::GetDbaCreateTime(const CString& path) {
  double date = 0.0;
  if (ReadCreatedDate(kel::ToPosixPath(path), &date)) return date;
  return CFile(path).GetCreateTime();
}

CString MManagerEx::CalcFileMD5(const CString& path) {
  CString identity = CMD5::CalcMD5Identity(path.GetString());
  if (identity.IsEmpty()) ThrowDataMan(12028);
  return identity;
}

// ---------------------------------------------------------------------------
// Articles.

bool MManagerEx::ReadArtGUID(const CString& guid, long scope, MArticleEx& article) const {
  CString text = guid;
  text.Trim();
  BoundSql sql;
  if (scope == ragtOverThemes) {
    sql = BindStatement(42, {text});
  } else {
    const long theme = scope > 0 ? scope : GetCurrentThemeID();
    sql = BindStatement(41, {theme, theme, text, CString()});
  }
  MRecord rec(GetDatabase());
  if (!rec.ExecQuery(sql)) return false;
  MArticleBinder row;
  rec.BindGet(row.GetBindData(), MArticleBinder::GetBindMap());
  article = MArticleEx(row, this);
  return true;
}

MArticleExPtr MManagerEx::ReadArtGUID(const CString& guid, long scope) const {
  MArticleExPtr p(new MArticleEx(this));
  if (!ReadArtGUID(guid, scope, *p)) p.Free();
  return p;
}

MArticleExPtr MManagerEx::ImportArticle(long articleId, long flags) {
  if (!IsLoggedToTheme()) ThrowDataMan(12045);
  m_importFlags = flags;
  return ImportArticle(articleId);
}

// The rows of the copy (article, values, document record) are stored in one
// transaction, so a failure leaves no half article; what it holds is imported after.
MArticleExPtr MManagerEx::ImportArticle(long articleId) {
  MArticleBinder source;
  MRecordImpl<MArticleBinderData, entUndefined, 1> reader(this);
  if (!reader.Read(articleId, &source))
    throw QelErrDataMan(12010, static_cast<const _com_error*>(nullptr), u"Article", static_cast<int>(articleId));

  MArticleExPtr copy(new MArticleEx(this));
  copy->InitLocalNew();
  copy->Import(source);
  if (m_importFlags & iatCopyOfTitle) copy->SetTitleUser(CStringResource(kCopyOfTitleText) + source.GetTitleUser());
  ConvertMessageToComment(*copy, source);

  const long theme = GetCurrentThemeID();
  CString copiedFile;  // removed again when the import fails
  MTransaction transaction(this);
  try {
    copy->Update();
    CVyxArtPropValues values(this, articleId);
    values.ChangeOwner(this, copy->ArtID);
    values.Update(copy->ArtID);

    MDocInfoRecord sourceDoc(this, articleId);
    if (sourceDoc.GetArtID() > 0) {
      // The source's link is resolved in the source's own theme.
      sourceDoc.SetReadThemePathFromDba();
      MDocInfoBase* doc = copy->GetDocInfo();
      doc->SetArtID(copy->ArtID);
      doc->Import(sourceDoc);
      if (m_importFlags & iatCopyDocs) {
        const CString from = sourceDoc.GetDocLink();
        doc->CleanDocLink();
        const CString to = doc->CreateDocLink();
        if (from.IsEmpty() || to.IsEmpty() || !CFile(from).CopyFileW(to, false)) {
          copy->DeleteArt(false, true, false);
          throw QelErrDataManBuildMsg(12043, from.GetString(), to.GetString());
        }
        copiedFile = to;
      }
      doc->Update(theme, nullptr, true);
      if (!copiedFile.IsEmpty()) {
        // The copy is ours to write and never runs as a program, whatever the source's mode.
        CFile copied(copiedFile);
        copied.SetNormalAtrib();
        copied.ClearExecBits();
      }
    }
    transaction.Commit();
  } catch (...) {
    copy->SetAutoShareNewUnfiled(false);
    if (!copiedFile.IsEmpty()) RemoveFile(kel::ToPosixPath(copiedFile));
    throw;
  }

  if (source.ArtType == artEmail)
    ImportArticleEMail(articleId, copy->ArtID);
  else if (source.ArtType == artFolder)
    ImportArticleSubFolders(articleId, copy->ArtID);
  if (m_importFlags & iatCopyLinkedComments) ImportArticleLinkedComments(articleId, copy->ArtID);
  return copy;
}

void MManagerEx::ImportRelated(const BoundSql& sql, long targetId, short relationType) {
  for (long id : ArticleIdsOf(this, sql)) {
    MArticleExPtr copy = ImportArticle(id);
    MArticleBase::CreateRelation(this, targetId, copy->ArtID, relationType, CString());
  }
}

void MManagerEx::ImportArticleSubFolders(long sourceId, long targetId) {
  ImportRelated(BindStatement(0, {u"Article.*", sourceId, static_cast<long>(relParentOf), static_cast<long>(relSMS),
                                  QueryArtTypeToSQL(queryFolders)}),
                targetId, relParentOf);
  // What the folder holds comes along, filed in the copy; comments linked to the
  // folder are the business of iatCopyLinkedComments.
  ImportRelated(BindStatement(0, {u"Article.*", sourceId, static_cast<long>(relReferedBy),
                                  static_cast<long>(relReferedBy),
                                  QueryArtTypeToSQL(queryAllTypes & ~(queryFolders | queryComments))}),
                targetId, relReferedBy);
}

void MManagerEx::ImportArticleEMail(long sourceId, long targetId) {
  ImportRelated(BindStatement(177, {sourceId, static_cast<long>(propAttachment), QueryArtTypeToSQL(queryAll)}), targetId,
                relReferedBy);
}

void MManagerEx::ImportArticleLinkedComments(long sourceId, long targetId) {
  ImportRelated(BindStatement(4, {sourceId}), targetId, relReferedBy);
}

// ---------------------------------------------------------------------------
// CVyxManThemeLoger.

CVyxManThemeLoger::CVyxManThemeLoger(MManagerEx* man, long themeId) : m_pMan(man) { m_pMan->Login(themeId, false); }

CVyxManThemeLoger::~CVyxManThemeLoger() {
  try {
    m_pMan->Logout(ltNormal);
  } catch (...) {
    LogCaughtError("data manager: leaving a scope");
    // Leaving a scope must not fail.
  }
}

}  // namespace QelDataMan
