/*
 * Opens the loopback listener for the HUD, passes it to serve_hud and returns the error that ends
 * the serving. The socket runtime is started first, and a failure there or in listening returns
 * before the banner is printed.
 */
#include <iostream>
#include <string>

#include <asio/this_coro.hpp>

#include "ui/hud_listener.h"
#include "ui/hud_server.h"
#include "ui/socket_runtime.h"

namespace talvora::ui {
namespace {

using asio::ip::tcp;

void print_banner(const std::string& address) {
  std::cout << "\x1b[1;32m[+] Talvora Web HUD running at:\x1b[0m \x1b[1;36mhttp://" << address
            << "\x1b[0m\n"
            << "\x1b[1;30m    Press Ctrl+C to stop the Web HUD server.\x1b[0m\n";
  std::cout.flush();
}

}  // namespace

asio::awaitable<Error> run_hud_server(std::shared_ptr<const engine::ClusterEngine> engine,
                                      std::uint16_t port,
                                      std::shared_ptr<const std::string> node_id) {
  if (VoidResult started = start_socket_runtime(); !started) co_return started.error();
  Result<tcp::acceptor> listener = listen_on(co_await asio::this_coro::executor, port);
  if (!listener) co_return listener.error();
  std::error_code unknown;
  const std::uint16_t bound = listener.value().local_endpoint(unknown).port();
  // If the bound port cannot be read back, the banner falls back to the requested number.
  const std::string address = "127.0.0.1:" + std::to_string(unknown ? port : bound);
  // The lambda may hold address by reference because this coroutine's frame outlives the awaited
  // serve_hud.
  co_return co_await serve_hud(listener.value(), std::move(engine), std::move(node_id),
                               HudOptions{}, [&address] { print_banner(address); });
}

}  // namespace talvora::ui
