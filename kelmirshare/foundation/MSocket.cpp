/*
 * Drives one blocking TCP connection through a single socket handle: the constructor creates it,
 * Connect must succeed before Send or Recv can move data, and the destructor releases it.
 */
#include "kelmirshare/foundation/MSocket.h"

#include <cstring>

#include "platform/winsock/Winsock.h"

MSocket::MSocket() : m_socket(INVALID_SOCKET), m_started(false) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return;
  // Set before the socket is created, so a failed socket() still gets its WSACleanup.
  m_started = true;
  m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
}

MSocket::~MSocket() {
  // The socket closes first, because the last WSACleanup of the process shuts Winsock down.
  if (m_socket != INVALID_SOCKET) closesocket(m_socket);
  if (m_started) WSACleanup();
}

bool MSocket::IsOpen() const { return m_socket != INVALID_SOCKET; }

void MSocket::SetTimeOut(DWORD milliseconds) {
  const char* value = reinterpret_cast<const char*>(&milliseconds);
  setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, value, sizeof milliseconds);
  setsockopt(m_socket, SOL_SOCKET, SO_SNDTIMEO, value, sizeof milliseconds);
}

bool MSocket::Connect(const char* host, int port) {
  if (!IsOpen() || !host) return false;
  sockaddr_in to;
  std::memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<unsigned short>(port));
  to.sin_addr.s_addr = inet_addr(host);
  if (to.sin_addr.s_addr == INADDR_NONE) {
    const hostent* entry = gethostbyname(host);
    if (!entry || !entry->h_addr_list[0]) return false;
    // Resolver addresses are already in network byte order, so they are copied unswapped, unlike
    // the port.
    std::memcpy(&to.sin_addr.s_addr, entry->h_addr_list[0], sizeof to.sin_addr.s_addr);
  }
  return connect(m_socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) != SOCKET_ERROR;
}

bool MSocket::Send(const void* data, int length) {
  const char* bytes = static_cast<const char*>(data);
  int sent = 0;
  while (sent < length) {
    // A send may take only part: with 1000 bytes and 600 taken, the next pass offers 400 from
    // offset 600.
    const int n = send(m_socket, bytes + sent, length - sent, 0);
    if (n == SOCKET_ERROR || n <= 0) return false;
    sent += n;
  }
  return true;
}

// TCP keeps no message boundaries, so one Send may arrive over several calls.
int MSocket::Recv(void* buffer, int size) { return recv(m_socket, static_cast<char*>(buffer), size, 0); }
