// Repeated tool calls answered from the cache: the keys tell apart exactly the
// calls that differ, and the replies are the bytes a fresh computation gives.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/cluster_engine.h"
#include "mcp/json_rpc_response.h"
#include "mcp/request_handler.h"
#include "mcp/tool_result_cache.h"
#include "mcp/tools.h"

namespace talvora::mcp {
namespace {

using nlohmann::json;

const engine::ClusterEngine kEngine = engine::ClusterEngine::create();

std::optional<std::string> key(std::string_view tool, const json& arguments) {
  return repeatable_call_key(tool, arguments, 256);
}

TEST(RepeatableCallKey, SameKeyExactlyForTheSameAnswer) {
  struct Case {
    const char* tool_a;
    json arguments_a;
    const char* tool_b;
    json arguments_b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"list_pods", json::object(), "list_pods", json(nullptr), true},
      {"list_pods", {{"namespace", 5}}, "list_pods", json::object(), true},
      {"list_pods", {{"status", "a"}, {"other", 1}}, "list_pods", {{"status", "a"}}, true},
      {"list_pods", {{"namespace", "a"}}, "list_pods", {{"status", "a"}}, false},
      {"list_pods", {{"namespace", ""}}, "list_pods", json::object(), false},
      {"list_pods",
       {{"namespace", "ab"}},
       "list_pods",
       {{"namespace", "a"}, {"status", "b"}},
       false},
      {"list_pods",
       {{"namespace", "1:a"}},
       "list_pods",
       {{"namespace", "1"}, {"status", "a"}},
       false},
      {"list_pods", {{"namespace", "prod"}}, "list_deployments", {{"namespace", "prod"}}, false},
      {"list_deployments", {{"status", "x"}}, "list_deployments", json::object(), true},
      {"diagnose_pod", {{"pod_name", ""}}, "diagnose_pod", json::object(), true},
      {"diagnose_pod", {{"pod_name", "a"}}, "diagnose_pod", {{"pod_name", "b"}}, false},
  };
  for (const Case& c : cases) {
    const auto a = key(c.tool_a, c.arguments_a);
    const auto b = key(c.tool_b, c.arguments_b);
    ASSERT_TRUE(a && b) << c.tool_a << " " << c.arguments_a << " / " << c.arguments_b;
    EXPECT_EQ(*a == *b, c.same) << c.tool_a << " " << c.arguments_a << " / " << c.tool_b << " "
                                << c.arguments_b;
  }
}

TEST(RepeatableCallKey, NoneForClockBoundUnknownOrLongCalls) {
  EXPECT_FALSE(key("get_pod_logs", {{"pod_name", "a"}}));
  EXPECT_FALSE(key("cluster_health", json::object()));
  EXPECT_FALSE(key("no_such_tool", json::object()));
  EXPECT_FALSE(key("diagnose_pod", {{"pod_name", std::string(300, 'x')}}));
}

std::string reply(const json& params, ToolResultCache* cache) {
  JsonRpcRequest request{"2.0", "7", "tools/call", params};
  return encode_json_rpc_response(handle_mcp_request(kEngine, "node", std::move(request), cache));
}

TEST(ToolResultCache, RepliesMatchFreshOnesAndStayBounded) {
  std::vector<json> calls;
  for (int round = 0; round < 2; ++round) {
    calls.push_back({{"name", "list_pods"}});
    calls.push_back({{"name", "list_pods"}, {"arguments", {{"namespace", "production"}}}});
    calls.push_back({{"name", "list_pods"}, {"arguments", {{"status", "running"}}}});
    calls.push_back({{"name", "list_deployments"}, {"arguments", {{"namespace", "production"}}}});
    calls.push_back({{"name", "diagnose_pod"}, {"arguments", {{"pod_name", "no-such-pod"}}}});
    for (const engine::PodInfo& pod : kEngine.pods) {
      calls.push_back({{"name", "diagnose_pod"}, {"arguments", {{"pod_name", pod.name}}}});
    }
    calls.push_back({{"name", "cluster_health"}});
  }
  // More distinct calls than the cache holds.
  for (std::size_t i = 0; i < ToolResultCache::kMaxEntries + 10; ++i) {
    calls.push_back({{"name", "list_pods"}, {"arguments", {{"namespace", std::to_string(i)}}}});
  }
  calls.push_back({{"name", "list_pods"}});

  ToolResultCache cache;
  for (const json& params : calls) {
    if (params["name"] == "cluster_health") continue;  // its latency differs per call
    EXPECT_EQ(reply(params, &cache), reply(params, nullptr)) << params;
  }
  EXPECT_EQ(cache.size(), ToolResultCache::kMaxEntries);
  // A failed call is never remembered: its error comes back every time.
  EXPECT_NE(reply(calls[4], &cache).find("\"error\""), std::string::npos);
}

}  // namespace
}  // namespace talvora::mcp
