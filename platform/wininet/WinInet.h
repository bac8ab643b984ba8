// WinINet as the system uses it, over libcurl: HTTP and HTTPS requests (synchronous,
// or asynchronous with a status callback), their status and headers, time-outs, the
// user's proxy settings, URL cracking and canonicalisation, and the online state.
//
// Handles. InternetOpenW gives a session, InternetConnectW a connection to one
// server below it, HttpOpenRequestW a request below that. A handle is a number, never
// reused, so a closed or foreign handle answers ERROR_INVALID_HANDLE instead of
// touching freed memory. Closing a handle closes the handles below it. Options
// (time-outs) and the status callback set on a handle pass to the handles opened below
// it afterwards.
//
// Requests. GET requests without extra headers or body (HttpSendRequestW), and POST
// requests whose body of a size given in advance is written in pieces
// (HttpSendRequestExW, InternetWriteFile, HttpEndRequestW; synchronous sessions only),
// with extra header lines ("Name: value", separated by CR LF or LF). An
// "Accept-Encoding" line is honoured: a response body in one of those encodings is
// decoded before it is read. The version "HTTP/1.0" or "HTTP/1.1" (default); with
// INTERNET_FLAG_KEEP_CONNECTION an HTTP/1.0 request asks the server to keep the
// connection ("Connection: keep-alive"). Requests of one connection handle reuse its
// open network connection when the server keeps it. Redirects are followed (at most 10, never from https to
// http: ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR) unless INTERNET_FLAG_NO_AUTO_REDIRECT;
// the header queries then describe the last response. Nothing is cached, no
// credentials are sent (a user name answers ERROR_NOT_SUPPORTED) and no dialog is ever
// shown. HTTPS certificates are always verified against the system's CA store (the
// INTERNET_FLAG_IGNORE_CERT_* flags are accepted and not honoured).
//
// Reading. InternetReadFile and InternetReadFileExA fill the whole buffer unless the
// body ends first; TRUE with 0 bytes read is the end of the body. When a read fails
// after part of the buffer was filled, the part is returned and the failure comes with
// the next read.
//
// Time-outs (milliseconds): INTERNET_OPTION_CONNECT_TIMEOUT (default 60000) bounds
// setting up the connection (name lookup, TCP, proxy tunnel, TLS);
// INTERNET_OPTION_SEND_TIMEOUT (default 30000) bounds sending the request once
// connected; INTERNET_OPTION_RECEIVE_TIMEOUT (default 30000) bounds each wait for data
// from the server (the response, or the next bytes of the body). 0 means no limit.
// A time-out answers ERROR_INTERNET_TIMEOUT and ends the request.
//
// Asynchronous sessions (INTERNET_FLAG_ASYNC). InternetConnectW and HttpOpenRequestW
// complete at once and report INTERNET_STATUS_HANDLE_CREATED to the callback before
// they return. HttpSendRequestW always answers FALSE with ERROR_IO_PENDING and reports
// INTERNET_STATUS_REQUEST_COMPLETE from the request's own worker thread when the
// response headers are in (or the request failed: dwResult FALSE, dwError the code).
// InternetReadFileExA completes at once (TRUE, no callback) when the data is already
// there, otherwise answers ERROR_IO_PENDING, fills the caller's buffer later and
// reports INTERNET_STATUS_REQUEST_COMPLETE. Callbacks get the context given to the
// call (none for a zero context). After InternetCloseHandle returns, no callback for
// that handle runs any more and no pending read writes into its buffer; a callback
// may close its own handle.
//
// A call on a handle from another thread while a synchronous call waits on it:
// InternetCloseHandle ends the waiting call with ERROR_INTERNET_OPERATION_CANCELLED.
//
// Proxy (INTERNET_OPEN_TYPE_PRECONFIG): the user's Internet Settings in the registry,
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Internet Settings:
// ProxyEnable (DWORD, not 0: use the proxy), ProxyServer ("host:port" for every
// scheme, or "http=host:port;https=host:port") and ProxyOverride (host patterns with
// '*' and '?', separated by ';'; "<local>" stands for every host name without a dot),
// read when a request is sent. Environment variables such as http_proxy are never
// used. An https request goes through the proxy as a CONNECT tunnel.
//
// Online state: a connection exists when a network interface other than loopback is
// up and has an address. The browser's offline mode is GlobalUserOffline (DWORD, not 0)
// of the Internet Settings key.
#pragma once

