#include "ui/json_routes.h"

#include <nlohmann/json.hpp>

#include "engine/json_forms.h"

namespace talvora {
namespace {

constexpr std::uint16_t kOk = 200;
constexpr std::uint16_t kNotFound = 404;

JsonReply error_reply(const Error& error) {
  return {kNotFound, compact_text(nlohmann::json{{"error", error.message}})};
}

}  // namespace

JsonReply status_route(const ClusterEngine& engine, const std::string& node_id) {
  // A generic object: its keys, and those of the metrics, come out sorted.
  nlohmann::json status = nlohmann::json::object();
  status["status"] = "online";
  status["engine"] = "Talvora";
  status["node_id"] = node_id;
  status["cloud_cost"] = "$0.00 / month";
  status["metrics"] = json_value_of(engine.get_metrics());
  return {kOk, compact_text(status)};
}

JsonReply pod_list_route(const ClusterEngine& engine) {
  return {kOk, list_json_text(engine.list_pods(std::nullopt, std::nullopt))};
}

JsonReply pod_logs_route(const ClusterEngine& engine, std::string_view pod_name) {
  auto logs = engine.get_logs(pod_name, 50);
  if (!logs) return error_reply(logs.error());
  return {kOk, list_json_text(logs.value())};
}

JsonReply pod_diagnose_route(const ClusterEngine& engine, std::string_view pod_name) {
  auto report = engine.diagnose(pod_name);
  if (!report) return error_reply(report.error());
  return {kOk, compact_text(nlohmann::json{{"report", report.value()}})};
}

JsonReply services_route(const ClusterEngine& engine) {
  return {kOk, list_json_text(engine.list_services(std::nullopt))};
}

JsonReply deployments_route(const ClusterEngine& engine) {
  return {kOk, list_json_text(engine.list_deployments(std::nullopt))};
}

}  // namespace talvora
