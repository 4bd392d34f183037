#include "mcp/json_rpc_response.h"

#include "mcp/json_text.h"

namespace talvora {

std::string encode_json_rpc_response(const JsonRpcResponse& response) {
  std::string out;
  out.reserve(64 + (response.result ? response.result->size() : 0) +
              (response.error ? response.error->size() : 0));
  out += "{\"jsonrpc\":";
  append_json_string(out, response.jsonrpc);
  out += ",\"id\":";
  append_compact_json(out, response.id);
  if (response.result) {
    out += ",\"result\":";
    out += *response.result;
  }
  if (response.error) {
    out += ",\"error\":";
    out += *response.error;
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
