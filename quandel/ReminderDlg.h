// The reminder dialog (356): a modeless window that lists the due reminders (the
// rows of CReminderList), shows the selected one's title and text, and snoozes,
// dismisses or opens them. Its window exists only while it lists something: when the
// list becomes empty the reminders thread hears that the dialog closed and the window
// goes. The item's text (stored as HTML) is shown in a read-only HTML view on the
// button-face colour, in the place of the template's text box.
#pragma once

#include <memory>

#include "kelmirshare/controls/html/HtmlEdit.h"
#include "kelmirshare/controls/input/TimeDistCbo.h"
#include "kelmirshare/controls/lists/ListViewCtrl.h"
#include "platform/atl/AtlDialog.h"
#include "quandel/ReminderList.h"

class CReminderDlg : public ATL::CDialogImpl<CReminderDlg> {
 public:
  enum { IDD = 356 };
  static constexpr int kList = 1049, kTitle = 1003, kIcon = 1061, kText = 1087, kSnooze = 1255;
  static constexpr UINT kMsgShowArticle = 2352;

  explicit CReminderDlg(QelDataMan::MManagerEx& man) : m_items(man) {}

  BEGIN_MSG_MAP(CReminderDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    COMMAND_ID_HANDLER(1, OnSnooze)
    COMMAND_ID_HANDLER(6, OnSnoozeAll)
    COMMAND_ID_HANDLER(4, OnDismiss)
    COMMAND_ID_HANDLER(2, OnDismissAll)
    COMMAND_ID_HANDLER(3, OnOpen)
    NOTIFY_HANDLER(kList, LVN_ITEMCHANGED, OnItemChanged)
    NOTIFY_HANDLER(kList, NM_DBLCLK, OnDoubleClick)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

  // Creates the window when it does not exist (no owner) and shows it.
  void ShowWindowNormal();
  // A due reminder: its row rewritten or appended; the first row selected when none is.
  void RefreshItem(long theme, long article);
  // An article deleted elsewhere.
  void RemoveItem(long theme, long article);
  // An article changed elsewhere, or a synchronised theme: its entries checked again.
  void RemoveArticle(long theme, long article);
  void RemoveThemeItems(long theme);
  // The pause before a re-check, so that the change behind a notice is complete.
  void SetRecheckDelay(DWORD ms) { m_delayMs = ms; }

  CReminderList& Items() { return m_items; }
  // The HTML view of the item's text (null when it could not be made).
  CHtmlEdit* TextView() const { return m_html.get(); }
  bool IsOpen() const { return m_hWnd && ::IsWindow(m_hWnd); }

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSnooze(WORD, WORD, HWND, BOOL&);
  LRESULT OnSnoozeAll(WORD, WORD, HWND, BOOL&);
  LRESULT OnDismiss(WORD, WORD, HWND, BOOL&);
  LRESULT OnDismissAll(WORD, WORD, HWND, BOOL&);
  LRESULT OnOpen(WORD, WORD, HWND, BOOL&);
  LRESULT OnItemChanged(int, LPNMHDR, BOOL&);
  LRESULT OnDoubleClick(int, LPNMHDR, BOOL&);

  void FillRows();
  void ShowDetails();
  long SelectedKey() const;
  void Open(long key);
  // Destroys the window when nothing is listed, telling the reminders thread first.
  void CloseIfEmpty();

  CReminderList m_items;
  MListViewCtrl m_view;
  CTimeDistCbo m_snooze;
  std::unique_ptr<CHtmlEdit> m_html;
  DWORD m_delayMs = 500;
};
