/*
 * Maps a method and a path to a route by testing fixed rows from top to bottom.
 */
#include "ui/routing.h"

namespace talvora::ui {
namespace {

// The fourth "/"-separated segment, empty segments counted: in
// /api/pods/web-1/logs that is web-1.
std::string pod_name_in(std::string_view path) {
  // Each pass drops one segment and its slash: /api/pods/web-1/logs becomes api/pods/web-1/logs,
  // pods/web-1/logs, then web-1/logs.
  for (int skip = 0; skip < 3; ++skip) {
    const std::size_t slash = path.find('/');
    if (slash == std::string_view::npos) return {};
    path.remove_prefix(slash + 1);
  }
  return std::string(path.substr(0, path.find('/')));
}

}  // namespace

Route match_route(std::string_view method, std::string_view path) {
  if (method == "GET") {
    if (path == "/" || path == "/index.html") return {RouteKind::DashboardPage, {}};
    if (path.starts_with("/fonts/")) return {RouteKind::FontFile, {}};
    if (path == "/api/status") return {RouteKind::ClusterStatus, {}};
    if (path.starts_with("/api/pods")) {
      // The two suffixes must come before the list, which takes whatever else starts with
      // /api/pods.
      if (path.ends_with("/logs")) return {RouteKind::PodLogs, pod_name_in(path)};
      if (path.ends_with("/diagnose")) return {RouteKind::PodDiagnose, pod_name_in(path)};
      return {RouteKind::PodList, {}};
    }
    if (path == "/api/services") return {RouteKind::Services, {}};
    if (path == "/api/deployments") return {RouteKind::Deployments, {}};
  }
  // No path is tested, so a preflight for an unknown path matches too.
  if (method == "OPTIONS") return {RouteKind::Preflight, {}};
  return {RouteKind::NotFound, {}};
}

}  // namespace talvora::ui
