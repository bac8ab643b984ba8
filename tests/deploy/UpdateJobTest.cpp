// The update program's job and dialog in this process, against an update site on
// 127.0.0.1 over TLS, with a launcher that records what would be installed or run
// (the packages' control data is read by the real dpkg-deb).
// The dialog runs headless from the resource library's template; a status observer
// plays the user (Cancel on an error, or on the first progress of a cancelled case).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "deploy/common/ProgramWindows.h"
#include "deploy/common/Settings.h"
#include "deploy/kelmirupdate/UpdateDlg.h"
#include "deploy/kelmirupdate/UpdateJob.h"
#include "kelmirshare/foundation/Sync.h"
#include "kelmirshare/services/CallChannelRecord.h"
#include "platform/gdi/Gdi.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/Folders.h"
#include "platform/registry/Registry.h"
#include "platform/win/Module.h"
#include "platform/win/Window.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/wininet/WinInet.h"
#include "tests/deploy/DeployTestSupport.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/TestSupport.h"

namespace {

using kel::test::UpdateSite;
using Kind = kel::test::UpdateSite::Kind;

// Records what the job installs or runs: the program, and the package's bytes at the
// moment the package manager would read them. The install comes through the shell
// ("sh -c ... <program> <arguments>"), with the package manager's output collected.
class InstallLauncher : public kel::test::RecordingLauncher {
 public:
  // Hands the call to the base recorder, keeps a Ran entry with the file's bytes, and gives the
  // job the exit code and the answer that the test has chosen.
  bool Start(const std::string& program, const std::vector<std::string>& args, bool wait, int* exitCode,
             const std::string& folder) override {
    RecordingLauncher::Start(program, args, wait, exitCode, folder);
    Record(program, args);
    if (exitCode) *exitCode = exitCodeToGive;
    return answer;
  }
  // Only the shell call of the install is answered from the test's values. Any other program
  // really runs, so the name and version of a test package are read as they would be in use.
  bool Capture(const std::string& program, const std::vector<std::string>& args, std::string* output,
               int* exitCode) override {
    // The packages' control data is read by the real dpkg-deb.
    if (program != "sh")
      return kel::shell::Launcher::Capture(kel::shell::Launcher::FindProgram(program), args, output, exitCode);
    RecordingLauncher::Capture(program, args, output, exitCode);
    // "-c", the script, its name, then the command.
    EXPECT_GE(args.size(), 4u);
    // The EXPECT above does not leave the function, so this return keeps args[3] from being read
    // in a list that is too short.
    if (args.size() < 4) return false;
    // The command starts at the fourth argument: {"-c", script, name, "apt-get", "install", ...,
    // file} is recorded as the program apt-get with the arguments from "install" on.
    Record(args[3], std::vector<std::string>(args.begin() + 4, args.end()));
    if (output) *output = outputToGive;
    if (exitCode) *exitCode = exitCodeToGive;
    return answer;
  }
  struct Ran {
    std::string program;
    std::vector<std::string> args;
    std::string file;
    std::string bytes;
    bool managerHeld;  // the manager's single-instance event was held
  };
  std::vector<Ran> ran;
  int exitCodeToGive = 0;
  std::string outputToGive;
  // While this is null no one presses Cancel. When a test sets it to the dialog, Record sends the
  // press before it reads the package.
  HWND cancelWhileInstalling = nullptr;
  LRESULT cancelAnswer = -1;

