/*
 * Wraps registry keys and builds on them the reading and writing of settings, window placements
 * and dialog values, plus registration tables and a system report. The free functions open a
 * short-lived MRegKey for a single value and let its destructor close it, so no handle or cached
 * value outlives a call. Placement and dialog code only composes a section name or a text and
 * passes it to those functions. Failure does not throw here: readers fall back to the caller's
 * default, writers report false or 0. The report builder stands apart and uses no registry.
 */
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/StringRes.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/Paths.h"
#include "platform/text/Codec.h"

namespace {

// KEY_SET_VALUE also covers deleting a value, which DeleteAppKey relies on; deleting whole keys
// needs more, so RecursiveDeleteKey does not go through MRegKey.
constexpr REGSAM kReadWrite = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;

bool Empty(LPCWSTR s) { return !s || !*s; }

}  // namespace

// ---- MRegKey ----------------------------------------------------------------------------

bool MRegKey::OpenKey(LPCWSTR keyPath, LPCWSTR subKey, HKEY root) {
  // The create call below overwrites m_hKey, so a handle still held from an earlier open would
  // leak without this.
  CloseKey();
  CString path = keyPath;
  // The backslash goes in only between two non-empty parts. A null or empty subKey therefore opens
  // keyPath itself, which is how section "" reaches the application key.
  if (!Empty(subKey)) {
    if (!path.IsEmpty()) path += u'\\';
    path += subKey;
  }
  return RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, kReadWrite, nullptr, &m_hKey, nullptr) ==
         ERROR_SUCCESS;
}

bool MRegKey::OpenAppKey(LPCWSTR companyProduct, LPCWSTR section, HKEY root) {
  CloseKey();
  HKEY software = nullptr;
  // This opens without creating, so a root lacking the software key makes the call fail instead of
  // gaining one.
  if (RegOpenKeyExW(root, u"software", 0, kReadWrite, &software) != ERROR_SUCCESS) return false;
  CString path = companyProduct;
  if (!Empty(section)) {
    if (!path.IsEmpty()) path += u'\\';
    path += section;
  }
  LONG rc = RegCreateKeyExW(software, path, 0, nullptr, REG_OPTION_NON_VOLATILE, kReadWrite, nullptr, &m_hKey,
                            nullptr);
  // The parent handle was needed only to reach the child and is released whether or not the create
  // succeeded; m_hKey stays valid without it.
  RegCloseKey(software);
  return rc == ERROR_SUCCESS;
}

void MRegKey::CloseKey() {
  // Clearing the handle makes a second call do nothing, which matters because both open methods
  // and the destructor call this.
  if (m_hKey) {
    RegCloseKey(m_hKey);
    m_hKey = nullptr;
  }
}

UINT MRegKey::GetInt(LPCWSTR value, UINT def) const {
  if (!m_hKey) return def;
  // The zeros matter for values shorter than four bytes: the missing high bytes then count as 0. A
  // value longer than the buffer makes the query fail and yields def.
  BYTE data[4] = {0, 0, 0, 0};
  DWORD size = sizeof data;
  if (RegQueryValueExW(m_hKey, value, nullptr, nullptr, data, &size) != ERROR_SUCCESS) return def;
  // Assembled low byte first, independent of the processor's byte order: 2C 01 00 00 gives 0x2C +
  // 0x01 * 256 = 300. WriteInt splits numbers the same way, so the two must change together.
  return static_cast<UINT>(data[0]) | (static_cast<UINT>(data[1]) << 8) | (static_cast<UINT>(data[2]) << 16) |
         (static_cast<UINT>(data[3]) << 24);
}

CString MRegKey::GetString(LPCWSTR value, LPCWSTR def) const {
  CString fallback = def;
  if (!m_hKey) return fallback;
  std::u16string text;
  if (kel::RegQueryText(m_hKey, nullptr, value, &text) != ERROR_SUCCESS) return fallback;
  return CString(text);
}

bool MRegKey::WriteString(LPCWSTR value, LPCWSTR text) {
  if (!m_hKey) return false;
  // A null text is stored as an empty one, so the value exists afterwards instead of being
  // removed.
  return kel::RegSetText(m_hKey, nullptr, value, text ? text : u"") == ERROR_SUCCESS;
}

