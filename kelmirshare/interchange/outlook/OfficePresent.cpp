#include "kelmirshare/interchange/outlook/OfficePresent.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/interchange/outlook/Automation.h"
#include "platform/com/ComBase.h"
#include "platform/paths/Folders.h"
#include "platform/registry/Registry.h"
#include "platform/text/Codec.h"

namespace MOffice {

namespace {

const IID IID_WordApplication = {0x00020970, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_ExcelApplication = {0x000208D5, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_PowerPointApplication = {0x91493442, 0x5A91, 0x11CF, {0x87, 0x00, 0x00, 0xAA, 0x00, 0x60, 0x26, 0x3B}};
const IID IID_ProjectApplication = {0x00020AFF, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

std::vector<std::string> SplitDirs(const char* value, const char* fallback) {
  std::string text = value && *value ? value : fallback;
  std::vector<std::string> dirs;
  std::stringstream in(text);
  for (std::string d; std::getline(in, d, ':');)
    if (!d.empty()) dirs.push_back(d);
  return dirs;
}

std::string HomeConfig() {
  if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c) return c;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config";
}

// The value of key in group of a desktop-style file; "" when absent.
std::string IniValue(const std::string& path, const std::string& group, const std::string& key) {
  std::ifstream in(path);
  std::string line;
  bool inGroup = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      inGroup = line == "[" + group + "]";
      continue;
    }
    if (!inGroup) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = line.substr(0, eq);
    while (!k.empty() && k.back() == ' ') k.pop_back();
    if (k != key) continue;
    std::string v = line.substr(eq + 1);
    while (!v.empty() && v[0] == ' ') v.erase(0, 1);
    return v;
  }
  return std::string();
}

// The desktop entry chosen for the MIME type, from the folders its file may lie in.
bool FindDesktopEntry(const char* mimeType, std::string& entryPath) {
  std::vector<std::string> lists{HomeConfig() + "/mimeapps.list"};
  for (const auto& d : SplitDirs(std::getenv("XDG_CONFIG_DIRS"), "/etc/xdg")) lists.push_back(d + "/mimeapps.list");
  std::vector<std::string> dataDirs{kel::DataHomeFolder()};
  for (const auto& d : SplitDirs(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share")) dataDirs.push_back(d);
  for (const auto& d : dataDirs) lists.push_back(d + "/applications/mimeapps.list");
  for (const auto& list : lists) {
    std::string ids = IniValue(list, "Default Applications", mimeType);
    std::stringstream in(ids);
    for (std::string id; std::getline(in, id, ';');) {
      if (id.empty() || id.find('/') != std::string::npos || id.find("..") != std::string::npos) continue;
      for (const auto& d : dataDirs) {
        const std::string path = d + "/applications/" + id;
        std::ifstream probe(path);
        if (probe.good()) {
          entryPath = path;
          return true;
        }
      }
    }
  }
  return false;
}

// Splits an Exec value into words (double quotes group, backslash escapes inside them).
std::vector<std::string> ExecWords(const std::string& exec) {
  std::vector<std::string> words;
  std::string word;
  bool inQuotes = false;
  bool any = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (inQuotes) {
      if (c == '\\' && i + 1 < exec.size()) {
        word += exec[++i];
      } else if (c == '"') {
        inQuotes = false;
      } else {
        word += c;
      }
    } else if (c == '"') {
      inQuotes = any = true;
    } else if (c == ' ' || c == '\t') {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

}  // namespace

bool IAppPresentImplGuid::Check() {
  const CString key = u"Interface\\" + StringFromIID(m_iid);
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

CWordPresent::CWordPresent() : IAppPresentImplGuid(IID_WordApplication) {}
CExcelPresent::CExcelPresent() : IAppPresentImplGuid(IID_ExcelApplication) {}
CPowerPointPresent::CPowerPointPresent() : IAppPresentImplGuid(IID_PowerPointApplication) {}
CProjectPresent::CProjectPresent() : IAppPresentImplGuid(IID_ProjectApplication) {}

bool COutlookPresent::Check() {
  std::u16string command;
  if (kel::RegQueryText(HKEY_CLASSES_ROOT, u"msgfile\\shell\\Open\\command", nullptr, &command) != ERROR_SUCCESS)
    return false;
  CString upper(command);
  upper.MakeUpper();
  return upper.Find(u"OUTLOOK.EXE") >= 0;
}

bool COutlExprPresent::Check() {
  m_exec.Empty();
  m_params.clear();
  std::string entry;
  if (!FindDesktopEntry("message/rfc822", entry)) return false;
  const std::vector<std::string> words = ExecWords(IniValue(entry, "Desktop Entry", "Exec"));
  if (words.empty()) return false;
  m_exec = CString::FromUtf8(words[0]);
  for (size_t i = 1; i < words.size(); ++i) {
    std::string w;
    for (size_t k = 0; k < words[i].size(); ++k) {
      if (words[i][k] != '%' || k + 1 >= words[i].size()) {
        w += words[i][k];
        continue;
      }
      const char code = words[i][++k];
      if (code == 'f' || code == 'F' || code == 'u' || code == 'U') w += "%1";
      else if (code == '%') w += '%';
      // other field codes (%i, %c, %k ...) stand for nothing here
    }
    if (!w.empty()) m_params.push_back(CString::FromUtf8(w));
  }
  return true;
}

CString DesktopHandlerProgram(const char* mimeType) {
  std::string entry;
  if (!FindDesktopEntry(mimeType, entry)) return CString();
  const std::vector<std::string> words = ExecWords(IniValue(entry, "Desktop Entry", "Exec"));
  return words.empty() ? CString() : CString::FromUtf8(words[0]);
}

std::vector<CString> COutlExprPresent::GetExecParams(const CString& file) const {
  std::vector<CString> params = m_params;
  for (CString& p : params) p.Replace(u"%1", file);
  return params;
}

namespace {

using namespace kel::automation;

// The application of a ProgID as an automation object; empty when none is registered.
IDispatchPtr CreateApplication(const char16_t* progId) {
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(progId, &clsid))) return IDispatchPtr();
  IDispatch* app = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&app))))
    return IDispatchPtr();
  return IDispatchPtr(app, false);
}

}  // namespace

