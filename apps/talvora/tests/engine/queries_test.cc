/*
 * Checks the engine's filters and its cluster metrics against the built-in dataset. The filter
 * tests compare names in dataset order, so a reordered result fails as well. The metrics tests
 * first fix the figures of the unchanged dataset, then alter pods in a local engine to reach
 * saturation and the states the dataset lacks. health_score() is also called directly, for counts
 * no dataset could hold.
 */
#include <gtest/gtest.h>

#include "engine/cluster_engine.h"

namespace talvora::engine {
namespace {

const ClusterEngine kEngine = ClusterEngine::create();

std::vector<std::string> names(const std::vector<PodInfo>& pods) {
  std::vector<std::string> out;
  for (const PodInfo& p : pods) out.push_back(p.name);
  return out;
}

TEST(Queries, PodFilters) {
  using Opt = std::optional<std::string>;
  const auto& all = kEngine.pods;
  struct Case {
    // nullopt stands for a filter that was not given; an empty string must act the same.
    Opt ns;
    Opt status;
    std::vector<std::size_t> expected;  // 1-based positions in the dataset
  };
  // The namespace is matched exactly, and only lower-case "all" selects every one, so "All" and
  // "ALL" find nothing. The status ignores case but must match as a whole: "crash" and "Running "
  // with its trailing space find nothing. Given both, a pod must pass both.
  const Case cases[] = {
      {std::nullopt, std::nullopt, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"", "", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"all", std::nullopt, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"production", std::nullopt, {1, 2, 3, 8}},
      {std::nullopt, "running", {1, 2, 4, 6, 7}},
      {std::nullopt, "RUNNING", {1, 2, 4, 6, 7}},
      {std::nullopt, "crashloopbackoff", {3}},
      {std::nullopt, "CRASHLOOPBACKOFF", {3}},
      {std::nullopt, "oomkilled", {5}},
      {std::nullopt, "Pending", {}},
      {std::nullopt, "Error", {}},
      {std::nullopt, "crash", {}},
      {std::nullopt, "Running ", {}},
      {"Production", std::nullopt, {}},
      {"All", std::nullopt, {}},
      {"ALL", std::nullopt, {}},
      {"prod", std::nullopt, {}},
      {"database", "running", {7}},
      {"database", "Completed", {}},
      {"production", "completed", {8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ns.value_or("<none>") + " / " + c.status.value_or("<none>"));
    std::vector<std::string> expected;
    // Positions count from 1, the vector from 0.
    for (std::size_t i : c.expected) expected.push_back(all[i - 1].name);
    EXPECT_EQ(names(kEngine.list_pods(c.ns, c.status)), expected);
  }
}

TEST(Queries, DeploymentAndServiceFilters) {
  auto deployment_names = [](const std::vector<DeploymentInfo>& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(d.name);
    return out;
  };
  EXPECT_EQ(deployment_names(kEngine.list_deployments("production")),
            (std::vector<std::string>{"api-gateway", "payment-webhook"}));
  // A namespace without deployments gives an empty list, not an error.
  EXPECT_TRUE(kEngine.list_deployments("ai-pipelines").empty());
  EXPECT_EQ(kEngine.list_deployments(std::nullopt).size(), 3u);
  EXPECT_EQ(kEngine.list_services(std::nullopt).size(), 3u);
  const auto db = kEngine.list_services("database");
  ASSERT_EQ(db.size(), 1u);
  EXPECT_EQ(db[0].name, "postgres-primary");
}

TEST(Queries, MetricsOfBuiltInDataset) {
  const ClusterMetrics m = kEngine.get_metrics();
  EXPECT_EQ(m.cluster_name, "ondrel-talvora-edge-01");
  EXPECT_EQ(m.current_context, "arn:talvora:k8s:edge-nodes:cluster/prod-apac");
  EXPECT_EQ(m.total_pods, 8u);
  // Five pods are Running and the Completed one counts with them, which makes 6. The
  // CrashLoopBackOff and OOMKilled pods are the 2 crashing.
  EXPECT_EQ(m.running_pods, 6u);
  EXPECT_EQ(m.crashing_pods, 2u);
  EXPECT_EQ(m.pending_pods, 0u);
  // 100 less 15 for each of the two crashing pods.
  EXPECT_EQ(m.health_score, 70u);
  EXPECT_EQ(m.total_cpu_millicores, 989u);
  EXPECT_EQ(m.total_memory_mb, 2740u);
  EXPECT_EQ(m.total_nodes, 5u);
  EXPECT_EQ(m.ready_nodes, 5u);
}

TEST(Queries, HealthScoreNeverRisesWithMoreFailures) {
  struct Case {
    std::uint64_t crashing, pending;
    std::uint32_t score;
  };
  // A crashing pod costs 15 points, a pending one 5, and the score stops at 10. Six crashes land
  // on it exactly (100 - 90), as do 18 pending pods; a seventh crash would go below zero. The
  // largest counts show that the penalty does not wrap round to a better score.
  const Case cases[] = {
      {0, 0, 100}, {1, 0, 85}, {0, 1, 95}, {2, 0, 70},  {6, 0, 10},
      {6, 1, 10},  {6, 2, 10}, {7, 0, 10}, {0, 18, 10}, {UINT64_MAX, UINT64_MAX, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.crashing) + " crashing, " + std::to_string(c.pending) +
                 " pending");
    EXPECT_EQ(health_score(c.crashing, c.pending), c.score);
  }
  std::uint32_t previous = 100;
  // Forty steps run well past the floor, which is reached at 18.
  for (std::uint64_t pending = 0; pending < 40; ++pending) {
    const std::uint32_t score = health_score(0, pending);
    EXPECT_LE(score, previous);
    EXPECT_GE(score, 10u);
    previous = score;
  }
}

TEST(Queries, ResourceSumsSaturate) {
  ClusterEngine engine = ClusterEngine::create();
  // One pod already fills the 32-bit sum, so the CPU use of the others must not wrap it. Memory
  // starts one below the limit and crosses it while adding.
  engine.pods[0].cpu_millicores = UINT32_MAX;
  engine.pods[0].memory_mb = UINT32_MAX - 1;
  const ClusterMetrics m = engine.get_metrics();
  EXPECT_EQ(m.total_cpu_millicores, UINT32_MAX);
  EXPECT_EQ(m.total_memory_mb, UINT32_MAX);
}

TEST(Queries, AllStatesAreCounted) {
  ClusterEngine engine = ClusterEngine::create();
  // Both pods were Running, so running falls from 6 to 4. Error counts as crashing, which rises
  // from 2 to 3 and costs 45 points.
  engine.pods[0].status = PodStatus::Pending;
  engine.pods[1].status = PodStatus::Error;
  const ClusterMetrics m = engine.get_metrics();
  EXPECT_EQ(m.pending_pods, 1u);
  EXPECT_EQ(m.crashing_pods, 3u);
  EXPECT_EQ(m.running_pods, 4u);
  EXPECT_EQ(m.health_score, 100u - 45u - 5u);
}

}  // namespace
}  // namespace talvora::engine
