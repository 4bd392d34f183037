#include "updater/version_order.h"

#include <gtest/gtest.h>

namespace talvora::updater {
namespace {

struct Case {
  const char* available;
  bool newer;
};

TEST(IsNewerVersion, AgainstOnePointZeroPointZero) {
  const Case cases[] = {
      {"1.0.1", true},
      {"v1.1", true},
      {"2", true},
      {" 1.0.0.1 ", true},
      {"\u00a01.0.1\u3000", true},  // trimmed as Unicode white space
      {"vv1.0.1", true},            // every leading "v" goes
      {"1.0.x.5", true},            // "x" is dropped: 1.0.5
      {"1.0.+1", true},
      {"1.0.0", false},
      {"v1.0.0", false},
      {"1.0", false},
      {"1.0.0.0", false},
      {"V2.0", false},   // capital V: the first piece is dropped, leaving 0
      {"1..0.1", true},  // the empty piece holds no position: 1.0.1
      {"0.9.9", false},
      {"1.0.-1", false},
      {"1.0.18446744073709551616", false},  // overflow is dropped
      {"1.0.18446744073709551615", true},
      {"", false},
      {"1.0.0-beta", false},  // "0-beta" is not a number: 1.0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.available);
    EXPECT_EQ(is_newer_version("1.0.0", c.available), c.newer);
  }
}

TEST(IsNewerVersion, RunningVersionIsReadTheSameWay) {
  EXPECT_FALSE(is_newer_version(" v2.0 ", "1.9"));
  EXPECT_TRUE(is_newer_version("2.x", "2.0.1"));
  EXPECT_FALSE(is_newer_version("1.10", "1.9"));
  EXPECT_TRUE(is_newer_version("1.9", "1.10"));
}

}  // namespace
}  // namespace talvora::updater
