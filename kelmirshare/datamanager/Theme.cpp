/*
 * Loads, saves, searches and deletes themes, each a row of the Themes table, together with what
 * belongs to a theme outside that row: its password digest in the credential store, its data
 * folder and the index in the folder's System subfolder. MThemeCol is the way in for callers and
 * gives each theme object the manager through which it reaches the database. Read fills the row
 * and then fetches the digest by the server and login just read; Update writes the row and then
 * the digest. The index is opened on first use and belongs to the one object that opened it, while
 * the role ids are looked up once and cached until another theme is read.
 */
#include "kelmirshare/datamanager/Theme.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <random>
#include <vector>

#include "kelmirshare/datamanager/CredentialStore.h"
#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/ArticleBase.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/dao/DaoValue.h"
#include "platform/paths/PathText.h"
#include "Zendex/zddll/zddll.h"

namespace QelDataMan {

// Builds a random GUID of version 4. The generator is per thread, so it is seeded once in each
// thread and needs no lock.
GUID NewGuid() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  GUID g;
  uint64_t a = rng(), b = rng();
  g.Data1 = static_cast<uint32_t>(a);
  g.Data2 = static_cast<uint16_t>(a >> 32);
  // Replaces the top four bits with the version number: 0xABCD becomes 0x4BCD.
  g.Data3 = static_cast<uint16_t>(((a >> 48) & 0x0FFF) | 0x4000);
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(b >> (8 * i));
  // Sets the two top bits to binary 10, the standard GUID variant: 0xFF becomes 0xBF.
  g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);
  return g;
}

// ---------------------------------------------------------------------------
// The row.

const VYXBIND* MThemeBinder::GetBindMap() {
  // Pairs each column with the member that holds it. Login and server are bound straight into
  // m_ident, so reading a row also supplies the values LoadPassword needs to find the digest.
  static const VYXBIND map[] = {
      KEL_BIND(0x30007, u"ThemeID", vbtLong, MThemeBinder, ThemeID),
      KEL_BIND(0x30000, u"Name", vbtText, MThemeBinder, Name),
      KEL_BIND(0x30008, u"Title", vbtText, MThemeBinder, Title),
      KEL_BIND(0x30000, u"InviteOnly", vbtShort, MThemeBinder, InviteOnly),
      KEL_BIND(0x30000, u"Flags", vbtLong, MThemeBinder, Flags),
      KEL_BIND(0x30000, u"DoSync", vbtShort, MThemeBinder, DoSync),
      KEL_BIND(0x30000, u"Type", vbtShort, MThemeBinder, Type),
      KEL_BIND(0x30000, u"LastUsed", vbtDate, MThemeBinder, LastUsed),
      KEL_BIND(0x30008, u"Icon", vbtText, MThemeBinder, Icon),
      KEL_BIND(0x30000, u"IsFavorite", vbtShort, MThemeBinder, IsFavoriteFlag),
      KEL_BIND(0x30000, u"UserID", vbtText, MThemeBinder, m_ident.m_login),
      // The password digest is kept out of the database: the column is written
      // empty, and read only to take over what an old file holds.
      KEL_BIND(0x30018, u"Password", vbtText, MThemeBinder, m_passwordColumn),
      KEL_BIND(0x30008, u"InstGuid", vbtGuid, MThemeBinder, InstGuid),
      KEL_BIND(0x30000, u"Server", vbtText, MThemeBinder, m_ident.m_server),
      KEL_BIND(0x30002, u"LastSync", vbtDate, MThemeBinder, LastSync),
      KEL_BIND(0x30000, u"DataDir", vbtText, MThemeBinder, DataDir),
      KEL_BIND(0x30008, u"Dirty", vbtLong, MThemeBinder, Dirty),
      KEL_BIND_END};
  return map;
}

// The conversion of the plain password happens here only. LoadPassword gets an already converted
// value and therefore sets it on m_ident directly; going through this method would convert it
// twice.
void MThemeBinder::SetPassword(const CString& plain) { m_ident.SetPassword(PasswordToString(plain)); }

void MThemeBinder::SetLoginPass(const CString& login, const CString& plain) {
  m_ident.SetLogin(login);
  SetPassword(plain);
}

CString MThemeBinder::GetDataDir() const {
  // The empty test has to come first, because the index of the last character would be -1. An
  // empty folder gives a single backslash.
  if (DataDir.IsEmpty() || DataDir[DataDir.GetLength() - 1] != u'\\') return DataDir + u"\\";
  return DataDir;
}

void MThemeBinder::CreateInstGUID() { InstGuid = NewGuid(); }