#include <functional>
#include <string>

#include "platform/win/WinTypes.h"

#ifndef CALLBACK
#define CALLBACK
#endif

typedef LPVOID HINTERNET;
typedef WORD INTERNET_PORT;
typedef DWORD* LPDWORD;

// Access types of InternetOpenW.
#define INTERNET_OPEN_TYPE_PRECONFIG 0
#define INTERNET_OPEN_TYPE_DIRECT 1
#define INTERNET_OPEN_TYPE_PROXY 3
#define INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY 4

// Services of InternetConnectW.
#define INTERNET_SERVICE_HTTP 3
#define INTERNET_INVALID_PORT_NUMBER 0
#define INTERNET_DEFAULT_HTTP_PORT 80
#define INTERNET_DEFAULT_HTTPS_PORT 443

// Flags of InternetOpenW and HttpOpenRequestW.
#define INTERNET_FLAG_ASYNC 0x10000000u
#define INTERNET_FLAG_RELOAD 0x80000000u
#define INTERNET_FLAG_NO_CACHE_WRITE 0x04000000u
#define INTERNET_FLAG_SECURE 0x00800000u
#define INTERNET_FLAG_KEEP_CONNECTION 0x00400000u
#define INTERNET_FLAG_NO_AUTO_REDIRECT 0x00200000u
#define INTERNET_FLAG_PRAGMA_NOCACHE 0x00000100u
#define INTERNET_FLAG_NO_UI 0x00000200u
#define INTERNET_FLAG_IGNORE_CERT_CN_INVALID 0x00001000u
#define INTERNET_FLAG_IGNORE_CERT_DATE_INVALID 0x00002000u

// Options of InternetSetOptionW (a DWORD of milliseconds).
#define INTERNET_OPTION_CONNECT_TIMEOUT 2
#define INTERNET_OPTION_SEND_TIMEOUT 5
#define INTERNET_OPTION_CONTROL_SEND_TIMEOUT 5
#define INTERNET_OPTION_RECEIVE_TIMEOUT 6
#define INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT 6

// Header queries of HttpQueryInfoW, and the modifiers for the form of the answer.
#define HTTP_QUERY_CONTENT_TYPE 1
#define HTTP_QUERY_CONTENT_LENGTH 5
#define HTTP_QUERY_LAST_MODIFIED 11
#define HTTP_QUERY_STATUS_CODE 19
#define HTTP_QUERY_FLAG_NUMBER 0x20000000u
#define HTTP_QUERY_FLAG_SYSTEMTIME 0x40000000u
#define HTTP_QUERY_MODIFIER_FLAGS_MASK 0xF0000000u
#define HTTP_QUERY_HEADER_MASK 0x0000FFFFu

// Flags of InternetReadFileExA.
#define IRF_ASYNC 0x00000001u
#define IRF_SYNC 0x00000004u
#define IRF_USE_CONTEXT 0x00000008u
#define IRF_NO_WAIT 0x00000008u

// Status codes given to the status callback.
#define INTERNET_STATUS_HANDLE_CREATED 60
#define INTERNET_STATUS_REQUEST_COMPLETE 100

// Results of InternetGetConnectedState.
#define INTERNET_CONNECTION_MODEM 0x01
#define INTERNET_CONNECTION_LAN 0x02
#define INTERNET_CONNECTION_PROXY 0x04
#define INTERNET_CONNECTION_OFFLINE 0x20
#define INTERNET_CONNECTION_CONFIGURED 0x40

