/*
 * Pins down the byte-level text helpers: UTF-8 validation and lossy decoding, ASCII case folding,
 * hex, terminal escaping, and complete writes to a descriptor. The larger text tests loop over
 * tables and trace a string of the current row, so that a failure shows which row broke. The write
 * tests use real pipes, one drained by a second thread and one whose read end is already closed.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>

#include <string>
#include <thread>

#include "text/ascii.h"
#include "text/control_characters.h"
#include "text/hex.h"
#include "text/utf8.h"
#include "text/write_all.h"

namespace talvora::text {
namespace {

TEST(Utf8, ValidityAndLossyDecoding) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  };
  // U+FFFD in UTF-8. One stands for each longest prefix that could still have become a character:
  // E2 82 cut short gives one, while E0 80 AF gives three, because 80 may not follow E0.
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"", true, ""},
      {"plain ascii, longer than eight bytes", true, "plain ascii, longer than eight bytes"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true,
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xC0\xAF", false, r + r},                  // overlong
      {"\xE0\x80\xAF", false, r + r + r},          // overlong, three bytes
      {"\xED\xA0\x80", false, r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", false, r + r + r + r},  // above U+10FFFF
      {"a\xE2\x82", false, "a" + r},               // truncated: one replacement
      {"\xE2\x82x", false, r + "x"},
      {"\xFF", false, r},
      {"abcdefgh\x80", false, "abcdefgh" + r},
      {"\xF1\x80\x80"
       "A",
       false, r + "A"},            // three of four bytes
      {"\x80\xBF", false, r + r},  // stray continuation bytes
      {std::string("a\0b", 3), true, std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.lossy);
  }
}

TEST(Ascii, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(equals_ignoring_ascii_case("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(equals_ignoring_ascii_case("abc", "abcd"));
  EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\xA9", "\xC3\x89"));  // é and É differ
  // '[' (0x5B) and '{' (0x7B) differ by 0x20, just as 'A' and 'a' do, and '@' (0x40) lies right
  // below 'A', so a fold with loose range limits fails here.
  EXPECT_FALSE(equals_ignoring_ascii_case("[", "{"));                // not letters
  EXPECT_EQ(ascii_lower('@'), '@');
}

TEST(Hex, EncodesLowerCaseAndDecodesBothCases) {
  const unsigned char bytes[] = {0x00, 0x9f, 0xab, 0xff};
  EXPECT_EQ(hex_lower(bytes), "009fabff");
  auto decoded = decode_hex("009FabfF");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded.value(), std::vector<unsigned char>(std::begin(bytes), std::end(bytes)));

  struct Bad {
    std::string text;
    std::string error;
  };
  // Positions count from zero, and an unprintable character is named by its escape, so that the
  // message stays on one line.
  const Bad bad[] = {
      {"abc", "Odd number of digits"},
      {"0g", "Invalid character 'g' at position 1"},
      {"0\n", "Invalid character '\\x0a' at position 1"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text);
    auto result = decode_hex(b.text);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, b.error);
  }
}

TEST(WriteAll, WaitsForRoomOnANonBlockingPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Only the write end is non-blocking: the writer can run into a full pipe, while the reader
  // still sleeps in read until bytes arrive.
  ASSERT_EQ(::fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  const std::string bytes(1 << 20, 'x');  // far more than a pipe holds
  std::string received;
  // The reader has to run alongside the write; with nobody draining the pipe, write_all would wait
  // for room forever.
  std::thread reader([&] {
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
      received.append(buffer, static_cast<std::size_t>(n));
  });
  EXPECT_TRUE(write_all(fds[1], bytes));
  ::close(fds[1]);
  // The reader's loop ends at end of file, which needs the write end closed first. After the join,
  // `received` can be read here without a lock.
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(received, bytes);
}

TEST(WriteAll, FailsOnAClosedReader) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  // By default SIGPIPE would end the test process; ignored, it lets the write fail with EPIPE
  // instead.
  const auto previous = ::signal(SIGPIPE, SIG_IGN);
  EXPECT_FALSE(write_all(fds[1], "lost"));
  ::signal(SIGPIPE, previous);
  ::close(fds[1]);
}

TEST(ControlCharacters, AreFoundAndEscapedForTheTerminal) {
  struct Case {
    std::string text;
    bool control;
    bool plain;  // well-formed UTF-8 without a control character
    std::string escaped;
  };
  const Case cases[] = {
      {"1.2.0", false, true, "\"1.2.0\""},
      {"caf\xc3\xa9 \xe2\x80\x94", false, true, "\"caf\xc3\xa9 \xe2\x80\x94\""},
      {"1.0\n[OTA UPDATER] forged", true, false, "\"1.0\\n[OTA UPDATER] forged\""},
      {"\x1b[8mhidden", true, false, "\"\\e[8mhidden\""},
      {std::string("a\0b", 3), true, false, "\"a\\x00b\""},
      {"tab\there\r", true, false, "\"tab\\there\\r\""},
      {"del\x7f", true, false, "\"del\\x7f\""},
      {"c1 \xc2\x9b"
       "31m",
       true, false, "\"c1 \\u009b31m\""},
      {"next line \xc2\x85", true, false, "\"next line \\u0085\""},
      {"lone \x9b", true, false, "\"lone \\x9b\""},
      {"not utf-8 \xff", false, false, "\"not utf-8 \\xff\""},
      {"quote \" and \\", false, true, "\"quote \\\" and \\\\\""},
      {"cut short \xe2\xa2", false, false, "\"cut short \\xe2\\xa2\""},
      {"surrogate \xed\xa0\xbf", false, false, "\"surrogate \\xed\\xa0\\xbf\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(has_control_character(c.text), c.control);
    EXPECT_EQ(escaped_for_terminal(c.text), c.escaped);
    EXPECT_EQ(is_plain_for_terminal(c.text), c.plain);
    // Plain text is shown as it is, without the quotes and backslashes that the escaped form adds.
    EXPECT_EQ(shown_for_terminal(c.text), c.plain ? c.text : c.escaped);
  }
}

}  // namespace
}  // namespace talvora::text
