/*
 * Decodes hexadecimal text in two passes: the first rejects bad characters, so the second can join
 * digit pairs unchecked.
 */
#include "updater/hex.h"

#include <string>

namespace talvora::updater {
namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<Bytes> decode_hex(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (digit_value(text[i]) < 0) {
      const auto byte = static_cast<unsigned char>(text[i]);
      // Unprintable bytes are escaped to keep the message readable: a newline shows as \x0a.
      std::string shown =
          byte >= 0x20 && byte < 0x7f
              ? std::string(1, text[i])
              : "\\x" + std::string{"0123456789abcdef"[byte >> 4], "0123456789abcdef"[byte & 15]};
      return Error{"Invalid character '" + shown + "' at position " + std::to_string(i)};
    }
  }
  // Tested after the characters, so "abx" reports 'x' at position 2, not its odd length. Empty
  // text passes and gives no bytes.
  if (text.size() % 2 != 0) return Error{"Odd number of digits"};
  Bytes bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    // High digit first: "4f" gives 4 << 4 | 15 = 79.
    bytes.push_back(
        static_cast<unsigned char>(digit_value(text[i]) << 4 | digit_value(text[i + 1])));
  }
  return bytes;
}

}  // namespace talvora::updater
