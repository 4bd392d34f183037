#include "ui/hud_server.h"
#include "ui/hud_listener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "os/unique_fd.h"
#include "ui/connection_steering.h"
#include "ui/event_loops.h"
#include "ui/hud_connection.h"
#include "ui/os_error.h"

namespace talvora::ui {
namespace {

using asio::ip::tcp;
constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);
constexpr int kBacklog = 128;

std::error_code last_os_error() { return std::error_code(errno, std::system_category()); }

std::string address_of(const tcp::endpoint& endpoint) {
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

// A listening socket on `endpoint` that shares its port (SO_REUSEPORT, which
// the standard options do not name) with the other loops' sockets.
Result<tcp::acceptor> open_listener(const asio::any_io_executor& executor,
                                    const tcp::endpoint& endpoint) {
  tcp::acceptor listener(executor);
  std::error_code error;
  listener.open(endpoint.protocol(), error);
  // Lets a restarted HUD bind while connections it closed are in TIME_WAIT;
  // a port that another listener holds is still refused.
  if (!error) listener.set_option(tcp::acceptor::reuse_address(true), error);
  const int on = 1;
  if (!error && ::setsockopt(listener.native_handle(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on)) {
    error = last_os_error();
  }
  if (!error) listener.bind(endpoint, error);
  if (!error) listener.listen(kBacklog, error);
  if (error) return Error{describe_listen_error(address_of(endpoint), error)};
  return listener;
}

}  // namespace

AcceptRetry accept_retry_for(const std::error_code& error) {
  switch (os_error_number(error).value_or(0)) {
    case ECONNABORTED:
    case EINTR:
      return AcceptRetry::Now;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return AcceptRetry::AfterPause;
    default:
      return AcceptRetry::Never;
  }
}

namespace {

// Accepts on one loop's own listening socket until the queue is empty, and
// only then waits; every connection is served on this loop to its end.
asio::awaitable<Error> accept_forever(tcp::acceptor listener,
                                      std::shared_ptr<const HudContext> context, HudOptions options,
                                      ConnectionSteering* steering, std::size_t index) {
  try {
    const asio::any_io_executor loop = listener.get_executor();
    asio::steady_timer pause(loop);
    std::error_code error;
    listener.non_blocking(true, error);
    std::size_t taken = 0;  // since the loop last woke up
    while (!error) {
      os::UniqueFd accepted(
          ::accept4(listener.native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (accepted) {
        ++taken;
        serve_hud_connection(loop, std::move(accepted), context, options);
        continue;
      }
      const std::error_code failure = last_os_error();
      if (failure == std::errc::operation_would_block ||
          failure == std::errc::resource_unavailable_try_again) {
        if (steering) steering->record_wakeup(index, taken);
        taken = 0;
        std::tie(error) = co_await listener.async_wait(tcp::acceptor::wait_read, kNoThrow);
      } else if (const AcceptRetry retry = accept_retry_for(failure); retry == AcceptRetry::Never) {
        error = failure;
      } else if (retry == AcceptRetry::AfterPause) {
        pause.expires_after(options.accept_pause);
        co_await pause.async_wait(kNoThrow);
      }
    }
    std::error_code ignored;
    listener.close(ignored);
    co_return Error{"cannot accept connections: " + describe_os_error(error)};
  } catch (const std::exception& failure) {
    co_return Error{failure.what()};
  }
}

// How each loop's accept loop ended; the first report ends the server.
using EndReports = asio::experimental::concurrent_channel<void(std::error_code, Error)>;

// An acceptor on `loop` that takes over `descriptor`, a listening socket.
Result<tcp::acceptor> adopt(asio::io_context& loop, os::UniqueFd descriptor) {
  tcp::acceptor own(loop);
  std::error_code error;
  own.assign(tcp::v4(), descriptor.get(), error);
  if (error) return Error{describe_os_error(error)};
  descriptor.release();  // the acceptor closes it from now on
  return own;
}

// Whether `descriptor` shares its port (SO_REUSEPORT).
bool shares_port(int descriptor) {
  int on = 0;
  socklen_t size = sizeof on;
  return ::getsockopt(descriptor, SOL_SOCKET, SO_REUSEPORT, &on, &size) == 0 && on != 0;
}

// Has the kernel hand a connection over once its first bytes are in (a
// silent one after about a second). Only a matter of speed: a failure is
// ignored.
void defer_accept(tcp::acceptor& listener) {
  const int seconds = 1;
  ::setsockopt(listener.native_handle(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
}

// One acceptor per loop: the first takes over `listener`'s descriptor, which
// is left closed. When that shares its port, every other loop gets a
// listening socket of its own on the port; otherwise a duplicate.
Result<std::vector<tcp::acceptor>> acceptors_for(EventLoops& loops, tcp::acceptor& listener) {
  std::error_code error;
  const tcp::endpoint endpoint = listener.local_endpoint(error);
  os::UniqueFd descriptor(error ? -1 : listener.release(error));
  if (error) return Error{describe_os_error(error)};
  const bool shared = shares_port(descriptor.get());
  std::vector<tcp::acceptor> acceptors;
  for (std::size_t i = 0; i < loops.size(); ++i) {
    if (i > 0 && shared) {
      Result<tcp::acceptor> own = open_listener(loops.loop(i).get_executor(), endpoint);
      if (!own) return own.error();
      acceptors.push_back(std::move(own.value()));
      continue;
    }
    os::UniqueFd own =
        i == 0 ? std::move(descriptor) : os::UniqueFd(::dup(acceptors.front().native_handle()));
    if (!own) return Error{describe_os_error(last_os_error())};
    Result<tcp::acceptor> adopted = adopt(loops.loop(i), std::move(own));
    if (!adopted) return adopted.error();
    acceptors.push_back(std::move(adopted.value()));
  }
  for (tcp::acceptor& acceptor : acceptors) defer_accept(acceptor);
  return acceptors;
}

}  // namespace

asio::awaitable<Error> serve_hud(tcp::acceptor& listener,
                                 std::shared_ptr<const engine::ClusterEngine> engine,
                                 std::shared_ptr<const std::string> node_id, HudOptions options,
                                 std::function<void()> on_ready) {
  try {
    const std::shared_ptr<const HudContext> context =
        make_hud_context(std::move(engine), std::move(node_id));
    const std::size_t count = options.event_loops ? options.event_loops : loops_per_machine();
    // Declared before the loops: their threads report into it until joined.
    EndReports ended(co_await asio::this_coro::executor, count);
    Error first;
    {
      // Outlives the loops, which report to it until they are joined.
      std::unique_ptr<ConnectionSteering> steering;
      EventLoops loops(count);
      Result<std::vector<tcp::acceptor>> acceptors = acceptors_for(loops, listener);
      if (!acceptors) co_return acceptors.error();
      // Steering needs a group of port-sharing sockets and a processor for
      // each loop.
      std::vector<int> cpus = usable_cpus();
      if (count > 1 && cpus.size() >= count &&
          shares_port(acceptors.value().front().native_handle())) {
        cpus.resize(count);
        steering = std::make_unique<ConnectionSteering>(acceptors.value().front().native_handle(),
                                                        std::move(cpus));
      }
      for (std::size_t i = 0; i < loops.size(); ++i) {
        asio::co_spawn(
            loops.loop(i),
            accept_forever(std::move(acceptors.value()[i]), context, options, steering.get(), i),
            [&ended](std::exception_ptr, Error end) {
              ended.try_send(std::error_code{}, std::move(end));
            });
      }
      if (on_ready) on_ready();
      loops.start();
      auto [error, end] = co_await ended.async_receive(kNoThrow);
      first = error ? Error{describe_os_error(error)} : std::move(end);
    }
    co_return first;
  } catch (const std::exception& failure) {
    co_return Error{failure.what()};
  }
}

Result<tcp::acceptor> listen_on(const asio::any_io_executor& executor, std::uint16_t port) {
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  // Sharing the port would also let the listener join one of this user that
  // shares it too, such as another HUD. A plain bind first finds any listener
  // there and fails as the bind would without sharing.
  if (port != 0) {
    tcp::acceptor probe(executor);
    std::error_code error;
    probe.open(endpoint.protocol(), error);
    if (!error) probe.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) probe.bind(endpoint, error);
    if (error) return Error{describe_listen_error(address_of(endpoint), error)};
  }
  return open_listener(executor, endpoint);
}

}  // namespace talvora::ui