bool MRegKey::WriteInt(LPCWSTR value, UINT number) {
  if (!m_hKey) return false;
  BYTE data[4] = {static_cast<BYTE>(number & 0xFF), static_cast<BYTE>((number >> 8) & 0xFF),
                  static_cast<BYTE>((number >> 16) & 0xFF), static_cast<BYTE>(number >> 24)};
  return RegSetValueExW(m_hKey, value, 0, REG_DWORD, data, 4) == ERROR_SUCCESS;
}

// ---- Application key -------------------------------------------------------------------

CString ReadAppString(LPCWSTR section, LPCWSTR value, LPCWSTR def) {
  MRegKey key;
  if (!key.OpenKey(KELMIR_APP_KEY, section, HKEY_CURRENT_USER)) return CString(def);
  return key.GetString(value, def);
}

int WriteAppString(LPCWSTR section, LPCWSTR value, LPCWSTR text) {
  MRegKey key;
  return key.OpenAppKey(KELMIR_APP_COMPANY_PRODUCT, section, HKEY_CURRENT_USER) && key.WriteString(value, text) ? 1
                                                                                                               : 0;
}

LONG ReadAppLong(LPCWSTR section, LPCWSTR value, LONG def) {
  MRegKey key;
  if (!key.OpenKey(KELMIR_APP_KEY, section, HKEY_CURRENT_USER)) return def;
  // The trip through UINT keeps the bits, so negative numbers survive: -1 becomes 0xFFFFFFFF and
  // comes back as -1. The same holds for the default and for WriteAppLong.
  return static_cast<LONG>(key.GetInt(value, static_cast<UINT>(def)));
}

int WriteAppLong(LPCWSTR section, LPCWSTR value, LONG number) {
  MRegKey key;
  return key.OpenAppKey(KELMIR_APP_COMPANY_PRODUCT, section, HKEY_CURRENT_USER) &&
                 key.WriteInt(value, static_cast<UINT>(number))
             ? 1
             : 0;
}

int DeleteAppKey(LPCWSTR section, LPCWSTR value) {
  MRegKey key;
  if (!key.OpenAppKey(KELMIR_APP_COMPANY_PRODUCT, section, HKEY_CURRENT_USER)) return 0;
  // Deleting a value that does not exist returns 0, the same result as a section that could not be
  // opened.
  return RegDeleteValueW(key.GetKey(), value) == ERROR_SUCCESS ? 1 : 0;
}

// ---- Other functions -------------------------------------------------------------------

