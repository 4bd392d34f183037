#include "mcp/json_rpc_response.h"

#include "json_text/json_text.h"

namespace talvora::mcp {

namespace {

constexpr std::string_view kHead = "{\"jsonrpc\":";

void append_after_id(std::string& out, const JsonRpcResponse& response) {
  if (response.result) {
    out += ",\"result\":";
    out += *response.result;
  }
  if (response.error) {
    out += ",\"error\":";
    out += *response.error;
  }
  out += '}';
}

std::size_t size_after_id(const JsonRpcResponse& response) {
  return 24 + (response.result ? response.result->size() : 0) +
         (response.error ? response.error->size() : 0);
}

}  // namespace

std::string encode_json_rpc_response(const JsonRpcResponse& response) {
  std::string out;
  out.reserve(64 + response.id.size() + (response.result ? response.result->size() : 0) +
              (response.error ? response.error->size() : 0));
  out += kHead;
  json_text::append_json_string(out, response.jsonrpc);
  out += ",\"id\":";
  out += response.id;
  append_after_id(out, response);
  return out;
}

std::string encode_json_rpc_response(JsonRpcResponse&& response) {
  // The id's room, made by the decoder for a long one, holds the whole reply
  // and its line feed: the reply is built around it rather than copying it.
  // At most six bytes for each of the version's.
  const std::size_t head_size = kHead.size() + 6 * response.jsonrpc.size() + 8;
  const std::size_t size = head_size + response.id.size() + size_after_id(response) + 1;
  if (response.id.capacity() < size) return encode_json_rpc_response(response);
  std::string head(kHead);
  json_text::append_json_string(head, response.jsonrpc);
  head += ",\"id\":";
  std::string out = std::move(response.id);
  response.id.clear();
  out.insert(0, head);
  append_after_id(out, response);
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
