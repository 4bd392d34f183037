#include "ui/request_end.h"

#include <cstddef>

namespace talvora {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `line` starts with the header name `name` (ASCII, any case), then ':'
// after optional spaces or tabs.
bool names_header(std::string_view line, std::string_view name) {
  if (line.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (lower(line[i]) != name[i]) return false;
  }
  std::size_t at = name.size();
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return at < line.size() && line[at] == ':';
}

// Removes one line ending (LF or CR LF) from the end; false if there is none.
bool drop_line_end(std::string_view& text) {
  if (text.empty() || text.back() != '\n') return false;
  text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return true;
}

}  // namespace

bool request_may_continue(std::string_view received) {
  std::string_view head = received;
  // The blank line, then the line end of the last line before it.
  if (!drop_line_end(head) || head.empty() || head.back() != '\n') return true;
  std::size_t start = head.find('\n');  // the request line is no header
  while (start != std::string_view::npos && start + 1 < head.size()) {
    const std::size_t end = head.find('\n', start + 1);
    const std::string_view line = head.substr(start + 1, end - start - 1);
    if (names_header(line, "content-length") || names_header(line, "transfer-encoding")) {
      return true;
    }
    start = end;
  }
  return false;
}

}  // namespace talvora