 private:
  void Record(const std::string& program, const std::vector<std::string>& args) {
    // The user presses Cancel (or Escape) while the package installs.
    if (cancelWhileInstalling) cancelAnswer = ::SendMessageW(cancelWhileInstalling, WM_COMMAND, IDCANCEL, 0);
    // The package is the last argument of an install. A program that runs without arguments, as
    // the database conversion may, is itself the file of interest.
    const std::string& file = args.empty() ? program : args.back();
    std::string bytes;
    // The bytes are read during the call because the job removes its temporary folder afterwards;
    // when the test looks, the file is gone.
    kel::ReadWholeFile(file, &bytes);
    ran.push_back({program, args, file, bytes, Deploy::IsManagerHeld()});
  }
};

// The user in front of the dialog.
struct User {
  // Guards the fields below, which are also read from the launcher while an install is under way.
  std::mutex mutex;
  std::vector<WPARAM> statuses;
  std::vector<HICON> icons;  // the icon of control 1061 after each status
  std::vector<std::string> texts;  // the status text (1002) after each status
  bool cancelOnProgress = false;
  HWND dialog = nullptr;
} g_user;

// Notes what the dialog shows after each status and then answers as the user would: OK for an
// error that offers it, Cancel for another error, and Cancel on progress when the case asks for
// that.
void Observe(HWND dialog, WPARAM flags) {
  bool cancel;
  {
    std::lock_guard<std::mutex> lock(g_user.mutex);
    g_user.statuses.push_back(flags);
    g_user.icons.push_back(reinterpret_cast<HICON>(::SendDlgItemMessageW(dialog, 1061, STM_GETICON, 0, 0)));
    char16_t text[1024] = {};
    ::GetDlgItemTextW(dialog, 1002, text, 1024);
    g_user.texts.push_back(CString(text).ToUtf8());
    g_user.dialog = dialog;
    // The decision is taken under the lock because it reads cancelOnProgress. The answer is posted
    // after the lock is released, and posted rather than sent, so the dialog closes only once this
    // call has returned.
    cancel = (flags & US_ERROR) || (g_user.cancelOnProgress && (flags & US_PROGRESS));
  }
  if (flags & US_ERROR) {
    ::PostMessageW(dialog, WM_COMMAND, (flags & US_OK) ? IDOK : IDCANCEL, 0);
  } else if (cancel) {
    ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  }
}

// What one run left behind: the dialog's result, the job's two answers, and copies of the lists in
// g_user.
struct JobRun {
  INT_PTR dialog = 0;
  bool succeeded = false;
  bool finalShow = true;
  std::vector<WPARAM> statuses;
  std::vector<HICON> icons;
  std::vector<std::string> texts;
  // Compares the whole set of flags, not single bits: Saw(US_PROGRESS) would not find US_PROGRESS
  // | US_CANCEL.
  bool Saw(WPARAM status) const {
    for (WPARAM s : statuses)
      if (s == status) return true;
    return false;
  }
};

// Each test has its own update site, addresses stored in the registry, and a set of short texts.
// The program's whole key is deleted at the end, so no address of a site that is gone stays
// stored.
class UpdateJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(resources.Loaded());
    CUpdateDlg::SetStatusObserver(&Observe);
    {
      std::lock_guard<std::mutex> lock(g_user.mutex);
      g_user.statuses.clear();
      g_user.icons.clear();
      g_user.texts.clear();
      g_user.cancelOnProgress = false;
    }
    kel::SetInternetTestCaFile(kel::test::MakeTestCertificates().caCert);
    site = std::make_unique<UpdateSite>();
    Deploy::SetDefaultUpdateSite(CString::FromUtf8(site->Url("/maker/")));
    // The base address is stored without its final slash, which GetInstHttpPath adds.
    Deploy::WriteSettingString(u"Options", u"InstHttpPath", CString::FromUtf8(site->Url("/kelmir")));
    Deploy::WriteSettingString(u"Options", u"VerXmlHttpPath", CString::FromUtf8(site->Url("/kelmir/kelmir.xml")));
    texts.language = u"en";
    // Every index up to utManagerNotStarted gets a text, so the job and the dialog can look up
    // each one. Those that a test compares, formats or uses as an address are replaced below.
    for (size_t i = 0; i <= utManagerNotStarted; ++i) texts.items.emplace_back(CString(u"text"));
    texts.items[utErrorUpdate] = u"could not be installed";
    texts.items[utErrorUpdate2] = u"try again later";
    texts.items[utPackageManagerBusy] = u"busy for %d s";
    texts.items[utWrongPackage] = u"fetched %s %s, asked %s %s";
    texts.items[utUnreadablePackage] = u"no package";
    texts.items[utNoAdministratorRights] = u"no administrator rights";
    texts.items[utManagerDidNotEnd] = u"the manager did not end in %d s";
    texts.items[utManagerNotStarted] = u"the manager did not start again";
    // This item is no message but the address of the full package, which the job falls back to
    // when the site has no patch.
    texts.items[utFullPackage] = CString::FromUtf8(site->Url("/full/kelmir_amd64.deb"));
  }
  void TearDown() override {
    CUpdateDlg::SetStatusObserver(nullptr);
    Deploy::SetDefaultUpdateSite(CString());
    RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Kelmir Ltd\\Kelmir");
    site.reset();
    kel::SetInternetTestCaFile("");
  }

  // Runs one command line from start to end. DoModal returns when the dialog closes;
  // cancelOnProgress must be set before that, as the observer reads it with every status.
  JobRun Run(const char16_t* commandLine, bool cancelOnProgress = false) {
    {
      std::lock_guard<std::mutex> lock(g_user.mutex);
      g_user.cancelOnProgress = cancelOnProgress;
    }
    JobRun run;
    // The job is declared outside the dialog's block, because the dialog uses it and must be gone
    // first.
    CUpdateThread job{CString(commandLine)};
    {
      CUpdateDlg dialog(job, texts);
      run.dialog = dialog.DoModal(nullptr);
    }
    // The dialog may have closed while the job was still at work. Cancel asks it to give up and
    // Stop ends it, so its results are read only after both.
    job.Cancel();
    job.Stop();
    run.succeeded = job.Succeeded();
    run.finalShow = job.FinalShow();
    std::lock_guard<std::mutex> lock(g_user.mutex);
    // The lists are copied and not emptied. A test that compares a whole list in several cases has
    // to clear them before each run.
    run.statuses = g_user.statuses;
    run.icons = g_user.icons;
    run.texts = g_user.texts;
    return run;
  }

  kel::test::ResourceLibraryDialogs resources;
  std::unique_ptr<UpdateSite> site;
  UpdateTexts texts;
  InstallLauncher launcher;
};

// ---- the command line and the addresses

TEST(UpdateCommandLine, SwitchesAndVersions) {
  // A line is split at its first blank, and both parts must have text: "1 2 3" gives from "1" and
  // to "2 3", while "3.02.382 " is refused. A switch is recognised by its first characters, in
  // exact letter case.
  struct Case {
    const char16_t* text;
    bool accepted;
    bool isSwitch;
    UpdateMode mode;
    const char16_t* from;
    const char16_t* to;
  } cases[] = {
      {u"-KelmirHelp", true, true, umHelpInstall, u"", u""},
      {u"-KelmirHelpAndMore", true, true, umHelpInstall, u"", u""},  // 11 characters count
      {u"-kelmirhelp", false, true, umVersionUpdate, u"", u""},      // case counts
      {u"-DbaMigrate", true, true, umDatabaseConversion, u"", u""},
      {u"-Other", false, true, umVersionUpdate, u"", u""},
      {u"3.02.382 3.02.400", true, false, umVersionUpdate, u"3.02.382", u"3.02.400"},
      {u"1 2 3", true, false, umVersionUpdate, u"1", u"2 3"},
      {u"3.02.382", false, false, umVersionUpdate, u"", u""},   // no blank
      {u"3.02.382 ", false, false, umVersionUpdate, u"", u""},  // nothing after it
      {u" 3.02.400", false, false, umVersionUpdate, u"", u""},  // nothing before it
      {u"", false, false, umVersionUpdate, u"", u""},
  };
  for (const Case& c : cases) {
    const UpdateCommandLine line = ParseUpdateCommandLine(CString(c.text));
    SCOPED_TRACE(CString(c.text).ToUtf8());
    EXPECT_EQ(line.accepted, c.accepted);
    EXPECT_EQ(line.isSwitch, c.isSwitch);
    // For a refused line only the two flags above are fixed; the mode and the versions are not
    // compared.
    if (!c.accepted) continue;
    EXPECT_EQ(line.mode, c.mode);
    EXPECT_EQ(line.from, CString(c.from));
    EXPECT_EQ(line.to, CString(c.to));
  }
}

