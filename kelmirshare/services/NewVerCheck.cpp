/*
 * Fetches a small version description over HTTP, turns it into a CVersionOffer and acts on it: a
 * question about a newer program, else one about newer help, then the removal of outdated module
 * files. CheckNewVerbyTimeOut goes through IsNewVerCheckDue, which reads the date that CheckNewVer
 * writes. The path of the update program is shared state behind a mutex. CheckOnlineUserPW stands
 * apart and asks the sync object about an account.
 */
#include "kelmirshare/services/NewVerCheck.h"

#include <unistd.h>

#include <mutex>
#include <string>

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/Error.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/HttpRec.h"
#include "kelmirshare/foundation/KelmirHelp.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "kelmirshare/services/SupportModules.h"
#include "kelmirshare/services/SyncFactory.h"
#include "kelmirshare/sync/SyncEx.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/Folders.h"
#include "platform/shell/ShellRun.h"
#include "platform/text/Codec.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/WindowUi.h"

#if !defined(KELMIR_VERSION_MAJOR) || !defined(KELMIR_VERSION_MINOR) || !defined(KELMIR_VERSION_PATCH)
#error "KELMIR_VERSION_MAJOR, _MINOR and _PATCH (the project version) are set by kelmirshare/Libraries-net.cmake"
#endif

