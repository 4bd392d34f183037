/*
 * Writes outgoing replies directly as JSON text, appending values that are already JSON unchanged
 * and escaping plain text. A decode failure is described twice, first to measure and then to
 * write, so that its reply is reserved at full size up front.
 */
#include "mcp/json_rpc_response.h"

#include "json_text/json_text.h"

namespace talvora::mcp {

std::string encode_json_rpc_response(const JsonRpcResponse& response) {
  std::string out;
  // The 64 covers the fixed text, which takes 42 bytes with "2.0" and both values set.
  out.reserve(64 + response.id.size() + (response.result ? response.result->size() : 0) +
              (response.error ? response.error->size() : 0));
  out += "{\"jsonrpc\":";
  json_text::append_json_string(out, response.jsonrpc);
  out += ",\"id\":";
  // Appended unescaped, so it must already be valid JSON, as must the result and error below.
  out += response.id;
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
  // Written directly rather than built: the description may quote a text as
  // long as the line.
  std::string message = "Parse error: ";
  message += description;
  std::string out = R"({"error":{"code":-32700,"message":)";
  out.reserve(out.size() + message.size() + 64);
  json_text::append_json_string(out, message);
  out += R"(},"id":null,"jsonrpc":"2.0"})";
  return out;
}

std::string encode_parse_error(const DecodeFailure& failure) {
  constexpr std::string_view kHead = R"({"error":{"code":-32700,"message":"Parse error: )";
  constexpr std::string_view kTail = R"("},"id":null,"jsonrpc":"2.0"})";
  std::size_t size = kHead.size() + kTail.size();
  // Counts bytes after escaping, where a quote takes two, so both passes must yield the same text.
  describe(failure,
           [&size](std::string_view piece) { size += json_text::escaped_json_size(piece); });
  std::string out;
  out.reserve(size + 16);  // the line feed, and the escaper's slack
  out += kHead;
  describe(failure, [&out](std::string_view piece) { json_text::append_escaped_json(out, piece); });
  out += kTail;
  return out;
}

}  // namespace talvora::mcp