// Flags of InternetCrackUrlW.
#define ICU_ESCAPE 0x80000000u
#define ICU_DECODE 0x10000000u
// Flags of InternetCanonicalizeUrlW.
#define ICU_NO_ENCODE 0x20000000u
#define ICU_NO_META 0x08000000u
#define ICU_ENCODE_SPACES_ONLY 0x04000000u
#define ICU_BROWSER_MODE 0x02000000u
#define ICU_ENCODE_PERCENT 0x00001000u

// Flags of InternetErrorDlg.
#define FLAGS_ERROR_UI_FILTER_FOR_ERRORS 0x01
#define FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS 0x02
#define FLAGS_ERROR_UI_FLAGS_GENERATE_DATA 0x04

// Error codes.
#ifndef ERROR_CANCELLED
#define ERROR_CANCELLED 1223L
#endif
#define ERROR_INTERNET_INCORRECT_PASSWORD 12014L
#define ERROR_INTERNET_FORCE_RETRY 12032L
#ifndef ERROR_NOT_SUPPORTED
#define ERROR_NOT_SUPPORTED 50L
#endif
#define ERROR_IO_PENDING 997L
#define INTERNET_ERROR_BASE 12000
#define ERROR_INTERNET_OUT_OF_HANDLES 12001L
#define ERROR_INTERNET_TIMEOUT 12002L
#define ERROR_INTERNET_INTERNAL_ERROR 12004L
#define ERROR_INTERNET_INVALID_URL 12005L
#define ERROR_INTERNET_UNRECOGNIZED_SCHEME 12006L
#define ERROR_INTERNET_NAME_NOT_RESOLVED 12007L
#define ERROR_INTERNET_INVALID_OPTION 12009L
#define ERROR_INTERNET_BAD_OPTION_LENGTH 12010L
#define ERROR_INTERNET_OPERATION_CANCELLED 12017L
#define ERROR_INTERNET_INCORRECT_HANDLE_TYPE 12018L
#define ERROR_INTERNET_INCORRECT_HANDLE_STATE 12019L
#define ERROR_INTERNET_CONNECTION_ABORTED 12030L
#define ERROR_INTERNET_CANNOT_CONNECT 12029L
#define ERROR_INTERNET_CONNECTION_RESET 12031L
#define ERROR_INTERNET_SEC_CERT_DATE_INVALID 12037L
#define ERROR_INTERNET_SEC_CERT_CN_INVALID 12038L
#define ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR 12040L
#define ERROR_INTERNET_INVALID_CA 12045L
#define ERROR_HTTP_HEADER_NOT_FOUND 12150L
#define ERROR_HTTP_INVALID_SERVER_RESPONSE 12152L
#define ERROR_HTTP_INVALID_HEADER 12153L
#define ERROR_HTTP_REDIRECT_FAILED 12156L
#define ERROR_INTERNET_SECURITY_CHANNEL_ERROR 12157L
#define ERROR_INTERNET_DISCONNECTED 12163L
#define ERROR_INTERNET_SECURE_FAILURE 12175L

typedef void(CALLBACK* INTERNET_STATUS_CALLBACK)(HINTERNET handle, DWORD_PTR context, DWORD status,
                                                  LPVOID statusInformation, DWORD statusInformationLength);
#define INTERNET_INVALID_STATUS_CALLBACK (reinterpret_cast<INTERNET_STATUS_CALLBACK>(static_cast<intptr_t>(-1)))

// The status information of INTERNET_STATUS_HANDLE_CREATED (dwResult: the new
// handle) and INTERNET_STATUS_REQUEST_COMPLETE (dwResult: TRUE or FALSE).
struct INTERNET_ASYNC_RESULT {
  DWORD_PTR dwResult;
  DWORD dwError;
};
typedef INTERNET_ASYNC_RESULT* LPINTERNET_ASYNC_RESULT;

