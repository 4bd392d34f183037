#include "ui/hud_server.h"

#include <cerrno>
#include <iostream>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "ui/hud_connection.h"
#include "ui/os_error.h"

namespace talvora {
namespace {

using asio::ip::tcp;
constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);
constexpr int kBacklog = 128;

Result<tcp::acceptor> listen_on(const asio::any_io_executor& executor, std::uint16_t port) {
  tcp::acceptor listener(executor);
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  std::error_code error;
  listener.open(endpoint.protocol(), error);
  // Lets a restarted HUD bind while connections it closed are in TIME_WAIT;
  // a port that another listener holds is still refused.
  if (!error) listener.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) listener.bind(endpoint, error);
  if (!error) listener.listen(kBacklog, error);
  if (error) return Error{describe_os_error(error)};
  return listener;
}

void print_banner(const std::string& address) {
  std::cout << "\x1b[1;32m[+] Talvora Web HUD running at:\x1b[0m \x1b[1;36mhttp://" << address
            << "\x1b[0m\n"
            << "\x1b[1;30m    Press Ctrl+C to stop the Web HUD server.\x1b[0m\n";
  std::cout.flush();
}

}  // namespace

bool is_transient_accept_error(const std::error_code& error) {
  switch (os_error_number(error).value_or(0)) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ECONNABORTED:
    case EINTR:
      return true;
    default:
      return false;
  }
}

namespace {

asio::awaitable<Error> accept_forever(tcp::acceptor& listener,
                                      std::shared_ptr<const HudContext> context,
                                      HudOptions options) {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  asio::steady_timer pause(executor);
  for (;;) {
    auto [error, socket] = co_await listener.async_accept(
        asio::any_io_executor(asio::make_strand(executor)), kNoThrow);
    if (error) {
      if (is_transient_accept_error(error)) {
        pause.expires_after(options.accept_pause);
        co_await pause.async_wait(kNoThrow);
        continue;
      }
      std::error_code ignored;
      listener.close(ignored);
      co_return Error{describe_os_error(error)};
    }
    try {
      const auto strand = socket.get_executor();
      asio::co_spawn(strand, handle_hud_connection(std::move(socket), context, options),
                     asio::detached);
    } catch (...) {
      // No memory for the task: this one connection is dropped.
    }
  }
}

}  // namespace

asio::awaitable<Error> serve_hud(tcp::acceptor& listener,
                                 std::shared_ptr<const ClusterEngine> engine,
                                 std::shared_ptr<const std::string> node_id, HudOptions options) {
  try {
    co_return co_await accept_forever(
        listener, make_hud_context(std::move(engine), std::move(node_id)), options);
  } catch (const std::exception& failure) {
    co_return Error{failure.what()};
  }
}

asio::awaitable<Error> run_hud_server(std::shared_ptr<const ClusterEngine> engine,
                                      std::uint16_t port,
                                      std::shared_ptr<const std::string> node_id) {
  const std::string address = "127.0.0.1:" + std::to_string(port);
  Result<tcp::acceptor> listener = listen_on(co_await asio::this_coro::executor, port);
  if (!listener) co_return listener.error();
  print_banner(address);
  co_return co_await serve_hud(listener.value(), std::move(engine), std::move(node_id),
                               HudOptions{});
}

}  // namespace talvora