LONG RecursiveDeleteKey(HKEY parent, LPCWSTR name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(parent, name, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return ERROR_SUCCESS;
  RegCloseKey(key);
  // The key and everything below it go in one step, so no other writer sees half a tree.
  LONG rc = RegDeleteTreeW(parent, name);
  // Another process may remove the key between the probe above and this call; the wanted state is
  // reached then too, so it counts as success.
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

bool RegistryCreate(const DOREGSTRUCT* table, LPCWSTR text) {
  // A null table is treated like one holding only the end row: nothing is written and the result
  // is true.
  for (const DOREGSTRUCT* row = table; row && row->hRootKey; ++row) {
    CString path;
    // The subkey is itself the format string, so a literal percent sign in a table row must be
    // doubled.
    path.Format(row->lpszSubKey ? row->lpszSubKey : u"", text ? text : u"");
    CString data = CString(row->lpszData).Left(MAX_PATH);
    if (kel::RegSetText(row->hRootKey, path, row->lpszValueName, data.View()) != ERROR_SUCCESS) return false;
  }
  return true;
}

CString StringFromIID(REFIID iid) { return StringFromGuid(iid); }

// ---- Window placement -------------------------------------------------------------------

bool MRegSetting::SetWindowPos(const MWindowRect& normal, bool maximized, LPCWSTR valueName) {
  CString text;
  // A maximized window restored to 800 by 600 at (10,20) is stored as "[10,20,810,620,1]".
  // ScanPlacement parses this exact layout, so both formats must stay alike.
  text.Format(u"[%d,%d,%d,%d,%d]", normal.left, normal.top, normal.right, normal.bottom, maximized ? 1 : 0);
  return WriteAppString(u"Initial", valueName, text) != 0;
}

namespace {

// Reads "[%d,%d,%d,%d,%d]"; the number of fields read.
int ScanPlacement(const CString& text, int out[5]) {
  std::string s = text.ToUtf8();
  return std::sscanf(s.c_str(), "[%d,%d,%d,%d,%d]", &out[0], &out[1], &out[2], &out[3], &out[4]);
}

}  // namespace

MWindowRect MRegSetting::GetWindowPos(LPCWSTR valueName, LPCWSTR def, bool* maximized) {
  int v[5] = {0, 0, 0, 0, 0};
  int n = ScanPlacement(ReadAppString(u"Initial", valueName, def), v);
  // Four numbers are enough for a rectangle; a text without the fifth is accepted and reads as not
  // maximized. With fewer, the default text is tried, and if that fails too the rectangle is all
  // zeros.
  if (n < 4) {
    // A stored text that cannot be read stands for a missing value.
    v[4] = 0;
    n = ScanPlacement(CString(def), v);
    if (n < 4) v[0] = v[1] = v[2] = v[3] = v[4] = 0;
  }
  if (maximized) *maximized = n >= 5 && v[4] == 1;
  return MWindowRect{v[0], v[1], v[2], v[3]};
}

CString MRegSetting::SyncDBInstance() {
  CString name = ReadAppString(u"Options", u"SyncDbInstance", u"");
  if (!name.IsEmpty()) return name;
  char host[260] = {0};
  // Passing one byte less than the buffer keeps its last zero in place, so a host name cut to fit
  // is still terminated.
  if (gethostname(host, sizeof host - 1) != 0) return CString();
  return CString::FromUtf8(host);
}

// ---- OSVer ------------------------------------------------------------------------------

OSVer::OSVerType OSVer::GetOSVersion() { return osUnknown; }

namespace {

// A file that cannot be opened yields an empty string, which leaves its report section blank
// instead of stopping the report.
std::string FileText(const char* path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace

CString OSVer::GenerateSysInfo32File() {
  CString path = MakeTempFileName(u".txt");
  if (path.IsEmpty()) return path;
  std::string report = "System information\n\n";
  struct utsname u{};
  if (uname(&u) == 0) {
    report += std::string("Host name: ") + u.nodename + "\n";
    report += std::string("Kernel: ") + u.sysname + " " + u.release + " " + u.version + "\n";
    report += std::string("Machine: ") + u.machine + "\n";
  }
  report += "\n[Operating system]\n" + FileText("/etc/os-release");
  report += "\n[Processors]\nCount: " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + "\n";
  long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  // sysconf returns -1 for a figure it cannot give, and the memory section is then left out. The
  // product is taken in long long: 2097152 pages of 4096 bytes give 8192 MB.
  if (pages > 0 && pageSize > 0)
    report += "\n[Memory]\nTotal: " + std::to_string(static_cast<long long>(pages) * pageSize / 1048576) + " MB\n";
  const char* tz = std::getenv("TZ");
  const char* lang = std::getenv("LANG");
  // Either variable may be unset, and appending a null pointer to a std::string is undefined,
  // hence the empty text in its place.
  report += std::string("\n[Environment]\nTZ: ") + (tz ? tz : "") + "\nLANG: " + (lang ? lang : "") + "\n";
  // UTF-16LE with a byte-order mark, as the report readers expect.
  std::u16string text = kel::Utf8ToUtf16(report);
  std::u16string lines;
  for (char16_t c : text) {
    // Each line feed gains a carriage return here, after all parts are joined, so the text taken
    // from the system file gets the same line ends as the rest.
    if (c == u'\n') lines.push_back(u'\r');
    lines.push_back(c);
  }
  std::string bytes = "\xFF\xFE" + kel::Utf16ToLeBytes(lines);
  std::ofstream f(kel::ToPosixPath(path), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// ---- Dialog settings ---------------------------------------------------------------------

CString MDialogSettings::GetSection() const {
  CString s;
  // Template 130 gives "Dialogs\130". All four accessors below go through this name, so changing
  // its form would orphan the settings already stored.
  s.Format(u"Dialogs\\%u", m_templateId);
  return s;
}

bool MDialogSettings::SaveSetting(LPCWSTR name, LPCWSTR text) const {
  return WriteAppString(GetSection(), name, text) != 0;
}

bool MDialogSettings::SaveSetting(LPCWSTR name, LONG number) const {
  return WriteAppLong(GetSection(), name, number) != 0;
}

CString MDialogSettings::ReadSetting(LPCWSTR name, LPCWSTR def) const { return ReadAppString(GetSection(), name, def); }

LONG MDialogSettings::ReadSettingL(LPCWSTR name, LONG def) const { return ReadAppLong(GetSection(), name, def); }
