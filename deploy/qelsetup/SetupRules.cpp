/*
 * Reads a list of conditional presets and writes those whose condition holds into the user's
 * settings. ApplySetupRules picks the source: the file in the package folder or, only when that
 * file does not exist, the signed one from the update site. ApplySetupRulesText parses the bytes
 * and passes the children of the first element to CSetupRules::ApplyRule, which tests the
 * condition against the registry and then writes the settings that kSettings knows. Refusals and
 * XML errors end up as lines in SetupRulesOutcome::problems.
 */
#include "deploy/qelsetup/SetupRules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "deploy/common/Settings.h"
#include "deploy/common/Signature.h"
#include "kelmirshare/foundation/HttpRec.h"
#include "platform/paths/FileIO.h"
#include "platform/text/Codec.h"

namespace {

using XMLParse::XMLNode;

struct RootName {
  const char16_t* name;
  HKEY root;
};
// The roots this registry keeps.
const RootName kRoots[] = {
    {u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {u"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
};

// Adding 32 turns A (65) into a (97). Other letters, such as Ä, stay as they are, so the result
// does not depend on the locale.
char16_t FoldAsciiCase(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

std::u16string FoldAscii(std::u16string text) {
  for (char16_t& c : text) c = FoldAsciiCase(c);
  return text;
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

// The text's leading decimal integer (blanks and a sign first), 0 when it has none;
// beyond the 32-bit range the limit.
long TextNumber(const std::u16string& text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Capped after each digit, so a long run of digits cannot overflow. The cap lies one above the
    // positive limit to let "-2147483648" keep its value; "2147483648" without a sign is brought
    // down to 2147483647 below.
    if (value > 2147483648LL) value = 2147483648LL;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) value = 2147483647LL;
  return static_cast<long>(value);
}

// A setting of "then": where it goes and how its text becomes the value.
enum class Written { text, number, oneOrZero, nonZero };
struct SettingRow {
  const char16_t* element;
  const char16_t* section;
  const char16_t* value;
  Written kind;
};
const SettingRow kSettings[] = {
    {u"DefaultDataLocation", u"", u"DefaultDataPath", Written::text},
    {u"UseKelmirProxy", u"Options", u"UseKeProxy", Written::oneOrZero},
    {u"KelmirProxy", u"Options", u"KeProxy", Written::text},
    {u"HTTPProxyType", u"Initial", u"HTTPProxyType", Written::number},
    {u"HTTPProxy", u"Initial", u"HTTPProxy", Written::text},
    {u"Presence", u"Options", u"Instant", Written::oneOrZero},
    {u"DefaultServer", u"", u"FirstStartDefServer", Written::text},
    {u"UseSSL", u"Options", u"UseSSL", Written::oneOrZero},
    {u"SearchAssistant", u"Options", u"FindShowCreature", Written::nonZero},
};

// Reads a regular file to its end, at most limit bytes; false for anything else.
enum class Read { ok, missing, tooLong, failed };
Read ReadRulesFile(const std::string& path, std::string* bytes) {
  // O_NOFOLLOW makes a symbolic link in the file's place fail with an error other than ENOENT.
  // That counts as failed, not as missing, so ApplySetupRules does not turn to the update site.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? Read::missing : Read::failed;
  struct stat st;
  Read result = Read::ok;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result = Read::failed;
  } else if (!kel::ReadAll(fd, bytes, kMaxSetupRulesBytes + 1)) {
    result = Read::failed;
  } else if (bytes->size() > kMaxSetupRulesBytes) {
    // The read may take one byte more than the limit: 65536 bytes are accepted, and a 65537th
    // shows that the file is longer.
    result = Read::tooLong;
  }
  ::close(fd);
  if (result != Read::ok) bytes->clear();
  return result;
}

}  // namespace

HKEY SplitRegistryRoot(std::u16string& path, std::u16string* rootName) {
  const size_t cut = path.find(u'\\');
  // Without a backslash the whole path becomes the name and path stays as it was.
  // "hkey_current_user\Software\Kel" gives HKEY_CURRENT_USER and leaves "Software\Kel"; with an
  // unknown root the first part is cut off too.
  const std::u16string name = path.substr(0, cut);
  if (rootName) *rootName = name;
  if (cut == std::u16string::npos) return nullptr;
  path.erase(0, cut + 1);
  for (const RootName& root : kRoots)
    if (FoldAscii(name) == FoldAscii(root.name)) return root.root;
  return nullptr;
}

std::u16string GetWindowsOrganization() {
  for (const char16_t* key : {u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion"}) {
    HKEY opened = nullptr;
    // The second key is tried only when the first cannot be opened. Once a key opens, a missing
    // value in it means that no organization is recorded.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) continue;
    RegCloseKey(opened);
    std::u16string text;
    // Room for 260 characters with the terminator.
    if (kel::RegQueryText(HKEY_LOCAL_MACHINE, key, u"RegisteredOrganization", &text, 259) != ERROR_SUCCESS) return {};
    return text;
  }
  return {};
}

SetupCompareKind CSetupRules::GetCompareKind(const XMLNode& node) {
  // The words are matched exactly, case included. Any other word gives sckNone, for which
  // CompareText is false, so the rule is not applied but the file goes on.
  const std::u16string& compare = node.getChild(u"Compare").value;
  if (compare == u"Equal") return sckEqual;
  if (compare == u"Contain") return sckContain;
  return sckNone;
}

bool CSetupRules::CompareText(SetupCompareKind kind, const std::u16string& found, const std::u16string& wanted) {
  switch (kind) {
    case sckEqual:
      return FoldAscii(found) == FoldAscii(wanted);
    case sckContain:
      return FoldAscii(found).find(FoldAscii(wanted)) != std::u16string::npos;
    default:
      return false;
  }
}

HKEY CSetupRules::Root(std::u16string& path) {
  std::u16string name;
  HKEY root = SplitRegistryRoot(path, &name);
  // Also reached for a path without a backslash, whose whole text is then reported as the root's
  // name.
  if (!root && m_report) {
    CString line;
    line.Format(u"A setup rule names the registry key root \"%s\", which this system does not keep "
                u"(only HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT): the rule is not applied.",
                name.c_str());
    m_report(line);
  }
  return root;
}

bool CSetupRules::TestWindowsOrganization(const XMLNode& node) {
  if (node.name != u"WindowsOrganization") return false;
  const SetupCompareKind kind = GetCompareKind(node);
  return CompareText(kind, GetWindowsOrganization(), node.value);
}

bool CSetupRules::TestRegistryKeyExists(const XMLNode& node) {
  if (node.name != u"RegistryKeyExists") return false;
  // A copy, because Root cuts the root's name off the text it is given.
  std::u16string path = node.value;
  HKEY root = Root(path);
  if (!root) return false;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool CSetupRules::TestRegistryKey(const XMLNode& node) {
  if (node.name != u"RegistryKey") return false;
  std::u16string path = node.getChild(u"Key").value;
  const std::u16string name = node.getChild(u"Name").value;
  HKEY root = Root(path);
  if (!root) return false;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  // With neither "DWORD" nor "String" the condition asks only that the key exists; with both, only
  // "DWORD" is tested.
  bool holds = true;
  if (node.hasChild(u"DWORD")) {
    // The stored value is compared as a signed number: "-1" matches 0xFFFFFFFF, while "4294967295"
    // is limited to 2147483647 and does not.
    const long expected = TextNumber(node.getChild(u"DWORD").value);
    DWORD type = 0, value = 0, size = sizeof value;
    holds = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof value && static_cast<long>(static_cast<int32_t>(value)) == expected;
  } else if (node.hasChild(u"String")) {
    const XMLNode& wanted = node.getChild(u"String");
    const SetupCompareKind kind = GetCompareKind(wanted);
    std::u16string found;
    holds = kel::RegQueryText(key, nullptr, name.c_str(), &found) == ERROR_SUCCESS &&
            CompareText(kind, found, wanted.value);
  }
  RegCloseKey(key);
  return holds;
}

bool CSetupRules::TestCondition(const XMLNode& rule) {
  // Only the first child of "if" counts. Each test answers false for an element of another name,
  // so the chain picks the test that fits, and an unknown condition leaves the rule unapplied
  // without a report.
  const XMLNode& condition = rule.getChild(u"if").getChild(0);
  return TestWindowsOrganization(condition) || TestRegistryKeyExists(condition) || TestRegistryKey(condition);
}

// An element that kSettings does not list is passed over without a report.
void CSetupRules::ApplySetting(const XMLNode& node) {
  for (const SettingRow& row : kSettings) {
    if (node.name != row.element) continue;
    const long number = TextNumber(node.value);
    // A "2" shows how the two switches differ: oneOrZero writes 0 for it, nonZero writes 1. Text
    // without a leading number counts as 0 in both.
    switch (row.kind) {
      case Written::text:
        Deploy::WriteSettingString(row.section, row.value, CString(node.value.c_str()));
        break;
      case Written::number:
        Deploy::WriteSettingLong(row.section, row.value, number);
        break;
      case Written::oneOrZero:
        Deploy::WriteSettingLong(row.section, row.value, number == 1 ? 1 : 0);
        break;
      case Written::nonZero:
        Deploy::WriteSettingLong(row.section, row.value, number != 0 ? 1 : 0);
        break;
    }
    return;
  }
}

void CSetupRules::ApplyThen(const XMLNode& rule) {
  for (const XMLNode& setting : rule.getChild(u"then").children) ApplySetting(setting);
}

void CSetupRules::ApplyRule(const XMLNode& node) {
  if (node.name == u"rule" && TestCondition(node)) ApplyThen(node);
}

void ApplySetupRulesText(const std::string& bytes, SetupRulesOutcome& outcome) {
  outcome.applied = true;
  CSetupRules rules([&outcome](const CString& line) { outcome.problems.push_back(line); });
  try {
    CXMLParseString reader(kel::AnsiToUtf16(bytes).c_str());
    reader.parse();
    if (reader.m_root.getChildCount() == 0) return;
    // Rules are applied in file order and write at once. A later rule overwrites an earlier one's
    // value for the same setting, and nothing is taken back when a later rule throws.
    for (const XMLNode& node : reader.m_root.getChild(0).children) rules.ApplyRule(node);
  } catch (const XMLError::XMLError& error) {
    outcome.problems.push_back(CString(u"The setup rules stop at an error; the rules before it were applied: ") +
                               CString(error.GetMessage().c_str()));
  }
}

SetupRulesOutcome ApplySetupRules(const std::string& packageFolder) {
  SetupRulesOutcome outcome;
  std::string bytes;
  // Only a missing file leads on to the update site. A package file that is too long or unreadable
  // ends the run with its own report, so the site's rules never stand in for it.
  switch (ReadRulesFile(packageFolder + "/" + kSetupRulesFile, &bytes)) {
    case Read::ok:
      outcome.source = SetupRulesOutcome::package;
      ApplySetupRulesText(bytes, outcome);
      return outcome;
    case Read::tooLong:
      outcome.problems.push_back(u"The setup rules of the package are longer than 65536 bytes: none was applied.");
      return outcome;
    case Read::failed:
      outcome.problems.push_back(u"The setup rules of the package cannot be read: none was applied.");
      return outcome;
    case Read::missing:
      break;
  }
  if (!CHttpRec::IsOnline()) return outcome;
  // The name is appended as it stands, so the site's address has to end with its separator.
  const CString url = Deploy::DefaultUpdateSite() + CString::FromUtf8(kSetupRulesFile);
  switch (Deploy::FetchSignedFile(url, kMaxSetupRulesBytes, &bytes)) {
    case Deploy::FetchResult::ok:
      outcome.source = SetupRulesOutcome::site;
      ApplySetupRulesText(bytes, outcome);
      break;
    case Deploy::FetchResult::tooLong:
      outcome.problems.push_back(u"The setup rules of the update site are longer than 65536 bytes: none was applied.");
      break;
    case Deploy::FetchResult::badSignature:
      outcome.problems.push_back(u"The setup rules of the update site are not signed by the maker: none was applied.");
      break;
    case Deploy::FetchResult::notHttps:
      outcome.problems.push_back(u"The setup rules are fetched over https only: none was applied.");
      break;
    default:
      break;  // no rules there, or the site cannot be reached: nothing to apply
  }
  return outcome;
}
