// The update program's job: fetches a package from the update site and installs it.
// Three jobs, chosen by the command line: a version update (a Debian package of the
// new version), the help files (an archive of pages unpacked into the user's data
// folder), a database conversion (an archive whose program is run).
//
// Everything the job fetches comes over https into a private temporary folder of the
// run (0700, removed when the job ends), and counts only when it arrived whole (its
// stated length) and its detached signature verifies against the built-in key; only
// then is it unpacked, installed or started. A download that broke off, was
// cancelled, or has a wrong size or signature starts nothing and leaves no file. A
// version update installs only the package it asked for (its name and version, read
// from the package's control data), closes the programs and waits for the manager to
// have ended before it installs, and an install that fails starts the manager it
// closed again and checks that it runs. The job tells the dialog its state by sending
// UM_UPDATE_STATUS.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kelmirshare/foundation/HttpRec.h"
#include "kelmirshare/foundation/Thread.h"
#include "platform/shell/ShellRun.h"
#include "platform/text/CString.h"
#include "platform/win/Message.h"

enum UpdateMode : int32_t { umVersionUpdate = 0, umHelpInstall = 1, umDatabaseConversion = 2 };

// Sent by the job to the dialog: wParam the flags below, lParam the address of an
// UpdateProgress (US_PROGRESS) or 0.
inline constexpr UINT UM_UPDATE_STATUS = WM_USER + 101;
enum UpdateStatus : WPARAM {
  US_CANCEL = 0x1,     // the Cancel button is shown and enabled
  US_OK = 0x2,         // the OK button is shown
  US_START = 0x10,     // the job started: the start text of the job
  US_ERROR = 0x20,     // the job failed: its error text and the warning icon
  US_DONE = 0x40,      // the job is finished: the dialog closes
  US_PROGRESS = 0x100, // download progress
  US_INSTALL = 0x200,  // the package is being installed
  US_EXTRACT_FAILED = 0x400  // with US_ERROR: the unpacking failed
};

// The package length as the server gave it (-1 when it gave none) and the bytes
// received so far.
struct UpdateProgress {
  int32_t length;
  int32_t received;
};

// Texts of the resource library: the language (string 2058) and the items of string
// 2190 (status texts; item 4 the address of the full package).
struct UpdateTexts {
  CString language;
  std::vector<CString> items;
  // The item, or an empty text when the string has none.
  CString Item(size_t index) const { return index < items.size() ? items[index] : CString(); }
};
enum UpdateTextItem : size_t {
  utStartUpdate = 0,
  utErrorUpdate = 1,
  utProgress = 2,
  utInstall = 3,
  utFullPackage = 4,
  utErrorUpdate2 = 5,
  utStartHelp = 6,
  utProgressHelp = 7,
  utErrorHelpUnpack = 8,
  utErrorConversion = 9,
  utStartConversion = 10,
  utProgressNoLength = 11,
  utPackageManagerBusy = 12,  // format: the seconds waited for the package manager
  utWrongPackage = 13,        // format: name and version fetched, name and version asked for
  utUnreadablePackage = 14,
  utNoAdministratorRights = 15,
  utManagerDidNotEnd = 16,   // format: the seconds waited for the manager to end
  utManagerNotStarted = 17
};

// The command line (the text after the program's name): "-KelmirHelp", "-DbaMigrate"
// (their first 11 characters compared exactly), or two versions, from and to, cut at
// the first blank.
struct UpdateCommandLine {
  bool accepted = false;
  bool isSwitch = false;  // the text began with "-"
  UpdateMode mode = umVersionUpdate;
  CString from;
  CString to;
};
UpdateCommandLine ParseUpdateCommandLine(const CString& text);

// The update site's base address: "Options"/"InstHttpPath", else the maker's site
// (Deploy::DefaultUpdateSite),
// with a "/" added when it ends in neither "/" nor "\".
CString GetInstHttpPath();
// The update description: "Options"/"VerXmlHttpPath", else GetInstHttpPath() +
// "kelmir.xml".
CString GetVerXmlHttpPath();
void SetKelmirHelpVer(const CString& version);
// The help pages' folder in the user's data folder.
std::string UserHelpFolder();
// The "HelpVersion" member of an update description; false when the description is
// not XML, lacks a part, or a member before it has no "name".
bool ReadHelpVersion(const std::string& description, CString* version);

