/*
 * Builds the JSON values that handle_mcp_request prints as the results of "initialize" and
 * "tools/list". Small helpers shape one argument description and one tool entry, and the catalogue
 * is put together from them. Nothing is kept between calls: each call builds a new value that the
 * caller owns. An argument named here reaches a tool only if kToolArgumentNames lists it too,
 * since the decoder drops the others.
 */
#include "mcp/server_documents.h"

#include <string>

#include "engine/cluster_engine.h"
#include "talvora/version.h"

namespace talvora::mcp {
namespace {

using nlohmann::json;

// A braced list made only of pairs that start with a string becomes a JSON object, not an array:
// property("string", "x") prints as {"description":"x","type":"string"}.
json property(const std::string& type, const std::string& description) {
  return {{"type", type}, {"description", description}};
}

json tool(const std::string& name, const std::string& description, json properties,
          json required = nullptr) {
  json schema = {{"type", "object"}, {"properties", std::move(properties)}};
  // A null `required` leaves the member out, so a tool without mandatory arguments has no
  // "required" at all rather than a null one.
  if (!required.is_null()) schema["required"] = std::move(required);
  return {{"name", name}, {"description", description}, {"inputSchema", std::move(schema)}};
}

}  // namespace

json server_identity() {
  return {
      {"protocolVersion", "2024-11-05"},
      {"capabilities", {{"tools", json::object()}}},
      {"serverInfo",
       {{"name", "talvora"},
        {"version", kVersion},
        {"description", "Talvora (Brightpane & q7c Killer)"}}},
  };
}

json tool_catalogue() {
  // Arrays keep insertion order, so clients see the tools in the order of these calls.
  json tools = json::array();
  tools.push_back(tool(
      "list_pods",
      "List pods across all or specific namespaces with status, restart counts, and resource "
      "usage.",
      {{"namespace", property("string", "Optional namespace filter (e.g. 'production', 'all')")},
       {"status", property("string",
                           "Optional status filter (e.g. 'Running', 'CrashLoopBackOff', "
                           "'OOMKilled')")}}));
  // The default quoted in the text comes from the engine's constant, so the two cannot drift
  // apart.
  tools.push_back(
      tool("get_pod_logs",
           "Tail the latest log entries for a container in a pod with sub-millisecond latency.",
           {{"pod_name", property("string", "Name of the target pod")},
            {"tail_lines", property("integer", "Number of recent lines to retrieve (default: " +
                                                   std::to_string(engine::kDefaultLogTail) + ")")}},
           json::array({"pod_name"})));
  tools.push_back(tool("diagnose_pod",
                       "Perform deep Root Cause Analysis (RCA) on a crashing or pending pod with "
                       "actionable remediation steps.",
                       {{"pod_name", property("string", "Name of the failing pod to analyze")}},
                       json::array({"pod_name"})));
  tools.push_back(
      tool("list_deployments",
           "Inspect deployment rollouts, available replicas, and strategies across namespaces.",
           {{"namespace", property("string", "Optional namespace filter")}}));
  // Takes no arguments: json::object() prints as {}, where a default-constructed value would print
  // as null.
  tools.push_back(tool("cluster_health",
                       "Retrieve comprehensive cluster health score (0-100), node counts, and "
                       "memory/CPU loads.",
                       json::object()));
  return {{"tools", std::move(tools)}};
}

}  // namespace talvora::mcp
