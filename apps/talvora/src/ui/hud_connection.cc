#include "ui/hud_connection.h"

#include <cstring>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "ui/hud_request.h"
#include "ui/response_framing.h"

namespace talvora {
namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);

// Reads until the first line feed has arrived, the peer has closed or the
// buffer is full. Returns the number of bytes received, or nullopt when the
// read failed.
asio::awaitable<std::optional<std::size_t>> read_request_head(tcp::socket& socket,
                                                              std::span<char> buffer) {
  std::size_t used = 0;
  while (used < buffer.size()) {
    auto [error, n] = co_await socket.async_read_some(
        asio::buffer(buffer.data() + used, buffer.size() - used), kNoThrow);
    if (error == asio::error::eof) break;
    if (error) co_return std::nullopt;
    const bool has_line_feed = std::memchr(buffer.data() + used, '\n', n) != nullptr;
    used += n;
    if (has_line_feed) break;
  }
  co_return used;
}

asio::awaitable<std::error_code> write_all(tcp::socket& socket, std::string_view bytes) {
  auto [error, written] = co_await asio::async_write(socket, asio::buffer(bytes), kNoThrow);
  (void)written;
  co_return error;
}

asio::awaitable<void> discard_input(tcp::socket& socket, std::span<char> scratch) {
  for (;;) {
    auto [error, n] =
        co_await socket.async_read_some(asio::buffer(scratch.data(), scratch.size()), kNoThrow);
    (void)n;
    if (error) co_return;
  }
}

asio::awaitable<void> serve_one_request(tcp::socket& socket, const ClusterEngine& engine,
                                        const std::string& node_id, const HudOptions& options) {
  std::vector<char> buffer(kReceiveBufferSize);
  asio::steady_timer deadline(socket.get_executor(), options.read_timeout);

  auto read = co_await (read_request_head(socket, buffer) || deadline.async_wait(kNoThrow));
  if (read.index() != 0) co_return;  // too slow: dropped unanswered
  const std::optional<std::size_t> received = std::get<0>(read);
  if (!received || *received == 0) co_return;

  const Answer answer = answer_request(std::string_view(buffer.data(), *received), engine, node_id);
  std::error_code written;
  if (const auto* json = std::get_if<JsonReply>(&answer)) {
    written = co_await write_json_response(socket, json->status, json->body);
  } else if (const auto* bytes = std::get_if<std::string>(&answer)) {
    written = co_await write_all(socket, *bytes);
  } else {
    co_return;
  }
  if (written) co_return;

  // Closing with unread input would make the kernel send a reset, which can
  // destroy the response before the client has read it. Half-close instead
  // and let the client's own close end the connection.
  std::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  deadline.expires_after(options.linger_time);
  co_await (discard_input(socket, buffer) || deadline.async_wait(kNoThrow));
}

}  // namespace

asio::awaitable<std::error_code> write_json_response(tcp::socket& socket, std::uint16_t status,
                                                     std::string_view body) {
  // async_write keeps no copy: the framed bytes live in this frame until done.
  const std::string response = json_response(status, body);
  co_return co_await write_all(socket, response);
}

asio::awaitable<void> handle_hud_connection(tcp::socket socket,
                                            std::shared_ptr<const ClusterEngine> engine,
                                            std::shared_ptr<const std::string> node_id,
                                            HudOptions options) {
  try {
    co_await serve_one_request(socket, *engine, *node_id, options);
  } catch (...) {
    // A detached task would drop the exception anyway; the connection just ends.
  }
}

}  // namespace talvora
