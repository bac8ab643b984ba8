/*
 * Carries out IPv4 TCP operations and name lookups with the system's own calls and reports
 * failures in Winsock's numbers. The socket calls fail through Fail, which turns errno into a
 * code, so nothing that could change errno may come between the failing call and it. Resolve
 * translates getaddrinfo's return value instead. No state is kept here: a descriptor from Socket
 * belongs to the caller until Close, and *error is written only on failure.
 */
#include "platform/winsock/PosixSockets.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kel::sock {
namespace {

// Winsock's codes for the errors of the socket calls.
int WsaError(int e) {
  switch (e) {
    case EINTR: return 10004;
    case EBADF: return 10038;  // not a socket
    case ENOTSOCK: return 10038;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
    case EAGAIN: return 10060;  // a blocking socket with a time-out: the time ran out
    // Linux gives EINPROGRESS when a blocking connect outlasts the socket's send time-out, so it
    // counts as a time-out too.
    case EINPROGRESS: return 10060;
    case EALREADY: return 10037;
    case EMSGSIZE: return 10040;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case EOPNOTSUPP: return 10045;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ECONNABORTED: return 10053;
    case EPIPE:
    case ECONNRESET: return 10054;
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTUNREACH: return 10065;
    // An errno not listed here is reported like EINVAL.
    default: return 10022;
  }
}

int Fail(int* error) {
  *error = WsaError(errno);
  return -1;
}

}  // namespace

int Socket(int* error) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  return fd < 0 ? Fail(error) : fd;
}

int Connect(int fd, uint32_t address, uint16_t port, int* error) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  // The port is already in network byte order; another htons would swap it back on a little-endian
  // machine.
  to.sin_port = port;
  to.sin_addr.s_addr = address;
  while (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    if (errno != EINTR) return Fail(error);
  }
  return 0;
}

long Send(int fd, const void* data, size_t length, int flags, int* error) {
  for (;;) {
    // Without MSG_NOSIGNAL, sending to a closed peer would raise SIGPIPE, which ends the process
    // by default; now it fails with EPIPE, reported as 10054. Flags other than MSG_OOB are
    // dropped.
    const ssize_t n = ::send(fd, data, length, (flags & (MSG_OOB)) | MSG_NOSIGNAL);
    // The count can be less than length, and sending the rest is up to the caller.
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return Fail(error);
  }
}

long Recv(int fd, void* data, size_t length, int flags, int* error) {
  for (;;) {
    const ssize_t n = ::recv(fd, data, length, flags & (MSG_OOB | MSG_PEEK));
    // For a non-zero length, 0 means that the peer has closed its side; it is not an error.
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return Fail(error);
  }
}

int SetTimeout(int fd, bool receive, uint32_t milliseconds, int* error) {
  timeval tv{};
  // 2500 ms becomes 2 s and 500000 µs; tv_usec has to stay below one million.
  tv.tv_sec = static_cast<time_t>(milliseconds / 1000);
  tv.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
  if (::setsockopt(fd, SOL_SOCKET, receive ? SO_RCVTIMEO : SO_SNDTIMEO, &tv, sizeof tv) != 0) return Fail(error);
  return 0;
}

int Close(int fd, int* error) {
  // The descriptor is gone even when close reports an error (EINTR included).
  if (::close(fd) != 0 && errno == EBADF) return Fail(error);
  return 0;
}

bool ParseDotted(const char* text, uint32_t* address) {
  in_addr a{};
  if (!text || inet_aton(text, &a) == 0) return false;
  *address = a.s_addr;
  return true;
}

bool Resolve(const std::string& name, std::vector<uint32_t>* addresses, int* error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(name.c_str(), nullptr, &hints, &list);
  if (rc != 0) {
    *error = rc == EAI_AGAIN ? 11002 : rc == EAI_FAIL ? 11003 : rc == EAI_NODATA ? 11004 : 11001;
    return false;
  }
  for (addrinfo* a = list; a; a = a->ai_next) {
    // The cast holds because the hints ask for AF_INET only.
    const uint32_t address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    bool seen = false;
    // Repeats are left out while the system's order is kept, so the first address stays the
    // preferred one.
    for (uint32_t known : *addresses) seen = seen || known == address;
    if (!seen) addresses->push_back(address);
  }
  freeaddrinfo(list);
  // Entries already in *addresses count here too, so callers should pass an empty list.
  if (addresses->empty()) {
    *error = 11004;
    return false;
  }
  return true;
}

}  // namespace kel::sock
