// The report chooser (dialog 382): the templates of a report kind listed by title (list
// view 1049: title, file), the remembered default selected and check box 1215 checked
// when there is one. OK or a double click takes the selected template and remembers it
// as the kind's default ("Reports\Default") when 1215 is checked, else clears the
// default; with no row selected information 1092 is shown and the dialog stays.
#pragma once

#include <vector>

#include "platform/atl/AtlDialog.h"
#include "platform/atl/AtlWin.h"
#include "platform/win/controls/CommCtrl.h"
#include "platform/text/CString.h"

namespace VyxReport {

class CReportSelect : public ATL::CDialogImpl<CReportSelect> {
 public:
  enum { IDD = 382 };
  static constexpr int kList = 1049;
  static constexpr int kDefaultCheck = 1215;

  explicit CReportSelect(const CString& kind);

  // The chosen template: none listed gives empty at once; one (Ctrl not held) gives it
  // without a dialog; else the dialog's choice (empty when cancelled).
  CString GetReport();
  const std::vector<CString>& GetFiles() const { return m_files; }
  // The title of a template for the user interface's language (empty when none).
  static CString GetReportTitle(const CString& name);

  BEGIN_MSG_MAP(CReportSelect)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnClose)
    COMMAND_ID_HANDLER(IDCANCEL, OnClose)
    NOTIFY_HANDLER(kList, NM_DBLCLK, OnDblClick)
  END_MSG_MAP()

 private:
  void ListFiles();
  bool TakeChoice();
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnClose(WORD, WORD id, HWND, BOOL&);
  LRESULT OnDblClick(int, LPNMHDR, BOOL&);

  CString m_kind;
  std::vector<CString> m_files;
  CString m_chosen;
};

}  // namespace VyxReport
