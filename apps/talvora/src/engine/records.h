#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvora::engine {

enum class PodStatus { Running, CrashLoopBackOff, Pending, Completed, OOMKilled, Error };

// The member name, spelled as the cluster reports it ("CrashLoopBackOff").
std::string_view pod_status_name(PodStatus status);

struct PodInfo {
  std::string name;
  std::string namespace_;  // "namespace" on the wire
  PodStatus status;
  std::string ready_containers;
  std::uint32_t restarts;
  std::string age;
  std::uint32_t cpu_millicores;
  std::uint32_t memory_mb;
  std::string node;
  std::string ip;
  std::optional<std::int32_t> exit_code;
  std::string last_event;
  std::optional<std::string> diagnostic_recommendation;
};

struct DeploymentInfo {
  std::string name;
  std::string namespace_;
  std::uint32_t replicas_desired;
  std::uint32_t replicas_ready;
  std::uint32_t replicas_available;
  std::string age;
  std::string strategy;
};

struct ServiceInfo {
  std::string name;
  std::string namespace_;
  std::string service_type;
  std::string cluster_ip;
  std::optional<std::string> external_ip;
  std::string ports;
};

struct LogEntry {
  std::string timestamp;
  std::string level;
  std::string message;
};

struct ClusterMetrics {
  std::string cluster_name;
  std::string current_context;
  std::uint64_t total_nodes;
  std::uint64_t ready_nodes;
  std::uint64_t total_pods;
  std::uint64_t running_pods;
  std::uint64_t crashing_pods;
  std::uint64_t pending_pods;
  std::uint32_t health_score;
  std::uint32_t total_cpu_millicores;
  std::uint32_t total_memory_mb;
  // 64 bits hold more than 500,000 years of microseconds, so the JSON
  // conversion of the metrics can never overflow.
  std::uint64_t execution_latency_micros;
};

}  // namespace talvora::engine
