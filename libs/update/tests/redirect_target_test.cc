/*
 * Runs redirect_target over a table of answering addresses and Location values, each with the
 * absolute address expected or nullopt for a refusal. Relative forms borrow scheme, host, port or
 * path from the answering address, and fragments are dropped. An empty Location, or one holding a
 * space or a control character, gives nullopt.
 */
#include "updater/redirect_target.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace talvora::updater {
namespace {

TEST(RedirectTarget, ResolvesLocationsAgainstTheAnsweringAddress) {
  struct Case {
    const char* current;
    const char* location;
    std::optional<std::string> target;
  };
  // Dot segments stay as they are: "../z" against "/x/" gives "/x/../z". A plain http target
  // resolves like any other here.
  const Case cases[] = {
      {"https://a.example/x/y?q=1", "https://b.example/z", "https://b.example/z"},
      {"https://a.example/x", "HTTPS://b.example/Z", "https://b.example/Z"},
      {"https://a.example/x", "http://b.example/z", "http://b.example/z"},
      {"https://a.example:8443/x/y", "//c.example/w", "https://c.example/w"},
      {"https://a.example:8443/x/y?q", "/root?r#frag", "https://a.example:8443/root?r"},
      {"https://a.example/x/y?q#f", "?r", "https://a.example/x/y?r"},
      {"https://a.example/x/y", "z", "https://a.example/x/z"},
      {"https://a.example/x/", "../z", "https://a.example/x/../z"},
      {"https://a.example", "z", "https://a.example/z"},
      {"https://a.example?q", "z", "https://a.example/z"},
      {"http://127.0.0.1:8080/a", "/b", "http://127.0.0.1:8080/b"},
      {"https://a.example/x", "", std::nullopt},
      {"https://a.example/x", "/a b", std::nullopt},
      {"https://a.example/x", "/a\r\nSet-Cookie: x", std::nullopt},
      {"https://a.example/x", "/a\x7f", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " + " + c.location);
    EXPECT_EQ(redirect_target(c.current, c.location), c.target);
  }
}

}  // namespace
}  // namespace talvora::updater
