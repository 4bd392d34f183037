/*
 * Writes text with optional colour and padding, measuring width in code points, not bytes.
 */
#include "main/styled_text.h"

#include <string>

namespace talvora::console {

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    // Skips UTF-8 continuation bytes (10xxxxxx), so "é", bytes C3 A9, counts once.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

Console& Console::styled(std::string_view text, Style style, std::size_t width) {
  const std::size_t length = code_points(text);
  // Tested before subtracting because the sizes are unsigned: width 5 with "ab" gives 3, width 1
  // gives 0.
  const std::size_t fill = width > length ? width - length : 0;
  if (!colour_ || style.sgr.empty()) {
    out_ << text;
    if (fill > 0) out_ << std::string(fill, ' ');
    return *this;
  }
  const std::string open = "\x1b[" + std::string(style.sgr) + "m";
  constexpr std::string_view kReset = "\x1b[0m";
  out_ << open;
  for (std::size_t pos = 0;;) {
    const std::size_t hit = text.find(kReset, pos);
    if (hit == std::string_view::npos) {
      out_ << text.substr(pos);
      break;
    }
    // Copies up to and including the reset, then opens the style again for what follows.
    out_ << text.substr(pos, hit + kReset.size() - pos) << open;
    pos = hit + kReset.size();
  }
  if (fill > 0) out_ << std::string(fill, ' ');
  out_ << kReset;
  return *this;
}

}  // namespace talvora::console
