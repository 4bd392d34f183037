#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "talvora/result.h"

namespace talvora {

// One decoded incoming JSON-RPC message.
struct JsonRpcRequest {
  std::string jsonrpc;  // any text; never examined
  // nullopt when the message had no "id" member (a notification); a member
  // holding null is kept as null and is answered.
  std::optional<nlohmann::json> id;
  std::string method;
  nlohmann::json params;  // null when absent or null
};

// Decodes one trimmed line. The error message is the decoder's description,
// "<reason> at line 1 column <byte column>", which goes into the parse-error
// reply unchanged. Runs in time linear in the line and nests at most 127 deep,
// with no recursion.
Result<JsonRpcRequest> decode_json_rpc_request(std::string_view line);

}  // namespace talvora
