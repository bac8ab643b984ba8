/*
 * Shows the sync log in a modal sheet with a progress page and an errors page, and offers a
 * connection check by mail. The page that becomes active makes itself the log's watcher and so
 * takes over from the other. The log calls it on task threads, where it only queues data or posts
 * a message; drawing happens in the posted handlers on the window's thread. Stopping works the
 * other way round: the button sets a flag that the next progress call returns to the sync.
 */
#include "quandel/SyncWindow.h"

#include <string>
#include <vector>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/interchange/mail/MapiSend.h"
#include "platform/gdi/Gdi.h"
#include "platform/shell/ShellRun.h"
#include "platform/win/controls/BasicControls.h"
#include "quandel/ErrorReport.h"
#include "quandel/ManagerFrame.h"
#include "quandel/ManagerProgram.h"

namespace {

constexpr int kStrServerAsked = 2145;
constexpr int kStrChecking = 5035;
constexpr UINT kMsgSyncProgress = 1529;  // to the frame: lParam 4 clears the tray's sync error
constexpr LPARAM kClearSyncError = 4;
constexpr char16_t kDefaultSupportDomain[] = u"kelmir.example";
constexpr char16_t kDefaultSupportMailHost[] = u"mail.kelmir.example";
constexpr char kTraceProgram[] = "traceroute";
constexpr char16_t kCheckSubject[] = u"Quandel: Check Connection";

// Points at the sheet on ShowSyncWindow's stack, so it must be cleared before that function
// returns.
CSyncWindow* g_shown = nullptr;

void EnableControl(HWND page, int control, bool on) { ::EnableWindow(::GetDlgItem(page, control), on ? TRUE : FALSE); }

// Gives an empty title for ids up to 0, without a manager and for a theme that cannot be read.
CString ThemeTitle(long themeId) {
  if (themeId <= 0) return CString();
  try {
    QelDataMan::MManagerEx* man = GetManager();
    QelDataMan::MThemeExPtr theme = man ? man->GetThemes()->Read(themeId) : QelDataMan::MThemeExPtr();
    return theme.get() ? theme->GetTitle() : CString();
  } catch (const mySTL::Error&) {
    return CString();  // an unreadable theme shows no title
  }
}

}  // namespace

// ---- progress.

CSyncProgressPage::CSyncProgressPage(CSyncWindow& sheet) : m_sheet(sheet) {}

// Waits for a call into this page to finish before its members go. If the other page is the
// watcher by now, that one stays.
CSyncProgressPage::~CSyncProgressPage() { m_sheet.Log().RemoveObserver(this); }

LRESULT CSyncProgressPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  SendDlgItemMessage(kProgress, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  SendDlgItemMessage(kProgress, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(kBarColour));
  return TRUE;
}

int CSyncProgressPage::OnSetActive() {
  // The watcher hears only of later changes, so the present record is drawn first.
  ShowProgress(m_sheet.Log().Progress());
  m_sheet.Log().SetObserver(this);
  return 0;
}

// Runs on a task thread. It must post, not send: SetObserver on the window's thread may be waiting
// for this very call to return, and a sent message would leave both waiting.
bool CSyncProgressPage::OnProgress(const CSyncProgress& progress) {
  // The stop wish ends with the sync it was meant for, so the next one does not stop at once.
  if (!progress.running) m_stop = false;
  bool post;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // A queue that already holds records has a drain message on its way, so one message serves a
    // burst of notices.
    post = m_pending.empty();
    m_pending.push_back(progress);
  }
  if (post && m_hWnd) ::PostMessageW(m_hWnd, kMsgDrain, 0, 0);
  return !m_stop;
}

LRESULT CSyncProgressPage::OnDrain(UINT, WPARAM, LPARAM, BOOL&) {
  std::deque<CSyncProgress> told;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // The swap keeps the lock short: task threads can queue more while the records are drawn.
    told.swap(m_pending);
  }
  // Each record is drawn, not just the newest, because its code decides which part of the page
  // changes; skipping one could lose a status text.
  for (const CSyncProgress& progress : told) ShowProgress(progress);
  return 0;
}

