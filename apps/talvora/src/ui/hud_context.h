#pragma once

#include <memory>
#include <string>

#include "engine/cluster_engine.h"

namespace talvora::ui {

// What every connection of one HUD server reads; immutable once made, shared
// by handle between the connection tasks.
struct HudContext {
  std::shared_ptr<const engine::ClusterEngine> engine;
  std::shared_ptr<const std::string> node_id;
  // The engine never changes after it is built, so its unfiltered lists are
  // serialized once per server instead of once per request. Status, logs and
  // reports depend on the clock and are computed for each request.
  std::string pods_json;
  std::string services_json;
  std::string deployments_json;
};

std::shared_ptr<const HudContext> make_hud_context(
    std::shared_ptr<const engine::ClusterEngine> engine,
    std::shared_ptr<const std::string> node_id);

}  // namespace talvora::ui
