#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "engine/cluster_engine.h"
#include "engine/result.h"

namespace talvora {

// Serves the Web HUD on 127.0.0.1:port until binding or accepting fails; the
// returned error is that failure.
asio::awaitable<Error> run_hud_server(std::shared_ptr<const ClusterEngine> engine,
                                      std::uint16_t port,
                                      std::shared_ptr<const std::string> node_id);

}  // namespace talvora
