/*
 * Serves canned HTTP or HTTPS answers on the loopback interface and makes the certificate that
 * HTTPS needs. The constructor sets up TLS and the listening socket before it starts the thread,
 * which then takes one connection at a time: handshake, request head, record of the path,
 * `respond_`, close. The callback runs on that thread, so whatever it captures must outlive the
 * server. `paths_` is shared with the test's thread under `mutex_`, and `stopping_` ends the loop.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace talvora::updater::testing {
namespace {

// A socket bound to a free loopback port, listening unless asked not to.
int bound_socket(std::uint16_t& port, bool listening) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; `getsockname` below then tells which one, so it has
  // to follow `bind`.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (listening && ::listen(fd, 16) != 0) ||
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
  // `SSL_write` takes an int length, hence pieces of at most 1 MiB: 2.5 MiB goes out as 1, 1 and
  // 0.5. With TLS this loop empties `bytes`, so the plain loop below is skipped.
  while (!bytes.empty() && tls) {
    const int sent = SSL_write(tls, bytes.data(),
                               static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a departed client into an error; otherwise SIGPIPE could end
    // the test program.
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void Exchange::wait_for_close(int timeout_ms) const {
  char buffer[512];
  // Bytes that still arrive are discarded, and each arrival starts the time-out afresh.
  while (readable(socket, timeout_ms) && ::recv(socket, buffer, sizeof buffer, 0) > 0) {
  }
}

LoopbackServer::LoopbackServer(Respond respond, const TlsIdentity* tls)
    : respond_(std::move(respond)) {
  if (tls) {
    tls_ = SSL_CTX_new(TLS_server_method());
    if (!tls_ || SSL_CTX_use_certificate_chain_file(tls_, tls->certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_, tls->key.c_str(), SSL_FILETYPE_PEM) != 1) {
      SSL_CTX_free(tls_);
      throw std::runtime_error("TLS set-up failed");
    }
  }
  listener_ = bound_socket(port_, true);
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  // The thread uses the listener and the TLS context, so both are released only after it has
  // ended. An answer in progress is finished first.
  thread_.join();
  ::close(listener_);
  SSL_CTX_free(tls_);
}

std::string LoopbackServer::url(std::string_view path) const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) +
         std::string(path);
}

std::vector<std::string> LoopbackServer::paths() const {
  std::lock_guard lock(mutex_);
  return paths_;
}

void LoopbackServer::serve() {
  while (!stopping_) {
    // Waiting in steps of 20 ms instead of blocking in accept lets the loop notice `stopping_`
    // soon.
    if (!readable(listener_, 20)) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Exchange exchange;
    exchange.socket = fd;
    if (tls_) {
      exchange.tls = SSL_new(tls_);
      SSL_set_fd(exchange.tls, fd);
      if (!readable(fd, 5000) || SSL_accept(exchange.tls) != 1) {
        // A client that refuses the certificate ends here.
        SSL_free(exchange.tls);
        ::close(fd);
        continue;
      }
    }
    char buffer[4096];
    // Reads until the blank line, the client's close or five seconds of silence. `SSL_pending` is
    // asked first because bytes already decrypted sit inside the TLS object, where polling the
    // socket would not show them. The last read may bring the start of a body along.
    while (
        exchange.head.find("\r\n\r\n") == std::string::npos &&
        (exchange.tls ? SSL_pending(exchange.tls) > 0 || readable(fd, 5000) : readable(fd, 5000))) {
      const ssize_t got = exchange.tls ? SSL_read(exchange.tls, buffer, sizeof buffer)
                                       : ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      exchange.head.append(buffer, static_cast<std::size_t>(got));
    }
    // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so two characters from 4 on give "/a".
    // Without any space the path stays empty, and is recorded so.
    const std::size_t target = exchange.head.find(' ');
    if (target != std::string::npos) {
      exchange.path =
          exchange.head.substr(target + 1, exchange.head.find(' ', target + 1) - target - 1);
    }
    {
      // Recorded before the answer, so a client that has its response will find its path in
      // `paths()`.
      std::lock_guard lock(mutex_);
      paths_.push_back(exchange.path);
    }
    respond_(exchange);
    if (exchange.tls) {
      SSL_shutdown(exchange.tls);
      SSL_free(exchange.tls);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }
}

namespace {

// Removed with the test program's static objects.
struct MadeIdentity {
  MadeIdentity() {
    folder = (std::filesystem::temp_directory_path() / "talvora-tls-XXXXXX").string();
    // `mkdtemp` replaces the X's in place, so `folder` holds the real name only from here on.
    if (!::mkdtemp(folder.data())) throw std::runtime_error("mkdtemp failed");
    identity = {folder + "/certificate.pem", folder + "/key.pem"};
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
        "-subj /CN=localhost -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
        identity.key + "' -out '" + identity.certificate + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl req failed");
  }
  ~MadeIdentity() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::string folder;
  TlsIdentity identity;
};

}  // namespace

const TlsIdentity& loopback_tls_identity() {
  // Made on the first call and shared afterwards; should the constructor throw, the next call
  // tries again.
  static const MadeIdentity made;
  return made.identity;
}

// The socket stays bound, never listening, for the rest of the process: it
// refuses every connection, and no other server (of this test program or of
// one running beside it) can be given the port meanwhile.
std::uint16_t closed_port() {
  std::uint16_t port = 0;
  bound_socket(port, false);
  return port;
}

}  // namespace talvora::updater::testing
