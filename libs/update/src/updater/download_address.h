#pragma once

#include <string_view>

namespace talvora::updater {

// The address rule for update downloads: HTTPS anywhere, plain HTTP only to
// this machine. The address is read byte by byte, needing no client library,
// and user-info or a longer host name cannot pass for the loopback host; the
// scheme must be written in lower case.
bool is_allowed_download_url(std::string_view url);

}  // namespace talvora::updater