bool MThemeBinder::IsNullInstGUID() const { return InstGuid == GUID{}; }

CString MThemeBinder::GetInstGUIDStr() const { return StringFromGuid(InstGuid); }

// Changes the object only; Update has to follow to store it. Type is replaced as a whole, so other
// bits such as stIsRoleAdmin go too, and IsPossibleShare then returns false. Name, folder and
// login stay.
void MThemeBinder::MakeLocal() {
  InstGuid = GUID{};
  LastSync = 0.0;
  DoSync = 0;
  Type = stLocal;
  Flags = 0;
}

// ---------------------------------------------------------------------------
// The theme object.

MTheme::MTheme(const MManager* man) : MPManHandler(man) {}

MTheme::MTheme(const MThemeBinder& row, const MManager* man) : MThemeBinder(row), MPManHandler(man) {}

// The open index is not copied, since it has a single owner; the copy opens its own when
// GetZDIndexer is called. A new member that should travel with a copy must be added both here and
// in the assignment operator.
MTheme::MTheme(const MTheme& other)
    : MThemeBinder(other),
      MPManHandler(other),
      m_currentRoleID(other.m_currentRoleID),
      m_themeRoleID(other.m_themeRoleID) {}

MTheme& MTheme::operator=(const MTheme& other) {
  if (this != &other) {
    MThemeBinder::operator=(other);
    MPManHandler::operator=(other);
    m_currentRoleID = other.m_currentRoleID;
    m_themeRoleID = other.m_themeRoleID;
  }
  return *this;
}

MTheme::~MTheme() { CloseZDIndexer(); }

bool MTheme::Read(long id) {
  if (id < 1) return false;
  // Rereading the same theme keeps the cached role ids, so after a change of roles call
  // CleanCurrentRoles.
  if (id != ThemeID) CleanCurrentRoles();
  // The id goes into the row first because it is the key by which the record is read. If no row is
  // found it is set to 0, and the methods that test ThemeID then treat the object as no theme.
  ThemeID = static_cast<LONG>(id);
  MRecord rec(DatabaseOf(GetPMan()));
  if (!rec.Read(GetBindData(), GetBindMap(), kThemesTable)) {
    ThemeID = 0;
    return false;
  }
  rec.BindGet(GetBindData(), GetBindMap());
  // Must come after the row is bound, because the lookup uses the server and login from it.
  LoadPassword();
  return true;
}

void MTheme::LoadPassword() {
  if (!m_passwordColumn.IsEmpty()) {
    // An old file's digest: taken over, and moved to the store when stored.
    m_ident.SetPassword(m_passwordColumn);
    // Clears the member only. The digest stays in the database column until the next Update, which
    // writes the column empty and puts the digest in the store.
    ClearPasswordColumn();
    return;
  }
  // Without an id or a manager there is no key to look under, so the password already in m_ident
  // is kept.
  if (ThemeID <= 0 || !IsPManSet()) return;
  m_ident.SetPassword(CCredentialStore::Read(DatabaseOf(GetPMan())->GetName(), kThemesTable, ThemeID,
                                             m_ident.GetServer(), m_ident.GetLogin()));
}

void MTheme::StorePassword() {
  CCredentialStore::Write(DatabaseOf(GetPMan())->GetName(), kThemesTable, ThemeID, m_ident.GetServer(),
                          m_ident.GetLogin(), m_ident.GetPassword());
}

void MTheme::Update() {
  ClearPasswordColumn();
  MRecord rec(DatabaseOf(GetPMan()));
  rec.Update(GetBindData(), GetBindMap(), kThemesTable);
  // Follows the row write, so the digest is filed under ThemeID as it stands afterwards, and an
  // exception from the write leaves the store untouched.
  StorePassword();
}

void MTheme::StoreDirty() {
  MRecord rec(DatabaseOf(GetPMan()));
  rec.ExecuteStat(154, static_cast<long>(Dirty), static_cast<long>(ThemeID));
  // The statement above wrote the column without going through rec.Update, so the record code has
  // to be told separately.
  rec.NoteColumnStored(GetBindData(), GetBindMap(), u"Dirty");
}

void MTheme::SetLastSyncDate(double date) {
  if (ThemeID <= 0) ThrowDataMan(12009);
  MRecord rec(DatabaseOf(GetPMan()));
  // The date goes to the database as a value, never as text in a locale's form.
  rec.Execute(BoundSql{CString(u"UPDATE Themes SET LastSync=? WHERE ThemeID=?"),
                       {kel::dao::Value::Date(date), kel::dao::Value::Long(ThemeID)}});
  // The member changes only after the database accepted the date; if Execute throws, the object
  // keeps the old one.
  MThemeBinder::SetLastSyncDate(date);
}

