#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/cluster_engine.h"
#include "engine/result.h"

namespace talvora {

// Runs one tool of the catalogue against the engine. `arguments` is any JSON
// value; an argument of the wrong type counts as absent. The value is a
// generic JSON value (sorted members); the error is the text of an unknown
// tool or of the engine's not-found report.
Result<nlohmann::json> run_tool(const ClusterEngine& engine, const std::string& node_id,
                                std::string_view tool_name, const nlohmann::json& arguments);

}  // namespace talvora
