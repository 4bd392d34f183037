/*
 * Pins the text the JSON writers produce, partly against literal expectations and partly against
 * nlohmann's dump of the same value. Doubles are compared both as text and after strtod reads them
 * back; strings, a nested value and its twice-escaped form must equal what the library writes. The
 * run scanner is driven with one special byte moved along a text of plain letters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "json_text/indented_json_writer.h"
#include "json_text/json_text.h"

namespace talvora::json_text {
namespace {

TEST(ShortestDoubleText, ShortestDigitsReadBackExactly) {
  const std::pair<double, std::string> cases[] = {
      {1.5, "1.5"},
      {2.0, "2.0"},
      {100.0, "100.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      // nlohmann's own printer writes 96.11178247734139 here.
      {96.1117824773414, "96.1117824773414"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.2345678901234568e20, "1.2345678901234568e20"},
      {1e-5, "0.00001"},
      {1.5e-7, "1.5e-7"},
      {-0.0, "-0.0"},
      {-2.5, "-2.5"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(shortest_double_text(value), text);
    // Negative zero equals zero here, so its sign is pinned by the text comparison alone.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value);
  }
}

// Strings and layout as nlohmann writes them, which the rest of the program
// uses: the two must not drift apart.
TEST(JsonText, StringsAndIndentationMatchTheLibrary) {
  // The control-character case gives its length because a plain literal would end at the leading
  // null. The malformed cases need the replace handler below: dump's default one throws on invalid
  // UTF-8.
  const std::string strings[] = {
      "plain",
      "say \"hi\" \\ now",
      "\b\f\n\r\t",
      std::string("\x00\x01\x1f\x7f", 4),
      "a/b 140\u00b5s \U0001F600",
      "bad \xff byte",
      "cut \xe2\x82",
      "",
  };
  for (const std::string& text : strings) {
    SCOPED_TRACE(text);
    std::string out;
    append_json_string(out, text);
    EXPECT_EQ(out,
              nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  const nlohmann::json value = nlohmann::json::parse(
      R"({"b":[1,-2,{"c":null,"d":[]},{}],"a":"x\ny","e":[true,[false]],"f":{"g":{"h":18446744073709551615}}})");
  EXPECT_EQ(indented_json_text(value), value.dump(2));
  IndentedJsonWriter twice(Escaping::Twice);
  twice.json_value(value);
  // Dumping the indented text as a string escapes it a second time; substr then drops the outer
  // quotes, which the writer does not add.
  const std::string again = nlohmann::json(value.dump(2)).dump();
  EXPECT_EQ(twice.take(), again.substr(1, again.size() - 2));
  EXPECT_EQ(compact_json_text(value), value.dump());
  EXPECT_EQ(indented_json_text(nlohmann::json::array()), "[]");
  EXPECT_EQ(indented_json_text("x"), "\"x\"");
}

// Eight bytes at a time: a byte to escape is found at every position.
TEST(JsonText, UnescapedRunStopsAtTheFirstByteToEscape) {
  for (const char special : {'"', '\\', '\0', '\n', '\x1f', '\x80', '\xff'}) {
    for (std::size_t at = 0; at < 20; ++at) {
      SCOPED_TRACE(testing::Message() << int(static_cast<unsigned char>(special)) << " at " << at);
      std::string text(24, 'a');
      text[at] = special;
      const bool high = static_cast<unsigned char>(special) >= 0x80;
      EXPECT_EQ(unescaped_run(text, true), at);
      // Bytes from 0x80 up end the run only when ASCII is asked for; otherwise it covers all 24
      // bytes.
      EXPECT_EQ(unescaped_run(text, false), high ? text.size() : at);
    }
  }
  EXPECT_EQ(unescaped_run(std::string(19, ' ') + "~\x7f", true), 21u);
}

}  // namespace
}  // namespace talvora::json_text
