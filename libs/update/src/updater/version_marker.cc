/*
 * Searches a build's raw bytes for version markers and compares what it finds with the announced
 * version. The check runs the search first, and one differing marker is enough to refuse the
 * build. Versions are compared by order rather than by text, so different spellings of one version
 * agree.
 */
#include "updater/version_marker.h"

#include <cstring>
#include <string_view>

#include "updater/version_order.h"

namespace talvora::updater {
namespace {

// The prefix alone, NUL-terminated: not a marker itself, since no version
// follows it.
constexpr char kPrefix[] = "talvora-build-version:";
constexpr std::size_t kPrefixSize = sizeof kPrefix - 1;
constexpr std::size_t kLongestVersion = 64;

bool is_version_character(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
         c == '+' || c == '-';
}

// Equal means that neither is newer: 1.2 and v1.2.0 match, since the missing third number counts
// as 0.
bool same_version(std::string_view a, std::string_view b) {
  return !is_newer_version(a, b) && !is_newer_version(b, a);
}

}  // namespace

std::vector<std::string> find_version_markers(std::span<const unsigned char> bytes) {
  std::vector<std::string> versions;
  const unsigned char* const end = bytes.data() + bytes.size();
  const unsigned char* at = bytes.data();
  while (at < end) {
    // memmem is not in every C library (Windows' has none).
    const std::string_view rest(reinterpret_cast<const char*>(at),
                                static_cast<std::size_t>(end - at));
    const auto offset = rest.find(std::string_view(kPrefix, kPrefixSize));
    if (offset == std::string_view::npos) break;
    const unsigned char* const found = at + offset;
    const auto* version = static_cast<const unsigned char*>(found) + kPrefixSize;
    const unsigned char* stop = version;
    // The scan may take 65 characters, one past the limit: a version of 64 stops at its NUL and
    // passes, one of 65 fails the length test below.
    while (stop < end && stop - version <= static_cast<std::ptrdiff_t>(kLongestVersion) &&
           is_version_character(*stop)) {
      ++stop;
    }
    const auto length = static_cast<std::size_t>(stop - version);
    if (stop < end && *stop == '\0' && length >= 1 && length <= kLongestVersion) {
      versions.emplace_back(reinterpret_cast<const char*>(version), length);
    }
    // Resuming one byte on, rather than at `stop`, finds a prefix that begins inside a rejected
    // marker: in "talvora-build-version:talvora-build-version:1.0" the first scan stops at the
    // second colon, already past the start of the second prefix.
    at = static_cast<const unsigned char*>(found) + 1;
  }
  return versions;
}

VoidResult check_build_version(std::span<const unsigned char> bytes, std::string_view announced) {
  const std::vector<std::string> versions = find_version_markers(bytes);
  if (versions.empty()) {
    return Error{"Build version unverifiable! Announced version: " + std::string(announced) +
                 ", but the build carries no version marker. Binary discarded."};
  }
  for (const std::string& version : versions) {
    if (!same_version(version, announced)) {
      return Error{"Build version mismatch! Announced version: " + std::string(announced) +
                   ", Build version: " + version + ". Binary discarded."};
    }
  }
  return Ok{};
}

}  // namespace talvora::updater