// The Debian package of the system, as its control data names it.
inline constexpr char kPackageName[] = "kelmir";
// How long the package manager waits for another installation to let go of its lock
// before the install fails (apt's DPkg::Lock::Timeout).
inline constexpr int kPackageLockWaitSeconds = 120;

// A package's name and version as its control data gives them.
struct PackageIdentity {
  std::string name;
  std::string version;
};
// Reads a Debian package's name and version (dpkg-deb); false when the file is no
// package that can be read.
bool ReadPackageIdentity(const std::string& package, PackageIdentity* identity);
// Whether a Debian version is the version asked for: the epoch and the Debian
// revision aside, the same parts between the dots, numbers compared by their value
// ("5.00.1" asks for 5.0.1).
bool IsAskedVersion(const std::string& debianVersion, const std::string& asked);
// Whether the install asks for the administrator's consent through pkexec: unless the
// program runs as root. Tests choose (nullopt: as the user is).
void SetInstallThroughPkexec(std::optional<bool> through);
// Starts the background manager of the program folder with the show command.
bool StartManager(int showCommand, kel::shell::StartedProcess* process);
// How long a manager started by the update program may take to run.
inline constexpr DWORD kManagerStartWaitMs = 30000;
// Makes sure a manager runs: when none shows its frame, starts one with the show
// command and waits up to waitMs for it to take calls. False when none runs then.
bool StartManagerAndWait(int showCommand, DWORD waitMs);

// Limits: the update description, and a package.
inline constexpr size_t kMaxDescriptionBytes = 16384;
inline constexpr int64_t kMaxPackageBytes = int64_t{512} << 20;

class CUpdateThread : public MThreadBase, public CHttpRec {
 public:
  explicit CUpdateThread(const CString& commandLine);
  ~CUpdateThread() override;

  // The dialog that gets UM_UPDATE_STATUS, and the texts; both before CreateThread.
  void SetStatusWindow(HWND wnd) { m_statusWnd = wnd; }
  void SetTexts(const UpdateTexts& texts) { m_texts = texts; }

  DWORD Thread() override;
  // Asks the job to stop: between its steps and within a download read.
  void Cancel() override;

  UpdateMode Mode() const { return m_mode.load(); }
  // The job came to its end with everything done.
  bool Succeeded() const { return m_succeeded.load(); }
  // The background manager is shown when the program ends: no failure happened and
  // a conversion program did not end with 2.
  bool FinalShow() const { return m_finalShow.load(); }
  // Why the job failed, when it can say more than its error text; read while the
  // dialog shows the failure.
  CString FailureReason() const;

 private:
  enum class Fetched { ok, notFound, failed, cancelled };

  void Run();
  void SendStatus(WPARAM flags, UpdateProgress* progress = nullptr);
  void Fail(WPARAM extra = 0, const CString& reason = CString());
  // Downloads the address into the file, with progress; the file is removed unless
  // the result is ok.
  Fetched Download(const CString& url, const std::string& path);
  // Fetches the signature of the address and checks it over the file's bytes.
  bool CheckSignature(const CString& url, const std::string& path);
  // Fetches and checks one package; ok with the file in place, else nothing left.
  Fetched FetchPackage(const CString& url, const std::string& path);
  bool InstallHelp(const std::string& archive);
  // Whether the package is the one the update asked for; fails with the reason if not.
  bool IsAskedPackage(const std::string& package, const CString& version);
  // Installs the package; false with the reason (when one is known) if not.
  bool InstallPackage(const std::string& package, CString* reason);
  bool RunConversion(const std::string& archive, const std::string& folder);

  CString m_commandLine;
  HWND m_statusWnd = nullptr;
  UpdateTexts m_texts;
  std::atomic<UpdateMode> m_mode{umVersionUpdate};
  std::atomic<bool> m_failed{false};
  std::atomic<bool> m_succeeded{false};
  std::atomic<bool> m_finalShow{true};
  mutable std::mutex m_reasonLock;
  CString m_reason;
};
