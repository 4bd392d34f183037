/*
 * Builds the fixed sample cluster the other queries run on, and holds two small helpers they
 * share. create fills a ClusterEngine field by field and returns it by value. The list, metrics,
 * log and diagnosis methods then read those vectors without changing them. Calls that name one pod
 * go through find_pod first and turn a miss into the error made by pod_not_found.
 */
#include "engine/cluster_engine.h"

namespace talvora::engine {

ClusterEngine ClusterEngine::create() {
  ClusterEngine engine;
  engine.cluster_name = "ondrel-talvora-edge-01";
  engine.current_context = "arn:talvora:k8s:edge-nodes:cluster/prod-apac";
  // Each row is filled by position, in the order the fields are declared in PodInfo. Neighbouring
  // fields of the same type, such as CPU and memory, can be swapped without a compile error. In
  // the first row 85 is cpu_millicores and 112 is memory_mb.
  engine.pods = {
      {"api-gateway-7b94d8f99-x2p41", "production", PodStatus::Running, "1/1", 0, "4d 18h", 85, 112,
       "edge-node-alpha", "10.244.1.18", std::nullopt, "Started container api-gateway",
       std::nullopt},
      {"api-gateway-7b94d8f99-w99k2", "production", PodStatus::Running, "1/1", 0, "4d 18h", 92, 118,
       "edge-node-beta", "10.244.2.14", std::nullopt, "Started container api-gateway",
       std::nullopt},
      {"payment-webhook-66f8db7b7-j9k21", "production", PodStatus::CrashLoopBackOff, "0/1", 14,
       "2h 45m", 12, 34, "edge-node-alpha", "10.244.1.29", 1,
       "Back-off restarting failed container webhook-handler",
       "Container crashed with exit code 1 (Connection refused to redis:6379). Check service "
       "redis-sentinel in namespace 'database' or verify network policy ingress rules."},
      {"rag-inference-node-0", "ai-pipelines", PodStatus::Running, "2/2", 0, "12d", 450, 1420,
       "gpu-node-titan", "10.244.3.4", std::nullopt, "Allocated 8GB Host Shared UMA Heap",
       std::nullopt},
      {"analytics-batch-worker-491", "ai-pipelines", PodStatus::OOMKilled, "0/1", 3, "42m", 0, 256,
       "edge-node-gamma", "10.244.4.19", 137,
       "Pod exceeded memory limit 256Mi and was terminated by host kernel",
       "Pod terminated with Exit Code 137 (OOMKilled). Increase container "
       "'resources.limits.memory' from 256Mi to at least 512Mi in the deployment manifest."},
      {"ingress-nginx-controller-74d75f448b-trj55", "ingress-nginx", PodStatus::Running, "1/1", 0,
       "24d", 140, 240, "edge-node-alpha", "192.168.1.10", std::nullopt,
       "Configuration reloaded successfully", std::nullopt},
      {"postgres-primary-0", "database", PodStatus::Running, "1/1", 0, "30d", 210, 512,
       "edge-node-beta", "10.244.2.5", std::nullopt,
       "Database system is ready to accept connections", std::nullopt},
      {"billing-sync-cron-28491820-wplm0", "production", PodStatus::Completed, "0/1", 0, "18m", 0,
       48, "edge-node-gamma", "10.244.4.31", 0, "Completed 18 invoices successfully", std::nullopt},
  };
  // The three numbers are desired, ready and available replicas, so payment-webhook wants 1 and
  // has 0, in line with its crashing pod above.
  engine.deployments = {
      {"api-gateway", "production", 2, 2, 2, "4d", "RollingUpdate"},
      {"payment-webhook", "production", 1, 0, 0, "2h", "RollingUpdate"},
      {"ingress-nginx-controller", "ingress-nginx", 1, 1, 1, "24d", "RollingUpdate"},
  };
  engine.services = {
      {"api-gateway", "production", "ClusterIP", "10.96.0.12", std::nullopt, "80/TCP, 443/TCP"},
      {"postgres-primary", "database", "ClusterIP", "10.96.0.88", std::nullopt, "5432/TCP"},
      {"ingress-nginx", "ingress-nginx", "LoadBalancer", "10.96.0.1", "149.28.18.91",
       "80:30080/TCP, 443:30443/TCP"},
  };
  return engine;
}

Error ClusterEngine::pod_not_found(std::string_view name, std::string_view after) {
  std::string message;
  // The fixed text takes 7 characters, so 8 covers it with one to spare: "Pod 'x' not found" is 17
  // characters and 18 are reserved.
  message.reserve(name.size() + after.size() + 8);
  message += "Pod '";
  message += name;
  message += "' ";
  message += after;
  return Error{std::move(message)};
}

// Exact, case-sensitive scan in which the first match wins. The pointer refers into pods, so it is
// valid only while that vector is left unchanged; no match gives nullptr, which callers must test.
const PodInfo* ClusterEngine::find_pod(std::string_view name) const {
  for (const PodInfo& pod : pods) {
    if (pod.name == name) return &pod;
  }
  return nullptr;
}

}  // namespace talvora::engine
