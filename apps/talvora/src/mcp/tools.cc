#include "mcp/tools.h"

#include <cstdint>
#include <optional>

#include "engine/json_forms.h"

namespace talvora {
namespace {

using nlohmann::json;

constexpr std::uint64_t kDefaultTailLines = 50;

const json* argument(const json& arguments, const char* name) {
  if (!arguments.is_object()) return nullptr;
  const auto found = arguments.find(name);
  return found == arguments.end() ? nullptr : &*found;
}

std::optional<std::string> text_argument(const json& arguments, const char* name) {
  const json* value = argument(arguments, name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Only a whole, non-negative number counts: 5.0, -1 and "10" all fall back to
// the default.
std::uint64_t tail_lines_argument(const json& arguments) {
  const json* value = argument(arguments, "tail_lines");
  if (value == nullptr) return kDefaultTailLines;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return kDefaultTailLines;
}

template <typename Record>
json json_array_of(const std::vector<Record>& records) {
  json out = json::array();
  for (const Record& record : records) out.push_back(json_value_of(record));
  return out;
}

}  // namespace

Result<json> run_tool(const ClusterEngine& engine, const std::string& node_id,
                      std::string_view tool_name, const json& arguments) {
  if (tool_name == "list_pods") {
    return json_array_of(engine.list_pods(text_argument(arguments, "namespace"),
                                          text_argument(arguments, "status")));
  }
  if (tool_name == "get_pod_logs") {
    auto logs = engine.get_logs(text_argument(arguments, "pod_name").value_or(""),
                                tail_lines_argument(arguments));
    if (!logs) return logs.error();
    return json_array_of(logs.value());
  }
  if (tool_name == "diagnose_pod") {
    auto report = engine.diagnose(text_argument(arguments, "pod_name").value_or(""));
    if (!report) return report.error();
    return json{{"report", std::move(report).value()}};
  }
  if (tool_name == "list_deployments") {
    return json_array_of(engine.list_deployments(text_argument(arguments, "namespace")));
  }
  if (tool_name == "cluster_health") {
    return json{
        {"cloud_cost", "$0.00 / month"},
        {"cluster", json_value_of(engine.get_metrics())},
        {"mode", "100% On-Device Air-Gapped"},
        {"node_id", node_id},
    };
  }
  return Error{"Unknown tool: " + std::string(tool_name)};
}

}  // namespace talvora
