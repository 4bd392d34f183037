#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace talvora::updater::testing {
namespace {

int bound_listener(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  port = ntohs(address.sin_port);
  return fd;
}

bool readable(int fd, int timeout_ms) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, timeout_ms) > 0;
}

}  // namespace

bool Exchange::send(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

LoopbackServer::LoopbackServer(Respond respond) : respond_(std::move(respond)) {
  listener_ = bound_listener(port_);
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> LoopbackServer::paths() const {
  std::lock_guard lock(mutex_);
  return paths_;
}

void LoopbackServer::serve() {
  while (!stopping_) {
    if (!readable(listener_, 20)) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Exchange exchange;
    exchange.socket = fd;
    char buffer[4096];
    while (exchange.head.find("\r\n\r\n") == std::string::npos && readable(fd, 5000)) {
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      exchange.head.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t target = exchange.head.find(' ');
    if (target != std::string::npos) {
      exchange.path =
          exchange.head.substr(target + 1, exchange.head.find(' ', target + 1) - target - 1);
    }
    {
      std::lock_guard lock(mutex_);
      paths_.push_back(exchange.path);
    }
    respond_(exchange);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }
}

std::string response(std::string_view status_line, std::string_view body,
                     std::string_view extra_headers) {
  std::string text(status_line);
  text += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
  text += extra_headers;
  text += "\r\n";
  text += body;
  return text;
}

std::uint16_t closed_port() {
  std::uint16_t port = 0;
  ::close(bound_listener(port));
  return port;
}

}  // namespace talvora::updater::testing
