/*
 * Runs a table of addresses through the rule that decides where a build may be downloaded from,
 * and compares the yes or no for each.
 */
#include "updater/download_address.h"

#include <string>

#include <gtest/gtest.h>

namespace talvora::updater {
namespace {

struct Case {
  std::string url;
  bool allowed;
};

TEST(DownloadAddressRule, HttpsAnywhereHttpOnlyToThisMachine) {
  // Several refused rows merely begin like a local address: text before an "@" is user
  // information, so the real host in those is example.com. A port may be empty but not hold other
  // characters, and the scheme and host must be in lower case. The last row gives its length so
  // that the NUL stays inside the string.
  const Case cases[] = {
      {"https://updates.example.com/talvora-1.2.0", true},
      {"https://example.com:8443/a?b#c", true},
      {"http://localhost:8080/build/talvora", true},
      {"http://127.0.0.1/talvora", true},
      {"http://127.0.0.1", true},
      {"http://localhost", true},
      {"http://localhost?x=1", true},
      {"http://127.0.0.1#frag", true},
      {"HTTPS://example.com/x", false},
      {"Https://example.com/x", false},
      {"ftp://example.com/x", false},
      {"file:///tmp/x", false},
      {"http://example.com/x", false},
      {"http://localhost.example.com/x", false},
      {"http://127.0.0.1.example.com/x", false},
      {"http://localhost:80@example.com/x", false},
      {"http://127.0.0.1@example.com/x", false},
      {"http://LOCALHOST/x", false},
      {"HTTP://localhost/x", false},
      {"http://localhostx/x", false},
      {"http://[::1]/x", false},
      {"//localhost/x", false},
      {"localhost/x", false},
      {"", false},
      {"https://", false},
      {"https:///x", false},
      {"http://localhost:", true},
      {"http://localhost:8080x/a", false},
      {"http://127.0.0.1:1:2/a", false},
      {"http://127.0.0.1\\@example.com/x", false},
      {std::string("http://localhost\0@example.com/x", 32), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_allowed_download_url(c.url), c.allowed);
  }
}

}  // namespace
}  // namespace talvora::updater
