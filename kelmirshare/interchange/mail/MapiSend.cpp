/*
 * Sends a mail by one of three routes. A silent Send composes a MIME message and pipes it to a
 * sendmail-style command, while a Send that is not silent hands the parts to the desktop's
 * composer. The application variant writes the mail as a block of lines into named shared memory,
 * starts a bridge program and waits for its event; ParseBridgeBlock turns such a block back into a
 * mail. Recipients carry an "SMTP:" prefix throughout: both senders cut it off, and the bridge
 * block uses it to tell recipients from attachments.
 */
#include "kelmirshare/interchange/mail/MapiSend.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/Base64.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/ShellUtils.h"
#include "platform/kernel/Kernel.h"
#include "platform/paths/FileIO.h"
#include "platform/shell/ShellRun.h"

extern char** environ;

namespace wMapi {

void CMapiSendMail::AddRecipient(const CString& address, const char16_t* name) {
  if (address.IsEmpty()) return;
  CString full = address;
  if (full.Left(5) != u"SMTP:") full = u"SMTP:" + full;
  m_recipients.emplace_back(full, CString(name ? name : u""));
}

// Tokenize sets start to -1 once the list is used up, which ends the loop. A blank separates too,
// so a list with display names such as "Ann Lee" would fall apart into two recipients; only bare
// addresses belong here.
void CMapiSendMail::SetRecipients(const char16_t* list) {
  const CString text(list ? list : u"");
  int start = 0;
  for (CString chunk = text.Tokenize(u";, ", start); start >= 0; chunk = text.Tokenize(u";, ", start)) {
    chunk.Trim();
    AddRecipient(chunk);
  }
}

void CMapiSendMail::AddAttach(const CString& path, const char16_t* name) {
  CString display(name ? name : u"");
  if (display.IsEmpty()) display = CFile(path).GetNameWithouPath();
  m_attachments.emplace_back(path, display);
}

// Pairs are taken as they stand, without the display name fallback of the other overload;
// ComposeMessage derives a missing name from the path itself.
void CMapiSendMail::AddAttach(const CAttachments& attachments) {
  m_attachments.insert(m_attachments.end(), attachments.begin(), attachments.end());
}

namespace {

CString BareAddress(const CString& address) {
  CString bare = address;
  bare.Replace(u"SMTP:", u"");
  return bare;
}

// The desktop's composer: xdg-email with the parts as separate arguments.
bool SendWithComposer(const CMapiSendMail& mail) {
  kel::shell::Launcher& launcher = kel::shell::GetLauncher();
  const std::string program = launcher.FindProgram("xdg-email");
  if (program.empty()) return false;
  std::vector<std::string> args{"--utf8"};
  if (!mail.GetSubject().IsEmpty()) {
    args.push_back("--subject");
    args.push_back(mail.GetSubject().ToUtf8());
  }
  if (!mail.GetText().IsEmpty()) {
    args.push_back("--body");
    args.push_back(mail.GetText().ToUtf8());
  }
  for (const auto& a : mail.GetAttach()) {
    args.push_back("--attach");
    args.push_back(kel::ToPosixPath(a.first));
  }
  for (const auto& r : mail.GetRecipients()) {
    // Only the address goes to the composer; display names are not passed on.
    const std::string address = BareAddress(r.first).ToUtf8();
    // An address that would pass for an option is no address.
    if (address.empty() || address[0] == '-') return false;
    args.push_back(address);
  }
  // Starts as a failure, so that an exit code that was never filled in does not count as success.
  int exitCode = -1;
  return launcher.Start(program, args, true, &exitCode) && exitCode == 0;
}

}  // namespace

bool CMapiSendMail::Send(bool silent, HWND) const {
  // The window handle is not used on either route. The silent route needs a configured or
  // installed sendmail command and fails without one; it does not fall back to the composer.
  if (!silent) return SendWithComposer(*this);
  const std::vector<std::string> command = kel::mail::SendmailCommand();
  if (command.empty()) return false;
  std::string message;
  CString reason;
  if (!kel::mail::ComposeMessage(*this, message, reason)) return false;
  return kel::mail::PipeToProgram(command, message);
}

}  // namespace wMapi

