// The original of a shared document could not be fetched (1098): the message names
// the article and, in brackets, the member who holds the original; the member's name
// is a link that starts an internal message to them. With "AllowEditWithoutOriginal"
// (Initial) set, type 1 also asks whether to edit without the original.
//
// The brackets are those of the message's resource text, never brackets inside the
// article's title, and the link is only the member's name (property 0x10010), so a
// title such as "[Boss] plan" never links a member.
#pragma once

#include "kelmirshare/controls/input/RichEditCtrl.h"
#include "kelmirshare/dialogs/DialogBase.h"

namespace QelDataMan {
class MArticleEx;
}

class CFetchMLErrorDlg : public MDialogImpl<CFetchMLErrorDlg> {
 public:
  static constexpr UINT IDD = 1098;
  static constexpr int kIcon = 1061;
  enum Type : long { fetInform = 0, fetAskEdit = 1 };
  static constexpr long kMemberProperty = 0x10010;

  // The message split for showing: text before the link, the link (the member's name,
  // trimmed; empty when the resource text has no usable brackets around it) and the
  // text after it. Without a link, `before` holds the whole message.
  struct Message {
    CString before;
    CString link;
    CString after;
  };
  static Message BuildMessage(const CString& format, const CString& title, const CString& member);

  CFetchMLErrorDlg(long type, QelDataMan::MArticleEx& article) : m_type(type), m_article(article) {}
  static int Show(long type, QelDataMan::MArticleEx& article);

  BEGIN_MSG_MAP(CFetchMLErrorDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_RICHEDIT_LINK, OnLink)
    COMMAND_ID_HANDLER(IDOK, OnEnd)
    COMMAND_ID_HANDLER(IDCANCEL, OnEnd)
    COMMAND_ID_HANDLER(6, OnEnd)
    COMMAND_ID_HANDLER(7, OnEnd)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLink(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEnd(WORD, WORD id, HWND, BOOL&) {
    EndDialog(id);
    return 0;
  }

  long m_type;
  QelDataMan::MArticleEx& m_article;
  MRichEditCtrl m_text{350};
  CString m_link;
};
