// Which requests the HUD answers, judged on their Host and Origin headers.

#include <string>

#include <gtest/gtest.h>

#include "ui/origin_check.h"

namespace talvora::ui {
namespace {

constexpr OriginVerdict kAllowed = OriginVerdict::Allowed;
constexpr OriginVerdict kRefused = OriginVerdict::Refused;

TEST(CheckOrigin, OnlyLoopbackNamesAndOriginsAreAnswered) {
  const struct {
    const char* headers;  // between the request line and the blank line
    OriginVerdict verdict;
  } cases[] = {
      // No Host and no Origin: a client that is no browser.
      {"", kAllowed},
      {"Accept: */*\r\n", kAllowed},
      // Loopback hosts, any port, any case.
      {"Host: 127.0.0.1\r\n", kAllowed},
      {"Host: localhost:7878\r\n", kAllowed},
      {"Host: [::1]:1\r\n", kAllowed},
      {"host:LOCALHOST:65535\r\n", kAllowed},
      {"HOST :\t127.0.0.1:7878 \r\n", kAllowed},
      {"Host: localhost\n", kAllowed},
      // Foreign and rebinding names, malformed hosts.
      {"Host: example.test\r\n", kRefused},
      {"Host: 127.0.0.1.rebind.test:7878\r\n", kRefused},
      {"Host: localhost.rebind.test\r\n", kRefused},
      {"Host: 127.0.0.2\r\n", kRefused},
      {"Host: 0.0.0.0:7878\r\n", kRefused},
      {"Host: [::ffff:127.0.0.1]\r\n", kRefused},
      {"Host: ::1\r\n", kRefused},
      {"Host: localhost.\r\n", kRefused},
      {"Host: localhost:\r\n", kRefused},
      {"Host: localhost:http\r\n", kRefused},
      {"Host: localhost:65536\r\n", kRefused},
      // Port 0 is no port a server listens on.
      {"Host: localhost:0\r\n", kRefused},
      {"Host: 127.0.0.1:00000\r\n", kRefused},
      {"Origin: http://127.0.0.1:00000\r\n", kRefused},
      {"Origin: http://[::1]:0\r\n", kRefused},
      {"Host: localhost:7878:7878\r\n", kRefused},
      {"Host: localhost evil.test\r\n", kRefused},
      {"Host:\r\n", kRefused},
      // Origins of loopback pages, any port (other local tools), any case.
      {"Origin: http://127.0.0.1:8080\r\n", kAllowed},
      {"Origin: http://localhost\r\n", kAllowed},
      {"Origin: http://[::1]:3000\r\n", kAllowed},
      {"origin: HTTP://LocalHost:7878\r\n", kAllowed},
      {"Host: localhost:7878\r\nOrigin: http://localhost:7878\r\n", kAllowed},
      // Other origins, file pages and sandboxed frames ("null"), malformed.
      {"Origin: null\r\n", kRefused},
      {"Origin: http://example.test\r\n", kRefused},
      {"Origin: http://localhost.rebind.test:7878\r\n", kRefused},
      {"Origin: https://localhost:7878\r\n", kRefused},
      {"Origin: http://localhost:7878/\r\n", kRefused},
      {"Origin: http://user@localhost\r\n", kRefused},
      {"Origin: http://\r\n", kRefused},
      {"Origin: localhost\r\n", kRefused},
      {"Origin: http://localhost http://example.test\r\n", kRefused},
      {"Origin:\r\n", kRefused},
      // Every header counts, whatever else the head holds.
      {"Host: 127.0.0.1:7878\r\nOrigin: http://example.test\r\n", kRefused},
      {"Origin: http://localhost\r\nHost: example.test\r\n", kRefused},
      {"Host: localhost\r\nHost: example.test\r\n", kRefused},
      // Only the headers named so.
      {"X-Origin: null\r\nOriginal: null\r\nHosts: example.test\r\n", kAllowed},
      {"Referer: http://example.test/\r\n", kAllowed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    const std::string head = std::string("GET /api/status HTTP/1.1\r\n") + c.headers + "\r\n";
    EXPECT_EQ(check_origin(head, false), c.verdict);
    EXPECT_EQ(check_origin(head + "body", true), c.verdict);
  }
}

TEST(CheckOrigin, JudgesWhatHasArrivedAndRefusesAHeadThatFillsTheBuffer) {
  const std::string filler = "X-Filler: " + std::string(65536, 'x');
  const struct {
    std::string received;
    bool buffer_full;
    OriginVerdict verdict;
  } cases[] = {
      // Nothing waits for headers that have not come.
      {"GET /api/status", false, kAllowed},
      {"GET /api/status HTTP/1.1\r\n", false, kAllowed},
      {"GET / HTTP/1.1\r\nHost: localhost\r\n", false, kAllowed},
      // A line cut short is judged as it stands.
      {"GET / HTTP/1.1\r\nHost: example.te", false, kRefused},
      {"GET / HTTP/1.1\r\nOrigin: null", false, kRefused},
      // What follows the head is a body, not headers.
      {"POST / HTTP/1.1\r\n\r\nOrigin: null\r\n", false, kAllowed},
      // The head does not end in a full buffer: its Host and Origin may lie
      // beyond, pushed out by filler, or the request line itself fills it.
      {"GET / HTTP/1.1\r\n" + filler.substr(0, 65536 - 16), true, kRefused},
      {"GET /api/pods/" + std::string(65522, 'a'), true, kRefused},
      {"GET / HTTP/1.1\r\nHost: localhost\r\n" + filler.substr(0, 65000), true, kRefused},
      // A full buffer whose head has ended.
      {"GET / HTTP/1.1\r\n\r\n" + std::string(65518, 'b'), true, kAllowed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.received.substr(0, 60));
    EXPECT_EQ(check_origin(c.received, c.buffer_full), c.verdict);
  }
}

}  // namespace
}  // namespace talvora::ui
