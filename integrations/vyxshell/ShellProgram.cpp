#include "integrations/vyxshell/ShellProgram.h"

#include <cstdio>

#include "integrations/vyxshell/Registration.h"
#include "integrations/vyxshell/ShellCommands.h"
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
HINSTANCE g_resources = nullptr;

// This program's own base module: texts, menus and pictures come from the resource
// library beside the program.
CAtlBaseModule& OwnBase() {
  static CAtlBaseModule base(GetModuleHandleW(nullptr));
  return base;
}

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
    OwnBase().SetResourceInstance(OwnBase().GetModuleInstance());
    FreeLibrary(g_resources);
    g_resources = nullptr;
  }
}

int RunCommand(const Arguments& arguments, HWND owner) {
  std::vector<CString> paths;
  for (const std::string& p : arguments.paths) paths.push_back(kel::FromPosixPath(p));
  switch (arguments.mode) {
    case Mode::Store:
      return Store(paths, owner) ? 0 : 1;
    case Mode::Show:
      return Show(paths.front(), owner) ? 0 : 1;
    case Mode::View:
      return OpenView(arguments.themeId, arguments.folderId) || arguments.themeId == 0 ? 0 : 1;
    case Mode::Register:
    case Mode::Unregister: {
      std::string error;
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
      return done ? 0 : 1;
    }
    case Mode::None:
      break;
  }
  std::fprintf(stderr, "VyxShell: %s\n", arguments.error.c_str());
  if (!arguments.error.empty() && arguments.error.rfind("no command", 0) != 0)
    ShowInfo(owner, kPathRefused, CString::FromUtf8(arguments.error).GetString());
  return 1;
}

}  // namespace VyxShell