// ---------------------------------------------------------------------------
// The bridge hand-over.

CString CMapiSendMailApp::GetLines(const CString& text) {
  // The count has to match what SplitLines makes of the text: "a\nb" is 2, and "a\n" is also 2
  // because an empty last line follows the line feed. Empty text is 0, and BuildBridgeBlock then
  // writes no line for it at all.
  if (text.IsEmpty()) return CString(u"0");
  int lines = 1;
  for (int i = 0; i < text.GetLength(); ++i)
    if (text[i] == u'\n') ++lines;
  CString out;
  out.Format(u"%d", lines);
  return out;
}

bool CMapiSendMailApp::Send(const CString& name) const {
  // Process id and counter together keep the names of simultaneous hand-overs apart, across
  // processes and threads.
  static std::atomic<unsigned> counter{0};
  CString blockName;
  blockName.Format(u"%s.%u.%u", name.GetString(), static_cast<unsigned>(GetCurrentProcessId()), ++counter);
  const CString eventName = blockName + u"Event";
  std::string block;
  if (!kel::mail::BuildBridgeBlock(*this, eventName, block)) return false;
  // The zero ends the text inside the mapping and is counted in its size. ParseBridgeBlock reads
  // to the end of the string it gets, so the zero must not be part of what it is given.
  block.push_back('\0');

  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      static_cast<DWORD>(block.size()), blockName);
  if (!mapping) return false;
  // An existing name still yields a valid handle, to somebody else's block, and only the last
  // error tells. It must be read before any other call can change it.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mapping);
    return false;
  }
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, block.size());
  if (!view) {
    CloseHandle(mapping);
    return false;
  }
  std::memcpy(view, block.data(), block.size());
  UnmapViewOfFile(view);

  // The event must exist before the bridge starts, or the bridge could look for it too early. It
  // is auto-reset and starts unsignalled.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, eventName);
  if (!event) {
    CloseHandle(mapping);
    return false;
  }
  // The bridge sends after the hand-over; when sending fails there (exit code 1) the
  // user is told, not only the bridge's standard error.
  const std::u16string error(m_error.GetString());
  // The error text is captured by value because the callback can run after this method has
  // returned and the mail object is gone.
  const bool started = kel::StartAppProgramWatched(u"sendmail", {blockName}, [error](int exitCode) {
    if (exitCode == 1 && !error.empty()) ShowInfo(error.c_str());
  });
  bool taken = false;
  if (!started) {
    if (!m_error.IsEmpty()) ShowInfo(m_error.GetString());
  } else {
    // The mapping handle stays open during the wait, since the named block could vanish before the
    // bridge has opened it. False after a timeout means only that the hand-over was not confirmed;
    // the started program is not stopped.
    taken = WaitForSingleObject(event, kHandOverWaitMs) == WAIT_OBJECT_0;
  }
  CloseHandle(event);
  CloseHandle(mapping);
  return taken;
}

namespace kel::mail {

namespace {

// One-line items: line breaks become blanks.
CString OneLine(CString text) {
  text.Replace(u'\r', u' ');
  text.Replace(u'\n', u' ');
  return text;
}

// The line feed goes before an item, not after it, so the block has no empty line at its end. The
// first item must not be empty, or the separator after it would be missing.
void AddItem(std::string& block, const CString& text) {
  if (!block.empty()) block += '\n';
  block += text.ToUtf8();
}

// Returns at least one line, even for an empty block, which is why ParseBridgeBlock may read the
// first line without a check.
std::vector<std::string> SplitLines(const std::string& block) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = block.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(block.substr(start));
      return lines;
    }
    lines.push_back(block.substr(start, nl - start));
    start = nl + 1;
  }
}

