/*
 * Scans the header lines for a body announcement, and otherwise answers false only when the head
 * ends exactly where the received bytes do.
 */
#include "ui/request_end.h"

#include "ui/header_lines.h"

namespace talvora::ui {

bool request_may_continue(std::string_view received) {
  bool announces_body = false;
  const std::size_t head_end = visit_header_lines(received, [&](std::string_view line) {
    if (header_value(line, "content-length") || header_value(line, "transfer-encoding")) {
      announces_body = true;
    }
  });
  return announces_body || head_end != received.size();
}

}  // namespace talvora::ui
