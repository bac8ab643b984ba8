/*
 * Finds out which office and mail programs are there and has them make new documents. The presence
 * classes each supply a Check, which IsPresent runs once and remembers; they look in the registry,
 * at the desktop's default application, or for LibreOffice's files on disk. Word, Excel and
 * Project are driven through automation objects created from their ProgID, and an error on the way
 * ends in false. LibreOffice is run as a separate process that writes into a temporary folder,
 * from which the result is copied to its target. The table kOfficeKinds ties extensions, document
 * kinds and LibreOffice parts together for the functions that deal with them.
 */
#include "kelmirshare/interchange/outlook/OfficePresent.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/interchange/outlook/Automation.h"
#include "platform/com/ComBase.h"
#include "platform/paths/Folders.h"
#include "platform/registry/Registry.h"
#include "platform/paths/FileIO.h"
#include "platform/shell/DesktopApps.h"
#include "platform/shell/ShellFiles.h"
#include "platform/shell/ShellRun.h"
#include "platform/text/Codec.h"

namespace MOffice {

namespace {

const IID IID_WordApplication = {0x00020970, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_ExcelApplication = {0x000208D5, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_PowerPointApplication = {0x91493442, 0x5A91, 0x11CF, {0x87, 0x00, 0x00, 0xAA, 0x00, 0x60, 0x26, 0x3B}};
const IID IID_ProjectApplication = {0x00020AFF, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

}  // namespace

// Only the existence of the key counts, for example
// Interface\{00020970-0000-0000-C000-000000000046} for Word; nothing in it is read.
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

// Looks at the command that opens Outlook message files. It is put in upper case first, so
// "Outlook.exe" matches as well; a missing command means not present.
bool COutlookPresent::Check() {
  std::u16string command;
  if (kel::RegQueryText(HKEY_CLASSES_ROOT, u"msgfile\\shell\\Open\\command", nullptr, &command) != ERROR_SUCCESS)
    return false;
  CString upper(command);
  upper.MakeUpper();
  return upper.Find(u"OUTLOOK.EXE") >= 0;
}

// Besides answering, this fills m_exec and m_params, so IsPresent() has to be called before
// GetExec or GetExecParams gives anything. An Exec line "mailer -compose %u" leaves "mailer" as
// the program and "-compose", "%1" as its parameters.
bool COutlExprPresent::Check() {
  m_exec.Empty();
  m_params.clear();
  kel::shell::DesktopApplication app;
  if (!kel::shell::DefaultApplicationFor("message/rfc822", &app)) return false;
  const std::vector<std::string> words = kel::shell::DesktopExecWords(app.exec);
  if (words.empty()) return false;
  m_exec = CString::FromUtf8(words[0]);
  for (size_t i = 1; i < words.size(); ++i) {
    std::string w;
    for (size_t k = 0; k < words[i].size(); ++k) {
      // A "%" at the very end of a word has no code after it and is copied as it is.
      if (words[i][k] != '%' || k + 1 >= words[i].size()) {
        w += words[i][k];
        continue;
      }
      // The increment consumes the code letter, so it is not copied as text on the next pass.
      const char code = words[i][++k];
      if (code == 'f' || code == 'F' || code == 'u' || code == 'U') w += "%1";
      else if (code == '%') w += '%';
      // other field codes (%i, %c, %k ...) stand for nothing here
    }
    // A word made up only of a dropped code, such as "%i", would otherwise reach the program as an
    // empty argument.
    if (!w.empty()) m_params.push_back(CString::FromUtf8(w));
  }
  return true;
}

CString DesktopHandlerProgram(const char* mimeType) {
  kel::shell::DesktopApplication app;
  if (!kel::shell::DefaultApplicationFor(mimeType, &app)) return CString();
  const std::vector<std::string> words = kel::shell::DesktopExecWords(app.exec);
  return words.empty() ? CString() : CString::FromUtf8(words[0]);
}

std::vector<CString> COutlExprPresent::GetExecParams(const CString& file) const {
  // The replacement works on a copy, so m_params keeps its "%1" for the next file.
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
  // False takes over the reference CoCreateInstance has already counted; adding another would keep
  // the application object from being released.
  return IDispatchPtr(app, false);
}

}  // namespace

bool WordNewFile(const CString& path) {
  try {
    IDispatchPtr app = CreateApplication(u"Word.Application");
    if (!app) return false;
    IDispatchPtr dialog = AsDispatch(Get(AsDispatch(Get(app.GetInterfacePtr(), u"Dialogs")).GetInterfacePtr(),
                                         u"Item", {_variant_t(79)}));
    // Any answer but -1 ends the function before a document is touched.
    if (static_cast<long>(Call(dialog.GetInterfacePtr(), u"Show")) != -1) return false;
    // The dialog returns no document object, so the new one is picked up as the active document.
    // It must be saved before Close and Quit take it away.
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
    // The method is called by its dispatch id with all 30 arguments marked as missing, which
    // leaves their values to Excel.
    std::vector<_variant_t> missing(30, Missing());
    if (!static_cast<bool>(Invoke(dialog.GetInterfacePtr(), 496, DISPATCH_METHOD, missing))) return false;
    IDispatchPtr book = AsDispatch(Get(app.GetInterfacePtr(), u"ActiveWorkbook"));
    // The arguments go by position: index 0 is the file and index 6 the access mode, with the rest
    // left as missing.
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
    // Project is addressed by dispatch ids throughout. A false answer here ends the function
    // before a project is fetched or saved.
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

// ---------------------------------------------------------------- LibreOffice

namespace {

// One row per document kind. Unused places in extensions are nullptr, so a loop over them has to
// skip null entries.
struct OfficeKindInfo {
  OfficeDocKind kind;
  const char16_t* extensions[4];
  const char16_t* own;        // the format's extension
  const char* factory;        // the document LibreOffice makes empty
  const char* module;         // the library of its part, beside the program
};

constexpr OfficeKindInfo kOfficeKinds[] = {
    {odkText, {u".doc", u".docx", u".odt", u".rtf"}, u".odt", "private:factory/swriter", "libswlo.so"},
    {odkSpreadsheet, {u".xls", u".xlsx", u".ods", nullptr}, u".ods", "private:factory/scalc", "libsclo.so"},
    {odkPresentation, {u".ppt", u".pptx", u".odp", nullptr}, u".odp", "private:factory/simpress", "libsdlo.so"},
};

// Gives nullptr for odkNone or a kind without a row; callers test for it before using the result.
const OfficeKindInfo* InfoOf(OfficeDocKind kind) {
  for (const OfficeKindInfo& info : kOfficeKinds)
    if (info.kind == kind) return &info;
  return nullptr;
}

// The folder of the program the name leads to, its links followed.
std::string RealFolderOf(const std::string& program) {
  // A "soffice" on the PATH is often a link. With /usr/bin/soffice leading to
  // /usr/lib/libreoffice/program/soffice, the part libraries lie in the latter folder and would
  // not be found in /usr/bin.
  char resolved[PATH_MAX];
  if (!::realpath(program.c_str(), resolved)) return std::string();
  const std::string path = resolved;
  return path.substr(0, path.rfind('/'));
}

// Copies the file to a path that must not exist yet; nothing is left there on failure.
bool CopyToNew(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // O_EXCL makes the open fail if the target has appeared in the meantime, so the unlink below can
  // only concern a file created by this call.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = kel::CopyAll(in, out);
  ::close(in);
  // close comes first in the expression so that it runs even after a failed copy; a write error
  // may also show only at close.
  ok = ::close(out) == 0 && ok;
  if (!ok) ::unlink(to.c_str());
  return ok;
}

// Removes the folder with the files LibreOffice left in it.
void RemoveFolder(const std::string& folder) {
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") ::unlink((folder + "/" + name).c_str());
    }
    ::closedir(dir);
  }
  ::rmdir(folder.c_str());
}

}  // namespace

// The extension is compared with its dot: ".DOCX" gives odkText, while "docx" gives odkNone.
OfficeDocKind OfficeKindOfExtension(const CString& extension) {
  for (const OfficeKindInfo& info : kOfficeKinds)
    for (const char16_t* ext : info.extensions)
      if (ext && extension.CompareNoCase(ext) == 0) return info.kind;
  return odkNone;
}

CString OfficeOwnExtension(OfficeDocKind kind) {
  const OfficeKindInfo* info = InfoOf(kind);
  return info ? CString(info->own) : CString();
}

bool CLibreOfficePresent::Check() {
  const OfficeKindInfo* info = InfoOf(m_kind);
  if (!info) return false;
  const std::string program = kel::shell::GetLauncher().FindProgram("soffice");
  if (program.empty()) return false;
  // Finding the program is not enough, since LibreOffice can be installed in parts: a text
  // document also needs libswlo.so in the program's real folder.
  const std::string folder = RealFolderOf(program);
  return !folder.empty() && ::access((folder + "/" + info->module).c_str(), F_OK) == 0;
}

bool LibreOfficeNewFile(OfficeDocKind kind, CString& path) {
  const OfficeKindInfo* info = InfoOf(kind);
  if (!info) return false;
  kel::shell::Launcher& launcher = kel::shell::GetLauncher();
  const std::string program = launcher.FindProgram("soffice");
  if (program.empty()) return false;
  // The path with the format's extension in place of the one it has.
  const CString name = CFile(path).GetFileName();
  // The caller's path is changed here, before the later checks, so it has the new extension even
  // when the function then returns false.
  path = CFile(path).GetFullPath() + name + info->own;
  const std::string target = kel::ToPosixPath(path);
  // Saves starting LibreOffice for a target that is already taken; CopyToNew guards against one
  // that appears later.
  if (target.empty() || kel::EntryExists(target)) return false;
  // mkdtemp writes the actual name over the X characters, so made names the new folder from then
  // on. As the folder starts empty, the result can be recognised by its extension alone.
  std::string made = kel::TempFolder() + "/office-new-XXXXXX";
  if (!::mkdtemp(made.data())) return false;
  const std::string profile = kel::CacheFolder() + "/Kelmir/office-profile";
  kel::MakeDirs(profile, 0700);
  // The converter wants the format without its dot: ".odt" becomes "odt".
  const std::string format = CString(info->own).Mid(1).ToUtf8();
  // The last argument is a factory address in place of an input file, so LibreOffice converts a
  // new empty document into the format and writes it to the folder.
  const std::vector<std::string> args = {
      "--headless", "--norestore", "--nologo", "--nolockcheck",
      "-env:UserInstallation=" + kel::FileUrl(profile),
      "--convert-to", format, "--outdir", made, info->factory};
  int exitCode = -1;
  bool ok = launcher.Start(program, args, true, &exitCode);
  // What it made: the one file of the format in the folder.
  std::string result;
  if (ok) {
    if (DIR* dir = ::opendir(made.c_str())) {
      while (dirent* entry = ::readdir(dir)) {
        const std::string file = entry->d_name;
        // For "swriter.odt" and "odt" the comparison starts at 11 - 3 - 1 = 7 and matches ".odt".
        // The size test comes first because a name no longer than the format would make that
        // position wrap around.
        if (file.size() > format.size() && file.compare(file.size() - format.size() - 1, std::string::npos, "." + format) == 0)
          result = made + "/" + file;
      }
      ::closedir(dir);
    }
  }
  // Success depends on a file having been found and copied; the exit code is not consulted.
  // Copying also works when the temporary folder is on another file system.
  ok = ok && !result.empty() && CopyToNew(result, target);
  // Since the folder was made there is no early return, so it is cleared up after failures too.
  RemoveFolder(made);
  return ok;
}

}  // namespace MOffice
