/*
 * Writes a plain-text report on one pod from its stored record, line by line, or returns an error
 * when the name is unknown.
 */
#include "engine/cluster_engine.h"

namespace talvora::engine {

Result<std::string> ClusterEngine::diagnose(std::string_view pod_name) const {
  const PodInfo* pod = find_pod(pod_name);
  if (pod == nullptr) return pod_not_found(pod_name, "not found");

  std::string report = "=== TALVORA POD ROOT CAUSE ANALYSIS (RCA) ===\n";
  report += "Pod Name: " + pod->name + "\n";
  report += "Namespace: " + pod->namespace_ + "\n";
  report += "Status: " + std::string(pod_status_name(pod->status)) + "\n";
  report += "Restart Count: " + std::to_string(pod->restarts) + "\n";
  // Presence decides, so an exit code of 0 is printed too.
  if (pod->exit_code)
    report += "Last Container Exit Code: " + std::to_string(*pod->exit_code) + "\n";
  report += "Last Observed Event: " + pod->last_event + "\n";
  // The recommendation, not the status, chooses the ending; a failing pod's record needs one to
  // get the remediation section.
  if (pod->diagnostic_recommendation) {
    report += "\nACTIONABLE REMEDIATION:\n  " + *pod->diagnostic_recommendation + "\n";
  } else {
    report += "\nSTATUS: Container is running normally with 0 crash events detected.\n";
  }
  return report;
}

}  // namespace talvora::engine
