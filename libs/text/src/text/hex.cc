/*
 * Converts between bytes and hexadecimal text. Decoding checks the whole text before it builds any
 * output, so the second pass can combine digits without testing them again.
 */
#include "text/hex.h"

namespace talvora::text {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string hex_lower(std::span<const unsigned char> bytes) {
  std::string text;
  text.reserve(2 * bytes.size());
  for (const unsigned char byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return text;
}

Result<std::vector<unsigned char>> decode_hex(std::string_view text) {
  // Characters are checked before the count, so "abz" reports the z at position 2, not the odd
  // length.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (digit_value(text[i]) < 0) {
      const auto byte = static_cast<unsigned char>(text[i]);
      // Unprintable bytes appear as \xHH, which keeps the message itself free of control
      // characters.
      const std::string shown = byte >= 0x20 && byte < 0x7f
                                    ? std::string(1, text[i])
                                    : "\\x" + std::string{kDigits[byte >> 4], kDigits[byte & 15]};
      return Error{"Invalid character '" + shown + "' at position " + std::to_string(i)};
    }
  }
  if (text.size() % 2 != 0) return Error{"Odd number of digits"};
  std::vector<unsigned char> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    // The first digit is the high half: "4f" gives 4 << 4 | 15, or 0x4f.
    bytes.push_back(
        static_cast<unsigned char>(digit_value(text[i]) << 4 | digit_value(text[i + 1])));
  }
  return bytes;
}

}  // namespace talvora::text
