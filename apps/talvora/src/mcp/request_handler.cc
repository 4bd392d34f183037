#include "mcp/request_handler.h"

#include <cstddef>
#include <optional>
#include <utility>

#include "json_text/indented_json_writer.h"
#include "json_text/json_text.h"
#include "mcp/server_documents.h"
#include "mcp/tools.h"

namespace talvora::mcp {
namespace {

using nlohmann::json;

// {"code":…,"message":…}, written directly: the message may repeat a pod
// name of any length.
std::string error_object(int code, std::string_view message) {
  std::string out = "{\"code\":" + std::to_string(code) + ",\"message\":";
  json_text::append_json_string(out, message);
  out += '}';
  return out;
}

}  // namespace

JsonRpcResponse handle_mcp_request(const engine::ClusterEngine& engine, const std::string& node_id,
                                   JsonRpcRequest request, ToolResultCache* cache) {
  JsonRpcResponse response;
  if (request.id) response.id = std::move(*request.id);
  const std::string& method = request.method;
  if (method == "initialize") {
    response.result = json_text::compact_json_text(server_identity());
  } else if (method == "tools/list") {
    response.result = json_text::compact_json_text(tool_catalogue());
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
    std::optional<std::string> key;
    if (cache != nullptr && is_repeatable_tool(tool_name)) {
      key = ToolResultCache::key(tool_name, arguments);
      if (key) {
        if (const std::string* remembered = cache->find(*key)) {
          response.result = *remembered;
          return response;
        }
      }
    }
    // The tool's value becomes the text of the one content item: indented
    // JSON, written straight into its escaped form inside the reply.
    std::string start = R"({"content":[{"text":")";
    start.reserve(8192);  // a list of all pods takes about 4 KB
    json_text::IndentedJsonWriter text(json_text::Escaping::Twice, std::move(start));
    const VoidResult ran = run_tool(engine, node_id, tool_name, arguments, text);
    if (ran) {
      std::string result = text.take();
      result += R"(","type":"text"}]})";
      if (key) cache->remember(std::move(*key), result);
      response.result = std::move(result);
    } else {
      response.error = error_object(-32000, ran.error().message);
    }
  } else if (method == "ping") {
    // Clients that keep the connection alive with pings expect a prompt,
    // empty answer.
    response.result = "{}";
  } else {
    response.error = error_object(-32601, "Method '" + method + "' not found");
  }
  return response;
}

}  // namespace talvora::mcp
