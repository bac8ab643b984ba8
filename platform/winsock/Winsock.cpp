/*
 * Offers Winsock's calls on top of the functions in kel::sock. Each socket call checks its
 * arguments, turns the SOCKET into a descriptor and passes the work down; an error code that comes
 * back goes to SetLastError, where WSAGetLastError finds it. WSAStartup must come before socket
 * and gethostbyname, which refuse to work while the start count is 0. Host lookups go through a
 * replaceable resolver, and their result lives in storage of the calling thread.
 */
#include "platform/winsock/Winsock.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/winsock/PosixSockets.h"

namespace kel {
namespace {

// WSAStartup calls not yet matched by WSACleanup; calls nest, so only the last cleanup brings it
// back to 0.
std::atomic<int> g_starts{0};

struct ResolverHook {
  std::mutex m;
  HostResolver resolver;
};

ResolverHook& Hook() {
  static ResolverHook* hook = new ResolverHook;
  return *hook;
}

// The calling thread's gethostbyname result.
struct HostEntry {
  // entry holds raw pointers into the other members, so these must stay unchanged for as long as
  // the caller uses the result.
  std::string name;
  std::vector<uint32_t> addresses;
  std::vector<char*> addressList;
  char* aliases[1] = {nullptr};
  hostent entry{};
};
thread_local HostEntry t_host;

bool Started() {
  if (g_starts.load() > 0) return true;
  SetLastError(WSANOTINITIALISED);
  return false;
}

// A SOCKET names a descriptor; INVALID_SOCKET and values beyond int are none.
bool ToFd(SOCKET s, int* fd) {
  if (s == INVALID_SOCKET || s > static_cast<SOCKET>(INT32_MAX)) {
    SetLastError(WSAENOTSOCK);
    return false;
  }
  *fd = static_cast<int>(s);
  return true;
}

// Lets a call store its error and return SOCKET_ERROR in one statement.
int Failed(int error) {
  SetLastError(static_cast<DWORD>(error));
  return SOCKET_ERROR;
}

}  // namespace

HostResolver SetHostResolver(HostResolver resolver) {
  std::lock_guard<std::mutex> lock(Hook().m);
  HostResolver old = std::move(Hook().resolver);
  Hook().resolver = std::move(resolver);
  return old;
}

}  // namespace kel

int WSAStartup(WORD versionRequested, LPWSADATA data) {
  if (!data) return WSAEFAULT;
  // The major version is the low byte and the minor the high one, so 0x0101 asks for 1.1, the
  // oldest accepted. A request above 2.2, such as 3.0, is answered with 2.2.
  const int major = versionRequested & 0xFF, minor = versionRequested >> 8;
  if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
  std::memset(data, 0, sizeof *data);
  data->wHighVersion = MAKEWORD(2, 2);
  data->wVersion = (major > 2 || (major == 2 && minor > 2)) ? MAKEWORD(2, 2) : versionRequested;
  std::strcpy(data->szDescription, "Kelmir sockets over POSIX");
  std::strcpy(data->szSystemStatus, "Running");
  ++kel::g_starts;
  return 0;
}

int WSACleanup() {
  int starts = kel::g_starts.load();
  // A failed exchange reloads starts, so the test for 0 is made afresh and cleanups racing on
  // several threads cannot take the count below zero.
  while (starts > 0 && !kel::g_starts.compare_exchange_weak(starts, starts - 1)) {
  }
  if (starts <= 0) return kel::Failed(WSANOTINITIALISED);
  return 0;
}

// This is the same value that GetLastError returns, so read it before another call replaces it.
int WSAGetLastError() { return static_cast<int>(GetLastError()); }
void WSASetLastError(int error) { SetLastError(static_cast<DWORD>(error)); }

SOCKET socket(int af, int type, int protocol) {
  if (!kel::Started()) return INVALID_SOCKET;
  if (af != AF_INET) {
    SetLastError(WSAEAFNOSUPPORT);
    return INVALID_SOCKET;
  }
  if (type != SOCK_STREAM || (protocol != 0 && protocol != IPPROTO_TCP)) {
    SetLastError(WSAEPROTONOSUPPORT);
    return INVALID_SOCKET;
  }
  int error = 0;
  const int fd = kel::sock::Socket(&error);
  if (fd < 0) {
    SetLastError(static_cast<DWORD>(error));
    return INVALID_SOCKET;
  }
  return static_cast<SOCKET>(fd);
}

int connect(SOCKET s, const sockaddr* name, int nameLength) {
  int fd = 0;
  if (!kel::ToFd(s, &fd)) return SOCKET_ERROR;
  if (!name || nameLength < static_cast<int>(sizeof(sockaddr_in))) return kel::Failed(WSAEFAULT);
  // The copy avoids reading a sockaddr_in through a pointer that may not be aligned for one.
  sockaddr_in to;
  std::memcpy(&to, name, sizeof to);
  if (to.sin_family != AF_INET) return kel::Failed(WSAEAFNOSUPPORT);
  int error = 0;
  return kel::sock::Connect(fd, to.sin_addr.s_addr, to.sin_port, &error) == 0 ? 0 : kel::Failed(error);
}

