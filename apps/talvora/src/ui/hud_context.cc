/*
 * Builds the context that connections share, running each list route once and keeping only its
 * body.
 */
#include "ui/hud_context.h"

#include "ui/json_routes.h"

namespace talvora::ui {

std::shared_ptr<const HudContext> make_hud_context(
    std::shared_ptr<const engine::ClusterEngine> engine,
    std::shared_ptr<const std::string> node_id) {
  auto context = std::make_shared<HudContext>();
  // The three routes read `*engine`, so they must run before the move below empties it.
  context->pods_json = pod_list_route(*engine).body;
  context->services_json = services_route(*engine).body;
  context->deployments_json = deployments_route(*engine).body;
  context->engine = std::move(engine);
  context->node_id = std::move(node_id);
  return context;
}

}  // namespace talvora::ui
