/*
 * Turns one read of the engine into a status code and a compact JSON body for each HUD route.
 * Lists go through list_json_text, while the status body and the one-member objects are assembled
 * here as text. Only the two pod routes check for failure, and they then answer 404 with the
 * engine's message. No state is kept between calls.
 */
#include "ui/json_routes.h"

#include "engine/json_forms.h"
#include "json_text/json_text.h"

namespace talvora::ui {
namespace {

constexpr std::uint16_t kOk = 200;
constexpr std::uint16_t kNotFound = 404;

// {"<name>":"<text>"}; the text may repeat a pod name of any length.
std::string one_text_object(std::string_view name, std::string_view text) {
  // The name is copied unescaped, so it must be plain text that needs no escaping; only the text
  // value is escaped and quoted. Name "error" with text "gone" gives {"error":"gone"}.
  std::string out = "{\"";
  out += name;
  out += "\":";
  json_text::append_json_string(out, text);
  out += '}';
  return out;
}

// Whatever the engine's reason for failing, the client sees 404 and can tell causes apart only by
// the message.
JsonReply error_reply(const Error& error) {
  return {kNotFound, one_text_object("error", error.message)};
}

}  // namespace

std::string status_json_text(const engine::ClusterMetrics& m, const std::string& node_id) {
  // Written member by member in the sorted order of a generic object, which
  // is how it reads: building the object costs more than the rest of a
  // request.
  std::string out;
  out.reserve(512);
  out += R"({"cloud_cost":"$0.00 / month","engine":"Talvora","metrics":{"cluster_name":)";
  json_text::append_json_string(out, m.cluster_name);
  // Writes its own leading comma, so another member must already stand before it: ("total_pods",
  // 12) appends ,"total_pods":12.
  const auto member = [&out](std::string_view name, std::uint64_t value) {
    out += ",\"";
    out += name;
    out += "\":";
    json_text::append_integer(out, value);
  };
  member("crashing_pods", m.crashing_pods);
  // A text value cannot go through the integer helper, so its comma is written here, and its place
  // between the calls keeps the sorted order.
  out += R"(,"current_context":)";
  json_text::append_json_string(out, m.current_context);
  member("execution_latency_micros", m.execution_latency_micros);
  member("health_score", m.health_score);
  member("pending_pods", m.pending_pods);
  member("ready_nodes", m.ready_nodes);
  member("running_pods", m.running_pods);
  member("total_cpu_millicores", m.total_cpu_millicores);
  member("total_memory_mb", m.total_memory_mb);
  member("total_nodes", m.total_nodes);
  member("total_pods", m.total_pods);
  // The first brace closes metrics; what follows belongs to the outer object again.
  out += R"(},"node_id":)";
  json_text::append_json_string(out, node_id);
  out += R"(,"status":"online"})";
  return out;
}

JsonReply status_route(const engine::ClusterEngine& engine, const std::string& node_id) {
  return {kOk, status_json_text(engine.get_metrics(), node_id)};
}

JsonReply pod_list_route(const engine::ClusterEngine& engine) {
  return {kOk, engine::list_json_text(engine.list_pods(std::nullopt, std::nullopt))};
}

JsonReply pod_logs_route(const engine::ClusterEngine& engine, std::string_view pod_name) {
  auto logs = engine.get_logs(pod_name, engine::kDefaultLogTail);
  if (!logs) return error_reply(logs.error());
  return {kOk, engine::list_json_text(logs.value())};
}

JsonReply pod_diagnose_route(const engine::ClusterEngine& engine, std::string_view pod_name) {
  auto report = engine.diagnose(pod_name);
  if (!report) return error_reply(report.error());
  return {kOk, one_text_object("report", report.value())};
}

JsonReply services_route(const engine::ClusterEngine& engine) {
  return {kOk, engine::list_json_text(engine.list_services(std::nullopt))};
}

JsonReply deployments_route(const engine::ClusterEngine& engine) {
  return {kOk, engine::list_json_text(engine.list_deployments(std::nullopt))};
}

}  // namespace talvora::ui
