#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/cluster_engine.h"
#include "json_text/indented_json_writer.h"
#include "talvora/result.h"

namespace talvora::mcp {

// Runs one tool of the catalogue against the engine and writes its value, a
// generic JSON value (members sorted by name), into `out`; or, writing
// nothing, returns the error text of an unknown tool or of the engine's
// not-found report. `arguments` is any JSON value; an argument of the wrong
// type counts as absent.
VoidResult run_tool(const engine::ClusterEngine& engine, const std::string& node_id,
                    std::string_view tool_name, const nlohmann::json& arguments,
                    json_text::IndentedJsonWriter& out);

// True for the tools whose value depends on nothing but the built-in cluster
// and the arguments (the two lists and the RCA); false for those whose value
// follows the clock (logs, health) and for unknown tools.
bool is_repeatable_tool(std::string_view tool_name);

}  // namespace talvora::mcp
