#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace talvora::updater::testing {

// One accepted connection: the request head as read, and a way to answer.
struct Exchange {
  std::string head;  // request line and headers, up to the blank line
  std::string path;  // the request target
  int socket = -1;

  // Sends all of `bytes`; false once the client has gone.
  bool send(std::string_view bytes) const;
};

// A plain HTTP/1.1 server on 127.0.0.1 at a free port, on a thread of its
// own. It answers the connections one after another with `respond` and
// closes each afterwards.
class LoopbackServer {
 public:
  using Respond = std::function<void(const Exchange&)>;

  explicit LoopbackServer(Respond respond);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path) const;
  std::vector<std::string> paths() const;  // the targets requested so far

 private:
  void serve();

  Respond respond_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> paths_;
  std::thread thread_;
};

// A whole response with Content-Length.
std::string response(std::string_view status_line, std::string_view body,
                     std::string_view extra_headers = "");

// A port on 127.0.0.1 where nothing listens.
std::uint16_t closed_port();

}  // namespace talvora::updater::testing
