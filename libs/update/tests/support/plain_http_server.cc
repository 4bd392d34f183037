/*
 * Answers plain HTTP requests with blocking Asio calls on one background thread, so `io_` is never
 * run. For each connection `serve` reads the request head, records the target under `mutex_` and
 * hands `respond_` a function that writes to the socket. The destructor sets `stopping_` before it
 * connects to its own port, so that the thread sees the flag when its accept returns.
 */
#include "support/plain_http_server.h"

#include <asio/connect.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>

namespace talvora::updater::testing {

using asio::ip::tcp;

PlainHttpServer::PlainHttpServer(Respond respond)
    : respond_(std::move(respond)),
      acceptor_(io_, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)) {
  port_ = acceptor_.local_endpoint().port();
  thread_ = std::thread([this] { serve(); });
}

PlainHttpServer::~PlainHttpServer() {
  stopping_ = true;
  // Wakes the blocking accept.
  asio::error_code ignored;
  tcp::socket waker(io_);
  waker.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port_), ignored);
  thread_.join();
}

std::string PlainHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> PlainHttpServer::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

void PlainHttpServer::serve() {
  while (!stopping_) {
    asio::error_code error;
    tcp::socket socket(io_);
    acceptor_.accept(socket, error);
    // The destructor's own connection ends here, unrecorded; the loop condition then stops the
    // thread.
    if (error || stopping_) continue;
    asio::streambuf head;
    asio::read_until(socket, head, "\r\n\r\n", error);
    if (error) continue;
    const std::string text(asio::buffers_begin(head.data()), asio::buffers_end(head.data()));
    // For "GET /a HTTP/1.1" `start` is 4 and the next space is at 6, which gives "/a".
    const std::size_t start = text.find(' ') + 1;
    const std::string target = text.substr(start, text.find(' ', start) - start);
    {
      std::lock_guard lock(mutex_);
      targets_.push_back(target);
    }
    // The lambda refers to the local socket, so `respond_` must not keep it beyond the call.
    respond_(target, [&socket](std::string_view bytes) {
      asio::error_code failed;
      asio::write(socket, asio::buffer(bytes.data(), bytes.size()), failed);
      return !failed;
    });
    socket.shutdown(tcp::socket::shutdown_both, error);
  }
}

}  // namespace talvora::updater::testing
