// Windows Sockets as the system's TCP client uses them, over POSIX sockets: start and
// cleanup, IPv4 stream sockets, connect, send, receive, the send and receive time-outs,
// dotted addresses and host name lookup, with the Winsock error codes
// (WSAGetLastError).
//
// The names are those of Winsock (socket, connect, send, recv, ...) with Winsock's
// types and constants (with unsigned short and uint32_t for u_short and u_long,
// which the C library declares otherwise), so this header must not be included together with the
// system's own socket headers in one source file.
//
// - WSAStartup accepts versions 1.1 to 2.2 and counts its calls; sockets and lookups
//   answer WSANOTINITIALISED while no start is in force.
// - A SOCKET is a descriptor of the process, close-on-exec; send never raises SIGPIPE
//   (a closed peer answers WSAECONNRESET or WSAECONNABORTED).
// - SO_RCVTIMEO and SO_SNDTIMEO take a DWORD of milliseconds (0: no limit); a call
//   that runs out of time answers SOCKET_ERROR with WSAETIMEDOUT.
// - gethostbyname answers IPv4 addresses only; its result belongs to the calling
//   thread and stays valid until that thread's next call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/WinTypes.h"

typedef UINT_PTR SOCKET;

#define INVALID_SOCKET (static_cast<SOCKET>(~static_cast<SOCKET>(0)))
#define SOCKET_ERROR (-1)

#define AF_INET 2
#define SOCK_STREAM 1
#define IPPROTO_TCP 6
#define SOL_SOCKET 0xffff
#define SO_SNDTIMEO 0x1005
#define SO_RCVTIMEO 0x1006
#define INADDR_ANY 0x00000000u
#define INADDR_NONE 0xffffffffu
#define MSG_OOB 0x1
#define MSG_PEEK 0x2

#ifndef MAKEWORD
#define MAKEWORD(low, high) (static_cast<WORD>((static_cast<BYTE>(low)) | (static_cast<WORD>(static_cast<BYTE>(high)) << 8)))
#endif

// Error codes.
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAENOTSOCK 10038
#define WSAEMSGSIZE 10040
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAEOPNOTSUPP 10045
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTUNREACH 10065
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004

struct in_addr {
  uint32_t s_addr;  // network byte order
};
struct sockaddr {
  unsigned short sa_family;
  char sa_data[14];
};
struct sockaddr_in {
  short sin_family;
  unsigned short sin_port;  // network byte order
  in_addr sin_addr;
  char sin_zero[8];
};
static_assert(sizeof(in_addr) == 4, "in_addr is 4 bytes");
static_assert(sizeof(sockaddr) == 16, "sockaddr is 16 bytes");
static_assert(sizeof(sockaddr_in) == 16, "sockaddr_in is 16 bytes");

struct hostent {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;  // null-terminated; each h_length bytes in network order
};
#define h_addr h_addr_list[0]

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
};
typedef WSADATA* LPWSADATA;

// Answers 0 or the error code (WSAVERNOTSUPPORTED below 1.1, WSAEFAULT without data).
int WSAStartup(WORD versionRequested, LPWSADATA data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

SOCKET socket(int af, int type, int protocol);
int connect(SOCKET s, const sockaddr* name, int nameLength);
int send(SOCKET s, const char* buffer, int length, int flags);
int recv(SOCKET s, char* buffer, int length, int flags);
int setsockopt(SOCKET s, int level, int optionName, const char* optionValue, int optionLength);
int closesocket(SOCKET s);
uint32_t inet_addr(const char* text);
hostent* gethostbyname(const char* name);

unsigned short htons(unsigned short value);
unsigned short ntohs(unsigned short value);
uint32_t htonl(uint32_t value);
uint32_t ntohl(uint32_t value);

namespace kel {

// Resolves a host name to its IPv4 addresses (network byte order) or answers false.
using HostResolver = std::function<bool(const std::string& name, std::vector<uint32_t>* addresses)>;
// For tests: replaces the name lookup of gethostbyname (an empty function restores the
// system's); returns the one it replaces.
HostResolver SetHostResolver(HostResolver resolver);

}  // namespace kel
