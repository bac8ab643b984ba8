/*
 * Keeps two kinds of options in two stores: program options as registry values under fixed
 * sections, and theme options partly in a registry section of the theme and partly as numbered
 * settings of the theme object. For a theme, a query code is first turned into a setting number,
 * and GetValL then turns the stored text into a number or falls back to the given default.
 * Defaults are applied by the getters and not written back, so an option that was never set
 * follows the code.
 */
#include "kelmirshare/services/KelmirOptions.h"

#include <cstdlib>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/services/QuandelClient.h"
#include "platform/wtl/CtrlWrappers.h"

namespace {

const char16_t kOptions[] = u"Options";
const char16_t kShortcuts[] = u"Themes\\Shortcuts";
const char16_t kAutoGroom[] = u"AutoGroom";

constexpr long kSettingRecentlyUsed = 14;
constexpr long kSettingFindHistory = 17;
constexpr long kSettingUnread = 25;
constexpr long kSettingUnfiled = 28;
constexpr long kSettingNewModified = 35;
constexpr long kSettingNewModifiedTimeout = 36;
constexpr long kOutlookSyncTask = 10;
constexpr long kOutlookSyncRun = 10000;

const char16_t* MarkValueName(CKelmirOptions::PPMarkItemType kind) {
  switch (kind) {
    case CKelmirOptions::ppmCS:
      return u"PPMarkItemAsReadCS";
    case CKelmirOptions::ppmSK:
      return u"PPMarkItemAsReadSK";
    default:
      return u"PPMarkItemAsRead";
  }
}

// Marking as read starts switched on for each kind except ppmCS. This counts only until a value
// has been stored for the kind.
bool MarkDefault(CKelmirOptions::PPMarkItemType kind) { return kind != CKelmirOptions::ppmCS; }

CString NumberName(long number) {
  CString name;
  name.Format(u"%d", static_cast<int>(number));
  return name;
}

// The setting that keeps a query code's article kinds; 0 for codes without one.
long QuerySetting(QelDataMan::VyxQueryCode code) {
  switch (code) {
    case QelDataMan::qcdUnfiled:
      return kSettingUnfiled;
    case QelDataMan::qcdUnread:
      return kSettingUnread;
    case QelDataMan::qcdRecentlyUsed:
      return kSettingRecentlyUsed;
    case QelDataMan::qcdNewModiDuringLast:
      return kSettingNewModified;
    default:
      return 0;
  }
}

// These apply while the theme has no text for the setting. Changing one alters the result for
// themes without a stored choice and leaves stored choices alone.
long QueryDefault(long setting) {
  switch (setting) {
    case kSettingRecentlyUsed:
      return 50920;
    case kSettingUnfiled:
      return 1568;
    default:
      return QelDataMan::queryAllTypes;
  }
}

}  // namespace

// ---- CKelmirOptions

void CKelmirOptions::SetThemeShortCut(long themeId, long number) {
  // Binding a number replaces the theme it had, but does not release other numbers of the same
  // theme: theme 12 bound to 3 and then to 5 is on both. The number must lie in 1 to
  // kShortcutCount, because the searches below look nowhere else.
  if (number != 0) {
    WriteAppLong(kShortcuts, NumberName(number), themeId);
    return;
  }
  // Runs through all numbers instead of stopping at the first match, since a theme can hold
  // several.
  for (long n = 1; n <= kShortcutCount; ++n)
    if (ReadAppLong(kShortcuts, NumberName(n), 0) == themeId) DeleteAppKey(kShortcuts, NumberName(n));
}

// The lowest number wins: a theme bound to 3 and 5 gives 3. An unbound number reads as 0, so the
// theme id must not be 0, or the first free number would pass for its shortcut.
long CKelmirOptions::GetThemeShortCut(long themeId) const {
  for (long n = 1; n <= kShortcutCount; ++n)
    if (ReadAppLong(kShortcuts, NumberName(n), 0) == themeId) return n;
  return 0;
}

long CKelmirOptions::GetThemeByShortCut(long number) const { return ReadAppLong(kShortcuts, NumberName(number), 0); }

void CKelmirOptions::SetShareDlgMoreOpts(bool on) { Put(u"ShareDlg_More", on ? 1 : 0); }
bool CKelmirOptions::GetShareDlgMoreOpts() const { return Get(u"ShareDlg_More", 0) == 1; }

