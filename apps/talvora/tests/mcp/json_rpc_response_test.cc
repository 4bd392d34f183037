#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "mcp/compact_json.h"
#include "mcp/json_rpc_response.h"

namespace talvora {
namespace {

TEST(ShortestDoubleText, ShortestDigitsReadBackExactly) {
  const std::pair<double, std::string> cases[] = {
      {1.5, "1.5"},
      {2.0, "2.0"},
      {100.0, "100.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      // nlohmann's own printer writes 96.11178247734139 here.
      {96.1117824773414, "96.1117824773414"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.2345678901234568e20, "1.2345678901234568e20"},
      {1e-5, "0.00001"},
      {1.5e-7, "1.5e-7"},
      {-0.0, "-0.0"},
      {-2.5, "-2.5"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(shortest_double_text(value), text);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value);
  }
}

TEST(JsonRpcResponseEncoding, FieldOrderAndOmittedMembers) {
  JsonRpcResponse error_reply;
  error_reply.id = 7;
  error_reply.error = {{"message", "Method 'resources/list' not found"}, {"code", -32601}};
  EXPECT_EQ(
      encode_json_rpc_response(error_reply),
      R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"Method 'resources/list' not found"}})");

  JsonRpcResponse result_reply;
  result_reply.id = {{"b", 1.50}, {"a", "x\ny"}};
  result_reply.result = nlohmann::json{{"text", "tab\tquote\"µ/"}};
  EXPECT_EQ(encode_json_rpc_response(result_reply),
            R"({"jsonrpc":"2.0","id":{"a":"x\ny","b":1.5},"result":{"text":"tab\tquote\"µ/"}})");

  JsonRpcResponse null_id;
  null_id.result = nlohmann::json::object();
  EXPECT_EQ(encode_json_rpc_response(null_id), R"({"jsonrpc":"2.0","id":null,"result":{}})");
}

TEST(JsonRpcResponseEncoding, ParseErrorReplyIsKeySorted) {
  EXPECT_EQ(
      encode_parse_error("expected value at line 1 column 1"),
      R"({"error":{"code":-32700,"message":"Parse error: expected value at line 1 column 1"},"id":null,"jsonrpc":"2.0"})");
}

}  // namespace
}  // namespace talvora