// The buffer of InternetReadFileExA (dwStructSize: sizeof(INTERNET_BUFFERSA); only
// lpvBuffer and dwBufferLength are used: in, the buffer's size; out, the bytes read).
struct INTERNET_BUFFERSA {
  DWORD dwStructSize;
  INTERNET_BUFFERSA* Next;
  LPCSTR lpcszHeader;
  DWORD dwHeadersLength;
  DWORD dwHeadersTotal;
  LPVOID lpvBuffer;
  DWORD dwBufferLength;
  DWORD dwBufferTotal;
  DWORD dwOffsetLow;
  DWORD dwOffsetHigh;
};
typedef INTERNET_BUFFERSA* LPINTERNET_BUFFERSA;

// The description of a POST body for HttpSendRequestExW: lpcszHeader and
// dwHeadersLength (characters, -1L: up to the terminating zero) the extra header
// lines, dwBufferTotal the size of the body that InternetWriteFile will give.
struct INTERNET_BUFFERSW {
  DWORD dwStructSize;
  INTERNET_BUFFERSW* Next;
  LPCWSTR lpcszHeader;
  DWORD dwHeadersLength;
  DWORD dwHeadersTotal;
  LPVOID lpvBuffer;
  DWORD dwBufferLength;
  DWORD dwBufferTotal;
  DWORD dwOffsetLow;
  DWORD dwOffsetHigh;
};
typedef INTERNET_BUFFERSW* LPINTERNET_BUFFERSW;

enum INTERNET_SCHEME {
  INTERNET_SCHEME_PARTIAL = -2,
  INTERNET_SCHEME_UNKNOWN = -1,
  INTERNET_SCHEME_DEFAULT = 0,
  INTERNET_SCHEME_FTP,
  INTERNET_SCHEME_GOPHER,
  INTERNET_SCHEME_HTTP,
  INTERNET_SCHEME_HTTPS,
  INTERNET_SCHEME_FILE,
  INTERNET_SCHEME_NEWS,
  INTERNET_SCHEME_MAILTO,
};

// The parts of a URL. For each part: pointer null and length not 0 asks for a pointer
// into the URL and the part's length; pointer and length (the buffer's size in
// characters) asks for a terminated copy, the length then being the copied length;
// length 0 leaves the part out. When the extra information (from '?' or '#' on) is
// left out, it stays at the end of the path.
struct URL_COMPONENTSW {
  DWORD dwStructSize;
  LPWSTR lpszScheme;
  DWORD dwSchemeLength;
  INTERNET_SCHEME nScheme;
  LPWSTR lpszHostName;
  DWORD dwHostNameLength;
  INTERNET_PORT nPort;
  LPWSTR lpszUserName;
  DWORD dwUserNameLength;
  LPWSTR lpszPassword;
  DWORD dwPasswordLength;
  LPWSTR lpszUrlPath;
  DWORD dwUrlPathLength;
  LPWSTR lpszExtraInfo;
  DWORD dwExtraInfoLength;
};
typedef URL_COMPONENTSW* LPURL_COMPONENTSW;

// Sessions, connections and requests. Failures answer null or FALSE and set the
// thread's last error.
HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass, DWORD flags);
HINTERNET InternetConnectW(HINTERNET session, LPCWSTR serverName, INTERNET_PORT port, LPCWSTR userName,
                           LPCWSTR password, DWORD service, DWORD flags, DWORD_PTR context);
HINTERNET HttpOpenRequestW(HINTERNET connection, LPCWSTR verb, LPCWSTR objectName, LPCWSTR version,
                           LPCWSTR referrer, LPCWSTR* acceptTypes, DWORD flags, DWORD_PTR context);
BOOL HttpSendRequestW(HINTERNET request, LPCWSTR headers, DWORD headersLength, LPVOID optional,
                      DWORD optionalLength);