void MTheme::Delete(short deleteFolder) {
  const MManager* man = GetPMan();
  // Id and folder are taken before anything is deleted, because the later steps need them whatever
  // rec.Delete does to the bound row.
  const long id = ThemeID;
  CString folder = GetDataDir();
  MRecord rec(DatabaseOf(man));
  // These statements all take the theme id and run before the theme's own row is removed.
  for (int n : {90, 107, 119, 145, 146, 147, 51, 65, 40, 129, 128, 133}) rec.ExecuteStat(n, id);
  rec.Delete(GetBindData(), GetBindMap(), kThemesTable);
  RecordDeletion(man, id, entTheme, true);
  CCredentialStore::Remove(DatabaseOf(man)->GetName(), kThemesTable, id);
  if (deleteFolder) {
    // The index files lie inside the folder, so the index is closed before the folder goes.
    CloseZDIndexer();
    folder.TrimRight(u"\\/");
    if (IsDeletableDataDir(folder)) CFile(folder).DeleteFileW();
  }
}

bool MTheme::IsDeletableDataDir(const CString& folder) const {
  if (folder.IsEmpty()) return false;
  CString database = DatabaseOf(GetPMan())->GetName();
  if (database.IsEmpty()) database = GetPMan()->GetLastOpenedDbaName();
  // Only a theme's own folder below "My Kelmir", and never one that holds the
  // database (a theme stored with ".\" resolves to the database's folder).
  if (!kel::IsPathInside(MakeMyKelmirPath(), folder) || kel::IsPathInside(folder, database)) return false;
  // Nor one that another theme uses or that holds another theme's folder: that theme's
  // documents would go too.
  const std::string own = kel::ToPosixPath(folder);
  std::string canonicalOwn;
  // A folder whose path cannot be resolved cannot be compared with the others, so it is kept.
  if (own.empty() || !kel::CanonicalPath(own, &canonicalOwn)) return false;
  MThemeEnum others;
  try {
    GetPMan()->EnumThemes(others);
  } catch (const mySTL::Error&) {
    LogCaughtError("removing a theme: listing the other themes' folders (the folder is kept)");
    return false;
  }
  for (const MThemeEx& other : others.GetItems()) {
    if (other.GetThemeID() == ThemeID) continue;
    CString dir = other.GetDataDir();
    dir.TrimRight(u"\\/");
    std::string canonical;
    // Comparing resolved paths recognises one folder written in two ways. The test below covers
    // nesting: deleting A is refused while another theme lives in A\B.
    if (kel::CanonicalPath(kel::ToPosixPath(dir), &canonical) && canonical == canonicalOwn) return false;
    if (kel::IsPathInside(folder, dir)) return false;
  }
  return true;
}

CString MTheme::GetDataDir() const {
  CString dir = MThemeBinder::GetDataDir();
  // The base method has already added the closing backslash, so a stored "." matches here as well
  // as ".\".
  if (dir == u".\\") {
    CString database = DatabaseOf(GetPMan())->GetName();
    if (database.IsEmpty()) database = GetPMan()->GetLastOpenedDbaName();
    return CFile(database).GetFullPath();
  }
  return dir;
}

// Relies on GetDataDir ending in a backslash: C:\Kel\A gives C:\Kel\A\System\.
CString MTheme::GetThemeSysDir() const { return GetDataDir() + u"System\\"; }

// Opens a new index object on each call and hands it to the caller; GetZDIndexer is the method
// that keeps one.
std::unique_ptr<ZendexIndex> MTheme::OpenZDIndexer() const {
  try {
    CString data = MakeDataPath();
    data.TrimRight(u"\\/");
    CString userDefined = data + u"\\ZDUDef";
    // The array holds pointers into the two strings above, which therefore must stay alive and
    // unchanged until the constructor returns. The 2 passed below is its length.
    const char16_t* config[] = {data.GetString(), userDefined.GetString()};
    return std::make_unique<ZendexIndex>(GetThemeSysDir().GetString(), config, 2);
  } catch (const ZDException&) {
    ThrowDataMan(12025);
  }
}

// The pointer stays owned by the theme and is valid until CloseZDIndexer or the theme's
// destruction.
ZendexIndex* MTheme::GetZDIndexer() {
  if (!m_indexer) m_indexer = OpenZDIndexer();
  return m_indexer.get();
}

void MTheme::CloseZDIndexer() {
  m_indexer.reset();
  // Lets a rebuild of the next opened index be noted again. m_rebuildNote is left alone, so a note
  // not yet taken survives the closing.
  m_rebuildNoted = false;
}

