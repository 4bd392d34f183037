/*
 * Answers the list and metrics queries by scanning the engine's vectors. The lists copy the
 * records that pass the filters, in dataset order. The metrics make one pass over the pods to
 * count states and add up resources, then derive the health score from those counts.
 */
#include <algorithm>
#include <limits>

#include "engine/cluster_engine.h"
#include "text/ascii.h"

namespace talvora::engine {
namespace {

// The match is exact and case-sensitive, unlike the status filter. The word "all" is reserved, so
// a namespace with that name could not be selected by itself.
bool namespace_passes(const std::optional<std::string>& filter, const std::string& ns) {
  return !filter || filter->empty() || *filter == "all" || *filter == ns;
}

// A filter that names no known status is not an error; it matches no pod and the list comes back
// empty.
bool status_passes(const std::optional<std::string>& filter, PodStatus status) {
  if (!filter || filter->empty()) return true;
  return text::equals_ignoring_ascii_case(*filter, pod_status_name(status));
}

template <typename Record>
std::vector<Record> in_namespace(const std::vector<Record>& records,
                                 const std::optional<std::string>& filter) {
  std::vector<Record> out;
  for (const Record& r : records) {
    if (namespace_passes(filter, r.namespace_)) out.push_back(r);
  }
  return out;
}

// The sum is formed in 64 bits and then capped, so an excess stays at the 32-bit maximum instead
// of wrapping to a small number. b must be small enough for the 64-bit sum itself not to wrap.
std::uint32_t saturating_add(std::uint32_t a, std::uint64_t b) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(kMax, a + b));
}

}  // namespace

std::vector<PodInfo> ClusterEngine::list_pods(
    const std::optional<std::string>& namespace_filter,
    const std::optional<std::string>& status_filter) const {
  std::vector<PodInfo> out;
  for (const PodInfo& pod : pods) {
    if (namespace_passes(namespace_filter, pod.namespace_) &&
        status_passes(status_filter, pod.status)) {
      out.push_back(pod);
    }
  }
  return out;
}

std::vector<DeploymentInfo> ClusterEngine::list_deployments(
    const std::optional<std::string>& namespace_filter) const {
  return in_namespace(deployments, namespace_filter);
}

std::vector<ServiceInfo> ClusterEngine::list_services(
    const std::optional<std::string>& namespace_filter) const {
  return in_namespace(services, namespace_filter);
}

std::uint32_t health_score(std::uint64_t crashing_pods, std::uint64_t pending_pods) {
  std::uint32_t penalty = 0;
  // Capping the count at 2^32 keeps the multiplication within 64 bits, and the product is
  // saturated anyway. Two crashing pods and one pending give 30 + 5, hence a score of 65.
  penalty = saturating_add(penalty, std::min<std::uint64_t>(crashing_pods, 1ULL << 32) * 15);
  penalty = saturating_add(penalty, std::min<std::uint64_t>(pending_pods, 1ULL << 32) * 5);
  // Never below 10, so that one more failing pod can never raise the score.
  return penalty >= 90 ? 10 : 100 - penalty;
}

ClusterMetrics ClusterEngine::get_metrics() const {
  const auto start = std::chrono::steady_clock::now();
  // The braces zero the counters, which the loop increments without setting them first.
  ClusterMetrics m{};
  m.total_pods = pods.size();
  for (const PodInfo& pod : pods) {
    // Completed pods count as running and OOMKilled ones as crashing. The built-in eight pods give
    // 6 running, 2 crashing and 0 pending, so the score is 70.
    switch (pod.status) {
      case PodStatus::Running:
      case PodStatus::Completed:
        ++m.running_pods;
        break;
      case PodStatus::CrashLoopBackOff:
      case PodStatus::OOMKilled:
      case PodStatus::Error:
        ++m.crashing_pods;
        break;
      case PodStatus::Pending:
        ++m.pending_pods;
        break;
    }
    m.total_cpu_millicores = saturating_add(m.total_cpu_millicores, pod.cpu_millicores);
    m.total_memory_mb = saturating_add(m.total_memory_mb, pod.memory_mb);
  }
  m.health_score = health_score(m.crashing_pods, m.pending_pods);
  m.total_nodes = 5;
  m.ready_nodes = 5;
  m.cluster_name = cluster_name;
  m.current_context = current_context;
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Whole microseconds are kept, so a faster pass reports 0.
  m.execution_latency_micros =
      elapsed.count() > 0
          ? static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count())
          : 0;
  return m;
}

}  // namespace talvora::engine