// A POST request: HttpSendRequestExW starts it with the extra headers and the body
// size of bufferIn (a body of a size not given, or an asynchronous session:
// ERROR_NOT_SUPPORTED); InternetWriteFile hands the body on in pieces (more than the
// size given: ERROR_INVALID_PARAMETER); HttpEndRequestW completes it and waits for
// the response headers (a body shorter than the size given:
// ERROR_INTERNET_INCORRECT_HANDLE_STATE). Failures of the transfer come with the
// write or the end that meets them.
BOOL HttpSendRequestExW(HINTERNET request, LPINTERNET_BUFFERSW bufferIn, LPINTERNET_BUFFERSW bufferOut, DWORD flags,
                        DWORD_PTR context);
BOOL InternetWriteFile(HINTERNET request, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten);
BOOL HttpEndRequestW(HINTERNET request, LPINTERNET_BUFFERSW bufferOut, DWORD flags, DWORD_PTR context);
// The error dialog of WinINet. No dialog is ever shown here: the answer is always
// ERROR_CANCELLED, as if the user declined (a certificate is never accepted, no proxy
// password is asked for).
DWORD InternetErrorDlg(HWND owner, HINTERNET request, DWORD error, DWORD flags, LPVOID* data);
BOOL InternetReadFile(HINTERNET request, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead);
BOOL InternetReadFileExA(HINTERNET request, LPINTERNET_BUFFERSA buffers, DWORD flags, DWORD_PTR context);
// Asks for one of the headers above: as text (UTF-16; *bufferLength in bytes, out the
// bytes without the terminating zero; ERROR_INSUFFICIENT_BUFFER gives the bytes needed
// with it), as a DWORD (HTTP_QUERY_FLAG_NUMBER) or as a SYSTEMTIME in UTC
// (HTTP_QUERY_FLAG_SYSTEMTIME). index, when given, picks the n-th header of that name
// and is advanced. ERROR_INTERNET_INCORRECT_HANDLE_STATE before a response is in,
// ERROR_HTTP_HEADER_NOT_FOUND without the header.
BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength, LPDWORD index);
BOOL InternetSetOptionW(HINTERNET handle, DWORD option, LPVOID buffer, DWORD bufferLength);
INTERNET_STATUS_CALLBACK InternetSetStatusCallbackW(HINTERNET handle, INTERNET_STATUS_CALLBACK callback);
BOOL InternetCloseHandle(HINTERNET handle);

// URLs. ERROR_INTERNET_UNRECOGNIZED_SCHEME for a text without a scheme,
// ERROR_INTERNET_INVALID_URL for a bad port or a hierarchical scheme without "//".
BOOL InternetCrackUrlW(LPCWSTR url, DWORD urlLength, DWORD flags, LPURL_COMPONENTSW components);
// Canonical form of an absolute URL: scheme and host in lower case, "/" for an empty
// path of a hierarchical URL, "." and ".." segments of the path resolved
// (ICU_NO_META: kept), unsafe characters (blanks, controls, '"', '<', '>', '\', '^',
// '`', '{', '|', '}', non-ASCII as UTF-8) written as %XX (ICU_NO_ENCODE: none;
// ICU_ENCODE_SPACES_ONLY: only blanks; ICU_ENCODE_PERCENT: also '%'; ICU_BROWSER_MODE:
// nothing from '?' or '#' on); ICU_DECODE first decodes %XX sequences.
// *bufferLength: in, the buffer's size in characters; out, the length written, or with
// ERROR_INSUFFICIENT_BUFFER the size needed with the terminating zero.
BOOL InternetCanonicalizeUrlW(LPCWSTR url, LPWSTR buffer, LPDWORD bufferLength, DWORD flags);

