// The typed facade of internal messages: the e-mail addresses (a local text
// property), the SMS recipients (Relation rows of type relSMS: one per contact or
// member article, and at most one holding the numbers as typed), the final SMS list
// written on Update, and the link of a reply to the message it answers.
#pragma once

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/AutoPtr.h"
#include "kelmirshare/datamanager/ItemImpl.h"
#include "kelmirshare/datamanager/PManHandler.h"
#include "platform/text/CString.h"

namespace QelDataMan {

enum : long {
  propMessageSMSList = 9,       // the final SMS list (a contact's mobile number)
  propMessageEmails = 0x10014,  // local, not synchronised
};

// The SMS recipients of one message. Rows are written at once.
class CMsgSMSRecips : public MPManHandler {
 public:
  CMsgSMSRecips() = default;
  CMsgSMSRecips(const MManager* man, long messageId) : MPManHandler(man), m_msgId(messageId) {}

  void Initialize(const MManager* man, long messageId) {
    MPManHandler::Initialize(man);
    m_msgId = messageId;
  }
  long GetMessageID() const { return m_msgId; }

  // One row per recipient article: nothing when it is already there.
  void Add(const MArticleEx& recipient) const;
  // The recipient's row with its change record marked deleted; nothing when absent.
  void Remove(long recipientId) const;
  // The recipient articles, in the order the database returns them.
  void GetEnumerator(MArticleEnum& result) const;
  MArticleEnumPtr GetEnumerator() const;
  // The valid mobile numbers of the recipient articles (normalised to the
  // international form by ValidatePhone, so national numbers need the configured
  // country code) and the typed numbers (as typed), joined by ";" without empty pieces.
  CString GetFinallySMS() const;

 private:
  long m_msgId = 0;
};

KEL_DECLARE_HOLDER(CMsgSMSRecipsPtr, CMsgSMSRecips, 1);

class CMessage : public CItemImpl {
 public:
  using CItemImpl::CItemImpl;

  CString GetEmails() const;
  // Stored by the next Update.
  void SetEmails(const CString& emails);

  // The typed numbers; SetHandies writes their row at once.
  CString GetHandies() const;
  void SetHandies(const CString& numbers);

  // The message this one answers, or 0; a reply to this message, or 0.
  long GetParentID() const;
  long GetChildID() const;
  // Links the message as a reply to the parent unless it already answers one.
  void SetParentID(long parentId);

  void GetSMSRecipients(CMsgSMSRecips& result) const;
  CMsgSMSRecipsPtr GetSMSRecipients() const;

  // Writes the final SMS list into the message, then stores the article.
  void Update();

 protected:
  void CheckItem() const override { CheckArticleType({artVOX}); }
};

}  // namespace QelDataMan
