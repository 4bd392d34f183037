/*
 * Turns the bytes received into an answer in a fixed order: parse the request line, check the
 * origin, match the route, build the reply. A request line that does not parse ends in silence,
 * before any other check. Status, log and diagnose replies are computed from the engine per
 * request, while the lists come ready-made from the context.
 */
#include "ui/hud_request.h"

#include "ui/dashboard_page.h"
#include "ui/font_files.h"
#include "ui/origin_check.h"
#include "ui/request_line.h"
#include "ui/response_framing.h"
#include "ui/routing.h"

namespace talvora::ui {

Answer answer_request(std::string_view received, bool buffer_full, const HudContext& context) {
  const engine::ClusterEngine& engine = *context.engine;
  const std::string& node_id = *context.node_id;
  const std::optional<RequestLine> line = parse_request_line(received);
  if (!line) return NoAnswer{};
  // Comes before routing, so a refused origin gets the same response whatever path it names,
  // preflight included.
  if (check_origin(received, buffer_full) == OriginVerdict::Refused) {
    return std::string(kForbiddenResponse);
  }
  const Route route = match_route(line->method, line->path);
  switch (route.kind) {
    case RouteKind::DashboardPage:
      return html_response(render_dashboard_page(node_id));
    case RouteKind::FontFile:
      if (const FontFile* font = find_font_file(line->path)) return font_response(font->bytes);
      // A font path that matches no built-in file falls through to the 404 below.
      break;
    case RouteKind::ClusterStatus:
      return status_route(engine, node_id);
    case RouteKind::PodLogs:
      return pod_logs_route(engine, route.pod_name);
    case RouteKind::PodDiagnose:
      return pod_diagnose_route(engine, route.pod_name);
    case RouteKind::PodList:
      return JsonReply{200, context.pods_json};
    case RouteKind::Services:
      return JsonReply{200, context.services_json};
    case RouteKind::Deployments:
      return JsonReply{200, context.deployments_json};
    case RouteKind::Preflight:
      return std::string(kPreflightResponse);
    case RouteKind::NotFound:
      break;
  }
  return std::string(kNotFoundResponse);
}

}  // namespace talvora::ui
