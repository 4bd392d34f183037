#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "support/http_response.h"

namespace talvora::updater::testing {

// A plain HTTP/1.1 server on 127.0.0.1 at a free port, on a thread of its
// own, built on Asio so that it runs wherever the program does. It answers
// the connections one after another with `respond` and closes each after.
class PlainHttpServer {
 public:
  // Gets the request target; sends with `send`, which is false once the
  // client has gone.
  using Send = std::function<bool(std::string_view)>;
  using Respond = std::function<void(const std::string& target, const Send& send)>;

  explicit PlainHttpServer(Respond respond);
  ~PlainHttpServer();
  PlainHttpServer(const PlainHttpServer&) = delete;
  PlainHttpServer& operator=(const PlainHttpServer&) = delete;

  std::string url(std::string_view path) const;
  std::vector<std::string> targets() const;  // requested so far

 private:
  void serve();

  Respond respond_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  std::thread thread_;
};

}  // namespace talvora::updater::testing
