/*
 * Opens a database file, checks and upgrades it, and keeps the one theme the manager is logged
 * into. Login opens the default file itself when none is open, then builds the theme object and
 * reads it; the theme enumerations open the file on demand in the same way. Theme settings and
 * database properties are keyed rows, written by looking the row up and then editing or adding it
 * through MRecord. The setting methods without a theme id take it from the current theme, so they
 * need a login first.
 */
#include "kelmirshare/datamanager/MManager.h"

#include <mutex>

#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/SchemaCheck.h"
#include "kelmirshare/datamanager/Setting.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/ImageFolders.h"
#include "kelmirshare/foundation/StringRes.h"

namespace QelDataMan {

// PropID has to stay the first entry: MRecord takes entry 0 of a map as the key column when it
// reads, updates or deletes a row.
const VYXBIND* MPropertyBinder::GetBindMap() {
  static const VYXBIND map[] = {
      KEL_BIND(0x30001, u"PropID", vbtLong, MPropertyBinder, PropID),
      KEL_BIND(0x30008, u"PropValueS", vbtText, MPropertyBinder, PropValueS),
      KEL_BIND(0x30000, u"PropValueL", vbtLong, MPropertyBinder, PropValueL),
      KEL_BIND(0x30000, u"PropValueD", vbtDate, MPropertyBinder, PropValueD),
      KEL_BIND(0x30000, u"PropFlag", vbtLong, MPropertyBinder, PropFlag),
      KEL_BIND_END};
  return map;
}

MManager::MManager() : m_db(std::make_unique<MDatabase>()) {}

// The theme was built with a pointer to this manager, so it is released while the database link
// still exists.
MManager::~MManager() {
  m_currentTheme.reset();
  m_db.reset();
}

// ---------------------------------------------------------------------------
// Opening.

bool MManager::IsOpenedDBA(const char16_t* path) const {
  // Logout leaves m_dbPath as it was, so a matching path alone does not prove that the file is
  // open.
  return IsOpened() && m_dbPath.CompareNoCase(path) == 0;
}

void MManager::Open(const char16_t* path) {
  if (IsOpenedDBA(path)) return;
  m_db->Login(path);
  // A file that fails the check is closed again and gets the error of a damaged file.
  try {
    CheckColumns(*this, path);
  } catch (const kel::dao::DaoError& e) {
    m_db->Logout();
    ThrowDataMan(12004, e, path);
  } catch (const _com_error& e) {
    m_db->Logout();
    throw QelErrDataMan(12004, &e, path);
  }
  // An upgrade that fails (the upgrade mutex not had in time, a version no row
  // raises, a statement the file refuses) closes the file again as well: it is not
  // left open half upgraded, where the next opening of the path would take it as
  // opened and skip the upgrade.
  if (!m_db->IsReadOnly()) {
    try {
      CheckAndUpdateDB();
      CheckAndUpdateDBLang();
    } catch (...) {
      m_db->Logout();
      throw;
    }
  }
  // Set only once the checks and the upgrade have passed, so the path of a file that failed is not
  // remembered as the opened one.
  m_dbPath = path;
}

void MManager::OpenDefaultIfNeeded() const {
  if (!IsOpened()) OpenDefKelmirMdb();
}

// Opening changes m_db and m_dbPath, yet const methods such as EnumThemes get here through
// OpenDefaultIfNeeded, hence the cast. The file must exist before Open, so it is created first.
void MManager::OpenDefKelmirMdb() const {
  CString path = GetDefKelmirMdb();
  if (IsOpenedDBA(path)) return;
  CreateKelmirMdb(path);
  const_cast<MManager*>(this)->Open(path);
}

// ---------------------------------------------------------------------------
// The current theme.

void MManager::CreatePCurrTheme() {
  // An existing theme object is initialised again in place, which keeps a pointer from
  // GetCurrentTheme valid. Login deletes the theme beforehand and therefore gets a new object.
  if (m_currentTheme)
    m_currentTheme->Initialize(this);
  else
    m_currentTheme = std::make_unique<MTheme>(this);
}

void MManager::DeletePCurrTheme() {
  m_currentTheme.reset();
  m_currentThemeID = -1;
}

// The former theme is dropped before the new one is tried, so a failed login ends logged out and
// does not fall back to the former theme.
void MManager::Login(long themeId, bool storeLastUsed) {
  if (!IsOpened()) OpenDefKelmirMdb();
  DeletePCurrTheme();
  try {
    CreatePCurrTheme();
    // The id is stored before the read because ReadCurrThemeData later rereads the theme by
    // m_currentThemeID.
    m_currentThemeID = themeId != 0 ? themeId : MTheme::GetDefaultTheme(this);
    // A theme that does not exist is no theme to work in: the login fails rather
    // than leaving a current theme without an id.
    if (!m_currentTheme->Read(m_currentThemeID)) ThrowDataMan(12009);
    // Article bodies of the theme show their pictures from its data folder.
    kel::AllowImageFolder(MakeFullPathName(m_currentTheme->GetDataDir()));
    // Reached only after the theme was read, so an id that does not exist is not remembered as the
    // last used one.
    if (storeLastUsed) WriteAppLong(u"Themes", u"LastUsed", static_cast<LONG>(m_currentThemeID));
  } catch (...) {
    // Covers the later steps too: if allowing the image folder or storing the last used id throws,
    // the theme that was already read is dropped again.
    DeletePCurrTheme();
    throw;
  }
}

void MManager::Logout(bool closeDatabase) {
  DeletePCurrTheme();
  if (closeDatabase) m_db->Logout();
}

MTheme* MManager::GetCurrentTheme() const {
  if (!m_currentTheme) ThrowDataMan(12045);
  return m_currentTheme.get();
}

// Asks the theme object, not m_currentThemeID, so that being logged out raises 12045 and does not
// hand out -1. The setting methods for the current theme get their error from here.
long MManager::GetCurrentThemeID() const { return GetCurrentTheme()->GetThemeID(); }

void MManager::ReadCurrThemeData() { GetCurrentTheme()->Read(m_currentThemeID); }

// A theme already marked returns at once, which saves reading the change record on each further
// change. The mark is set in memory first and then stored.
void MManager::UpdateThemeDirty(long entityId, VyxEntityType type) {
  MTheme* theme = GetCurrentTheme();
  if (theme->IsDirty(tdySyncNeed)) return;
  MModInfo info(this);
  if (info.Read(entityId, type, modifyCreated, false) && info.GetDirty() != 0) {
    theme->MarkDirty(tdySyncNeed);
    theme->StoreDirty();
  }
}

void MManager::FillLastUsed(long themeId) const {
  MRecord rec(GetDatabase());
  rec.ExecuteStat(152, themeId);
}

// ---------------------------------------------------------------------------
// Themes.

void MManager::EnumThemes(const CString& sql, MThemeEnum& themes) const { EnumThemes(BoundSql{sql, {}}, themes); }

void MManager::EnumThemes(const BoundSql& sql, MThemeEnum& themes) const {
  OpenDefaultIfNeeded();
  themes.Initialize(this);
  themes.FillFromSQL(sql);
}

void MManager::EnumThemes(MThemeEnum& themes) const { EnumThemes(GetStatement(149), themes); }

// The list is emptied first, so a database without themes gives an empty list. The query already
// stands on its first row, hence the loop that moves at its end.
void MManager::EnumThemes(std::vector<long>& ids) const {
  ids.clear();
  OpenDefaultIfNeeded();
  MRecord rec(GetDatabase());
  if (!rec.ExecQueryStat(149)) return;
  do {
    ids.push_back(rec.GetLong(u"ThemeID"));
  } while (rec.MoveNext());
}

void MManager::FindTheme(const CString& name, MThemeEnum& themes) const {
  EnumThemes(BindStatement(150, {name}), themes);
}

// ---------------------------------------------------------------------------
// Theme settings.

long MManager::TextToLong(const CString& text) {
  // Reading stops at the first character that does not fit: " -12abc" gives -12, while "abc" and
  // "--5" give 0.
  const char16_t* p = text.GetString();
  while (*p == u' ' || *p == u'\t' || *p == u'\n' || *p == u'\r' || *p == u'\v' || *p == u'\f') ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  long long value = 0;
  while (*p >= u'0' && *p <= u'9') {
    value = value * 10 + (*p++ - u'0');
    // Capping at each digit keeps the next multiplication far inside 64 bits, however long the
    // text is. "3000000000" passes this cap and is brought down to 2147483647 after the loop;
    // "-3000000000" ends as -2147483648.
    if (value > 0xFFFFFFFFLL) value = 0xFFFFFFFFLL;  // stays within reach of a 32-bit number
  }
  if (negative) value = -value;
  if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
  if (value < -0x7FFFFFFFLL - 1) value = -0x7FFFFFFFLL - 1;
  return static_cast<long>(value);
}

// The default stands in for a missing row only; a setting stored as an empty text comes back
// empty.
CString MManager::GetThemeSettingT(long themeId, long key, const CString& def) const {
  MSetting setting(this);
  if (setting.Read(themeId, key)) return setting.GetText();
  return def;
}

// No default is passed on, so a missing row and an empty text both arrive empty and give def. A
// text without a leading number, such as "abc", gives 0 and not def.
long MManager::GetThemeSettingTL(long themeId, long key, long def) const {
  CString text = GetThemeSettingT(themeId, key);
  return text.IsEmpty() ? def : TextToLong(text);
}

// Statement 132 takes the key before the theme id, the reverse of this method's parameters. When
// it finds no row, its empty recordset still serves for AddNew.
void MManager::PutThemeSetting(long themeId, long key, const CString& text) const {
  MRecord rec(GetDatabase());
  if (rec.ExecQuery(132, key, themeId))
    rec.Edit();
  else
    rec.AddNew();
  MSettingBinder row;
  row.Init(themeId, key, text);
  rec.BindPut(row.GetBindData(), MSettingBinder::GetBindMap());
  rec.Update();
}

// Numbers share the text column: 42 is stored as "42" and turned back by TextToLong in
// GetThemeSettingTL.
void MManager::PutThemeSetting(long themeId, long key, long number) const {
  PutThemeSetting(themeId, key, sitoa(static_cast<int>(number)));
}

CString MManager::GetThemeSetting(long key, const CString& def) const {
  return GetThemeSettingT(GetCurrentThemeID(), key, def);
}

long MManager::GetThemeSettingL(long key, long def) const { return GetThemeSettingTL(GetCurrentThemeID(), key, def); }

void MManager::PutThemeSetting(long key, const CString& text) const { PutThemeSetting(GetCurrentThemeID(), key, text); }

void MManager::PutThemeSetting(long key, long number) const { PutThemeSetting(GetCurrentThemeID(), key, number); }

// ---------------------------------------------------------------------------
// Database properties.

long MManager::GetPropL(long id, long def) const {
  // An id of 0 or less is answered without touching the database. For other ids the default is
  // used only when the row is missing.
  if (id <= 0) return def;
  MRecordImpl<MPropertyBinder, 0, 1> prop(this);
  return prop.Read(id) ? prop.PropValueL : def;
}

CString MManager::GetPropS(long id) const {
  if (id <= 0) return CString();
  MRecordImpl<MPropertyBinder, 0, 1> prop(this);
  return prop.Read(id) ? prop.PropValueS : CString();
}

namespace {

// Writes the whole row of a property from a fresh row holding the id and one value.
void PutPropertyRow(const MManager* man, const MPropertyBinder& row) {
  MRecord rec(man->GetDatabase());
  if (rec.ExecQuery(151, static_cast<long>(row.PropID)))
    rec.Edit();
  else
    rec.AddNew();
  rec.BindPut(row.GetBindData(), MPropertyBinder::GetBindMap());
  rec.Update();
}

}  // namespace

// The text field of the fresh row stays empty, so a text kept under this id before is not carried
// over. PutPropS does the same to a number.
void MManager::PutProp(long id, long number) const {
  MPropertyBinder row;
  row.PropID = static_cast<LONG>(id);
  row.PropValueL = static_cast<LONG>(number);
  PutPropertyRow(this, row);
}

void MManager::PutPropS(long id, const CString& text) const {
  MPropertyBinder row;
  row.PropID = static_cast<LONG>(id);
  row.PropValueS = text;
  PutPropertyRow(this, row);
}

// The result is empty both when no default server is set and when the server's row no longer
// exists.
CString MManager::GetDefServerStr() const {
  long id = GetDefServer();
  if (id <= 0) return CString();
  MRecord rec(GetDatabase());
  CString sql;
  sql.Format(u"SELECT Server FROM Servers WHERE ServerID=%d", static_cast<int>(id));
  return rec.ExecQuery(sql) ? rec.GetString(u"Server") : CString();
}

}  // namespace QelDataMan
