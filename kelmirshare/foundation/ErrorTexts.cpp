// Error texts: the parts of data manager messages and the system's texts for error
// numbers.
#include <cerrno>
#include <cstring>

#include "kelmirshare/foundation/MessageBoxes.h"
#include "platform/text/Codec.h"

namespace {

// Separates the main part of a message from the extended part in one string. With "Save
// failed#Exten#Details:disk full" the marker stands at index 11; GetVyxManErrMain gives the text
// before it, and GetVyxManErrExt the text after the skipped lead.
constexpr char16_t kExtenMarker[] = u"#Exten#";
// The marker and the eight characters after it ("Details:") precede the extended part.
constexpr int kExtenSkip = 15;
// The message whose extended part begins with the cut word.
constexpr UINT kCutWordMessage = 12034;

// The marker argument is the index at which kExtenMarker was found, so callers must rule out -1
// first. With the marker at 11 the extended part starts at 11 + 15 = 26.
CString ExtendedPart(const CString& text, int marker) { return text.Mid(marker + kExtenSkip); }

// The word the extended part of message 12034 begins with, up to the next blank.
CString CutWord() {
  // The lambda runs once per process, on the first call, and the language guarantees that threads
  // calling together wait for that one run. The word therefore stays the same afterwards, even if
  // the string resource would later load differently.
  static const CString word = [] {
    CString message;
    message.LoadString(kCutWordMessage);
    int marker = message.Find(kExtenMarker);
    // Without a marker there is no word to cut at. GetVyxManErrExt takes the empty result as "do
    // not cut".
    if (marker < 0) return CString();
    CString rest = ExtendedPart(message, marker);
    int blank = rest.Find(u' ');
    // A blank must end the word. If the extended part has no blank, the result is empty rather
    // than the whole rest, so that a full sentence is not taken for the word.
    return blank < 0 ? CString() : rest.Left(blank);
  }();
  return word;
}

// ---- The system's texts for error numbers

struct ErrorText {
  // The key is the plain error number, not an HRESULT, so a number with the failure bit set
  // matches no row.
  DWORD number;
  const char16_t* text;
};

// Linear search in which the first row with the number wins; the rows need no order. The result
// points to a string literal and stays valid for the whole run, and nullptr means that the table
// has no such row.
const char16_t* FindText(const ErrorText* table, size_t count, DWORD number) {
  for (size_t i = 0; i < count; ++i)
    if (table[i].number == number) return table[i].text;
  return nullptr;
}

// The network messages (2100-2999).
const ErrorText kNetworkTexts[] = {
    {2102, u"The workstation driver is not installed."},
    {2103, u"The server could not be located."},
    {2104, u"An internal error occurred. The network cannot access a shared memory segment."},
    {2105, u"A network resource shortage occurred."},
    {2106, u"This operation is not supported on workstations."},
    {2107, u"The device is not connected."},
    {2114, u"The Server service is not started."},
    {2115, u"The queue is empty."},
    {2116, u"The device or directory does not exist."},
    {2117, u"The operation is invalid on a redirected resource."},
    {2118, u"The name has already been shared."},
    {2119, u"The server is currently out of the requested resource."},
    {2121, u"Requested addition of items exceeds the maximum allowed."},
    {2123, u"The API return buffer is too small."},
    {2127, u"A remote API error occurred."},
    {2131, u"An error occurred when opening or reading the configuration file."},
    {2136, u"A general network error occurred."},
    {2138, u"The Workstation service has not been started."},
    {2185, u"The service name is invalid."},
    {2202, u"The specified user name is invalid."},
    {2221, u"The user name could not be found."},
    {2250, u"The network connection could not be found."},
    {2310, u"This shared resource does not exist."},
    {2453, u"Could not find the domain controller for this domain."},
};

// The Internet messages (12000-12174).
const ErrorText kInternetTexts[] = {
    {12001, u"No more handles could be generated at this time."},
    {12002, u"The operation timed out."},
    {12003, u"An extended error was returned from the server."},
    {12004, u"An internal error occurred."},
    {12005, u"The URL is invalid."},
    {12006, u"The URL does not use a recognized protocol."},
    {12007, u"The server name or address could not be resolved."},
    {12008, u"A protocol with the required capabilities was not found."},
    {12009, u"The option is invalid."},
    {12010, u"The length is incorrect for the option type."},
    {12011, u"The option value cannot be set."},
    {12012, u"Internet support is being shut down."},
    {12013, u"The user name is not allowed."},
    {12014, u"The password is not allowed."},
    {12015, u"The login request was denied."},
    {12016, u"The requested operation is invalid."},
    {12017, u"The operation has been canceled."},
    {12018, u"The supplied handle is the wrong type for the requested operation."},
    {12019, u"The handle is in the wrong state for the requested operation."},
    {12020, u"The request cannot be made on a proxy session."},
    {12021, u"The registry value could not be found."},
    {12022, u"The registry parameter is incorrect."},
    {12023, u"Direct Internet access is not available."},
    {12024, u"No context value was supplied."},
    {12025, u"No status callback was supplied."},
    {12026, u"There are outstanding requests."},
    {12027, u"The information format is incorrect."},
    {12028, u"The requested item could not be found."},
    {12029, u"A connection with the server could not be established."},
    {12030, u"The connection with the server was terminated abnormally."},
    {12031, u"The connection with the server was reset."},
    {12032, u"The action must be retried."},
    {12033, u"The proxy request is invalid."},
    {12034, u"User interaction is required to complete the operation."},
    {12036, u"The handle already exists."},
    {12037, u"The date in the certificate is invalid or has expired."},
    {12038, u"The host name in the certificate is invalid or does not match."},
    {12039, u"A redirect request will change a non-secure to a secure connection."},
    {12040, u"A redirect request will change a secure to a non-secure connection."},
    {12041, u"Mixed secure and non-secure connections."},
    {12042, u"Changing to non-secure post."},
    {12043, u"Data is being posted on a non-secure connection."},
    {12044, u"A certificate is required to complete client authentication."},
    {12045, u"The certificate authority is invalid or incorrect."},
    {12046, u"Client authorization is not set up on this computer."},
    {12047, u"The application could not start an asynchronous thread."},
    {12048, u"The redirection changed the protocol."},
    {12049, u"Another thread has a password dialog box in progress."},
    {12050, u"The dialog box should be retried."},
    {12052, u"The data being submitted to a secure connection is being redirected to a non-secure one."},
    {12053, u"The request requires a CD-ROM to be inserted in the drive."},
    {12055, u"The security certificate contains errors."},
    {12056, u"The revocation status of the security certificate could not be checked."},
    {12057, u"The revocation check of the security certificate failed."},
    {12110, u"There is already an FTP request in progress on this session."},
    {12111, u"The FTP session was terminated."},
    {12112, u"Passive mode is not available on the server."},
    {12150, u"The requested header could not be located."},
    {12151, u"The server did not return any headers."},
    {12152, u"The server response could not be parsed."},
    {12153, u"The supplied header is invalid."},
    {12154, u"The request for header information is invalid."},
    {12155, u"The header could not be added because it already exists."},
    {12156, u"The redirection failed because either the scheme changed or all attempts made to redirect failed."},
    {12157, u"An error occurred in the secure channel support."},
    {12158, u"The file could not be written to the cache."},
    {12159, u"The required protocol stack is not loaded."},
    {12160, u"The HTTP request was not redirected."},
    {12161, u"The HTTP cookie requires confirmation."},
    {12162, u"The HTTP cookie was declined by the server."},
    {12163, u"The Internet connection has been lost."},
    {12164, u"The Web site or server indicated is unreachable."},
    {12165, u"The designated proxy server cannot be reached."},
    {12166, u"There was an error in the automatic proxy configuration script."},
    {12167, u"The automatic proxy configuration script could not be downloaded."},
    {12168, u"The redirection requires user confirmation."},
    {12169, u"The security certificate is invalid."},
    {12170, u"The security certificate was revoked."},
    {12171, u"The function failed due to a security check."},
    {12172, u"The Internet functions have not been initialized."},
    {12174, u"The login attempt failed."},
};

// System error numbers with the errno of the same meaning, for the system's
// (C library's) text.
const struct {
  // Windows error number, compared as it was passed in. Several numbers may share one errno, as 2
  // and 3 both do with ENOENT.
  DWORD number;
  int err;
} kSystemErrnos[] = {
    {1, ENOSYS},        {2, ENOENT},        {3, ENOENT},       {4, EMFILE},         {5, EACCES},
    {6, EBADF},         {8, ENOMEM},        {14, ENOMEM},      {15, ENODEV},        {17, EXDEV},
    {19, EROFS},        {29, EIO},          {30, EIO},         {31, EIO},           {39, ENOSPC},
    {50, ENOTSUP},      {80, EEXIST},       {87, EINVAL},      {109, EPIPE},        {112, ENOSPC},
    {145, ENOTEMPTY},   {183, EEXIST},      {206, ENAMETOOLONG}, {267, ENOTDIR},    {1460, ETIMEDOUT},
    {10051, ENETUNREACH}, {10054, ECONNRESET}, {10060, ETIMEDOUT}, {10061, ECONNREFUSED},
    {10065, EHOSTUNREACH},
};

// The system's own text: its message table, else the C library's text of the
// matching errno.
std::u16string SystemText(DWORD number) {
  // HRESULT_FROM_WIN32 keeps only the low 16 bits of a positive number, so 0x10005 would come out
  // as the text for 5. Such numbers skip the message lookup. Plain codes up to 0xFFFF are wrapped
  // (5 becomes 0x80070005), and values that are negative as a LONG are already HRESULTs and pass
  // through unchanged.
  if (number <= 0xFFFF || static_cast<LONG>(number) < 0) {
    std::u16string text = kel::com::SystemMessage(HRESULT_FROM_WIN32(number));
    // An empty text means that the lookup knows no message; the errno table below is then the
    // second source.
    if (!text.empty()) return text;
  }
  for (const auto& e : kSystemErrnos) {
    if (e.number != number) continue;
    char buffer[256];
    // This is the GNU form of strerror_r, which returns the text. The returned pointer may lead to
    // a constant string instead of the buffer, so the code must use the pointer and not read the
    // buffer.
    const char* text = strerror_r(e.err, buffer, sizeof buffer);
    return kel::Utf8ToUtf16(text);
  }
  // A number that neither source knows gives an empty text, which GetErrText passes on as an empty
  // string.
  return std::u16string();
}

}  // namespace

