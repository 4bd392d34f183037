/*
 * Checks the rendered dashboard page as text, together with the fonts served beside it. The node
 * id is looked up inside its header span and compared with the expected cut, and the rest of the
 * page must not depend on it. The font check works in both directions, so a font added to the
 * style sheet or to the table alone fails.
 */
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "ui/dashboard_page.h"
#include "ui/font_files.h"

namespace talvora::ui {
namespace {

// Must match the page byte for byte, colour included, since the tests find the id by this text.
constexpr std::string_view kNodeSpan = "Node: <span style=\"color: #e5a93c;\">";

// The text between the header's node span and its end.
std::string shown_node_id(const std::string& page) {
  const std::size_t start = page.find(kNodeSpan);
  // A marker instead of an empty string, because an empty node id legitimately shows as "".
  if (start == std::string::npos) return "<no node span>";
  const std::size_t from = start + kNodeSpan.size();
  return page.substr(from, page.find("</span>", from) - from);
}

TEST(RenderDashboardPage, ShowsTheFirstSixteenCharactersOfTheNodeId) {
  const struct {
    std::string node_id;
    std::string shown;
  } cases[] = {
      {"0123456789abcdef0123456789abcdef", "0123456789abcdef"},
      {"0123456789abcdef", "0123456789abcdef"},
      {"short", "short"},
      {"", ""},
      // characters, not bytes: sixteen two-byte letters, then more
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9xyz",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node_id);
    EXPECT_EQ(shown_node_id(render_dashboard_page(c.node_id)), c.shown);
  }
}

TEST(RenderDashboardPage, TheNodeIdIsTheOnlyVaryingText) {
  const std::string bare = render_dashboard_page("");
  std::string expected = bare;
  // Builds the expected page by putting the id into the page rendered without one, so an id that
  // leaked into any other place would show as a difference.
  expected.insert(bare.find(kNodeSpan) + kNodeSpan.size(), "node-7");
  EXPECT_EQ(render_dashboard_page("node-7"), expected);
}

TEST(RenderDashboardPage, AsksNoOtherHostAndServesItsOwnFonts) {
  const std::string page = render_dashboard_page("node");
  // No absolute or protocol-relative address: nothing but this HUD is asked.
  EXPECT_FALSE(std::regex_search(page, std::regex(R"(https?:|["'(=]\s*//)")));
  // Every font the style sheet names is served, and every served font named.
  const std::regex url(R"(url\('([^']*)'\))");
  std::set<std::string> named;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), url); it != std::sregex_iterator();
       ++it) {
    named.insert((*it)[1]);
  }
  std::set<std::string> served;
  for (const FontFile& file : font_files()) {
    served.insert(std::string(file.path));
    EXPECT_EQ(file.bytes.substr(0, 4), "wOF2") << file.path;
    // Compares addresses: the lookup must return the table's own entry, not a copy.
    EXPECT_EQ(find_font_file(file.path), &file);
  }
  EXPECT_EQ(named, served);
  EXPECT_EQ(served.size(), 4u);
  EXPECT_EQ(find_font_file("/fonts/"), nullptr);
}

}  // namespace
}  // namespace talvora::ui
