#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/cluster_engine.h"
#include "talvora/result.h"
#include "mcp/indented_json_writer.h"

namespace talvora {

// Runs one tool of the catalogue against the engine and writes its value, a
// generic JSON value (members sorted by name), into `out`; or, writing
// nothing, returns the error text of an unknown tool or of the engine's
// not-found report. `arguments` is any JSON value; an argument of the wrong
// type counts as absent.
Status run_tool(const ClusterEngine& engine, const std::string& node_id, std::string_view tool_name,
                const nlohmann::json& arguments, IndentedJsonWriter& out);

}  // namespace talvora
