#include <winsock2.h>
// After winsock2.h.
#include <mswsock.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/channel.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "ui/event_loops.h"
#include "ui/head_progress.h"
#include "ui/hud_connection.h"
#include "ui/hud_listener.h"
#include "ui/hud_request.h"
#include "ui/hud_server.h"
#include "ui/os_error.h"
#include "ui/response_framing.h"

// The Web HUD on Windows' completion ports: the same answers, limits and
// deadlines as elsewhere, through Asio's portable calls. Each connection is
// accepted straight onto the event loop that serves it (a socket cannot move
// between completion ports once it has been used).

namespace talvora::ui {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);
constexpr int kBacklog = 128;
constexpr std::size_t kInitialReceiveSize = 4096;

// Without it, Windows lets another socket that asks for SO_REUSEADDR bind
// the same port over a running HUD.
std::error_code set_exclusive_address(tcp::acceptor& listener) {
  const BOOL on = TRUE;
  if (::setsockopt(listener.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&on), sizeof on) != 0) {
    return {::WSAGetLastError(), asio::error::get_system_category()};
  }
  return {};
}

struct Connection;

// The connections that one loop serves, each with the time by which it must
// be done. They are looked over together every kSweep, and those overdue
// have their waits cancelled: a timer for each connection would cost system
// calls whenever its deadline changes (under Wine a server round trip each,
// several per connection). Used on its loop's thread only.
class Deadlines {
 public:
  explicit Deadlines(asio::any_io_executor loop) : loop_(std::move(loop)) {}
  void add(Connection& connection);
  void remove(Connection& connection);

 private:
  static constexpr auto kSweep = std::chrono::milliseconds(100);
  // Runs while any connection is listed.
  asio::awaitable<void> sweep();

  asio::any_io_executor loop_;
  Connection* first_ = nullptr;
  bool sweeping_ = false;
};

// The socket and the time by which the wait on it must end.
struct Connection {
  Connection(tcp::socket accepted, Deadlines& deadlines)
      : socket(std::move(accepted)), listed_in(deadlines) {
    listed_in.add(*this);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { listed_in.remove(*this); }

  void allow(Clock::duration limit) { due = Clock::now() + limit; }
  bool overdue() const { return Clock::now() >= due; }

  tcp::socket socket;
  Clock::time_point due = Clock::time_point::max();
  Deadlines& listed_in;
  Connection* previous = nullptr;
  Connection* next = nullptr;
};

void Deadlines::add(Connection& connection) {
  connection.next = first_;
  if (first_) first_->previous = &connection;
  first_ = &connection;
  if (sweeping_) return;
  sweeping_ = true;
  asio::co_spawn(loop_, sweep(), asio::detached);
}

void Deadlines::remove(Connection& connection) {
  if (connection.previous) connection.previous->next = connection.next;
  if (connection.next) connection.next->previous = connection.previous;
  if (first_ == &connection) first_ = connection.next;
}

asio::awaitable<void> Deadlines::sweep() {
  asio::steady_timer pause(loop_);
  while (first_) {
    pause.expires_after(kSweep);
    co_await pause.async_wait(kNoThrow);
    const Clock::time_point now = Clock::now();
    for (Connection* c = first_; c != nullptr; c = c->next) {
      std::error_code ignored;
      if (c->due <= now) c->socket.cancel(ignored);
    }
  }
  sweeping_ = false;
}

// Reads until the head may be judged (see HeadProgress) and nothing more is
// waiting, the peer has closed or the limit is reached. Returns how many
// bytes came (0 for no answer at all).
asio::awaitable<std::size_t> read_request(Connection& connection, std::string& buffer) {
  // A head that pauses after its request line is looked at this often.
  constexpr auto kLook = std::chrono::milliseconds(5);
  HeadProgress head(kReceiveBufferSize, kHeadPause);
  asio::steady_timer pause(connection.socket.get_executor());
  std::size_t received = 0;
  while (received < kReceiveBufferSize && !head.ready_at_once() && !connection.overdue()) {
    if (received == buffer.size()) buffer.resize(kReceiveBufferSize);
    const Clock::time_point ready_at = head.ready_at();
    if (ready_at != Clock::time_point::max()) {
      // The request line is in: wait only while the head may still grow.
      std::error_code unknown;
      if (connection.socket.available(unknown) == 0 || unknown) {
        const Clock::time_point now = Clock::now();
        if (unknown || now >= ready_at) break;
        pause.expires_after(std::min<Clock::duration>(kLook, ready_at - now));
        co_await pause.async_wait(kNoThrow);
        continue;
      }
    }
    auto [error, got] = co_await connection.socket.async_read_some(
        asio::buffer(buffer.data() + received, buffer.size() - received), kNoThrow);
    if (error == asio::error::eof) {
      head.peer_closed();
      break;
    }
    if (error) co_return 0;
    received += got;
    head.arrived(std::string_view(buffer.data(), received), Clock::now);
  }
  co_return received;
}

asio::awaitable<void> serve_connection(tcp::socket socket, Deadlines& deadlines,
                                       std::shared_ptr<const HudContext> context,
                                       HudOptions options) {
  Connection connection(std::move(socket), deadlines);
  try {
    std::string buffer(kInitialReceiveSize, '\0');
    connection.allow(options.read_timeout);
    const std::size_t received = co_await read_request(connection, buffer);
    const std::string_view request(buffer.data(), received);
    std::string response;
    if (received > 0) {
      Answer answer = answer_request(request, received == kReceiveBufferSize, *context);
      if (auto* json = std::get_if<JsonReply>(&answer)) {
        response = json_response(json->status, json->body);
      } else if (auto* bytes = std::get_if<std::string>(&answer)) {
        response = std::move(*bytes);
      }
    }
    if (!response.empty() && !connection.overdue()) {
      connection.allow(options.write_timeout);
      auto [error, sent] =
          co_await asio::async_write(connection.socket, asio::buffer(response), kNoThrow);
      // The FIN goes right behind the response. Closing before the client
      // has ended too would leave whatever it still sends (a body, or its
      // next request on the same connection) unread, and the system would
      // reset the connection, perhaps under the response: discard input
      // until the client closes, for a bounded time. Unlike Linux with
      // MSG_MORE, the response leaves before the close without the FIN, so
      // no request is exempt.
      if (!error) {
        std::error_code ignored;
        connection.socket.shutdown(tcp::socket::shutdown_send, ignored);
        connection.allow(options.linger_time);
        for (;;) {
          auto [gone, got] = co_await connection.socket.async_read_some(
              asio::buffer(buffer.data(), buffer.size()), kNoThrow);
          if (gone || got == 0) break;
        }
      }
    }
  } catch (...) {
    // A detached task would drop the exception anyway; the connection just ends.
  }
  std::error_code ignored;
  connection.socket.close(ignored);
}

// Accepts forever onto `loop`, which serves every connection it takes, until
// accepting fails for good. Each loop has one accept of its own waiting on
// the listener, so a connection that arrives while another loop's accept is
// being handled is taken at once.
asio::awaitable<Error> accept_onto(tcp::acceptor& listener, asio::io_context& loop,
                                   Deadlines& deadlines, std::shared_ptr<const HudContext> context,
                                   HudOptions options) {
  asio::steady_timer pause(listener.get_executor());
  for (;;) {
    auto [error, socket] = co_await listener.async_accept(loop, kNoThrow);
    if (!error) {
      asio::co_spawn(loop, serve_connection(std::move(socket), deadlines, context, options),
                     asio::detached);
      continue;
    }
    const AcceptRetry retry = accept_retry_for(error);
    if (retry == AcceptRetry::Never) {
      std::error_code ignored;
      listener.close(ignored);
      co_return Error{describe_os_error(error)};
    }
    if (retry == AcceptRetry::AfterPause) {
      pause.expires_after(options.accept_pause);
      co_await pause.async_wait(kNoThrow);
    }
  }
}

// How each loop's accepting ended; all run on the listener's executor.
using EndReports = asio::experimental::channel<void(std::error_code, Error)>;

}  // namespace

