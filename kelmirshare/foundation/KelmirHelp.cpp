#include "kelmirshare/foundation/KelmirHelp.h"

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/ShellUtils.h"
#include "platform/paths/Folders.h"
#include "platform/shell/ShellFiles.h"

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
    {311, u"themeoptions.html"},
    {312, u"themeoptions.html"},
    {1078, u"themeoptions.html"},
    {314, u"themeoptions.html"},
};

constexpr int kQuestionInstallHelp = 2243;
constexpr const char16_t* kDefaultPage = u"index.html";

template <size_t N>
LPCWSTR Find(const Topic (&table)[N], UINT id) {
  if (id == 0) return nullptr;
  for (const Topic& row : table)
    if (row.id == id) return row.topic;
  return nullptr;
}

// Opens a topic of the help in the browser (no topic: the default page); the answer
// is whether the browser was started.
bool DisplayTopic(LPCWSTR topic) {
  CString page = topic ? CString(topic) : CString(kDefaultPage);
  CString anchor;
  int hash = page.Find(u'#');
  if (hash >= 0) {
    anchor = page.Mid(hash + 1);
    page = page.Left(hash);
  }
  CString path = kel::MakePathInside(GetKelmirHelpFile(), page);
  if (path.IsEmpty()) return false;
  std::string url = kel::FileUrl(kel::NormalizePath(kel::ToPosixPath(path)));
  if (!anchor.IsEmpty()) url += "#" + anchor.ToUtf8();
  return kel::ShellOpen(CString::FromUtf8(url));
}

bool ShowTopic(UINT id, LPCWSTR topic, bool offerInstall, HWND parent) {
  bool present = IsLocalKelmirHelpPresent();
  if (!present && !offerInstall) return false;
  if (present) return DisplayTopic(topic);
  if (ShowQuestion(kQuestionInstallHelp) != IDYES) return false;
  return Install(parent);
}

}  // namespace

CString GetKelmirHelpFile() {
  // Where the update program installs the help (its UserHelpFolder).
  const CString installed = CString::FromUtf8(kel::DataHomeFolder() + "/Kelmir/KelmirHelp");
  if (CFile(kel::AppendPath(installed, kDefaultPage)).IsFileExists()) return installed;
  static const CString shipped = MakeAppPath(u"KelmirHelp");
  return shipped;
}

CString GetKelmirHelpVer() { return ReadAppString(u"Initial", u"KelmirHelpVer", u""); }

bool IsLocalKelmirHelpPresent() {
  if (GetKelmirHelpVer().IsEmpty()) return false;
  return CFile(kel::AppendPath(GetKelmirHelpFile(), kDefaultPage)).IsFileExists();
}

bool Install(HWND) { return kel::StartAppProgram(u"KelmirUpdate", {CString(u"-KelmirHelp")}); }

bool ShowLocalKelmirHelp(HWND parent, UINT id, bool offerInstall) {
  return ShowTopic(id, FindViewTopic(id), offerInstall, parent);
}

bool ShowLocalKelmirHelpDlg(HWND parent, UINT dialogId) {
  return ShowTopic(dialogId, FindDialogTopic(dialogId), true, parent);
}

LPCWSTR FindViewTopic(UINT id) { return Find(kViewTopics, id); }
LPCWSTR FindDialogTopic(UINT id) { return Find(kDialogTopics, id); }

}  // namespace KelmirHelp
