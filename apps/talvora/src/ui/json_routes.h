#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/cluster_engine.h"

namespace talvora::ui {

// A status code and a compact JSON body, ready to be framed.
struct JsonReply {
  std::uint16_t status;
  std::string body;
};

// The status body: the generic object {cloud_cost, engine, metrics, node_id,
// status}, members sorted at both levels, compact.
std::string status_json_text(const engine::ClusterMetrics& metrics, const std::string& node_id);

// The JSON routes of the HUD. Each reads the engine once; none takes a filter.
JsonReply status_route(const engine::ClusterEngine& engine, const std::string& node_id);
JsonReply pod_list_route(const engine::ClusterEngine& engine);
JsonReply pod_logs_route(const engine::ClusterEngine& engine, std::string_view pod_name);
JsonReply pod_diagnose_route(const engine::ClusterEngine& engine, std::string_view pod_name);
JsonReply services_route(const engine::ClusterEngine& engine);
JsonReply deployments_route(const engine::ClusterEngine& engine);

}  // namespace talvora::ui
