#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "json_text/json_text.h"
#include "mcp/id_echo.h"
#include "mcp/json_scanner.h"
#include "mcp/member_index.h"

namespace talvora::mcp {
namespace {

std::string echo(const std::string& text, IdEcho::Limits limits = {}) {
  JsonScanner scanner(text);
  IdEcho id(scanner, 0, limits);
  EXPECT_TRUE(scanner.value(JsonScanner::Check::Content, &id)) << scanner.failure_reason();
  return id.take();
}

// What a generic value prints: the order an echoed id must have.
std::string generic(const std::string& text) {
  return json_text::compact_json_text(nlohmann::json::parse(text));
}

// Limits so small that nearly every object is written from the line, and the
// index of one out of order sorts and merges several blocks.
constexpr IdEcho::Limits kTiny{.write_as_read_below = 8, .index_block = 2};

// Objects large enough to be written again from the line, inside and around
// small ones rearranged as they close, duplicates in both.
TEST(IdEcho, OrdersMembersAsAGenericValueAtEverySize) {
  const std::string big(70'000, 'x');
  const std::string cases[] = {
      R"({"b":{"d":1,"c":[{"f":0,"e":0}]},"a":0,"b":2})",
      R"({"b":")" + big + R"(","a":{"y":1,"x":2,"y":3}})",
      R"([{"z":{"b":")" + big + R"(","a":0},"y":{"d":0,"c":0},"z":[1]}])",
      R"({"z":{"b":")" + big + R"(","a":{"q":")" + big + R"(","p":0}},"a":[{"b":0,"a":0}]})",
      R"({"b":")" + big + R"(","a":1,"b":0,"a":2})",
      R"({"a":")" + big + R"(","b":{"y":0,"x":0}})",
      R"({"\u00e9":1,"\n":2,"\"":3,"\\":4,"\u0001":5,"e":6})",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 80));
    EXPECT_EQ(echo(text), generic(text));
    EXPECT_EQ(echo(text, kTiny), generic(text));
  }
}

// Many shapes at once, against the generic value: names drawn from a few
// (with escapes) so that duplicates and every order turn up.
TEST(IdEcho, AgreesWithAGenericValueOnGeneratedIds) {
  std::uint64_t state = 12345;
  const auto next = [&state](std::uint64_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return (state >> 33) % bound;
  };
  const std::string names[] = {"a", "b", "ab", "", "\\u00e9", "\\n", "\\\"", "z"};
  const auto value = [&](auto& self, int depth) -> std::string {
    const std::uint64_t kind = depth > 4 ? next(3) : next(6);
    if (kind == 0) return std::to_string(next(100));
    if (kind == 1) return "1.50";
    if (kind == 2) return "\"t\\u0007\"";
    std::string out(1, kind == 3 ? '[' : '{');
    const std::uint64_t count = next(5);
    for (std::uint64_t i = 0; i < count; ++i) {
      if (i > 0) out += ',';
      if (kind != 3) out += "\"" + names[next(8)] + "\":";
      out += self(self, depth + 1);
    }
    return out + (kind == 3 ? ']' : '}');
  };
  for (int i = 0; i < 500; ++i) {
    const std::string text = value(value, 0);
    SCOPED_TRACE(text);
    ASSERT_EQ(echo(text), generic(text));
    ASSERT_EQ(echo(text, kTiny), generic(text));
  }
}

// Large objects written from the line: reversed, repeating a few names, and
// nested in each other out of order, with names that need decoding.
TEST(IdEcho, WritesLargeObjectsFromTheLineInOrder) {
  const auto members = [](int count, auto name) {
    std::string out;
    for (int i = count; i > 0; --i) out += "\"" + name(i) + "\":" + std::to_string(i) + ",";
    return out;
  };
  const auto padded = [](int i) {
    std::string digits = std::to_string(i);
    return std::string(6 - digits.size(), '0') + digits;
  };
  const std::string reversed = "{" + members(20000, padded) + "\"000000\":0}";
  const std::string repeating =
      "{" + members(20000, [](int i) { return std::string(1, static_cast<char>('a' + i % 3)); }) +
      "\"b\":\"last\"}";
  const std::string escaped =
      "{" + members(5000, [](int i) { return "\\u00e9\\n" + std::to_string(i % 700); }) +
      "\"\\ud83d\\ude00\":1,\"\\u00e9\":[" + reversed + "]}";
  const std::string nested = "[" + escaped + "," + repeating + ",{\"b\":" + escaped + ",\"a\":1}]";
  for (const std::string* text : {&reversed, &repeating, &escaped, &nested}) {
    SCOPED_TRACE(text->substr(0, 80));
    EXPECT_EQ(echo(*text), generic(*text));
    EXPECT_EQ(echo(*text, {.write_as_read_below = 64 * 1024, .index_block = 1000}), generic(*text));
  }
}

// The order of names as they stand in a line, escapes decoded: a table of
// pairs against the order of their decoded bytes.
TEST(CompareMemberNames, OrdersDecodedBytes) {
  const std::string names[] = {
      R"("")",       R"("a")",
      R"("\u0061")", R"("ab")",
      R"("a\"")",    R"("a\\")",
      R"("a\/")",    R"("/")",
      R"("\n")",     R"("\u000a")",
      R"("\t")",     R"("é")",
      R"("\u00e9")", R"("\u00E9x")",
      R"("\uffff")", R"("\ud83d\ude00")",
      R"("😀")",      R"("\ud800\udc00")",
      R"("\u007f")", R"("\b\f\r")",
  };
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      const std::string line = a + b;
      const std::string x = nlohmann::json::parse(a).get<std::string>();
      const std::string y = nlohmann::json::parse(b).get<std::string>();
      const int expected = x < y ? -1 : (x == y ? 0 : 1);
      const int order = compare_member_names(line, 0, a.size());
      EXPECT_EQ((order > 0) - (order < 0), expected) << a << " " << b;
    }
  }
}

}  // namespace
}  // namespace talvora::mcp
