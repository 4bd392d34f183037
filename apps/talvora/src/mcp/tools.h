#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/cluster_engine.h"
#include "mcp/indented_json_writer.h"
#include "talvora/result.h"

namespace talvora::mcp {

// Runs one tool of the catalogue against the engine and writes its value, a
// generic JSON value (members sorted by name), into `out`; or, writing
// nothing, returns the error text of an unknown tool or of the engine's
// not-found report. `arguments` is any JSON value; an argument of the wrong
// type counts as absent.
VoidResult run_tool(const engine::ClusterEngine& engine, const std::string& node_id,
                    std::string_view tool_name, const nlohmann::json& arguments,
                    IndentedJsonWriter& out);

// For a call whose value depends on nothing but the built-in cluster and the
// arguments the tool reads (the two lists and the RCA), a key that is equal
// for two calls exactly when they give the same value; nullopt for tools whose
// value follows the clock (logs, health) and for unknown tools. Arguments the
// tool ignores, or treats as absent because of their type, do not change the
// key. Keys longer than `max_size` bytes are not made.
std::optional<std::string> repeatable_call_key(std::string_view tool_name,
                                               const nlohmann::json& arguments,
                                               std::size_t max_size);

}  // namespace talvora::mcp
