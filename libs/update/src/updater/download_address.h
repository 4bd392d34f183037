#pragma once

#include <string_view>

namespace talvora::updater {

// The address rule for update downloads: HTTPS anywhere, plain HTTP only to
// this machine. A byte comparison that needs no library, so that it holds
// whether or not the HTTP client can be loaded; user-info or a longer host
// name cannot pass for the loopback host; the scheme must be in lower case.
bool is_allowed_download_url(std::string_view url);

}  // namespace talvora::updater
