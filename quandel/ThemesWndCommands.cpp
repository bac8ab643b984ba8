// The themes list's commands on one theme beyond opening, removing and syncing: its
// properties, making it local, its background tasks, its web pages, the database file
// and the theme's last sync trace.
#include <iterator>
#include <utility>

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/foundation/ShellUtils.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "kelmirshare/sync/SyncTrace.h"
#include "platform/wtl/AtlFrame.h"
#include "quandel/AutoGroom.h"
#include "quandel/ManagerFrame.h"
#include "quandel/ThemeProperties.h"
#include "quandel/ThemesWnd.h"
#include "quandel/tasks/TasksManager.h"

using namespace QelDataMan;

namespace {

constexpr int kStrMakeLocal = 1556;
constexpr long kDefaultPriority = 10;

// The background task commands of the theme menu and the tasks they run, in order.
constexpr std::pair<UINT, long> kTaskCommands[] = {
    {34243, 11}, {34244, 2}, {34245, 1}, {34246, 4}, {34248, 13}, {34272, 3},
    {34273, 12}, {34275, 18}, {34356, 27}, {34276, 22}, {34276, 23}, {34276, 24},
};

// OnUpdateUI switches these together, and OnWebPage accepts no other id of its range.
constexpr UINT kWebCommands[] = {KelmirOnWeb::cmdThemeProperties, KelmirOnWeb::cmdThemePage,
                                 KelmirOnWeb::cmdThemeRoles, KelmirOnWeb::cmdThemePublish,
                                 KelmirOnWeb::cmdThemeNavigator};

bool IsWebCommand(UINT command) {
  return std::find(std::begin(kWebCommands), std::end(kWebCommands), command) != std::end(kWebCommands);
}

}  // namespace

// A command may stand in the table several times: 34276 gives {22, 23, 24} in that order. An
// unlisted id gives an empty list, which OnThemeTask takes as not its own.
std::vector<long> CThemesWnd::TasksOfCommand(UINT command) {
  std::vector<long> tasks;
  for (const auto& [id, task] : kTaskCommands)
    if (id == command) tasks.push_back(task);
  return tasks;
}

// Reads the theme on each call; one that cannot be read counts as having no pages, so the commands
// are greyed instead of an error being shown.
bool CThemesWnd::HasWebPages() const {
  const long theme = GetSelectedTheme();
  if (theme <= 0 || !m_man) return false;
  try {
    MThemeExPtr t = m_man->GetThemes()->Read(theme);
    return t.get() && !(t->GetType() & stLocal);
  } catch (const mySTL::Error&) {
    return false;
  }
}

void CThemesWnd::OnUpdateUI(WTL::CUpdateUIBase* ui) {
  if (!ui) return;
  const bool one = GetSelectedTheme() > 0;
  ui->UIEnable(32835, one);
  ui->UIEnable(32804, one && HasPropertiesSheet());
  ui->UIEnable(32798, one);
  const bool web = one && HasWebPages();
  for (UINT command : kWebCommands) ui->UIEnable(command, web);
}

bool CThemesWnd::HasPropertiesSheet() { return true; }

// The sheet of the selected theme; what it stored reaches the lists as a changed theme.
LRESULT CThemesWnd::OnProperties(WORD, WORD, HWND, BOOL&) {
  const long theme = GetSelectedTheme();
  if (theme <= 0 || IsBlocked(theme)) return 0;
  if (ShowThemeProperties(theme)) {
    // The hint lives on the stack and the frame gets its address, so it must be sent; a posted
    // message would arrive after the hint is gone.
    MRefreshHint hint(MRefreshHint::Changed, theme, entTheme);
    if (HWND frame = GetFrameWnd()) ::SendMessageW(frame, kMsgRefreshHint, 0, reinterpret_cast<LPARAM>(&hint));
  }
  if (m_hWnd) ::SetFocus(m_hWnd);
  return 0;
}

bool CThemesWnd::MakeThemeLocal(long theme) {
  if (theme <= 0 || !m_man) return false;
  try {
    MThemeExPtr t = m_man->GetThemes()->Read(theme);
    if (!t.get()) return false;
    if (ShowQuestion(kStrMakeLocal, t->GetName().GetString()) != IDYES) return false;
    CWaitCursorScope wait;
    KelmirWnds::CloseKelmirWnd(theme);
    AutoGroom::RemoveThemeTasks(theme);
    // Opened before MakeLocal, while the object still describes the theme as shared, just as
    // RemoveTheme opens the page before removing.
    KelmirOnWeb::ShowHelpOnWeb(KelmirOnWeb::cmdThemeDelete, MThemeExP(t.get()));
    t->MakeLocal();
    // RefreshItems catches a failed read itself, so the result stays true once MakeLocal has
    // succeeded.
    RefreshItems({theme});
    return true;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

LRESULT CThemesWnd::OnMakeLocal(WORD, WORD, HWND, BOOL&) {
  MakeThemeLocal(GetSelectedTheme());
  return 0;
}

LRESULT CThemesWnd::OnThemeTask(WORD, WORD id, HWND, BOOL& handled) {
  const std::vector<long> tasks = TasksOfCommand(id);
  if (tasks.empty()) {
    // The message map's range 34243 to 34356 also covers 34262 and 34263, whose own handlers stand
    // further down. Clearing handled lets the map go on to them; without it, opening the database
    // file and the last trace would never run.
    handled = FALSE;
    return 0;
  }
  const long theme = GetSelectedTheme();
  if (theme <= 0) return 0;
  for (long task : tasks) AutoGroom::ExecTask(theme, task, kDefaultPriority, -1, 0);
  return 0;
}

LRESULT CThemesWnd::OnWebPage(WORD, WORD id, HWND, BOOL& handled) {
  if (!IsWebCommand(id)) {
    handled = FALSE;
    return 0;
  }
  const long theme = GetSelectedTheme();
  CWaitCursorScope wait;
  if (theme <= 0 || !m_man) {
    // Without a single selected theme the page is still shown, just not for a particular theme.
    KelmirOnWeb::ShowHelpOnWeb(id);
    return 0;
  }
  try {
    MThemeExPtr t = m_man->GetThemes()->Read(theme);
    KelmirOnWeb::ShowHelpOnWeb(id, MThemeExP(t.get()));
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  return 0;
}

LRESULT CThemesWnd::OnOpenDatabaseFile(WORD, WORD, HWND, BOOL&) {
  // Does not look at the selection: the file belongs to the whole list, not to one theme.
  kel::ShellOpen(MakeMyKelmirPath(u"Kelmir.mdb"));
  return 0;
}

// The newest sync trace of the theme goes to the desktop's program for it (its text
// editor, where the system had its own).
LRESULT CThemesWnd::OnLastSyncTrace(WORD, WORD, HWND, BOOL&) {
  const long theme = GetSelectedTheme();
  if (theme <= 0 || !m_man) return 0;
  try {
    MThemeExPtr t = m_man->GetThemes()->Read(theme);
    if (!t.get()) return 0;
    const CString trace = SyncTraceLog::FindLastSyncTraceLog(t->GetThemeSysDir());
    // An empty path means that no trace was found; the command then ends without a message.
    if (!trace.IsEmpty()) kel::ShellOpen(trace);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  return 0;
}
