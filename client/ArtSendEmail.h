// One article as a plain-text mail handed to the mail bridge (CMapiSendMailApp, block
// name "CArtSendEmail_Send"): the subject and body by the article's type, its document
// files (a document's own file, else the files of its related documents that are
// present here) as attachments. The client builds no MIME text; the bridge does.
//
// Every body line ends with "\n\r", as the system's mails always have. A document
// whose file is not here is told about (message 1088) and nothing is sent.
#pragma once

#include <memory>

#include "kelmirshare/interchange/mail/MapiSend.h"
#include "platform/text/CString.h"

namespace QelDataMan {
class MArticleEx;
class MManagerEx;
}  // namespace QelDataMan

class CArtSendEmail {
 public:
  static constexpr const char16_t* kBlockName = u"CArtSendEmail_Send";

  explicit CArtSendEmail(QelDataMan::MArticleEx& article) : m_article(article) {}
  virtual ~CArtSendEmail() = default;

  virtual CString GetSubject();
  virtual CString GetBody();
  // True when the mail was handed over.
  bool Send();
  wMapi::CMapiSendMail& Mail() { return m_mail; }

  // Appends label, value and "\n\r" when the value is not empty.
  static void AppendMailLine(CString& text, const CString& value, const CString& label);

 protected:
  // The type's string, ": " and the title.
  CString MakeTypedSubject(int stringId) const;
  CString PlainText() const;
  bool AddAttachments();

  QelDataMan::MArticleEx& m_article;
  CMapiSendMailApp m_mail;
};

class CArtSendEmailEvent : public CArtSendEmail {
 public:
  using CArtSendEmail::CArtSendEmail;
  CString GetSubject() override;
  CString GetBody() override;
};

class CArtSendEmailTask : public CArtSendEmail {
 public:
  using CArtSendEmail::CArtSendEmail;
  CString GetSubject() override;
  CString GetBody() override;
};

class CArtSendEmailContact : public CArtSendEmail {
 public:
  using CArtSendEmail::CArtSendEmail;
  CString GetSubject() override;
  CString GetBody() override;
};

class CArtSendEmailURL : public CArtSendEmail {
 public:
  using CArtSendEmail::CArtSendEmail;
  CString GetSubject() override;
  CString GetBody() override;
};

class CArtSendEmailEmail : public CArtSendEmail {
 public:
  using CArtSendEmail::CArtSendEmail;
  CString GetSubject() override;
  CString GetBody() override;
};

class CArtSendEmailMessage : public CArtSendEmail {
 public:
  using CArtSendEmail::CArtSendEmail;
  CString GetBody() override;
  // The participants line of a message as the message lists show it.
  static CString ParticipantsLine(QelDataMan::MArticleEx& message);
};

// The sender object of the article's type.
std::unique_ptr<CArtSendEmail> CreateArtSendEmail(QelDataMan::MArticleEx& article);

// Reads the article and mails it to the recipients (addresses separated by ";", ","
// or blanks); false when nothing was handed over.
bool SendArticleByEmail(QelDataMan::MManagerEx& man, long articleId, const CString& recipients);
