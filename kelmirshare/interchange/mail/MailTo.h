// A "mailto:" link built from a subject and a body and opened with the user's mail
// program through the shell.
//
// Every part is percent-encoded as RFC 6068 asks: the text as UTF-8, every byte but
// the unreserved characters (letters, digits, "-", ".", "_", "~") as %XX, so a body
// holding "&", "=", "%" or "#" can neither add fields to the link nor change itself.
// Recipients (split at ";", "," and blanks) stand between "mailto:" and "?", each
// encoded the same way except its "@". An encoded part longer than 1024 characters
// cannot be sent this way: the link is then empty.
#pragma once

#include "platform/text/CString.h"

class CMailTo {
 public:
  CMailTo() = default;
  CMailTo(const CMailTo&) = default;
  CMailTo& operator=(const CMailTo&) = default;
  ~CMailTo() = default;

  void SetRecipients(const char16_t* recipients) { m_recipients = recipients; }
  void SetSubject(const char16_t* subject) { m_subject = subject; }
  void SetBody(const char16_t* body) { m_body = body; }

  // Opens the link with the shell's "open" verb, the wait cursor shown meanwhile; false
  // when there is nothing to send, a part is too long, or the shell refused.
  bool Execute() const;

  // The link: "mailto:" recipients "?" then "body=<body>&" and "subject=<subject>"
  // for the parts that are set; "" when nothing is set or a part cannot be encoded.
  CString GetExec() const;

  // The RFC 6068 percent-encoding of text (UTF-8); keep lists further characters
  // left as they are. False when the result would pass limit characters.
  static bool Escape(const CString& text, CString& out, const char* keep = "", int limit = 1024);

 private:
  CString m_recipients;
  CString m_subject;
  CString m_body;
};
