// The internal-message window (kind 3): a comment window (CommentWnd.h) whose pane
// (dialog 1110) also holds the recipients: roles of the theme by name, a role's or a
// contact's mobile number for an SMS (the suffixes "(+SMS)" and "(SMS)", short "+!"
// and "!"), typed mobile numbers and e-mail addresses, separated by ";" or ",".
//
// Send (34062, Ctrl+S, Alt+S) publishes the message, gives each recipient role read
// and reference, stores the SMS recipients, numbers and addresses, asks the background
// manager to synchronise it at once and mails a copy to the e-mail addresses; Save
// (57603) stores it unsent, on hold. Once synchronised a message is read-only.
#pragma once

#include <memory>
#include <vector>

#include "client/CommentWnd.h"
#include "client/VoxRecipients.h"
#include "kelmirshare/controls/input/AutoComplEditPopup.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/UserDefs.h"

namespace QelDataMan {
class MManagerEx;
}

class CVoxWnd : public CFloatArticleWnd {
 public:
  enum {
    kDialog = 1110,
    kRecipientsButton = 1123,
    kRecipients = 1124,
    kSend = 34062,
    kSendWithReceipt = 34317,
    kCheckRecipients = 34097,
    kReply = 34067,
    kReplyAll = 34269,
    kForward = 34096,
    kHelpId = 33702,
    kInfoNoRecipient = 1041,
    kInfoDenied = 1045,
    kSender = 1323,
    kSenderLabel = 1324,
    kSmsCounter = 34056,
    kSmsLength = 160,
    kInfoBadSender = 1569,
    kQuestionLongSms = 2270,
    kInfoMissingDocument = 1537,
    kSendMenu = 409,
  };

  CVoxWnd(long articleId, QelDataMan::MManagerEx* man);
  ~CVoxWnd() override;
  // The completion of the recipients field: the members' names and the mobile numbers
  // of their cards and of the contacts.
  CAutoComplEditPopup& Completion() { return m_completion; }

  bool PreTranslateMessage(MSG* msg) override;
  long GetHelpId() const override { return kHelpId; }
  // The recipients of a new message (role ids, negated contact ids for SMS).
  void SetRecipientIds(const std::vector<long>& ids);
  // A new message answering the source: its author (or, for one's own message, its
  // recipients again); with all, the source's other recipients but the user.
  void SetupReply(QelDataMan::MArticleEx& source, bool all);
  // A new message forwarding the source's text and related articles.
  void SetupForward(QelDataMan::MArticleEx& source);
  CVoxRecipientsEdit& Recipients() { return m_recipients; }
  // A new message to one mobile number (an SMS).
  void SetSmsNumber(const CString& number);
  // A new, unsaved article (an invitation's event) that the message carries: stored
  // and related to the message when the message is first saved, dropped unstored
  // when the window closes without saving.
  void CarryNewArticle(std::unique_ptr<QelDataMan::MArticleEx> article);
  const QelDataMan::MArticleEx* CarriedArticle() const { return m_carried.get(); }
  // The SMS controls shown with SMS recipients only; the counter shows the characters
  // left of an SMS (negative beyond it).
  void UpdateSmsControls();
  // The text's length as an SMS carries it: line breaks as blanks, trimmed.
  int GetPlainTextLength();
  // Whether the SMS sender may stand: a mobile number (written back normalised), a
  // name of at most 8 characters without blanks that starts with neither "+" nor a
  // digit, or nothing.
  static bool CheckSender(CString& sender);
  HWND GetRecipientsEdit() const;

  BEGIN_MSG_MAP(CVoxWnd)
    COMMAND_HANDLER(kRecipients, EN_KILLFOCUS, OnRecipientsLeft)
    COMMAND_HANDLER(kRecipientsButton, BN_CLICKED, OnRecipientsButton)
    COMMAND_ID_HANDLER(kSend, OnSend)
    COMMAND_ID_HANDLER(kSendWithReceipt, OnSend)
    COMMAND_ID_HANDLER(kCheckRecipients, OnCheckRecipients)
    COMMAND_ID_HANDLER(kChildMessage, OnNeighbourMessage)
    COMMAND_ID_HANDLER(kParentMessage, OnNeighbourMessage)
    COMMAND_ID_HANDLER(kReply, OnAnswer)
    COMMAND_ID_HANDLER(kReplyAll, OnAnswer)
    COMMAND_ID_HANDLER(kForward, OnAnswer)
    MESSAGE_HANDLER(kMsgTextChanged, OnTextChangedVox)
    CHAIN_MSG_MAP(CFloatArticleWnd)
  END_MSG_MAP()

 protected:
  void LoadArticle() override;
  bool Validate(UINT command) override;
  bool Save(UINT command) override;
  bool ReadOnlyRule(QelDataMan::MArticleEx& article) override;
  void FocusEditor() override;
  void CreateContent() override;
  // No previous and next here: the message this one answers (34171) and the answer
  // to it (34170).
  void UpdateNavigation() override;
  // Send (with its drop-down) and save for an unsent message, the answers for a
  // stored one; reply to all only to another's message.
  void UpdateToolbar() override;
  UINT GetDropDownMenu(UINT button) const override;

 private:
  LRESULT OnRecipientsLeft(WORD, WORD, HWND, BOOL&);
  LRESULT OnRecipientsButton(WORD, WORD, HWND, BOOL&);
  LRESULT OnCheckRecipients(WORD, WORD, HWND, BOOL&);
  LRESULT OnNeighbourMessage(WORD, WORD id, HWND, BOOL&);
  LRESULT OnTextChangedVox(UINT, WPARAM, LPARAM, BOOL&);
  void FillSenders();
  LRESULT OnSend(WORD, WORD id, HWND, BOOL&);
  LRESULT OnAnswer(WORD, WORD id, HWND, BOOL&);
  void ShowRecipients();
  // Stores the carried article (titled like the message when it has no title of its
  // own) and relates it to the stored message.
  void StoreCarried(QelDataMan::MArticleEx& message);
  // The field's text, unless it holds it already.
  void ShowRecipientsText(const CString& text);

  CVoxRecipientsEdit m_recipients;
  CAutoComplEditPopup m_completion;
  std::unique_ptr<QelDataMan::MArticleEx> m_answered;
  std::unique_ptr<QelDataMan::MArticleEx> m_carried;
  bool m_validating = false;
};
