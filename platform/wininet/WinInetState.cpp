// The user's Internet Settings: proxy, offline mode, and the online state.
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <mutex>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/text/Codec.h"
#include "platform/wininet/WinInetInternal.h"

namespace kel {
namespace {

// Process-wide hooks, read and replaced under m. Code that runs a hook copies it under the lock
// and calls the copy after letting go.
struct StateHooks {
  std::mutex m;
  InternetStateProbe probe;
  InternetStateProbe dialer;
  std::string caFile;
};

// The object is made on first use and never destroyed, so a call during static destruction still
// finds a live mutex.
StateHooks& Hooks() {
  static StateHooks* hooks = new StateHooks;
  return *hooks;
}

// A network interface other than loopback that is up, running and has an address.
bool HasNetworkInterface() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  // The walk uses its own pointer because freeifaddrs needs the head of the list; it ends at the
  // first interface that qualifies.
  for (ifaddrs* a = list; a && !found; a = a->ifa_next) {
    // ifa_addr is null for an interface without an address, so it is tested before sa_family is
    // read below.
    if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK)) continue;
    if (!(a->ifa_flags & IFF_UP) || !(a->ifa_flags & IFF_RUNNING)) continue;
    found = a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6;
  }
  freeifaddrs(list);
  return found;
}

// A probe set by SetInternetConnectionProbe decides if there is one. Otherwise the interface list
// does, which shows a usable link but not that a server can be reached.
bool ProbeConnection() {
  InternetStateProbe probe;
  {
    // The lock covers only the copy, so a slow probe blocks nobody and a probe may itself call
    // SetInternetConnectionProbe without a deadlock.
    std::lock_guard<std::mutex> lock(Hooks().m);
    probe = Hooks().probe;
  }
  return probe ? probe() : HasNetworkInterface();
}

// Reads a value of the Internet Settings key: a DWORD (type REG_DWORD only) or a text.
bool ReadSettingsDword(const char16_t* name, DWORD* value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, KELMIR_INTERNET_SETTINGS_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = sizeof(DWORD), data = 0;
  LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&data), &size);
  RegCloseKey(key);
  // size goes in as the room in data and comes back as the size of the value, so another type or
  // width is refused and *value stays untouched.
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(DWORD)) return false;
  *value = data;
  return true;
}

std::u16string ReadSettingsText(const char16_t* name) {
  std::u16string text;
  kel::RegQueryText(HKEY_CURRENT_USER, KELMIR_INTERNET_SETTINGS_KEY, name, &text);
  return text;
}

// A value that cannot be read or is not a DWORD counts as off, just like a stored 0.
bool SettingOn(const char16_t* name) {
  DWORD value = 0;
  return ReadSettingsDword(name, &value) && value != 0;
}

std::string Trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

std::vector<std::string> SplitList(std::string_view s) {
  std::vector<std::string> parts;
  size_t start = 0;
  // i runs one past the last character so that the end of the text closes the final part as ';'
  // does. "a; ;b" gives "a" and "b"; the blank part is dropped.
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == ';') {
      std::string part = Trimmed(s.substr(start, i - start));
      if (!part.empty()) parts.push_back(part);
      start = i + 1;
    }
  }
  return parts;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// "host:port" (or "http://host:port") as a proxy URL for libcurl.
std::string ProxyUrl(const std::string& entry) {
  std::string e = entry;
  const size_t scheme = e.find("://");
  if (scheme != std::string::npos) e = e.substr(scheme + 3);
  while (!e.empty() && e.back() == '/') e.pop_back();
  return e.empty() ? std::string() : "http://" + e;
}

bool Bypassed(const std::string& bypass, std::string_view host) {
  for (std::string pattern : SplitList(bypass)) {
    if (EqualsNoCase(pattern, "<local>")) {
      // A name without a dot is taken as local. The colon test keeps an IPv6 address such as
      // "::1", which has no dot either, from passing as one.
      if (host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos) return true;
      continue;
    }
    const size_t scheme = pattern.find("://");
    if (scheme != std::string::npos) pattern = pattern.substr(scheme + 3);
    if (inet::WildcardMatch(pattern, host)) return true;
  }
  return false;
}

}  // namespace