void CKelmirOptions::SetPPMarkItemAsRead(PPMarkItemType kind, bool on) { Put(MarkValueName(kind), on ? 1 : 0); }
bool CKelmirOptions::GetPPMarkItemAsRead(PPMarkItemType kind) const {
  return Get(MarkValueName(kind), MarkDefault(kind) ? 1 : 0) != 0;
}
void CKelmirOptions::SetPPMarkItemAsReadTime(int seconds) { Put(u"PPMarkItemAsReadTime", seconds); }
int CKelmirOptions::GetPPMarkItemAsReadTime() const { return static_cast<int>(Get(u"PPMarkItemAsReadTime", 5)); }

// The view becomes part of the value name, so view 3 is kept in ShowPreview2_3. GetShowPreview has
// to build the name in the same way to find it again.
void CKelmirOptions::SetShowPreview(unsigned view, long value) {
  CString name;
  name.Format(u"ShowPreview2_%d", static_cast<int>(view));
  Put(name, value);
}

long CKelmirOptions::GetShowPreview(unsigned view, long def) const {
  CString name;
  name.Format(u"ShowPreview2_%d", static_cast<int>(view));
  return Get(name, def);
}

// Reads Task10 and writes Task10000. A missing Task10 counts as -60, which gives 0.
void CKelmirOptions::UpdateReg6To7() { SetTaskPeriod(kOutlookSyncRun, IsOutlSyncAppoin() ? 1 : 0); }

bool CKelmirOptions::Put(const char16_t* name, long value) { return WriteAppLong(kOptions, name, value) != 0; }
bool CKelmirOptions::Put(const char16_t* name, const CString& value) {
  return WriteAppString(kOptions, name, value) != 0;
}
long CKelmirOptions::Get(const char16_t* name, long def) { return ReadAppLong(kOptions, name, def); }
CString CKelmirOptions::GetString(const char16_t* name, const char16_t* def) {
  return ReadAppString(kOptions, name, def);
}

// ---- CThemeOptions

CThemeOptions::CThemeOptions(QelDataMan::MThemeEx& theme) : m_theme(&theme) {}

CThemeOptions::CThemeOptions(QelDataMan::MManagerEx& man) : m_own(man.GetCurrentTheme()) {
  // Set in the body because m_theme is declared before m_own: in the initializer list it would be
  // set first, from an m_own not yet constructed.
  m_theme = m_own.CheckInitialized();
}

CThemeOptions::~CThemeOptions() = default;

long CThemeOptions::GetValL(long key, long def) const {
  const CString text = m_theme->GetSetting(key);
  // Only an empty text gives the default. Text that does not start with a number becomes 0, and
  // 12abc becomes 12.
  if (text.IsEmpty()) return def;
  return std::strtol(text.ToUtf8().c_str(), nullptr, 10);
}

CString CThemeOptions::GetRegKey() const {
  CString key;
  key.Format(u"Themes\\G%d", static_cast<int>(m_theme->ThemeID));
  return key;
}

void CThemeOptions::SetNewModifiedTimeout(long days) { m_theme->SetSettingL(kSettingNewModifiedTimeout, days); }
long CThemeOptions::GetNewModifiedTimeout() const { return GetValL(kSettingNewModifiedTimeout, 7); }

QelDataMan::VyxQueryArtType CThemeOptions::GetQueryDefArtType(QelDataMan::VyxQueryCode code) const {
  // This code has a fixed answer and no setting, so it is handled before the lookup, which would
  // end in 0.
  if (code == QelDataMan::qcdMasterLocation) return QelDataMan::queryDocuments;
  const long setting = QuerySetting(code);
  if (setting == 0) return static_cast<QelDataMan::VyxQueryArtType>(0);
  return static_cast<QelDataMan::VyxQueryArtType>(GetValL(setting, QueryDefault(setting)));
}

void CThemeOptions::SetQueryDefArtType(QelDataMan::VyxQueryCode code, long kinds) {
  const long setting = QuerySetting(code);
  // A code without a setting is ignored without an error, as there is no place to keep its kinds.
  if (setting != 0) m_theme->SetSettingL(setting, kinds);
}

