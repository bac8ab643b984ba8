/*
 * Wraps shell services for icons and for launching. CIcon owns its handle, so copies duplicate the
 * icon and each holder destroys its own. CShellImageList fetches the system list on demand and
 * remembers icon indexes by extension. The kel functions convert names to POSIX paths and UTF-8
 * before giving them to the launcher, while a handler registered during static initialization
 * shows the opener's failures to the user.
 */
#include "kelmirshare/foundation/ShellUtils.h"

#include <algorithm>

#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/shell/ShellOpen.h"
#include "platform/shell/ShellRun.h"

namespace KelmirIcon {

CIcon::CIcon(HICON icon) : m_hIcon(icon) {}

CIcon::CIcon(const CIcon& other) : m_hIcon(other.m_hIcon ? CopyIcon(other.m_hIcon) : nullptr) {}

CIcon::~CIcon() { Delete(); }

CIcon& CIcon::operator=(HICON icon) {
  // Assigning the handle already held must do nothing, or Delete would destroy the very icon being
  // stored.
  if (icon != m_hIcon) {
    Delete();
    m_hIcon = icon;
  }
  return *this;
}

CIcon& CIcon::operator=(const CIcon& other) {
  if (this != &other) {
    // The copy is made before the old icon is destroyed, and the self-test above avoids a needless
    // duplicate.
    HICON copy = other.m_hIcon ? CopyIcon(other.m_hIcon) : nullptr;
    Delete();
    m_hIcon = copy;
  }
  return *this;
}

void CIcon::Delete() {
  if (m_hIcon && DestroyIcon(m_hIcon)) m_hIcon = nullptr;
}

bool CIcon::ExtractIconW(LPCWSTR location) {
  Delete();
  CString text(location);
  CString file = text;
  int index = 0;
  // The quoted form is looked for first because a quoted path may contain commas:
  // "C:\a,b\app.exe",-3 is split after the closing quote, giving C:\a,b\app.exe and index -3.
  int comma = text.Find(u"\",");
  if (comma >= 0)
    ++comma;  // the comma after the quote
  else
    comma = text.Find(u',');
  if (comma >= 0) {
    file = text.Left(comma);
    // The decimal number after the comma, as _wtoi reads it: blanks, a sign, digits.
    CString number = text.Mid(comma + 1);
    int i = 0;
    while (i < number.GetLength() && (number[i] == u' ' || number[i] == u'\t')) ++i;
    bool negative = false;
    if (i < number.GetLength() && (number[i] == u'-' || number[i] == u'+')) negative = number[i++] == u'-';
    long long value = 0;
    // Stopping once value reaches 2^31 keeps the arithmetic within long long: the largest result
    // of a step is about 21 billion.
    while (i < number.GetLength() && number[i] >= u'0' && number[i] <= u'9' && value < 0x80000000LL)
      value = value * 10 + (number[i++] - u'0');
    // A positive number too big for int is capped, so 2147483648 becomes 2147483647.
    if (!negative && value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
    index = static_cast<int>(negative ? -value : value);
  }
  file.Trim(u'"');
  HICON small = nullptr;
  if (ExtractIconExW(file, index, nullptr, &small, 1) == 1) m_hIcon = small;
  return m_hIcon != nullptr;
}

bool CRotateIndex::Init(int first, int last) {
  // Giving the same range again keeps the current position, so a caller may repeat Init without
  // restarting the cycle.
  if (first == m_first && last == m_last) return false;
  m_first = first;
  m_last = last;
  m_current = first;
  return true;
}

int CRotateIndex::GetNext() {
  // The wrap happens on the call after the last index: with 2 to 4, the third call returns 4 and
  // leaves 5, and the fourth goes back to 2. A cleared index keeps returning -1.
  if (m_current > m_last) m_current = m_first;
  return m_current++;
}

}  // namespace KelmirIcon

void CShellImageList::Init() {
  if (m_hImageList) return;
  SHFILEINFOW info{};
  // The root folder stands where the platform asks about its first drive.
  m_hImageList = reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(u"/", 0, &info, sizeof info, m_flags | SHGFI_SYSICONINDEX));
}

// Being const, this does not fetch the list; Init, directly or through another member, has to come
// first.
HICON CShellImageList::GetIcon(int index, UINT flags) const { return ImageList_GetIcon(m_hImageList, index, flags); }

CShellImageList::operator HIMAGELIST() {
  Init();
  return m_hImageList;
}

int CShellImageList::GetAssociatedICO(LPCWSTR path) {
  Init();
  // The extension as _wsplitpath gives it: from the last dot of the file name.
  CString name(path);
  // Cutting at the last separator of either kind keeps a dot in a folder name out: "/a.b/readme"
  // has an empty extension, which is looked up and cached like the others.
  int sep = std::max(name.ReverseFind(u'\\'), name.ReverseFind(u'/'));
  name = name.Mid(sep + 1);
  int dot = name.ReverseFind(u'.');
  CString ext = dot >= 0 ? name.Mid(dot) : CString();
  auto it = m_cache.find(ext);
  if (it != m_cache.end()) return it->second;
  SHFILEINFOW info{};
  if (!SHGetFileInfoW(ext, FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                      m_flags | SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES))
    return -1;
  m_cache[ext] = info.iIcon;
  return info.iIcon;
}

namespace kel {

namespace {
constexpr int kStrOpenFailed = 5094;

// The desktop's opener tells its failures on standard error only: the user is shown
// them (the box reaches the GUI thread from the watching thread).
void ShowOpenFailure(const std::string& target, int) {
  CString text;
  text.Format(CStringResource(kStrOpenFailed).GetString(), CString::FromUtf8(target).GetString());
  ShowInfo(text.GetString());
}

// The variable exists for its initializer, which registers the handler before ShellOpen is
// normally used.
[[maybe_unused]] const bool g_openFailuresShown = (shell::SetOpenFailureHandler(&ShowOpenFailure), true);
}  // namespace

bool ShellOpen(const CString& fileOrUrl) {
  if (fileOrUrl.IsEmpty()) return false;
  // A URL goes as it is; a path of the system goes as its POSIX path.
  const bool url = HasUrlScheme(fileOrUrl.View());
  std::string target = url ? fileOrUrl.ToUtf8() : ToPosixPath(fileOrUrl);
  return !target.empty() && shell::GetLauncher().Open(target);
}

bool StartAppProgram(LPCWSTR name, const std::vector<CString>& args, bool wait, int* exitCode) {
  std::string program = ToPosixPath(MakeAppPath(name));
  if (program.empty()) return false;
  std::vector<std::string> utf8;
  for (const CString& a : args) utf8.push_back(a.ToUtf8());
  return shell::GetLauncher().Start(program, utf8, wait, exitCode);
}

bool StartAppProgramWatched(LPCWSTR name, const std::vector<CString>& args, std::function<void(int exitCode)> onEnd) {
  std::string program = ToPosixPath(MakeAppPath(name));
  if (program.empty()) return false;
  std::vector<std::string> utf8;
  for (const CString& a : args) utf8.push_back(a.ToUtf8());
  shell::StartedProcess started;
  // When the start fails, onEnd is dropped without being called; the false answer is the caller's
  // only notice.
  if (!shell::GetLauncher().StartProcess(program, utf8, shell::StartOptions{}, &started)) return false;
  shell::WatchProcessEnd(started.process, std::move(onEnd));
  return true;
}

}  // namespace kel
