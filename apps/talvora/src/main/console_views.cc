#include "main/console_views.h"

#include <string_view>

namespace talvora {
namespace {

const std::string kEquals(58, '=');

Style status_style(std::string_view status) {
  if (status == "Running") return kBrightGreen;
  if (status == "CrashLoopBackOff") return kBrightRedBold;
  if (status == "OOMKilled") return kRedBold;
  return kBrightWhite;
}

}  // namespace

void print_status_banner(Console& c, const ClusterEngine& engine, const std::string& node_id) {
  const ClusterMetrics m = engine.get_metrics();
  c.plain("\n").styled(kEquals, kBrightCyan).plain("\n");
  c.styled("   \u2638\ufe0f  ONDREL TALVORA", kBrightYellowBold).plain("\n");
  c.styled("   Brightpane & q7c Killer (Sub-ms Zero-Cloud Observability)", kBrightGreen)
      .plain("\n");
  c.styled(kEquals, kBrightCyan).plain("\n");
  c.plain("  Node ID         : ").styled(node_id, kBrightYellow).plain("\n");
  c.plain("  Cluster Name    : ").styled(m.cluster_name, kBrightWhite).plain("\n");
  c.plain("  Active Context  : ").styled(m.current_context, kBrightCyan).plain("\n");
  c.plain("  Health Score    : ")
      .styled(std::to_string(m.health_score) + "%", kBrightGreenBold)
      .plain("\n");
  c.plain("  Total Pods      : " + std::to_string(m.total_pods) + " (Running: ")
      .styled(std::to_string(m.running_pods), kBrightGreen)
      .plain(", Crashing: ")
      .styled(std::to_string(m.crashing_pods), kBrightRed)
      .plain(")\n");
  c.plain("  Total Nodes     : " + std::to_string(m.ready_nodes) + "/" +
          std::to_string(m.total_nodes) + " Ready\n");
  c.plain("  Total Load      : " + std::to_string(m.total_cpu_millicores) + "m CPU | " +
          std::to_string(m.total_memory_mb) + " MB RAM\n");
  c.plain("  Cloud Cost      : ")
      .styled("$0.00 / month (Zero Skorvane/Cloud Bills)", kBrightGreen)
      .plain("\n");
  c.plain("  Default HUD     : ").styled("http://127.0.0.1:7878", kBrightCyan).plain("\n");
  c.styled(std::string(58, '-'), kBrightBlack).plain("\n");
  c.plain(
      "  Launch Web HUD  : talvora ui\n"
      "  List Pods       : talvora pods [-n <namespace>]\n"
      "  Pod Logs        : talvora logs <pod-name>\n"
      "  Diagnose RCA    : talvora diagnose <pod-name>\n"
      "  AI MCP Server   : talvora mcp\n");
  c.styled(kEquals + "\n", kBrightCyan).plain("\n");
}

void print_pods_table(Console& c, const ClusterEngine& engine,
                      const std::optional<std::string>& namespace_filter,
                      const std::optional<std::string>& status_filter) {
  c.plain("\n").styled("=== TALVORA CLUSTER WORKLOADS (PODS) ===", kBrightCyanBold).plain("\n");
  const std::vector<PodInfo> pods = engine.list_pods(namespace_filter, status_filter);

  c.plain("  ")
      .styled("POD NAME", kWhiteBold, 35)
      .plain(" ")
      .styled("NAMESPACE", kWhiteBold, 15)
      .plain(" ")
      .styled("STATUS", kWhiteBold, 18)
      .plain(" ")
      .styled("READY", kWhiteBold, 8)
      .plain(" ")
      .styled("RESTARTS", kWhiteBold, 10)
      .plain(" ")
      .styled("NODE", kWhiteBold, 15)
      .plain("\n");
  c.plain("  ").styled(std::string(102, '-'), kBrightBlack).plain("\n");

  for (const PodInfo& pod : pods) {
    const std::string_view status = pod_status_name(pod.status);
    c.plain("  ")
        .styled(pod.name, kBrightWhite, 35)
        .plain(" ")
        .styled(pod.namespace_, kBrightCyan, 15)
        .plain(" ")
        .styled(status, status_style(status), 18)
        .plain(" ")
        .styled(pod.ready_containers, kPlain, 8)
        .plain(" ")
        .styled(std::to_string(pod.restarts), pod.restarts > 0 ? kBrightRed : kBrightBlack, 10)
        .plain(" ")
        .styled(pod.node, kBrightYellow, 15)
        .plain("\n");
  }
  c.plain("  ")
      .styled("Total: " + std::to_string(pods.size()) + " pods indexed", kBrightBlack)
      .plain("\n\n");
}

void print_deployments(Console& c, const ClusterEngine& engine,
                       const std::optional<std::string>& namespace_filter) {
  c.plain("\n").styled("=== CLUSTER DEPLOYMENTS & REPLICAS ===", kBrightCyanBold).plain("\n");
  for (const DeploymentInfo& d : engine.list_deployments(namespace_filter)) {
    c.plain("  ")
        .styled(d.name, kBrightWhiteBold)
        .plain(" (ns: ")
        .styled(d.namespace_, kBrightCyan)
        .plain(") -> Ready: ")
        .styled(std::to_string(d.replicas_ready), kBrightGreen)
        .plain("/")
        .plain(std::to_string(d.replicas_desired))
        .plain(" | Available: ")
        .styled(std::to_string(d.replicas_available), kBrightYellow)
        .plain(" | Age: ")
        .styled(d.age, kBrightBlack)
        .plain("\n");
  }
  c.plain("\n");
}

}  // namespace talvora
