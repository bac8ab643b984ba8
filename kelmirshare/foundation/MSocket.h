// A minimal blocking TCP client over Windows Sockets: one object, one IPv4 stream
// socket created with it; connect by dotted address or host name, send a buffer
// whole, receive what is there, one time-out for both directions. Failures are
// answers, never exceptions.
#pragma once

#include "platform/win/WinTypes.h"

class MSocket {
 public:
  // Starts Windows Sockets (version 1.1) and creates the socket; when either fails the
  // object stays without a socket (IsOpen false).
  MSocket();
  // Closes the socket and ends this object's use of Windows Sockets.
  virtual ~MSocket();
  MSocket(const MSocket&) = delete;
  MSocket& operator=(const MSocket&) = delete;

  bool IsOpen() const;
  // Sets the receive and the send time-out of the socket (milliseconds, 0: none).
  void SetTimeOut(DWORD milliseconds);
  // Connects to the host (a dotted IPv4 address, else a name whose first address is
  // used) and port; false when the name does not resolve or the connection fails.
  bool Connect(const char* host, int port);
  // Sends the whole buffer; false as soon as one send fails. A length of 0 sends nothing.
  bool Send(const void* data, int length);
  // One receive: the number of bytes received, 0 when the peer closed the connection,
  // -1 on failure (a time-out included).
  int Recv(void* buffer, int size);

 private:
  UINT_PTR m_socket;  // a Winsock SOCKET; INVALID_SOCKET when none
  bool m_started;     // the constructor's WSAStartup succeeded
};
