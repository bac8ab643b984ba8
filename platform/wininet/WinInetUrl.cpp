// URL cracking and canonicalisation.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/Codec.h"
#include "platform/wininet/WinInetInternal.h"

namespace kel::inet {
namespace {

bool IsAsciiAlpha(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char16_t c) { return c >= '0' && c <= '9'; }
// Changes ASCII letters only, whatever the locale, so schemes and hosts compare the same
// everywhere.
char16_t AsciiLower(char16_t c) { return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c - 'A' + 'a') : c; }

std::u16string Lower(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = AsciiLower(c);
  return out;
}

// Turns %XX sequences into the bytes they stand for; runs of them are read as UTF-8.
std::u16string PercentDecode(std::u16string_view s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    // A '%' without two hex digits after it is copied as it stands; the length test comes first so
    // that neither digit is read past the end.
    if (s[i] == '%' && i + 2 < s.size() && HexDigitValue(s[i + 1]) >= 0 && HexDigitValue(s[i + 2]) >= 0) {
      std::string bytes;
      // The whole run is gathered before conversion because one character can span several
      // sequences: "%C3%A9" must reach Utf8ToUtf16 as two bytes to give the single U+00E9.
      while (i + 2 < s.size() && s[i] == '%' && HexDigitValue(s[i + 1]) >= 0 && HexDigitValue(s[i + 2]) >= 0) {
        bytes.push_back(static_cast<char>(HexDigitValue(s[i + 1]) * 16 + HexDigitValue(s[i + 2])));
        i += 3;
      }
      out += Utf8ToUtf16(bytes);
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

// The parts of an absolute URL as offsets into its text.
struct UrlParts {
  // The views point into the text given to Split, which must outlive them. Split sets only the
  // parts it finds, so it needs a fresh UrlParts; a part that is absent stays an empty view.
  std::u16string_view scheme;
  bool hierarchical = false;  // "//" after the scheme
  std::u16string_view authority;
  std::u16string_view user, password, host, port;
  bool hasUser = false, hasPassword = false;
  std::u16string_view path;   // up to '?' or '#'
  std::u16string_view extra;  // from '?' or '#' on
};

// Expects a lower-case scheme. These three are refused without "//", whereas "mailto:a@b" passes
// with "a@b" as its path.
bool NeedsAuthority(std::u16string_view lowerScheme) {
  return lowerScheme == u"http" || lowerScheme == u"https" || lowerScheme == u"ftp";
}

// Splits an absolute URL; the error code on failure.
DWORD Split(std::u16string_view url, UrlParts* parts) {
  size_t i = 0;
  if (url.empty() || !IsAsciiAlpha(url[0])) return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
  while (i < url.size() && (IsAsciiAlpha(url[i]) || IsAsciiDigit(url[i]) || url[i] == '+' || url[i] == '-' ||
                            url[i] == '.'))
    ++i;
  if (i >= url.size() || url[i] != ':') return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
  parts->scheme = url.substr(0, i);
  std::u16string_view rest = url.substr(i + 1);
  if (rest.substr(0, 2) == u"//") {
    parts->hierarchical = true;
    rest.remove_prefix(2);
    size_t end = 0;
    while (end < rest.size() && rest[end] != '/' && rest[end] != '?' && rest[end] != '#') ++end;
    parts->authority = rest.substr(0, end);
    rest.remove_prefix(end);
    std::u16string_view hostPort = parts->authority;
    // The last '@' ends the user information and the first ':' in it ends the user name, so
    // "u:p@q@h" gives user "u", password "p@q" and host "h".
    const size_t at = hostPort.rfind('@');
    if (at != std::u16string_view::npos) {
      std::u16string_view userInfo = hostPort.substr(0, at);
      hostPort.remove_prefix(at + 1);
      parts->hasUser = true;
      const size_t colon = userInfo.find(':');
      parts->user = userInfo.substr(0, colon);
      if (colon != std::u16string_view::npos) {
        parts->hasPassword = true;
        parts->password = userInfo.substr(colon + 1);
      }
    }
    // An address in brackets contains colons of its own, so the port is looked for only after ']'.
    // "[::1]:80" gives host "::1", without the brackets, and port "80".
    if (!hostPort.empty() && hostPort[0] == '[') {
      const size_t close = hostPort.find(']');
      if (close == std::u16string_view::npos) return ERROR_INTERNET_INVALID_URL;
      parts->host = hostPort.substr(1, close - 1);
      std::u16string_view after = hostPort.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return ERROR_INTERNET_INVALID_URL;
        parts->port = after.substr(1);
      }
    } else {
      const size_t colon = hostPort.rfind(':');
      parts->host = hostPort.substr(0, colon);
      if (colon != std::u16string_view::npos) parts->port = hostPort.substr(colon + 1);
    }
    // Five digits at most keep the number small enough to add up without overflow. The limit of
    // 65535 is applied in InternetCrackUrlW, and an empty port, as in "h:", is accepted.
    if (parts->port.size() > 5) return ERROR_INTERNET_INVALID_URL;
    for (char16_t c : parts->port)
      if (!IsAsciiDigit(c)) return ERROR_INTERNET_INVALID_URL;
  } else if (NeedsAuthority(Lower(parts->scheme))) {
    return ERROR_INTERNET_INVALID_URL;
  }
  // The extra part starts exactly where the path ends. InternetCrackUrlW relies on the two lying
  // next to each other when it joins them.
  const size_t extra = rest.find_first_of(u"?#");
  parts->path = rest.substr(0, extra);
  if (extra != std::u16string_view::npos) parts->extra = rest.substr(extra);
  return ERROR_SUCCESS;
}

INTERNET_SCHEME SchemeNumber(std::u16string_view scheme) {
  const std::u16string s = Lower(scheme);
  if (s == u"http") return INTERNET_SCHEME_HTTP;
  if (s == u"https") return INTERNET_SCHEME_HTTPS;
  if (s == u"ftp") return INTERNET_SCHEME_FTP;
  if (s == u"gopher") return INTERNET_SCHEME_GOPHER;
  if (s == u"file") return INTERNET_SCHEME_FILE;
  if (s == u"news") return INTERNET_SCHEME_NEWS;
  if (s == u"mailto") return INTERNET_SCHEME_MAILTO;
  return INTERNET_SCHEME_UNKNOWN;
}

// A scheme without a known port gives 0, which stays in nPort unless the URL names a port.
INTERNET_PORT DefaultPort(INTERNET_SCHEME scheme) {
  switch (scheme) {
    case INTERNET_SCHEME_HTTP: return INTERNET_DEFAULT_HTTP_PORT;
    case INTERNET_SCHEME_HTTPS: return INTERNET_DEFAULT_HTTPS_PORT;
    case INTERNET_SCHEME_FTP: return 21;
    case INTERNET_SCHEME_GOPHER: return 70;
    default: return 0;
  }
}

// Hands one part to the caller as URL_COMPONENTSW asks: a pointer into the URL, a
// copy, or nothing. False when a copy does not fit (*length then holds the size needed).
bool PutPart(LPWSTR* pointer, DWORD* length, std::u16string_view part, bool decode) {
  // A length of 0 means the caller does not want this part, and that is no failure.
  if (*length == 0) return true;
  // The pointer leads into the caller's own URL, so the part is neither decoded nor ended by a
  // null; *length alone marks its end.
  if (!*pointer) {
    *pointer = const_cast<LPWSTR>(part.data());
    *length = static_cast<DWORD>(part.size());
    return true;
  }
  const std::u16string text = decode ? PercentDecode(part) : std::u16string(part);
  // Equal sizes fail too, as the terminator needs a place: five characters need a *length of 6.
  // Success then reports 5, without the terminator.
  if (text.size() >= *length) {
    *length = static_cast<DWORD>(text.size() + 1);
    return false;
  }
  std::memcpy(*pointer, text.data(), text.size() * sizeof(char16_t));
  (*pointer)[text.size()] = 0;
  *length = static_cast<DWORD>(text.size());
  return true;
}

// RFC 3986 section 5.2.4.
std::u16string RemoveDotSegments(std::u16string_view path) {
  // Moves segments from the front of in to out, and ".." takes the last one off out again.
  // "/a/./b/../c" builds "/a/b", drops "/b" at "/../" and ends as "/a/c". At the root there is
  // nothing to take off, so "/../x" gives "/x".
  std::u16string in(path), out;
  while (!in.empty()) {
    if (in.rfind(u"../", 0) == 0) {
      in.erase(0, 3);
    } else if (in.rfind(u"./", 0) == 0) {
      in.erase(0, 2);
    } else if (in.rfind(u"/./", 0) == 0) {
      in.erase(0, 2);
    } else if (in == u"/.") {
      in = u"/";
    } else if (in.rfind(u"/../", 0) == 0 || in == u"/..") {
      in = in.size() == 3 ? u"/" : in.substr(3);
      const size_t slash = out.rfind('/');
      out.erase(slash == std::u16string::npos ? 0 : slash);
    } else if (in == u"." || in == u"..") {
      in.clear();
    } else {
      // The search starts at 1 to pass over the segment's own leading slash, so each pass moves at
      // least one character and the loop ends.
      const size_t next = in.find('/', 1);
      out += in.substr(0, next);
      in.erase(0, next == std::u16string::npos ? in.size() : next);
    }
  }
  return out;
}

std::u16string Encode(std::u16string_view text, DWORD flags) {
  // The flags are tested in order: ICU_NO_ENCODE wins over ICU_ENCODE_SPACES_ONLY, and
  // ICU_ENCODE_PERCENT matters only when neither is set.
  if (flags & ICU_NO_ENCODE) return std::u16string(text);
  if (flags & ICU_ENCODE_SPACES_ONLY) {
    std::u16string out;
    for (char16_t c : text) {
      if (c == ' ')
        out += u"%20";
      else
        out.push_back(c);
    }
    return out;
  }
  std::string bytes;
  AppendUrlEncoded(bytes, text, (flags & ICU_ENCODE_PERCENT) != 0);
  // AppendUrlEncoded leaves nothing but ASCII, so each byte widens directly to one UTF-16 unit.
  return std::u16string(bytes.begin(), bytes.end());
}

bool IsTrimmed(char16_t c) { return c <= 0x20; }

}  // namespace
}  // namespace kel::inet

