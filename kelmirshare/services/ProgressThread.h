// A worker thread for long operations with a progress dialog: the work (Process, given
// by the derived class) runs on its own thread with its own light front end to the
// data manager, while the calling thread shows the progress dialog (template 233: the
// progress text in control 1002, the title) and keeps answering its messages until
// the worker ends. The user's Cancel sets the worker's cancel flag from the interface
// thread; Process polls it and returns.
//
// Run shows the message-box service's modeless dialog (no animation, no progress bar,
// no Cancel button of its own); CProgressWnd (kelmirshare/controls/progress) is the
// full modal dialog with them, and takes the thread's texts while it runs.
#pragma once

#include <atomic>

#include "kelmirshare/foundation/Thread.h"
#include "kelmirshare/services/ManLight.h"
#include "platform/text/CString.h"

class CProgressWnd;

class CProgressThread : public MThreadBase {
 public:
  static constexpr UINT IDD = 233;
  static constexpr int kTextControl = 1002;

  // An own front end without a theme.
  CProgressThread();
  // The own front end logs into the current theme of that data manager when first
  // used (on the worker thread, with an instance of its own).
  explicit CProgressThread(QelDataMan::MManagerEx& man);
  // Stops a worker that still runs.
  ~CProgressThread() override;

  // Shows the progress dialog over the owner (null: the active window) with the
  // title of titleId (-1: the template's), runs the worker and returns when it has
  // ended, answering the calling thread's messages meanwhile; the dialog is gone
  // then. False when the worker could not be started.
  bool Run(int titleId = -1, HWND owner = nullptr);

  // The worker's body: COM for the thread, Process, then the own front end's
  // instance (if any) logged out, errors ignored.
  DWORD Thread() override;
  // The work; polls IsCanceled and returns when it is set.
  virtual void Process() = 0;

  // From Process: the progress text and the dialog's title; nothing before the
  // dialog exists.
  void ShowInfo(LPCWSTR text);
  void SetTiltle(LPCWSTR text);

  // The modal progress dialog that runs this thread (CProgressWnd::DoModal), while
  // it exists; Process reaches its progress bar through it.
  void SetProgressWnd(CProgressWnd* wnd) { m_progressWnd.store(wnd); }
  CProgressWnd* ProgressWnd() const { return m_progressWnd.load(); }

 protected:
  CVyxManLight m_manLight{-1L};

 private:
  void SetDialogText(int control, LPCWSTR text);

  std::atomic<HWND> m_dialog{nullptr};
  std::atomic<CProgressWnd*> m_progressWnd{nullptr};
};
