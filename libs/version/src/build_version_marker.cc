// The build names its own version in its bytes, so that an update can tell
// which version a downloaded build really is whatever its announcement says.

#include <array>
#include <cstddef>
#include <string_view>

#include "talvora/version.h"

namespace talvora {
namespace {

constexpr std::string_view kMarkerPrefix = "talvora-build-version:";

constexpr auto marker_text() {
  std::array<char, kMarkerPrefix.size() + kVersion.size() + 1> text{};
  std::size_t at = 0;
  for (const char c : kMarkerPrefix) text[at++] = c;
  for (const char c : kVersion) text[at++] = c;
  text[at] = '\0';
  return text;
}

// A variable of its own, kept by the compiler and the linker: a substring of
// some other constant could be folded away.
[[gnu::used, gnu::retain]] constexpr auto kBuildVersionMarker = marker_text();

}  // namespace
}  // namespace talvora
