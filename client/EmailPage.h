// The editor page of an e-mail (article type 9) in the e-mail window (kind 9): sender,
// To and CC (typed, completed from the theme's addresses, or chosen in the recipients
// dialog), subject, received time, the body and the related articles.
//
// The page sends nothing itself: a new e-mail is stored marked for sending by the
// theme server, which sends it once the e-mail has reached it. An e-mail that was
// received, imported or synchronised opens read-only; reply, reply to all and forward
// open a new e-mail window for the answer (through the main window, message 2358).
#pragma once

#include <memory>
#include <vector>

#include "client/FloatPage.h"

class CHtmlEditDlgItem;

class CEmailPage : public CFloatPage {
 public:
  enum {
    kDialog = 1089,
    kSender = 1308,
    kTo = 1124,
    kCc = 1126,
    kSubject = 1033,
    kReceived = 1125,
    kReceivedLabel = 1309,
    kChooseTo = 1123,
    kChooseCc = 1127,
    kRelationsAfter = 1222,
    kOpenMht = 57610,
    kReply = 57612,
    kReplyAll = 57613,
    kForward = 57614,
    kInfoNoSender = 1598,
    kInfoEmptySubject = 1014,
    kInfoBadAddress = 1034,
    kQuoteTexts = 2152,
    kNewTitles = 2161,
    kEmailText = 2042,
    kSendText = 34062,
  };

  CEmailPage(QelDataMan::MManagerEx* man, long articleId);
  ~CEmailPage() override;

  CString GetTitle() override;
  int TitleControl() const override { return kSubject; }
  // A new e-mail starts at its recipients (its sender is the user's own).
  int FirstFocusControl() const override { return m_isNew ? kTo : kSubject; }
  int PreTranslateMessage(MSG* msg) override;
  CHtmlEditDlgItem* GetEditor() const override { return m_editor.get(); }
  void AddRelatedArticles(const std::vector<long>& ids) override;

  // A new page as an answer to the source e-mail (filed where the source is).
  void InitReply(QelDataMan::MArticleEx& source, bool all);
  // A new page forwarding the source e-mail with its related articles.
  void InitForward(QelDataMan::MArticleEx& source);
  // A new page with the text as its body.
  void InitText(const CString& text);

  CHtmlEditDlgItem& Editor() const { return *m_editor; }
  // The sender a new e-mail starts with: the user's own contact, quoted, with its
  // address in angle brackets when it has one.
  static CString OwnSender(QelDataMan::MManagerEx& man);
  // The signature of new e-mails: "<br>" and the text of the theme's comment titled
  // "Email Signature", or empty.
  static CString GetEmailSignature(QelDataMan::MManagerEx& man);

  BEGIN_MSG_MAP(CEmailPage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_RANGE_HANDLER(kChooseTo, kChooseTo, OnChooseRecipients)
    COMMAND_RANGE_HANDLER(kChooseCc, kChooseCc, OnChooseRecipients)
    COMMAND_ID_HANDLER(kReply, OnAnswer)
    COMMAND_ID_HANDLER(kReplyAll, OnAnswer)
    COMMAND_ID_HANDLER(kForward, OnAnswer)
    CHAIN_MSG_MAP(CFloatPage)
  END_MSG_MAP()

 protected:
  bool Validate(bool show) override;
  void Exchange(Direction direction) override;
  bool SavePage() override;

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnChooseRecipients(WORD, WORD id, HWND, BOOL&);
  LRESULT OnAnswer(WORD, WORD id, HWND, BOOL&);
  // The read-only rule of a stored e-mail: no write right, synchronised, or not
  // composed here.
  void UpdateReadOnly();
  void ShowBody(QelDataMan::MArticleEx& article, bool quoting);
  void QuoteSource(QelDataMan::MArticleEx& source);
  // Fills the controls again from the article (the page stays unchanged).
  void Reshow();

  std::unique_ptr<CHtmlEditDlgItem> m_editor;
  // Text to put into the body of a new e-mail once the dialog exists.
  CString m_pendingBody;
  bool m_hasPendingBody = false;
};