namespace {
// Beside the index files: the index was emptied and is being filled again.
constexpr const char16_t* kRefillMarker = u"zd_refill.dat";
}  // namespace

// Returns true at most once for each opened index. Two flags are needed: m_rebuildNoted prevents a
// second round, while m_rebuildNote waits for TakeZDRebuiltNote to collect it.
bool MTheme::NoteZDRebuilt() {
  if (!m_indexer || m_rebuildNoted || !m_indexer->WasRebuilt()) return false;
  m_rebuildNoted = true;
  m_rebuildNote = true;
  // Private like the index files beside it; never made through a link left there.
  const int marker = ::open(kel::ToPosixPath(GetThemeSysDir() + kRefillMarker).c_str(),
                            O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  // The mode given to open counts only when the file is created, so fchmod applies it to an
  // existing marker too. If the marker cannot be made, the remaining steps still run.
  if (marker >= 0) {
    ::fchmod(marker, 0600);
    ::close(marker);
  }
  MRecord rec(DatabaseOf(GetPMan()));
  rec.ExecuteStat(49, static_cast<long>(ThemeID), static_cast<long>(propLastIndexed), CString());
  return true;
}

// Reading the note clears it, so a second call returns false until another rebuild is noted.
bool MTheme::TakeZDRebuiltNote() { return std::exchange(m_rebuildNote, false); }

// To be called when the refill is complete; until then IsZDIndexRebuilding keeps returning true. A
// marker that does not exist is no error.
void MTheme::EndZDRefill() { std::remove(kel::ToPosixPath(GetThemeSysDir() + kRefillMarker).c_str()); }

bool MTheme::IsZDIndexRebuilding() const {
  const CString folder = GetThemeSysDir();
  // Looks only at what is on disk, so it needs no open index and also sees a refill that an
  // earlier run left unfinished.
  return ZendexIndex::IsLeftUnfinished(folder.GetString()) || CFile(folder + kRefillMarker).IsFileExists();
}

void MTheme::CleanCurrentRoles() {
  // Here -1 means not looked up yet, which is different from a lookup that found no role.
  m_currentRoleID = -1;
  m_themeRoleID = -1;
}

long MTheme::GetCurrentRoleID() {
  if (m_currentRoleID == -1) {
    // Set before the query so that a lookup without result is remembered too and not repeated on
    // each call.
    m_currentRoleID = ROLE_UNKNOWN;
    MRecord rec(DatabaseOf(GetPMan()));
    if (ThemeID > 0 && rec.ExecQuery(121, static_cast<long>(ThemeID))) m_currentRoleID = rec.GetLong(u"RoleID");
  }
  return m_currentRoleID;
}

long MTheme::GetCurrentThemeRoleID() {
  if (m_themeRoleID == -1) {
    // Same caching as above, with 0 standing for no role found.
    m_themeRoleID = 0;
    MRecord rec(DatabaseOf(GetPMan()));
    if (ThemeID > 0 && rec.ExecQuery(122, static_cast<long>(ThemeID))) m_themeRoleID = rec.GetLong(u"RoleID");
  }
  return m_themeRoleID;
}

namespace {

// The IsPersonal bits of a role; -1 when the role does not exist.
long PersonalBitsOf(const MManager* man, long roleId) {
  MRecord rec(DatabaseOf(man));
  CString sql;
  // The cast is needed because %d reads an int, while long may be wider.
  sql.Format(u"SELECT IsPersonal FROM Role WHERE RoleID=%d", static_cast<int>(roleId));
  return rec.ExecQuery(sql) ? rec.GetLong(0) : -1;
}

}  // namespace

bool MTheme::IsPossibleShare() {
  if (Type & stLocal) return false;
  long role = GetCurrentRoleID();
  if (role <= 0) return false;
  long bits = PersonalBitsOf(GetPMan(), role);
  // The sign test cannot be dropped: a missing role gives -1, which has every bit set and would
  // pass the test of bit 1. Bits of 3 allow sharing, 2 do not.
  return bits >= 0 && (bits & 1);
}

bool MTheme::IsPossibleShareFolder() {
  long role = GetCurrentRoleID();
  if (role <= 0) return false;
  long bits = PersonalBitsOf(GetPMan(), role);
  if (bits < 0 || !(bits & 1)) return false;
  // With gfThemeMapEditedOnlyAdm set, only a theme whose Type has stIsRoleAdmin passes; without
  // the flag the personal role is enough.
  return !(Flags & gfThemeMapEditedOnlyAdm) || (Type & stIsRoleAdmin);
}

long MTheme::GetDefaultTheme(const MManager* man) {
  long last = ReadAppLong(u"Themes", u"LastUsed", -1);
  std::vector<long> ids;
  man->EnumThemes(ids);
  if (ids.empty()) return -1;
  // The remembered theme may have been deleted, so it counts only while it is still listed. With
  // themes 4, 7 and 9, a remembered 7 gives 7, but a remembered 5 gives 4, the smallest id.
  if (std::find(ids.begin(), ids.end(), last) != ids.end()) return last;
  return *std::min_element(ids.begin(), ids.end());
}

namespace {
// Each theme has its own settings section, Themes\G12 for theme 12. Reading and writing share this
// function so that they use the same name.
CString GroupSection(long themeId) {
  CString section;
  section.Format(u"Themes\\G%d", static_cast<int>(themeId));
  return section;
}
}  // namespace

CString MTheme::GetGroupString(long themeId, const char16_t* name, const char16_t* def) {
  return ReadAppString(GroupSection(themeId), name, def);
}

void MTheme::PutGroupString(long themeId, const char16_t* name, const char16_t* text) {
  WriteAppString(GroupSection(themeId), name, text);
}

// ---------------------------------------------------------------------------
// The collection.

void MThemeCol::New(MThemeEx& theme) const { theme = MThemeEx(GetPMan()); }

MThemeExPtr MThemeCol::New() const {
  MThemeExPtr p;
  p.Renew();
  New(*p.CheckInitialized());
  return p;
}

bool MThemeCol::Read(long id, MThemeEx& theme) const {
  // The manager has to be set first, since Read reaches the database through it.
  theme.Initialize(GetPMan());
  return theme.Read(id);
}

MThemeExPtr MThemeCol::Read(long id) const {
  MThemeExPtr p;
  p.Renew();
  // When there is no such theme the pointer comes back freed, so test it before use.
  if (!Read(id, *p.CheckInitialized())) p.Free();
  return p;
}

void MThemeCol::Find(const CString& text, long findType, MThemeEnum& themes) const {
  themes.Initialize(GetPMan());
  // Only the low byte selects the kind of search; higher bits are ignored here. An unknown kind
  // leaves the collection as Initialize made it.
  switch (findType & 0xFF) {
    case fndName: FindName(text, themes); break;
    case fndGUID: FindGuid(text, themes); break;
    default: break;
  }
}

MThemeEnumPtr MThemeCol::Find(const CString& text, long findType) const {
  MThemeEnumPtr p;
  p.Renew();
  Find(text, findType, *p.CheckInitialized());
  return p;
}

void MThemeCol::FindName(const CString& name, MThemeEnum& themes) const { GetPMan()->FindTheme(name, themes); }

void MThemeCol::FindGuid(const CString& guid, MThemeEnum& themes) const {
  // The GUID in braces (either case, braces optional); it is handed over as a value.
  CString braced;
  CString text = guid;
  text.Trim();
  if (!text.IsEmpty() && text[0] != u'{') text = u"{" + text + u"}";
  // Text that is not a GUID ends the search without a query and without an error.
  if (!kel::dao::NormalizeGuidText(text.View(), &braced)) return;
  CString format = GetStatement(155);
  // BuildStatement treats %s as a value only inside quotes and would copy it as plain SQL
  // otherwise. With the quotes added and bind on, the condition comes out as GUID=? and the GUID
  // travels as a parameter.
  format.Replace(u"GUID=%s", u"GUID='%s'");
  GetPMan()->EnumThemes(BuildStatement(format, {braced}, true), themes);
}

void MThemeCol::GetEnumerator(MThemeEnum& themes) const { GetPMan()->EnumThemes(themes); }

MThemeEnumPtr MThemeCol::GetEnumerator() const {
  MThemeEnumPtr p;
  p.Renew();
  GetEnumerator(*p.CheckInitialized());
  return p;
}

void MThemeCol::Remove(long id, short deleteFolder) const {
  MManager* man = GetPManNC();
  // The current theme is logged out before its data is deleted. This happens before the existence
  // check below, which raises 12009 for an unknown id.
  if (man->IsLoggedToTheme() && man->GetCurrentThemeID() == id) man->Logout(false);
  MTheme theme(man);
  if (!theme.Read(id)) ThrowDataMan(12009);
  // A nonzero deleteFolder is a request only: the folder stays when IsDeletableDataDir refuses it,
  // while the theme itself is removed either way.
  theme.Delete(deleteFolder);
}

}  // namespace QelDataMan
