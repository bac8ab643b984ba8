// The client's please-wait box (dialog 285): one line of text and the wait cursor for
// the time of a long operation on the main thread. It lives on the operation's stack:
// constructing shows it, destroying removes it and gives the previous cursor back,
// also when the operation throws. It has no buttons and no loop of its own.
#pragma once

#include "platform/atl/AtlDialog.h"
#include "platform/text/CString.h"
#include "platform/ui/MessageBox.h"

class CWaitDlg : public ATL::CDialogImpl<CWaitDlg> {
 public:
  static constexpr UINT IDD = 285;
  enum : int { kText = 1002, kIcon = 1061 };

  // The text of the string id, over the parent (the active window when none).
  CWaitDlg(UINT textId, HWND parent);
  CWaitDlg() = default;
  ~CWaitDlg() override;
  CWaitDlg(const CWaitDlg&) = delete;
  CWaitDlg& operator=(const CWaitDlg&) = delete;

  // Sets the wait cursor and shows the box; an empty caption or text leaves the
  // template's. When the box cannot be made only the cursor shows.
  void Show(const CString& caption, const CString& text, HWND parent);
  void SetText(const CString& text);

  BEGIN_MSG_MAP(CWaitDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);

  HCURSOR m_previous = nullptr;
  bool m_cursorSet = false;
};
