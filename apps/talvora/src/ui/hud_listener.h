#pragma once

#include <cstdint>

#include <asio/any_io_executor.hpp>
#include <asio/ip/tcp.hpp>

#include "talvora/result.h"

namespace talvora::ui {

// A listener on 127.0.0.1:port (0: the system's choice) with this system's
// socket options, listening with a backlog of 128. A port that another
// program listens on is refused; the error is the one the console reports.
Result<asio::ip::tcp::acceptor> listen_on(const asio::any_io_executor& executor,
                                          std::uint16_t port);

}  // namespace talvora::ui
