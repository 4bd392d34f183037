// The scan for the version markers a build carries, against a plain scan
// that tries every position; and the build check on top of it. The input is
// the build's bytes; its last line, when short, is also the announced
// version.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "updater/version_marker.h"
#include "updater/version_order.h"

namespace {

using talvora::fuzz::check;
using talvora::fuzz::printable;
namespace updater = talvora::updater;

// The final colon is not a version character, so a run of version characters can never take in a
// whole second prefix.
constexpr std::string_view kPrefix = "talvora-build-version:";

bool is_version_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
         c == '+' || c == '-';
}

// At every position: the prefix, 1 to 64 version characters, a NUL.
std::vector<std::string> reference_markers(std::string_view bytes) {
  // Markers come out in the order of their positions and repeated ones are kept, since the caller
  // compares whole vectors.
  std::vector<std::string> versions;
  // Adding on the left keeps the bound free of unsigned wraparound when the input is shorter than
  // the prefix.
  for (std::size_t at = 0; at + kPrefix.size() <= bytes.size(); ++at) {
    if (bytes.substr(at, kPrefix.size()) != kPrefix) continue;
    // The run is taken to its full length before it is judged. With the 22 characters of the
    // prefix at 0 and "1.2" after them, end stops at 25 and length is 3.
    std::size_t end = at + kPrefix.size();
    while (end < bytes.size() && is_version_character(bytes[end])) ++end;
    const std::size_t length = end - at - kPrefix.size();
    // A run that reaches the end of the input has no NUL and does not count; testing end first
    // keeps the read in bounds. A run of 65 characters is dropped whole, not cut to 64.
    if (end < bytes.size() && bytes[end] == '\0' && length >= 1 && length <= 64) {
      versions.emplace_back(bytes.substr(at + kPrefix.size(), length));
    }
  }
  return versions;
}

std::string listed(const std::vector<std::string>& versions) {
  std::string out;
  for (const std::string& v : versions) out += "\"" + printable(v) + "\" ";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::span<const unsigned char> span(data, size);

  const std::vector<std::string> found = updater::find_version_markers(span);
  const std::vector<std::string> expected = reference_markers(bytes);
  check(found == expected, "the markers of a plain scan",
        [&] { return "found:    " + listed(found) + "\nexpected: " + listed(expected); });

  // Without a line feed the announced version is 1.0.0; with one as the very last byte it is
  // empty.
  const std::size_t newline = bytes.rfind('\n');
  const std::string_view announced =
      newline == std::string_view::npos ? std::string_view("1.0.0") : bytes.substr(newline + 1);
  if (announced.size() > 80) return 0;
  const auto result = updater::check_build_version(span, announced);
  // Points into expected, which must stay unchanged until the message is compared.
  const std::string* mismatch = nullptr;
  for (const std::string& version : expected) {
    // Neither being newer counts as equal, so a marker "1.0" matches an announced "1.0.0".
    if (updater::is_newer_version(version, announced) ||
        updater::is_newer_version(announced, version)) {
      mismatch = &version;
      break;
    }
  }
  const std::string a(announced);
  if (expected.empty()) {
    // The error is read only when result holds no value, and the whole message must match.
    check(!result && result.error().message ==
                         "Build version unverifiable! Announced version: " + a +
                             ", but the build carries no version marker. Binary discarded.",
          "a build without a marker is refused");
  } else if (mismatch != nullptr) {
    check(!result && result.error().message == "Build version mismatch! Announced version: " + a +
                                                   ", Build version: " + *mismatch +
                                                   ". Binary discarded.",
          "a build naming another version is refused, naming the first such marker",
          [&] { return "announced: \"" + printable(announced) + "\""; });
  } else {
    check(static_cast<bool>(result), "a build whose every marker names the announced version",
          [&] { return listed(expected) + "\nannounced: \"" + printable(announced) + "\""; });
  }
  return 0;
}
