/*
 * Answers one tool call by matching its name, reading its arguments leniently, asking the cluster
 * engine and sending the outcome to the caller's JSON writer. Lists and logs are streamed record
 * by record through the overloaded write functions, while the diagnosis and health values are
 * first built as small JSON objects. Errors are returned before the writer is touched, so a failed
 * call leaves no half-written value behind.
 */
#include "mcp/tools.h"

#include <cstdint>
#include <optional>

#include "engine/json_forms.h"

namespace talvora::mcp {
namespace {

using nlohmann::json;

// The result points into `arguments`, so it must not outlive that object. Arguments that are an
// array, a number or null behave like an object without members.
const json* argument(const json& arguments, const char* name) {
  if (!arguments.is_object()) return nullptr;
  const auto found = arguments.find(name);
  return found == arguments.end() ? nullptr : &*found;
}

// Null when absent or not a text.
const std::string* text_argument(const json& arguments, const char* name) {
  const json* value = argument(arguments, name);
  return value == nullptr || !value->is_string() ? nullptr : &value->get_ref<const std::string&>();
}

// Copies the text, so the filter does not depend on the lifetime of `arguments`. An empty text
// still counts as a filter; only a missing or non-text value, such as {"status": 5}, gives
// nullopt.
std::optional<std::string> filter_argument(const json& arguments, const char* name) {
  const std::string* text = text_argument(arguments, name);
  return text == nullptr ? std::nullopt : std::optional<std::string>(*text);
}

// An absent name becomes an empty view and goes to the engine like any other name. The view
// borrows from `arguments`.
std::string_view pod_name_argument(const json& arguments) {
  const std::string* text = text_argument(arguments, "pod_name");
  return text == nullptr ? std::string_view() : std::string_view(*text);
}

// Only a whole, non-negative number counts: 5.0, -1 and "10" all fall back to
// the default.
std::uint64_t tail_lines_argument(const json& arguments) {
  const json* value = argument(arguments, "tail_lines");
  if (value == nullptr) return engine::kDefaultLogTail;
  // Tested before the signed case because is_number_integer is also true for unsigned numbers: a
  // value above the int64 maximum would not survive being read as signed.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return engine::kDefaultLogTail;
}

// The records as generic objects: the members of their JSON forms, written
// in sorted order. A test holds these to the engine's own JSON values.
void write(json_text::IndentedJsonWriter& out, const engine::PodInfo& pod) {
  // Each key goes out as soon as it is given, so the sorted order exists only in the order of
  // these lines; a new member must be inserted at its alphabetical place.
  out.begin_object();
  out.plain_key("age");
  out.value(pod.age);
  out.plain_key("cpu_millicores");
  // The braces refuse a narrowing conversion, so changing the field to a signed type stops the
  // build instead of altering the number.
  out.value(std::uint64_t{pod.cpu_millicores});
  out.plain_key("diagnostic_recommendation");
  // An unset optional is written as null, not left out, so each pod has the same set of keys.
  pod.diagnostic_recommendation ? out.value(*pod.diagnostic_recommendation) : out.null();
  out.plain_key("exit_code");
  pod.exit_code ? out.value(std::int64_t{*pod.exit_code}) : out.null();
  out.plain_key("ip");
  out.value(pod.ip);
  out.plain_key("last_event");
  out.value(pod.last_event);
  out.plain_key("memory_mb");
  out.value(std::uint64_t{pod.memory_mb});
  out.plain_key("name");
  out.value(pod.name);
  out.plain_key("namespace");
  out.value(pod.namespace_);
  out.plain_key("node");
  out.value(pod.node);
  out.plain_key("ready_containers");
  out.value(pod.ready_containers);
  out.plain_key("restarts");
  out.value(std::uint64_t{pod.restarts});
  out.plain_key("status");
  out.value(engine::pod_status_name(pod.status));
  out.end_object();
}

void write(json_text::IndentedJsonWriter& out, const engine::DeploymentInfo& deployment) {
  out.begin_object();
  out.plain_key("age");
  out.value(deployment.age);
  out.plain_key("name");
  out.value(deployment.name);
  out.plain_key("namespace");
  out.value(deployment.namespace_);
  out.plain_key("replicas_available");
  out.value(std::uint64_t{deployment.replicas_available});
  out.plain_key("replicas_desired");
  out.value(std::uint64_t{deployment.replicas_desired});
  out.plain_key("replicas_ready");
  out.value(std::uint64_t{deployment.replicas_ready});
  out.plain_key("strategy");
  out.value(deployment.strategy);
  out.end_object();
}

void write(json_text::IndentedJsonWriter& out, const engine::LogEntry& entry) {
  out.begin_object();
  out.plain_key("level");
  out.value(entry.level);
  out.plain_key("message");
  out.value(entry.message);
  out.plain_key("timestamp");
  out.value(entry.timestamp);
  out.end_object();
}

// The record type selects the matching write overload. No records still gives an empty array, and
// the constant Ok lets run_tool return the call directly.
template <typename Record>
VoidResult write_array(json_text::IndentedJsonWriter& out, const std::vector<Record>& records) {
  out.begin_array();
  for (const Record& record : records) write(out, record);
  out.end_array();
  return Ok{};
}

}  // namespace

VoidResult run_tool(const engine::ClusterEngine& engine, const std::string& node_id,
                    std::string_view tool_name, const json& arguments,
                    json_text::IndentedJsonWriter& out) {
  if (tool_name == "list_pods") {
    return write_array(out, engine.list_pods(filter_argument(arguments, "namespace"),
                                             filter_argument(arguments, "status")));
  }
  if (tool_name == "get_pod_logs") {
    auto logs = engine.get_logs(pod_name_argument(arguments), tail_lines_argument(arguments));
    if (!logs) return std::move(logs).error();
    return write_array(out, logs.value());
  }
  if (tool_name == "diagnose_pod") {
    auto report = engine.diagnose(pod_name_argument(arguments));
    if (!report) return std::move(report).error();
    // A braced pair that begins with a string is taken by the library as an object member, so this
    // is {"report": ...} and not an array.
    out.json_value(json{{"report", std::move(report).value()}});
    return Ok{};
  }
  if (tool_name == "list_deployments") {
    return write_array(out, engine.list_deployments(filter_argument(arguments, "namespace")));
  }
  if (tool_name == "cluster_health") {
    out.json_value(json{
        {"cloud_cost", "$0.00 / month"},
        {"cluster", engine::json_value_of(engine.get_metrics())},
        {"mode", "100% On-Device Air-Gapped"},
        {"node_id", node_id},
    });
    return Ok{};
  }
  // Built at its final size: the name may be as long as the line.
  std::string message;
  // The prefix takes 14 bytes, so 16 is enough: a name of 10 bytes reserves 26 and uses 24.
  message.reserve(tool_name.size() + 16);
  message += "Unknown tool: ";
  message += tool_name;
  return Error{std::move(message)};
}

// Must be kept in step with run_tool: a tool named here whose output can change between calls
// would be answered with an outdated reply once remembered.
bool is_repeatable_tool(std::string_view tool_name) {
  return tool_name == "list_pods" || tool_name == "list_deployments" || tool_name == "diagnose_pod";
}

}  // namespace talvora::mcp