void CSyncProgressPage::ShowProgress(const CSyncProgress& progress) {
  if (!m_hWnd) return;
  switch (progress.code) {
    case CSyncLog::kSentPercent:
      // A negative value is a reset: the bar returns to 0 and the status text is emptied.
      if (progress.value < 0) {
        SendDlgItemMessage(kProgress, PBM_SETPOS, 0, 0);
        ::SetDlgItemTextW(m_hWnd, kStatus, u"");
      } else {
        SendDlgItemMessage(kProgress, PBM_SETPOS, static_cast<WPARAM>(progress.value), 0);
      }
      return;
    case CSyncLog::kProgressText:
      ::SetDlgItemTextW(m_hWnd, kStatus, progress.status.GetString());
      return;
    default:
      break;
  }
  CString title = CStringResource(CSyncWindow::kStrCaption);
  if (progress.running) title += u" - " + progress.theme;
  m_sheet.ShowTitle(title);
  // Emptying the box and inserting the log as a replacement leaves the caret behind the last
  // message, so the newest lines are in view.
  HWND messages = GetDlgItem(kMessages);
  ::SetWindowTextW(messages, u"");
  ::SendMessageW(messages, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(progress.log.GetString()));
  // Rounds up to whole units of 1024: 0 stays 0, 1 and 1024 give 1, 1025 gives 2.
  SetNumber(m_hWnd, kSent, (progress.sent + 1023) / 1024);
  SetNumber(m_hWnd, kReceived, (progress.received + 1023) / 1024);
  EnableControl(m_hWnd, kStop, progress.running && !m_stop);
}

// Only notes the wish. The sync learns of it when the log next calls OnProgress and hands its
// false back to the engine.
LRESULT CSyncProgressPage::OnStop(WORD, WORD, HWND, BOOL&) {
  EnableControl(m_hWnd, kStop, false);
  m_stop = true;
  return 0;
}

// ---- errors.

CSyncErrorsPage::CSyncErrorsPage(CSyncWindow& sheet) : m_sheet(sheet) {}

CSyncErrorsPage::~CSyncErrorsPage() { m_sheet.Log().RemoveObserver(this); }

LRESULT CSyncErrorsPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  m_text.SubclassWindow(GetDlgItem(kText));
  m_text.SendMessage(EM_SETREADONLY, TRUE, 0);
  m_text.SendMessage(EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(::GetSysColor(COLOR_BTNFACE)));
  if (HICON warning = ::LoadIconW(nullptr, IDI_WARNING))
    SendDlgItemMessage(kIcon, STM_SETICON, reinterpret_cast<WPARAM>(warning), 0);
  // The check needs both: a default server that is the support server and a trace program on this
  // computer.
  EnableControl(m_hWnd, kCheck, IsDefaultServerSupport() && CanCheckConnection());
  EnableControl(m_hWnd, kDetails, false);
  return TRUE;
}

int CSyncErrorsPage::OnSetActive() {
  // Opening this page counts as having seen the errors, so the tray's error mark is cleared.
  if (HWND frame = GetFrameWnd()) ::SendMessageW(frame, kMsgSyncProgress, 0, kClearSyncError);
  // Starts at the newest entry. With no errors the index is -1, which StepTo refuses.
  StepTo(static_cast<long>(m_sheet.Log().Errors().size()) - 1);
  UpdateButtons();
  m_sheet.Log().SetObserver(this);
  // The sheet puts the focus on its own controls after the page became active.
  PostMessage(kMsgFocusText);
  return 0;
}

// Runs on a task thread. The exchange lets only the first of several errors post a message until
// the window has handled it.
void CSyncErrorsPage::OnNewError(size_t) {
  if (m_hWnd && !m_posted.exchange(true)) ::PostMessageW(m_hWnd, kMsgNewError, 0, 0);
}

LRESULT CSyncErrorsPage::OnFocusText(UINT, WPARAM, LPARAM, BOOL&) {
  ::SetFocus(m_text.m_hWnd);
  return 0;
}

LRESULT CSyncErrorsPage::OnNewErrorPosted(UINT, WPARAM, LPARAM, BOOL&) {
  // Cleared before the errors are counted: one that arrives during the count posts again. Cleared
  // afterwards, it could go unnoticed. The entry on view stays; only the buttons change.
  m_posted = false;
  UpdateButtons();
  return 0;
}