AcceptRetry accept_retry_for(const std::error_code& error) {
  if (!os_error_number(error)) return AcceptRetry::Never;
  const int code = error.value();
  // A connection reset before it was taken is gone; the next may be there.
  // AcceptEx reports it as a lost network name (Windows) or an unexpected
  // network error (Wine).
  if (code == WSAECONNRESET || code == WSAECONNABORTED || code == WSAEINTR ||
      code == ERROR_NETNAME_DELETED || code == ERROR_UNEXP_NET_ERR) {
    return AcceptRetry::Now;
  }
  if (code == WSAEMFILE || code == WSAENOBUFS || code == ERROR_NOT_ENOUGH_MEMORY ||
      code == ERROR_OUTOFMEMORY) {
    return AcceptRetry::AfterPause;
  }
  return AcceptRetry::Never;
}

asio::awaitable<Error> serve_hud(tcp::acceptor& listener,
                                 std::shared_ptr<const engine::ClusterEngine> engine,
                                 std::shared_ptr<const std::string> node_id, HudOptions options,
                                 std::function<void()> on_ready) {
  try {
    const std::shared_ptr<const HudContext> context =
        make_hud_context(std::move(engine), std::move(node_id));
    const std::size_t count = options.event_loops ? options.event_loops : loops_per_machine();
    // Declared before the loops: the connections still there when the loops
    // are destroyed take themselves off their lists then.
    std::vector<Deadlines> deadlines;
    EventLoops loops(count);
    // Work that keeps each loop running while it waits for connections.
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> busy;
    for (std::size_t i = 0; i < loops.size(); ++i) {
      busy.push_back(asio::make_work_guard(loops.loop(i)));
      deadlines.emplace_back(loops.loop(i).get_executor());
    }
    EndReports ended(listener.get_executor(), loops.size());
    for (std::size_t i = 0; i < loops.size(); ++i) {
      asio::co_spawn(listener.get_executor(),
                     accept_onto(listener, loops.loop(i), deadlines[i], context, options),
                     [&ended](std::exception_ptr, Error end) {
                       ended.try_send(std::error_code{}, std::move(end));
                     });
    }
    if (on_ready) on_ready();
    loops.start();
    // The first end is the server's; the listener is closed by then, and the
    // other accepts end at once, before what they use goes.
    auto [error, first] = co_await ended.async_receive(kNoThrow);
    for (std::size_t i = 1; i < loops.size(); ++i) co_await ended.async_receive(kNoThrow);
    co_return error ? Error{describe_os_error(error)} : std::move(first);
  } catch (const std::exception& failure) {
    co_return Error{failure.what()};
  }
}

Result<tcp::acceptor> listen_on(const asio::any_io_executor& executor, std::uint16_t port) {
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  tcp::acceptor listener(executor);
  std::error_code error;
  listener.open(endpoint.protocol(), error);
  if (!error) error = set_exclusive_address(listener);
  if (!error) listener.bind(endpoint, error);
  if (!error) listener.listen(kBacklog, error);
  if (error) {
    return Error{describe_listen_error("127.0.0.1:" + std::to_string(port), error)};
  }
  return listener;
}

}  // namespace talvora::ui
