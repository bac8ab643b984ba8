// Fetching a shared document, or its editing right (master location), from the theme
// server on a thread of its own with a small progress window (the gauge, dialog 286)
// that shows the bytes received and can cancel. Fetches of all client windows of the
// user queue on one named mutex; the manager's sync task of the theme is locked while
// one runs. The result comes back to the main window as article action 2349.
#pragma once

#include <atomic>
#include <memory>

#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/foundation/Thread.h"
#include "kelmirshare/sync/SyncNotify.h"

namespace QelDataMan {
class MManagerEx;
}

// Messages to the gauge (inside the process): a notification of the sync engine
// (wParam its code, lParam a CGaugeRecord) and the gauge's end.
inline constexpr UINT kMsgGaugeShowText = WM_APP + 0x286;
inline constexpr UINT kMsgGaugeDestroy = WM_APP + 0x287;

struct CGaugeRecord {
  long code = 0;
  long value = 0;
  CString text;
};

class CGaugeDlg : public MDialogImpl<CGaugeDlg> {
 public:
  static constexpr UINT IDD = 286;
  enum : int { kSize = 1045, kName = 1003 };
  static constexpr UINT_PTR kIconTimer = 13;

  bool IsFinished() const { return m_finished; }
  bool IsCancelled() const { return m_cancelled; }
  long long Received() const { return m_received; }

  BEGIN_MSG_MAP(CGaugeDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(kMsgGaugeShowText, OnShowText)
    MESSAGE_HANDLER(kMsgGaugeDestroy, OnDestroyWnd)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnShowText(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroyWnd(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  void NextIcon();

  bool m_finished = false;
  // Set on the main thread, read by the fetch thread.
  std::atomic<bool> m_cancelled{false};
  long long m_received = 0;
  CString m_name;
  int m_icon = 0;
};

// The fetch request of one thread.
struct CFetchRequest {
  long articleId = 0;
  long themeId = 0;
  long mode = 0;       // 0 the document; otherwise the editing right (2: without the document)
  bool link = false;   // the document's folder was missing: the server's version into a new file
};

// Starts a fetch of the article (mode as above) from the main thread: a running fetch
// of the same article comes forward instead; the theme being synchronised by the
// manager gives information 2208; a missing folder of the document is asked about
// (question 2200). Data-manager errors reach the caller.
void FetchDocument(QelDataMan::MManagerEx& man, long articleId, long mode);
// The editing right at once, on this thread: false after the error was shown.
bool FetchMLocNow(long themeId, long articleId);
// No fetch running in this process.
bool NoFetchRunning();
// Cancels every running fetch (once per process).
void CancelAllFetches();
