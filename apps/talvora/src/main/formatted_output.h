#pragma once

// The listing subcommands in the format the command line asks for: the
// console views, or JSON and names for scripts (never coloured).

#include <string>

#include <nlohmann/json.hpp>

#include "engine/cluster_engine.h"
#include "main/cli.h"
#include "main/styled_text.h"

namespace talvora::console {

// The generic status object {cloud_cost, engine, metrics, node_id, status},
// its members sorted by key at both levels.
nlohmann::json status_document(const engine::ClusterMetrics& metrics, const std::string& node_id);

void show_pods(Console& console, const engine::ClusterEngine& engine,
               const commands::Pods& command);
void show_deployments(Console& console, const engine::ClusterEngine& engine,
                      const commands::Deployments& command);
void show_status(Console& console, const engine::ClusterEngine& engine, const std::string& node_id,
                 const commands::Status& command);

}  // namespace talvora::console
