#include <gtest/gtest.h>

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

  JsonRpcResponse null_id;
  null_id.result = "{}";
  EXPECT_EQ(encode_json_rpc_response(null_id), R"({"jsonrpc":"2.0","id":null,"result":{}})");
}

TEST(JsonRpcResponseEncoding, ParseErrorReplyIsKeySorted) {
  EXPECT_EQ(
      encode_parse_error("expected value at line 1 column 1"),
      R"({"error":{"code":-32700,"message":"Parse error: expected value at line 1 column 1"},"id":null,"jsonrpc":"2.0"})");
}

}  // namespace
}  // namespace talvora::mcp
