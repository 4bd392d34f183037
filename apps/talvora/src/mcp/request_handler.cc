#include "mcp/request_handler.h"

#include <utility>

#include "engine/json_forms.h"
#include "mcp/server_documents.h"
#include "mcp/tools.h"

namespace talvora {
namespace {

using nlohmann::json;

json error_object(int code, std::string message) {
  return {{"code", code}, {"message", std::move(message)}};
}

// A tool's value as one text content item, written as indented JSON.
json text_content(const json& value) {
  return {{"content", json::array({{{"type", "text"}, {"text", indented_text(value)}}})}};
}

}  // namespace

JsonRpcResponse handle_mcp_request(const ClusterEngine& engine, const std::string& node_id,
                                   JsonRpcRequest request) {
  JsonRpcResponse response;
  response.id = request.id ? std::move(*request.id) : json(nullptr);
  const std::string& method = request.method;
  if (method == "initialize") {
    response.result = server_identity();
  } else if (method == "tools/list") {
    response.result = tool_catalogue();
  } else if (method == "tools/call") {
    json& params = request.params;
    std::string tool_name;
    json arguments = json::object();
    if (params.is_object()) {
      if (const auto name = params.find("name"); name != params.end() && name->is_string()) {
        tool_name = name->get<std::string>();
      }
      if (const auto found = params.find("arguments"); found != params.end()) {
        arguments = std::move(*found);
      }
    }
    auto value = run_tool(engine, node_id, tool_name, arguments);
    if (value) {
      response.result = text_content(value.value());
    } else {
      response.error = error_object(-32000, value.error().message);
    }
  } else if (method == "ping") {
    // Clients that keep the connection alive with pings expect a prompt,
    // empty answer.
    response.result = json::object();
  } else {
    response.error = error_object(-32601, "Method '" + method + "' not found");
  }
  return response;
}

}  // namespace talvora