TEST(UpdateAddresses, BaseGetsItsSlashAndTheDescriptionFollowsIt) {
  // Null leaves the setting out, which is not the same as storing an empty text. An empty base
  // address is used and becomes "/", while an empty description address counts as none and is
  // built from the base.
  struct Case {
    const char16_t* instHttpPath;  // null: none stored
    const char16_t* verXmlHttpPath;
    const char16_t* base;
    const char16_t* description;
  } cases[] = {
      {nullptr, nullptr, u"https://update.kelmir.net/kelmir/", u"https://update.kelmir.net/kelmir/kelmir.xml"},
      {u"https://mirror.example/up", nullptr, u"https://mirror.example/up/", u"https://mirror.example/up/kelmir.xml"},
      {u"https://mirror.example/up\\", nullptr, u"https://mirror.example/up\\", u"https://mirror.example/up\\kelmir.xml"},
      {u"", nullptr, u"/", u"/kelmir.xml"},
      {nullptr, u"https://other.example/v.xml", u"https://update.kelmir.net/kelmir/", u"https://other.example/v.xml"},
      {nullptr, u"", u"https://update.kelmir.net/kelmir/", u"https://update.kelmir.net/kelmir/kelmir.xml"},
  };
  for (const Case& c : cases) {
    // Deletes the settings of the previous case, so that null in the table really means that
    // nothing is stored.
    RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Kelmir Ltd\\Kelmir");
    if (c.instHttpPath) Deploy::WriteSettingString(u"Options", u"InstHttpPath", CString(c.instHttpPath));
    if (c.verXmlHttpPath) Deploy::WriteSettingString(u"Options", u"VerXmlHttpPath", CString(c.verXmlHttpPath));
    EXPECT_EQ(GetInstHttpPath(), CString(c.base));
    EXPECT_EQ(GetVerXmlHttpPath(), CString(c.description));
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Kelmir Ltd\\Kelmir");
}

// The member is found by its name attribute, wherever it stands among named members. A member
// without a name in front of it ends the search, so the version is then not found although it is
// there.
TEST(UpdateDescription, HelpVersionIsFoundByItsName) {
  struct Case {
    const char* name;
    std::string xml;
    bool found;
    const char16_t* version;
  } cases[] = {
      {"members in any order",
       "<r><data><struct><m name=\"Build\"><string>400</string></m>"
       "<m name=\"HelpVersion\"><string>12</string></m></struct></data></r>",
       true, u"12"},
      {"no such member", "<r><data><struct><m name=\"Build\"><string>400</string></m></struct></data></r>", false, u""},
      {"a member before it without a name",
       "<r><data><struct><m><string>1</string></m><m name=\"HelpVersion\"><string>12</string></m></struct></data></r>",
       false, u""},
      {"no struct", "<r><data/></r>", false, u""},
      {"not XML", "HelpVersion 12", false, u""},
      {"a comment before the first element is passed over",
       "<!-- c --><r><data><struct><m name=\"HelpVersion\"><string>12</string></m></struct></data></r>", true, u"12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CString version;
    EXPECT_EQ(ReadHelpVersion(c.xml, &version), c.found);
    // The version is compared only when it was found; the table says nothing about its content
    // otherwise.
    if (c.found) {
      EXPECT_EQ(version, CString(c.version));
    }
  }
}

// ---- version updates

const char kPatchPath[] = "/kelmir/KelmirUpdatePck5.0.0to5.0.1en.deb";
// The path on the test site; the full address goes into the utFullPackage text. The patch path
// above carries both versions and the language of the texts.
const char kFullPath[] = "/full/kelmir_amd64.deb";

// Each case prepares a site, runs the update from 5.0.0 to 5.0.1, and checks the exact requests,
// the bytes given to the package manager, and that no temporary file is left. Only a 404 on the
// patch leads to the full package; a patch that is damaged or unsigned ends the update.
TEST_F(UpdateJobTest, VersionUpdates) {
  // Both packages have the same name and version but different contents, so the recorded bytes
  // tell which one was installed.
  const std::string patch = kel::test::MakeDeb("kelmir", "5.0.1", "patch package " + std::string(50000, 'p'));
  const std::string full = kel::test::MakeDeb("kelmir", "5.0.1", "full package " + std::string(70000, 'f'));
  std::string tampered = patch;
  // Flips one bit in the middle. The length stays the same, so neither a size check nor a complete
  // download can reveal the change.
  tampered[tampered.size() / 2] ^= 0x01;
  struct Case {
    const char* name;
    std::function<void(UpdateSite&)> put;
    bool cancel;
    // Points at the expected package, or is null when nothing may be installed; the test then
    // skips the checks on the install.
    const std::string* installed;  // the bytes handed to the package manager; null: nothing
    bool finalShow;
    std::vector<std::string> requested;
  } cases[] = {
      {"a signed patch installs", [&](UpdateSite& s) { s.PutSigned(kPatchPath, patch); }, false, &patch, true,
       {kPatchPath, std::string(kPatchPath) + ".sig"}},
      {"a 404 on the patch falls back to the full package",
       [&](UpdateSite& s) { s.PutSigned(kFullPath, full); }, false, &full, true,
       {kPatchPath, kFullPath, std::string(kFullPath) + ".sig"}},
      {"a patch with one byte changed is not installed",
       [&](UpdateSite& s) {
         // The signed pair goes in first and the changed package then replaces the file alone,
         // which leaves the signature of the original in place.
         s.PutSigned(kPatchPath, patch);
         s.Put(kPatchPath, tampered);
       },
       false, nullptr, false, {kPatchPath, std::string(kPatchPath) + ".sig"}},
      {"a patch cut short is not installed", [&](UpdateSite& s) { s.PutSigned(kPatchPath, patch, Kind::truncated); },
       false, nullptr, false, {kPatchPath}},
      {"a cancelled download installs nothing",
       [&](UpdateSite& s) { s.PutSigned(kPatchPath, patch + std::string(400000, 'x'), Kind::stalled); }, true,
       nullptr, true, {kPatchPath}},
      {"a patch without a signature is not installed", [&](UpdateSite& s) { s.Put(kPatchPath, patch); }, false,
       nullptr, false, {kPatchPath, std::string(kPatchPath) + ".sig"}},
      {"a signature of another file does not count",
       [&](UpdateSite& s) {
         s.Put(kPatchPath, patch);
         // This signature is genuine but belongs to the full package, so it must be checked
         // against the bytes of the patch to be refused.
         s.Put(std::string(kPatchPath) + ".sig", kel::test::Sign(full));
       },
       false, nullptr, false, {kPatchPath, std::string(kPatchPath) + ".sig"}},
      {"neither patch nor full package", [](UpdateSite&) {}, false, nullptr, false, {kPatchPath, kFullPath}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The new site has a new address and an empty request list, so both addresses that point to it
    // are written again before the run.
    site = std::make_unique<UpdateSite>();
    Deploy::WriteSettingString(u"Options", u"InstHttpPath", CString::FromUtf8(site->Url("/kelmir")));
    texts.items[utFullPackage] = CString::FromUtf8(site->Url(kFullPath));
    launcher.ran.clear();
    c.put(*site);
    const JobRun run = Run(u"5.0.0 5.0.1", c.cancel);
    EXPECT_EQ(site->Requested(), c.requested);
    EXPECT_TRUE(kel::test::UpdateLeftovers().empty());
    // Of the cases that install nothing, only the cancelled download leaves this true; the failed
    // ones give false.
    EXPECT_EQ(run.finalShow, c.finalShow);
    if (!c.installed) {
      EXPECT_TRUE(launcher.ran.empty());
      EXPECT_FALSE(run.succeeded);
      // The observer answers each of these with Cancel, either on the error or on the first
      // progress.
      EXPECT_EQ(run.dialog, IDCANCEL);
      continue;
    }
    EXPECT_TRUE(run.succeeded);
    EXPECT_EQ(run.dialog, IDOK);
    ASSERT_EQ(launcher.ran.size(), 1u);
    const InstallLauncher::Ran& ran = launcher.ran[0];
    // The package manager installs it, asked through pkexec unless the user is root.
    EXPECT_TRUE(ran.program == "apt-get" || ran.program == "pkexec") << ran.program;
    EXPECT_NE(std::find(ran.args.begin(), ran.args.end(), "install"), ran.args.end());
    // apt waits a while for another installation to end.
    const auto option = std::find(ran.args.begin(), ran.args.end(), "-o");
    ASSERT_NE(option, ran.args.end());
    // Checked before option[1] is read, so that an -o at the very end of the list cannot lead past
    // it.
    ASSERT_NE(option + 1, ran.args.end());
    EXPECT_EQ(option[1], "DPkg::Lock::Timeout=" + std::to_string(kPackageLockWaitSeconds));
    EXPECT_EQ(ran.bytes, *c.installed);
    // With position 0, rfind matches only at the very start, so this is a test for the prefix: the
    // package must lie in the temporary folder under a name that begins with KelmirUpdate-.
    EXPECT_EQ(ran.file.rfind(kel::TempFolder() + "/KelmirUpdate-", 0), 0u) << ran.file;
    // Start, progress..., install, done.
    ASSERT_FALSE(run.statuses.empty());
    EXPECT_EQ(run.statuses.front(), WPARAM{US_START | US_CANCEL});
    EXPECT_EQ(run.icons.front(), ::LoadIconW(nullptr, IDI_INFORMATION));
    EXPECT_TRUE(run.Saw(US_PROGRESS | US_CANCEL));
    EXPECT_TRUE(run.Saw(US_INSTALL));
    EXPECT_EQ(run.statuses.back(), WPARAM{US_DONE});
  }
}

// A client frame of this process: records its WM_CLOSE and whether the package was
// installed by then.
struct OpenClient {
  // The test sets this before it creates the frame, since the procedure reads it when WM_CLOSE
  // comes.
  static inline InstallLauncher* launcher = nullptr;
  // For each WM_CLOSE, its wParam and the number of installs recorded by then; (13, 0) means
  // closed with 13 before the package was installed.
  static inline std::vector<std::pair<WPARAM, size_t>> closes;
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CLOSE) {
      closes.emplace_back(wParam, launcher->ran.size());
      DestroyWindow(hwnd);
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
};

TEST_F(UpdateJobTest, AnOpenClientIsClosedWith13BeforeThePackageInstalls) {
  kel::test::ClientFrameClass frameClass(&OpenClient::Proc);
  ASSERT_TRUE(frameClass.Registered());
  OpenClient::launcher = &launcher;
  OpenClient::closes.clear();
  HWND client = frameClass.Create();
  ASSERT_NE(client, nullptr);
  site->PutSigned(kPatchPath, kel::test::MakeDeb("kelmir", "5.0.1", "package"));
  const JobRun run = Run(u"5.0.0 5.0.1");
  EXPECT_TRUE(run.succeeded);
  ASSERT_EQ(OpenClient::closes.size(), 1u);
  EXPECT_EQ(OpenClient::closes[0].first, WPARAM{13});
  EXPECT_EQ(OpenClient::closes[0].second, 0u) << "closed only after the install";
  EXPECT_FALSE(IsWindow(client));
}

TEST_F(UpdateJobTest, WhileThePackageInstallsTheDialogCannotBeClosed) {
  site->PutSigned(kPatchPath, kel::test::MakeDeb("kelmir", "5.0.1", "package"));
  // A launcher that presses Cancel at the moment of the install. It looks up the dialog in g_user,
  // which the observer has filled with the first status.
  struct Press : InstallLauncher {
    bool Capture(const std::string& program, const std::vector<std::string>& args, std::string* output,
                 int* exitCode) override {
      // Only for the shell call of the install: the package's control data is read through Capture
      // as well, and a Cancel at that time would still stop the update.
      if (program == "sh") {
        // The lock ends with this block, before the base class sends the Cancel. Sending waits for
        // the dialog, and if the dialog were in Observe at that moment it would wait for this
        // mutex, so neither could go on.
        std::lock_guard<std::mutex> lock(g_user.mutex);
        cancelWhileInstalling = g_user.dialog;
      }
      return InstallLauncher::Capture(program, args, output, exitCode);
    }
  } pressing;
  const JobRun run = Run(u"5.0.0 5.0.1");
  ASSERT_NE(pressing.cancelWhileInstalling, nullptr);
  EXPECT_EQ(pressing.ran.size(), 1u);
  EXPECT_TRUE(run.succeeded);
  EXPECT_EQ(run.dialog, IDOK);  // closed by the job's end, not by the Cancel
  EXPECT_TRUE(run.Saw(US_INSTALL));
}

TEST_F(UpdateJobTest, AnUpdateSiteOverPlainHttpIsNeverAsked) {
  site->PutSigned(kPatchPath, kel::test::MakeDeb("kelmir", "5.0.1", "package"));
  std::string url = site->Url("/kelmir/");
  // Replaces the five characters of "https", so the same server is named by a plain HTTP address.
  // The full package gets one too, which closes the fallback as well.
  url.replace(0, 5, "http");
  Deploy::WriteSettingString(u"Options", u"InstHttpPath", CString::FromUtf8(url));
  texts.items[utFullPackage] = CString::FromUtf8(url + "full.deb");
  const JobRun run = Run(u"5.0.0 5.0.1");
  EXPECT_TRUE(site->Requested().empty());
  EXPECT_TRUE(launcher.ran.empty());
  EXPECT_FALSE(run.succeeded);
  EXPECT_TRUE(run.Saw(US_ERROR | US_CANCEL));
}

// A manager as the program is: it holds its single-instance event from its start to
// the end of its shutdown, which goes on a while after its frame has gone, and a start
// while the event is held (with no frame to show) ends at once. Its frame lives in this
// process; its start is the launcher's.
struct FakeManager {
  // The time between the end of the frame and the release of the event. A job that waited only for
  // the frame would install, or start the new manager, within these 600 ms and be noticed.
  static constexpr DWORD kShutdownMs = 600;
  static inline HANDLE instance = nullptr;
  static inline std::thread ending;
  static inline int closes = 0;
  static inline int starts = 0;      // starts that became the manager
  static inline int lostStarts = 0;  // starts that found the event held and ended
  static inline bool startFails = false;

  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CLOSE) {
      ++closes;
      DestroyWindow(hwnd);
      // After its frame: the threads stop and the data manager logs out.
      HANDLE held = instance;
      // The handle now belongs to the thread below. With the field empty, Reset does not close it
      // a second time, and a later start can store its own handle here.
      instance = nullptr;
      ending = std::thread([held] {
        ::Sleep(kShutdownMs);
        if (held) ::CloseHandle(held);
      });
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  static HWND Run(kel::test::ClientFrameClass& frameClass) {
    // The event exists before the frame, so whoever sees the frame also finds the event held.
    instance = ::CreateEventW(nullptr, FALSE, FALSE, Deploy::kManagerInstanceEvent);
    return frameClass.Create();
  }
  // A start of the program: the manager when the event is free.
  static bool Start() {
    if (startFails) return false;
    // Creating a named event that exists already also succeeds and gives a further handle to it;
    // only the last error tells the two apart, so it must be read at once. The extra handle is
    // closed, or it would keep the event held.
    HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, Deploy::kManagerInstanceEvent);
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
      ::CloseHandle(event);
      ++lostStarts;
      // True even though this start lost: the process did start, and it ended by itself. The count
      // in lostStarts is what shows it.
      return true;
    }
    instance = event;
    ++starts;
    // A start that became the manager sets this event. Reset clears it again, so that a case does
    // not find it set by the one before.
    CEvent calls(Quandel::kCallStartEventName);
    calls.SetEvent();
    return true;
  }
  static void Reset() {
    // The thread is joined first, so the old event is released before the next case begins. A
    // handle still in the field belongs to a manager that was not closed, and is closed here.
    if (ending.joinable()) ending.join();
    if (instance) ::CloseHandle(instance);
    instance = nullptr;
    closes = starts = lostStarts = 0;
    startFails = false;
    CEvent calls(Quandel::kCallStartEventName);
    calls.ResetEvent();
  }
};

class ManagerLauncher : public InstallLauncher {
 public:
  // An empty result means that the program is not installed. Any other name is returned as it is,
  // so no case depends on what this machine has.
  std::string FindProgram(const std::string& name) override { return name == missing ? std::string() : name; }
  std::string missing;  // a program not installed
  bool StartProcess(const std::string& program, const std::vector<std::string>& args,
                    const kel::shell::StartOptions& options, kel::shell::StartedProcess* out) override {
    // The base class records the start with its arguments and options; whether it succeeds is
    // decided by the fake manager.
    InstallLauncher::StartProcess(program, args, options, out);
    return FakeManager::Start();
  }
};

// Each row makes the install fail in one way and checks what the user is left with: the error
// text, the manager running again if it was closed, and no second attempt. A package that is not
// the one asked for is refused before the manager is touched.
TEST_F(UpdateJobTest, AFailedInstallBringsTheManagerBackAndInstallsNothing) {
  // Hides the fixture's launcher of the same name, so the records read below are those of this
  // one.
  ManagerLauncher launcher;
  kel::test::ClientFrameClass managerClass(&FakeManager::Proc, Deploy::kManagerFrameClass);
  ASSERT_TRUE(managerClass.Registered());
  // Its destructor also runs when an ASSERT leaves the test early, so the pkexec choice and the
  // fake manager's thread and event do not reach the next test.
  struct RestoreInstall {
    ~RestoreInstall() {
      SetInstallThroughPkexec(std::nullopt);
      FakeManager::Reset();
    }
  } restore;
  const std::string asked = kel::test::MakeDeb("kelmir", "5.0.1", "the new version");
  const std::string busy =
      "Reading package lists...\nE: Could not get lock /lock-frontend. It is held by process 4321 (apt-get)\n"
      "N: Be aware that removing the lock file is not a solution and may break your system.\n";
  struct Case {
    const char* name;
    std::string package;
    bool managerRan;
    bool throughPkexec;
    // The exit code given back for the install. 126 and 127 count as refused consent only when the
    // install went through pkexec; without it 126 is an ordinary failure with no reason shown.
    int aptExit;  // -1: apt is never asked
    std::string aptOutput;
    bool startFails;
    const char* reason;  // the line(s) between the two error texts; "" for none
    // Has a default, so a row may leave it out; only the row without pkexec names a program.
    const char* missing = "";  // a program not installed
  } cases[] = {
      {"apt refuses the package (a downgrade)", asked, true, false, 100, "E: downgrade\n", false, ""},
      {"another installation holds the lock past the wait", asked, true, false, 100, busy, false, "busy for 120 s"},
      {"apt fails while no manager ran", asked, false, false, 100, "", false, ""},
      {"the administrator's consent is refused", asked, true, true, 126, "", false, "no administrator rights"},
      {"no one can be asked for the consent", asked, true, true, 127,
       "Error executing command as another user: No authentication agent found.\n", false, "no administrator rights"},
      {"apt fails after the consent", asked, true, true, 100, "E: broken\n", false, ""},
      {"apt says 126 without pkexec", asked, true, false, 126, "", false, ""},
      {"pkexec is not installed", asked, true, true, -1, "", false, "no administrator rights", "pkexec"},
      {"the manager does not come back", asked, true, false, 100, busy, true,
       "busy for 120 s\r\nthe manager did not start again"},
      {"a package of another name", kel::test::MakeDeb("kelmir-tools", "5.0.1", "x"), true, false, -1, "", false,
       "fetched kelmir-tools 5.0.1, asked kelmir 5.0.1"},
      {"an older version", kel::test::MakeDeb("kelmir", "5.0.0", "x"), true, false, -1, "", false,
       "fetched kelmir 5.0.0, asked kelmir 5.0.1"},
      {"a newer version than asked", kel::test::MakeDeb("kelmir", "5.1.0", "x"), true, false, -1, "", false,
       "fetched kelmir 5.1.0, asked kelmir 5.0.1"},
      {"signed bytes that are no package", "no package at all", true, false, -1, "", false, "no package"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    site = std::make_unique<UpdateSite>();
    Deploy::WriteSettingString(u"Options", u"InstHttpPath", CString::FromUtf8(site->Url("/kelmir")));
    site->PutSigned(kPatchPath, c.package);
    // Reset also clears startFails, so the value of the case is set after it.
    FakeManager::Reset();
    FakeManager::startFails = c.startFails;
    SetInstallThroughPkexec(c.throughPkexec);
    launcher.ran.clear();
    launcher.started.clear();
    launcher.exitCodeToGive = c.aptExit;
    launcher.outputToGive = c.aptOutput;
    launcher.missing = c.missing;
    HWND manager = c.managerRan ? FakeManager::Run(managerClass) : nullptr;
    {
      // Run does not empty these lists, so without this the statuses and texts of the previous
      // case would stand in front of those of this one.
      std::lock_guard<std::mutex> user(g_user.mutex);
      g_user.statuses.clear();
      g_user.icons.clear();
      g_user.texts.clear();
    }
    const JobRun run = Run(u"5.0.0 5.0.1");

    EXPECT_FALSE(run.succeeded);
    EXPECT_FALSE(run.finalShow);
    EXPECT_TRUE(kel::test::UpdateLeftovers().empty());
    // Exactly one attempt when apt is asked, and none for a refused package or when pkexec cannot
    // be found.
    ASSERT_EQ(launcher.ran.size(), c.aptExit >= 0 ? 1u : 0u);
    if (!launcher.ran.empty()) {
      // The consent is asked for the package manager, whose errors come with its output.
      EXPECT_EQ(launcher.ran[0].program, c.throughPkexec ? "pkexec" : "apt-get");
      // The manager had ended, its shutdown with it, before the package installed.
      EXPECT_FALSE(launcher.ran[0].managerHeld) << "the manager was still ending when the package installed";
    }
    // A package that is not the one asked for closes nothing; a failed install
    // started the manager again (in the tray) when it had run, once the old one had
    // ended, so that the start became the manager.
    const bool closed = c.managerRan && (c.aptExit >= 0 || *c.missing);
    // The manager is closed only when it ran and the install step was reached. The row without
    // pkexec counts as reached: apt is not asked, but the manager has been closed by then and must
    // come back.
    EXPECT_EQ(FakeManager::closes, closed ? 1 : 0);
    std::vector<kel::test::RecordingLauncher::Started> managerStarts;
    // The launcher's list can hold other kinds of start; only those marked as a process are starts
    // of the manager.
    for (const auto& started : launcher.started)
      if (started.process) managerStarts.push_back(started);
    if (closed) {
      EXPECT_EQ(managerStarts.size(), 1u);
      for (const auto& started : managerStarts) {
        EXPECT_EQ(started.program, kel::ProgramFolder() + "/Quandel");
        EXPECT_EQ(started.showCommand, SW_HIDE);
      }
      // One start must have become the manager, unless the case lets the start fail; it is then
      // still attempted once.
      EXPECT_EQ(FakeManager::starts, c.startFails ? 0 : 1);
      EXPECT_EQ(FakeManager::lostStarts, 0) << "the new start found the old manager still ending";
    } else {
      EXPECT_TRUE(managerStarts.empty());
      // The manager was left alone: its window is still there if it ran, and when none ran the
      // handle is null, which is no window.
      EXPECT_EQ(IsWindow(manager) != FALSE, c.managerRan);
    }
    if (manager && IsWindow(manager)) DestroyWindow(manager);
    // The error says why, between the version update's two error texts (the status
    // control gives its lines back with CR LF).
    ASSERT_FALSE(run.statuses.empty());
    EXPECT_EQ(run.statuses.back(), WPARAM{US_ERROR | US_CANCEL});
    // The reason brings its own line break, so without one the two error texts follow each other
    // directly. With the lock held it reads "could not be installed", "busy for 120 s", "try again
    // later", each on its own line.
    const std::string reason = *c.reason ? std::string(c.reason) + "\r\n" : std::string();
    EXPECT_EQ(run.texts.back(), "could not be installed\r\n" + reason + "try again later");
  }
}

// The parts are compared as numbers, so 5.00.1 equals 5.0.1, but their count must agree: 5.0 is
// not 5.0.0. An epoch and a Debian revision are left aside, while a suffix such as ~rc1 must be
// the same on both sides.
TEST(UpdatePackageVersion, TheVersionAskedFor) {
  struct Case {
    const char* debian;
    const char* asked;
    bool same;
  } cases[] = {
      {"5.0.1", "5.0.1", true},
      {"5.0.1", "5.00.1", true},  // the new-version check writes the minor number with two digits
      {"3.2.400", "3.02.400", true},
      {"1:5.0.1-2", "5.0.1", true},  // epoch and Debian revision aside
      {"5.0.0", "5.0.1", false},
      {"5.0.10", "5.0.1", false},
      {"5.0.1", "5.0.10", false},
      {"5.0", "5.0.0", false},
      {"5.0.1.1", "5.0.1", false},
      {"5.0.1~rc1", "5.0.1", false},
      {"5.0.1~rc1", "5.0.1~rc1", true},
      {"5.0.1", "2 3", false},
      {"", "5.0.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.debian) + " / " + c.asked);
    EXPECT_EQ(IsAskedVersion(c.debian, c.asked), c.same);
  }
}

// Neither line has a second version, so the job reports one error and ends without asking the
// site. The error offers OK, so the dialog ends with IDOK although nothing succeeded.
TEST_F(UpdateJobTest, RefusedCommandLines) {
  struct Case {
    const char16_t* line;
    std::vector<WPARAM> statuses;
    INT_PTR dialog;
  } cases[] = {
      {u"5.0.0", {US_ERROR | US_OK}, IDOK},  // the command-line error with its OK button
      {u"5.0.0 ", {US_ERROR | US_OK}, IDOK},
  };
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> lock(g_user.mutex);
      // The lists are compared whole below, so the entries of the previous case must go first.
      g_user.statuses.clear();
      g_user.icons.clear();
    }
    const JobRun run = Run(c.line);
    EXPECT_EQ(run.statuses, c.statuses);
    // An error shows the warning icon.
    EXPECT_EQ(run.icons, std::vector<HICON>(c.statuses.size(), ::LoadIconW(nullptr, IDI_WARNING)));
    EXPECT_EQ(run.dialog, c.dialog);
    EXPECT_FALSE(run.succeeded);
    EXPECT_FALSE(run.finalShow);
  }
  EXPECT_TRUE(site->Requested().empty());
}

// ---- help install

const char kHelpPath[] = "/maker/htmlhelp-en.zip";

// Builds a version description with the given members inside the nesting that ReadHelpVersion
// looks through.
std::string Description(const std::string& members) {
  return "<?xml version=\"1.0\"?><kelmir><data><struct>" + members + "</struct></data></kelmir>";
}

// An install replaces the help pages, stores the new version and opens the start page. After a
// failure all three must be as before, so each case starts again from an old help with version 3.
TEST_F(UpdateJobTest, HelpInstalls) {
  const std::string help = kel::test::MakeZip({{"index.html", "<p>new help</p>"}, {"pages/", ""},
                                               {"pages/themes.html", "<p>themes</p>"}});
  // The first entry is harmless and the second leaves the folder. The old index.html must survive
  // this archive, so the first entry may not reach the help folder before the whole archive has
  // been accepted.
  const std::string escaping = kel::test::MakeZip({{"index.html", "<p>x</p>"}, {"../outside.html", "<p>x</p>"}});
  const std::string withVersion = Description("<m name=\"Build\"><string>400</string></m>"
                                              "<m name=\"HelpVersion\"><string>7</string></m>");
  struct Case {
    const char* name;
    std::string archive;
    bool archiveSigned;
    std::string description;
    bool installed;
    WPARAM error;  // the failure status, 0 for none
  } cases[] = {
      {"a signed archive and its version", help, true, withVersion, true, 0},
      {"a description without the help version", help, true,
       Description("<m name=\"Build\"><string>400</string></m>"), false, US_ERROR | US_CANCEL},
      {"a description longer than its limit", help, true,
       Description(std::string(kMaxDescriptionBytes, ' ') + "<m name=\"HelpVersion\"><string>7</string></m>"), false,
       US_ERROR | US_CANCEL},
      {"an archive whose entry leaves the folder", escaping, true, withVersion, false,
       US_ERROR | US_CANCEL | US_EXTRACT_FAILED},
      {"an unsigned archive", help, false, withVersion, false, US_ERROR | US_CANCEL},
  };
  const std::string folder = UserHelpFolder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An older help is in place.
    kel::MakeDirs(folder, 0755);
    // Written again for each case, because the first one replaces both the page and the stored
    // version.
    kel::test::WriteFile(folder + "/index.html", "<p>old help</p>");
    Deploy::WriteSettingString(u"Initial", u"KelmirHelpVer", CString(u"3"));
    launcher.opened.clear();
    site = std::make_unique<UpdateSite>();
    Deploy::SetDefaultUpdateSite(CString::FromUtf8(site->Url("/maker/")));
    Deploy::WriteSettingString(u"Options", u"VerXmlHttpPath", CString::FromUtf8(site->Url("/kelmir/kelmir.xml")));
    if (c.archiveSigned) {
      site->PutSigned(kHelpPath, c.archive);
    } else {
      site->Put(kHelpPath, c.archive);
    }
    // The description comes without a signature and from its own stored address, while the archive
    // comes from the default update site.
    site->Put("/kelmir/kelmir.xml", c.description);

    const JobRun run = Run(u"-KelmirHelp");
    EXPECT_TRUE(kel::test::UpdateLeftovers().empty());
    // The place where "../outside.html" would land if the entry were unpacked relative to the help
    // folder.
    EXPECT_FALSE(kel::EntryExists(kel::ParentFolder(folder) + "/outside.html"));
    if (c.installed) {
      EXPECT_TRUE(run.succeeded);
      EXPECT_EQ(kel::test::ReadFile(folder + "/index.html"), "<p>new help</p>");
      EXPECT_EQ(kel::test::ReadFile(folder + "/pages/themes.html"), "<p>themes</p>");
      EXPECT_EQ(Deploy::ReadSettingString(u"Initial", u"KelmirHelpVer"), CString(u"7"));
      EXPECT_EQ(launcher.opened, std::vector<std::string>{folder + "/index.html"});
    } else {
      EXPECT_FALSE(run.succeeded);
      EXPECT_TRUE(run.Saw(c.error));
      EXPECT_EQ(kel::test::ReadFile(folder + "/index.html"), "<p>old help</p>");
      EXPECT_EQ(Deploy::ReadSettingString(u"Initial", u"KelmirHelpVer"), CString(u"3"));
      EXPECT_TRUE(launcher.opened.empty());
    }
  }
}

