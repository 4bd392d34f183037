#pragma once

// The fixed documents the MCP server announces: who it is and which tools it
// offers. Generic values, so they print with sorted member names.

#include <nlohmann/json.hpp>

namespace talvora::mcp {

// The result of "initialize".
nlohmann::json server_identity();

// The result of "tools/list": {"tools": [five tool objects, in order]}.
nlohmann::json tool_catalogue();

}  // namespace talvora::mcp