BOOL InternetCrackUrlW(LPCWSTR url, DWORD urlLength, DWORD flags, LPURL_COMPONENTSW c) {
  using namespace kel::inet;
  if (!url || !c || c->dwStructSize != sizeof(URL_COMPONENTSW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A urlLength of 0 means the URL is null-terminated.
  const std::u16string_view text =
      urlLength ? std::u16string_view(url, urlLength) : std::u16string_view(url);
  UrlParts parts;
  if (DWORD err = Split(text, &parts)) {
    SetLastError(err);
    return FALSE;
  }
  // Scheme and port are stored before the later checks, so they can have changed even when the
  // call fails.
  c->nScheme = SchemeNumber(parts.scheme);
  c->nPort = DefaultPort(c->nScheme);
  if (!parts.port.empty()) {
    unsigned long port = 0;
    for (char16_t ch : parts.port) port = port * 10 + (ch - '0');
    if (port > 65535) {
      SetLastError(ERROR_INTERNET_INVALID_URL);
      return FALSE;
    }
    c->nPort = static_cast<INTERNET_PORT>(port);
  }
  const bool decode = (flags & (ICU_DECODE | ICU_ESCAPE)) != 0;
  // Without a place for the extra information it stays part of the path.
  std::u16string_view path = parts.path;
  if (c->dwExtraInfoLength == 0 && !parts.extra.empty())
    path = std::u16string_view(parts.path.data(), parts.path.size() + parts.extra.size());
  bool fits = PutPart(&c->lpszScheme, &c->dwSchemeLength, parts.scheme, false);
  // PutPart stands before "&& fits" so that it runs for every part even after a failure, and one
  // call reports all the sizes needed.
  fits = PutPart(&c->lpszHostName, &c->dwHostNameLength, parts.host, decode) && fits;
  fits = PutPart(&c->lpszUserName, &c->dwUserNameLength, parts.user, decode) && fits;
  fits = PutPart(&c->lpszPassword, &c->dwPasswordLength, parts.password, decode) && fits;
  fits = PutPart(&c->lpszUrlPath, &c->dwUrlPathLength, path, decode) && fits;
  fits = PutPart(&c->lpszExtraInfo, &c->dwExtraInfoLength, parts.extra, decode) && fits;
  if (!fits) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  return TRUE;
}

BOOL InternetCanonicalizeUrlW(LPCWSTR url, LPWSTR buffer, LPDWORD bufferLength, DWORD flags) {
  using namespace kel::inet;
  if (!url || !bufferLength) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string_view trimmed(url);
  while (!trimmed.empty() && IsTrimmed(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && IsTrimmed(trimmed.back())) trimmed.remove_suffix(1);
  // Decoding comes before the split, so a decoded %3F acts as a '?'. The views in parts point into
  // source, which therefore has to live until the result is built.
  const std::u16string source = (flags & ICU_DECODE) ? PercentDecode(trimmed) : std::u16string(trimmed);
  UrlParts parts;
  if (Split(source, &parts) != ERROR_SUCCESS) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return FALSE;
  }
  std::u16string result = Lower(parts.scheme) + u":";
  std::u16string path(parts.path);
  if (parts.hierarchical) {
    std::u16string_view authority = parts.authority;
    const size_t at = authority.rfind('@');
    result += u"//";
    // The user information is copied with its case kept, since only the host may be lower-cased
    // without changing the meaning.
    if (at != std::u16string_view::npos) result += authority.substr(0, at + 1);
    result += Lower(at == std::u16string_view::npos ? authority : authority.substr(at + 1));
    if (!(flags & ICU_NO_META)) path = RemoveDotSegments(path);
    if (path.empty()) path = u"/";
  }
  result += Encode(path, flags);
  // Browser mode leaves everything from '?' or '#' on as it was written; the path is still
  // encoded.
  result += (flags & ICU_BROWSER_MODE) ? std::u16string(parts.extra) : Encode(parts.extra, flags);
  // On failure *bufferLength counts the terminator and on success it does not, so a first call
  // with a null buffer yields the size to allocate.
  if (!buffer || result.size() >= *bufferLength) {
    *bufferLength = static_cast<DWORD>(result.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, result.data(), result.size() * sizeof(char16_t));
  buffer[result.size()] = 0;
  *bufferLength = static_cast<DWORD>(result.size());
  return TRUE;
}
