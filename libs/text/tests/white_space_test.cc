/*
 * Checks trimming and word splitting against Unicode white space, including multi-byte characters,
 * lookalikes and broken UTF-8.
 */
#include "text/white_space.h"

#include <gtest/gtest.h>

namespace talvora::text {
namespace {

TEST(WhiteSpace, TrimsEveryUnicodeWhiteSpaceCharacter) {
  const char* const spaces[] = {"\t",     "\n",     "\v",     "\f",     "\r",     " ",
                                "\u0085", "\u00a0", "\u1680", "\u2000", "\u200a", "\u2028",
                                "\u2029", "\u202f", "\u205f", "\u3000"};
  for (const char* s : spaces) {
    SCOPED_TRACE(s);
    // The space between x and y must survive, since trimming may touch only the ends.
    const std::string padded = std::string(s) + "x y" + s;
    EXPECT_EQ(trim(padded), "x y");
  }
}

TEST(WhiteSpace, KeepsLookalikesAndNonWhiteSpace) {
  // U+200B (zero width space) and U+FEFF are not White_Space.
  EXPECT_EQ(trim("\u200bx\ufeff"), "\u200bx\ufeff");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim(" \u3000 "), "");
}

TEST(WhiteSpace, SplitsWordsAtRuns) {
  const auto words = split_words("  GET\u00a0/api/status \t HTTP/1.1  ");
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0], "GET");
  EXPECT_EQ(words[1], "/api/status");
  EXPECT_EQ(words[2], "HTTP/1.1");
  EXPECT_TRUE(split_words(" \r ").empty());
}

TEST(WhiteSpace, InvalidUtf8IsNotWhiteSpace) {
  // C2 and E2 80 are how U+0085 and U+2028 begin; cut short, they count as content, so trimming
  // stops at them.
  EXPECT_EQ(trim("\xc2 a \xe2\x80"), "\xc2 a \xe2\x80");
}

}  // namespace
}  // namespace talvora::text
