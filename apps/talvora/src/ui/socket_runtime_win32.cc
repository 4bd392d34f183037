#include <winsock2.h>

#include <system_error>

#include <asio/detail/winsock_init.hpp>

#include "ui/os_error.h"
#include "ui/socket_runtime.h"

namespace talvora::ui {
namespace {

// Asio starts Winsock from a static object in every translation unit that
// includes its socket or io_context headers, and again in each io_context:
// WS2_32.dll would load for every command, the console's included. Asio's
// own way out: an object that counts as that start, made before any of
// them (the first priority a program may use), after which starting Winsock
// is this program's business.
[[maybe_unused]] __attribute__((init_priority(101)))
const asio::detail::winsock_init<>::manual winsock_started_by_the_hud;

}  // namespace

VoidResult start_socket_runtime() {
  // Never cleaned up: the sockets live as long as the process.
  WSADATA data;
  const int code = WSAStartup(MAKEWORD(2, 2), &data);
  if (code != 0) {
    return Error{"cannot start Windows sockets: " +
                 describe_os_error(std::error_code(code, std::system_category()))};
  }
  return Ok{};
}

}  // namespace talvora::ui
