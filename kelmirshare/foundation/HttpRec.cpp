/*
 * Fetches web resources by GET over WinINet, in a blocking or an asynchronous mode, and holds
 * helpers for the online state, URL escaping, tag search and opening the browser. A request needs
 * the session from the constructor, then Open, then the header queries and Recv. In asynchronous
 * mode the callback hands over handles and results according to m_nStage and signals an event on
 * which the calling thread waits, so Open and Recv block there too, but NotifyCancel can end the
 * wait.
 */
#include "kelmirshare/foundation/HttpRec.h"

#include <cstdarg>
#include <mutex>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/shell/ShellOpen.h"
#include "platform/text/Codec.h"

#ifndef KELMIR_PRODUCT_VERSION
#error "KELMIR_PRODUCT_VERSION (the project version) is set by kelmirshare/Libraries-net.cmake"
#endif

// ---- CInetHandle -----------------------------------------------------------------------

CInetHandle& CInetHandle::operator=(HINTERNET h) {
  // The object owns its handle. Assigning the handle it already holds must do nothing, or Close
  // would end the one being kept.
  if (h != m_h) {
    Close();
    m_h = h;
  }
  return *this;
}

void CInetHandle::Close() {
  if (m_h) {
    InternetCloseHandle(m_h);
    m_h = nullptr;
  }
}

// ---- CHttpRec --------------------------------------------------------------------------

const char16_t* CHttpRec::AgentName() {
  // Built once and kept for the process, so the returned pointer stays valid.
  static const std::u16string name = u"Kelmir/" + kel::Utf8ToUtf16(KELMIR_PRODUCT_VERSION);
  return name.c_str();
}

// Without a url only the session is made, and Open can follow later.
CHttpRec::CHttpRec(LPCWSTR url, bool async) : m_bAsync(async), m_nStage(0) {
  OpenInternet(async);
  if (url) Open(url);
}

