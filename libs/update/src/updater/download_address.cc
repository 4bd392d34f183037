#include "updater/download_address.h"

namespace talvora::updater {
namespace {

bool is_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool is_allowed_download_url(std::string_view url) {
  // A NUL would end the text that the client sees.
  if (url.find('\0') != std::string_view::npos) return false;
  if (url.starts_with("https://")) {
    return url.size() > 8 && std::string_view("/?#").find(url[8]) == std::string_view::npos;
  }
  if (!url.starts_with("http://")) return false;

  // Plain HTTP only to this machine: the authority, up to the path, query or
  // fragment, is the loopback host and at most a port, so that neither
  // user-info ("http://localhost:80@elsewhere") nor a longer host name can
  // pass for it.
  std::string_view authority = url.substr(7);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const std::size_t colon = authority.find(':');
  const std::string_view host = authority.substr(0, colon);
  if (host != "127.0.0.1" && host != "localhost") return false;
  return colon == std::string_view::npos || authority.size() == colon + 1 ||
         is_digits(authority.substr(colon + 1));
}

}  // namespace talvora::updater