namespace inet {

ProxySettings ReadUserProxySettings() {
  ProxySettings settings;
  settings.useProxy = SettingOn(u"ProxyEnable");
  // With the proxy off both lists stay empty and unread, and ProxyFor returns before it would need
  // them.
  if (settings.useProxy) {
    settings.servers = ReadSettingsText(u"ProxyServer");
    settings.bypass = ReadSettingsText(u"ProxyOverride");
  }
  return settings;
}

std::string ProxyFor(const ProxySettings& settings, bool secure, std::string_view host) {
  if (!settings.useProxy) return {};
  const std::string servers = Utf16ToUtf8(settings.servers);
  if (Bypassed(Utf16ToUtf8(settings.bypass), host)) return {};
  std::string common, specific;
  for (const std::string& entry : SplitList(servers)) {
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) {
      if (common.empty()) common = entry;
      continue;
    }
    const std::string scheme = Trimmed(entry.substr(0, eq));
    if (specific.empty() && EqualsNoCase(scheme, secure ? "https" : "http")) specific = Trimmed(entry.substr(eq + 1));
  }
  return ProxyUrl(specific.empty() ? common : specific);
}

// Walks both texts at once and remembers the latest '*' and where its run ends. On a mismatch the
// run grows by one character and matching resumes after the '*'. For "*ab" on "aab", 'b' fails
// against the second 'a', so mark moves to 1 and "ab" then matches from there.
bool WildcardMatch(std::string_view pattern, std::string_view text) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string TestCaFile() {
  std::lock_guard<std::mutex> lock(Hooks().m);
  return Hooks().caFile;
}

void AppendUrlEncoded(std::string& out, std::u16string_view text, bool encodePercent) {
  static const char kHex[] = "0123456789ABCDEF";
  // The bytes are taken as unsigned so that non-ASCII ones compare as 0x80 and up and c >> 4 stays
  // a valid index into kHex. U+00E9 becomes "%C3%A9".
  for (unsigned char c : Utf16ToUtf8(text)) {
    const bool unsafe = c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
                        c == '`' || c == '{' || c == '|' || c == '}' || (encodePercent && c == '%');
    if (unsafe) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

}  // namespace inet

void SetInternetTestCaFile(const std::string& pemPath) {
  std::lock_guard<std::mutex> lock(Hooks().m);
  Hooks().caFile = pemPath;
}

InternetStateProbe SetInternetConnectionProbe(InternetStateProbe probe) {
  std::lock_guard<std::mutex> lock(Hooks().m);
  // The caller gets the previous probe and can put it back later; setting an empty one returns
  // ProbeConnection to the interface check.
  InternetStateProbe old = std::move(Hooks().probe);
  Hooks().probe = std::move(probe);
  return old;
}

InternetStateProbe SetInternetDialer(InternetStateProbe dialer) {
  std::lock_guard<std::mutex> lock(Hooks().m);
  InternetStateProbe old = std::move(Hooks().dialer);
  Hooks().dialer = std::move(dialer);
  return old;
}

}  // namespace kel

BOOL InternetGetConnectedState(LPDWORD flags, DWORD) {
  const bool connected = kel::ProbeConnection();
  if (flags) {
    DWORD f = INTERNET_CONNECTION_CONFIGURED;
    if (connected) f |= INTERNET_CONNECTION_LAN;
    if (kel::SettingOn(u"ProxyEnable")) f |= INTERNET_CONNECTION_PROXY;
    // Offline mode shows only in the flags; the return value still follows the connection check.
    if (kel::SettingOn(u"GlobalUserOffline")) f |= INTERNET_CONNECTION_OFFLINE;
    *flags = f;
  }
  return connected ? TRUE : FALSE;
}

// A dialer, if set, takes the place of the connection check and its answer decides the result. It
// is copied out and run without the lock, as in ProbeConnection.
DWORD InternetAttemptConnect(DWORD) {
  kel::InternetStateProbe dialer;
  {
    std::lock_guard<std::mutex> lock(kel::Hooks().m);
    dialer = kel::Hooks().dialer;
  }
  const bool connected = dialer ? dialer() : kel::ProbeConnection();
  return connected ? ERROR_SUCCESS : ERROR_INTERNET_DISCONNECTED;
}

BOOL InetIsOffline(DWORD) { return kel::SettingOn(u"GlobalUserOffline") ? TRUE : FALSE; }
