#pragma once

#include <string>

#include "engine/cluster_engine.h"
#include "mcp/json_rpc_request.h"
#include "mcp/json_rpc_response.h"
#include "mcp/tool_result_cache.h"

namespace talvora::mcp {

// Answers one request: "initialize", "tools/list", "tools/call" and "ping";
// any other method gets the method-not-found error. Never fails and never
// waits; failures are expressed inside the reply, which echoes the request's
// id (null when it had none). With a cache, repeatable tool calls are
// answered from it and remembered in it; the bytes are the same either way.
JsonRpcResponse handle_mcp_request(const engine::ClusterEngine& engine, const std::string& node_id,
                                   JsonRpcRequest request, ToolResultCache* cache = nullptr);

}  // namespace talvora::mcp
