// The manager's small windows that only say what is going on: the start window (421,
// modeless, no owner, painted in the window colour) shown while the program starts,
// and the modal wait for the task manager (285): it asks the tasks to stop, then looks
// every second whether the task manager's thread is still there and ends when it is
// gone. It has no button: nothing but the end of the tasks closes it.
#pragma once

#include <functional>

#include "kelmirshare/dialogs/DialogBase.h"
#include "platform/gdi/Gdi.h"

class CStartWnd : public MDialogImpl<CStartWnd> {
 public:
  enum { IDD = 421 };

  BEGIN_MSG_MAP(CStartWnd)
    MESSAGE_HANDLER(WM_CTLCOLORDLG, OnCtlColor)
    MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnCtlColor)
  END_MSG_MAP()

 private:
  LRESULT OnCtlColor(UINT, WPARAM, LPARAM, BOOL&) { return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW)); }
};

// The one start window of the process: made when there is none, destroyed when there is one.
void ShowStartWindow();
void CloseStartWindow();
HWND GetStartWindow();

class CWaitTasksDlg : public MDialogImpl<CWaitTasksDlg> {
 public:
  enum { IDD = 285 };
  static constexpr int kText = 1002, kIcon = 1061;
  static constexpr UINT_PTR kTimer = 1;
  static constexpr UINT kTimerPeriod = 1000;

  // What the dialog asks of the task manager; the program's own by default.
  struct Probes {
    std::function<void()> cancel;
    std::function<bool()> running;
  };
  static Probes TaskManagerProbes();

  // The title is the string of titleId, of 2285 for -1.
  CWaitTasksDlg(int titleId, Probes probes) : m_titleId(titleId), m_probes(std::move(probes)) {}

  BEGIN_MSG_MAP(CWaitTasksDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancelKey)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  // Neither the title bar's close nor Escape ends the wait.
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnCancelKey(WORD, WORD, HWND, BOOL&) { return 0; }

  int m_titleId;
  Probes m_probes;
};
