#pragma once

#include <string>
#include <string_view>

namespace talvora::ui {

enum class RouteKind {
  DashboardPage,
  FontFile,
  ClusterStatus,
  PodLogs,
  PodDiagnose,
  PodList,
  Services,
  Deployments,
  Preflight,
  NotFound,
};

struct Route {
  RouteKind kind;
  std::string pod_name;  // set for PodLogs and PodDiagnose only
};

// The first row of the routing table that `method` and `path` match. Both are
// compared byte for byte: no decoding, no query splitting, no case folding.
Route match_route(std::string_view method, std::string_view path);

}  // namespace talvora::ui
