// The desktop's applications for a kind of file, from desktop entries and
// "mimeapps.list" files of a desktop made for the test (its own configuration and data
// folders), and the shell's "open with" that offers them and starts the one chosen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/paths/Folders.h"
#include "platform/shell/DesktopApps.h"
#include "platform/shell/ShellFiles.h"
#include "platform/shell/ShellOpen.h"
#include "platform/text/Codec.h"
#include "platform/ui/CommonDialogs.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/TestSupport.h"

namespace {

using kel::shell::DesktopApplication;

// Builds a small desktop in a new temporary folder and points the XDG variables at it before a
// test asks for applications. The entries cover the reasons to leave one out: not displayed, its
// program missing, or not an application.
class DesktopApps : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string root = kel::test::NewTempDir("desktop");
    Set("XDG_CONFIG_HOME", root + "/config");
    Set("XDG_CONFIG_DIRS", root + "/etc");
    Set("XDG_DATA_DIRS", root + "/share");
    system = root + "/share/applications";
    // This folder comes from DataHomeFolder and not from root, so a new root does not empty it;
    // TearDown removes it to keep one test's entries out of the next.
    user = kel::DataHomeFolder() + "/applications";
    config = root + "/config";
    for (const std::string& d : {system, user, config}) std::filesystem::create_directories(d);
    Entry(system, "viewer", "Viewer", "viewer --view %f", "text/plain;image/png;");
    Entry(system, "editor", "Editor", "\"/opt/My Editor/editor\" %U --title %c %%1", "text/plain;");
    Entry(system, "alpha", "Alpha", "alpha %f", "text/plain;");
    Entry(system, "hidden", "Hidden", "hidden %f", "text/plain;", "NoDisplay=true\n");
    // TryExec names a program that does not exist, which keeps this entry off the list.
    Entry(system, "gone", "Gone", "gone %f", "text/plain;", "TryExec=/nowhere/gone\n");
    // Entry writes the extra line before its own "Type=Application", so this file has two Type
    // keys and the first, Link, is the one expected to count.
    Entry(system, "link", "Link", "link", "application/x-other;", "Type=Link\n");
  }
  void TearDown() override {
    std::filesystem::remove_all(user);
    // A variable that was unset before is unset again, not left as an empty string. Each name is
    // set once per test, so the order of restoring does not matter.
    for (auto& [name, old] : saved) {
      if (old)
        setenv(name.c_str(), old->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  void Set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied because the pointer from getenv may not survive the setenv that
    // follows. A null pointer records that the variable was unset.
    saved.emplace_back(name, old ? std::make_unique<std::string>(old) : nullptr);
    setenv(name.c_str(), value.c_str(), 1);
  }
  static void Entry(const std::string& folder, const std::string& id, const std::string& name, const std::string& exec,
                    const std::string& types, const std::string& more = "") {
    kel::test::WriteFile(folder + "/" + id + ".desktop", "[Desktop Entry]\n" + more + "Type=Application\nName=" + name +
                                                            "\nExec=" + exec + "\nMimeType=" + types + "\n");
  }
  // Keeps the order of the list, so comparing ids checks the sorting as well as the choice.
  static std::vector<std::string> Ids(const std::vector<DesktopApplication>& apps) {
    std::vector<std::string> ids;
    for (const DesktopApplication& a : apps) ids.push_back(a.id);
    return ids;
  }

  std::string system, user, config;
  std::vector<std::pair<std::string, std::unique_ptr<std::string>>> saved;
};

// In the second case "missing.desktop" has no entry and is passed over, so viewer leads as the
// default. Hidden follows because the user added it, in spite of NoDisplay, and alpha and editor
// come last by name.
TEST_F(DesktopApps, TheTypesApplicationsComeDefaultsFirstThenAddedThenTheRestByName) {
  struct Case {
    const char* what;
    std::string userList;  // the user's mimeapps.list
    std::vector<std::string> ids;
  } cases[] = {
      {"none chosen: by name, no hidden one, none without its program", "",
       {"alpha.desktop", "editor.desktop", "viewer.desktop"}},
      {"a default and an added one first",
       "[Default Applications]\ntext/plain=missing.desktop;viewer.desktop;\n[Added Associations]\ntext/plain=hidden.desktop;\n",
       {"viewer.desktop", "hidden.desktop", "alpha.desktop", "editor.desktop"}},
      {"one taken away", "[Removed Associations]\ntext/plain=alpha.desktop;\n", {"editor.desktop", "viewer.desktop"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The list is rewritten between calls in one process, so the lookup must see the new content
    // each time.
    kel::test::WriteFile(config + "/mimeapps.list", c.userList);
    EXPECT_EQ(Ids(kel::shell::ApplicationsForType("text/plain")), c.ids);
  }
  // The list left by the last case only concerns text/plain, so it does not affect this type.
  EXPECT_EQ(Ids(kel::shell::ApplicationsForType("image/png")), std::vector<std::string>{"viewer.desktop"});
  EXPECT_TRUE(kel::shell::ApplicationsForType("application/x-other").empty()) << "a link is no application";
  // The user's own entry of an id hides the system's.
  Entry(user, "alpha", "My Alpha", "alpha --mine %f", "text/plain;");
  // Emptied so that the removal of alpha from the last case no longer applies.
  kel::test::WriteFile(config + "/mimeapps.list", "");
  const std::vector<DesktopApplication> apps = kel::shell::ApplicationsForType("text/plain");
  // Sorting goes by the shown name and not by the id: "My Alpha" falls between "Editor" and
  // "Viewer", though its id is still "alpha.desktop".
  ASSERT_EQ(Ids(apps), (std::vector<std::string>{"editor.desktop", "alpha.desktop", "viewer.desktop"}));
  EXPECT_EQ(apps[1].name, u"My Alpha");
  EXPECT_EQ(apps[1].path, user + "/alpha.desktop");
}

TEST_F(DesktopApps, TheCommandNamesTheFileAsTheEntryAsks) {
  // Blanks, a semicolon and a tilde in the name must stay inside one argument, with no splitting
  // or expansion as a shell would do.
  const std::string file = "/data/a b;rm -rf ~.txt";
  struct Case {
    const char* exec;
    std::vector<std::string> command;
  } cases[] = {
      {"viewer --view %f", {"viewer", "--view", file}},
      {"\"/opt/My Editor/editor\" %U --title %c %%1", {"/opt/My Editor/editor", kel::FileUrl(file), "--title", "%1"}},
      {"plain --new-window", {"plain", "--new-window", file}},
      {"icon %i %k %F", {"icon", file}},
  };
  for (const Case& c : cases) {
    DesktopApplication app;
    // Only exec is set, so %c, %i and %k have nothing to insert and add no argument, not even an
    // empty one. A line with no file code, such as "plain --new-window", gets the file appended at
    // the end.
    app.exec = c.exec;
    EXPECT_EQ(kel::shell::ApplicationCommand(app, file), c.command) << c.exec;
  }
  // A URL handed to a scheme's handler is its own URL, not a file's.
  const std::string url = "calendar:///?source-uid=system-calendar&comp-uid=a%2Fb";
  DesktopApplication handler;
  handler.exec = "calendar --show %u";
  EXPECT_EQ(kel::shell::ApplicationCommand(handler, url), (std::vector<std::string>{"calendar", "--show", url}));
}

// "openas": the applications offered for the file's type over the owner, the chosen one
// started on the file; cancelled, nothing starts; a missing file offers nothing.
TEST_F(DesktopApps, OpenAsOffersTheApplicationsAndStartsTheOneChosen) {
  kel::ui::RecordingCommonDialogService dialogs;
  kel::ui::ScopedCommonDialogService scope(&dialogs);
  kel::test::RecordingLauncher launcher;  // every program found, none started
  // The launcher reports every program as found, so the TryExec of this entry would pass and
  // "Gone" would join the offered names.
  std::filesystem::remove(system + "/gone.desktop");
  const std::string file = kel::test::NewTempDir("open-as") + "/notes.txt";
  kel::test::WriteFile(file, "notes");
  const std::u16string path = kel::Utf8ToUtf16(file);

  // Cleared first, so the cancelled code read below can only come from this call.
  SetLastError(0);
  // ShellExecuteW reports success by a value above 32. Nothing is queued here, so the dialog is
  // cancelled and the call has to fail.
  EXPECT_LE(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"openas", path.c_str(), nullptr, nullptr, SW_SHOW)), 32);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANCELLED));
  ASSERT_EQ(dialogs.ApplicationRequests().size(), 1u);
  EXPECT_EQ(dialogs.ApplicationRequests()[0].names, (std::vector<std::u16string>{u"Alpha", u"Editor", u"Viewer"}));
  EXPECT_EQ(dialogs.ApplicationRequests()[0].file, path);
  EXPECT_TRUE(launcher.started.empty());

  // The index counts from 0 in the names offered above: Alpha, Editor, Viewer, so 2 picks Viewer.
  dialogs.QueueApplication({true, 2});
  // The verb is spelled with capitals this time, as verbs are matched without regard to case.
  EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"OpenAs", path.c_str(), nullptr, nullptr, SW_SHOW)), 32);
  ASSERT_EQ(launcher.started.size(), 1u);
  EXPECT_EQ(launcher.started[0].program, "viewer");
  EXPECT_EQ(launcher.started[0].args, (std::vector<std::string>{"--view", file}));
  EXPECT_FALSE(launcher.started[0].wait);

  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"openas", u"/nowhere/x.txt", nullptr, nullptr, SW_SHOW)),
            SE_ERR_FNF);
  EXPECT_EQ(dialogs.ApplicationRequests().size(), 2u) << "nothing offered for a missing file";
}

}  // namespace
