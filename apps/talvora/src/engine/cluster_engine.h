#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records.h"
#include "talvora/result.h"

namespace talvora::engine {

// How many log lines a front end shows when it is not told.
inline constexpr std::uint64_t kDefaultLogTail = 50;

// The simulated cluster index. Immutable after construction, so any number of
// threads may query one instance at once; every query returns fresh copies.
class ClusterEngine {
 public:
  // The built-in dataset: one cluster identity, eight pods, three deployments
  // and three services.
  static ClusterEngine create();

  // A namespace filter of nullopt, "" or "all" passes every record; a status
  // filter of nullopt or "" passes every pod, otherwise it is compared with the
  // status name ignoring ASCII case.
  std::vector<PodInfo> list_pods(const std::optional<std::string>& namespace_filter,
                                 const std::optional<std::string>& status_filter) const;
  std::vector<DeploymentInfo> list_deployments(
      const std::optional<std::string>& namespace_filter) const;
  std::vector<ServiceInfo> list_services(const std::optional<std::string>& namespace_filter) const;
  ClusterMetrics get_metrics() const;

  // The last `tail` lines of the pod's synthesized log, oldest first, stamped
  // relative to the wall clock now.
  Result<std::vector<LogEntry>> get_logs(std::string_view pod_name, std::uint64_t tail) const;
  Result<std::vector<LogEntry>> get_logs_at(std::string_view pod_name, std::uint64_t tail,
                                            std::chrono::system_clock::time_point now) const;

  // The root-cause analysis report of one pod.
  Result<std::string> diagnose(std::string_view pod_name) const;

  std::string cluster_name;
  std::string current_context;
  std::vector<PodInfo> pods;
  std::vector<DeploymentInfo> deployments;
  std::vector<ServiceInfo> services;

 private:
  const PodInfo* find_pod(std::string_view name) const;
  // "Pod '<name>' <after>", built at its final size: the name may be as long
  // as whatever asked for it.
  static Error pod_not_found(std::string_view name, std::string_view after);
};

// 100 minus 15 per crashing and 5 per pending pod, never below 10.
std::uint32_t health_score(std::uint64_t crashing_pods, std::uint64_t pending_pods);

// RFC 3339 in UTC with "+00:00"; the fraction has 0, 3, 6 or 9 digits.
std::string format_rfc3339(std::chrono::system_clock::time_point instant);

}  // namespace talvora::engine