// An index outside the list changes nothing, so OnStep may ask for one past either end. Errors()
// returns a copy, which new entries from task threads cannot disturb.
void CSyncErrorsPage::StepTo(long index) {
  const std::vector<CSyncErrorEntry> errors = m_sheet.Log().Errors();
  const long count = static_cast<long>(errors.size());
  if (index < 0 || index >= count) return;
  m_index = index;
  const CSyncErrorEntry& entry = errors[static_cast<size_t>(index)];
  m_theme = entry.theme;
  ::SetDlgItemTextW(m_hWnd, kTheme, ThemeTitle(entry.theme).GetString());
  // Details are offered only for an entry that has them.
  HWND details = GetDlgItem(kDetails);
  ::ShowWindow(details, SW_SHOWNA);
  ::EnableWindow(details, entry.extended.IsEmpty() ? FALSE : TRUE);
  ShowEntry(false);
}

// For kCodeServerAsked the reader sees a fixed text instead of the logged one; ReportText keeps
// the logged one.
CString CSyncErrorsPage::EntryText(const CSyncErrorEntry& entry, bool details) {
  CString text = CDateTime(entry.time).FormatTimeWithoutSec();
  text += u" ";
  text += entry.code == kCodeServerAsked ? CString(CStringResource(kStrServerAsked)) : entry.main;
  if (details && !entry.extended.IsEmpty()) text += u"\n\n" + entry.extended;
  return text;
}

// The details are included whether or not they were opened. The last line is for support, such as
// "Theme: 12", "ErCode: 15" and "IsExtended: 0", set apart by tabs.
CString CSyncErrorsPage::ReportText(const CSyncErrorEntry& entry) {
  CString text = CDateTime(entry.time).FormatTimeWithoutSec();
  text += u" " + entry.main;
  if (!entry.extended.IsEmpty()) text += u"\n\n" + entry.extended;
  CString tail;
  tail.Format(u"\n\nTheme: %d\tErCode: %d\tIsExtended: %d", static_cast<int>(entry.theme),
              static_cast<int>(entry.code), entry.extended.IsEmpty() ? 0 : 1);
  return text + tail;
}

void CSyncErrorsPage::ShowEntry(bool details) {
  const std::vector<CSyncErrorEntry> errors = m_sheet.Log().Errors();
  if (m_index < 0 || m_index >= static_cast<long>(errors.size())) return;
  m_text.LoadHLinksText(EntryText(errors[static_cast<size_t>(m_index)], details));
}

void CSyncErrorsPage::UpdateButtons() {
  const long count = static_cast<long>(m_sheet.Log().Errors().size());
  // With three errors and index 2, Newer is off because 3 < 3 fails, and Older is on; at index 0
  // it is the reverse.
  EnableControl(m_hWnd, kNewer, m_index + 1 < count);
  EnableControl(m_hWnd, kOlder, m_index - 1 >= 0);
}

LRESULT CSyncErrorsPage::OnStep(WORD, WORD id, HWND, BOOL&) {
  StepTo(id == kNewer ? m_index + 1 : m_index - 1);
  UpdateButtons();
  return 0;
}

LRESULT CSyncErrorsPage::OnDetails(WORD, WORD, HWND, BOOL&) {
  // Off once the details show; StepTo turns it on again for an entry that has some.
  EnableControl(m_hWnd, kDetails, false);
  ShowEntry(true);
  return 0;
}

LRESULT CSyncErrorsPage::OnReport(WORD, WORD, HWND, BOOL&) {
  const std::vector<CSyncErrorEntry> errors = m_sheet.Log().Errors();
  // With no entry on view a general report without text is sent.
  if (m_index < 0 || m_index >= static_cast<long>(errors.size())) {
    SendErrorReport();
    return 0;
  }
  const CSyncErrorEntry& entry = errors[static_cast<size_t>(m_index)];
  const CString text = ReportText(entry);
  QelDataMan::MThemeExPtr theme;
  if (entry.theme > 0) {
    try {
      if (QelDataMan::MManagerEx* man = GetManager()) theme = man->GetThemes()->Read(entry.theme);
    } catch (const mySTL::Error&) {
      theme = QelDataMan::MThemeExPtr();  // the report goes without the theme
    }
  }
  if (theme.get())
    SendSyncErrorReport(text, *theme);
  else
    SendErrorReport(text);
  return 0;
}

LRESULT CSyncErrorsPage::OnCheck(WORD, WORD, HWND, BOOL&) {
  CheckConnection();
  return 0;
}

