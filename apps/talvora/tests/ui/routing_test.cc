/*
 * Runs a table of method and path pairs through match_route and compares both the route kind and
 * the extracted pod name. The rows fix the precedence between overlapping patterns, the exact-case
 * matching and the handling of trailing slashes and queries.
 */
#include <string>

#include <gtest/gtest.h>

#include "ui/routing.h"

namespace talvora::ui {
namespace {

struct RouteCase {
  std::string method;
  std::string path;
  RouteKind kind;
  // Rows that leave this out still check it: a route without a pod must give an empty name.
  std::string pod_name = {};
};

// Order matters where patterns overlap. "/api/pods/web-1/logs" also begins with "/api/pods", yet
// it must give PodLogs, so the more specific test has to come first. With "?tail=5" appended the
// path no longer ends in "/logs" and falls through to PodList. The name is the segment after
// "/api/pods/", left percent-encoded: "/api/pods/a/b/logs" gives "a".
TEST(MatchRoute, FirstMatchingRowWins) {
  using K = RouteKind;
  const RouteCase cases[] = {
      {"GET", "/", K::DashboardPage},
      {"GET", "/index.html", K::DashboardPage},
      {"GET", "/index.htm", K::NotFound},
      {"GET", "/fonts/anything.woff2", K::FontFile},  // which files exist is not routing's
      {"GET", "/fonts", K::NotFound},
      {"POST", "/fonts/a.woff2", K::NotFound},
      {"OPTIONS", "/fonts/a.woff2", K::Preflight},
      {"GET", "/api/status", K::ClusterStatus},
      {"GET", "/api/status?x=1", K::NotFound},  // the query is part of the path
      {"GET", "/api/status/", K::NotFound},
      {"GET", "/API/STATUS", K::NotFound},
      {"GET", "/api/pods", K::PodList},
      {"GET", "/api/pods?namespace=default", K::PodList},
      {"GET", "/api/pods/api-gateway-7b94d8f99-x2p41", K::PodList},
      {"GET", "/api/podsanything", K::PodList},
      {"GET", "/api/pods/web-1/logs", K::PodLogs, "web-1"},
      {"GET", "/api/pods/web-1/diagnose", K::PodDiagnose, "web-1"},
      {"GET", "/api/pods/logs", K::PodLogs, "logs"},
      {"GET", "/api/pods/diagnose", K::PodDiagnose, "diagnose"},
      {"GET", "/api/pods/a/b/logs", K::PodLogs, "a"},
      {"GET", "/api/pods//logs", K::PodLogs, ""},
      {"GET", "/api/pods/my%20pod/diagnose", K::PodDiagnose, "my%20pod"},
      {"GET", "/api/pods/web-1/logs?tail=5", K::PodList},
      {"GET", "/api/services", K::Services},
      {"GET", "/api/services/", K::NotFound},
      {"GET", "/api/deployments", K::Deployments},
      {"OPTIONS", "/api/status", K::Preflight},
      {"OPTIONS", "*", K::Preflight},
      {"OPTIONS", "/no/such/thing", K::Preflight},
      {"POST", "/api/status", K::NotFound},
      {"HEAD", "/", K::NotFound},
      {"get", "/", K::NotFound},
      {"options", "/", K::NotFound},
      {"GETX", "/", K::NotFound},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    const Route route = match_route(c.method, c.path);
    EXPECT_EQ(route.kind, c.kind);
    EXPECT_EQ(route.pod_name, c.pod_name);
  }
}

}  // namespace
}  // namespace talvora::ui