// Gives the part for the user's first look: all that stands before the marker, or the whole text
// if it has no marker. A text that begins with the marker gives an empty main part.
CString GetVyxManErrMain(const CString& text) {
  int marker = text.Find(kExtenMarker);
  return marker < 0 ? text : text.Left(marker);
}

// Gives the part after the marker and its lead. A text without a marker comes back whole, as it
// does from GetVyxManErrMain, so a caller that shows both parts gets the same text twice. With cut
// set, the tail that begins with the word from message 12034 is dropped as well.
CString GetVyxManErrExt(const CString& text, bool cut) {
  int marker = text.Find(kExtenMarker);
  if (marker < 0) return text;
  CString extended = ExtendedPart(text, marker);
  if (!cut) return extended;
  CString word = CutWord();
  if (word.IsEmpty()) return extended;
  int last = -1;
  // Walks through the matches to find the last one, since the word may also occur earlier in the
  // details. If the word were "See", then "See disk 2. See help" would be cut at index 12, leaving
  // "See disk 2. ". Stepping by one from each match keeps the loop moving forward.
  for (int at = extended.Find(word); at >= 0; at = extended.Find(word, at + 1)) last = at;
  // If the word does not occur, nothing is cut. If its only match is at index 0, the result is
  // empty.
  return last < 0 ? extended : extended.Left(last);
}

// Picks the table by the range of the number, then falls back to SystemText. The result is never
// null. It points into a buffer of the calling thread and holds until that thread calls this
// method again, so callers who need two texts at once must copy the first.
LPCWSTR MLastSysError::GetErrText(DWORD number) {
  // One buffer for each thread keeps the returned pointer alive after the return and keeps threads
  // from overwriting each other's text.
  thread_local std::u16string text;
  const char16_t* found = nullptr;
  if (number >= 2100 && number <= 2999)
    found = FindText(kNetworkTexts, std::size(kNetworkTexts), number);
  else if (number >= 12000 && number <= 12174)
    found = FindText(kInternetTexts, std::size(kInternetTexts), number);
  // Numbers inside a range but without a row, such as 2101 or 12035, also reach SystemText, as do
  // all numbers outside both ranges.
  text = found ? std::u16string(found) : SystemText(number);
  return text.c_str();
}
