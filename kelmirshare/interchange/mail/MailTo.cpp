/*
 * Turns the stored recipients, subject and body into one mailto link and hands it to the shell.
 * Execute asks GetExec for the link, and GetExec runs every part through Escape. One part that
 * fails makes the whole link empty, and Execute then returns false without calling the shell.
 */
#include "kelmirshare/interchange/mail/MailTo.h"

#include <cstring>

#include "kelmirshare/foundation/WaitCursor.h"
#include "platform/shell/ShellOpen.h"
#include "platform/win/WindowUi.h"

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

bool CMailTo::Escape(const CString& text, CString& out, const char* keep, int limit) {
  static const char hex[] = "0123456789ABCDEF";
  const std::string bytes = text.ToUtf8();
  std::u16string result;
  for (unsigned char c : bytes) {
    // The test of c comes first because strchr also finds the zero that ends keep; without it a
    // zero byte would go out unescaped.
    if (IsUnreserved(c) || (c && std::strchr(keep, c))) {
      result += static_cast<char16_t>(c);
    } else {
      result += u'%';
      result += static_cast<char16_t>(hex[c >> 4]);
      result += static_cast<char16_t>(hex[c & 15]);
    }
    // Tested after each byte, so exactly limit characters still pass; on failure out keeps its old
    // value.
    if (static_cast<int>(result.size()) > limit) return false;
  }
  out = CString(result);
  return true;
}

CString CMailTo::GetExec() const {
  CString query;
  if (!m_body.IsEmpty()) {
    CString escaped;
    if (!Escape(m_body, escaped)) return CString();
    query += u"body=" + escaped + u"&";
  }
  if (!m_subject.IsEmpty()) {
    CString escaped;
    if (!Escape(m_subject, escaped)) return CString();
    query += u"subject=" + escaped;
  }
  CString to;
  int pos = 0;
  for (CString piece = m_recipients.Tokenize(u";, \t", pos); pos >= 0; piece = m_recipients.Tokenize(u";, \t", pos)) {
    piece.Trim();
    if (piece.IsEmpty()) continue;
    CString escaped;
    if (!Escape(piece, escaped, "@")) return CString();
    if (!to.IsEmpty()) to += u",";
    to += escaped;
  }
  if (query.IsEmpty() && to.IsEmpty()) return CString();
  return u"mailto:" + to + u"?" + query;
}

bool CMailTo::Execute() const {
  CWaitCursorScope wait;
  const CString link = GetExec();
  if (link.IsEmpty()) return false;
  HINSTANCE result = ShellExecuteW(GetActiveWindow(), u"open", link, nullptr, nullptr, SW_SHOWNORMAL);
  // ShellExecuteW reports success with a value above 32; lower values are error codes.
  return reinterpret_cast<intptr_t>(result) > 32;
}
