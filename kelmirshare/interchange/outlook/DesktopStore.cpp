#include "kelmirshare/interchange/outlook/DesktopStore.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>

#include "kelmirshare/foundation/CaughtErrors.h"
#include "platform/paths/Folders.h"

namespace DesktopStore {

namespace {

constexpr char kModuleName[] = "KelDesktopStore.so";
constexpr char kOpenSymbol[] = "KelDesktopStoreOpen";
using OpenFunction = HRESULT (*)(IDispatch** app, char* why, size_t whySize);

std::mutex g_lock;
bool g_tried = false;
// Kept for the process and not released at its end: the server's client objects are
// not taken down while the process ends. Forget releases it.
IDispatch* g_app = nullptr;

// A session bus the server's clients would reach without starting one of their own.
bool HasSessionBus() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) return *address != '\0';
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  return runtime && *runtime && stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

void Open() {
  if (!HasSessionBus()) return;
  const std::string path = kel::ProgramFolder() + "/" + kModuleName;
  // Not there, or the server's libraries are missing: no store, as without Outlook.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return;
  auto open = reinterpret_cast<OpenFunction>(dlsym(module, kOpenSymbol));
  if (!open) return;
  // The module stays loaded: the server's libraries register types that cannot go.
  IDispatch* app = nullptr;
  char why[512] = "";
  if (SUCCEEDED(open(&app, why, sizeof why)) && app) {
    g_app = app;
    return;
  }
  try {
    throw std::runtime_error(why[0] ? why : "the source registry does not answer");
  } catch (const std::runtime_error&) {
    LogCaughtError("the desktop's calendar and address book");
  }
}

}  // namespace

void Forget() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_tried = false;
  // Callers that still hold the application keep it (and its store) until they let go.
  if (g_app) g_app->Release();
  g_app = nullptr;
}

bool IsAvailable() { return static_cast<bool>(Application()); }

IDispatchPtr Application() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_tried) {
    g_tried = true;
    Open();
  }
  return IDispatchPtr(g_app);
}

}  // namespace DesktopStore
