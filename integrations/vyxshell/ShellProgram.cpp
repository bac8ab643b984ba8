/*
 * Sets up the shared library's module state for this program, carries out one parsed command and
 * turns its outcome into an exit code. StartModule has to run before RunCommand, and EndModule
 * after it; the two share the module objects and the resource library handle. RunCommand picks the
 * action by mode, and a user's registration also goes through RegisterHosts.
 */
#include "integrations/vyxshell/ShellProgram.h"

#include <filesystem>

#include <cstdio>

#include "integrations/VyxBandObj/BrowserRegistration.h"
#include "integrations/VyxComAddin/OfficeRegistration.h"
#include "integrations/vyxshell/Registration.h"
#include "integrations/vyxshell/ShellCommands.h"
#include "integrations/vyxshell/ThemeFs.h"
#include "kelmirshare/services/ThemesMount.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/atl/AtlModule.h"
#include "platform/paths/Folders.h"
#include "platform/paths/PathText.h"
#include "platform/win/Module.h"

namespace VyxShell {
namespace {

CAppModule g_module;
// Null while no resource library is loaded; EndModule relies on this to know whether there is one
// to free.
HINSTANCE g_resources = nullptr;

// This program's own base module: texts, menus and pictures come from the resource
// library beside the program.
CAtlBaseModule& OwnBase() {
  // Made at the first call and the same object from then on, so the address given to the shared
  // library stays good until the program exits.
  static CAtlBaseModule base(GetModuleHandleW(nullptr));
  return base;
}

// The fallback keeps the registered menu texts readable when the resource library did not load.
std::string Text(int id, const char* fallback) {
  const CString text = CStringResource(id);
  return text.IsEmpty() ? std::string(fallback) : text.ToUtf8();
}

}  // namespace

void StartModule() {
  KelmirShare::InitKelmirShare(&g_module, &OwnBase());
  g_module.Init(nullptr, nullptr);
  g_resources = KelmirShare::LoadResourceLibraryBeside(OwnBase().GetModuleInstance());
  if (g_resources) OwnBase().SetResourceInstance(g_resources);
}

void EndModule() {
  g_module.Term();
  KelmirShare::RestoreDefKelmirShare();
  if (g_resources) {
    // The program's own instance is put back before the library is freed; otherwise the base
    // module would keep a handle to an unloaded library.
    OwnBase().SetResourceInstance(OwnBase().GetModuleInstance());
    FreeLibrary(g_resources);
    g_resources = nullptr;
  }
}

namespace {

// The browser's native-messaging host and the LibreOffice extension, where the program
// folder holds them; false (with the reasons written) when one of them failed.
bool RegisterHosts(bool add) {
  const std::string folder = kel::ProgramFolder();
  std::error_code ec;
  bool ok = true;
  std::string error;
  // With the error code passed, a failed check counts as absent instead of throwing. A part that
  // is absent is skipped and does not make the result false.
  if (std::filesystem::exists(folder + "/VyxBandObj", ec)) {
    const bool done = add ? BandHost::RegisterBrowserIntegration(folder, {}, &error)
                          : BandHost::UnregisterBrowserIntegration();
    if (!done) std::fprintf(stderr, "VyxShell: the browser's host: %s\n", error.c_str());
    ok = ok && done;
  }
  if (std::filesystem::exists(folder + "/kelmir.oxt", ec)) {
    // Cleared so that a reason left by the browser's host is not printed for the extension.
    error.clear();
    const bool done =
        add ? OfficeAddin::RegisterOfficeExtension(folder, &error) : OfficeAddin::UnregisterOfficeExtension(&error);
    if (!done) std::fprintf(stderr, "VyxShell: the LibreOffice extension: %s\n", error.c_str());
    // The call was made above, before ok is consulted, so a failure of the first part does not
    // keep the second from being tried.
    ok = ok && done;
  }
  return ok;
}

}  // namespace

int RunCommand(const Arguments& arguments, HWND owner) {
  std::vector<CString> paths;
  for (const std::string& p : arguments.paths) paths.push_back(kel::FromPosixPath(p));
  switch (arguments.mode) {
    case Mode::Store:
      return Store(paths, owner) ? 0 : 1;
    case Mode::Show:
      // Show and Properties take the first path, so the arguments must hold at least one in these
      // modes.
      return Show(paths.front(), owner) ? 0 : 1;
    case Mode::Properties:
      return ShowProperties(paths.front(), owner) ? 0 : 1;
    case Mode::View:
      // The condition groups as (OpenView or theme 0): without a theme the code is 0 whatever
      // OpenView answers, though it is still called.
      return OpenView(arguments.themeId, arguments.folderId, arguments.articleId) || arguments.themeId == 0 ? 0 : 1;
    case Mode::Mount:
      // This returns only when the mount has ended or could not be made.
      return MountThemes(arguments.mountFolder.empty() ? KelmirShare::ThemesMountFolder() : arguments.mountFolder);
    case Mode::Register:
    case Mode::Unregister: {
      std::string error;
      // A given data home marks the package's registration and is passed on to Register as such.
      const bool system = !arguments.dataHome.empty();
      const std::string dataHome = system ? arguments.dataHome : kel::DataHomeFolder();
      const std::string program =
          arguments.program.empty() ? kel::ProgramFolder() + "/VyxShell" : arguments.program;
      const bool done = arguments.mode == Mode::Register
                            ? Register(dataHome, program,
                                       {Text(kStoreText, "Store into theme"), Text(kShowText, "Show in theme")}, &error,
                                       system)
                            : Unregister(dataHome, &error);
      if (!done) std::fprintf(stderr, "VyxShell: %s\n", error.c_str());
      // A user's registration also brings the browser's host and the LibreOffice
      // extension of the program folder; the package's (a data home given) does not,
      // and the extension is left out where LibreOffice has it for all users already.
      const bool hosts = system || RegisterHosts(arguments.mode == Mode::Register);
      // The hosts were handled even if the program's own registration failed, so one run does as
      // much as it can; the code is 0 only when both succeeded.
      return done && hosts ? 0 : 1;
    }
    case Mode::None:
      break;
  }
  // Reached only without a command, since the other modes return above.
  std::fprintf(stderr, "VyxShell: %s\n", arguments.error.c_str());
  // The rfind at position 0 is a prefix test: a reason starting with "no command" goes to standard
  // error only, while other reasons are also shown in a message box.
  if (!arguments.error.empty() && arguments.error.rfind("no command", 0) != 0)
    ShowInfo(owner, kPathRefused, CString::FromUtf8(arguments.error).GetString());
  return 1;
}

}  // namespace VyxShell
