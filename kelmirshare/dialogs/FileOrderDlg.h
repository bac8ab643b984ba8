// Opening an article's document: open the local file, fetch the document, or order
// the original (the master copy). PlanFileOpen decides from the document's state, its
// master location and the user's rights; ShowFileOpenDlg asks the user only where
// there is a real choice (warning 5017, or CFileOrderDlg when a local copy exists and
// the server holds a newer one). A caller that sees bit 2 of the answer sends a
// document request: kind 2 with bit 32, 4 with bit 64, else 1; 1 opens the local file.
#pragma once

#include "kelmirshare/datamanager/ArticleEx.h"
#include "platform/atl/AtlDialog.h"

namespace FileOrder {

// What ShowFileOpenDlg does for a document: answer at once, ask warning 5017 (the
// local copy is missing, or it is current), run the dialog with flags, or say there
// is no document (message 1026).
struct Plan {
  enum Kind { kAnswer, kAskFetch, kAskCurrent, kDialog, kNoDocument } kind = kAnswer;
  long answer = 0;   // kAnswer
  long flags = 0;    // kDialog
};
// state: VyxDocState bits; masterLocal: the local user holds the original;
// mayEditOriginal: not local, not an older version, write right; order: the caller
// asks for the original.
Plan PlanFileOpen(long state, bool masterLocal, bool mayEditOriginal, bool order);
// The answer to warning 5017's button.
long AnswerOfWarning(Plan::Kind kind, int button);

}  // namespace FileOrder

class CFileOrderDlg : public ATL::CDialogImpl<CFileOrderDlg> {
 public:
  enum Return : long {
    retOpenLocal = 1,
    retRequest = 2,
    retNothing = 4,
    retFetch = 18,
    retOrder = 34,
    retOrderChanged = 66,
  };
  enum Flags : long { flgSmall = 1, flgNewerOnServer = 2, flgDownloadChanged = 4, flgMayEditOriginal = 8 };

  CFileOrderDlg(QelDataMan::MArticleEx& article, long flags);

  static Return ShowFileOpenDlg(QelDataMan::MArticleEx& article, bool order);
  static Return OrderOriginal(bool downloadChanged) { return downloadChanged ? retOrderChanged : retOrder; }

  int IDD;

  BEGIN_MSG_MAP(CFileOrderDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    COMMAND_ID_HANDLER(kOpenLocal, OnRadio)
    COMMAND_ID_HANDLER(kFetch, OnRadio)
    COMMAND_ID_HANDLER(kObsoleteAndFetch, OnRadio)
  END_MSG_MAP()

  static constexpr int kIcon = 1061, kExplanation = 1147, kDocName = 1002, kServerSize = 1063, kModifier = 1038;
  static constexpr int kOpenLocal = 1097, kFetch = 1094, kObsoleteAndFetch = 1181, kOrderOriginal = 1168;

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOK(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  LRESULT OnRadio(WORD, WORD, HWND, BOOL&);
  void UpdateOrderBox();
  bool Checked(int id) const;

  QelDataMan::MArticleEx& m_article;
  long m_flags;
};

inline CFileOrderDlg::Return ShowFileOpenDlg(QelDataMan::MArticleEx& article, bool order) {
  return CFileOrderDlg::ShowFileOpenDlg(article, order);
}
