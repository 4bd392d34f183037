#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mcp/decode_failure.h"

namespace talvora::mcp {

// One outgoing reply. Exactly one of `result` and `error` is set by the
// handler; an unset one is left out of the line entirely. The id and both
// values are held as compact JSON text, ready for the wire: the tool texts,
// which make up nearly every reply, are written straight into that form, and
// the id comes that way from the decoder.
struct JsonRpcResponse {
  std::string jsonrpc = "2.0";
  std::string id = "null";  // null when the request had none
  std::optional<std::string> result;
  std::optional<std::string> error;  // {"code": integer, "message": text}
};

// One compact line without its line feed, members in the order jsonrpc, id,
// result, error; the values inside keep their sorted member order.
std::string encode_json_rpc_response(const JsonRpcResponse& response);

// The reply to a line that could not be decoded. A generic document, so even
// its top-level members come out sorted: error, id (always null), jsonrpc.
std::string encode_parse_error(std::string_view description);
// The same for a failure, written once at its final size with room for the
// line feed: a description that quotes a long string of the line is never
// held on its own.
std::string encode_parse_error(const DecodeFailure& failure);

}  // namespace talvora::mcp
