// The modal progress dialog of a worker thread (template 233): an animation (205 of
// the resource library, played in a loop), a text line (1002), a progress bar (1089,
// shown by BeginProgress) and Cancel. WM_INITDIALOG centres it on its owner, sets
// the title of the title id (-1: the template's), shows the starting-application
// cursor, starts a 100 ms timer, hands the thread its dialog and starts the thread;
// the first tick after the thread ended closes the dialog (result 0). Cancel asks
// the thread to stop and disables the button; the dialog stays until the worker
// ends. ShowInfo, BeginProgress and NextProgress may be called from the worker: they
// send messages to the dialog's controls.
#pragma once

#include "platform/atl/AtlDialog.h"
#include "platform/atl/AtlWin.h"

class CProgressThread;

class CProgressWnd : public ATL::CDialogImpl<CProgressWnd> {
 public:
  enum { IDD = 233 };
  static constexpr int kTextControl = 1002;
  static constexpr int kAnimationControl = 1020;
  static constexpr int kIconControl = 1061;
  static constexpr int kProgressControl = 1089;
  static constexpr int kAnimation = 205;

  CProgressWnd(CProgressThread& thread, int titleId);

  void ShowInfo(LPCWSTR text);
  void SetTiltle(LPCWSTR text);
  void BeginProgress(int steps);
  void NextProgress();

  BEGIN_MSG_MAP(CProgressWnd)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);

  CProgressThread& m_thread;
  HWND m_progress = nullptr;
  int m_titleId;
  HCURSOR m_previousCursor = nullptr;
};
