// The system's HTTP client (GET requests over WinINet, synchronous or asynchronous with
// a cancel from another thread), the online checks, URL escaping for query values, a
// tag value finder for fetched HTML, and opening a URL in the user's browser.
// Failures are answers (false, -1, an empty text), never exceptions.
#pragma once

#include <atomic>
#include <string>

#include "kelmirshare/foundation/Sync.h"
#include "platform/text/CString.h"
#include "platform/wininet/WinInet.h"

// Owns one WinINet handle (null when empty) and closes it when replaced or destroyed.
class CInetHandle {
 public:
  CInetHandle() = default;
  ~CInetHandle() { Close(); }
  CInetHandle(const CInetHandle&) = delete;
  CInetHandle& operator=(const CInetHandle&) = delete;

  // Takes the handle, closing the one held before (unless it is the same).
  CInetHandle& operator=(HINTERNET h);
  operator HINTERNET() const { return m_h; }  // NOLINT(google-explicit-constructor)
  bool IsEmpty() const { return m_h == nullptr; }
  void Close();

 private:
  HINTERNET m_h = nullptr;
};

class CHttpRec {
 public:
  // The agent name sent with every request: "Kelmir/" and the product version.
  static const char16_t* AgentName();

  // Opens the internet handle with the user's proxy settings; in asynchronous mode
  // with the status callback. Opens the URL when one is given.
  explicit CHttpRec(LPCWSTR url = nullptr, bool async = false);
  // A synchronous handle whose send and receive time-outs are timeoutMs; opens the URL
  // when one is given.
  CHttpRec(LPCWSTR url, int timeoutMs);
  // Closes the request, connection and internet handles.
  virtual ~CHttpRec();
  CHttpRec(const CHttpRec&) = delete;
  CHttpRec& operator=(const CHttpRec&) = delete;

  // Sends a GET request for an http or https URL (path and query); false for another
  // scheme, a null URL, a URL that does not split, or a request that could not be sent.
  bool Open(LPCWSTR url);
  // Reads up to size bytes of the body (the whole buffer unless the body ends first):
  // the number read, 0 at the end of the body, -1 on failure or when cancelled.
  int Recv(void* buffer, int size);
  // The rest of the body, read in blocks of 1024 bytes until Recv answers 0 or -1; each
  // block is appended as a zero-terminated text (a zero byte ends its block).
  std::string RecvAll();
  // The response's status code and Content-Length; -1 when not available.
  int GetHttpStatus();
  int GetConentLength();
  // The Content-Type header (at most 255 characters); empty when not available.
  CString GetContentType();
  // The Last-Modified header as a time in UTC; false when not available.
  bool GetLastModif(SYSTEMTIME& time);
  // Closes the request and the connection; the internet handle stays for the next Open.
  void Close();
  // Ends the current or next wait of an asynchronous request; any thread may call it.
  void NotifyCancel();

  // False only when no connection exists and the browser is in offline mode.
  static bool IsOnline();
  // The status callback of asynchronous handles; context is the CHttpRec.
  static void CALLBACK stAsyncCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                                       DWORD infoLength);

 protected:
  // Connects to host:port and sends the GET request for path.
  bool Open(LPCWSTR host, LPCWSTR path, INTERNET_PORT port, bool secure, LPCWSTR user, LPCWSTR password);
  // A header as a number, -1 when not available.
  int GetQueryInfoInt(DWORD infoLevel);

  virtual void AsyncCallBack(DWORD status, LPVOID info, DWORD infoLength);
  // Waits without a time limit for the completion event or the cancel event; true when
  // the completion event ended the wait.
  virtual bool WaitEvent();

  CInetHandle m_hInternet;
  CInetHandle m_hConnect;
  CInetHandle m_hRequest;
  bool m_bAsync;
  // 0 idle, 1 connecting, 2 opening the request, 3 sending, 4 sent.
  std::atomic<int> m_nStage;
  ::CEvent m_eventComplete;
  ::CEvent m_eventCancel;
  // The error of the last asynchronous completion (0: it succeeded), so that a failed
  // read is not taken for the end of the body.
  std::atomic<DWORD> m_dwAsyncError{0};

 private:
  void OpenInternet(bool async);
};

// True when a connection exists, or when an attempt to connect succeeds.
bool KelmirGoOnline();

// The text in UTF-8 with each byte outside A-Z a-z 0-9 ! ' ( ) * - . / : _ ~ % written
// as '%' and two lower-case hexadecimal digits; at most 2047 characters (an escape is
// never cut).
CString URLEscape(LPCWSTR text);

class CHTMLTagFind {
 public:
  // Looks for the count tag names (LPCWSTR arguments) in order, each at the start of a
  // tag (after '<' and any blanks or tabs, compared without case, as a prefix); after
  // the last, the text between the next '>' and the following '<', when not empty,
  // becomes value. value is emptied first; always true.
  static bool FindTagValue(LPCWSTR html, CString& value, int count, ...);
};

class UrlNewWndLaunch {
 public:
  // Opens an http, https or mailto URL in a new window of the user's browser: the
  // browser program registered for http URLs, else the shell's handler for the URL.
  // False for another scheme or when the shell fails.
  static bool ShowURL(LPCWSTR url);
};
