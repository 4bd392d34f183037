/*
 * Implements the test client directly on POSIX sockets, so that tests control partial input,
 * half-closing and resets. The constructor connects or leaves fd_ at -1, and callers check
 * connected() before using the other calls. Reads return what arrived even when the connection
 * ends early.
 */
#include "raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace talvora::testing {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

RawClient::RawClient(std::uint16_t port, int receive_buffer) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return;
  if (receive_buffer > 0) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  const sockaddr_in address = loopback(port);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the test process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void RawClient::close_sending() { ::shutdown(fd_, SHUT_WR); }

void RawClient::reset() {
  // Lingering for zero seconds makes close drop unsent data and send a reset.
  const linger abortive{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  ::close(fd_);
  // Keeps the destructor from closing the descriptor again.
  fd_ = -1;
}

RawClient::Received RawClient::read_to_end(int idle_seconds) {
  // The limit applies to each recv, so a slow but steady server can keep the loop going longer. A
  // time-out ends it with `closed` false and EAGAIN in `error`. Zero seconds means no limit, and
  // the setting stays on the socket for later reads.
  const timeval limit{idle_seconds, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  Received out;
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) out.closed = true;
    if (n < 0) out.error = errno;
    if (n <= 0) return out;
    out.bytes.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string RawClient::read_exactly(std::size_t size) {
  std::string out(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::recv(fd_, out.data() + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Cuts the zero padding off when the connection ended early.
  out.resize(got);
  return out;
}

RawClient::Received round_trip(std::uint16_t port, std::string_view request) {
  RawClient client(port);
  if (!client.connected() || !client.send(request)) return {};
  return client.read_to_end();
}

std::uint16_t probe_free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 makes bind pick an unused port, which getsockname then reports.
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace talvora::testing
