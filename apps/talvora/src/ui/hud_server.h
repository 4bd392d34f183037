#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "engine/cluster_engine.h"
#include "engine/result.h"
#include "ui/hud_options.h"

namespace talvora {

// Serves the Web HUD on 127.0.0.1:port until binding or accepting fails; the
// returned error is that failure. Prints the two-line banner to standard
// output once the listener exists.
asio::awaitable<Error> run_hud_server(std::shared_ptr<const ClusterEngine> engine,
                                      std::uint16_t port,
                                      std::shared_ptr<const std::string> node_id);

// The accept loop on a listener that is already listening: one detached task
// per connection, each on its own strand. Returns only when accepting fails
// with an error that will not clear by itself (or the listener is closed).
// `listener` must outlive the returned awaitable.
asio::awaitable<Error> serve_hud(asio::ip::tcp::acceptor& listener,
                                 std::shared_ptr<const ClusterEngine> engine,
                                 std::shared_ptr<const std::string> node_id, HudOptions options);

// Accept failures that say the process or system is short of something for
// now (descriptors, buffers, memory) or that one pending connection is gone.
bool is_transient_accept_error(const std::error_code& error);

}  // namespace talvora
