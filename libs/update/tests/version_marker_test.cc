// The version markers a build carries in its bytes.

#include "updater/version_marker.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/update_fixture.h"

namespace talvora::updater {
namespace {

using testing::version_marker;

// Passes the string's size along with its pointer, so NUL bytes inside the build, which end each
// marker, do not cut the search short.
std::vector<std::string> markers_in(const std::string& bytes) {
  return find_version_markers({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

VoidResult check(const std::string& bytes, std::string_view announced) {
  return check_build_version({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()},
                             announced);
}

// A version counts only with 1 to 64 allowed characters and a NUL right after it; 65 characters
// give no marker, not a shortened one. In the nested case the outer prefix is followed by text
// that runs into a colon, yet the inner marker must still be found as 3.1.
TEST(VersionMarkers, AreFoundOnlyInTheirExactForm) {
  const std::string longest(64, '7');
  // Built by count, because appending the literal "\0" would add nothing.
  const std::string nul(1, '\0');
  // The literal "\x7f" stands apart from "ELF" below because E is a hex digit and would be read as
  // part of the escape.
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> versions;
  } cases[] = {
      {"one among other bytes",
       "\x7f"
       "ELF" +
           version_marker("1.2.0") + "tail",
       {"1.2.0"}},
      {"every allowed character", version_marker("v1.2.0-rc.1+Build9"), {"v1.2.0-rc.1+Build9"}},
      {"several, in order", version_marker("1.0") + "x" + version_marker("2.0"), {"1.0", "2.0"}},
      {"64 characters", version_marker(longest), {longest}},
      {"65 characters", version_marker(longest + "7"), {}},
      {"the prefix alone", version_marker(""), {}},
      {"no NUL after the version", "talvora-build-version:1.2.0", {}},
      {"a space in the version", version_marker("1.2 0"), {}},
      {"a prefix inside another", "talvora-build-version:talvora-build-version:3.1" + nul, {"3.1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(markers_in(c.bytes), c.versions);
  }
}

TEST(VersionMarkers, MustAllNameTheAnnouncedVersionInVersionOrder) {
  EXPECT_TRUE(check(version_marker("1.2.0"), "v1.2"));
  EXPECT_TRUE(check(version_marker("1.2.0") + version_marker("1.2.0.0"), " 1.2.0 "));
  // One matching marker is not enough: the first agrees, and the refusal names the second, 1.3.0.
  EXPECT_EQ(check(version_marker("1.2.0") + version_marker("1.3.0"), "1.2.0").error().message,
            "Build version mismatch! Announced version: 1.2.0, Build version: 1.3.0. Binary "
            "discarded.");
  EXPECT_EQ(check("no marker here", "1.2.0").error().message,
            "Build version unverifiable! Announced version: 1.2.0, but the build carries no "
            "version marker. Binary discarded.");
}

}  // namespace
}  // namespace talvora::updater
