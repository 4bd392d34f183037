/*
 * Resolves a redirect's location against the address that sent it, by text alone. After rejecting
 * unusable characters and cutting fragments, it tries the forms from most to least complete: own
 * scheme, "//" host, "/" path, "?" query, relative path. The order matters, since a "//" location
 * also starts with "/".
 */
#include "updater/redirect_target.h"

#include "text/ascii.h"

namespace talvora::updater {
namespace {

bool is_scheme_character(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The length of "scheme:" at the start of a reference, or 0 when it has none.
std::size_t scheme_length(std::string_view reference) {
  for (std::size_t i = 0; i < reference.size(); ++i) {
    // "HTTPS:" gives 6, while a colon in front gives 0; in "a/b:c" the slash ends the search
    // first, so a colon inside a path makes no scheme.
    if (reference[i] == ':') return i > 0 ? i + 1 : 0;
    if (!is_scheme_character(reference[i], i == 0)) return 0;
  }
  return 0;
}

std::string_view without_fragment(std::string_view text) { return text.substr(0, text.find('#')); }

}  // namespace

std::optional<std::string> redirect_target(std::string_view current, std::string_view location) {
  if (location.empty()) return std::nullopt;
  for (const char c : location) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return std::nullopt;
  }
  location = without_fragment(location);
  current = without_fragment(current);

  if (const std::size_t scheme = scheme_length(location)) {
    std::string target(location);
    for (std::size_t i = 0; i < scheme; ++i) target[i] = text::ascii_lower(target[i]);
    return target;
  }
  const std::size_t scheme_end = current.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = current.substr(0, scheme_end + 1);  // "https:"
  if (location.starts_with("//")) return std::string(scheme) + std::string(location);

  // The search starts past the "://", whose slashes would otherwise match; with neither path nor
  // query, npos makes `origin` the whole address.
  const std::size_t authority_end = current.find_first_of("/?", scheme_end + 3);
  const std::string_view origin = current.substr(0, authority_end);
  if (location.starts_with("/")) return std::string(origin) + std::string(location);

  // The rest of `current`: its path and query.
  std::string_view path = authority_end == std::string_view::npos ? std::string_view("/")
                                                                  : current.substr(authority_end);
  // An address whose query directly follows the host has the root as its path.
  if (path.starts_with("?")) path = "/";
  // The old query goes first, as a slash inside it would mislead the rfind below: "/a/b?x=/y" with
  // location "c" gives "/a/c".
  path = path.substr(0, path.find('?'));
  if (location.starts_with("?"))
    return std::string(origin) + std::string(path) + std::string(location);
  // A relative path replaces the last segment; dot segments are left to the server.
  return std::string(origin) + std::string(path.substr(0, path.rfind('/') + 1)) +
         std::string(location);
}

}  // namespace talvora::updater
