// The typed facades of e-mails (subject, body, sender, recipients, received time,
// the attached articles), comments (whether a comment belongs to a discussion and
// which article the discussion is about), any article seen as a discussion (how
// many contributions, how many unread, the last change) and URL articles (the
// address and the title of the page behind it).
#pragma once

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ItemImpl.h"
#include "platform/text/CString.h"

namespace QelDataMan {

enum : long {
  propEmailReceived = 18,     // date: when the e-mail was received (or sent)
  propEmailSender = 20,       // text
  propEmailRecipient = 63,    // text: the To line
  propEmailCC = 68,           // text
  propDiscTopic = 56,         // long: the article is a discussion topic (synchronised)
  propDiscTopicMark = 0x10015,  // long: the same, found locally (not synchronised)
};

// The reference of an e-mail that was sent.
constexpr const char16_t* kEmailSentMark = u"send";

class CEmail : public CItemImpl {
 public:
  using CItemImpl::CItemImpl;

  // The title as shown (the withheld text for withheld content).
  CString GetSubject() const;
  // Cut to 255 characters, typographic quotes made plain.
  void SetSubject(const CString& subject);
  const CString& GetBody() const;
  // Taken as given.
  void SetBody(const CString& body);
  // Empty when absent.
  CString GetSender() const;
  void SetSender(const CString& sender);
  CString GetRecipient() const;
  void SetRecipient(const CString& recipient);
  CString GetCC() const;
  void SetCC(const CString& cc);
  // -1.0 when absent.
  double GetReceivedTime() const;
  void SetReceivedTime(double date);

  // Marks the e-mail as sent now: it is then never shared automatically as an
  // unfiled item. Stored by the next Update.
  void MarkServerSend();
  // Stores the e-mail; a document record object left empty is dropped first so
  // that no empty DocInfo row is written.
  void Update();

  // The visible articles attached to the e-mail with the attachment mark.
  void GetAttachments(MArticleEnum& result) const;
  MArticleEnumPtr GetAttachments() const;

 protected:
  void CheckItem() const override { CheckArticleType({artEmail}); }
};

class CComment : public CItemImpl {
 public:
  using CItemImpl::CItemImpl;

  // The comment is flagged as a topic itself, or is attached to a visible article
  // other than a folder, or has a visible comment attached to it.
  bool IsDiscPart() const;
  // The discussion's topic: the first article other than a comment met when
  // climbing from the comment to what it answers (comments preferred), or the top
  // comment of a chain that answers nothing; 0 when the comment answers nothing.
  // 12009 for a comment not stored yet.
  long FindDiscTopic() const;
  // The topic read into the target (bound to the comment's data manager); false
  // without a topic or when its row is missing.
  bool GetDiscTopic(MArticleBase& topic) const;
  MArticleExPtr GetDiscTopic() const;
  // Marks the topic (never the comment itself) as a discussion topic and writes its
  // values at once; nothing without a topic.
  void MarkDiscTopic() const;

 protected:
  void CheckItem() const override { CheckArticleType({artComment}); }
};

// Any article as a discussion: itself with the comments and internal messages
// attached to it, directly or through each other. The three numbers are read
// together on the first request and kept for the life of the facade.
class CDiscuss : public CItemImpl {
 public:
  CDiscuss() = default;
  explicit CDiscuss(MArticleEx* article) : CItemImpl(article) {}
  CDiscuss(const CDiscuss& other) = default;
  CDiscuss& operator=(const CDiscuss& other);

  // The change records of the discussion's articles (the article's own included).
  long GetChildren() const;
  long GetUnread() const;
  // The latest of those change records' dates.
  double GetLastChange() const;

  // Reads the three numbers unless they are read already.
  void ReadData() const;

 private:
  mutable long m_children = -1;  // -1: not read yet
  mutable long m_unread = 0;
  mutable double m_lastChange = 0.0;
};

class CURL : public CItemImpl {
 public:
  using CItemImpl::CItemImpl;

  CString GetURL() const;
  // Keeps the first 255 characters.
  void SetURL(const CString& url);
  // Fetches the start of the page and, when it is HTML with a title, makes that the
  // article's title and stores the article. Network failures, other content and a
  // missing title change nothing.
  void LoadTitle();

 protected:
  void CheckItem() const override { CheckArticleType({artURL}); }
};

}  // namespace QelDataMan
