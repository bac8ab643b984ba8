// The preview pane below or beside an article list: when the selection settles on one
// article (Show), the pane waits 1500 ms and shows the article's default report in a
// read-only HTML editor; when the user keeps looking at an unread article for the
// configured seconds ("PPMarkItemAsRead", "PPMarkItemAsReadTime"), it marks it read.
// Its text control adds the context menu 319 and the preview options dialog 349.
//
// Rules kept here:
// - a report that cannot be made shows the article's title as text (escaped, so a
//   title never becomes markup);
// - the read delay is taken in 1..999 seconds, whatever the settings hold (a typed or
//   stored number outside that range is clamped, never multiplied past its range);
// - the text control's window exists only while the pane has a non-empty size; the
//   first report after it was made is loaded as a whole document, leaving the focus
//   where it was.
#pragma once

#include "kelmirshare/controls/html/HtmlEdit.h"
#include "platform/atl/AtlDialog.h"
#include "platform/atl/AtlWin.h"

namespace QelDataMan {
class MArticleEx;
class MManagerEx;
}
class MRefreshHint;

class MPreviewWnd : public ATL::CWindowImpl<MPreviewWnd> {
 public:
  static constexpr UINT_PTR kReadTimer = 1;
  static constexpr UINT_PTR kShowTimer = 2;
  static constexpr UINT kShowDelay = 1500;
  static constexpr int kMinReadSeconds = 1, kMaxReadSeconds = 999;

  // Registered as "Qel_PreviewPane": no class style, no background brush, the arrow.
  static ATL::CWndClassInfo& GetWndClassInfo();

  // The pane's text: the read-only HTML editor with its context menu and options.
  class MTextCtrl : public CHtmlEdit {
   public:
    BEGIN_MSG_MAP(MTextCtrl)
      MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
      COMMAND_ID_HANDLER(34140, OnOptions)
      CHAIN_MSG_MAP(CHtmlEdit)
    END_MSG_MAP()

   protected:
    LRESULT OnContextMenu(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnOptions(WORD, WORD, HWND, BOOL&);
  };

  // Borrows the data manager.
  MPreviewWnd(QelDataMan::MManagerEx& man, DWORD textExStyle);
  ~MPreviewWnd() override;

  HWND Create(HWND parent);
  void Show(long articleId);
  void Refresh(MRefreshHint* hint);
  bool IsVisible() const;
  BOOL PreTranslateMessage(MSG* msg);
  void CreateHtmlView();
  void ClearText();
  void KillTimers();

  long GetShownArticle() const { return m_shown; }
  bool IsShowTimerRunning() const { return m_showTimer != 0; }
  bool IsReadTimerRunning() const { return m_readTimer != 0; }
  bool IsFirstShow() const { return m_firstShow; }
  MTextCtrl& GetTextCtrl() { return m_text; }

  // The read delay in seconds from the settings, clamped to 1..999.
  static int GetReadDelaySeconds();

  BEGIN_MSG_MAP(MPreviewWnd)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

 protected:
  LRESULT OnSize(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled);
  // The article's default report as HTML; throws when none can be made.
  virtual CString MakeReportHtml(const QelDataMan::MArticleEx& article);
  void OnShowTimer();
  void OnReadTimer();
  void FitText();

  QelDataMan::MManagerEx& m_man;
  DWORD m_textExStyle;
  long m_shown = 0;
  UINT_PTR m_showTimer = 0;
  UINT_PTR m_readTimer = 0;
  MTextCtrl m_text;
  bool m_firstShow = true;
};

// The preview options (dialog 349): marking read after a delay, the two other kinds.
class CPreviewOptionsDlg : public ATL::CDialogImpl<CPreviewOptionsDlg> {
 public:
  enum { IDD = 349 };
  static constexpr int kMarkRead = 1154, kMarkReadCS = 1155, kMarkReadSK = 1156, kSeconds = 1157, kSpin = 1158;

  BEGIN_MSG_MAP(CPreviewOptionsDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(kMarkRead, OnMarkRead)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMarkRead(WORD, WORD, HWND, BOOL&);
  LRESULT OnOK(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  void EnableSeconds();
};
