#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ui/request_line.h"

namespace talvora::ui {
namespace {

struct LineCase {
  std::string received;
  std::string method;
  std::string path;
};

TEST(ParseRequestLine, TakesTheFirstTwoWordsOfTheFirstLine) {
  const LineCase cases[] = {
      {"GET /api/status HTTP/1.1\r\nHost: x\r\n\r\n", "GET", "/api/status"},
      {"GET /api/status\r\n\r\n", "GET", "/api/status"},
      {"GET /api/status", "GET", "/api/status"},  // no line feed: all of it is the line
      {"  GET \t /x   HTTP/1.1 extra\n", "GET", "/x"},
      {"GET\xC2\xA0/x\n", "GET", "/x"},      // U+00A0 is white space
      {"GET\xE3\x80\x80/x\n", "GET", "/x"},  // so is U+3000
      {"GET\v/x\f\n", "GET", "/x"},
      {"get / HTTP/1.1\r\n", "get", "/"},       // case is kept for the router to judge
      {"GET /a\rb HTTP/1.1\r\n", "GET", "/a"},  // a lone CR is white space too
      {"GET /\xFF HTTP/1.1\r\n", "GET", "/\xEF\xBF\xBD"},
      {"GET\xA0/ HTTP/1.1\r\n", "GET\xEF\xBF\xBD/", "HTTP/1.1"},  // Latin-1 NBSP is no space
      {"OPTIONS * HTTP/1.1\r\n", "OPTIONS", "*"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.received));
    const std::optional<RequestLine> line = parse_request_line(c.received);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->method, c.method);
    EXPECT_EQ(line->path, c.path);
  }
}

TEST(ParseRequestLine, RejectsFewerThanTwoWords) {
  const std::string cases[] = {"",
                               "GET",
                               "GET\r\n",
                               "\r\n",
                               " \t \r\n",
                               "GET\r\n/api/status\r\n",
                               "\nGET /api/status HTTP/1.1\n"};
  for (const std::string& received : cases) {
    SCOPED_TRACE(testing::PrintToString(received));
    EXPECT_FALSE(parse_request_line(received).has_value());
  }
}

}  // namespace
}  // namespace talvora::ui
