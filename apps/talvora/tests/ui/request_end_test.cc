// When the server may close without waiting for more input.

#include <gtest/gtest.h>

#include "ui/request_end.h"

namespace talvora::ui {
namespace {

TEST(RequestMayContinue, OnlyACompleteHeadWithoutABodyIsDone) {
  const struct {
    const char* received;
    bool may_continue;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", false},
      {"GET / HTTP/1.1\n\n", false},
      {"GET / HTTP/1.1\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nX-Content-Length: 9\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nContent-Length: 9\r\n\r\n", true},
      {"GET / HTTP/1.1\r\ncontent-LENGTH : 0\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n", true},
      // The head is not over yet, or a body already follows it.
      {"GET / HTTP/1.1\r\nHost: a\r\n", true},
      {"GET / HTTP/1.1\r\n", true},
      {"GET /", true},
      {"GET / HTTP/1.1\r\n\r\nbody", true},
      {"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.received);
    EXPECT_EQ(request_may_continue(c.received), c.may_continue);
  }
}

}  // namespace
}  // namespace talvora::ui
