#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvora::updater {

// The address a redirect leads to: `location` (a Location header's value)
// resolved against `current`, the absolute http:// or https:// address that
// answered with it. The scheme comes out in lower case and the fragment is
// dropped. Nothing when the location is empty or holds a control character
// or a space.
std::optional<std::string> redirect_target(std::string_view current, std::string_view location);

}  // namespace talvora::updater
