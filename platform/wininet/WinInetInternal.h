// Shared between the files of the WinINet layer; not for use outside it.
#pragma once

#include <string>
#include <string_view>

#include "platform/wininet/WinInet.h"

namespace kel::inet {

// Where a session's requests go: straight to the server, or through the proxies
// named by a server list and a bypass list in the Internet Settings syntax.
struct ProxySettings {
  bool useProxy = false;
  std::u16string servers;  // "host:port" or "http=host:port;https=host:port"
  std::u16string bypass;   // "pattern;pattern;<local>"
};

// The user's proxy settings from the registry, as they are now.
ProxySettings ReadUserProxySettings();

// The proxy URL ("http://host:port") for a request to host over http or https, or
// "" to go straight to the server.
std::string ProxyFor(const ProxySettings& settings, bool secure, std::string_view host);

// True when text matches the pattern ('*' any run, '?' one character), ignoring the
// case of ASCII letters.
bool WildcardMatch(std::string_view pattern, std::string_view text);

// The CA file set by SetInternetTestCaFile ("" for the system store).
std::string TestCaFile();

// Appends the bytes of a UTF-16 text as UTF-8 with every byte that is not allowed to
// stand for itself in a URL written as %XX (upper-case digits): controls, blank,
// '"', '<', '>', '\', '^', '`', '{', '|', '}', DEL and every non-ASCII byte; '%' too
// when encodePercent.
void AppendUrlEncoded(std::string& out, std::u16string_view text, bool encodePercent = false);

}  // namespace kel::inet
