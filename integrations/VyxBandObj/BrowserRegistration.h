// Registration of the browser integration for the user: the native-messaging host
// manifests that let the browsers start VyxBandObj for the Kelmir WebExtension
// (Firefox by the extension's id, Chromium and Chrome by the extensions' origins).
// The WebExtension itself lies in the program folder ("browser-extension").
// VyxShell's "--register" calls these; the package's install scripts may as well.
#pragma once

#include <string>
#include <vector>

namespace BandHost {

// The host's name, as the WebExtension connects to it.
constexpr const char* kNativeHostName = "com.kelmir.vyxbandobj";
// The WebExtension's id in Firefox (its manifest's browser_specific_settings).
constexpr const char* kGeckoExtensionId = "vyxbandobj@kelmir.example";

// The host manifest's text: for Firefox (chromeIds empty) with allowed_extensions, else
// for Chromium-family browsers with the extensions' origins.
std::string NativeHostManifest(const std::string& hostProgram, const std::vector<std::string>& chromeIds);

// The files a registration writes, for the user's home and configuration folders.
std::vector<std::string> NativeHostManifestPaths(bool chrome);

// Writes the manifests naming the host program of the program folder: Firefox's
// always, Chromium's and Chrome's when extension ids are given. False with a reason
// when a file could not be written.
bool RegisterBrowserIntegration(const std::string& programFolder, const std::vector<std::string>& chromeIds,
                                std::string* error);
// Removes every manifest a registration may have written; true when none is left.
bool UnregisterBrowserIntegration();

}  // namespace BandHost
