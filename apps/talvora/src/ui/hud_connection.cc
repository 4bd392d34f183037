#include "ui/hud_connection.h"

#include <cstring>
#include <optional>
#include <variant>

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "ui/hud_request.h"
#include "ui/request_end.h"
#include "ui/response_framing.h"

namespace talvora {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);

// The socket and the deadline that bounds each wait on it. The task and the
// deadline's handler both run on the socket's executor, one at a time, so
// neither locks.
struct Connection {
  explicit Connection(tcp::socket accepted)
      : socket(std::move(accepted)), deadline(socket.get_executor()) {}
  tcp::socket socket;
  asio::steady_timer deadline;
};

// Cancels whatever the task waits for on the socket once `limit` has passed.
// The handler holds no ownership, and acts only if the deadline it was armed
// for is still the current one: a later phase re-arms or disarms it.
void arm_deadline(const std::shared_ptr<Connection>& connection, Clock::duration limit) {
  connection->deadline.expires_after(limit);
  connection->deadline.async_wait([weak = std::weak_ptr<Connection>(connection)](std::error_code) {
    const std::shared_ptr<Connection> alive = weak.lock();
    if (!alive || alive->deadline.expiry() > Clock::now()) return;
    std::error_code ignored;
    alive->socket.cancel(ignored);
  });
}

// The handler may have run while the task was busy, with no wait to cancel;
// the task checks before each new wait.
bool expired(const Connection& connection) { return connection.deadline.expiry() <= Clock::now(); }

void disarm_deadline(Connection& connection) {
  connection.deadline.expires_at(Clock::time_point::max());
}

// Room for the request as it arrives. Most request lines fit in the first
// few hundred bytes, so the buffer starts small and grows once, to the full
// limit, only for a line that does not; a busy server then holds little.
class ReceiveBuffer {
 public:
  char* data() { return bytes_.get(); }
  std::size_t capacity() const { return capacity_; }
  void grow() {
    std::unique_ptr<char[]> larger(new char[kReceiveBufferSize]);
    std::memcpy(larger.get(), bytes_.get(), capacity_);
    bytes_ = std::move(larger);
    capacity_ = kReceiveBufferSize;
  }

 private:
  static constexpr std::size_t kInitialSize = 4096;
  // Not zero-filled: nothing past the bytes received is ever looked at.
  std::unique_ptr<char[]> bytes_{new char[kInitialSize]};
  std::size_t capacity_ = kInitialSize;
};

struct RequestHead {
  std::size_t size = 0;
  // The last read left room to spare: nothing more was waiting then.
  bool drained = false;
};

// Reads until the first line feed has arrived, the peer has closed or the
// limit of kReceiveBufferSize bytes is reached. Whatever is already waiting
// is taken without suspending; only a wait for more is bounded by the read
// time-out. Returns nullopt when the read failed or timed out.
asio::awaitable<std::optional<RequestHead>> read_request_head(
    const std::shared_ptr<Connection>& connection, ReceiveBuffer& buffer,
    const HudOptions& options) {
  tcp::socket& socket = connection->socket;
  RequestHead head;
  bool armed = false;
  while (head.size < kReceiveBufferSize) {
    if (head.size == buffer.capacity()) buffer.grow();
    const asio::mutable_buffer room(buffer.data() + head.size, buffer.capacity() - head.size);
    std::error_code error;
    std::size_t n = socket.read_some(room, error);
    if (error == asio::error::would_block) {
      if (!armed) arm_deadline(connection, options.read_timeout);
      armed = true;
      if (expired(*connection)) co_return std::nullopt;
      std::tie(error, n) = co_await socket.async_read_some(room, kNoThrow);
    }
    if (error == asio::error::eof) break;
    if (error) co_return std::nullopt;
    const bool has_line_feed = std::memchr(buffer.data() + head.size, '\n', n) != nullptr;
    head.size += n;
    head.drained = n < room.size();
    if (has_line_feed) break;
  }
  if (armed) disarm_deadline(*connection);
  co_return head;
}

asio::awaitable<std::error_code> write_all(tcp::socket& socket, std::string_view bytes) {
  // Most responses fit in the socket's send buffer at once.
  std::error_code error;
  const std::size_t sent = socket.write_some(asio::buffer(bytes), error);
  if (error && error != asio::error::would_block) co_return error;
  if (sent == bytes.size()) co_return std::error_code{};
  bytes.remove_prefix(sent);
  auto [rest_error, rest] = co_await asio::async_write(socket, asio::buffer(bytes), kNoThrow);
  (void)rest;
  co_return rest_error;
}

// Closing with unread input, or input still to come, would make the kernel
// reset the connection, which can destroy the response before the client has
// read it. So: half-close, then discard input until the client closes too,
// for at most the linger time.
asio::awaitable<void> linger(const std::shared_ptr<Connection>& connection, ReceiveBuffer& scratch,
                             const HudOptions& options) {
  tcp::socket& socket = connection->socket;
  std::error_code error;
  socket.shutdown(tcp::socket::shutdown_send, error);
  if (error) co_return;
  arm_deadline(connection, options.linger_time);
  while (!expired(*connection)) {
    const asio::mutable_buffer room(scratch.data(), scratch.capacity());
    socket.read_some(room, error);
    if (error == asio::error::would_block) {
      std::tie(error, std::ignore) = co_await socket.async_read_some(room, kNoThrow);
    }
    if (error) co_return;
  }
}

asio::awaitable<void> serve_one_request(const std::shared_ptr<Connection>& connection,
                                        const HudContext& context, const HudOptions& options) {
  tcp::socket& socket = connection->socket;
  // The task reads and writes directly first and waits only when the socket
  // is not ready; a blocking socket would stall a worker thread instead.
  std::error_code blocking;
  socket.non_blocking(true, blocking);
  if (blocking) co_return;
  ReceiveBuffer buffer;
  const std::optional<RequestHead> head = co_await read_request_head(connection, buffer, options);
  if (!head || head->size == 0) co_return;
  const std::string_view received(buffer.data(), head->size);

  const Answer answer = answer_request(received, context);
  std::error_code written;
  if (const auto* json = std::get_if<JsonReply>(&answer)) {
    written = co_await write_json_response(socket, json->status, json->body);
  } else if (const auto* bytes = std::get_if<std::string>(&answer)) {
    written = co_await write_all(socket, *bytes);
  } else {
    co_return;
  }
  if (written) co_return;
  // A client that has sent its whole request and nothing more is done: the
  // socket can close at once, as no late input will make the kernel reset it.
  // A read that left room to spare saw the socket empty, which saves asking
  // the kernel again.
  if (!head->drained || request_may_continue(received)) {
    co_await linger(connection, buffer, options);
  }
}

}  // namespace

asio::awaitable<std::error_code> write_json_response(tcp::socket& socket, std::uint16_t status,
                                                     std::string_view body) {
  // async_write keeps no copy: the framed bytes live in this frame until done.
  const std::string response = json_response(status, body);
  co_return co_await write_all(socket, response);
}

asio::awaitable<void> handle_hud_connection(tcp::socket socket,
                                            std::shared_ptr<const HudContext> context,
                                            HudOptions options) {
  try {
    const auto connection = std::make_shared<Connection>(std::move(socket));
    co_await serve_one_request(connection, *context, options);
    std::error_code ignored;
    connection->socket.close(ignored);
    connection->deadline.cancel();
  } catch (...) {
    // A detached task would drop the exception anyway; the connection just ends.
  }
}

}  // namespace talvora
