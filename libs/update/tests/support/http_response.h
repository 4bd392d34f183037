#pragma once

#include <string>
#include <string_view>

namespace talvora::updater::testing {

// A whole response with Content-Length, after which the test servers close
// the connection.
std::string response(std::string_view status_line, std::string_view body,
                     std::string_view extra_headers = "");

}  // namespace talvora::updater::testing
