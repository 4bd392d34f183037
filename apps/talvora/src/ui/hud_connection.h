#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "ui/hud_context.h"
#include "ui/hud_options.h"

namespace talvora {

// The most a connection reads before it judges the request; a request line
// longer than this is judged on what fits.
inline constexpr std::size_t kReceiveBufferSize = 65536;

// Serves one request on `socket`, then closes it. Never throws: every failure
// ends only this connection, silently. The socket's executor must run one
// handler at a time (a single-threaded loop or a strand): a deadline handler
// may cancel the socket's pending waits.
asio::awaitable<void> handle_hud_connection(asio::ip::tcp::socket socket,
                                            std::shared_ptr<const HudContext> context,
                                            HudOptions options);

// Frames a JSON reply and writes it whole.
asio::awaitable<std::error_code> write_json_response(asio::ip::tcp::socket& socket,
                                                     std::uint16_t status, std::string_view body);

}  // namespace talvora