// ---- the sheet.

CSyncWindow::CSyncWindow(CSyncLog& log) : m_progress(*this), m_errors(*this), m_log(log) {
  m_title = CStringResource(kStrCaption);
  SetTitle(m_title.GetString());
  m_psh.dwFlags |= PSH_NOAPPLYNOW;
  // The order gives the page indexes, so it has to agree with kProgressPage and kErrorsPage, which
  // ShowSyncWindow passes to SetActivePage.
  AddPage(m_progress);
  AddPage(m_errors);
}

// ShowSyncWindow clears the pointer itself after DoModal; this covers leaving by an exception.
CSyncWindow::~CSyncWindow() {
  if (g_shown == this) g_shown = nullptr;
}

CSyncWindow* CSyncWindow::Shown() { return g_shown; }

void CSyncWindow::ShowTitle(const CString& title) {
  // Progress notices call this often; an unchanged title is not set again.
  if (title == m_title) return;
  m_title = title;
  SetTitle(m_title.GetString());
}

LRESULT CSyncWindow::OnSize(UINT, WPARAM, LPARAM, BOOL& handled) {
  // The message is only watched here; the sheet's own handling must still run.
  handled = FALSE;
  CenterWindow(::GetWindow(m_hWnd, GW_OWNER));
  return 0;
}

LRESULT CSyncWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  // Taken away while the pages still exist; this waits for a call that is under way.
  m_log.SetObserver(nullptr);
  return 0;
}

// Only one sheet exists at a time: a second call brings it to the front, leaves its page as it is
// and returns 0 at once.
INT_PTR ShowSyncWindow(int page) {
  if (CSyncWindow* shown = CSyncWindow::Shown()) {
    if (shown->m_hWnd) {
      ::SetWindowPos(shown->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      ::SetForegroundWindow(shown->m_hWnd);
    }
    return 0;
  }
  CSyncWindow window;
  g_shown = &window;
  // Any value other than kErrorsPage opens the progress page.
  window.SetActivePage(page == CSyncWindow::kErrorsPage ? CSyncWindow::kErrorsPage : CSyncWindow::kProgressPage);
  const INT_PTR result = window.DoModal(GetFrameWnd());
  g_shown = nullptr;
  GetSyncTraceLog().SetObserver(nullptr);
  return result;
}

// ---- the connection check.

CString SupportDomain() { return ReadAppString(u"Options", u"SupportDomain", kDefaultSupportDomain); }
CString SupportMailHost() { return ReadAppString(u"Options", u"SupportMailHost", kDefaultSupportMailHost); }

// Without a manager or a default server, or after a data error, the answer is false and the check
// stays disabled. The address is normalised before the comparison, which ignores case.
bool IsDefaultServerSupport() {
  try {
    QelDataMan::MManagerEx* man = GetManager();
    if (!man) return false;
    QelDataMan::MServerExPtr server = QelDataMan::MServerCol(man).Read(man->GetDefaultServer());
    if (!server.get() || server->GetServerID() <= 0) return false;
    CString address = server->GetServer();
    MakeComparableQelServer(address);
    return address.CompareNoCase(SupportDomain()) == 0;
  } catch (const mySTL::Error&) {
    return false;
  }
}

bool CanCheckConnection() { return !kel::shell::GetLauncher().FindProgram(kTraceProgram).empty(); }

// Ends without a message when the program is missing or its output cannot be captured; the wait
// window then closes with its variable.
void CheckConnection() {
  CWaitMessageWnd wait(kStrChecking);
  kel::shell::Launcher& launcher = kel::shell::GetLauncher();
  const std::string program = launcher.FindProgram(kTraceProgram);
  std::string output;
  // The route to the support mail server, one second's wait per hop.
  if (program.empty() || !launcher.Capture(program, {SupportMailHost().ToUtf8(), "-w", "1"}, &output)) return;
  CMapiSendMailApp mail;
  mail.SetSubject(kCheckSubject);
  mail.AddRecipient(errreport::SupportAddress(), u"Kelmir Support");
  mail.SetText(CString(output.c_str(), static_cast<int>(output.size())));  // ANSI text
  // Closed by hand so that it is not still up while the mail is being handed over.
  wait.Destroy();
  errreport::MailToSupport(mail, u"KelmirSupport");
}