bool ReadCount(const std::string& line, size_t& count) {
  // Nine digits at most keep the value within 999999999, so the multiplication below cannot
  // overflow.
  if (line.empty() || line.size() > 9) return false;
  count = 0;
  for (char c : line) {
    if (c < '0' || c > '9') return false;
    count = count * 10 + static_cast<size_t>(c - '0');
  }
  return true;
}

// count lines from position i joined by line feeds.
bool ReadLines(const std::vector<std::string>& lines, size_t& i, size_t count, CString& out) {
  // Comparing with the remaining lines avoids the overflow that i + count could have. It needs i
  // to be no larger than the number of lines, which the callers ensure by checking before they
  // advance.
  if (count > lines.size() - i) return false;
  std::string text;
  for (size_t k = 0; k < count; ++k) {
    if (k) text += '\n';
    text += lines[i++];
  }
  out = CString::FromUtf8(text);
  return true;
}

}  // namespace

// The order of items is the format: event name, error line count and error, subject, text line
// count and text, then pairs for recipients and after them pairs for attachments. Any change here
// must be made in ParseBridgeBlock as well.
bool BuildBridgeBlock(const CMapiSendMailApp& mail, const CString& eventName, std::string& block) {
  // A path cannot be flattened by OneLine as other items are, because it would then name another
  // file. One with a line break would shift all later lines, and one starting with "SMTP:" would
  // be read back as a recipient, so both are refused.
  for (const auto& a : mail.GetAttach()) {
    if (a.first.FindOneOf(u"\r\n") >= 0 || a.first.Left(5) == u"SMTP:") return false;
  }
  block.clear();
  AddItem(block, eventName);
  AddItem(block, CMapiSendMailApp::GetLines(mail.GetError()));
  if (!mail.GetError().IsEmpty()) AddItem(block, mail.GetError());
  AddItem(block, OneLine(mail.GetSubject()));
  AddItem(block, CMapiSendMailApp::GetLines(mail.GetText()));
  if (!mail.GetText().IsEmpty()) AddItem(block, mail.GetText());
  for (const auto& r : mail.GetRecipients()) {
    AddItem(block, OneLine(r.first));
    CString name = r.second;
    // A pair needs its second line, so a missing name is filled with the bare address.
    // ParseBridgeBlock compares the two and restores the empty name.
    if (name.IsEmpty()) {
      name = r.first;
      name.Replace(u"SMTP:", u"");
    }
    AddItem(block, OneLine(name));
  }
  for (const auto& a : mail.GetAttach()) {
    AddItem(block, a.first);
    AddItem(block, OneLine(a.second));
  }
  return true;
}

