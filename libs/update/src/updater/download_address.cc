#include "updater/download_address.h"

namespace talvora::updater {
namespace {

constexpr std::string_view kAuthorityEnd = "/?#";

// After "http://": exactly the loopback host, then at most a port made of
// digits, then the end or the path, query or fragment. User-info ("@") would
// make the host another one, so it never passes.
bool is_loopback_authority(std::string_view rest) {
  for (const std::string_view host :
       {std::string_view("127.0.0.1"), std::string_view("localhost")}) {
    if (!rest.starts_with(host)) continue;
    std::string_view after = rest.substr(host.size());
    after = after.substr(0, after.find_first_of(kAuthorityEnd));
    if (after.empty()) return true;
    if (after.front() != ':') return false;
    for (const char c : after.substr(1)) {
      if (c < '0' || c > '9') return false;
    }
    return true;
  }
  return false;
}

}  // namespace

bool is_allowed_download_url(std::string_view url) {
  // A NUL would end the text that the client sees.
  if (url.find('\0') != std::string_view::npos) return false;
  if (url.starts_with("https://")) {
    const std::string_view rest = url.substr(8);
    return !rest.empty() && kAuthorityEnd.find(rest.front()) == std::string_view::npos;
  }
  return url.starts_with("http://") && is_loopback_authority(url.substr(7));
}

}  // namespace talvora::updater
