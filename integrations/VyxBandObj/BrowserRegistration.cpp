/*
 * Puts small JSON files under the user's home and configuration folders that tell browsers which
 * program to start and which extensions may talk to it, and takes them away again. Registering and
 * unregistering get their paths from the same function, so both mean the same files. Gecko's file
 * is written first, the Chromium ones only when ids are given. The first failed write ends the
 * registration and leaves the files already written in place.
 */
#include "integrations/VyxBandObj/BrowserRegistration.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/paths/Folders.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace BandHost {

namespace {

// The user's configuration folder; under KELMIR_ROOT the one below its home.
std::string ConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // The XDG rules have a relative path ignored; the test for a leading slash also drops an empty
  // value.
  if (!std::getenv("KELMIR_ROOT") && xdg && *xdg == '/') return xdg;
  return kel::UserDataFolder() + "/.config";
}

}  // namespace

std::string NativeHostManifest(const std::string& hostProgram, const std::vector<std::string>& chromeIds) {
  json manifest{{"name", kNativeHostName},
                {"description", "Kelmir Toolbar Integration"},
                {"path", hostProgram},
                {"type", "stdio"}};
  if (chromeIds.empty()) {
    manifest["allowed_extensions"] = json::array({kGeckoExtensionId});
  } else {
    json origins = json::array();
    for (const std::string& id : chromeIds) origins.push_back("chrome-extension://" + id + "/");
    manifest["allowed_origins"] = origins;
  }
  return manifest.dump(2) + "\n";
}

std::vector<std::string> NativeHostManifestPaths(bool chrome) {
  std::string file = "/";
  file.append(kNativeHostName).append(".json");
  if (!chrome) return {kel::UserDataFolder() + "/.mozilla/native-messaging-hosts" + file};
  return {ConfigFolder() + "/chromium/NativeMessagingHosts" + file,
          ConfigFolder() + "/google-chrome/NativeMessagingHosts" + file};
}

bool RegisterBrowserIntegration(const std::string& programFolder, const std::vector<std::string>& chromeIds,
                                std::string* error) {
  // The manifest must name the host by an absolute path, so a relative programFolder is resolved
  // against the current directory here.
  const std::string program = fs::absolute(fs::path(programFolder) / "VyxBandObj").lexically_normal().string();
  auto write = [&](const std::string& path, const std::string& text) {
    std::error_code ec;
    // The error code is not looked at here: without the folder the stream below cannot open its
    // file, and the flush test reports that.
    fs::create_directories(fs::path(path).parent_path(), ec);
    // Written whole beside the target, then put in its place.
    const std::string temp = path + ".new";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out << text;
      // Flushing pushes the buffered text out, so that a full disk shows before the old manifest
      // is replaced. The enclosing block closes the stream ahead of the rename.
      if (!out.flush()) {
        if (error) *error = "cannot write " + temp;
        return false;
      }
    }
    // Both names lie in one folder, so the rename replaces an older manifest in one step and a
    // browser reads either the old text or the new.
    fs::rename(temp, path, ec);
    if (ec && error) *error = "cannot write " + path + ": " + ec.message();
    return !ec;
  };
  for (const std::string& path : NativeHostManifestPaths(false))
    if (!write(path, NativeHostManifest(program, {}))) return false;
  if (!chromeIds.empty())
    for (const std::string& path : NativeHostManifestPaths(true))
      if (!write(path, NativeHostManifest(program, chromeIds))) return false;
  return true;
}

bool UnregisterBrowserIntegration() {
  bool ok = true;
  for (bool chrome : {false, true})
    for (const std::string& path : NativeHostManifestPaths(chrome)) {
      std::error_code ec;
      fs::remove(path, ec);
      // Success is judged by absence, so a manifest that never existed counts as removed. A
      // failure does not stop the loop; the remaining files are still tried.
      ok = ok && !fs::exists(path);
    }
  return ok;
}

}  // namespace BandHost
