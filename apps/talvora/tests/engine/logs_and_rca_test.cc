/*
 * Pins the exact text the engine produces for timestamps, pod logs and root cause reports, using
 * its built-in dataset. The log tests go through logs(), which passes a fixed instant, so that
 * each expected timestamp is that instant less a set number of seconds. The reports come straight
 * from diagnose() and hold no time. The tests share one constant engine; the one that needs other
 * data changes an engine of its own.
 */
#include <gtest/gtest.h>

#include "engine/cluster_engine.h"

namespace talvora::engine {
namespace {

using std::chrono::system_clock;
const ClusterEngine kEngine = ClusterEngine::create();

// 2025-03-14T09:27:53 UTC plus a number of nanoseconds.
system_clock::time_point instant(long long nanos) {
  // The cast cuts to the clock's own tick, so the cases that count single nanoseconds need a clock
  // that does so too.
  return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
      std::chrono::seconds(1741944473) + std::chrono::nanoseconds(nanos)));
}

TEST(Rfc3339, FractionDigitsFollowThePrecision) {
  struct Case {
    long long nanos;
    const char* text;
  };
  // The fraction has 0, 3, 6 or 9 digits, the fewest that lose nothing. 123'456'000 ns fits in
  // six, while 123'456'700 ns needs nine and keeps its two closing zeros.
  const Case cases[] = {
      {0, "2025-03-14T09:27:53+00:00"},
      {123'000'000, "2025-03-14T09:27:53.123+00:00"},
      {1'000'000, "2025-03-14T09:27:53.001+00:00"},
      {123'456'000, "2025-03-14T09:27:53.123456+00:00"},
      {1'000, "2025-03-14T09:27:53.000001+00:00"},
      {123'456'700, "2025-03-14T09:27:53.123456700+00:00"},
      {1, "2025-03-14T09:27:53.000000001+00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_rfc3339(instant(c.nanos)), c.text);
  }
  // A default time point is the clock's epoch, which has no fraction to print.
  EXPECT_EQ(format_rfc3339(system_clock::time_point{}), "1970-01-01T00:00:00+00:00");
}

// Owns copies of the fields under test, so the lines outlive the result they came from.
struct Line {
  std::string timestamp, level, message;
};

// Fetches a pod's log as of 09:27:53 plus `nanos`, by default half a second, so that a fraction
// shows in the timestamps.
std::vector<Line> logs(const std::string& pod, std::uint64_t tail, long long nanos = 500'000'000) {
  auto result = kEngine.get_logs_at(pod, tail, instant(nanos));
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. After a
  // failed lookup the list stays empty, and the size check in the calling test stops it before it
  // indexes.
  EXPECT_TRUE(result.ok());
  std::vector<Line> out;
  if (result.ok()) {
    for (const LogEntry& e : result.value()) out.push_back({e.timestamp, e.level, e.message});
  }
  return out;
}

TEST(PodLogs, ScriptsByStatus) {
  // A tail of 50 exceeds every script, so all lines come back. Seen from 09:27:53.500, the first
  // line lies 45 seconds back and the last one 2.
  const auto crash = logs("payment-webhook-66f8db7b7-j9k21", 50);
  ASSERT_EQ(crash.size(), 4u);
  EXPECT_EQ(crash[0].timestamp, "2025-03-14T09:27:08.500+00:00");
  EXPECT_EQ(crash[0].message, "Container starting in namespace production");
  EXPECT_EQ(crash[1].message, "Connecting to internal state store at redis-sentinel:6379...");
  EXPECT_EQ(crash[2].level, "ERROR");
  EXPECT_EQ(crash[3].timestamp, "2025-03-14T09:27:51.500+00:00");
  EXPECT_EQ(crash[3].level, "FATAL");
  EXPECT_EQ(crash[3].message,
            "Application panicked at src/main.rs:88: DatabaseUnavailableException. Container "
            "terminating with exit code 1");

  // Whole seconds this time, so the timestamps carry no fraction. The two lines lie 60 and 10
  // seconds back.
  const auto oom = logs("analytics-batch-worker-491", 50, 0);
  ASSERT_EQ(oom.size(), 2u);
  EXPECT_EQ(oom[0].timestamp, "2025-03-14T09:26:53+00:00");
  EXPECT_EQ(oom[0].level, "INFO");
  EXPECT_EQ(oom[1].timestamp, "2025-03-14T09:27:43+00:00");
  EXPECT_EQ(oom[1].level, "FATAL");

  // Completed pods log like healthy ones: the status alone picks the script.
  for (const char* pod : {"api-gateway-7b94d8f99-x2p41", "billing-sync-cron-28491820-wplm0"}) {
    SCOPED_TRACE(pod);
    // The microseconds of the instant pass unchanged into each timestamp, as only whole seconds
    // are taken off: 120 for the first line and 5 for the last.
    const auto healthy = logs(pod, 50, 123'456'000);
    ASSERT_EQ(healthy.size(), 3u);
    EXPECT_EQ(healthy[0].timestamp, "2025-03-14T09:25:53.123456+00:00");
    EXPECT_EQ(healthy[0].message,
              std::string("Pod ") + pod + " healthy and serving traffic on port 8080");
    EXPECT_EQ(healthy[1].message, "HTTP GET /healthz 200 OK (latency: 140\u00b5s)");
    EXPECT_EQ(healthy[2].timestamp, "2025-03-14T09:27:48.123456+00:00");
    EXPECT_EQ(healthy[2].message,
              "Processed 1,420 incoming RPC frames without packet loss. Zero cloud leaks.");
    for (const Line& l : healthy) EXPECT_EQ(l.level, "INFO");
  }
}

TEST(PodLogs, TailKeepsTheNewestLines) {
  // Of the four lines the first two are dropped, and the rest keep their order, oldest first.
  const auto two = logs("payment-webhook-66f8db7b7-j9k21", 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].level, "ERROR");
  EXPECT_EQ(two[1].level, "FATAL");
  EXPECT_TRUE(logs("payment-webhook-66f8db7b7-j9k21", 0).empty());
  EXPECT_EQ(logs("payment-webhook-66f8db7b7-j9k21", 4).size(), 4u);
  // The largest possible tail must act as "all lines" and not wrap when it is set against the line
  // count.
  EXPECT_EQ(logs("payment-webhook-66f8db7b7-j9k21", UINT64_MAX).size(), 4u);
}

// A prefix, another case, a leading space and an empty name must each miss, since the lookup
// neither trims nor folds.
TEST(PodLogs, NamesMatchExactly) {
  for (const char* name :
       {"api-gateway", "API-GATEWAY-7B94D8F99-X2P41", " postgres-primary-0", ""}) {
    SCOPED_TRACE(name);
    // A tail of 0 would give an empty log for a known pod, yet an unknown one must still be an
    // error.
    auto result = kEngine.get_logs(name, 0);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, std::string("Pod '") + name + "' not found in cluster index");
  }
  EXPECT_TRUE(kEngine.get_logs("postgres-primary-0", 50).ok());
}

