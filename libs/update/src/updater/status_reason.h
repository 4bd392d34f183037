#pragma once

#include <string_view>

namespace talvora::updater {

// The standard reason phrase of an HTTP status code, or "<unknown status
// code>" for a code that has none.
std::string_view status_reason(long status);

}  // namespace talvora::updater
