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
#include "platform/win/controls/UserDefs.h"

namespace QelDataMan {
class MManagerEx;
}

// The recipients of a message: the text of control 1124 read into ids (a role id
// above 0, the negated id of a contact that gets an SMS), numbers and addresses, and
// written back from them.
class CVoxRecipients {
 public:
  explicit CVoxRecipients(QelDataMan::MManagerEx* man) : m_man(man) {}

  void Clear();
  void SetIds(const std::vector<long>& ids);
  // Reads the text; false (info 1042 or 1553 with the token when show is set) when a
  // token names nothing. The text as the lists give it goes to *rewritten.
  bool Parse(const CString& text, bool show, CString* rewritten);
  CString WriteText() const;
  // The recipients of a stored message: its permission rows of read and reference
  // (without the author when leaveOut is set), its SMS contacts, numbers and addresses.
  void LoadFromMessage(QelDataMan::MArticleEx& message, long leaveOut);
  // Writes the recipients into the message (roles: read and reference).
  void ApplyPermissions(QelDataMan::MArticleEx& message) const;
  void ApplySmsRecipients(QelDataMan::MArticleEx& message) const;

  bool HasNoRecipients() const { return m_ids.empty() && m_numbers.empty() && m_emails.empty(); }
  bool HasOnlyEmails() const { return m_ids.empty() && m_numbers.empty() && !m_emails.empty(); }
  bool HasSmsRecipients() const;
  const std::vector<long>& Ids() const { return m_ids; }
  const std::vector<CString>& Numbers() const { return m_numbers; }
  const std::vector<CString>& Emails() const { return m_emails; }
  CString EmailsText() const;

  // "(+" SMS ")" and "(" SMS ")": a role with an SMS to its contact, a contact's SMS.
  static CString SmsRoleSuffix();
  static CString SmsSuffix();

 private:
  // 1 resolved, 0 unknown.
  int ResolveName(CString name);
  void AddId(long id);

  QelDataMan::MManagerEx* m_man;
  std::vector<long> m_ids;
  std::vector<CString> m_numbers;
  std::vector<CString> m_emails;
};

class CVoxWnd : public CFloatArticleWnd {
 public:
  enum {
    kDialog = 1110,
    kRecipientsButton = 1123,
    kRecipients = 1124,
    kSend = 34062,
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
  };

  CVoxWnd(long articleId, QelDataMan::MManagerEx* man);

  bool PreTranslateMessage(MSG* msg) override;
  long GetHelpId() const override { return kHelpId; }
  // The recipients of a new message (role ids, negated contact ids for SMS).
  void SetRecipientIds(const std::vector<long>& ids);
  // A new message answering the source: its author (or, for one's own message, its
  // recipients again); with all, the source's other recipients but the user.
  void SetupReply(QelDataMan::MArticleEx& source, bool all);
  // A new message forwarding the source's text and related articles.
  void SetupForward(QelDataMan::MArticleEx& source);
  CVoxRecipients& Recipients() { return m_recipients; }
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
    COMMAND_ID_HANDLER(kSend, OnSend)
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

 private:
  LRESULT OnRecipientsLeft(WORD, WORD, HWND, BOOL&);
  LRESULT OnTextChangedVox(UINT, WPARAM, LPARAM, BOOL&);
  void FillSenders();
  LRESULT OnSend(WORD, WORD, HWND, BOOL&);
  LRESULT OnAnswer(WORD, WORD id, HWND, BOOL&);
  // Send and save for a new or unsent message, the answers for a stored one.
  void UpdateButtons();
  void ShowRecipients();

  CVoxRecipients m_recipients;
  std::unique_ptr<QelDataMan::MArticleEx> m_answered;
  bool m_validating = false;
};
