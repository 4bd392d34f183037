#include "mcp/request_handler.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "json_text/indented_json_writer.h"
#include "json_text/json_text.h"
#include "mcp/server_documents.h"
#include "mcp/tools.h"
#include "text/utf8.h"

namespace talvora::mcp {
namespace {

using nlohmann::json;

// {"code":…,"message":…}, written directly: the message may repeat a pod
// name or a method of any length, so it is written from its parts, with room
// for it made once.
std::string error_object(int code, std::initializer_list<std::string_view> message) {
  std::string out = "{\"code\":";
  json_text::append_integer(out, static_cast<std::int64_t>(code));
  out += ",\"message\":";
  std::size_t size = out.size() + 32;
  for (const std::string_view part : message) {
    if (!text::is_valid_utf8(part)) {
      // Replaced as any text is: rare enough to build whole first.
      std::string whole;
      for (const std::string_view each : message) whole += each;
      json_text::append_json_string(out, whole);
      out += '}';
      return out;
    }
    size += json_text::escaped_json_size(part);
  }
  out.reserve(size);
  out += '"';
  for (const std::string_view part : message) json_text::append_escaped_json(out, part);
  out += "\"}";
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
        tool_name = std::move(name->get_ref<std::string&>());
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
      // The tool's message holds what it needs of them.
      arguments = nullptr;
      std::string().swap(tool_name);
      response.error = error_object(-32000, {ran.error().message});
    }
  } else if (method == "ping") {
    // Clients that keep the connection alive with pings expect a prompt,
    // empty answer.
    response.result = "{}";
  } else {
    response.error = error_object(-32601, {"Method '", method, "' not found"});
  }
  return response;
}

}  // namespace talvora::mcp
