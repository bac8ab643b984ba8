/*
 * Finds the help page for a view or dialog id and shows it from a local folder, offering to
 * install the help first when it is not present. Pages come from the user's own copy if that has a
 * default page, otherwise from the shipped folder. Help counts as present only when the settings
 * hold a version and the default page exists, so Install copies the files first and records the
 * version last. The shipped folder can be changed at run time and is guarded by g_shippedLock.
 */
#include "kelmirshare/foundation/KelmirHelp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/ShellUtils.h"
#include "platform/paths/Folders.h"
#include "platform/paths/FileIO.h"
#include "platform/shell/ShellFiles.h"
#include "platform/ui/HelpViewer.h"

namespace KelmirHelp {
namespace {

struct Topic {
  UINT id;
  LPCWSTR topic;
};

// Searched from the top; the first row with the id wins.
constexpr Topic kViewTopics[] = {
    {33000, u"themetop.html"},
    {32795, u"quandelager.html"},
    {33700, u"thememap.html"},
    {33100, u"specialviews.html#onhold"},
    {372, u"catchword.html"},
    {33704, u"searchinkelmir.html"},
    {32795, u"quandelager.html"},
    {34240, u"themecalender.html"},
    {33705, u"searchinkelmir.html#searchassistant"},
    {33100, u"specialviews.html#onhold"},
    {33103, u"specialviews.html#synclast"},
    {33102, u"specialviews.html#syncneeded"},
    {33104, u"specialviews.html#unfiled"},
    {33105, u"specialviews.html#unread"},
    {33199, u"specialviews.html#everything"},
    {33049, u"specialviews.html#lastused"},
    {33001, u"specialviews.html#mindmap"},
    {33101, u"specialviews.html#original"},
    {33108, u"specialviews.html#private"},
    {33208, u"specialviews.html#discussions"},
};

constexpr Topic kDialogTopics[] = {
    {1089, u"items.html#mails"},
    {234, u"items.html#mails"},
    {1063, u"items.html#tasks"},
    {221, u"items.html#dates"},
    {1073, u"workflow.html"},
    {1071, u"workflow.html"},
    {1074, u"workflow.html"},
    {1062, u"items.html#members"},
    {132, u"items.html#documents"},
    {222, u"items.html#urls"},
    {208, u"folderproperties.html"},
    {33701, u"items.html#comments"},
    {33702, u"items.html#messages"},
    {33703, u"dochistory.html"},
    {297, u"invite.html"},
    {294, u"themeshare.html"},
    {327, u"localsync.html"},
    {218, u"toolbar.html#new"},
    {261, u"docadd.html#docadvstart"},
    {1075, u"workflow.html"},
    {320, u"backup.html"},
    {321, u"backup.html"},
    {375, u"catchword.html#catchwordcreate"},
    {1080, u"catchword.html#catchwordassign"},
    {372, u"catchword.html"},
    {361, u"finddate.html"},
    {347, u"importfolders.html"},
    {224, u"themeproperties.html"},
    {237, u"themeproperties.html"},
    {236, u"themeproperties.html"},
    {271, u"themeproperties.html"},
    {1093, u"themeproperties.html"},
    {1064, u"themeproperties.html"},
    {311, u"options.html#account"},
    {312, u"options.html#connection"},
    {1078, u"options.html#http"},
    {314, u"options.html#documents"},
};

constexpr int kQuestionInstallHelp = 2243;
constexpr int kHelpNotInstalled = 2350;
constexpr const char16_t* kDefaultPage = u"index.html";
constexpr const char* kVersionFile = "helpversion.txt";
constexpr size_t kMaxVersionBytes = 64;

template <size_t N>
LPCWSTR Find(const Topic (&table)[N], UINT id) {
  // Null is not a failure for the callers: DisplayTopic then shows the default page. In
  // kDialogTopics, 1089 gives "items.html#mails", while an id without a row gives null.
  if (id == 0) return nullptr;
  for (const Topic& row : table)
    if (row.id == id) return row.topic;
  return nullptr;
}

// Shows a topic of the help in the help window (no topic: the default page); the
// answer is whether it shows.
bool DisplayTopic(LPCWSTR topic) {
  CString page = topic ? CString(topic) : CString(kDefaultPage);
  CString anchor;
  // The file name and the anchor go to the viewer separately: "specialviews.html#onhold" splits at
  // position 17 into "specialviews.html" and "onhold". Without a '#' the anchor stays empty.
  int hash = page.Find(u'#');
  if (hash >= 0) {
    anchor = page.Mid(hash + 1);
    page = page.Left(hash);
  }
  CString path = kel::MakePathInside(GetKelmirHelpFile(), page);
  if (path.IsEmpty()) return false;
  return kel::ui::ShowHelpPage(kel::NormalizePath(kel::ToPosixPath(path)), anchor.ToUtf8());
}

// The help version of a help folder (its "helpversion.txt", a decimal number), empty
// when it has none.
CString FolderHelpVersion(const std::string& folder) {
  std::string bytes;
  if (!kel::ReadWholeFile(folder + "/" + kVersionFile, &bytes, kMaxVersionBytes)) return CString();
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r' || bytes.back() == ' ')) bytes.pop_back();
  // Only digits are accepted once trailing blanks and line ends are gone: "42\r\n" gives 42, but
  // "4.2" counts as no version, and Install then turns to the update site.
  if (bytes.empty() || bytes.find_first_not_of("0123456789") != std::string::npos) return CString();
  return CString::FromUtf8(bytes);
}

std::mutex g_shippedLock;
CString g_shipped;

std::string ShippedHelpFolder() {
  // The path is built as a copy under the lock, so callers can use it while another thread sets a
  // different folder.
  std::lock_guard<std::mutex> guard(g_shippedLock);
  return kel::ToPosixPath(g_shipped.IsEmpty() ? MakeAppPath(u"KelmirHelp") : g_shipped);
}

std::string UserHelpFolder() { return kel::DataHomeFolder() + "/Kelmir/KelmirHelp"; }

// Copies the regular files of the shipped help into a new folder beside the user's
// help folder and puts it in that one's place: the old pages go only once the new ones
// are all there.
bool CopyShippedHelp(const std::string& from, const std::string& target) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (!kel::MakeDirs(kel::ParentFolder(target), 0700)) return false;
  // mkdtemp overwrites the X characters with a unique name, so pattern holds the real folder
  // afterwards. Being beside the target, the folder can be put in place by a rename instead of a
  // second copy.
  std::string pattern = target + ".new-XXXXXX";
  if (!::mkdtemp(pattern.data())) return false;
  const fs::path staged(pattern);
  ::chmod(pattern.c_str(), 0755);
  bool copied = true;
  for (const fs::directory_entry& entry : fs::directory_iterator(from, error)) {
    // Subfolders and symbolic links are skipped, so only pages lying directly in the shipped
    // folder reach the user's copy.
    if (!entry.is_regular_file(error) || entry.is_symlink(error)) continue;
    if (!fs::copy_file(entry.path(), staged / entry.path().filename(), error)) {
      copied = false;
      break;
    }
  }
  const fs::path old(target + ".old");
  // A leftover from an earlier run would block the rename below, since a folder cannot be renamed
  // onto one that is not empty.
  fs::remove_all(old, error);
  if (copied && !error) {
    const bool hadOld = fs::exists(target, error);
    // The comma expression runs the rename and then tests its error. With no earlier help there is
    // nothing to move aside, and the staged folder goes straight in.
    if (!hadOld || (fs::rename(target, old, error), !error)) {
      fs::rename(staged, target, error);
      if (!error) {
        fs::remove_all(old, error);
        return true;
      }
      // The new pages could not be moved in, so the old ones go back to their place.
      if (hadOld) fs::rename(old, target, error);
    }
  }
  fs::remove_all(staged, error);
  return false;
}

// Help that is present shows at once. Otherwise the user is asked, but only if offerInstall
// permits it; without that the answer is a quiet false.
bool ShowTopic(UINT id, LPCWSTR topic, bool offerInstall, HWND parent) {
  bool present = IsLocalKelmirHelpPresent();
  if (!present && !offerInstall) return false;
  if (present) return DisplayTopic(topic);
  if (ShowQuestion(kQuestionInstallHelp) != IDYES) return false;
  // The program's own copy is in place at once and shows; the one from the update
  // site shows when the update program has it.
  if (!Install(parent)) return false;
  // After InstallFromSite the update program may still be at work, so true can also mean that the
  // installation was started and no page is shown yet.
  return IsLocalKelmirHelpPresent() ? DisplayTopic(topic) : true;
}

}  // namespace

