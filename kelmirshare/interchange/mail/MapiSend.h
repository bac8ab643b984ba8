// Handing a mail to the user's mail program.
//
// wMapi::CMapiSendMail collects a subject, a text, recipients and file attachments.
// Its Send has two roads on this system:
// - with the compose dialog: the desktop's mail composer (xdg-email) is started with
//   the subject, the body, the attachments and the recipients, and the call waits for
//   it to take them;
// - without a dialog: the mail is written as an RFC 5322 / MIME message (UTF-8 text,
//   RFC 2047 subject and names, base64 attachments with their names) and piped to the
//   sendmail interface: the command of the setting "Options"/"SendmailCommand", by
//   default "/usr/sbin/sendmail -t -i" where that program exists. The command is split
//   at blanks and started directly (no shell); recipients travel only in the message's
//   header (-t), never on the command line.
//
// CMapiSendMailApp hands the same collection to the mail bridge, the program
// "sendmail" in the program folder, through a named file mapping and a named event
// (kel::mail::BuildBridgeBlock gives the block). Each hand-over uses a name of its
// own (the caller's name, the process id and a counter): an existing mapping of that
// name is refused, so two hand-overs never share a block. The block is UTF-8 (both
// ends are this system's). Line breaks in one-line items (subject, names) become
// blanks; a file path holding a line break is refused. Send is true only when the
// bridge took the block within 10 s.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/text/CString.h"
#include "platform/win/WinTypes.h"

namespace wMapi {

class CMapiSendMail {
 public:
  // (address with "SMTP:", display name) and (file path, display file name).
  typedef std::vector<std::pair<CString, CString>> CRecipients;
  typedef std::vector<std::pair<CString, CString>> CAttachments;

  CMapiSendMail() = default;
  CMapiSendMail(const CMapiSendMail&) = default;
  CMapiSendMail& operator=(const CMapiSendMail&) = default;
  virtual ~CMapiSendMail() = default;

  void SetSubject(const CString& subject) { m_subject = subject; }
  const CString& GetSubject() const { return m_subject; }
  void SetText(const CString& text) { m_text = text; }
  void AddText(const CString& text) { m_text += text; }
  const CString& GetText() const { return m_text; }

  // Ignored for an empty address; "SMTP:" (exactly, with case) is put in front when
  // the address lacks it.
  void AddRecipient(const CString& address, const char16_t* name = nullptr);
  // Splits at ";", "," and blanks and adds each trimmed piece without a name.
  void SetRecipients(const char16_t* list);
  const CRecipients& GetRecipients() const { return m_recipients; }

  // A missing or empty name takes the path's file name.
  void AddAttach(const CString& path, const char16_t* name = nullptr);
  void AddAttach(const CAttachments& attachments);
  const CAttachments& GetAttach() const { return m_attachments; }

  // Sends the mail: silent true pipes it to the sendmail interface, false opens the
  // desktop's composer. parent changes nothing here. False when the road is missing,
  // the message cannot be made (an unreadable attachment, a malformed address) or the
  // program reports failure.
  bool Send(bool silent = false, HWND parent = nullptr) const;

 protected:
  CString m_subject;
  CString m_text;
  CRecipients m_recipients;
  CAttachments m_attachments;
};

}  // namespace wMapi

struct CMapiSendMailApp : public wMapi::CMapiSendMail {
  CMapiSendMailApp() = default;
  CMapiSendMailApp(const CMapiSendMailApp&) = default;
  CMapiSendMailApp& operator=(const CMapiSendMailApp&) = default;
  ~CMapiSendMailApp() override = default;

  void SetError(const CString& error) { m_error = error; }
  const CString& GetError() const { return m_error; }

  // Hands the mail to the bridge under a block name made from name; see the header.
  // When the bridge cannot be started the error text is shown (when not empty).
  bool Send(const CString& name) const;

  // The line count of a text as the block writes it: "0" when empty, else the number
  // of line feeds plus one.
  static CString GetLines(const CString& text);

  // How long Send waits for the bridge to take the block.
  static constexpr DWORD kHandOverWaitMs = 10000;

 protected:
  CString m_error;
};

namespace kel::mail {

// The bridge block of a mail (UTF-8, items separated by line feeds, no terminating
// zero here): the event name, the error's line count and lines, the subject (always
// one line, empty when there is none), the text's line count and lines, a pair of lines
// per recipient (address with "SMTP:", name or the bare address) and per attachment
// (path, display name). Line breaks in the subject and the names become blanks. False
// (and nothing built) when a path holds a line break or begins with "SMTP:".
bool BuildBridgeBlock(const CMapiSendMailApp& mail, const CString& eventName, std::string& block);

// Reads a block back; false when it is malformed (counts that are not numbers or
// run past the end, a recipient or attachment line without its pair).
bool ParseBridgeBlock(const std::string& block, CMapiSendMailApp& mail, CString& eventName);

// The RFC 5322 / MIME message of a mail, lines ending in "\n". False, with a reason,
// when an address is malformed or an attachment cannot be read.
bool ComposeMessage(const wMapi::CMapiSendMail& mail, std::string& message, CString& reason);

// The sendmail command in force, split into its words (empty: none).
std::vector<std::string> SendmailCommand();

// Starts the command and writes the message to its standard input; true when the
// command ended with exit code 0.
bool PipeToProgram(const std::vector<std::string>& command, const std::string& message);

}  // namespace kel::mail