TEST(Rca, ReportsOfFailingCompletedAndRunningPods) {
  // Compared whole, so that the order of the lines, the blank line and the final line break are
  // fixed too. A failing pod ends with its remediation.
  EXPECT_EQ(kEngine.diagnose("payment-webhook-66f8db7b7-j9k21").value(),
            "=== TALVORA POD ROOT CAUSE ANALYSIS (RCA) ===\n"
            "Pod Name: payment-webhook-66f8db7b7-j9k21\n"
            "Namespace: production\n"
            "Status: CrashLoopBackOff\n"
            "Restart Count: 14\n"
            "Last Container Exit Code: 1\n"
            "Last Observed Event: Back-off restarting failed container webhook-handler\n"
            "\n"
            "ACTIONABLE REMEDIATION:\n"
            "  Container crashed with exit code 1 (Connection refused to redis:6379). Check "
            "service redis-sentinel in namespace 'database' or verify network policy ingress "
            "rules.\n");
  // Exit code 0 is a recorded value and is printed, but it brings no remediation.
  EXPECT_EQ(kEngine.diagnose("billing-sync-cron-28491820-wplm0").value(),
            "=== TALVORA POD ROOT CAUSE ANALYSIS (RCA) ===\n"
            "Pod Name: billing-sync-cron-28491820-wplm0\n"
            "Namespace: production\n"
            "Status: Completed\n"
            "Restart Count: 0\n"
            "Last Container Exit Code: 0\n"
            "Last Observed Event: Completed 18 invoices successfully\n"
            "\n"
            "STATUS: Container is running normally with 0 crash events detected.\n");
  // This pod has no exit code, so that line is left out altogether rather than printed empty.
  EXPECT_EQ(kEngine.diagnose("api-gateway-7b94d8f99-x2p41").value(),
            "=== TALVORA POD ROOT CAUSE ANALYSIS (RCA) ===\n"
            "Pod Name: api-gateway-7b94d8f99-x2p41\n"
            "Namespace: production\n"
            "Status: Running\n"
            "Restart Count: 0\n"
            "Last Observed Event: Started container api-gateway\n"
            "\n"
            "STATUS: Container is running normally with 0 crash events detected.\n");
  // Only the parts that differ by pod are checked here; the line breaks in the searched text prove
  // that the lines are adjacent.
  const std::string oom = kEngine.diagnose("analytics-batch-worker-491").value();
  EXPECT_NE(oom.find("Status: OOMKilled\nRestart Count: 3\nLast Container Exit Code: 137\n"),
            std::string::npos);
  EXPECT_NE(oom.find("\n\nACTIONABLE REMEDIATION:\n  Pod terminated with Exit Code 137"),
            std::string::npos);
}

TEST(Rca, NegativeExitCodeAndUnknownPod) {
  ClusterEngine engine = ClusterEngine::create();
  // The code is signed and printed whenever it is set, even for a pod whose status is Running.
  engine.pods[0].exit_code = -2;
  EXPECT_NE(engine.diagnose(engine.pods[0].name).value().find("Last Container Exit Code: -2\n"),
            std::string::npos);
  auto missing = kEngine.diagnose("payment-webhook");
  ASSERT_FALSE(missing.ok());
  // Shorter than the message for logs, which adds "in cluster index".
  EXPECT_EQ(missing.error().message, "Pod 'payment-webhook' not found");
}

}  // namespace
}  // namespace talvora::engine