// The mail is reset first and filled while reading, so after false it may hold the parts read up
// to the error.
bool ParseBridgeBlock(const std::string& block, CMapiSendMailApp& mail, CString& eventName) {
  mail = CMapiSendMailApp();
  const std::vector<std::string> lines = SplitLines(block);
  size_t i = 0;
  size_t count = 0;
  eventName = CString::FromUtf8(lines[i++]);
  CString text;
  if (i >= lines.size() || !ReadCount(lines[i++], count) || !ReadLines(lines, i, count, text)) return false;
  mail.SetError(text);
  if (i >= lines.size()) return false;
  mail.SetSubject(CString::FromUtf8(lines[i++]));
  if (i >= lines.size() || !ReadCount(lines[i++], count) || !ReadLines(lines, i, count, text)) return false;
  mail.SetText(text);
  bool attachments = false;
  while (i < lines.size()) {
    if (i + 1 >= lines.size()) return false;
    const CString first = CString::FromUtf8(lines[i]);
    const CString second = CString::FromUtf8(lines[i + 1]);
    i += 2;
    if (!attachments && first.Left(5) == u"SMTP:") {
      mail.AddRecipient(first, second == first.Mid(5) ? u"" : second.GetString());
    } else {
      attachments = true;
      mail.AddAttach(wMapi::CMapiSendMail::CAttachments{{first, second}});
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// The MIME message.

namespace {

bool IsPlainAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// The text as RFC 2047 encoded words (UTF-8, base64), each at most 75 characters,
// never splitting a character; plain printable ASCII without "=?" stays as it is.
std::string EncodeWords(const CString& text) {
  const std::string utf8 = OneLine(text).ToUtf8();
  if (IsPlainAscii(utf8) && utf8.find("=?") == std::string::npos) return utf8;
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    // 45 bytes give 60 base64 characters, and the 12 characters around them make 72. The next line
    // steps back from UTF-8 continuation bytes: with thirty two-byte letters, position 45 lies
    // inside a letter, so the first word takes 44 bytes and the second the other 16.
    size_t end = std::min(utf8.size(), i + 45);
    while (end < utf8.size() && end > i && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    // A line feed and a blank fold the header, and readers drop the white space between adjacent
    // encoded words, so the text joins up again.
    if (!out.empty()) out += "\n ";
    out += "=?UTF-8?B?" + Base64Encode(utf8.data() + i, static_cast<int>(end - i)) + "?=";
    i = end;
  }
  return out;
}

// A display name as a quoted string (printable ASCII) or encoded words.
std::string DisplayName(const CString& name) {
  const std::string utf8 = OneLine(name).ToUtf8();
  if (IsPlainAscii(utf8) && utf8.find("=?") == std::string::npos) {
    std::string quoted = "\"";
    for (char c : utf8) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    return quoted + "\"";
  }
  return EncodeWords(name);
}

// An address fit for a header: printable ASCII without blanks, quotes, angle
// brackets, commas, semicolons or parentheses, with an "@" neither first nor last.
bool IsSoundAddress(const std::string& a) {
  if (a.empty() || a[0] == '-') return false;
  for (unsigned char c : a)
    if (c <= 0x20 || c > 0x7E || std::strchr("\"<>,;()[]\\", c)) return false;
  size_t at = a.find('@');
  // An address without "@" passes as a local user name: "root" is accepted, "@host" and "user@"
  // are not.
  return at == std::string::npos || (at > 0 && at + 1 < a.size());
}

// 57 bytes make exactly 76 base64 characters, the MIME limit for a line. As 57 is a multiple of 3,
// padding can occur only in the last line.
std::string Base64Lines(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 57) {
    const size_t n = std::min<size_t>(57, bytes.size() - i);
    out += Base64Encode(reinterpret_cast<const BYTE*>(bytes.data() + i), static_cast<int>(n));
    out += '\n';
  }
  return out;
}

// A file name parameter: a quoted string for printable ASCII, RFC 2231 otherwise.
std::string NameParameter(const char* param, const CString& name) {
  const std::string utf8 = OneLine(name).ToUtf8();
  if (IsPlainAscii(utf8)) {
    std::string quoted;
    for (char c : utf8) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    return std::string(param) + "=\"" + quoted + "\"";
  }
  static const char hex[] = "0123456789ABCDEF";
  std::string encoded;
  // The bytes are read as unsigned so that the shift yields an index from 0 to 15. A name "é.txt"
  // becomes UTF-8''%C3%A9.txt.
  for (unsigned char c : utf8) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr("-._~", c)) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  return std::string(param) + "*=UTF-8''" + encoded;
}

std::string DateHeader() {
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t now = time(nullptr);
  struct tm t{};
  localtime_r(&now, &t);
  // The sign is taken before the offset is made positive, so that hours and minutes print without
  // one: -12600 seconds are -210 minutes and give "-0330".
  long offset = t.tm_gmtoff / 60;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[t.tm_wday], t.tm_mday,
                months[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, sign, offset / 60, offset % 60);
  return buf;
}

}  // namespace

// Addresses and files are checked and read before anything is added to the message, so on failure
// the message is empty and the reason is set.
bool ComposeMessage(const wMapi::CMapiSendMail& mail, std::string& message, CString& reason) {
  message.clear();
  std::string to;
  for (const auto& r : mail.GetRecipients()) {
    CString bare = r.first.Mid(5);
    const std::string address = bare.ToUtf8();
    if (!IsSoundAddress(address)) {
      reason = u"malformed address: " + OneLine(bare);
      return false;
    }
    if (!to.empty()) to += ",\n ";
    to += r.second.IsEmpty() ? address : DisplayName(r.second) + " <" + address + ">";
  }
  std::vector<std::pair<std::string, std::string>> files;  // (name parameter source, bytes)
  std::vector<CString> names;
  for (const auto& a : mail.GetAttach()) {
    std::string bytes;
    if (!kel::ReadWholeFile(kel::ToPosixPath(a.first), &bytes)) {
      reason = u"cannot read " + a.first;
      return false;
    }
    files.emplace_back(std::string(), std::move(bytes));
    names.push_back(a.second.IsEmpty() ? CFile(a.first).GetNameWithouPath() : a.second);
  }
  // Recipients reach the sending program only through this header, not as arguments, so the
  // command has to take them from the message, as sendmail does with -t.
  if (!to.empty()) message += "To: " + to + "\n";
  message += "Subject: " + EncodeWords(mail.GetSubject()) + "\n";
  message += "Date: " + DateHeader() + "\n";
  message += "MIME-Version: 1.0\n";
  // Base64 keeps long lines and non-ASCII text intact in transit. The same part serves as the
  // whole body or as the first part of a multipart message.
  const std::string textPart = "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: base64\n\n" +
                               Base64Lines(mail.GetText().ToUtf8());
  if (files.empty()) {
    message += textPart;
    return true;
  }
  // A boundary that no base64 line and no header can hold.
  char boundary[64];
  std::snprintf(boundary, sizeof boundary, "=_kelmir_%lx_%lx", static_cast<unsigned long>(getpid()),
                static_cast<unsigned long>(time(nullptr)));
  message += std::string("Content-Type: multipart/mixed; boundary=\"") + boundary + "\"\n\n";
  message += std::string("--") + boundary + "\n" + textPart;
  for (size_t i = 0; i < files.size(); ++i) {
    message += std::string("--") + boundary + "\n";
    message += "Content-Type: application/octet-stream; " + NameParameter("name", names[i]) + "\n";
    message += "Content-Transfer-Encoding: base64\n";
    message += "Content-Disposition: attachment; " + NameParameter("filename", names[i]) + "\n\n";
    message += Base64Lines(files[i].second);
  }
  message += std::string("--") + boundary + "--\n";
  return true;
}

std::vector<std::string> SendmailCommand() {
  CString setting = ReadAppString(u"Options", u"SendmailCommand");
  setting.Trim();
  std::string text = setting.ToUtf8();
  if (text.empty()) {
    if (access("/usr/sbin/sendmail", X_OK) != 0) return {};
    text = "/usr/sbin/sendmail -t -i";
  }
  // Words are split at blanks and tabs with no quoting, so neither the program path nor an
  // argument can contain a blank.
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// True means that the program took the whole message and exited with 0. The first word of the
// command must be a path, because posix_spawn does not search PATH.
bool PipeToProgram(const std::vector<std::string>& command, const std::string& message) {
  if (command.empty()) return false;
  // A socket pair rather than a pipe: a program that ends early gives an error on
  // send (MSG_NOSIGNAL), never a SIGPIPE to this process.
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both sockets close on exec, but the duplicate made as standard input stays open, so the child
  // holds just the end it reads from.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& w : command) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up the child's end: while it stayed open here, a send to a program that
  // has already ended could block instead of failing.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return false;
  }
  bool written = true;
  size_t done = 0;
  while (done < message.size()) {
    // One send may take only part of the message, hence the running position.
    ssize_t n = send(fds[0], message.data() + done, message.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // This gives the program its end of input; without it both sides would wait for each other in
  // waitpid below.
  shutdown(fds[0], SHUT_WR);
  close(fds[0]);
  int status = 0;
  // The child is awaited even after a failed write, so that it does not remain as a zombie.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kel::mail
