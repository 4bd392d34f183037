#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

#include "support/http_response.h"

namespace talvora::updater::testing {

// One accepted connection: the request head as read, and a way to answer.
struct Exchange {
  std::string head;  // request line and headers, up to the blank line
  std::string path;  // the request target
  int socket = -1;
  SSL* tls = nullptr;  // set when the server speaks HTTPS

  // Sends all of `bytes`; false once the client has gone.
  bool send(std::string_view bytes) const;
  // Returns once the client has closed the connection, or after the time-out.
  void wait_for_close(int timeout_ms) const;
};

// A certificate for 127.0.0.1 and localhost with its key, made for one test
// run by the openssl command line; `certificate` also serves as the trusted root.
struct TlsIdentity {
  std::string certificate;  // PEM file
  std::string key;          // PEM file
};
const TlsIdentity& loopback_tls_identity();

// An HTTP/1.1 server on 127.0.0.1 at a free port, plain or with TLS, on a
// thread of its own. It answers the connections one after another with
// `respond` and closes each afterwards.
class LoopbackServer {
 public:
  using Respond = std::function<void(const Exchange&)>;

  explicit LoopbackServer(Respond respond, const TlsIdentity* tls = nullptr);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path) const;  // http:// or https://
  std::vector<std::string> paths() const;        // the targets requested so far

 private:
  void serve();

  Respond respond_;
  SSL_CTX* tls_ = nullptr;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> paths_;
  std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens, kept so for the rest of the
// process.
std::uint16_t closed_port();

}  // namespace talvora::updater::testing
