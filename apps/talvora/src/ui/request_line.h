#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvora::ui {

// The two words of an HTTP request line that the HUD looks at; the version,
// the headers and any body are ignored.
struct RequestLine {
  std::string method;
  std::string path;
};

// Reads the first line of `received` (up to the first line feed, one CR
// before it dropped), decoded as UTF-8 with U+FFFD for ill-formed bytes and
// split at Unicode white space. nullopt when it holds fewer than two words.
std::optional<RequestLine> parse_request_line(std::string_view received);

}  // namespace talvora::ui
