/*
 * Checks the exact text of JSON-RPC replies. The id, result and error are given as ready JSON text
 * and appear unchanged in a frame that starts with `jsonrpc`, while a parse error reply has its
 * keys sorted. For lines that cannot be decoded, the failure is encoded both directly and through
 * its description, and the two replies must be the same bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "mcp/json_rpc_request.h"
#include "mcp/json_rpc_response.h"

namespace talvora::mcp {
namespace {

TEST(JsonRpcResponseEncoding, FieldOrderAndOmittedMembers) {
  JsonRpcResponse error_reply;
  error_reply.id = "7";
  error_reply.error = R"({"code":-32601,"message":"Method 'resources/list' not found"})";
  EXPECT_EQ(
      encode_json_rpc_response(error_reply),
      R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"Method 'resources/list' not found"}})");

  JsonRpcResponse result_reply;
  result_reply.id = R"({"a":"x\ny","b":1.5})";
  result_reply.result = R"({"text":"x"})";
  EXPECT_EQ(encode_json_rpc_response(result_reply),
            R"({"jsonrpc":"2.0","id":{"a":"x\ny","b":1.5},"result":{"text":"x"}})");

  // The id is left unset, and the reply then says null instead of leaving the member out.
  JsonRpcResponse null_id;
  null_id.result = "{}";
  EXPECT_EQ(encode_json_rpc_response(null_id), R"({"jsonrpc":"2.0","id":null,"result":{}})");
}

TEST(JsonRpcResponseEncoding, ParseErrorReplyIsKeySorted) {
  EXPECT_EQ(
      encode_parse_error("expected value at line 1 column 1"),
      R"({"error":{"code":-32700,"message":"Parse error: expected value at line 1 column 1"},"id":null,"jsonrpc":"2.0"})");
}

TEST(JsonRpcResponseEncoding, ParseErrorQuotingTheLine) {
  const auto reply_to = [](const std::string& line) {
    auto decoded = decode_json_rpc_line(line);
    const DecodeFailure* failure = std::get_if<DecodeFailure>(&decoded);
    EXPECT_NE(failure, nullptr);
    // Keeps the null pointer from being used below; the empty text then fails the caller's check
    // as well.
    if (failure == nullptr) return std::string();
    // Written from the line, it is the reply written from the description.
    const std::string reply = encode_parse_error(*failure);
    EXPECT_EQ(reply, encode_parse_error(description(*failure)));
    return reply;
  };
  EXPECT_EQ(
      reply_to("\"\x7f\xc2\x9f\\u0085\\\"\""),
      R"({"error":{"code":-32700,"message":"Parse error: invalid type: string \"\\u{7f}\\u{9f}\\u{85}\\\"\", expected struct JsonRpcRequest at line 1 column 13"},"id":null,"jsonrpc":"2.0"})");

  // Long texts whose escapes straddle the pieces the reply is written in.
  std::string mixed;
  for (int i = 0; i < 3000; ++i) mixed += "ab\\u0001\x7f\\\"\xc2\x80\\ud83d\\ude00\\n";
  // The first and fourth are strings where a request belongs, so the reply quotes them. In the
  // others the long text only precedes the fault: a second `method`, a `]` in place of `}`, a
  // missing `jsonrpc`.
  const std::string lines[] = {
      "\"" + mixed + "\"",
      R"({"jsonrpc":")" + mixed + R"(","method":")" + mixed + R"(","x":1,"method":0})",
      R"({"jsonrpc":"2.0","method":)" + std::string("\"") + mixed + "\"" + "]",
      "\"" + std::string(100'000, '\x7f') + "\"",
      R"({"method":)" + std::string("\"") + mixed + "\"" + "}",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line.substr(0, 60));
    EXPECT_NE(reply_to(line).find("-32700"), std::string::npos);
  }
}

}  // namespace
}  // namespace talvora::mcp
