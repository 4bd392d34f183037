#pragma once

// The listing subcommands in the format the command line asks for: the
// console views, or JSON and names for scripts (never coloured).

#include <string>

#include "engine/cluster_engine.h"
#include "main/cli.h"
#include "main/styled_text.h"

namespace talvora::console {

void show_pods(Console& console, const engine::ClusterEngine& engine,
               const commands::Pods& command);
void show_deployments(Console& console, const engine::ClusterEngine& engine,
                      const commands::Deployments& command);
void show_status(Console& console, const engine::ClusterEngine& engine, const std::string& node_id,
                 const commands::Status& command);

}  // namespace talvora::console
