#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "engine/cluster_engine.h"
#include "talvora/result.h"
#include "ui/hud_options.h"

namespace talvora::ui {

// Serves the Web HUD on 127.0.0.1:port until binding or accepting fails, and
// returns that failure. A port that anything listens on already is refused.
// Prints the banner once listening, with the port bound (the system's choice
// when `port` is 0).
asio::awaitable<Error> run_hud_server(std::shared_ptr<const engine::ClusterEngine> engine,
                                      std::uint16_t port,
                                      std::shared_ptr<const std::string> node_id);

// Serves on a listener that is already listening, from one event loop per
// logical processor (or options.event_loops), until a loop's accepting fails
// for good; that error is returned, with every loop stopped. Takes over the
// listening descriptor: `listener` is left closed. `on_ready` runs once every
// loop has its listening socket, just before the first connection is taken.
asio::awaitable<Error> serve_hud(asio::ip::tcp::acceptor& listener,
                                 std::shared_ptr<const engine::ClusterEngine> engine,
                                 std::shared_ptr<const std::string> node_id, HudOptions options,
                                 std::function<void()> on_ready = {});

// What the accept loop does after a failed accept.
enum class AcceptRetry {
  Now,         // one pending connection is gone, or a signal came: the next may be there
  AfterPause,  // the process or system is short of descriptors, buffers or memory for now
  Never,       // the listener itself is unusable
};
AcceptRetry accept_retry_for(const std::error_code& error);

}  // namespace talvora::ui