CString GetKelmirHelpFile() {
  // Where the update program installs the help (its UserHelpFolder).
  const CString installed = CString::FromUtf8(UserHelpFolder());
  // The default page stands for the whole copy: a user folder without it is passed over in favour
  // of the shipped one.
  if (CFile(kel::AppendPath(installed, kDefaultPage)).IsFileExists()) return installed;
  return CString::FromUtf8(ShippedHelpFolder());
}

CString GetKelmirHelpVer() { return ReadAppString(u"Initial", u"KelmirHelpVer", u""); }

bool IsLocalKelmirHelpPresent() {
  // Shipped pages alone do not count as present: until Install has recorded a version, the user is
  // still offered the installation.
  if (GetKelmirHelpVer().IsEmpty()) return false;
  return CFile(kel::AppendPath(GetKelmirHelpFile(), kDefaultPage)).IsFileExists();
}

CString GetShippedHelpVer() {
  const std::string shipped = ShippedHelpFolder();
  // A version file without the default page is not enough for the shipped help to be usable.
  if (!kel::EntryExists(shipped + "/" + CString(kDefaultPage).ToUtf8())) return CString();
  return FolderHelpVersion(shipped);
}

void SetShippedHelpFolder(const CString& folder) {
  std::lock_guard<std::mutex> guard(g_shippedLock);
  // An empty folder brings back the default, the KelmirHelp folder of the program.
  g_shipped = folder;
}

