// The tip of the day: one tip at a time from the tip file of the program folder
// ("Kelmir.tip": one tip a line; lines starting with a tab, a blank or ";" and empty
// lines are passed over), in a modal dialog (304) with a next-tip button and a
// show-at-start-up check box. The position after the last tip shown is kept in the
// settings ("Tip"/"FilePos"), so each showing goes on with the next tip; a changed
// file (another modification time, "Tip"/"TimeStamp") starts from its first tip.
#pragma once

#include <cstdio>

#include "platform/atl/AtlDialog.h"
#include "platform/atl/AtlWin.h"
#include "platform/text/CString.h"

class CTipDlg : public ATL::CDialogImpl<CTipDlg> {
 public:
  enum { IDD = 304 };
  enum : int { kTipText = 1002, kStartUp = 1132, kHeader = 1133, kNextTip = 1134 };
  static constexpr UINT kHeaderBitmap = 305;
  enum : UINT { kHeaderText = 2111, kNoTipFile = 2112, kNoTip = 2113 };

  explicit CTipDlg(const CString& path);
  ~CTipDlg() override;
  CTipDlg(const CTipDlg&) = delete;
  CTipDlg& operator=(const CTipDlg&) = delete;

  const CString& GetTip() const { return m_tip; }
  // The next tip of the file (from the start again after its end).
  void NextTip();
  // The modification time of the file as the settings keep it ("Tue Dec  1 09:05:00
  // 2026", local time); empty when the file cannot be read.
  static CString FileTimeStamp(const CString& path);

  BEGIN_MSG_MAP(CTipDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnCtlColorStatic)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    COMMAND_ID_HANDLER(kNextTip, OnNextTip)
    COMMAND_ID_HANDLER(IDOK, OnEnd)
    COMMAND_ID_HANDLER(IDCANCEL, OnEnd)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCtlColorStatic(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNextTip(WORD, WORD, HWND, BOOL&);
  LRESULT OnEnd(WORD, WORD, HWND, BOOL&);
  // Writes the current position and closes the file (once).
  void CloseFile();

  bool m_startUp = true;
  std::FILE* m_file = nullptr;
  CString m_tip;
};

// Shows the tip dialog over the main frame: name is a file of the program folder
// ("Kelmir.tip" when empty; a full path stands for itself). At start-up nothing is
// shown when the user switched the tips off or another client window is open.
void ShowTipOfTheDay(const CString& name, bool atStartUp);
