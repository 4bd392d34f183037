/*
 * Turns cluster records into JSON objects and JSON objects into text. One template per record type
 * sets the fields, and the public overloads instantiate it with either the ordered or the sorted
 * JSON type, so both shapes carry the same keys and values. Callers pick a shape by function name
 * and a record by overload; compact_text then serializes the result.
 */
#include "engine/json_forms.h"

namespace talvora::engine {
namespace {

// An absent text becomes an explicit null, so the key is still present in the object and readers
// need not tell a missing key from an empty one.
template <typename Json>
Json optional_value(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// The order of the assignments is the output order for ordered_json, so moving a line changes what
// the lists show. For nlohmann::json the keys are sorted and the order here has no effect.
template <typename Json>
Json pod_json(const PodInfo& pod) {
  Json out = Json::object();
  out["name"] = pod.name;
  out["namespace"] = pod.namespace_;
  out["status"] = pod_status_name(pod.status);
  out["ready_containers"] = pod.ready_containers;
  out["restarts"] = pod.restarts;
  out["age"] = pod.age;
  out["cpu_millicores"] = pod.cpu_millicores;
  out["memory_mb"] = pod.memory_mb;
  out["node"] = pod.node;
  out["ip"] = pod.ip;
  // Tests whether a code is present, not its value: a completed pod with exit code 0 gives 0, and
  // a pod without a code gives null.
  out["exit_code"] = pod.exit_code ? Json(*pod.exit_code) : Json(nullptr);
  out["last_event"] = pod.last_event;
  out["diagnostic_recommendation"] = optional_value<Json>(pod.diagnostic_recommendation);
  return out;
}

template <typename Json>
Json deployment_json(const DeploymentInfo& d) {
  Json out = Json::object();
  out["name"] = d.name;
  out["namespace"] = d.namespace_;
  out["replicas_desired"] = d.replicas_desired;
  out["replicas_ready"] = d.replicas_ready;
  out["replicas_available"] = d.replicas_available;
  out["age"] = d.age;
  out["strategy"] = d.strategy;
  return out;
}

template <typename Json>
Json log_entry_json(const LogEntry& e) {
  Json out = Json::object();
  out["timestamp"] = e.timestamp;
  out["level"] = e.level;
  out["message"] = e.message;
  return out;
}

}  // namespace

nlohmann::ordered_json ordered_json_of(const PodInfo& pod) {
  return pod_json<nlohmann::ordered_json>(pod);
}
nlohmann::ordered_json ordered_json_of(const DeploymentInfo& deployment) {
  return deployment_json<nlohmann::ordered_json>(deployment);
}
nlohmann::ordered_json ordered_json_of(const LogEntry& entry) {
  return log_entry_json<nlohmann::ordered_json>(entry);
}
// Services have only the ordered form, so this is written out directly instead of through a
// template.
nlohmann::ordered_json ordered_json_of(const ServiceInfo& s) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["name"] = s.name;
  out["namespace"] = s.namespace_;
  out["service_type"] = s.service_type;
  out["cluster_ip"] = s.cluster_ip;
  out["external_ip"] = optional_value<nlohmann::ordered_json>(s.external_ip);
  out["ports"] = s.ports;
  return out;
}

nlohmann::json json_value_of(const PodInfo& pod) { return pod_json<nlohmann::json>(pod); }
nlohmann::json json_value_of(const DeploymentInfo& deployment) {
  return deployment_json<nlohmann::json>(deployment);
}
nlohmann::json json_value_of(const LogEntry& entry) {
  return log_entry_json<nlohmann::json>(entry);
}

nlohmann::json json_value_of(const ClusterMetrics& m) {
  // The library reads a braced list as an object only when each element is a pair that starts with
  // a string. An entry of another form would turn the whole value into an array.
  return nlohmann::json{
      {"cluster_name", m.cluster_name},
      {"current_context", m.current_context},
      {"total_nodes", m.total_nodes},
      {"ready_nodes", m.ready_nodes},
      {"total_pods", m.total_pods},
      {"running_pods", m.running_pods},
      {"crashing_pods", m.crashing_pods},
      {"pending_pods", m.pending_pods},
      {"health_score", m.health_score},
      {"total_cpu_millicores", m.total_cpu_millicores},
      {"total_memory_mb", m.total_memory_mb},
      {"execution_latency_micros", m.execution_latency_micros},
  };
}

std::string compact_text(const nlohmann::json& value) {
  // An indent of -1 puts everything on one line, and false leaves non-ASCII characters such as the
  // "µ" in a log message as UTF-8 instead of escaping them.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
std::string compact_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace talvora::engine
