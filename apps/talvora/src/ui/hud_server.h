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

// Serves the Web HUD on 127.0.0.1:port until binding or accepting fails; the
// returned error is that failure. A port that anything listens on already is
// refused, even a listener that would share it. Prints the two-line banner to
// standard output once the listener exists, with the port it is bound to
// (the one the system chose when `port` is 0).
asio::awaitable<Error> run_hud_server(std::shared_ptr<const engine::ClusterEngine> engine,
                                      std::uint16_t port,
                                      std::shared_ptr<const std::string> node_id);

// Serves on a listener that is already listening, from one event loop per
// logical processor (or options.event_loops). Takes over the listening
// descriptor (`listener` is left closed). If it shares its port
// (SO_REUSEPORT), every other loop listens on a socket of its own on the same
// port; if not, on a duplicate of it. Each loop serves the connections it
// accepted itself: at once where no wait is needed, otherwise as a detached
// task of the connection's own. Where the port is shared and every loop can
// have a processor of its own, a light load is steered to the loop on the
// client's processor and a heavy one spread over all loops. Returns when a loop's accepting fails
// with an error that will not clear by itself; the loops are stopped by then. `on_ready` runs once
// every loop holds all it needs (descriptors, threads aside), just before the first connection can
// be taken.
asio::awaitable<Error> serve_hud(asio::ip::tcp::acceptor& listener,
                                 std::shared_ptr<const engine::ClusterEngine> engine,
                                 std::shared_ptr<const std::string> node_id, HudOptions options,
                                 std::function<void()> on_ready = {});

// What the accept loop does after a failed accept.
enum class AcceptRetry {
  Now,          // one pending connection is gone, or a signal came: the next may be there
  AfterPause,  // the process or system is short of descriptors, buffers or memory for now
  Never,        // the listener itself is unusable
};
AcceptRetry accept_retry_for(const std::error_code& error);

}  // namespace talvora::ui
