#include "mcp/json_rpc_response.h"

#include "mcp/compact_json.h"

namespace talvora {

std::string encode_json_rpc_response(const JsonRpcResponse& response) {
  std::string out = "{\"jsonrpc\":";
  append_compact_json(out, response.jsonrpc);
  out += ",\"id\":";
  append_compact_json(out, response.id);
  if (response.result) {
    out += ",\"result\":";
    append_compact_json(out, *response.result);
  }
  if (response.error) {
    out += ",\"error\":";
    append_compact_json(out, *response.error);
  }
  out += '}';
  return out;
}

std::string encode_parse_error(std::string_view description) {
  const nlohmann::json reply = {
      {"jsonrpc", "2.0"},
      {"id", nullptr},
      {"error", {{"code", -32700}, {"message", "Parse error: " + std::string(description)}}},
  };
  return compact_json_text(reply);
}

}  // namespace talvora