namespace KelmirSharedStaff {

namespace {

constexpr int kMaxDescription = 4096;
constexpr int kTimeoutMs = 5000;
constexpr int kHttpOk = 200;
constexpr int kStrWaitCheck = 5016;
constexpr int kStrNewVersion = 2141;
constexpr int kStrNewHelp = 2223;
// The maker's update site; a setting ("Options"/"InstHttpPath") may name another.
const char16_t kDefaultSite[] = u"https://update.kelmir.net/kelmir/";

// Guards g_updateProgram; both accessors take it, and the reader returns a copy, so no reference
// leaves the lock.
std::mutex g_updateLock;
CString g_updateProgram;

CString UpdateProgramPath() {
  std::lock_guard<std::mutex> guard(g_updateLock);
  return g_updateProgram.IsEmpty() ? MakeAppPath(u"KelmirUpdate") : g_updateProgram;
}

// "a.b.c.d" as a module version number; -1 when the text holds no number.
long ParseModuleVersion(const std::u16string& text) {
  // Parts that the text does not give stay 0, so "7.1" counts as 7.1.0.0.
  long parts[4] = {0, 0, 0, 0};
  int index = 0;
  bool digits = false;
  for (char16_t c : text) {
    if (c == u'.' || c == u',') {
      if (++index == 4) break;
    } else if (kel::IsDigit(c) && parts[index] < 100000) {
      parts[index] = parts[index] * 10 + (c - u'0');
      digits = true;
    } else {
      break;
    }
  }
  return digits ? OnlineSupport::ModuleVersionNumber(parts[0], parts[1], parts[3]) : -1;
}

long ParseDecimal(std::u16string text) {
  LONG value = 0;
  XMLParse::XMLNode node;
  node.value = text;
  node >> value;
  return value;
}

// The attribute "name" wins over a child of that name. A member without a key or without a
// "string" child is ignored and its offer value stays -1.
void ReadMember(const XMLParse::XMLNode& member, CVersionOffer& offer) {
  std::u16string key;
  const auto attr = member.attributes.find(u"name");
  if (attr != member.attributes.end())
    key = attr->second;
  else if (member.hasChild(u"name"))
    key = member.getChild(u"name").value;
  if (key.empty() || !member.hasChild(u"string")) return;
  const std::u16string& value = member.getChild(u"string").value;
  if (key == u"ClientVersion") {
    // "12.5" gives major 12 and minor 5. Without a dot, substr takes the whole text as major, and
    // minor -1 keeps CheckNewVer from offering the program.
    const size_t dot = value.find(u'.');
    offer.major = ParseDecimal(value.substr(0, dot));
    offer.minor = dot == std::u16string::npos ? -1 : ParseDecimal(value.substr(dot + 1));
  } else if (key == u"Build") {
    offer.build = ParseDecimal(value);
  } else if (key == u"HelpVersion") {
    offer.helpVersion = ParseDecimal(value);
  } else {
    for (int module = 0; module < OnlineSupport::modCount; ++module) {
      // A module member's key is the program name without ".exe"; the suffix is matched without
      // regard to case, the rest exactly.
      CString name(OnlineSupport::ModuleProgramName(module));
      if (name.Right(4).CompareNoCase(u".exe") == 0) name = name.Left(name.GetLength() - 4);
      if (CString(key.c_str()) == name) offer.modules[module] = ParseModuleVersion(value);
    }
  }
}

// Reads the answer to its end, at most kMaxDescription bytes; false when a read fails.
bool ReceiveDescription(CHttpRec& http, std::string& answer) {
  char buffer[kMaxDescription];
  while (answer.size() < static_cast<size_t>(kMaxDescription)) {
    // Asks for no more than is still free: with 3000 bytes held, at most 1096. A longer answer is
    // cut at 4096 bytes and still counts as read.
    const int got = http.Recv(buffer, kMaxDescription - static_cast<int>(answer.size()));
    if (got < 0) return false;
    if (got == 0) break;
    answer.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

// Deletes each module file of the module folder whose version is below the offered one.
void DeleteOutdatedModules(const CVersionOffer& offer) {
  for (int module = 0; module < OnlineSupport::modCount; ++module) {
    // A module that the offer does not mention holds -1 and its file is kept, as is a file whose
    // version cannot be read.
    if (offer.modules[module] < 0) continue;
    CFile file(OnlineSupport::GetModulePath(module));
    long parts[4];
    if (!file.IsFileExists() || !OnlineSupport::ReadFileVersion(file.GetPath(), parts)) continue;
    if (OnlineSupport::ModuleVersionNumber(parts[0], parts[1], parts[3]) < offer.modules[module]) {
      ::unlink(kel::ToPosixPath(file.GetPath()).c_str());
      ::unlink((kel::ToPosixPath(file.GetPath()) + ".sig").c_str());
    }
  }
}

}  // namespace

CProgramVersion GetProgramVersion() { return {KELMIR_VERSION_MAJOR, KELMIR_VERSION_MINOR, KELMIR_VERSION_PATCH}; }

void SetUpdateProgramPath(const CString& path) {
  std::lock_guard<std::mutex> guard(g_updateLock);
  g_updateProgram = path;
}

CVersionOffer ReadVersionDescription(const CString& xml) {
  CVersionOffer offer;
  CXMLParseString parser(xml.GetString());
  try {
    parser.parse();
  } catch (const XMLError::XMLError&) {
    LogCaughtError("new version check: reading the answer");
    // what was read before the error still counts
  }
  try {
    // No document element means no offer, and the -1 defaults go back to the caller.
    if (parser.m_root.getChildCount() == 0) return offer;
    const XMLParse::XMLNode& members = parser.m_root.getChild(0).getChild(u"data").getChild(u"struct");
    for (const XMLParse::XMLNode& member : members.children) ReadMember(member, offer);
  } catch (const XMLError::XMLError&) {
    LogCaughtError("new version check: reading the offer");
  }
  return offer;
}

CString GetVersionDescriptionUrl() {
  CString url = ReadAppString(u"Options", u"VerXmlHttpPath");
  if (!url.IsEmpty()) return url;
  CString base = ReadAppString(u"Options", u"InstHttpPath", kDefaultSite);
  if (!base.IsEmpty() && base.Right(1) != u"/" && base.Right(1) != u"\\") base += u"/";
  return base + u"kelmir.xml";
}

bool IsNewVerCheckDue() {
  if (ReadAppLong(u"Initial", u"CheckNewVer", 1) == 0 || ReadAppLong(u"Initial", u"FirstStart", 1) != 0) return false;
  if (!CHttpRec::IsOnline()) return false;
  const CString last = ReadAppString(u"Options", u"LastNewClientVerCheck");
  if (last.IsEmpty()) return true;
  const double lastDate = CDateTime(last.GetString());
  // The whole part of the date is the day and the fraction the time, so the casts compare days:
  // 45000.9 against 45001.1 is due although less than five hours have passed.
  const double now = CDateTime();
  return static_cast<long>(lastDate) < static_cast<long>(now);
}

void CheckNewVerbyTimeOut(HWND owner) {
  if (IsNewVerCheckDue()) CheckNewVer(owner);
}

bool CheckNewVer(HWND owner) {
  CVersionOffer offer;
  {
    // The inner block ends the wait window before a question is shown.
    CWaitMessageWnd wait(kStrWaitCheck, owner);
    // Written before the connection is tried, so a failed check counts for today as well and the
    // automatic check waits until the next day.
    WriteAppString(u"Options", u"LastNewClientVerCheck", CDateTime().Format());
    CHttpRec http(nullptr, kTimeoutMs);
    std::string answer;
    if (!http.Open(GetVersionDescriptionUrl()) || http.GetHttpStatus() != kHttpOk || !ReceiveDescription(http, answer))
      return false;
    const CString text(kel::AnsiToUtf16(answer).c_str());
    if (text.IsEmpty()) return false;
    offer = ReadVersionDescription(text);
  }
  const CProgramVersion self = GetProgramVersion();
  // Weighs the parts into one number: 10.5.120 becomes 10050120 and beats 10.4.999 with 10040999.
  // The order holds while minor stays below 100 and build below 10000. A missing part (-1) rules
  // the offer out.
  if (offer.major >= 0 && offer.minor >= 0 && offer.build >= 0 &&
      offer.major * 1000000L + offer.minor * 10000L + offer.build >
          self.major * 1000000L + self.minor * 10000L + self.build) {
    // No is the default button. Declining still returns true, since the result tells that the site
    // answered, not that something was installed; the module clean-up is then skipped.
    if (ShowQuestionBtnType(owner, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, kStrNewVersion,
                            static_cast<int>(offer.major), static_cast<int>(offer.minor),
                            static_cast<int>(offer.build)) != IDYES)
      return true;
    // Started where it is installed: its libraries and texts lie beside it, and a
    // package replaces the program files by renaming, so it is not in their way.
    const std::string program = kel::ToPosixPath(UpdateProgramPath());
    // Without an executable update program nothing is started, and the result is still true.
    if (::access(program.c_str(), X_OK) != 0) return true;
    CString versions;
    versions.Format(u"%d.%02d.%d %d.%02d.%d", static_cast<int>(self.major), static_cast<int>(self.minor),
                    static_cast<int>(self.build), static_cast<int>(offer.major), static_cast<int>(offer.minor),
                    static_cast<int>(offer.build));
    // The text holds both versions, such as "10.04.999 10.05.120"; the blank splits it into two
    // arguments, the running version first and the offered one second.
    const int blank = versions.Find(u' ');
    kel::shell::GetLauncher().Start(program, {versions.Left(blank).ToUtf8(), versions.Mid(blank + 1).ToUtf8()},
                                    false, nullptr, kel::ProgramFolder());
  } else if (offer.helpVersion >= 0) {
    // Reached when no newer program was offered. An installed help version of 0 brings no
    // question.
    const long installed = ParseDecimal(ReadAppString(u"Initial", u"KelmirHelpVer").Str());
    if (installed != 0 && installed < offer.helpVersion) {
      if (ShowQuestionBtnType(owner, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, kStrNewHelp,
                              static_cast<int>(offer.helpVersion)) != IDYES)
        return true;
      // The newer help is on the update site, not in the program's own copy.
      KelmirHelp::InstallFromSite(owner);
    }
  }
  DeleteOutdatedModules(offer);
  return true;
}

}  // namespace KelmirSharedStaff

bool CheckOnlineUserPW(const char16_t* user, const char16_t* password, HWND owner, bool flag) {
  CWaitMessageWnd wait(2060, owner);
  // CheckUserPW reports a refusal by throwing, so getting past it means success. The wait window
  // is declared outside the try so that both ways can destroy it and give the activation back to
  // the owner before a message appears.
  try {
    QelDataMan::SyncExPtr sync = CreateSyncObject();
    sync->CheckUserPW(CString(user), CString(password), flag);
    wait.Destroy();
    if (owner) ::SetActiveWindow(owner);
    return true;
  } catch (const mySTL::Error& error) {
    wait.Destroy();
    if (owner) ::SetActiveWindow(owner);
    switch (error.GetCode()) {
      case 10176:
        ShowInfo(owner, 1545, user);
        break;
      case 10414:
        ShowInfo(owner, u"%s", GetVyxManErrMain(error.GetText()).GetString());
        break;
      default:
        ShowInfo(owner, 1028, error.GetText().GetString());
        break;
    }
    return false;
  }
}
