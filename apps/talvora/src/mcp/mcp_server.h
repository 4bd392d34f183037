#pragma once

#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "engine/cluster_engine.h"

namespace talvora::mcp {

// Answers JSON-RPC requests read line by line from standard input until the
// input ends, fails or is not UTF-8.
asio::awaitable<void> run_mcp_server(std::shared_ptr<const engine::ClusterEngine> engine,
                                     std::shared_ptr<const std::string> node_id);

// The loop itself, over any pair of descriptors: one reply line per request,
// written in full before the next line is read; nothing for blank lines and
// notifications (no "id" member). Returns when the input ends, fails or
// delivers a line that is not UTF-8. Write failures lose only that reply.
void serve_mcp(int input_fd, int output_fd, const engine::ClusterEngine& engine,
               const std::string& node_id);

}  // namespace talvora::mcp
