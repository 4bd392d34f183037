// The bodies written by hand must read exactly as the generic objects
// (sorted members, compact, invalid UTF-8 replaced) would.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/cluster_engine.h"
#include "engine/json_forms.h"
#include "ui/json_routes.h"

namespace talvora::ui {
namespace {

// Checks the status, diagnosis and log-error bodies as exact strings against text built through
// nlohmann::json and engine::compact_text. The status test gives each pair of metrics and node id
// to both writers. The pod test sends each name through the route and also straight to the same
// engine, whose result supplies the expected body.
std::string generic_status(const engine::ClusterMetrics& metrics, const std::string& node_id) {
  nlohmann::json status = nlohmann::json::object();
  // Assignment order is free, since nlohmann::json sorts object keys: cloud_cost comes out first
  // and status last.
  status["status"] = "online";
  status["engine"] = "Talvora";
  status["node_id"] = node_id;
  status["cloud_cost"] = "$0.00 / month";
  status["metrics"] = engine::json_value_of(metrics);
  return engine::compact_text(status);
}

TEST(StatusJsonText, ReadsAsTheGenericObject) {
  const engine::ClusterMetrics builtin = engine::ClusterEngine::create().get_metrics();
  engine::ClusterMetrics odd = builtin;
  // The NUL is added as a std::string because one inside the literal would end the text there.
  odd.cluster_name = "quote \" backslash \\ tab \t nul " + std::string(1, '\0') + " del \x7f";
  // C3 A9 is a valid UTF-8 pair, while FF is never valid. The space after \xff ends the escape,
  // which would otherwise take in "bad" as hex digits.
  odd.current_context = "caf\xc3\xa9 \xff bad";
  constexpr auto kMax64 = std::numeric_limits<std::uint64_t>::max();
  constexpr auto kMax32 = std::numeric_limits<std::uint32_t>::max();
  engine::ClusterMetrics extremes = builtin;
  // 18446744073709551615 has 20 digits and would print as -1 if handled as signed.
  extremes.total_nodes = extremes.ready_nodes = extremes.total_pods = kMax64;
  extremes.running_pods = extremes.crashing_pods = extremes.pending_pods = 0;
  extremes.health_score = extremes.total_cpu_millicores = extremes.total_memory_mb = kMax32;
  extremes.execution_latency_micros = kMax64;
  extremes.cluster_name = extremes.current_context = "";

  const struct {
    engine::ClusterMetrics metrics;
    std::string node_id;
  } cases[] = {
      {builtin, "0123456789abcdef0123456789abcdef"},
      {odd, "node \"</script>\""},
      {extremes, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status_json_text(c.metrics, c.node_id), generic_status(c.metrics, c.node_id));
  }
}

// The pod name comes back in the error text, as the generic object writes it.
TEST(PodRoutes, ErrorAndReportBodiesReadAsTheGenericObject) {
  const engine::ClusterEngine engine = engine::ClusterEngine::create();
  // The last name comes from the engine itself, so it needs at least three pods.
  const std::string names[] = {"no-such-pod", "quote \" \xff bad " + std::string(300, 'x'),
                               engine.pods[2].name};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const JsonReply diagnosis = pod_diagnose_route(engine, name);
    const Result<std::string> report = engine.diagnose(name);
    // A braced pair whose first item is a string becomes an object member, not an array.
    EXPECT_EQ(diagnosis.body,
              engine::compact_text(report ? nlohmann::json{{"report", report.value()}}
                                          : nlohmann::json{{"error", report.error().message}}));
    const JsonReply logs = pod_logs_route(engine, name);
    if (logs.status == 404) {
      // Held by value, so the error outlives the temporary result.
      const auto error = engine.get_logs(name, engine::kDefaultLogTail).error();
      EXPECT_EQ(logs.body, engine::compact_text(nlohmann::json{{"error", error.message}}));
    }
  }
}

}  // namespace
}  // namespace talvora::ui