bool WordNewFile(const CString& path) {
  try {
    IDispatchPtr app = CreateApplication(u"Word.Application");
    if (!app) return false;
    IDispatchPtr dialog = AsDispatch(Get(AsDispatch(Get(app.GetInterfacePtr(), u"Dialogs")).GetInterfacePtr(),
                                         u"Item", {_variant_t(79)}));
    if (static_cast<long>(Call(dialog.GetInterfacePtr(), u"Show")) != -1) return false;
    IDispatchPtr doc = AsDispatch(Get(app.GetInterfacePtr(), u"ActiveDocument"));
    Call(doc.GetInterfacePtr(), u"SaveAs", {_variant_t(path.GetString())});
    Call(doc.GetInterfacePtr(), u"Close", {_variant_t(0)});
    Call(app.GetInterfacePtr(), u"Quit", {_variant_t(0)});
    return true;
  } catch (...) {
    return false;
  }
}

bool ExcelNewFile(const CString& path) {
  try {
    IDispatchPtr app = CreateApplication(u"Excel.Application");
    if (!app) return false;
    IDispatchPtr dialogs = AsDispatch(Get(app.GetInterfacePtr(), u"Dialogs"));
    IDispatchPtr dialog = AsDispatch(Invoke(dialogs.GetInterfacePtr(), 170, DISPATCH_PROPERTYGET, {_variant_t(119)}));
    std::vector<_variant_t> missing(30, Missing());
    if (!static_cast<bool>(Invoke(dialog.GetInterfacePtr(), 496, DISPATCH_METHOD, missing))) return false;
    IDispatchPtr book = AsDispatch(Get(app.GetInterfacePtr(), u"ActiveWorkbook"));
    std::vector<_variant_t> args(12, Missing());
    args[0] = _variant_t(path.GetString());
    args[6] = _variant_t(1);  // access mode: no change
    Call(book.GetInterfacePtr(), u"SaveAs", args);
    Call(app.GetInterfacePtr(), u"Quit");
    return true;
  } catch (...) {
    return false;
  }
}

bool ProjectNewFile(const CString& path) {
  try {
    IDispatchPtr app = CreateApplication(u"MSProject.Application");
    if (!app) return false;
    if (!static_cast<bool>(Invoke(app.GetInterfacePtr(), 101, DISPATCH_METHOD,
                                  {_variant_t(true), Missing(), _variant_t(true), _variant_t(true)})))
      return false;
    IDispatchPtr project = AsDispatch(Invoke(app.GetInterfacePtr(), 5002, DISPATCH_PROPERTYGET));
    std::vector<_variant_t> args(15, Missing());
    args[0] = _variant_t(path.GetString());
    args[1] = _variant_t(0);
    Invoke(project.GetInterfacePtr(), 6003, DISPATCH_METHOD, args);
    Invoke(app.GetInterfacePtr(), 5008, DISPATCH_METHOD, {_variant_t(0)});
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace MOffice
