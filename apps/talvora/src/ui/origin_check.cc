#include "ui/origin_check.h"

#include <array>

#include "text/ascii.h"
#include "ui/header_lines.h"

namespace talvora::ui {
namespace {

// A port as written after a host name: one to five digits, 1 to 65535. Port
// 0 names no port a server can listen on.
bool is_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

// 127.0.0.1, localhost or [::1], in any case, with an optional ":" and port.
bool is_loopback_authority(std::string_view authority) {
  static constexpr std::array<std::string_view, 3> kHosts = {"127.0.0.1", "localhost", "[::1]"};
  for (const std::string_view host : kHosts) {
    if (authority.size() < host.size() ||
        !text::equals_ignoring_ascii_case(authority.substr(0, host.size()), host)) {
      continue;
    }
    const std::string_view rest = authority.substr(host.size());
    return rest.empty() || (rest.front() == ':' && is_port(rest.substr(1)));
  }
  return false;
}

bool is_loopback_origin(std::string_view origin) {
  constexpr std::string_view kScheme = "http://";
  return origin.size() > kScheme.size() &&
         text::equals_ignoring_ascii_case(origin.substr(0, kScheme.size()), kScheme) &&
         is_loopback_authority(origin.substr(kScheme.size()));
}

}  // namespace

OriginVerdict check_origin(std::string_view received, bool buffer_full) {
  // The connection waits for the whole head (see HeadProgress); a head that
  // stopped short is judged on what it holds, its last line as cut.
  bool foreign = false;
  const std::size_t head_end = visit_header_lines(received, [&](std::string_view line) {
    if (foreign) return;
    if (const auto host = header_value(line, "host")) {
      foreign = !is_loopback_authority(*host);
    } else if (const auto origin = header_value(line, "origin")) {
      foreign = !is_loopback_origin(*origin);
    }
  });
  if (foreign || (buffer_full && head_end == std::string_view::npos)) {
    return OriginVerdict::Refused;
  }
  return OriginVerdict::Allowed;
}

}  // namespace talvora::ui
