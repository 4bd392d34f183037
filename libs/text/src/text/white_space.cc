/*
 * Recognises Unicode white space in UTF-8 text, and trims and splits by it. Everything rests on
 * white_space_at, which returns the byte length of a white-space character at a position, or 0.
 * The results are views into the caller's text, which must outlive them.
 */
#include "text/white_space.h"

namespace talvora::text {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Needs pos <= text.size(), or the subtraction below wraps round.
std::size_t white_space_at(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[pos + i]));
  };
  const std::size_t left = text.size() - pos;
  if (left == 0) return 0;
  const char32_t b0 = byte(0);
  if (b0 < 0x80) return is_white_space(b0) ? 1 : 0;
  if ((b0 & 0xE0) == 0xC0 && left >= 2 && (byte(1) & 0xC0) == 0x80) {
    const char32_t c = ((b0 & 0x1F) << 6) | (byte(1) & 0x3F);
    // The lower bound refuses overlong forms: C0 A0 would decode to 0x20, a space.
    return c >= 0x80 && is_white_space(c) ? 2 : 0;
  }
  if ((b0 & 0xF0) == 0xE0 && left >= 3 && (byte(1) & 0xC0) == 0x80 && (byte(2) & 0xC0) == 0x80) {
    const char32_t c = ((b0 & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    return c >= 0x800 && is_white_space(c) ? 3 : 0;
  }
  return 0;
}

namespace {

// Byte length of the white-space character that ends right before `end`.
std::size_t white_space_before(std::string_view text, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    // The length must match exactly, so that the character ends at `end`: in " a" the space two
    // bytes back has length 1 and does not count.
    if (white_space_at(text, end - len) == len) return len;
  }
  return 0;
}

}  // namespace

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (std::size_t n = white_space_at(text, begin)) begin += n;
  std::size_t end = text.size();
  // When all of the text is white space, begin has already reached the end and the result is
  // empty.
  while (end > begin) {
    const std::size_t n = white_space_before(text, end);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    if (std::size_t n = white_space_at(text, pos)) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
      pos += n;
    } else {
      if (start == std::string_view::npos) start = pos;
      // One byte at a time is enough even inside a longer character, as a continuation byte is not
      // taken for white space.
      ++pos;
    }
  }
  // A word that runs to the end has no white space after it to close it.
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

}  // namespace talvora::text
