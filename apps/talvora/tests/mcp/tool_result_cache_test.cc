// Repeated tool calls answered from the cache: the keys tell apart every two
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

// Checks the cache from its keys up to whole replies. The key tests fix which calls may share an
// entry and which are too long for one, and the tool test fixes which tools may be remembered. The
// last test then sends each call through the request handler twice, with the cache and without,
// and compares the encoded bytes. That works because this engine is const, so both answers come
// from the same records.
const engine::ClusterEngine kEngine = engine::ClusterEngine::create();

// Keys are equal only for the same tool given the same values of the same
// types, whichever of them the tool reads.
TEST(ToolResultCacheKey, EqualExactlyForTheSameInput) {
  // Two calls, and whether their keys must be equal.
  struct Case {
    const char* tool_a;
    json arguments_a;
    const char* tool_b;
    json arguments_b;
    bool same;
  };
  // "ab" against "a" and "b" catches keys that join values without marking where each ends, and
  // "1:a" catches a separator that can also occur in a value. The JSON library compares 5, 5.0 and
  // 5u as equal, as it does 0.0 and -0.0, so a key must carry the type and sign as well. A null or
  // empty value differs from a missing one, and a member the tool does not read still counts.
  const std::vector<Case> cases = {
      {"list_pods", {{"namespace", "a"}}, "list_pods", {{"namespace", "a"}}, true},
      {"list_pods", json::object(), "list_pods", json(nullptr), false},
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
      {"list_pods", {{"status", "a"}, {"other", 1}}, "list_pods", {{"status", "a"}}, false},
      {"diagnose_pod", {{"pod_name", 5}}, "diagnose_pod", {{"pod_name", 5.0}}, false},
      {"diagnose_pod", {{"pod_name", 5}}, "diagnose_pod", {{"pod_name", 5u}}, false},
      {"diagnose_pod", {{"pod_name", 0.0}}, "diagnose_pod", {{"pod_name", -0.0}}, false},
      {"diagnose_pod", {{"pod_name", "5"}}, "diagnose_pod", {{"pod_name", 5}}, false},
      {"diagnose_pod", {{"pod_name", true}}, "diagnose_pod", {{"pod_name", false}}, false},
      {"diagnose_pod", {{"pod_name", nullptr}}, "diagnose_pod", json::object(), false},
  };
  for (const Case& c : cases) {
    const auto a = ToolResultCache::key(c.tool_a, c.arguments_a);
    const auto b = ToolResultCache::key(c.tool_b, c.arguments_b);
    // A call may have no key, so both are checked before they are dereferenced.
    ASSERT_TRUE(a && b) << c.tool_a << " " << c.arguments_a << " / " << c.arguments_b;
    EXPECT_EQ(*a == *b, c.same) << c.tool_a << " " << c.arguments_a << " / " << c.tool_b << " "
                                << c.arguments_b;
  }
}

TEST(ToolResultCacheKey, NoneForLongCalls) {
  // Half the limit leaves room for what the key adds around the value, while a value of the full
  // limit cannot fit. The limit applies just as much to a long tool name, a long member name and
  // arguments that are a large array.
  const std::size_t max = ToolResultCache::kMaxKeySize;
  EXPECT_TRUE(ToolResultCache::key("diagnose_pod", {{"pod_name", std::string(max / 2, 'x')}}));
  EXPECT_FALSE(ToolResultCache::key("diagnose_pod", {{"pod_name", std::string(max, 'x')}}));
  EXPECT_FALSE(ToolResultCache::key(std::string(max, 'x'), json::object()));
  EXPECT_FALSE(ToolResultCache::key("list_pods", {{std::string(max, 'x'), 1}}));
  EXPECT_FALSE(ToolResultCache::key("list_pods", json(std::vector<int>(max, 1))));
}

TEST(RepeatableTools, OnlyThoseThatIgnoreTheClock) {
  // These answers depend only on the arguments and the engine's records.
  for (const char* tool : {"list_pods", "list_deployments", "diagnose_pod"}) {
    EXPECT_TRUE(is_repeatable_tool(tool)) << tool;
  }
  // Logs carry time stamps and cluster_health its own latency, so a remembered answer would be
  // stale. An unknown name counts as not repeatable.
  for (const char* tool : {"get_pod_logs", "cluster_health", "no_such_tool"}) {
    EXPECT_FALSE(is_repeatable_tool(tool)) << tool;
  }
}

// A null cache makes the handler compute the answer afresh. The id is fixed, so two replies to the
// same params can be compared byte for byte.
std::string reply(const json& params, ToolResultCache* cache) {
  JsonRpcRequest request{"2.0", "7", "tools/call", params};
  return encode_json_rpc_response(handle_mcp_request(kEngine, "node", std::move(request), cache));
}

TEST(ToolResultCache, RepliesMatchFreshOnesAndStayBounded) {
  std::vector<json> calls;
  // The first round fills the cache and the second repeats the same calls, so that they can be
  // answered from it.
  for (int round = 0; round < 2; ++round) {
    calls.push_back({{"name", "list_pods"}});
    calls.push_back({{"name", "list_pods"}, {"arguments", {{"namespace", "production"}}}});
    calls.push_back({{"name", "list_pods"}, {"arguments", {{"status", "running"}}}});
    calls.push_back({{"name", "list_deployments"}, {"arguments", {{"namespace", "production"}}}});
    // This is calls[4], which the last check picks out by index; a call inserted before it would
    // shift that index.
    calls.push_back({{"name", "diagnose_pod"}, {"arguments", {{"pod_name", "no-such-pod"}}}});
    for (const engine::PodInfo& pod : kEngine.pods) {
      calls.push_back({{"name", "diagnose_pod"}, {"arguments", {{"pod_name", pod.name}}}});
    }
    calls.push_back({{"name", "cluster_health"}});
  }
  // More distinct calls than the cache holds.
  for (std::size_t i = 0; i < ToolResultCache::kMaxEntries + 10; ++i) {
    // No two of these namespaces are alike, so each call needs a key of its own, whether or not
    // any pod matches.
    calls.push_back({{"name", "list_pods"}, {"arguments", {{"namespace", std::to_string(i)}}}});
  }
  // Repeats the very first call after the cache has overflowed; the reply must be right whether or
  // not its entry is still held.
  calls.push_back({{"name", "list_pods"}});

  ToolResultCache cache;
  for (const json& params : calls) {
    if (params["name"] == "cluster_health") continue;  // its latency differs per call
    EXPECT_EQ(reply(params, &cache), reply(params, nullptr)) << params;
  }
  // More distinct successful calls were made than fit, so the cache must be exactly full and not
  // beyond its limit.
  EXPECT_EQ(cache.size(), ToolResultCache::kMaxEntries);
  // A failed call is never remembered: its error comes back every time.
  EXPECT_NE(reply(calls[4], &cache).find("\"error\""), std::string::npos);
}

}  // namespace
}  // namespace talvora::mcp