int send(SOCKET s, const char* buffer, int length, int flags) {
  int fd = 0;
  if (!kel::ToFd(s, &fd)) return SOCKET_ERROR;
  // The sign is checked before the cast to size_t, which would turn -1 into a huge length. A null
  // buffer is fine when length is 0.
  if (length < 0 || (!buffer && length > 0)) return kel::Failed(WSAEFAULT);
  int error = 0;
  const long n = kel::sock::Send(fd, buffer, static_cast<size_t>(length), flags, &error);
  return n < 0 ? kel::Failed(error) : static_cast<int>(n);
}

int recv(SOCKET s, char* buffer, int length, int flags) {
  int fd = 0;
  if (!kel::ToFd(s, &fd)) return SOCKET_ERROR;
  if (length < 0 || (!buffer && length > 0)) return kel::Failed(WSAEFAULT);
  int error = 0;
  const long n = kel::sock::Recv(fd, buffer, static_cast<size_t>(length), flags, &error);
  return n < 0 ? kel::Failed(error) : static_cast<int>(n);
}

int setsockopt(SOCKET s, int level, int optionName, const char* optionValue, int optionLength) {
  int fd = 0;
  if (!kel::ToFd(s, &fd)) return SOCKET_ERROR;
  // Only the two time-outs are supported; their value is a DWORD in milliseconds, not a timeval.
  if (level != SOL_SOCKET || (optionName != SO_RCVTIMEO && optionName != SO_SNDTIMEO))
    return kel::Failed(WSAENOPROTOOPT);
  if (!optionValue || optionLength < static_cast<int>(sizeof(DWORD))) return kel::Failed(WSAEFAULT);
  DWORD milliseconds = 0;
  std::memcpy(&milliseconds, optionValue, sizeof milliseconds);
  int error = 0;
  return kel::sock::SetTimeout(fd, optionName == SO_RCVTIMEO, milliseconds, &error) == 0 ? 0 : kel::Failed(error);
}

int closesocket(SOCKET s) {
  int fd = 0;
  if (!kel::ToFd(s, &fd)) return SOCKET_ERROR;
  int error = 0;
  return kel::sock::Close(fd, &error) == 0 ? 0 : kel::Failed(error);
}

uint32_t inet_addr(const char* text) {
  uint32_t address = 0;
  return text && *text && kel::sock::ParseDotted(text, &address) ? address : INADDR_NONE;
}

hostent* gethostbyname(const char* name) {
  if (!kel::Started()) return nullptr;
  if (!name) {
    SetLastError(WSAEFAULT);
    return nullptr;
  }
  kel::HostResolver resolver;
  {
    // The resolver is copied under the lock and run outside it, so a slow lookup does not hold up
    // other threads.
    std::lock_guard<std::mutex> lock(kel::Hook().m);
    resolver = kel::Hook().resolver;
  }
  std::vector<uint32_t> addresses;
  // A custom resolver has no way to give a code, so its failure or empty list is reported with
  // this one; Resolve overwrites it when it fails.
  int error = WSAHOST_NOT_FOUND;
  const bool found = resolver ? resolver(name, &addresses) : kel::sock::Resolve(name, &addresses, &error);
  if (!found || addresses.empty()) {
    SetLastError(static_cast<DWORD>(error));
    return nullptr;
  }
  // The thread's earlier result is replaced only now, so a failed lookup leaves it intact. A
  // successful one invalidates the pointers handed out before.
  kel::HostEntry& h = kel::t_host;
  h.name = name;
  h.addresses = std::move(addresses);
  h.addressList.clear();
  // The list points at the elements of h.addresses, so it is built after the move, and that vector
  // must not grow afterwards.
  for (uint32_t& a : h.addresses) h.addressList.push_back(reinterpret_cast<char*>(&a));
  // Callers find the end of h_addr_list by its null pointer.
  h.addressList.push_back(nullptr);
  h.entry.h_name = h.name.data();
  h.entry.h_aliases = h.aliases;
  h.entry.h_addrtype = AF_INET;
  h.entry.h_length = 4;
  h.entry.h_addr_list = h.addressList.data();
  return &h.entry;
}

unsigned short htons(unsigned short value) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // The value is widened to int for the shifts, and the cast drops the bits above 16: 0x1234
  // becomes 0x3412.
  return static_cast<unsigned short>((value >> 8) | (value << 8));
#else
  return value;
#endif
}
// Swapping the bytes twice restores the value, so one function serves both directions; ntohl uses
// htonl in the same way.
unsigned short ntohs(unsigned short value) { return htons(value); }
uint32_t htonl(uint32_t value) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return __builtin_bswap32(value);
#else
  return value;
#endif
}
uint32_t ntohl(uint32_t value) { return htonl(value); }