bool Install(HWND parent) {
  const std::string shipped = ShippedHelpFolder();
  const CString version = GetShippedHelpVer();
  // Without a usable shipped copy the update program takes over, and its successful start is
  // already the answer.
  if (version.IsEmpty()) return InstallFromSite(parent);
  if (!CopyShippedHelp(shipped, UserHelpFolder())) {
    ShowInfo(parent, kHelpNotInstalled, CString::FromUtf8(UserHelpFolder()).GetString());
    return false;
  }
  // Written only after the copy succeeded, because this entry is what makes the help count as
  // present.
  WriteAppString(u"Initial", u"KelmirHelpVer", version);
  return true;
}

// Wider than IsLocalKelmirHelpPresent: it is also true when the help is not installed yet but
// Install could take it from the shipped folder.
bool IsLocalKelmirHelpAvailable() { return IsLocalKelmirHelpPresent() || !GetShippedHelpVer().IsEmpty(); }

bool InstallAndShow(HWND parent) {
  if (!Install(parent)) return false;
  return IsLocalKelmirHelpPresent() ? DisplayTopic(nullptr) : true;
}

bool InstallFromSite(HWND) { return kel::StartAppProgram(u"KelmirUpdate", {CString(u"-KelmirHelp")}); }

bool ShowLocalKelmirHelp(HWND parent, UINT id, bool offerInstall) {
  return ShowTopic(id, FindViewTopic(id), offerInstall, parent);
}

bool ShowLocalKelmirHelpDlg(HWND parent, UINT dialogId) {
  return ShowTopic(dialogId, FindDialogTopic(dialogId), true, parent);
}

LPCWSTR FindViewTopic(UINT id) { return Find(kViewTopics, id); }
LPCWSTR FindDialogTopic(UINT id) { return Find(kDialogTopics, id); }

}  // namespace KelmirHelp
