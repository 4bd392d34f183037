#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvora::mcp {

// Why a line is not a request. Its description reads "<reason> at line 1
// column <byte column>". A reason that names a string found in the line
// quotes it with its control characters made visible; that string stays a
// span of the line, so that a long one is written into the reply once
// instead of being held as a description first.
struct DecodeFailure {
  std::string reason;  // all of it, or what comes before the quoted string
  // The quoted string as the line holds it between its quotes: checked, its
  // escapes not yet resolved. Refers to the line.
  std::optional<std::string_view> quoted;
  std::string after;  // what follows the quoted string
  std::size_t column = 0;
};

// The description in order, a piece at a time, each valid during the call
// only: small writes gathered into pieces of a few KiB, and a long run of the
// quoted string that shows as it stands as one view of the line.
void describe(const DecodeFailure& failure, const std::function<void(std::string_view)>& piece);
std::string description(const DecodeFailure& failure);

}  // namespace talvora::mcp
