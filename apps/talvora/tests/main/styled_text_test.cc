/*
 * Checks the exact bytes that styled() writes for a text, style and width, and the rule that
 * decides whether colour is on. The first goes to a string stream; the second gets a lookup
 * function and a terminal flag as arguments. So no case needs a real terminal or a change to the
 * process environment.
 */
#include "main/styled_text.h"

#include <gtest/gtest.h>

#include <sstream>

#include "main/colour_switch.h"

namespace talvora::console {
namespace {

std::string render(bool colour, std::string_view text, Style style, std::size_t width = 0) {
  std::ostringstream out;
  Console(out, colour).styled(text, style, width);
  return out.str();
}

TEST(StyledText, WritesSgrSequencesOnlyWithColourAndStyle) {
  struct Case {
    bool colour;
    std::string text;
    Style style;
    std::size_t width;
    std::string expected;
  };
  // Padding goes inside the sequence: "Running" gets three spaces to reach 10, then the reset. A
  // plain style is padded but adds no sequence.
  const Case cases[] = {
      {false, "Running", kBrightGreen, 10, "Running   "},
      {true, "Running", kBrightGreen, 10, "\x1b[92mRunning   \x1b[0m"},
      {true, "1/1", kPlain, 5, "1/1  "},
      {true, "x", kRedBold, 0, "\x1b[1;31mx\x1b[0m"},
      // Widths count code points, and a longer text is never cut.
      {false, "140\u00b5s", kPlain, 7, "140\u00b5s  "},
      {false, "much-too-long", kPlain, 4, "much-too-long"},
      // A reset inside the text re-opens the style for the rest of it.
      {true, "a\x1b[0mb", kBrightCyan, 0, "\x1b[96ma\x1b[0m\x1b[96mb\x1b[0m"},
      {false, "a\x1b[0mb", kBrightCyan, 0, "a\x1b[0mb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(render(c.colour, c.text, c.style, c.width), c.expected);
  }
}

TEST(ColourSwitch, EnvironmentAndTerminalRules) {
  struct Case {
    std::optional<std::string> force, no_color, clicolor;
    bool terminal;
    bool colour;
  };
  const std::optional<std::string> unset;
  // A CLICOLOR_FORCE other than "0" wins over everything; "0" counts as unset. Then NO_COLOR turns
  // colour off, even when empty, then CLICOLOR=0 does, and otherwise the terminal decides.
  const Case cases[] = {
      {unset, unset, unset, true, true}, {unset, unset, unset, false, false},
      {"1", "", unset, false, true},     {"0", unset, unset, true, true},
      {"0", "1", unset, true, false},    {unset, "", unset, true, false},
      {unset, unset, "0", true, false},  {unset, unset, "1", true, true},
      {unset, unset, "1", false, false}, {"yes", unset, "0", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.force.value_or("-") + " " + c.no_color.value_or("-") + " " +
                 c.clicolor.value_or("-") + (c.terminal ? " tty" : " file"));
    const auto env = [&](const char* name) -> std::optional<std::string> {
      const std::string n = name;
      if (n == "CLICOLOR_FORCE") return c.force;
      if (n == "NO_COLOR") return c.no_color;
      if (n == "CLICOLOR") return c.clicolor;
      return std::nullopt;
    };
    EXPECT_EQ(decide_colour(env, c.terminal), c.colour);
  }
}

}  // namespace
}  // namespace talvora::console