// ---- database conversion

TEST_F(UpdateJobTest, DatabaseConversions) {
  // The archive lies on the default update site, so each case sets that address again for its new
  // site.
  const char kPath[] = "/maker/DataBaseConvert.zip";
  // Two entries, so the bytes recorded below show that the first one was run and not the second.
  const std::string archive = kel::test::MakeZip({{"Convert", "#!/bin/sh\nexit 0\n"}, {"Readme", "second"}});
  struct Case {
    const char* name;
    bool isSigned;
    int exitCode;
    bool ran;
    bool finalShow;
  } cases[] = {
      {"a signed conversion runs", true, 0, true, true},
      {"one that ends with 2 keeps the manager hidden", true, 2, true, false},
      {"any other end shows it", true, 1, true, true},
      {"an unsigned one never runs", false, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    site = std::make_unique<UpdateSite>();
    Deploy::SetDefaultUpdateSite(CString::FromUtf8(site->Url("/maker/")));
    if (c.isSigned) {
      site->PutSigned(kPath, archive);
    } else {
      site->Put(kPath, archive);
    }
    launcher.ran.clear();
    // The exit code does not decide whether the job succeeded: it succeeds in every case where the
    // conversion ran. The code only sets FinalShow, which is false for 2 and true for 0 and 1.
    launcher.exitCodeToGive = c.exitCode;
    const JobRun run = Run(u"-DbaMigrate");
    EXPECT_EQ(run.succeeded, c.ran);
    EXPECT_EQ(run.finalShow, c.finalShow);
    EXPECT_TRUE(kel::test::UpdateLeftovers().empty());
    if (!c.ran) {
      EXPECT_TRUE(launcher.ran.empty());
      continue;
    }
    ASSERT_EQ(launcher.ran.size(), 1u);
    // The archive's first entry, unpacked into the run's private folder.
    EXPECT_EQ(launcher.ran[0].bytes, "#!/bin/sh\nexit 0\n");
    // The program's path must begin with the temporary folder and KelmirUpdate-, so what ran is
    // the unpacked copy of the signed archive.
    EXPECT_EQ(launcher.ran[0].program.rfind(kel::TempFolder() + "/KelmirUpdate-", 0), 0u);
  }
}

}  // namespace
