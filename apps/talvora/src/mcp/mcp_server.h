#pragma once

#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "engine/cluster_engine.h"

namespace talvora {

// Answers JSON-RPC requests read line by line from standard input until the
// input ends, fails or is not UTF-8.
asio::awaitable<void> run_mcp_server(std::shared_ptr<const ClusterEngine> engine,
                                     std::shared_ptr<const std::string> node_id);

}  // namespace talvora
