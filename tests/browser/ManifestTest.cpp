// The browser integration's manifests: the native-messaging host manifests the
// registration writes and the WebExtension's manifest, checked against JSON schemas of
// the keys the browsers read (tests/fixtures/browser), and the files they name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <algorithm>
#include <sstream>

#include "integrations/VyxBandObj/BrowserRegistration.h"
#include "platform/paths/Folders.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Checks manifests in two steps: a Python validator is run on a file on disk to test its shape,
// then the same JSON is read here to compare single values. The tests cover the host manifests
// from registration to removal, the extension folders of both browsers with the files their
// manifests name, and altered copies of good manifests that the schemas must refuse. The path
// constants are filled during static initialization, in the order they are declared, before a test
// runs.
std::string Fixture(const char* name) { return kel::test::FixturesFolder("browser") + "/" + name; }
const std::string kNativeSchema = Fixture("native-host-manifest.schema.json");
const std::string kExtensionSchema = Fixture("webextension-manifest.schema.json");

// 0 valid, 1 invalid, 2 unreadable (the validator's exit code).
int Validate(const std::string& schema, const std::string& file) {
  // The single quotes keep a path with spaces in one shell argument. KEL_SOURCE_DIR is a string
  // literal, joined to its neighbours at compile time.
  const std::string command = "python3 '" KEL_SOURCE_DIR "/tests/browser/validate_json.py' '" + schema + "' '" + file + "'";
  const int status = std::system(command.c_str());
  // std::system gives a wait status, not the exit code, so it has to be unpacked. A validator
  // killed by a signal gives -1, which no test expects, so it cannot pass for a refusal (1).
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
int ValidateText(const std::string& schema, const json& document) {
  const std::string file = kel::test::NewTempDir("manifest") + "/m.json";
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the
  // validator started next finds the whole document.
  std::ofstream(file) << document.dump();
  return Validate(schema, file);
}
// Parsing throws on a file that cannot be opened or is not JSON, which ends the calling test as
// failed.
json Read(const std::string& path) {
  std::ifstream in(path);
  return json::parse(in);
}
const std::string kExtension = kel::ProgramFolder() + "/browser-extension";

TEST(BrowserManifests, TheRegistrationWritesValidHostManifestsNamingTheHostAndRemovesThem) {
  // Chrome's extension ids are 32 letters from a to p; this one is those sixteen letters twice.
  const std::string chromeId = "abcdefghijklmnopabcdefghijklmnop";
  std::string error;
  ASSERT_TRUE(BandHost::RegisterBrowserIntegration(kel::ProgramFolder(), {chromeId}, &error)) << error;
  // The order matters: the checks after the loop take all[0] as the manifest with
  // allowed_extensions and all[1] as one with allowed_origins.
  std::vector<std::string> all = BandHost::NativeHostManifestPaths(false);
  for (const std::string& p : BandHost::NativeHostManifestPaths(true)) all.push_back(p);
  ASSERT_EQ(all.size(), 3u);
  for (const std::string& path : all) {
    SCOPED_TRACE(path);
    // Everything lies in the test's own home.
    EXPECT_EQ(path.rfind(kel::UserDataFolder() + "/", 0), 0u);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(Validate(kNativeSchema, path), 0);
    const json m = Read(path);
    EXPECT_EQ(m["name"], BandHost::kNativeHostName);
    // The host program the browser starts is the one of the program folder.
    EXPECT_TRUE(fs::equivalent(m["path"].get<std::string>(), kel::ProgramFolder() + "/VyxBandObj"));
    // Being the same file is not enough: the user running the browser must also be allowed to
    // execute it.
    EXPECT_EQ(::access(m["path"].get<std::string>().c_str(), X_OK), 0);
  }
  EXPECT_EQ(Read(all[0])["allowed_extensions"], json::array({BandHost::kGeckoExtensionId}));
  // Chromium names an extension by its origin, with the slash at the end, where Firefox takes the
  // bare id.
  EXPECT_EQ(Read(all[1])["allowed_origins"], json::array({"chrome-extension://" + chromeId + "/"}));
  // The Firefox id is the WebExtension's own.
  EXPECT_EQ(Read(kExtension + "/manifest.json")["browser_specific_settings"]["gecko"]["id"],
            BandHost::kGeckoExtensionId);

  // Comes last because it deletes the files read above; the paths gathered before it are used
  // again to see that they are gone.
  EXPECT_TRUE(BandHost::UnregisterBrowserIntegration());
  for (const std::string& path : all) EXPECT_FALSE(fs::exists(path)) << path;
}

// Each browser's folder holds a valid manifest with only the keys that browser takes
// (Firefox warns of every other at each load), and the files it names.
TEST(BrowserManifests, EachBrowserGetsAValidManifestOfItsOwnKeysAndItsFilesExist) {
  // The pointers in keys must all resolve in the browser's manifest and those in absent must not.
  struct Case {
    const char* browser;
    std::string folder;
    std::vector<std::string> keys, absent;  // JSON pointers
    const char* panel;                      // the sidebar's page
  };
  const Case cases[] = {
      {"Firefox", kExtension, {"/sidebar_action", "/background/scripts", "/browser_specific_settings/gecko/id"},
       {"/side_panel", "/background/service_worker", "/optional_permissions"}, "/sidebar_action/default_panel"},
      {"Chromium", kExtension + "-chromium", {"/side_panel", "/background/service_worker", "/optional_permissions"},
       {"/sidebar_action", "/background/scripts", "/browser_specific_settings"}, "/side_panel/default_path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.browser);
    const std::string manifest = c.folder + "/manifest.json";
    // An assertion, not an expectation: the lookups below use operator[] on a const json, which
    // requires the key to exist.
    ASSERT_EQ(Validate(kExtensionSchema, manifest), 0);
    const json m = Read(manifest);
    for (const std::string& key : c.keys) EXPECT_TRUE(m.contains(json::json_pointer(key))) << key;
    for (const std::string& key : c.absent) EXPECT_FALSE(m.contains(json::json_pointer(key))) << key;
    const json permissions = m["permissions"];
    const bool sidePanel = std::find(permissions.begin(), permissions.end(), "sidePanel") != permissions.end();
    // Compared as two booleans, so the permission without the panel fails just as the panel
    // without the permission does.
    EXPECT_EQ(sidePanel, m.contains("side_panel")) << "a side panel is opened with its permission only";
    std::vector<std::string> files = {m[json::json_pointer(c.panel)]};
    // Firefox's manifest lists background scripts and Chromium's a service worker. Each form is
    // looked up so that its absence adds nothing to the list.
    if (m["background"].contains("service_worker")) files.push_back(m["background"]["service_worker"]);
    for (const json& s : m["background"].value("scripts", json::array())) files.push_back(s);
    for (const json* icons : {&m["icons"], &m["action"]["default_icon"]})
      for (const auto& [size, path] : icons->items()) files.push_back(path);
    // The scripts and style sheets the sidebar page loads.
    std::ifstream page(c.folder + "/" + m[json::json_pointer(c.panel)].get<std::string>());
    std::stringstream html;
    html << page.rdbuf();
    const std::string text = html.str();
    const std::regex ref(R"((?:src|href)="([^"]+)\")");
    // Group 1 is the text between the quotes: src="a.js" adds a.js. The names are later resolved
    // against the extension's folder, so a reference to another site would fail as a file that
    // does not exist. The iterator points into text and ref, which must outlive the loop.
    for (std::sregex_iterator it(text.begin(), text.end(), ref), end; it != end; ++it) files.push_back((*it)[1]);
    // A lower bound, so that a page that could not be read, or a pattern that matched nothing,
    // does not leave the next loop with too little to check.
    EXPECT_GE(files.size(), 8u);
    for (const std::string& f : files) EXPECT_TRUE(fs::is_regular_file(c.folder + "/" + f)) << f;
  }
}

// The schemas refuse what a browser refuses, so a passing check means something.
TEST(BrowserManifests, TheSchemasRefuseManifestsTheBrowsersRefuse) {
  const json host = json::parse(BandHost::NativeHostManifest("/usr/lib/kelmir/VyxBandObj", {}));
  const json extension = Read(kExtension + "/manifest.json");
  struct Case {
    const char* what;
    const std::string* schema;
    json document;
    int expected;
  };
  // Takes the document by value, so host and extension stay unchanged and calls can be nested. A
  // null value removes the key: for "/sidebar_action/default_panel" the parent "/sidebar_action"
  // is found and "default_panel" erased from it. Another value replaces what is there, or adds the
  // key if it is new.
  auto with = [](json j, const std::string& pointer, const json& value) {
    if (value.is_null())
      j[json::json_pointer(pointer).parent_pointer()].erase(json::json_pointer(pointer).back());
    else
      j[json::json_pointer(pointer)] = value;
    return j;
  };
  // Both unaltered manifests are rows expecting 0, so a 1 in another row comes from its
  // alteration. Expecting exactly 1 also tells a refusal from an unreadable file, which gives 2.
  const std::vector<Case> cases = {
      {"the host manifest as written", &kNativeSchema, host, 0},
      {"a relative host path", &kNativeSchema, with(host, "/path", "VyxBandObj"), 1},
      {"another transport", &kNativeSchema, with(host, "/type", "socket"), 1},
      {"capitals in the host name", &kNativeSchema, with(host, "/name", "Com.Kelmir.VyxBandObj"), 1},
      {"no allowed extensions", &kNativeSchema, with(host, "/allowed_extensions", nullptr), 1},
      {"a malformed origin", &kNativeSchema,
       with(with(host, "/allowed_extensions", nullptr), "/allowed_origins", json::array({"chrome-extension://x/"})), 1},
      {"the extension manifest as shipped", &kExtensionSchema, extension, 0},
      {"a version browsers cannot compare", &kExtensionSchema, with(extension, "/version", "3.2a"), 1},
      {"an unknown permission", &kExtensionSchema, with(extension, "/permissions/0", "nativeMessage"), 1},
      {"an absolute icon path", &kExtensionSchema, with(extension, "/icons/16", "/tmp/k.png"), 1},
      {"a sidebar without its page", &kExtensionSchema, with(extension, "/sidebar_action/default_panel", nullptr), 1},
      {"a misspelt key", &kExtensionSchema, with(extension, "/side_pannel", json::object()), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidateText(*c.schema, c.document), c.expected) << c.what;
}

}  // namespace