std::vector<CString> CThemeOptions::GetFindHistory() const {
  std::vector<CString> entries;
  const CString text = m_theme->GetSetting(kSettingFindHistory);
  int start = 0;
  // For "a", two tabs and "b" (length 4), start goes 0, 2, 3 and 5: the empty piece at 2 is
  // dropped, and 5 ends the loop. The last piece has no tab after it, so the end of the text
  // stands in for one.
  while (start <= text.GetLength()) {
    int tab = text.Find(u'\t', start);
    if (tab < 0) tab = text.GetLength();
    const CString piece = text.Mid(start, tab - start);
    if (!piece.IsEmpty()) entries.push_back(piece);
    start = tab + 1;
  }
  return entries;
}

void CThemeOptions::SetFindHistory(const std::vector<CString>& entries) {
  CString text;
  long count = 0;
  for (const CString& entry : entries) {
    if (count == kFindHistoryEntries) break;
    // The 4 covers the tab and keeps the text below the limit: after 200 characters an entry of 51
    // fits (255) and one of 52 does not (256). The first entry that does not fit ends the list
    // even when later ones are shorter, so the front of the list is what survives.
    if (text.GetLength() + entry.GetLength() + 4 >= kFindHistoryLimit) break;
    if (count > 0) text += u"\t";
    text += entry;
    ++count;
  }
  m_theme->SetSetting(kSettingFindHistory, text);
}

void CThemeOptions::GetFindHistory(HWND comboBox) const {
  WTL::CComboBox box(comboBox);
  box.ResetContent();
  for (const CString& entry : GetFindHistory()) box.AddString(entry);
}

void CThemeOptions::SetFindHistory(HWND comboBox) {
  WTL::CComboBox box(comboBox);
  std::vector<CString> entries;
  // Takes the items from the top of the box. The limit on the length is applied by the overload
  // called at the end.
  for (int i = 0; i < box.GetCount() && static_cast<long>(entries.size()) < kFindHistoryEntries; ++i) {
    CString entry;
    box.GetLBText(i, entry);
    entries.push_back(entry);
  }
  SetFindHistory(entries);
}

void CThemeOptions::SetBackup(const CString& folder) { WriteAppString(GetRegKey(), u"LastBackup", folder); }

CString CThemeOptions::GetBackUp() const {
  // The fallback is built from the theme's name and not stored, so it follows the name until
  // SetBackup keeps a folder.
  const CString stored = ReadAppString(GetRegKey(), u"LastBackup");
  if (!stored.IsEmpty()) return stored;
  return MakeMyKelmirPath(CString(u"Archive\\") + m_theme->Name);
}

void CThemeOptions::SetThemeExportPath(const CString& folder) {
  WriteAppString(GetRegKey(), u"ExportThemePath", folder);
}
CString CThemeOptions::GetThemeExportPath() const { return ReadAppString(GetRegKey(), u"ExportThemePath"); }

// ---- free functions

long GetTaskPeriod(long type, long def) {
  CString name;
  name.Format(u"Task%d", static_cast<int>(type));
  return ReadAppLong(kAutoGroom, name, def);
}

void SetTaskPeriod(long type, long minutes) {
  CString name;
  name.Format(u"Task%d", static_cast<int>(type));
  WriteAppLong(kAutoGroom, name, minutes);
}

bool IsOutlSyncAppoin() { return GetTaskPeriod(kOutlookSyncTask, -60) > 0; }

void SwitchOnSyncAppoin() {
  // The sign says whether the sync is on and the size keeps the period, so the absolute value
  // brings it back: -60 becomes 60 minutes.
  const long minutes = std::labs(GetTaskPeriod(kOutlookSyncTask, -60));
  SetTaskPeriod(kOutlookSyncTask, minutes);
  // The period is passed as a fraction of a day, here 60 / 1440.0 or about 0.042. Whole-number
  // division would give 0 for anything shorter than a day.
  Quandel::AGAddTask(Quandel::ttSyncOutl, -1, minutes / 1440.0, static_cast<Quandel::TaskPriority>(5));
}

bool IsUseKeProxy() { return ReadAppLong(kOptions, u"UseKeProxy", 0) == 1; }
CString GetKeProxy() { return ReadAppString(kOptions, u"KeProxy"); }
CString GetUserID() { return ReadAppString(u"Initial", u"UserID"); }
