// The POSIX side of the Winsock layer, kept apart because the system's socket
// headers and Winsock's names cannot meet in one source file. Not for use outside
// platform/winsock. Failures answer -1 (or false) with a Winsock error code in *error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kel::sock {

// An IPv4 TCP stream socket, close-on-exec.
int Socket(int* error);
// Address and port in network byte order.
int Connect(int fd, uint32_t address, uint16_t port, int* error);
long Send(int fd, const void* data, size_t length, int flags, int* error);
long Recv(int fd, void* data, size_t length, int flags, int* error);
// The receive (or send) time-out in milliseconds, 0 for none.
int SetTimeout(int fd, bool receive, uint32_t milliseconds, int* error);
int Close(int fd, int* error);
// A dotted IPv4 address in the forms inet_aton accepts; network byte order.
bool ParseDotted(const char* text, uint32_t* address);
// The system's lookup of a host name's IPv4 addresses.
bool Resolve(const std::string& name, std::vector<uint32_t>* addresses, int* error);

}  // namespace kel::sock