// Online state. InternetGetConnectedState: TRUE when a connection exists; *flags gets
// INTERNET_CONNECTION_LAN, _PROXY (proxy on), _OFFLINE (offline mode), _CONFIGURED.
BOOL InternetGetConnectedState(LPDWORD flags, DWORD reserved);
// ERROR_SUCCESS when a connection exists or could be made, else ERROR_INTERNET_DISCONNECTED.
DWORD InternetAttemptConnect(DWORD reserved);
// TRUE when the browser is switched to offline mode.
BOOL InetIsOffline(DWORD flags);

inline HINTERNET InternetOpen(LPCWSTR agent, DWORD access, LPCWSTR proxy, LPCWSTR bypass, DWORD flags) {
  return InternetOpenW(agent, access, proxy, bypass, flags);
}
inline HINTERNET InternetConnect(HINTERNET s, LPCWSTR server, INTERNET_PORT port, LPCWSTR user, LPCWSTR pw,
                                 DWORD service, DWORD flags, DWORD_PTR context) {
  return InternetConnectW(s, server, port, user, pw, service, flags, context);
}
inline HINTERNET HttpOpenRequest(HINTERNET c, LPCWSTR verb, LPCWSTR object, LPCWSTR version, LPCWSTR referrer,
                                 LPCWSTR* accept, DWORD flags, DWORD_PTR context) {
  return HttpOpenRequestW(c, verb, object, version, referrer, accept, flags, context);
}
inline BOOL HttpSendRequest(HINTERNET r, LPCWSTR headers, DWORD length, LPVOID optional, DWORD optionalLength) {
  return HttpSendRequestW(r, headers, length, optional, optionalLength);
}
inline BOOL HttpSendRequestEx(HINTERNET r, LPINTERNET_BUFFERSW in, LPINTERNET_BUFFERSW out, DWORD flags,
                              DWORD_PTR context) {
  return HttpSendRequestExW(r, in, out, flags, context);
}
inline BOOL HttpEndRequest(HINTERNET r, LPINTERNET_BUFFERSW out, DWORD flags, DWORD_PTR context) {
  return HttpEndRequestW(r, out, flags, context);
}
inline BOOL HttpQueryInfo(HINTERNET r, DWORD level, LPVOID buffer, LPDWORD length, LPDWORD index) {
  return HttpQueryInfoW(r, level, buffer, length, index);
}
inline BOOL InternetSetOption(HINTERNET h, DWORD option, LPVOID buffer, DWORD length) {
  return InternetSetOptionW(h, option, buffer, length);
}
inline INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET h, INTERNET_STATUS_CALLBACK cb) {
  return InternetSetStatusCallbackW(h, cb);
}
inline BOOL InternetCrackUrl(LPCWSTR url, DWORD length, DWORD flags, LPURL_COMPONENTSW parts) {
  return InternetCrackUrlW(url, length, flags, parts);
}
inline BOOL InternetCanonicalizeUrl(LPCWSTR url, LPWSTR buffer, LPDWORD length, DWORD flags) {
  return InternetCanonicalizeUrlW(url, buffer, length, flags);
}

namespace kel {

// The registry key of the user's Internet Settings (below HKEY_CURRENT_USER).
#define KELMIR_INTERNET_SETTINGS_KEY u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"

// For tests only: HTTPS trusts the certificates of this PEM file instead of the
// system's CA store, for requests sent from now on; an empty path restores the store.
void SetInternetTestCaFile(const std::string& pemPath);

// For tests: replace how the online state is found. The probe answers whether a
// connection exists (default: a non-loopback interface up with an address); the
// dialer is InternetAttemptConnect's attempt (default: the probe again, as nothing
// dials here). Each returns the one it replaces; an empty function restores the
// default.
using InternetStateProbe = std::function<bool()>;
InternetStateProbe SetInternetConnectionProbe(InternetStateProbe probe);
InternetStateProbe SetInternetDialer(InternetStateProbe dialer);

}  // namespace kel
