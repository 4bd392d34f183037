/*
 * Checks the scanner that walks JSON text, judging its grammar and, when asked, whether its values
 * can be built. A listener that logs tokens shows what is reported and in which order; other tests
 * look at the failure reason and column, the nesting count kept between calls, and the decoding of
 * strings in pieces. Scanners are created anew for each input, since reading moves a position
 * through the text.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "mcp/json_scanner.h"

namespace talvora::mcp {
namespace {

using Check = JsonScanner::Check;

// Writes what it is told as one line of tokens.
class Log final : public JsonScanner::Listener {
 public:
  // Each token ends in a space, strings stand in quotes and names in angle brackets, so the string
  // `'true'` cannot pass for the literal `true`.
  std::string text;
  void open(bool is_array) override { text += is_array ? "[ " : "{ "; }
  void close(bool is_array) override { text += is_array ? "] " : "} "; }
  void member(std::string_view name) override { text += "<" + std::string(name) + ">: "; }
  void string(std::string_view value) override { text += "'" + std::string(value) + "' "; }
  // Shows the built number, not its spelling: `-2.5e1` is logged as -25.0.
  void number(const nlohmann::json& number) override { text += number.dump() + " "; }
  void literal(std::string_view literal) override { text += std::string(literal) + " "; }
};

TEST(JsonScanner, TellsTheListenerEachToken) {
  const std::pair<std::string, std::string> cases[] = {
      {R"( {"a" : [1, -2.5e1, "x\ty", true], "\u00e9\ud83d\ude00": {}, "": null} )",
       "{ <a>: [ 1 -25.0 'x\ty' true ] <\u00e9\U0001F600>: { } <>: null } "},
      {"[[],[[]],{}]", "[ [ ] [ [ ] ] { } ] "},
      {R"("plain")", "'plain' "},
      {"18446744073709551615", "18446744073709551615 "},
  };
  for (const auto& [text, tokens] : cases) {
    SCOPED_TRACE(text);
    JsonScanner scanner(text);
    Log log;
    ASSERT_TRUE(scanner.value(Check::Grammar, &log)) << scanner.failure_reason();
    EXPECT_EQ(log.text, tokens);
    // Stops right after the value, before any white space that follows.
    EXPECT_EQ(scanner.text().substr(scanner.position()).find_first_not_of(' '),
              std::string_view::npos);
  }
}

// Grammar alone lets through what building the value would refuse; a
// listener always gets content checked.
TEST(JsonScanner, ContentIsCheckedOnlyWhenAsked) {
  // All four are well formed; the fault lies in the values, either an unpaired surrogate or 1e400,
  // which is too large for a double.
  const std::pair<std::string, std::string> cases[] = {
      {R"(["\udc00"])", "lone leading surrogate in hex escape"},
      {R"(["\ud800\u0041"])", "lone leading surrogate in hex escape"},
      {"[1e400]", "number out of range"},
      {R"({"\udfff":1})", "lone leading surrogate in hex escape"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(JsonScanner(text).value(Check::Grammar));
    JsonScanner content(text);
    EXPECT_FALSE(content.value(Check::Content));
    EXPECT_EQ(content.failure_reason(), reason);
    JsonScanner listened(text);
    Log log;
    // Only grammar is asked for, yet the outcome is that of a content check: the listener receives
    // decoded text and built numbers, which these inputs cannot give.
    EXPECT_FALSE(listened.value(Check::Grammar, &log));
    EXPECT_EQ(listened.failure_reason(), reason);
  }
}

TEST(JsonScanner, ReportsTheColumnWhereReadingStopped) {
  // The column is the number of bytes read. `[1 2]` gives 4 because the unexpected 2 counts, and
  // text that ends too early gives its full length, 0 when empty.
  const struct {
    std::string text;
    std::string reason;
    std::size_t column;
  } cases[] = {
      {"", "EOF while parsing a value", 0},        {"[1,", "EOF while parsing a value", 3},
      {"[1 2]", "expected `,` or `]`", 4},         {R"({"a" 1})", "expected `:`", 6},
      {R"("ab)", "EOF while parsing a string", 3}, {"tru", "EOF while parsing a value", 3},
      {"-", "EOF while parsing a value", 1},       {"01", "invalid number", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    JsonScanner scanner(c.text);
    EXPECT_FALSE(scanner.value(Check::Content));
    EXPECT_EQ(scanner.failure_reason(), c.reason);
    EXPECT_EQ(scanner.failure_column(), c.column);
  }
}

// A container the caller opened itself counts towards the limit.
TEST(JsonScanner, CountsNestingAcrossCalls) {
  const std::string inner = std::string(126, '[') + std::string(126, ']');
  // The extra bracket has no partner because enter_container steps over it and counts it; value
  // then reads just the balanced 126, reaching level 127.
  const std::string fitting = "[" + inner;
  JsonScanner fits(fitting);
  fits.enter_container();
  EXPECT_TRUE(fits.value(Check::Grammar));

  // Two levels entered and 126 read make 128, one too many, although the inner part alone is
  // within the limit.
  const std::string too_deep = "[[" + inner;
  JsonScanner deeper(too_deep);
  deeper.enter_container();
  deeper.enter_container();
  EXPECT_FALSE(deeper.value(Check::Grammar));
  EXPECT_EQ(deeper.failure_reason(), "recursion limit exceeded");
}

// The checked text of a string, decoded piecewise, is what the scanner
// itself decodes; plain runs come as views of the text.
TEST(JsonScanner, DecodesACheckedStringInPieces) {
  const std::string long_run(10'000, 'x');
  const std::string raws[] = {
      "",
      "plain",
      R"(a\"b\\c\/d\b\f\n\r\t)",
      R"(\u0000\u007f\u0085\u00e9\u20ac\ud83d\ude00\uD83D\uDE00)",
      "\x7f\xc2\x85\xe2\x82\xac" + long_run + R"(\n)" + long_run,
  };
  for (const std::string& raw : raws) {
    SCOPED_TRACE(raw.substr(0, 60));
    const std::string quoted = "\"" + raw + "\"";
    JsonScanner scanner(quoted);
    std::string expected;
    // decode_checked_string expects text that has passed this check and takes it without its
    // quotes, so the scanner reads quoted and the call below gets raw.
    ASSERT_TRUE(scanner.string(Check::Content, &expected));
    std::string pieces;
    bool viewed = false;
    JsonScanner::decode_checked_string(raw, [&](std::string_view piece) {
      pieces += piece;
      if (piece.size() >= long_run.size()) {
        // A long piece whose data lies inside raw was passed on without a copy. One such piece is
        // enough.
        viewed = viewed || (piece.data() >= raw.data() && piece.data() < raw.data() + raw.size());
      }
    });
    EXPECT_EQ(pieces, expected);
    // Holds for the last raw only, 20,008 bytes against a run of 10,000; the short ones have no
    // piece long enough to set the flag.
    if (raw.size() > long_run.size()) {
      EXPECT_TRUE(viewed);
    }
  }
}

}  // namespace
}  // namespace talvora::mcp
