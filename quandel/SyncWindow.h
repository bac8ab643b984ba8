// The sync window (caption 2061): what the manager's syncs are doing and what went
// wrong. The progress page (322) shows the running sync's theme, progress, status
// text, messages and transferred kilobytes, with a button that stops the sync; the
// errors page (323) steps through the sync errors since the manager started, shows
// each with its date and details, sends an error report about it and runs the
// connection check. The page that is shown watches the sync log.
//
// The sync log calls its watcher on the task threads: the pages keep what they were
// told under a lock of their own and post themselves a message, so the controls are
// changed on the window's own thread and no task thread ever waits for the window.
// Only the answer to progress (go on or stop) is given at once, from the stop flag.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "kelmirshare/controls/input/RichEditCtrl.h"
#include "platform/wtl/AtlDlgs.h"
#include "quandel/SyncLog.h"

class CSyncWindow;

class CSyncProgressPage : public WTL::CPropertyPageImpl<CSyncProgressPage>, public ISyncLogObserver {
 public:
  enum { IDD = 322 };
  enum : int { kProgress = 1089, kStatus = 1003, kMessages = 1002, kSent = 1045, kReceived = 1046, kStop = 1030 };
  static constexpr COLORREF kBarColour = 0x0099FF;  // RGB(255, 153, 0)

  explicit CSyncProgressPage(CSyncWindow& sheet);
  ~CSyncProgressPage() override;

  BEGIN_MSG_MAP(CSyncProgressPage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(kMsgDrain, OnDrain)
    COMMAND_HANDLER(kStop, BN_CLICKED, OnStop)
    CHAIN_MSG_MAP(WTL::CPropertyPageImpl<CSyncProgressPage>)
  END_MSG_MAP()

  int OnSetActive();

  // ISyncLogObserver (task threads).
  void OnNewError(size_t) override {}
  bool OnProgress(const CSyncProgress& progress) override;

  bool StopRequested() const { return m_stop; }
  // Shows the record on the controls (the window's thread).
  void ShowProgress(const CSyncProgress& progress);

 private:
  static constexpr UINT kMsgDrain = WM_APP + 0x5C1;
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDrain(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnStop(WORD, WORD, HWND, BOOL&);

  CSyncWindow& m_sheet;
  std::atomic<bool> m_stop{false};
  std::mutex m_lock;
  std::deque<CSyncProgress> m_pending;  // told by the log, not shown yet
};

class CSyncErrorsPage : public WTL::CPropertyPageImpl<CSyncErrorsPage>, public ISyncLogObserver {
 public:
  enum { IDD = 323 };
  enum : int { kText = 1002, kIcon = 1061, kTheme = 1003, kNewer = 1178, kOlder = 1179, kDetails = 1073,
               kReport = 1072, kCheck = 1074 };
  static constexpr long kCodeServerAsked = 10406;  // shown with string 2145

  explicit CSyncErrorsPage(CSyncWindow& sheet);
  ~CSyncErrorsPage() override;

  BEGIN_MSG_MAP(CSyncErrorsPage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(kMsgNewError, OnNewErrorPosted)
    MESSAGE_HANDLER(kMsgFocusText, OnFocusText)
    COMMAND_HANDLER(kNewer, BN_CLICKED, OnStep)
    COMMAND_HANDLER(kOlder, BN_CLICKED, OnStep)
    COMMAND_HANDLER(kDetails, BN_CLICKED, OnDetails)
    COMMAND_HANDLER(kReport, BN_CLICKED, OnReport)
    COMMAND_HANDLER(kCheck, BN_CLICKED, OnCheck)
    CHAIN_MSG_MAP(WTL::CPropertyPageImpl<CSyncErrorsPage>)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

  int OnSetActive();

  // ISyncLogObserver (task threads).
  void OnNewError(size_t) override;
  bool OnProgress(const CSyncProgress&) override { return true; }

  long ShownIndex() const { return m_index; }
  long ShownTheme() const { return m_theme; }
  // The text of the error report about the shown entry (its time, texts, theme, code).
  static CString ReportText(const CSyncErrorEntry& entry);
  // The text shown for an entry, with or without its details.
  static CString EntryText(const CSyncErrorEntry& entry, bool details);

 private:
  static constexpr UINT kMsgNewError = WM_APP + 0x5C2;
  static constexpr UINT kMsgFocusText = WM_APP + 0x5C3;
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNewErrorPosted(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnFocusText(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnStep(WORD, WORD id, HWND, BOOL&);
  LRESULT OnDetails(WORD, WORD, HWND, BOOL&);
  LRESULT OnReport(WORD, WORD, HWND, BOOL&);
  LRESULT OnCheck(WORD, WORD, HWND, BOOL&);
  // Steps to the entry; nothing changes when there is none.
  void StepTo(long index);
  void ShowEntry(bool details);
  void UpdateButtons();

  CSyncWindow& m_sheet;
  MRichEditCtrl m_text;
  long m_index = -1;
  long m_theme = 0;
  std::atomic<bool> m_posted{false};
};

class CSyncWindow : public WTL::CPropertySheetImpl<CSyncWindow> {
 public:
  enum : int { kProgressPage = 0, kErrorsPage = 1 };
  static constexpr int kStrCaption = 2061;

  // The window over a sync log (the process's own unless a test gives another).
  explicit CSyncWindow(CSyncLog& log = GetSyncTraceLog());
  ~CSyncWindow() override;
  CSyncLog& Log() { return m_log; }

  BEGIN_MSG_MAP(CSyncWindow)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  END_MSG_MAP()

  // The title: the caption, and " - " with the theme while a sync runs; kept until the
  // sheet's window exists.
  void ShowTitle(const CString& title);
  const CString& Title() const { return m_title; }

  CSyncProgressPage m_progress;
  CSyncErrorsPage m_errors;

  // The shown sync window (null: none).
  static CSyncWindow* Shown();

 private:
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  CSyncLog& m_log;
  CString m_title;
};

// Shows the sync window on a page (0 progress, 1 errors) modally over the manager's
// frame and returns the sheet's result; when one is shown already it only comes to
// the top (and 0 comes back).
INT_PTR ShowSyncWindow(int page);

// The connection check: the trace of the route to the support mail server, mailed to
// support. Whether the trace program is there to run it.
bool CanCheckConnection();
void CheckConnection();
// The maker's support services (settings "Options"/"SupportDomain", "SupportMailHost").
CString SupportDomain();
CString SupportMailHost();
// Whether the database's default server is the maker's support service (the errors
// page offers the connection check only then); errors read as no.
bool IsDefaultServerSupport();
