/*
 * Extracts one named header's value from a single line by comparing the prefix and trimming,
 * returning a view into the caller's bytes.
 */
#include "ui/header_lines.h"

#include "text/ascii.h"

namespace talvora::ui {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

std::optional<std::string_view> header_value(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() ||
      !text::equals_ignoring_ascii_case(line.substr(0, name.size()), name)) {
    return std::nullopt;
  }
  std::size_t at = name.size();
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  // Turns away longer names that share the prefix: for `host`, the line `Hostname: x` stops at
  // `n`.
  if (at == line.size() || line[at] != ':') return std::nullopt;
  std::string_view value = line.substr(at + 1);
  while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
  return value;
}

}  // namespace talvora::ui
