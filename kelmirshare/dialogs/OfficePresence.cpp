/*
 * Answers presence questions from HKEY_CLASSES_ROOT alone. Each Check stores 0 or 1 in m_present
 * in place of the initial -1, so IsPresent does not ask again. COutlExprPresent::Check also splits
 * the mail command into m_exec and m_params, so GetExec and GetExecParams give empty results until
 * IsPresent has run.
 */
#include "kelmirshare/dialogs/OfficePresence.h"

#include "kelmirshare/foundation/StringRes.h"
#include "platform/registry/Registry.h"
#include "platform/shell/ShellOpen.h"

namespace MOffice {

const GUID kWordInterface = {0x00020970, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID kExcelInterface = {0x000208D5, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID kPowerPointInterface = {0x91493442, 0x5A91, 0x11CF, {0x87, 0x00, 0x00, 0xAA, 0x00, 0x60, 0x26, 0x3B}};
const GUID kProjectInterface = {0x00020AFF, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {
// The default value of an HKCR key; empty when the key or value is missing.
CString ClassesDefault(const CString& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return CString();
  DWORD type = 0, size = 0;
  CString value;
  if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size > 0 &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    // The size is in bytes: 10 bytes give 5 + 1 characters. The extra zero ends the string even
    // when the stored data has no terminator.
    std::u16string buffer(size / sizeof(char16_t) + 1, u'\0');
    if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &size) == ERROR_SUCCESS)
      value = CString(buffer.c_str());
  }
  RegCloseKey(key);
  return value;
}
}  // namespace

void IAppPresentImplGuid::Check() {
  HKEY key = nullptr;
  const CString path = CString(u"Interface\\") + StringFromGuid(*m_iface);
  m_present = RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) == ERROR_SUCCESS ? 1 : 0;
  if (key) RegCloseKey(key);
}

void COutlookPresent::Check() {
  CString command = ClassesDefault(u"msgfile\\shell\\Open\\command");
  // Find compares case, so the command is brought to the upper case of the searched name.
  command.MakeUpper();
  m_present = command.Find(u"OUTLOOK.EXE") >= 0 ? 1 : 0;
}

void COutlExprPresent::Check() {
  m_present = 0;
  m_exec = CString();
  m_params.clear();
  const CString type = ClassesDefault(u".eml");
  if (type.IsEmpty()) return;
  // The default value of ".eml" is a class name, and the open command stands under that class's
  // own key.
  const CString command = ClassesDefault(type + u"\\shell\\open\\command");
  std::vector<std::u16string> args = kel::SplitCommandLine(command.View());
  if (args.empty() || args[0].empty()) return;
  m_exec = CString(args[0].c_str());
  for (size_t i = 1; i < args.size(); ++i) m_params.emplace_back(args[i].c_str());
  m_present = 1;
}

std::vector<CString> COutlExprPresent::GetExecParams(const CString& text) const {
  std::vector<CString> args;
  // Taken by value, so the replacement changes a copy and m_params keeps its "%1" for the next
  // call.
  for (CString arg : m_params) {
    arg.Replace(u"%1", text);
    args.push_back(arg);
  }
  return args;
}

}  // namespace MOffice