CHttpRec::CHttpRec(LPCWSTR url, int timeoutMs) : m_bAsync(false), m_nStage(0) {
  OpenInternet(false);
  if (!m_hInternet.IsEmpty()) {
    DWORD timeout = static_cast<DWORD>(timeoutMs);
    // Set on the session before Open, because the connection and request made from it afterwards
    // inherit these timeouts.
    InternetSetOptionW(m_hInternet, INTERNET_OPTION_CONTROL_SEND_TIMEOUT, &timeout, sizeof timeout);
    InternetSetOptionW(m_hInternet, INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
  }
  if (url) Open(url);
}

CHttpRec::~CHttpRec() {
  // Closed from the innermost handle outwards: the request comes from the connection, and the
  // connection from the session.
  m_hRequest.Close();
  m_hConnect.Close();
  m_hInternet.Close();
}

void CHttpRec::OpenInternet(bool async) {
  m_hInternet = InternetOpenW(AgentName(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr,
                              async ? INTERNET_FLAG_ASYNC : 0);
  if (async && !m_hInternet.IsEmpty()) InternetSetStatusCallbackW(m_hInternet, &CHttpRec::stAsyncCallback);
}

bool CHttpRec::Open(LPCWSTR url) {
  if (!url) return false;
  char16_t host[MAX_PATH] = {};
  char16_t path[MAX_PATH] = {};
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = 1;  // only the scheme's number is used
  parts.lpszHostName = host;
  parts.dwHostNameLength = MAX_PATH;
  parts.lpszUrlPath = path;  // with the query: the extra information is not asked for
  parts.dwUrlPathLength = MAX_PATH;
  if (!InternetCrackUrlW(url, 0, 0, &parts)) return false;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return false;
  // An https URL that names no port arrives here with port 443 and secure set; its path keeps the
  // query, as in "/a?b=1".
  return Open(host, path, parts.nPort, parts.nScheme == INTERNET_SCHEME_HTTPS, nullptr, nullptr);
}

bool CHttpRec::Open(LPCWSTR host, LPCWSTR path, INTERNET_PORT port, bool secure, LPCWSTR user, LPCWSTR password) {
  if (m_hInternet.IsEmpty()) return false;
  m_hRequest.Close();
  m_hConnect.Close();
  // The callback gets this pointer back as its context, so the object must stay at its address
  // while a request is under way.
  const DWORD_PTR context = reinterpret_cast<DWORD_PTR>(this);
  if (!m_bAsync) {
    m_hConnect = InternetConnectW(m_hInternet, host, port, user, password, INTERNET_SERVICE_HTTP, 0, context);
    if (m_hConnect.IsEmpty()) return false;
    const DWORD flags = INTERNET_FLAG_NO_UI | (secure ? INTERNET_FLAG_SECURE : 0);
    m_hRequest = HttpOpenRequestW(m_hConnect, u"GET", path, u"HTTP/1.1", nullptr, nullptr, flags, context);
    if (m_hRequest.IsEmpty()) return false;
    return HttpSendRequestW(m_hRequest, nullptr, 0, nullptr, 0) != FALSE;
  }
  // The old request is closed, so no completion of it can come any more; one it left
  // signalled (a read that was cancelled) must not end the waits of this one.
  m_eventComplete.ResetEvent();
  m_dwAsyncError = 0;
  // Each step's handle arrives through the callback. A call that fails at once brings
  // no callback, so it is not waited for.
  m_nStage = 1;
  if (!InternetConnectW(m_hInternet, host, port, user, password, INTERNET_SERVICE_HTTP, 0, context)) return false;
  WaitEvent();
  if (m_hConnect.IsEmpty()) return false;
  m_nStage = 2;
  if (!HttpOpenRequestW(m_hConnect, u"GET", path, u"HTTP/1.1", nullptr, nullptr, secure ? INTERNET_FLAG_SECURE : 0,
                        context))
    return false;
  WaitEvent();
  if (m_hRequest.IsEmpty()) return false;
  m_nStage = 3;
  // ERROR_IO_PENDING means the request is under way and its completion will be signalled; other
  // errors end the attempt here.
  if (!HttpSendRequestW(m_hRequest, nullptr, 0, nullptr, 0) && GetLastError() != ERROR_IO_PENDING) return false;
  WaitEvent();
  m_nStage = 4;
  return true;
}

// Returns the bytes read, 0 at the end of the body and -1 on failure. A null buffer is accepted
// only with size 0.
int CHttpRec::Recv(void* buffer, int size) {
  if (m_hRequest.IsEmpty() || size < 0 || (!buffer && size > 0)) return -1;
  if (!m_bAsync) {
    DWORD read = 0;
    if (!InternetReadFile(m_hRequest, buffer, static_cast<DWORD>(size), &read)) return -1;
    return static_cast<int>(read);
  }
  INTERNET_BUFFERSA buffers{};
  buffers.dwStructSize = sizeof buffers;
  buffers.lpvBuffer = buffer;
  buffers.dwBufferLength = static_cast<DWORD>(size);
  // Cleared before the read starts, since the callback may set it before the call returns.
  m_dwAsyncError = 0;
  if (!InternetReadFileExA(m_hRequest, &buffers, IRF_ASYNC, reinterpret_cast<DWORD_PTR>(this))) {
    if (GetLastError() != ERROR_IO_PENDING) return -1;
    if (!WaitEvent()) {
      // Cancelled while the read is pending: the read still holds `buffers` (on this
      // stack) and the caller's buffer; closing the request ends it before they go.
      m_hRequest.Close();
      return -1;
    }
    if (m_dwAsyncError != 0) return -1;  // the read failed: not the end of the body
  }
  // The read leaves the number of bytes it delivered in dwBufferLength, which held the buffer's
  // size before.
  return static_cast<int>(buffers.dwBufferLength);
}

std::string CHttpRec::RecvAll() {
  std::string all;
  // The extra byte holds the closing zero when a read fills all 1024.
  char block[1024 + 1];
  for (;;) {
    const int n = Recv(block, 1024);
    // Ends at the end of the body and on a failure alike; the text gathered so far is returned in
    // both cases.
    if (n <= 0) break;
    block[n] = 0;
    all += block;  // as a zero-terminated text
  }
  return all;
}

// Asks for a header as a number; -1 stands for no request or a header the answer lacks, such as a
// missing content length.
int CHttpRec::GetQueryInfoInt(DWORD infoLevel) {
  if (m_hRequest.IsEmpty()) return -1;
  DWORD value = 0, size = sizeof value;
  if (!HttpQueryInfoW(m_hRequest, infoLevel | HTTP_QUERY_FLAG_NUMBER, &value, &size, nullptr)) return -1;
  return static_cast<int>(value);
}

int CHttpRec::GetHttpStatus() { return GetQueryInfoInt(HTTP_QUERY_STATUS_CODE); }

int CHttpRec::GetConentLength() { return GetQueryInfoInt(HTTP_QUERY_CONTENT_LENGTH); }

CString CHttpRec::GetContentType() {
  if (m_hRequest.IsEmpty()) return CString();
  char16_t text[256] = {};
  // The size is in bytes: 512 for the 256 characters.
  DWORD size = sizeof text;
  if (!HttpQueryInfoW(m_hRequest, HTTP_QUERY_CONTENT_TYPE, text, &size, nullptr)) return CString();
  return CString(text);
}

bool CHttpRec::GetLastModif(SYSTEMTIME& time) {
  if (m_hRequest.IsEmpty()) return false;
  DWORD size = sizeof time;
  return HttpQueryInfoW(m_hRequest, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &time, &size, nullptr) !=
         FALSE;
}

// The session stays open, so Open can be called again.
void CHttpRec::Close() {
  m_hRequest.Close();
  m_hConnect.Close();
}

void CHttpRec::NotifyCancel() { m_eventCancel.SetEvent(); }

// True only for a completion. If both events are signalled, the lower index wins, so a finished
// step counts even when a cancel came with it.
bool CHttpRec::WaitEvent() {
  const HANDLE events[2] = {m_eventComplete, m_eventCancel};
  return WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0;
}

void CALLBACK CHttpRec::stAsyncCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD infoLength) {
  // Passes the notification on to the object given as context; one without a context is dropped.
  if (context) reinterpret_cast<CHttpRec*>(context)->AsyncCallBack(status, info, infoLength);
}

void CHttpRec::AsyncCallBack(DWORD status, LPVOID info, DWORD) {
  const int stage = m_nStage;
  if ((stage == 1 || stage == 2) && status == INTERNET_STATUS_HANDLE_CREATED && info) {
    const HINTERNET h = reinterpret_cast<HINTERNET>(static_cast<INTERNET_ASYNC_RESULT*>(info)->dwResult);
    (stage == 1 ? m_hConnect : m_hRequest) = h;
    m_eventComplete.SetEvent();
  } else if ((stage == 3 || stage == 4) && status == INTERNET_STATUS_REQUEST_COMPLETE) {
    const auto* result = static_cast<INTERNET_ASYNC_RESULT*>(info);
    // A zero dwResult means failure. If it brings no error code, a general one is put in, so that
    // m_dwAsyncError is 0 only when the step succeeded.
    m_dwAsyncError = result && !result->dwResult ? (result->dwError ? result->dwError : ERROR_INTERNET_INTERNAL_ERROR) : 0;
    m_eventComplete.SetEvent();
  }
}

bool CHttpRec::IsOnline() {
  DWORD flags = 0;
  if (InternetGetConnectedState(&flags, 0)) return true;
  return !InetIsOffline(0);
}

// ---- Online state, escaping, tags, browser ---------------------------------------------

bool KelmirGoOnline() {
  DWORD flags = 0;
  if (InternetGetConnectedState(&flags, 0)) return true;
  // Unlike IsOnline, which only asks for the state, this tries to bring up a connection.
  return InternetAttemptConnect(0) == ERROR_SUCCESS;
}

CString URLEscape(LPCWSTR text) {
  static const char16_t kHex[] = u"0123456789abcdef";
  constexpr size_t kMaxLength = 2047;
  std::u16string out;
  if (!text) return CString();
  // Works on the UTF-8 bytes, so a character outside ASCII becomes several escapes: U+00E9 gives
  // "%c3%a9". A percent sign counts as safe, which leaves text that is already escaped unchanged.
  for (unsigned char c : kel::Utf16ToUtf8(text)) {
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      (c != 0 && std::char_traits<char>::find("!'()*-./:_~%", 12, static_cast<char>(c)));
    // Stops before the first piece that would pass the limit, so a three-character escape is never
    // cut.
    if (out.size() + (safe ? 1 : 3) > kMaxLength) break;
    if (safe) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return CString(out);
}

// Looks for the names in order, each in a later tag than the one before, and takes the text
// between the last matched tag and the next one. With names "tr" and "td", that is the text of the
// first cell after the first row tag. The result is true in every case; an empty value means
// nothing was found. Exactly count pointers to char16_t text must follow.
bool CHTMLTagFind::FindTagValue(LPCWSTR html, CString& value, int count, ...) {
  value.Empty();
  std::vector<std::u16string_view> names;
  va_list args;
  va_start(args, count);
  for (int i = 0; i < count; ++i) {
    const char16_t* name = va_arg(args, const char16_t*);
    names.emplace_back(name ? name : u"");
  }
  va_end(args);
  if (!html || names.empty()) return true;
  const std::u16string_view text(html);
  size_t matched = 0;
  for (size_t lt = text.find('<'); lt != std::u16string_view::npos; lt = text.find('<', lt + 1)) {
    size_t at = lt + 1;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    const std::u16string_view name = names[matched];
    // Only the first characters of the tag are compared, without regard to case, so a name may go
    // on into the attributes; a null name, taken as empty, matches the next tag.
    if (kel::CompareNoCase(text.substr(at, name.size()), name) != 0) continue;
    if (++matched < names.size()) continue;
    const size_t open = text.find('>', at + name.size());
    if (open == std::u16string_view::npos) return true;
    const size_t close = text.find('<', open + 1);
    if (close == std::u16string_view::npos) return true;
    if (close > open + 1) value = CString(text.substr(open + 1, close - open - 1));
    return true;
  }
  return true;
}

namespace {

// The browser program registered for http URLs, as far as it names an ".exe": looked
// up until it is known, then kept for the process.
CString BrowserProgram() {
  static std::mutex m;
  static CString known;
  std::lock_guard<std::mutex> lock(m);
  if (!known.IsEmpty()) return known;
  std::u16string command;
  if (kel::RegQueryText(HKEY_CLASSES_ROOT, u"http\\shell\\open\\command", nullptr, &command) != ERROR_SUCCESS)
    return CString();
  CString program(command);
  program.Trim(u' ');
  program.TrimLeft(u'"');
  program.MakeLower();
  const int exe = program.Find(u".exe");
  if (exe < 0) return CString();
  // Cuts off the arguments: a command "C:\B\b.exe" in quotes followed by "%1" becomes c:\b\b.exe,
  // as ".exe" is found at 6 and 10 characters are kept.
  known = program.Left(exe + 4);
  return known;
}

}  // namespace

bool UrlNewWndLaunch::ShowURL(LPCWSTR url) {
  // Only web links are opened: a URL may come from an article, a mail or a server.
  if (!url || !kel::IsWebLink(url)) return false;
  const CString browser = BrowserProgram();
  HINSTANCE result;
  if (!browser.IsEmpty()) {
    // The URL goes to the browser as one argument, whatever quotes or blanks it holds.
    const std::u16string argument = kel::QuoteCommandLineArgument(url);
    result = ShellExecuteW(nullptr, nullptr, browser, argument.c_str(), nullptr, SW_SHOWNORMAL);
  } else {
    // With no browser program known, the URL itself is opened and the system picks its handler.
    result = ShellExecuteW(nullptr, nullptr, url, nullptr, nullptr, SW_SHOWNORMAL);
  }
  // ShellExecuteW reports success by a value above 32; smaller ones are error codes.
  return reinterpret_cast<INT_PTR>(result) > 32;
}
