// The comment on a changed stored document (dialog 385): the article's text in the HTML
// editor for the user to change, and whether the comments of the previous version are
// carried over (box 1338, checked; hidden when the article has no comments).
#pragma once

#include "kelmirshare/controls/html/HtmlEdit.h"
#include "platform/atl/AtlDialog.h"
#include "platform/text/CString.h"

namespace OfficeAddin {

class CDocCommentDlg : public ATL::CDialogImpl<CDocCommentDlg> {
 public:
  enum { IDD = 385 };
  static constexpr int kIcon = 1061, kEditor = 1002, kKeepComments = 1338;

  CDocCommentDlg(const CString& text, bool hasComments) : m_text(text), m_hasComments(hasComments) {}

  BEGIN_MSG_MAP(CDocCommentDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
  END_MSG_MAP()

  // After IDOK: the comment (the editor's HTML when the user changed it, else the
  // article's text) and the box's state.
  CString m_text;
  bool m_keepComments = true;

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOK(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);

  bool m_hasComments;
  CHtmlEditDlgItem m_editor{1};
};

}  // namespace OfficeAddin
