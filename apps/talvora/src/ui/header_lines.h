#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace talvora::ui {

// The value of `line` when it is a header named `name` (given in lower case,
// matched in any case, spaces or tabs allowed before the colon), without the
// spaces, tabs and carriage return around it; nullopt for any other line.
std::optional<std::string_view> header_value(std::string_view line, std::string_view name);

// Calls `visit(line)` for each header line in `received`: the lines after the
// request line, without their line ends, up to the blank line that ends the
// head or, when that has not arrived, to the end of `received` (a last line
// cut short included). Returns the offset just past that blank line, or npos
// when the head has not ended in `received`.
template <typename Visit>
std::size_t visit_header_lines(std::string_view received, Visit&& visit) {
  std::size_t start = received.find('\n');
  while (start != std::string_view::npos) {
    ++start;
    const std::size_t end = received.find('\n', start);
    std::string_view line = received.substr(start, end - start);
    if (end == std::string_view::npos) {
      if (!line.empty()) visit(line);
      break;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return end + 1;
    visit(line);
    start = end;
  }
  return std::string_view::npos;
}

}  // namespace talvora::ui
