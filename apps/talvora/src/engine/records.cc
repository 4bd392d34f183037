/*
 * Maps each pod status to the text used by filters, reports and JSON.
 */
#include "engine/records.h"

namespace talvora::engine {

std::string_view pod_status_name(PodStatus status) {
  switch (status) {
    case PodStatus::Running:
      return "Running";
    case PodStatus::CrashLoopBackOff:
      return "CrashLoopBackOff";
    case PodStatus::Pending:
      return "Pending";
    case PodStatus::Completed:
      return "Completed";
    case PodStatus::OOMKilled:
      return "OOMKilled";
    case PodStatus::Error:
      return "Error";
  }
  // Reached only by a value outside the enum; the switch has no default.
  return "Error";
}

}  // namespace talvora::engine
