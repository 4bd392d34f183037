#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "mcp/decode_failure.h"
#include "talvora/result.h"

namespace talvora::mcp {

// One decoded incoming JSON-RPC message. It owns everything it holds: the
// line may be dropped once it is decoded.
struct JsonRpcRequest {
  std::string jsonrpc;  // any text; never examined
  // The id as compact JSON text (objects key-sorted, numbers in their shortest
  // form), ready to be echoed. nullopt when the message had no "id" member (a
  // notification); a member holding null is kept as "null" and is answered.
  std::optional<std::string> id;
  std::string method;
  // What the handler reads of "params", and nothing else: for "tools/call"
  // its "name" and, of its "arguments", the members of kToolArgumentNames (a
  // member of the wrong kind of value reads as null, which every reader takes
  // as absent); null for every other method. The rest is checked as strictly
  // as if it were built, so what the line holds decides between a reply and
  // a parse error exactly as if the whole value were built.
  nlohmann::json params;
};

// Decodes one trimmed line. Nests at most 127 deep, with no recursion, and
// runs in time linear in the line. Members that no reply reads are checked,
// never built, so memory beyond the line follows only what is kept: the id's
// text and the tool call's name and arguments. A failure refers to the line.
std::variant<JsonRpcRequest, DecodeFailure> decode_json_rpc_line(std::string_view line);

// The same, with the failure as its description, which goes into the
// parse-error reply unchanged.
Result<JsonRpcRequest> decode_json_rpc_request(std::string_view line);

}  // namespace talvora::mcp
